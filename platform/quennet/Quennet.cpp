#include "quennet/Quennet.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> QuennetFlagWord{0};
}

extern "C" __attribute__((visibility("default"))) std::uint32_t Quennet_PriFlag(std::uint32_t value,
                                                                                std::uint32_t clearMask)
{
    std::uint32_t old = QuennetFlagWord.load();
    std::uint32_t next;
    do {
        next = value | (old & ~clearMask);
    } while (!QuennetFlagWord.compare_exchange_weak(old, next));
    return next;
}
