// What every window of the application shares: the mode, the memory budget of the display
// copies, the screen lengths start-up scales to the display, and the command numbering.
#pragma once

#include <cstdint>

// Astronomy mode (the Kelvaro product) or microscope mode; fixed at start-up.
extern bool AstronomyMode;
// Bytes a view's 24-bit display copy may take; set once at start-up from physical memory.
extern std::uint64_t ImageMemoryBudget;

// Lengths of the screen, scaled at start-up (96 DPI values before).
extern int RulerThickness;
extern int RulerLabelGap;
extern int ChildFrameLayoutLength;
extern int CalibrationHandleSize;
extern int CountHitRadiusSquared;
extern int ViewCommandLength;
extern int CountMarkHalfSize;
// The browser's thumbnail layout sizes, from 8, 24, 6, 8 and 144 before DPI scaling.
extern int ThumbnailSizes[4];

// What the grids, the reticule and the calibration line are drawn with (read at start-up):
// grid colour (COLORREF) and style (1 dash, 2 dot, 3 dash-dot, else solid), the reticule
// colour of astronomy mode, and the calibration line's end style (1 guide lines).
struct ViewDrawSettings {
    std::uint32_t gridColour = 255;
    int gridStyle = 0;
    std::uint32_t reticuleColour = 255;
    int endPoint = 0;
};
extern ViewDrawSettings ViewDrawing;

// wx command ids stay below 0x7FFF: the framework's commands (0xE000 and up) move down by
// 0xA000, every other command keeps its number.
constexpr int ShellCommandId(int command) { return command >= 0xE000 ? command - 0xA000 : command; }
// A menu item id back to its command number.
constexpr int CommandOfShellId(int id) { return id >= 0x4000 && id < 0x6000 ? id + 0xA000 : id; }
