// The 1280 x 960 cameras with the 0x2402 sensor on the CMOS bridge (MB121, MB135, MB124,
// MB134 with its second id 0xB136, MB122, MB123, MB133, M0A12): one sensor programming,
// revisions that differ in colour, 12-bit output, camera-side trigger, bring-up form and
// pauses. Each revision is a constants record plus a variant record; the bodies are
// written once here (the sequencer-sensor models of the other group use the short
// bring-up, the gain step and the stop from here too).
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModelB121 : std::uint32_t { eSizeB121Full = 0, eSizeB121Bin2 = 1 };
using eSizeModelB135 = eSizeModelB121;
using eSizeModelB124 = eSizeModelB121;
using eSizeModelB134 = eSizeModelB121;
using eSizeModelB122 = eSizeModelB121;
using eSizeModelB123 = eSizeModelB121;
using eSizeModelB133 = eSizeModelB121;
using eSizeModel0A12 = eSizeModelB121;
using eSizeModel1002 = eSizeModelB121;
using eSizeModel1003 = eSizeModelB121;
using eSizeModel1004 = eSizeModelB121;

namespace cmos {

// The sequencer program's known words and its length (the rest are not known yet).
extern const std::size_t kSequencer2402Known, kSequencer2402Total;

// The step of the 0x2402 sensor's gain (0..7 from the percentage).
std::uint32_t GainStepSeq(std::uint32_t percent);

// The 0x2402 sensor's pixel clocks a microsecond by resolution index and speed (8-bit).
std::uint32_t ClocksPerUs2402(std::uint32_t index, std::uint32_t speed, bool twelveBit);

// The clock setting of a resolution index, speed, depth and window width.
struct Clock2402 {
    std::uint16_t multiplier, systemDivider, pixelDivider;
    std::uint32_t lineLength;
};
Clock2402 ClockSetting2402(std::uint32_t index, std::uint32_t speed, bool twelveBit, std::uint32_t windowWidth,
                           bool longExposure);
// The longest exposure (µs) that fits 65,535 lines at a clock setting.
std::uint64_t LongestExposure2402(const Clock2402& c);

// The clock law of a camera group with this sensor: its clock settings, the pixel clocks a
// microsecond its exposure counts with, where the long-exposure clock begins and the
// shortest exposure.
struct ClockLaw2402 {
    Clock2402 (*setting)(std::uint32_t index, std::uint32_t speed, bool twelveBit, std::uint32_t windowWidth,
                         bool longExposure);
    std::uint32_t (*clocksPerUs)(std::uint32_t index, std::uint32_t speed, bool twelveBit);
    std::uint32_t longAboveUs;
    std::uint32_t minExposureUs;
};
// The 1280 x 960 cameras' law (multiplier 40, long clock above 89 s, 180 us at least).
extern const ClockLaw2402 kLaw2402;
// The sequencer-sensor cameras' law (multiplier 42 with a pixel divider of 6, or 12 with
// the high bit depth; long clock above 100 s; 115 us at least).
extern const ClockLaw2402 kLawSeq;
Clock2402 ClockSettingSeq(std::uint32_t index, std::uint32_t speed, bool twelveBit, std::uint32_t windowWidth,
                          bool longExposure);
std::uint32_t ClocksPerUsSeq(std::uint32_t index, std::uint32_t speed, bool twelveBit);

// Rewrites n 16-bit samples in place from the camera's byte order to 12-bit values.
void Repack12Bit2402(std::uint8_t* data, std::uint32_t samples);

enum class BringUp2402 : std::uint8_t { Sequencer, Short, ShortRunning, Inline };
// The start's last request: none; 300 ms and the run request (run flag 0, or from the
// trigger mode on the trigger models); the same after a streaming restart (8-bit: wIndex 0).
enum class HookB2402 : std::uint8_t { None, Run, RestartRun, RestartRun8Bit };

// What differs between the revisions.
struct Variant2402 {
    BringUp2402 bringUp;
    std::uint32_t roiPauseBefore, roiPauseAfter; // around the window's streaming restart
    HookB2402 hookB;
    bool selectDepth;        // PLModelHookA switches the transfer depth
    bool coarseGain;         // the gain writes only the coarse step (else also the digital 0x305E)
    bool plainRead;          // the 0x2402 read (12-bit repack); else the family's 8-bit read
    bool trigger;            // camera-side trigger: re-arming read, no restart while triggered
    bool hardwareBlack;      // put_BlackLevelHw writes 0x301E
    std::uint32_t stopPause; // after the reset write; 0: the sequencer stop (0x10D8, 100 ms)
    const ClockLaw2402* law = &kLaw2402;
    std::uint32_t sequencerProbePause = 30; // the full bring-up's pause between probes
    std::uint32_t readUnit = 0;             // the 0x2402 read's request size (0: width x 128)
    std::uint16_t columnShift = 0;          // columns the window's x values move right
    bool triggerStopsFirst = false;         // a trigger sends run state 0 before its bring-up
    bool plainOpen = false;                 // the open without the system-init step
};

} // namespace cmos

