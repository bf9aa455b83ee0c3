// The cooled 1376 x 1040 cameras 0x101C (mono, two pulse outputs) and 0x101B (colour, the
// name 0x11D4 carries too, so both keep their settings under one key). They run the
// uncooled pair's bring-up, speed writer C, gain and frame read, 0x11D4's trigger-mode
// switch and defaults, the family's cooling, and exposures up to 3,600 s at 53.571 MHz.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {
const SonyCcdConstants& Constants101C();
const SonyCcdConstants& Constants101B();
} // namespace ccd

// Two pulse outputs, programmed only by the I/O control: a frequency (clamped to
// 1..100,000 Hz) and a duty in thousandths of the period, which is not limited.
class CSonyCcdPulseOutputs : public CSonyCcdModel {
public:
    using CSonyCcdModel::CSonyCcdModel;

    // Types 25/27 read a channel's frequency/duty, 26/28 store and program them.
    HRESULT IoControl(unsigned channel, unsigned type, unsigned value, unsigned* out) override;
    void SetPulseOutput(unsigned channel, std::uint32_t frequency, std::uint32_t duty);

    std::uint32_t frequency[2] = {2, 2};
    std::uint32_t duty[2] = {500, 500};
};

SONYCCD_MODEL_CLASS_ON(101C, CSonyCcdPulseOutputs, ccd::Constants101C())
SONYCCD_MODEL_CLASS(101B, ccd::Constants101B)
