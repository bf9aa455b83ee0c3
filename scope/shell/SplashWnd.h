// The splash window of start-up: the picture 1:1, centred on the screen, closed by its timer,
// by start-up once it has been shown long enough, or by any key or button press.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>

struct BITMAPINFOHEADER;

class CSplashWnd : public wxFrame {
public:
    // Takes the picture (a C-heap packed DIB of at least 16 bits per pixel).
    CSplashWnd(BITMAPINFOHEADER* picture, std::uint32_t createdTick);
    ~CSplashWnd() override;

    std::uint32_t CreatedTick() const { return m_createdTick; }
    void StartTimer(int milliseconds);
    // The timer's handler, also called by tests in place of waiting.
    void OnTimerFired();
    void CloseSplash();
    const BITMAPINFOHEADER* Picture() const { return m_picture; }

private:
    void OnPaint(wxPaintEvent& event);

    BITMAPINFOHEADER* m_picture;
    std::uint32_t m_createdTick;
    wxTimer m_timer;
    wxBitmap m_bitmap;
};

// The one splash window, or null.
extern CSplashWnd* SplashWindow;

// Start-up's step: a splash when a picture loads and Settings/SplashWnd is not 0. The
// picture is freed when no window takes it.
void CreateSplashWindow(BITMAPINFOHEADER* picture, int splashSetting, std::uint32_t tick);
