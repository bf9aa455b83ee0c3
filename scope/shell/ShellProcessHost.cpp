// The program's own process: one instance per user, and its end.
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"

namespace {

class ShellProcessHost final : public ProcessHost {
public:
    void Exit(int code) override { EndProgram(code); }
    bool ClaimInstance() override { return ClaimProgramInstance(); }
};

} // namespace

void InstallProcessHost()
{
    static ShellProcessHost host;
    TheProcessHost.Set(&host);
}
