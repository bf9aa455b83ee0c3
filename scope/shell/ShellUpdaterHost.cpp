// The online updater.
#include "shell/AppStartup.h"
#include "shell/Updater.h"

namespace {

// Stateless forwarding to the updater functions that ShellSteps calls too.
class ShellUpdaterHost final : public UpdaterHost {
public:
    void BmUpdateUpdate(const std::wstring& source) override { StartApplicationUpdater(source); }
    void BmUpdateCheck() override { bmupdate_check(); }
    void BmUpdateInitLog() override { bmupdate_init_log(); }
    void BmUpdateStop() override { bmupdate_stop(); }
};

} // namespace

UpdaterHost& ProgramUpdaterHost()
{
    // One instance for the whole run, made at the first call; the returned reference stays valid
    // until program exit.
    static ShellUpdaterHost host;
    return host;
}
