// Sony-CCD models on the 1938 x 1460 sensor with three readout windows (the full sensor,
// 1610 x 1212 and 1930 x 1092), each with its own vertical-timing list and frame: the
// cooled 0x1016 (mono) and 0x1015 (colour), the uncooled 0x1085 (mono) and 0x4004 (colour).
// A speed change rewrites the current window's frame together with the line time.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {

// A probe answer a member accepts and the AD9928 0x138 value that answer selects.
struct ProbeChoice {
    std::uint32_t answer, reg138;
};
// A member's own probe: register, code and the answers it accepts.
struct ProbeChoices {
    std::uint16_t reg, code;
    ProbeChoice choices[2];
    std::size_t count;
};

// A readout window: its vertical-timing list and its frame.
struct CcdWindow {
    const CcdPair* list;
    std::size_t count;
    FrontEndFrame frame;
};
// The line and window constants of one model of the sensor.
struct WindowTiming {
    std::uint32_t k1, k2; // 0x1800 and 0x1900 before the line extension
    CcdWindow windows[3];
};

const SonyCcdConstants& Constants1016();
const SonyCcdConstants& Constants1015();
const SonyCcdConstants& Constants1085();
const SonyCcdConstants& Constants4004();
const ProbeChoices& Probe1016();
const ProbeChoices& Probe1085();
const WindowTiming& Timing1016();
const WindowTiming& Timing1015();
const WindowTiming& Timing1085();

// A record's form without fan, cooler and temperature: exposures up to 1000 s at
// 53.846 MHz, the trigger-mode body that only starts and stops the free run, the version
// word at 0xFFF0.
SonyCcdConstants WithoutCooling(SonyCcdConstants c);

// The line extension of the window models at `level`: under the timing flag 1020 / 0,
// without it 2040 / 1020, or 4080 / 3060 in a two-byte format; 0 above.
std::uint32_t WindowLineExtension(std::uint16_t level, bool timingFlag, bool highBitDepth);

} // namespace ccd

// A member with a probe of its own: the steps of bring-up A, where the answer read picks
// the 0x138 value, over the member's loader (the vertical-timing loader of its record's
// bring-up unless it has windows).
class CSonyCcdProbedModel : public CSonyCcdModel {
public:
    CSonyCcdProbedModel(const ccd::SonyCcdConstants& constants, const ccd::ProbeChoices& probe,
                        const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                        bool openFlagB);

    bool InitFrontEnd() override;
    virtual void LoadWindow();

private:
    const ccd::ProbeChoices& probe_;
};

// The window models: the loader and speed writer over the model's WindowTiming.
class CSonyCcdWindowModel : public CSonyCcdProbedModel {
public:
    CSonyCcdWindowModel(const ccd::SonyCcdConstants& constants, const ccd::ProbeChoices& probe,
                        const ccd::WindowTiming& timing, const ModelRecord* record, const char* deviceId,
                        const char* helperKey, bool openFlagA, bool openFlagB);

    void LoadWindow() override;
    void SetSpeed(std::uint16_t level) override;

private:
    const ccd::WindowTiming& timing_;
};

SONYCCD_MODEL_CLASS_ON(1016, CSonyCcdWindowModel, ccd::Constants1016(), ccd::Probe1016(), ccd::Timing1016())
SONYCCD_MODEL_CLASS_ON(1015, CSonyCcdWindowModel, ccd::Constants1015(), ccd::Probe1016(), ccd::Timing1015())
SONYCCD_MODEL_CLASS_ON(1085, CSonyCcdWindowModel, ccd::Constants1085(), ccd::Probe1085(), ccd::Timing1085())
SONYCCD_MODEL_CLASS_ON(4004, CSonyCcdWindowModel, ccd::Constants4004(), ccd::Probe1085(), ccd::Timing1085())
