// HDR fusion as this program has it: the HDR dialog over the open windows and the processing
// layer's fusion.
#include "compose/ComposeEntries.h"
#include "compose/HdrDlg.h"
#include "ipex/Ipex.h"
#include "shell/ComposeChoices.h"
#include "shell/ShellHosts.h"
#include "ui/UiTypes.h"

namespace {

class ShellHdrFusionHost final : public HdrFusionHost {
public:
    bool HdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) override
    {
        CHdrDlg dialog(parent, inputs);
        const bool ok = dialog.DoModal() == IDOK;
        if (ok) chosen = ChosenIndices(inputs, dialog.lists.selected);
        dialog.DestroyMembers();
        return ok && chosen.size() >= 2;
    }
    PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count) override
    {
        return ::IpexHdrFuse(images, count);
    }
};

} // namespace

void InstallHdrFusionHost()
{
    static ShellHdrFusionHost host;
    TheHdrFusionHost.Set(&host);
}
