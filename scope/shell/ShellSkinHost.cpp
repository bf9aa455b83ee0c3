// The skin's colours on the application and on the main frame's tab groups.
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "shell/Skins.h"

namespace {

class ShellSkinHost final : public SkinHost {
public:
    void ApplySkin(int style) override
    {
        ApplySkinStyle(style);
        // Start-up applies the stored style before it makes the main frame.
        if (CMainFrame* frame = TheScopeApp->MainFrame()) RestyleMainFrame(*frame);
    }
    void RestyleTabGroups(wxAuiMDIParentFrame* frame) override { ::RestyleTabGroups(frame); }
};

} // namespace

SkinHost& ProgramSkinHost()
{
    static ShellSkinHost host;
    return host;
}
