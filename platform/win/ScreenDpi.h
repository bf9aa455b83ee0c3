// The screen's dots per inch as the program holds them: 96 until the toolkit layer reads the
// screen (ui/ScreenDpi.h's InitScreenDpi, which start-up calls) or a test fixes them. Here for
// the code that holds no toolkit and measures in screen pixels (hit tolerances of shapes).
#pragma once

extern int ScreenDpiX;
extern int ScreenDpiY;

// MulDiv(length, ScreenDpiX, 96), with the values as they stand (the screen is not read here).
int ScreenLengthX(int length);
