// Bodies of the serial-bus Sony-CMOS scheme that FPGA-port models take as well: the model
// that programs no region of interest, the defaults at speed 1 with the 244 us .. 2 s range,
// and the trigger that pauses between the stop and the count.
#pragma once

#include <algorithm>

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
    // (Overridden only by a member of a full-frame body's family that does program a window.)
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    int ApplyRoi(const RoiRect&) override { return 0; }
};

// ---- the sensor-timed models ----

namespace sonycmos {

// A sensor value over I2C: its bytes from `reg` on, low byte first, the last keeping the bits
// of `highMask` (a 17-bit frame length or shutter: 3 bytes, mask 1; a line length: 2, 0xFF).
struct SensorValue {
    std::uint16_t reg;
    std::uint32_t value;
    std::uint8_t bytes = 3;
    std::uint8_t highMask = 0x01;
};
// The values written in order over I2C, each low byte first (no hold).
void WriteSensorValues(CEzusb& bus, std::initializer_list<SensorValue> values);
// The values written in order inside one register hold (the hold register = 1, then 0); the
// last write's result. `beforeRelease` runs inside the hold after the values (an FPGA frame
// length that must land on the same frame as the shutter).
BOOL WriteHeldSensorValues(CEzusb& bus, std::uint16_t hold, std::initializer_list<SensorValue> values,
                           const std::function<void()>& beforeRelease = {});

// The stop of the 1920 x 1200 and 2048 x 1536 sensors: reset (0x3003 = 1), `pauseMs`, the
// transport closed.
void StopByReset(CSonyCmosModel& model, std::uint32_t pauseMs);

// The longest exposure that is programmed exactly (frame minus shutter equal to the lines)
// in every readout, row timing (record bit 6 or not), depth and speed of model `m`:
// `cell(speed)` answers the line length and the exposure rule with `m` set to that readout
// (`m.ResIndex`), row and depth. `m` is left as it was.
template <class Model, class Cell> std::uint32_t LongestExactOverCells(Model& m, Cell&& cell)
{
    std::uint32_t best = 0xFFFFFFFFu;
    const std::uint32_t savedRes = m.ResIndex;
    const std::uint8_t savedFormat = m.pixelFormat;
    const ModelRecord* savedRecord = m.modelRecord_;
    ModelRecord bit6 = {}, noBit6 = {};
    bit6.flags = 1ull << 6;
    for (std::uint32_t res = 0; res < m.Constants().resolutionCount; ++res)
        for (const ModelRecord* rec : {&bit6, &noBit6})
            for (std::uint8_t fmt : {std::uint8_t{0}, std::uint8_t{2}})
                for (std::uint16_t s = 0; s <= m.Constants().maxSpeed + 1; ++s) {
                    m.ResIndex = res;
                    m.pixelFormat = fmt;
                    m.modelRecord_ = rec;
                    const auto [lineLength, rule] = cell(s);
                    best = std::min(best, LongestExactExposure(lineLength, rule));
                }
    m.ResIndex = savedRes;
    m.pixelFormat = savedFormat;
    m.modelRecord_ = savedRecord;
    return best;
}

} // namespace sonycmos
