#include "imageops/DibCapture.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/palette.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/DesktopPortal.h"

wxPalette DibCreatePalette(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib)) return wxPalette();
    const int full = dib->biBitCount == 1 ? 2 : dib->biBitCount == 4 ? 16 : dib->biBitCount == 8 ? 256 : 0;
    const int n = std::min<int>(full, DibColorCount(dib));
    if (n <= 0) return wxPalette();
    std::vector<unsigned char> r(n), g(n), b(n);
    const RGBQUAD* t = DibColorTable(dib);
    for (int i = 0; i < n; ++i) {
        r[i] = t[i].rgbRed;
        g[i] = t[i].rgbGreen;
        b[i] = t[i].rgbBlue;
    }
    return wxPalette(n, r.data(), g.data(), b.data());
}

namespace {

// A 24-bit bottom-up image of the picture's rectangle (inside the picture), biSizeImage set.
PackedDib Dib24FromImage(const wxImage& image, int left, int top, int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24, 0);
    if (!dib) return nullptr;
    dib->biClrUsed = 0;
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(h));
    const unsigned char* rgb = image.GetData();
    const std::size_t stride = static_cast<std::size_t>(image.GetWidth()) * 3;
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, h - 1 - y);
        const unsigned char* src =
            rgb + static_cast<std::size_t>(top + y) * stride + static_cast<std::size_t>(left) * 3;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    return dib;
}

} // namespace

PackedDib DibFromBitmap(const wxBitmap& bitmap, const wxPalette* palette)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1) return nullptr;
    const int depth = bitmap.GetDepth();
    const int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
    const wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) return nullptr;
    const int w = image.GetWidth(), h = image.GetHeight();
    if (bits == 24) return Dib24FromImage(image, 0, 0, w, h);
    const unsigned colours = 1u << bits;
    PackedDib dib = DibAllocate(w, h, bits, colours);
    if (!dib) return nullptr;
    dib->biClrUsed = 0; // the default table length of the bit count
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(h));
    const unsigned char* rgb = image.GetData();
    RGBQUAD* table = DibColorTable(dib);
    const int n = static_cast<int>(colours);
    const bool havePalette = palette && palette->IsOk() && palette->GetColoursCount() > 0;
    for (int i = 0; i < n; ++i) {
        unsigned char r = 0, g = 0, b = 0;
        if (havePalette && i < palette->GetColoursCount())
            palette->GetRGB(i, &r, &g, &b);
        else if (!havePalette && bits == 1 && i == 1)
            r = g = b = 255;
        table[i] = RGBQUAD{b, g, r, 0};
    }
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, h - 1 - y);
        const unsigned char* src = rgb + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const int index = DibNearestPaletteIndex(table, n, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
            if (bits == 8)
                row[x] = static_cast<BYTE>(index);
            else if (bits == 4)
                row[x >> 1] |= static_cast<BYTE>((x & 1) ? index : index << 4);
            else if (index)
                row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
    }
    return dib;
}

namespace {

int MaskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

// What the X server shows in the rectangle, read from the root window on a connection of
// our own. wx's screen DC reads through a cairo surface of the root window that kept
// returning its first picture: a second capture in one process missed every window shown
// since. Null without an X display (the wx path then tries) or for a visual that is not
// 8 bits per primary.
PackedDib CaptureRootWindow(int left, int top, int w, int h)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    PackedDib dib = nullptr;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        dib = DibAllocate(w, h, 24);
        if (dib) {
            const int rs = MaskShift(image->red_mask), gs = MaskShift(image->green_mask),
                      bs = MaskShift(image->blue_mask);
            for (int y = 0; y < h; ++y) {
                BYTE* row = DibStoredRow(dib, DibPictureRow(dib, y));
                for (int x = 0; x < w; ++x) {
                    const unsigned long px = XGetPixel(image, x, y);
                    row[3 * x] = static_cast<BYTE>(px >> bs);
                    row[3 * x + 1] = static_cast<BYTE>(px >> gs);
                    row[3 * x + 2] = static_cast<BYTE>(px >> rs);
                }
            }
        }
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return dib;
}

// The screen as the desktop portal's Screenshot call gives it; not IsOk() when it gives none.
wxImage PortalScreenshot()
{
    std::string uri;
    if (!ui::PortalScreenshot(uri)) return wxImage();
    gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) return wxImage();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage picture;
    {
        wxLogNull quiet; // a file the portal wrote badly is a failed capture, not a message box
        picture.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_ANY);
    }
    // The portal saved the picture for this capture only; it is not left behind.
    std::remove(file);
    g_free(file);
    return picture;
}

// The rectangle (screen coordinates) out of the portal's picture of the screen, clipped to it;
// null when nothing of the screen is inside.
PackedDib CropScreen(const wxImage& screen, const RECT& rect)
{
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, screen.GetWidth());
    const int bottom = std::min<int>(rect.bottom, screen.GetHeight());
    if (right <= left || bottom <= top) return nullptr;
    return Dib24FromImage(screen, left, top, right - left, bottom - top);
}

} // namespace

PackedDib CaptureScreenRectToDib(const RECT& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
    // On Wayland the portal's picture; where there is none (no portal, refused, cancelled),
    // the X road below, which under XWayland sees the program's own windows.
    if (ui::WaylandSession())
        if (const wxImage screen = PortalScreenshot(); screen.IsOk()) return CropScreen(screen, rect);
    // The primary display only; captures of other displays are clipped away.
    const wxRect primary = wxDisplay(0u).GetGeometry();
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, primary.GetWidth());
    const int bottom = std::min<int>(rect.bottom, primary.GetHeight());
    if (right <= left || bottom <= top) return nullptr;
    const int w = right - left, h = bottom - top;
    if (PackedDib fromX = CaptureRootWindow(left, top, w, h)) return fromX;
    wxBitmap bitmap(w, h, 24);
    if (!bitmap.IsOk()) return nullptr;
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        if (!screen.IsOk() || !memory.IsOk()) return nullptr;
        if (!memory.Blit(0, 0, w, h, &screen, left, top)) return nullptr;
        memory.SelectObject(wxNullBitmap);
    }
    return DibFromBitmap(bitmap, nullptr);
}

PackedDib CaptureWindowToDib(wxWindow* window)
{
    if (!window) return nullptr;
    const wxSize size = window->GetClientSize();
    const wxPoint topLeft = window->ClientToScreen(wxPoint(0, 0));
    const RECT rect{topLeft.x, topLeft.y, topLeft.x + size.GetWidth(), topLeft.y + size.GetHeight()};
    return CaptureScreenRectToDib(rect);
}
