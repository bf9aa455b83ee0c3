/*
 * Measures the screen's resolution at most once, on first need, and scales lengths by it.
 */
#include "ui/ScreenDpi.h"

#include "win/WinTypes.h"

#include <wx/app.h>
#include <wx/dcscreen.h>

#include <atomic>
#include <mutex>

namespace {
std::once_flag screenDpiOnce;
std::atomic<bool> screenDpiFixed{false};
} // namespace

void InitScreenDpi()
{
    std::call_once(screenDpiOnce, [] {
        if (screenDpiFixed || !wxTheApp) return;
        wxScreenDC dc;
        if (!dc.IsOk()) return;
        wxSize ppi = dc.GetPPI();
        if (ppi.x > 0) ScreenDpiX = ppi.x;
        if (ppi.y > 0) ScreenDpiY = ppi.y;
    });
}

int ScaleByDpiX(int length)
{
    InitScreenDpi();
    // Lengths are meant for 96 dpi: at 144, a length of 10 becomes 15.
    return MulDiv(length, ScreenDpiX, 96);
}

void SetScreenDpi(int dpiX, int dpiY)
{
    screenDpiFixed = true;
    // Uses up the flag, so a later InitScreenDpi cannot overwrite the values set here.
    std::call_once(screenDpiOnce, [] {});
    ScreenDpiX = dpiX;
    ScreenDpiY = dpiY;
}
