// The colour-composite dialog of the analysis module, one at a time.
#include "analysis/DialogColorComposite.h"
#include "compose/ComposeEntries.h"
#include "shell/ShellHosts.h"

namespace {

// Turns the caller's inputs into the dialog's own item type before opening it, and answers whether
// it is open by asking for its single instance. The items keep the order of the inputs.
class ShellColorCompositeHost final : public ColorCompositeHost {
public:
    bool ColorCompositeOpen(wxWindow* mainFrame, const std::vector<ColorCompositeInput>& inputs) override
    {
        std::vector<CompositeItem> items;
        for (const ColorCompositeInput& in : inputs) items.push_back({in.path, in.image, in.resolution});
        return CDialogColorComposite::Open(mainFrame, items);
    }
    bool ColorCompositeIsOpen() override { return CDialogColorComposite::Instance() != nullptr; }
};

} // namespace

void InstallColorCompositeHost()
{
    // Set receives only the address, so the host has to outlive this function.
    static ShellColorCompositeHost host;
    TheColorCompositeHost.Set(&host);
}
