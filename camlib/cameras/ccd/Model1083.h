// The uncooled 1376 x 1040 cameras of a later FPGA build: 0x1083 (mono) and 0x1082
// (colour). Their front end answers either of two probe codes, each with its own 0x138
// value; the second speed level is one clock longer than the earlier pair's, the pixel
// clock is 53.846 MHz, there is no hardware black level and the version word is 0xFFF0.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {
const SonyCcdConstants& Constants1083();
const SonyCcdConstants& Constants1082();
} // namespace ccd

class CSonyCcdAfe09 : public CSonyCcdModel {
public:
    // `writes104`: the mono camera sets AD9928 register 0x104 with its base registers.
    CSonyCcdAfe09(const ccd::SonyCcdConstants& constants, bool writes104, const ModelRecord* record,
                  const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool InitFrontEnd() override;
    void SetSpeed(std::uint16_t level) override;
    void StopSensor() override;

private:
    bool writes104_;
};

SONYCCD_MODEL_CLASS_ON(1083, CSonyCcdAfe09, ccd::Constants1083(), true)
SONYCCD_MODEL_CLASS_ON(1082, CSonyCcdAfe09, ccd::Constants1082(), false)
