// The Windows-layout types the camera object's C++ interface is declared with (zarvix_
// interfaces.h), so an installed program needs no other headers. The library's own platform
// layer declares the same types with the same layouts; whichever header comes first declares
// each record, the other one leaves it out.
#pragma once

#include <cstdint>

// The Windows integer and handle names, with their Windows widths.
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HANDLE = void*;

#ifndef WINTYPES_RECT_DECLARED
#define WINTYPES_RECT_DECLARED
// A rectangle in pixels, right and bottom exclusive (the layout of ZarvixRect).
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
#endif

#ifndef WINTYPES_BITMAPINFOHEADER_DECLARED
#define WINTYPES_BITMAPINFOHEADER_DECLARED
// A frame's bitmap header (the layout of ZarvixBitmapInfoHeader).
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#endif

#ifndef WINTYPES_GUID_DECLARED
#define WINTYPES_GUID_DECLARED
// An interface identifier (IID_... of zarvix_interfaces.h).
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
#endif

static_assert(sizeof(RECT) == 16 && sizeof(BITMAPINFOHEADER) == 40 && sizeof(GUID) == 16, "Windows layouts");
