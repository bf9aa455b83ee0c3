// The scanner session of the main frame and the application's printer.
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"

namespace {

class ShellPeripheralHost final : public PeripheralHost {
public:
    void OpenTwain(wxWindow* frame) override { OpenTwainSession(frame); }
    void CloseTwain() override { CloseTwainSession(); }
    bool SelectPrinterByName(const std::wstring& name) override { return ::SelectPrinterByName(name); }
};

} // namespace

PeripheralHost& ProgramPeripheralHost()
{
    static ShellPeripheralHost host;
    return host;
}
