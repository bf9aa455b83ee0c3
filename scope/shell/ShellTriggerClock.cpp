// The trigger watchdog's clock: the system's tick count.
#include "camerapane/CameraTriggerDlg.h"
#include "shell/ShellHosts.h"
#include "win/WinTypes.h"

namespace {

class ShellTriggerClock final : public TriggerClock {
public:
    std::uint32_t Milliseconds() override { return GetTickCount(); }
};

} // namespace

void InstallTriggerClock()
{
    static ShellTriggerClock clock;
    TheTriggerClock.Set(&clock);
}
