// The CMOS-bridge models that put an FPGA between the bridge and the sensor: the FPGA
// takes the output window (0x8200.. or 0xA200..), the line length (0x8000), the frame length
// (0x4000 high, 0x5000 low) and runs the frame engine (0x0A00: 0 holds, 0xFFFF runs). The
// bodies these models share are written once here; a model adds its constants, its sensor
// bring-up, its window writer, its line-length table and its exposure and gain laws.
#pragma once

#include <initializer_list>

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

namespace cmos {

// The construction data in which the FPGA-window models differ; everything else (bulk-in
// endpoint 2, 4 slots, RGGB, speeds 0-2 starting at 2, gain 100-5000 %) they share.
struct FpgaWindowData {
    const ModelResolutionEntry* resolutions;
    std::uint32_t resolutionCount;
    std::uint32_t frameBufferSize;
    std::uint32_t transferSize;
    std::uint32_t lineLength; // the factory's start value
    std::uint32_t resolutionRows;
    ExposureRange exposure;
    const ColourData* colour;
    float pixelPitch;
    QueryAnswers query;
    std::uint64_t storedFlags;
};
ModelConstants FpgaWindowConstants(const FpgaWindowData& d);

// A model's region rule: edges rounded outwards to the steps, then (at the first index
// only, when the model has several) the minimum size, and on some sensors a window
// centred vertically.
struct FpgaAlignRule {
    std::int32_t hStep = 2, vStep = 2;
    std::int32_t minWidth = 0, minHeight = 0;
    bool firstIndexOnly = true;
    bool symmetric = false;
};
RoiRect AlignRoiFpga(const RoiRect& in, const FpgaAlignRule& rule, std::uint32_t index, std::int32_t fullWidth,
                     std::int32_t fullHeight);

// Frame stretching of the hold-register exposure laws: a count that fits (lines < frame −
// fitMargin) gives shutter frame − lines − bias; a longer one lengthens the frame to
// lines + stretch (saturating) with shutter stretch − bias.
struct StretchRule {
    std::uint32_t fitMargin, stretch, bias;
};
inline constexpr StretchRule kStretchHoldA{7, 8, 1}, kStretchHoldB{7, 8, 0}, kStretchHoldC{10, 10, 0},
    kStretchHoldD{17, 17, 0};
struct StretchedFrame {
    std::uint32_t frame, shutter;
};
StretchedFrame StretchFrame(std::uint32_t lines, std::uint32_t frame, const StretchRule& rule);
// Where a chip's exposure write puts the frame length: before the shutter or after it
// inside the sensor's register hold, or after the hold's release.
enum class FramePlace { BeforeShutter, AfterShutter, AfterRelease };
struct ShutterLayout {
    std::uint16_t reg = 0x3020; // low, middle, top bits in three registers from here
    std::uint16_t topMask = 1;
    FramePlace frame = FramePlace::AfterShutter;
};
// The 0.1 dB gain code of the hold-register chips: 200 × log10(g / 100), truncated.
std::uint16_t GainCodeTenthDb(std::uint16_t percent);
// The 0.3 dB code of chips A and D: 200 × log10(g / 100) / 3, truncated.
std::uint16_t GainCodeThreeTenthsDb(std::uint16_t percent);
// t × clocksPerMicrosecond / lineLength, truncated, at least 1.
std::uint32_t LinesAtClock(std::uint32_t microseconds, double clocksPerMicrosecond, std::uint32_t lineLength);
// The speed the line-length tables know: 1 and 2 as given, every other value as 0.
inline std::uint16_t TableSpeed(std::uint16_t speed) { return speed == 1 || speed == 2 ? speed : 0; }

} // namespace cmos

