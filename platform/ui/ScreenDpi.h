// Screen DPI: lengths given at 96 dots per inch scaled to the screen.
#pragma once

// The cached horizontal and vertical dots per inch of the screen; 96 until InitScreenDpi
// has read the screen (and when the screen cannot be read).
extern int ScreenDpiX;
extern int ScreenDpiY;

// Reads the screen's dots per inch once per process; later calls do nothing.
void InitScreenDpi();
// MulDiv(length, horizontal DPI, 96).
int ScaleByDpiX(int length);
// Fixes the cached values (and marks them read), for tests and for a screen change.
void SetScreenDpi(int dpiX, int dpiY);
