/*
 * Gives the shared mode, budget and screen lengths the values they hold until start-up code
 * changes them.
 */
#include "app/AppGlobals.h"

bool AstronomyMode = false;
std::uint64_t ImageMemoryBudget = 0;

int RulerThickness = 20;
int RulerLabelGap = 5;
int ChildFrameLayoutLength = 22;
int CalibrationHandleSize = 6;
int CountHitRadiusSquared = 9;
int ViewCommandLength = 5;
int CountMarkHalfSize = 2;
ViewDrawSettings ViewDrawing;
int ThumbnailSizes[4] = {112, 136, 44, 164};
