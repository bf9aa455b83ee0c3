// Screen DPI: lengths given at 96 dots per inch scaled to the screen.
#pragma once

#include "win/ScreenDpi.h"

// ScreenDpiX and ScreenDpiY (win/ScreenDpi.h) hold the screen's dots per inch; 96 until
// InitScreenDpi has read the screen (and when the screen cannot be read).

// Reads the screen's dots per inch once per process; later calls do nothing.
void InitScreenDpi();
// MulDiv(length, horizontal DPI, 96).
int ScaleByDpiX(int length);
// Fixes the cached values (and marks them read), for tests and for a screen change.
void SetScreenDpi(int dpiX, int dpiY);
