// The small sensors that are reset and programmed at every resolution and then start the
// bridge with system init 3: MA131 and M6131 (1280 x 1024 monochrome, codes 18/19), MF130
// and M6130 (the paged 1.3 MP sensor, codes 18/19), M6035 (the 0x8243 VGA sensor) and M6121
// (the 0x2402 sensor in monochrome with its sequencer program). One
// class over a `SmallSensor` record: the bring-up and mode lists, the line lengths of the
// exposure, the speed's bridge clock request and register, the gain law, the chip check,
// the read blocks and the stop.
#pragma once

#include <span>

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

enum eSizeModelA131 : std::uint32_t { eSizeA131Full = 0 };
using eSizeModel6131 = eSizeModelA131;
enum eSizeModelF130 : std::uint32_t { eSizeF130Full = 0, eSizeF130Half = 1, eSizeF130Quarter = 2 };
using eSizeModel6130 = eSizeModelF130;
enum eSizeModel6035 : std::uint32_t { eSize6035Full = 0, eSize6035Half = 1 };
enum eSizeModel6121 : std::uint32_t { eSize6121Full = 0 };

namespace cmos {
struct SmallSensor {
    std::span<const SensorWrite> bringUp;
    std::span<const SensorWrite> byIndex[3]; // the mode of each index, after the bring-up
    std::uint16_t lines[3][3];               // line length (1/24 us) by index and speed level
    // The speed: bridge request 10 with wIndex = code (negative: none), then the speed
    // register (0: none) with the level's value.
    std::int16_t clockCode[3];
    std::uint16_t speedRegister;
    std::uint16_t speedValue[3];
    // The gain: the code of percent x factor (double product, truncated) into consecutive
    // registers from `gainRegister`, one a non-zero factor.
    std::uint16_t (*gainCode)(std::uint32_t percent);
    std::uint16_t gainRegister;
    double gainFactors[4];
    bool paged;             // 0xF0 = 0 (page 0) before the exposure and the gain
    std::uint16_t chipId;   // register 0 must answer this before anything is written (0: none)
    std::uint32_t settleMs; // before the bridge starts
    // Rows of a read request by frame height; null: the fixed frame below.
    std::uint32_t (*blockRows)(std::uint32_t height);
    std::uint32_t requestBytes, frameBytes;
    std::span<const SensorWrite> stop;
    bool openSystemInit; // the transport's own system init (else the CMOS-bridge open)
    std::uint16_t shutterRegister = 9;
    std::uint32_t bytesPerPixel = 1; // of a frame read in blocks (`blockRows`)
};
// M6121's sequencer program: 32 of its 276 words are known (the first and last eight and
// the run of 0x1616); only these are sent.
extern const std::size_t kSequencer6121Known, kSequencer6121Total;
// MA131's gain code (also M6121): q = 20·g/100; q for 1-64, 64 + q/2 for 65-128, else 20.
std::uint16_t GainCodeA131(std::uint32_t percent);
// M6131's: c = 20·g/100; c for 1-31, 64 + c/2 for 0 and 32-61, 96 from 62.
std::uint16_t GainCode6131(std::uint32_t percent);
// The stepped gain code of the paged, VGA and processor sensors: d = unit·q/100; d for
// `low`-127, 128 + d/2 to 255, 384 + d/4 to `top`, else `unit`.
std::uint16_t GainCodeSteps(std::uint32_t q, std::uint32_t unit, std::uint32_t low, std::uint32_t top);
// The paged sensor's: unit 44, 1 to 511.
inline std::uint16_t GainCodePaged(std::uint32_t q) { return GainCodeSteps(q, 44, 1, 511); }
// The VGA sensor's: unit 40, 32 to 512.
inline std::uint16_t GainCodeVga(std::uint32_t q) { return GainCodeSteps(q, 40, 32, 512); }
} // namespace cmos

class CModelA131 : public CCmosModel {
public:
    CModelA131(const cmos::ModelConstants& constants, const cmos::SmallSensor& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    CModelA131(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA131(ConstantsA131(), DataA131(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsA131();
    static const cmos::ModelConstants& Constants6131();
    static const cmos::ModelConstants& ConstantsF130();
    static const cmos::ModelConstants& Constants6130();
    static const cmos::ModelConstants& Constants6035();
    static const cmos::ModelConstants& Constants6121();
    static const cmos::SmallSensor& DataA131();
    static const cmos::SmallSensor& Data6131();
    static const cmos::SmallSensor& DataF130();
    static const cmos::SmallSensor& Data6130();
    static const cmos::SmallSensor& Data6035();
    static const cmos::SmallSensor& Data6121();

    // MA131's and M6131's open is the transport's with its system init (a failed init closes
    // the transport).
    bool OpenDevice() override { return data_.openSystemInit ? OpenDeviceSystemInit() : OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    void StopSensor() override;

    // Rows of an exposure at a speed level.
    virtual std::uint16_t ExposureRows(std::uint32_t microseconds, std::uint16_t level) const;

protected:
    // The speed's clock programming (under the command hold).
    virtual void ProgramSpeed(std::uint16_t level);
    void WriteList(std::span<const cmos::SensorWrite> list);

private:
    const cmos::SmallSensor& data_;
};

#define CMOS_SMALL_MODEL(PID)                                                                                          \
    class CModel##PID : public CModelA131 {                                                                            \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : CModelA131(Constants##PID(), Data##PID(), record, deviceId, helperKey, openFlagA, openFlagB)             \
        {                                                                                                              \
        }                                                                                                              \
    };
CMOS_SMALL_MODEL(6131)
CMOS_SMALL_MODEL(F130)
CMOS_SMALL_MODEL(6130)
CMOS_SMALL_MODEL(6035)
CMOS_SMALL_MODEL(6121)
