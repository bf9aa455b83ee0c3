#include "ui/SvgIcons.h"

#include <cstring>
#include <string>

#include "ui/Skin.h"

namespace ui {

wxBitmapBundle SvgBundle(const char* svg, const wxSize& size, bool dark)
{
    if (!svg || !*svg) return wxBitmapBundle();
    std::string text(svg);
    if (dark) {
        const std::size_t length = std::strlen(PictureInk);
        for (std::size_t at = text.find(PictureInk); at != std::string::npos; at = text.find(PictureInk, at + length))
            text.replace(at, length, PictureInkOnDark);
    }
    return wxBitmapBundle::FromSVG(text.c_str(), size);
}

wxBitmapBundle SvgBundle(const char* svg, const wxSize& size) { return SvgBundle(svg, size, SkinIsBlack()); }

wxBitmap SvgBitmap(const char* svg, int pixels, bool dark)
{
    const wxBitmapBundle bundle = SvgBundle(svg, wxSize(pixels, pixels), dark);
    return bundle.IsOk() ? bundle.GetBitmap(wxSize(pixels, pixels)) : wxBitmap();
}

} // namespace ui