class CFpgaWindowModel : public CCmosModel {
public:
    CFpgaWindowModel(const cmos::ModelConstants& constants, const cmos::FpgaAlignRule& align, const ModelRecord* record,
                     const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool OpenDevice() override { return OpenDeviceNoInit(); }
    // One 8-bit frame in requests of the model's transfer unit.
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    // Stores the speed, writes the table's line length to FPGA 0x8000 and re-applies the
    // exposure (only when forced or changed).
    void put_Speed(std::uint16_t level, bool force) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    // An all-zero region is the whole frame of the programmed index.
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    // The frame engine held twice (on the frame-count models: trigger 0), 0x3003 = 1
    // (software reset), 10 ms, then close.
    void StopSensor() override { StopFpgaWindow({{0x3003, 0x01}}, 10); }

    // ---- the frame-count models (FrameCounting): the FPGA counts the frames a trigger asks
    // for, the transfer may carry two bytes a sample, the chip has a conversion gain and a
    // black level ----
    // 0x0A00 = 0, then n (0xFFFF runs, 0 holds).
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    // The guide pulse of twice the duration (the camera halves it); a direction above 4 or a
    // doubled duration past the request's range is refused with nothing sent.
    HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) override;
    // 0x300A/0x300B (bit 8) inside the register hold, in 12-bit units.
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    // FPGA 0x0200 selects the depth; the line length follows through the speed.
    void PLModelHookA(bool highBitDepth) override;
    // 0x3009: ConversionGainHigh, or without bit 4 for the low conversion gain.
    HRESULT PLModelHookC(std::uint8_t conversionGain) override;

    // The chip's register hold (0x3001 on most chips).
    std::uint16_t HoldRegister = 0x3001;
    // The window last programmed and the timing members of the laws.
    std::uint32_t WindowHeight = 0;
    std::uint32_t WidthReduction = 0, HeightReduction = 0;
    std::uint32_t FrameBase = 0;
    bool FrameCounting = false;
    std::uint16_t ConversionGainHigh = 0x12;

protected:
    // The line length of a table speed (0, 1 or 2) at the programmed index and window.
    virtual std::uint32_t LineLengthFor(std::uint16_t tableSpeed) const = 0;
    // Programs a window of w × h at (x, y) of the programmed index.
    virtual void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) = 0;
    // The sensor and FPGA bring-up of the programmed index.
    virtual void InitSensor() = 0;

    void F(std::uint16_t reg, std::uint16_t value) { this->Commands().bFX2WriteFPGAObscure(reg, value); }
    void WriteSensorList(const cmos::SensorWrite* list, std::size_t count);
    // Output window on the FPGA block at `base` (0x8200 or 0xA200): width, height, x, y.
    void WriteFpgaWindow(std::uint16_t base, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y);
    void WriteFrameLength(std::uint32_t frame);
    // The shutter and the frame length inside the sensor's register hold (HoldRegister = 1
    // ... = 0).
    void WriteShutterHeld(const cmos::StretchedFrame& f, const cmos::ShutterLayout& layout = {});
    // A gain code in `reg` (low byte) and reg + 1 (high bits under `highMask`), held.
    void WriteGainHeld(std::uint16_t code, std::uint16_t highMask, std::uint16_t reg = 0x3014);
    // A still's exposure: the pipeline context's (8-bit first), rounded for anti-flicker;
    // without a context the helper's current exposure.
    std::uint32_t StillExposure() const;
    // Speed 0's line length, 5 ms, then exposure t at it (a still).
    void ExposeAtSlowestLine(std::uint32_t t);
    // 0x0A00 = 0, then 0xFFFF.
    void StartFrameEngine();
    // The end of a bring-up: the frame engine started, or on the frame-count models the
    // exposure at 10,000 us, 600 ms of free run, trigger 0 and (in video mode) free run again.
    void StartFrames();
    // Two bytes a sample: the model has the high bit depth and the pixel format asks for it.
    bool DeepTransfer() const;
    // 0x3009's value at the bring-up: the high conversion gain, or on the frame-count models
    // the helper's choice.
    std::uint16_t ConversionGainCode() const;
    // 0x0A00 = 0 twice, the sensor writes of the model, the pause, then close.
    void StopFpgaWindow(std::initializer_list<cmos::SensorWrite> sensor, std::uint32_t pauseMs);

private:
    cmos::FpgaAlignRule align_;
};
