/*
 * Sets the camera panes' shared starting values; DemosaicMethod is a reference to
 * LiveDemosaicMethod, not a copy.
 */
#include "camerapane/CameraGlobals.h"

#include "view/ScopeFrame.h"

int TriggerMode = 0;
int TriggerState = 0;
std::uint32_t LastTriggerTick = 0;
bool HzOnAutoExpo = false;
bool FactoryModeOff = false;
bool RtpOverRtsp = false;
bool FfmpegPreferred = false;
int& DemosaicMethod = LiveDemosaicMethod;
