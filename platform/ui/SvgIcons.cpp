#include "ui/SvgIcons.h"

#include <dlfcn.h>
#include <glib-object.h>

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

void ShowPicturesInMenus()
{
    // GTK 3 leaves menu pictures out unless the desktop's settings ask for them. The toolkit
    // is in the process already (wx runs on it); its settings object is looked up there.
    using SettingsFn = void* (*)();
    auto settingsOf = reinterpret_cast<SettingsFn>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    if (void* settings = settingsOf ? settingsOf() : nullptr) g_object_set(settings, "gtk-menu-images", TRUE, nullptr);
}

} // namespace ui
