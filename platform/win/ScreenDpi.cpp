/*
 * Scales lengths given at 96 dpi to the screen's horizontal dpi.
 */
#include "win/ScreenDpi.h"

#include "win/WinTypes.h"

int ScreenDpiX = 96;
int ScreenDpiY = 96;

int ScreenLengthX(int length) { return MulDiv(length, ScreenDpiX, 96); }