class CModelB121 : public CCmosModel {
public:
    CModelB121(const cmos::ModelConstants& constants, const cmos::Variant2402& variant, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    CModelB121(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelB121(ConstantsB121(), VariantB121(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }

    static const cmos::ModelConstants& ConstantsB121();
    static const cmos::ModelConstants& ConstantsB122();
    static const cmos::ModelConstants& Constants0A12();
    static const cmos::ModelConstants& ConstantsB123();
    static const cmos::ModelConstants& ConstantsB133();
    static const cmos::ModelConstants& ConstantsB134();
    static const cmos::Variant2402& VariantB121();
    static const cmos::Variant2402& VariantB124();
    static const cmos::Variant2402& Variant0A12();
    static const cmos::Variant2402& VariantB135();
    static const cmos::Variant2402& VariantB134();
    static const cmos::Variant2402& VariantB122();
    static const cmos::Variant2402& VariantB123();
    static const cmos::ModelConstants& Constants1002();
    static const cmos::ModelConstants& Constants1003();
    static const cmos::Variant2402& Variant1002();
    static const cmos::Variant2402& Variant1003();
    static const cmos::Variant2402& Variant1004();

    bool OpenDevice() override { return variant_.plainOpen ? OpenDeviceNoInit() : OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override { StoreSpeedAndMark(level, force); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    void PLModelHookA(bool highBitDepth) override;
    void ModelHookB(void* arg) override;
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return cmos::AlignRoiEven(requested); }
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    void StopSensor() override;

    // ---- the sensor programming ----
    void Probe2402(std::uint32_t pauseMs);
    void InitSensor2402Seq();
    // The short bring-up: probe pause p1, reset pause p2; `leaveRunning` ends streaming on.
    void InitSensor2402Short(std::uint32_t p1, std::uint32_t p2, bool leaveRunning);
    void BringUp();
    void SetClock2402(std::uint32_t index, std::uint32_t speed, bool longExposure);
    std::uint16_t ExposureLines2402(std::uint32_t microseconds, std::uint32_t speed);
    void SelectTransferDepth(bool sixteenBit);
    // The analogue step (0x30B0 bits 4-5, 0x3EE4 bit 8, other bits kept; a register whose
    // read fails is left alone) and, with `fine`, the remainder as digital gain in 0x305E.
    void SetGain2402(std::uint32_t percent, bool fine);
    // 0x301A = 0x0001, then the stop's pause (or the sequencer stop's 0x10D8 and 100 ms).
    void StopSensor2402(std::uint32_t pauseMs);
    // The run flag the trigger models send: 1 in video mode, 0 in a trigger mode; the
    // others always send 0.
    std::uint16_t RunFlag();
    bool TwelveBit() const;
    std::uint32_t CurrentExposure();

    const cmos::Variant2402& Variant() const { return variant_; }

    std::uint32_t WrittenLineLength = 2700;
    std::uint32_t LongExposure = 0;
    std::uint32_t WindowWidth = 0;

private:
    cmos::Variant2402 variant_;
};

// The revisions as classes of their own (each its constants and variant).
#define CMOS_2402_MODEL(PID, CONSTANTS, VARIANT)                                                                       \
    class CModel##PID : public CModelB121 {                                                                            \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : CModelB121(CONSTANTS(), VARIANT(), record, deviceId, helperKey, openFlagA, openFlagB)                    \
        {                                                                                                              \
        }                                                                                                              \
        static const cmos::ModelConstants& Constants##PID() { return CONSTANTS(); }                                    \
    };

CMOS_2402_MODEL(B135, CModelB121::ConstantsB134, CModelB121::VariantB135)
CMOS_2402_MODEL(B124, CModelB121::ConstantsB121, CModelB121::VariantB124)
CMOS_2402_MODEL(B134, CModelB121::ConstantsB134, CModelB121::VariantB134)
CMOS_2402_MODEL(B122, CModelB121::ConstantsB122, CModelB121::VariantB122)
CMOS_2402_MODEL(B123, CModelB121::ConstantsB123, CModelB121::VariantB123)
CMOS_2402_MODEL(B133, CModelB121::ConstantsB133, CModelB121::VariantB134)
CMOS_2402_MODEL(0A12, CModelB121::Constants0A12, CModelB121::Variant0A12)
// The sequencer-sensor cameras: the same sensor with their own clock law and trigger on
// the run-state request.
CMOS_2402_MODEL(1002, CModelB121::Constants1002, CModelB121::Variant1002)
CMOS_2402_MODEL(1003, CModelB121::Constants1003, CModelB121::Variant1003)
CMOS_2402_MODEL(1004, CModelB121::Constants1002, CModelB121::Variant1004)
