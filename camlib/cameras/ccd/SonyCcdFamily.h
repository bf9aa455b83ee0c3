// The Sony-CCD family: CCD cameras read through an AD9928 front end behind an FX3 bridge.
// Every register the host programs is an (address, 32-bit value) pair; the FPGA holds the
// frame geometry, trigger, cooling and temperature. A model is a constants record that
// names the variant of each family body it runs (bring-up, speed, exposure and gain
// writers, open, frame read, trigger) and carries its data (vertical-timing tables,
// ranges, colour). Models with bodies of their own derive from CSonyCcdModel and override
// the hooks (InitFrontEnd, SetSpeed, SetExposure, SetGain).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "camera/BaseImpl.h"
#include "helper/PLHlperModel.h"
#include "transport/EzusbSony.h"

namespace ccd {

// One AD9928 pair of a register table; register 0xFFFF is a pause of `value` ms.
struct CcdPair {
    std::int32_t reg;
    std::int32_t value;
};
// The vertical-timing block 0x560..0x56F of one readout.
using VTimingTable = std::array<CcdPair, 16>;

enum class BringUp : std::uint8_t { A, B, C, D, E, F, G };
enum class SpeedWriter : std::uint8_t { A, B, C, D, E, F };
enum class ExposureWriter : std::uint8_t { A, B, C, D };
enum class OpenBody : std::uint8_t { Family, SystemInitFirst, PauseFirst };
enum class TriggerModeBody : std::uint8_t { Full, Short, FullVariant2 };

// A gain writer: code = trunc((20 log10(g k 2 / 100) - 5.75) / 0.0358) to `reg`.
struct GainWriter {
    double factor;
    std::uint16_t reg;
};
constexpr GainWriter kGainA{1.4, 0x105}, kGainB{1.1, 0x105}, kGainC{1.1, 0x005}, kGainD{1.53, 0x105},
    kGainE{1.69, 0x105};

// An exposure writer: the pixel clock in MHz and the longest exposure it programs.
struct ExposureLaw {
    double clockMHz;
    std::uint32_t maximum;
};
ExposureLaw ExposureLawOf(ExposureWriter w);

// The AD9928 gain code of `percent` on writer `w` (its low 16 bits).
std::uint32_t GainCode(std::uint16_t percent, const GainWriter& w);
// The line extension of speed writer `w` at `level` (0 above its table).
std::uint32_t LineExtension(SpeedWriter w, std::uint16_t level);
// What an exposure writer programs: register 0x075 and word 0x4000.
struct ExposureWords {
    std::uint32_t lines, shutter, frame;
};
ExposureWords ComputeExposure(std::uint32_t t, std::int32_t lineTime, std::int32_t frameLines, const ExposureLaw& law);
// The words of `lines` in a frame of `frameLines`: the shutter from the frame's end, or a
// frame stretched to one line past the exposure.
ExposureWords ExposureWordsOf(std::uint32_t lines, std::int32_t frameLines);

// The probe register and code of a front end, and its frame constants (words 0x1000,
// 0x2000, 0x3000, 0x4000, 0x1300 and 0x1400).
struct ProbeCode {
    std::uint16_t reg, code;
};
struct FrontEndFrame {
    std::uint16_t hBlank, lineLength;
    std::int32_t vStart, frameLines;
    std::uint32_t width, height;
};
ProbeCode ProbeOf(BringUp v);
FrontEndFrame FrameOf(BringUp v);

// One packed register of a speed writer: scale 0 = E x 8192, 1 = E, 2 = E x 8193, plus the
// writer's constant 0-3.
struct PackedWrite {
    std::uint16_t reg;
    std::uint8_t scale, constant;
};
// What a speed writer programs besides its line extension: the line constants of 0x1800
// and 0x1900, the geometry of 0x2100 and 0x2200, and the packed registers.
struct SpeedTiming {
    std::uint32_t k1, k2;
    std::int32_t start, lines;
    const PackedWrite* packed;
    std::size_t packedCount;
    std::uint32_t constants[4];
    // False: 0x1800, 0x1900, 0x2100 and 0x2200 are left as they are.
    bool frameWords = true;
};
// Writer `w`'s numbers at resolution index `resIndex`.
SpeedTiming SpeedTimingOf(SpeedWriter w, std::int32_t resIndex);

struct SonyCcdConstants {
    const char* name = "";
    const ModelResolutionEntry* resolutions = nullptr;
    std::uint32_t resolutionCount = 1;
    std::uint32_t frameBufferSize = 0;
    std::uint32_t transferSize = 0x80000;
    std::uint32_t bayer = 4;       // colour-arrangement code; 4 mono
    std::uint8_t optionSwitch = 1; // the helper's option-10 switch
    std::uint16_t maxSpeed = 1, defaultSpeed = 1, maxFan = 4;
    std::uint16_t gainMax = 4700;
    std::uint32_t exposureMax = 3600000000u, exposureDefault = 100000;
    float pixelSize = 4.54f;
    int queryParamOne = 13, queryParamOther = 7;
    const double* colourMatrix = nullptr;
    const std::int32_t* wbGains = nullptr;
    // The bodies it runs.
    BringUp bringUp = BringUp::A;
    // Bring-ups A and B: one table per resolution index; D to G: [0] only.
    const VTimingTable* vtiming[2] = {nullptr, nullptr};
    SpeedWriter speed = SpeedWriter::A;
    ExposureWriter exposure = ExposureWriter::A;
    GainWriter gain = kGainA;
    OpenBody open = OpenBody::Family;
    bool frameReadB = false;      // 0x80000-byte blocks in place of 256 rows
    bool triggerVariant2 = false; // a 10 ms pause between stop and count (and in StopSensor)
    TriggerModeBody triggerMode = TriggerModeBody::Full;
    bool cooled = true;      // temperature, fan, cooler; helper hook D answers 106
    bool blackLevel = false; // the hardware black level of register 0x106
    std::uint16_t defaultsSpeed = 1, defaultsFan = 4;
    bool fpgaVersionAtFeff = false; // the version word by request 10 at 0xFEFF (else 0xFFF0)
    std::int32_t initialLineTime = 3184;
    // A law of the model's own in place of `exposure` (clock 0: none).
    ExposureLaw exposureLaw{0.0, 0};
    // QueryParam's answer to argument 2 where it differs from the other arguments' (-1).
    int queryParamTwo = -1;
};

} // namespace ccd

