// The skin's colours on the application and on the main frame's tab groups.
#include "shell/AppStartup.h"
#include "shell/Skins.h"

namespace {

class ShellSkinHost final : public SkinHost {
public:
    void ApplySkin(int style) override { ApplySkinStyle(style); }
    void RestyleTabGroups(wxAuiMDIParentFrame* frame) override { ::RestyleTabGroups(frame); }
};

} // namespace

SkinHost& ProgramSkinHost()
{
    static ShellSkinHost host;
    return host;
}
