// The cooled 1360 x 1024 cameras 0x101A (mono) and 0x4020 (colour). Their front end comes
// in two revisions, told apart by the probe answer, each with its own register list; the
// exposure counts 30 clocks a microsecond, rounded to the nearest line.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {
const SonyCcdConstants& Constants101A();
const SonyCcdConstants& Constants4020();
// The rounded law: (t x clocks + line time / 2) / line time lines in 64 bits, none when
// that exceeds 32 bits or the line time is 0, at least 1; t clamped to 60..maximum.
ExposureWords ComputeExposureRounded(std::uint32_t t, std::int32_t lineTime, std::int32_t frameLines,
                                     std::uint32_t clocksPerUs, std::uint32_t maximum);
} // namespace ccd

class CSonyCcdAfe13 : public CSonyCcdModel {
public:
    CSonyCcdAfe13(const ccd::SonyCcdConstants& constants, const ModelRecord* record, const char* deviceId,
                  const char* helperKey, bool openFlagA, bool openFlagB);

    bool InitFrontEnd() override;
    void SetSpeed(std::uint16_t level) override;
    void SetExposure(std::uint32_t t) override;
    // The register list of the stored revision (false at its first failed write).
    bool LoadFrontEndList();

    std::uint16_t revision = 0;
};

SONYCCD_MODEL_CLASS_ON(101A, CSonyCcdAfe13, ccd::Constants101A())
SONYCCD_MODEL_CLASS_ON(4020, CSonyCcdAfe13, ccd::Constants4020())