class CSonyCcdModel : public CEzusbSonyCcd, public PLHlperCcd<CSonyCcdModel> {
public:
    CSonyCcdModel(const ccd::SonyCcdConstants& constants, const ModelRecord* record, const char* deviceId,
                  const char* helperKey, bool openFlagA, bool openFlagB);
    ~CSonyCcdModel() override;

    const ccd::SonyCcdConstants& Constants() const { return constants_; }

    // ---- camera slots (the camera object forwards to them) ----
    bool ApplyResolution(unsigned index);
    virtual void StopSensor();
    void PrepareResolution(unsigned, int) {}
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) const;
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void DefaultColorMatrix(double matrix[9]) const;
    void DefaultWBGain(std::int32_t gains[3]) const;

    // ---- transport slots ----
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    HRESULT GetTemperature(std::int16_t* tenths) override;
    int QueryParam(int which) override;
    HRESULT GetFpgaVersion(std::uint16_t* version) override;

    // ---- helper slots ----
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool still) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_FanHw(std::uint16_t level) override;
    HRESULT put_TecHw(bool on) override;
    HRESULT put_TecTargetHw(std::int32_t tenths) override;
    void get_DefaultParams(ParameterSet* record) override;
    std::int32_t PLModelHookD() override { return constants_.cooled ? 106 : 0; }

    // ---- the model's bodies (the record's variants unless a model overrides) ----
    virtual bool InitFrontEnd() { return InitFrontEndAd9928(constants_.bringUp); }
    virtual void SetSpeed(std::uint16_t level) { SetSpeedAd9928(constants_.speed, level); }
    virtual void SetExposure(std::uint32_t t)
    {
        SetExposureAd9928(
            constants_.exposureLaw.clockMHz > 0 ? constants_.exposureLaw : ccd::ExposureLawOf(constants_.exposure), t);
    }
    virtual void SetGain(std::uint16_t percent) { SetGainAd9928(constants_.gain, percent); }

    // ---- family bodies ----
    // Writes the probe code and reads it back until the front end echoes it (false after
    // 3000 ms from `start`). `pauseFirst`: 100 ms before each read; else 30 ms after a miss.
    bool ProbeAd9928(std::uint16_t reg, std::uint16_t code, bool pauseFirst, DWORD start);
    // The same probe for a front end that may answer any of `answers`: the answer it gave,
    // or 0 after 3000 ms.
    std::uint32_t ProbeAd9928For(std::uint16_t reg, std::uint16_t code, const std::uint32_t* answers, std::size_t count,
                                 bool pauseFirst, DWORD start);
    // Stores the frame constants in the front-end state and writes them.
    void WriteFrame(const ccd::FrontEndFrame& f);
    bool InitFrontEndAd9928(ccd::BringUp variant);
    // The vertical-timing table of the current index and its frame constants (A or B).
    void LoadVTimingAd9928(bool variantB);
    // Walks a register table: pauses and writes, ending at the first failed write.
    bool LoadTable(const ccd::CcdPair* pairs, std::size_t count);
    void SetSpeedAd9928(ccd::SpeedWriter w, std::uint16_t level);
    // A speed writer's registers at line extension `e`; the line time becomes line length + e.
    void WriteSpeedAd9928(const ccd::SpeedTiming& t, std::uint32_t e);
    void SetExposureAd9928(const ccd::ExposureLaw& law, std::uint32_t t);
    // Register 0x075 and word 0x4000 of an exposure.
    void WriteExposureAd9928(const ccd::ExposureWords& x);
    void SetGainAd9928(const ccd::GainWriter& w, std::uint16_t percent);
    HRESULT TriggerVariant(std::uint16_t frames, bool variant2);
    // The bring-up's last step: free run for `ms`, stop, free run again in video mode.
    void FreeRunPulse(std::uint32_t ms, bool variant2);
    // The end of a bring-up: the speed forced (line time and stored exposure), 10,000 us by
    // the model's law, then the free-run pulse.
    void FinishBringUp(std::uint32_t pulseMs, bool variant2);
    bool HighBitDepthTransfer() const;

    // Register path: a pair through the front-end write, a 32-bit big-endian read by
    // request 12 (false, `value` untouched, with the handle closed or a failed read).
    BOOL W(std::uint16_t reg, std::uint32_t value) { return Commands().bFX3WriteAD9928(reg, value); }
    bool R(std::uint16_t reg, std::uint32_t* value);

    // Front-end state.
    std::int32_t resIndex = 0;
    std::int32_t lineTime = 3184;
    std::uint16_t hBlank = 0, lineLength = 0;
    std::int32_t vStart = 0, frameLines = 0;

protected:
    std::uint32_t ResWidth(unsigned i) const;
    std::uint32_t ResHeight(unsigned i) const;
    void Wait(std::uint32_t ms) { Sleep(ms); }

private:
    void ApplyHelperDefaults();
    ccd::SonyCcdConstants constants_;
};
