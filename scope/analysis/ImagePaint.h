// Windows of this module that draw a picture of themselves (per-pixel rules such as inverted
// bands and NOT-XOR markers work on that picture) and paint it as it is.
#pragma once

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/window.h>

#include <functional>
#include <utility>

// `render` is the one window's own drawing, bound for that window's life.
inline void BindImagePaint(wxWindow* window, std::function<wxImage()> render)
{
    window->SetBackgroundStyle(wxBG_STYLE_PAINT);
    window->Bind(wxEVT_PAINT, [window, render = std::move(render)](wxPaintEvent&) {
        wxPaintDC dc(window);
        const wxImage picture = render();
        if (picture.IsOk()) dc.DrawBitmap(wxBitmap(picture), 0, 0);
    });
}
