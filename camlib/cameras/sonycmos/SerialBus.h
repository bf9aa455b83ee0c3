// Bodies of the serial-bus Sony-CMOS scheme that FPGA-port models take as well: the model
// that programs no region of interest, the defaults at speed 1 with the 244 us .. 2 s range,
// and the trigger that pauses between the stop and the count.
#pragma once

#include "sonycmos/SonyCmosModel.h"

namespace sonycmos {

// The exposure range, and its default, of the serial-bus models that read at 94 ms.
struct ExposureRange {
    std::uint32_t minimum, maximum, defaultValue;
};
inline constexpr ExposureRange kSerialBusRange{244, 2000000, 94000};
// The speed index the serial-bus defaults start at.
inline constexpr std::uint16_t kSerialBusDefaultSpeed = 1;

// The record's exposure range set to `range`.
void SetExposureRange(ModelConstants& constants, const ExposureRange& range);

} // namespace sonycmos

// A model without a region of interest: every requested rectangle aligns to the all-zero one
// (the whole frame of the readout mode) and nothing is programmed. The helper's put_Roi still
// takes the pending rectangle into the frame node, and get_AlignedRoi answers the aligned one,
// so a requested region never changes the frame.
template <class Base> class CFullFrameModel : public Base {
public:
    using Base::Base;
    RoiRect AlignRoi(const RoiRect&) final { return RoiRect{}; }
    int ApplyRoi(const RoiRect&) final { return 0; }
};
