// What the program does with a layer event after the panes: a unit change reaches every window
// of the main frame, a new measurement may show the measurement pane, and the view hears its
// tool events.
#include <functional>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"

namespace {

class ShellLayerEventHost final : public LayerEventHost {
public:
    void AfterLayerEvent(const LayerEvent& event) override
    {
        const int kind = event.code;
        // Astronomy mode measures nothing: it has no measurement panes and its views no
        // measuring tools, so the panes are all its layers tell.
        if (AstronomyMode) return;
        CMainFrame* frame = TheScopeApp->MainFrame();
        if (kind == 17 || kind == 18) {
            if (frame) {
                std::function<void(wxWindow*)> deep = [&](wxWindow* w) {
                    for (wxWindow* child : w->GetChildren()) {
                        deep(child);
                        ui::Send(child, LayerUnitEvent{event.code});
                    }
                };
                deep(frame);
                ui::Send(frame, LayerUnitEvent{event.code});
            }
            return;
        }
        if ((kind == 10 || kind == 15) && TheScopeApp->Settings().AutoMeasurePane && frame)
            ui::Post(frame, ShowPane{12});
        // The set's dialog parent is the view that shows it.
        if (event.set && event.set->Display()) TheViewWindowsHost->ViewToolEvent(event.set->DialogParent(), kind);
    }
};

} // namespace

void InstallLayerEventHost()
{
    static ShellLayerEventHost host;
    TheLayerEventHost.Set(&host);
}
