// M6200: the 1600 x 1200 sensor with its own processor, which delivers packed YUV frames of
// two bytes a pixel. Page 0 of the sensor (0xF0 selects the page) holds its core, page 1
// the processor's variables behind the address register 0xC6 and the data register 0xC8.
// A resolution brings the sensor up, tells the processor the output size, commands a state
// change and polls until the processor reports the state. The small-sensor class gives the
// four-channel gain in page 0, the exposure write and the block read.
#pragma once

#include "cmos/ModelA131.h"

enum eSizeModel6200 : std::uint32_t { eSize6200Full = 0, eSize6200Half = 1 };

namespace cmos {
// The processor sensor's gain code: the stepped code with unit 40, 1 to 511.
inline std::uint16_t GainCodeSoc(std::uint32_t q) { return GainCodeSteps(q, 40, 1, 511); }
} // namespace cmos

class CModel6200 : public CModelA131 {
public:
    CModel6200(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants6200();
    static const cmos::SmallSensor& Data6200();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    void put_HZHook(std::int32_t mode) override;
    // rows = (t·K + 1948) / 3896 with the level's clock factor K.
    std::uint16_t ExposureRows(std::uint32_t microseconds, std::uint16_t level) const override;

    // A processor variable: page 1, its address into 0xC6, its value through 0xC8.
    void WriteSocVar(std::uint16_t variable, std::uint16_t value);
    bool ReadSocVar(std::uint16_t variable, std::uint16_t* value);
    // Reset, clocks, the processor's settings, the output size and the state change; false
    // when the processor never reports the state (10 rounds of 12 polls).
    bool InitSensorSoc();
    void SetSizeSoc();

    // Rounds of the state change and polls within a round.
    static constexpr int kStateRounds = 10, kStatePolls = 12;

protected:
    void ProgramSpeed(std::uint16_t level) override;
};
