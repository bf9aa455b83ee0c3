#include "ccd/Model9142.h"
#include "ccd/CcdShared.h"

namespace ccd {

namespace {

FpgaCcdConstants Base1360(std::uint16_t pid, int model, std::uint32_t bayer, const FpgaCcdMember& member)
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = kRes1360;
    c.frameBufferSize = 1394512;
    c.transferSize = fpga::kReadFrameCcdC.transferSize;
    c.frameBytes = fpga::kReadFrameCcdC.frameSize;
    c.bayer = bayer;
    c.maxSpeed = 1;
    // Cleared by every factory; only 0x9143's open may set it again.
    c.fiveByteFlag = false;
    c.timing = FindCcdMemberTiming(model);
    c.resolutionForm = FpgaResolutionForm::ANoFreeRun;
    c.member = &member;
    return c;
}

FpgaCcdConstants WithRange(FpgaCcdConstants c, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t def)
{
    c.exposureMin = minimum;
    c.exposureMax = maximum;
    c.exposureDefault = def;
    return c;
}

} // namespace

const FpgaCcdConstants& Constants9142()
{
    static const FpgaCcdConstants c = WithRange(Base1360(0x9142, 20, 4, kMemberFpgaCcd20), 126, 240000000, 12000);
    return c;
}

const FpgaCcdConstants& Constants9143()
{
    static const FpgaCcdConstants c = WithRange(Base1360(0x9143, 21, 4, kMemberFpgaCcd21), 127, 60000000, 110000);
    return c;
}

const FpgaCcdConstants& Constants9141()
{
    static const FpgaCcdConstants c = WithRange(Base1360(0x9141, 22, 0, kMemberFpgaCcd22), 126, 240000000, 12000);
    return c;
}

const FpgaCcdConstants& Constants9146()
{
    static const FpgaCcdConstants c = WithRange(Base1360(0x9146, 23, 1, kMemberFpgaCcd23), 127, 240000000, 110000);
    return c;
}

} // namespace ccd
