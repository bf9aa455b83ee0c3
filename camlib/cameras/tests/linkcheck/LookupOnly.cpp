// A program that uses nothing of the registry but FindModelByPid: the rows must still be
// registered, whatever the linker keeps of the static library.
#include <cstdio>

#include "models/ModelTable.h"

int main()
{
    int found = 0;
    for (unsigned pid = 1; pid <= 0xFFFF; ++pid)
        if (FindModelByPid(static_cast<std::uint16_t>(pid))) ++found;
    const ModelTableSlot* first = FindModelByPid(0x1146);
    const ModelTableSlot* last = FindModelByPid(0x0A51);
    std::printf("%d product ids found\n", found);
    if (found != 452 || !first || !last || last - first != 440) return 1;
    return 0;
}
