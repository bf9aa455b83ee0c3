#include "ui/ToolkitLayout.h"

#include <wx/toplevel.h>

#include <dlfcn.h>

#include <cstring>

namespace ui {

bool AddScreenCss(const char* css, unsigned priority)
{
    // The toolkit is loaded with the program, so its functions are looked up rather than linked.
    using NewProvider = void* (*)();
    using LoadCss = int (*)(void*, const char*, long, void**);
    using DefaultScreen = void* (*)();
    using AddForScreen = void (*)(void*, void*, unsigned);
    const auto newProvider = reinterpret_cast<NewProvider>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    const auto load = reinterpret_cast<LoadCss>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    const auto screen = reinterpret_cast<DefaultScreen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    const auto add = reinterpret_cast<AddForScreen>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
    if (!newProvider || !load || !screen || !add || !screen()) return false;
    void* provider = newProvider();
    if (!load(provider, css, static_cast<long>(std::strlen(css)), nullptr)) return false;
    add(screen(), provider, priority); // the screen keeps it for the process
    return true;
}

void StyleToolbarOverflowArrows()
{
    static bool styled = false;
    if (styled) return;
    // The arrow is the only button that is a child of the toolbar itself (each tool's button
    // sits in its tool item).
    static const char css[] = "toolbar > button { margin: 0; padding: 0; border-width: 0; "
                              "min-width: 24px; min-height: 24px; }";
    constexpr unsigned PriorityApplication = 600;
    styled = AddScreenCss(css, PriorityApplication);
}

void AllocateBeforeFirstShow(wxTopLevelWindow* window)
{
    struct Allocation {
        int x, y, width, height;
    };
    using GetAllocation = void (*)(void*, Allocation*);
    using SetAllocation = void (*)(void*, const Allocation*);
    using IsRealized = int (*)(void*);
    const auto get = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    const auto set = reinterpret_cast<SetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_set_allocation"));
    const auto realized = reinterpret_cast<IsRealized>(dlsym(RTLD_DEFAULT, "gtk_widget_get_realized"));
    void* widget = window->GetHandle();
    if (!get || !set || !realized || !widget || realized(widget)) return;
    Allocation now{};
    get(widget, &now);
    // Only the toolkit's "never allocated" (1x1), which wx replaces by its 2x1.
    if (now.width > 1 || now.height > 1) return;
    const wxSize size = window->GetSize();
    if (size.x <= 1 || size.y <= 1) return;
    const Allocation whole{0, 0, size.x, size.y};
    set(widget, &whole);
}

} // namespace ui
