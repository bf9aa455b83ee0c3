// The machine the program runs on: its memory, its processors and a millisecond clock.
#include <thread>

#include "shell/AppStartup.h"

namespace {

class ShellMachineHost final : public MachineHost {
public:
    std::uint32_t PhysicalMemoryMiB() override { return ::PhysicalMemoryMiB(); }
    int ProcessorCount() override { return static_cast<int>(std::thread::hardware_concurrency()); }
    std::uint32_t TickCount() override { return MonotonicTicks(); }
};

} // namespace

void InstallMachineHost()
{
    static ShellMachineHost host;
    TheMachineHost.Set(&host);
}
