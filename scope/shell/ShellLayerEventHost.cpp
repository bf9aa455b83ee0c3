// What the program does with a layer event after the panes: a unit change reaches every window
// of the main frame, a new measurement may show the measurement pane, and the view hears its
// tool events.
#include <functional>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "measure/LayerEvents.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"

namespace {

class ShellLayerEventHost final : public LayerEventHost {
public:
    void OnLayerEvent(int kind, wxWindow* view, void*) override
    {
        // Astronomy mode measures nothing: it has no measurement panes and its views no
        // measuring tools, so the panes are all its layers tell.
        if (AstronomyMode) return;
        CMainFrame* frame = TheScopeApp ? TheScopeApp->MainFrame() : nullptr;
        if (kind == 17 || kind == 18) {
            if (frame) {
                std::function<void(wxWindow*)> deep = [&](wxWindow* w) {
                    for (wxWindow* child : w->GetChildren()) {
                        deep(child);
                        ::SendMessage(child, WMU_LAYER_EVENT, static_cast<WPARAM>(kind), 0);
                    }
                };
                deep(frame);
                ::SendMessage(frame, WMU_LAYER_EVENT, static_cast<WPARAM>(kind), 0);
            }
            return;
        }
        if ((kind == 10 || kind == 15) && TheScopeApp && TheScopeApp->Settings().AutoMeasurePane && frame)
            ui::Post(frame, ShowPane{12});
        if (view) TheViewWindowsHost->ViewToolEvent(view, kind);
    }
};

} // namespace

void InstallLayerEventHost()
{
    static ShellLayerEventHost host;
    TheLayerEventHost.Set(&host);
}
