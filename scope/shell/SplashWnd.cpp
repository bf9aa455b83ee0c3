/*
 * Decodes the start-up picture into a bitmap and shows it in a borderless window that stays on top
 * until the timer, a click or a key press closes it. CreateSplashWindow decides whether to show
 * it: it frees a refused picture and otherwise passes it to CSplashWnd, whose destructor frees it.
 * The constructor sets the global SplashWindow and closing clears it, which is how a second splash
 * is refused while one is open. Creation does not start the countdown; StartTimer must be called
 * for that.
 */
#include "shell/SplashWnd.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <cstdlib>

#include "win/PackedDib.h"

CSplashWnd* SplashWindow = nullptr;

namespace {
wxBitmap SplashBitmapFromDib(const BITMAPINFOHEADER* dib)
{
    const int w = dib->biWidth;
    const int h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    wxImage image(w, h);
    unsigned char* out = image.GetData();
    const int bits = dib->biBitCount;
    // DIB rows are padded to a multiple of four bytes, so three pixels of 24 bits fill 9 bytes of
    // a 12-byte row.
    const std::size_t stride = DibRowStride(w, bits);
    const BYTE* pixels = DibPixels(dib);
    for (int y = 0; y < h; ++y) {
        // A positive height means the bottom row is stored first: with 100 rows, y = 0 reads
        // stored row 99. A negative height means top-down storage.
        const int stored = dib->biHeight < 0 ? y : h - 1 - y;
        const BYTE* row = pixels + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < w; ++x) {
            unsigned char* o = out + (static_cast<std::size_t>(y) * w + x) * 3;
            if (bits == 16) {
                // Uncompressed 16-bit pixels hold five bits per colour. The shift by 3 turns the
                // largest value, 31, into 248.
                const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
                o[0] = static_cast<unsigned char>(((v >> 10) & 31) << 3);
                o[1] = static_cast<unsigned char>(((v >> 5) & 31) << 3);
                o[2] = static_cast<unsigned char>((v & 31) << 3);
            } else {
                // Pixels of 24 and 32 bits store blue, green, red; a fourth byte is skipped.
                const BYTE* p = row + x * (bits / 8);
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            }
        }
    }
    return wxBitmap(image);
}
} // namespace

CSplashWnd::CSplashWnd(BITMAPINFOHEADER* picture, std::uint32_t createdTick)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition,
              wxSize(picture->biWidth, picture->biHeight < 0 ? -picture->biHeight : picture->biHeight),
              wxFRAME_NO_TASKBAR | wxBORDER_NONE | wxSTAY_ON_TOP),
      m_picture(picture), m_createdTick(createdTick), m_timer(this, 1)
{
    SplashWindow = this;
    m_bitmap = SplashBitmapFromDib(picture);
    Centre(wxBOTH);
    Bind(wxEVT_PAINT, &CSplashWnd::OnPaint, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnTimerFired(); }, 1);
    // A press on the splash itself closes it; presses elsewhere reach the application's filter.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { CloseSplash(); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent&) { CloseSplash(); });
}

CSplashWnd::~CSplashWnd()
{
    // Covers a window destroyed without passing through CloseSplash.
    if (SplashWindow == this) SplashWindow = nullptr;
    std::free(m_picture);
}

void CSplashWnd::StartTimer(int milliseconds) { m_timer.StartOnce(milliseconds); }

void CSplashWnd::OnTimerFired() { CloseSplash(); }

void CSplashWnd::CloseSplash()
{
    m_timer.Stop();
    // Cleared before Destroy, because wxWidgets may delete a top-level window later, and start-up
    // must not find a closing splash meanwhile.
    if (SplashWindow == this) SplashWindow = nullptr;
    Hide();
    Destroy();
}

void CSplashWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0);
}

void CreateSplashWindow(BITMAPINFOHEADER* picture, int splashSetting, std::uint32_t tick)
{
    if (!picture) return;
    if (SplashWindow || splashSetting == 0 || picture->biBitCount < 16 || picture->biCompression != 0) {
        std::free(picture);
        return;
    }
    auto* splash = new CSplashWnd(picture, tick);
    splash->Show();
    // Paints at once instead of waiting for the event loop.
    splash->Update();
}
