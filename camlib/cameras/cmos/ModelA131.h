// The small sensors that are reset and programmed at every resolution and then start the
// bridge with system init 3: MA131 and M6131 (1280 x 1024 monochrome, codes 18/19). One
// class over a `SmallSensor` record: the bring-up list, the line lengths of the exposure,
// the speed's bridge clock request and register, the gain law, the read blocks and the stop.
#pragma once

#include <span>

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

enum eSizeModelA131 : std::uint32_t { eSizeA131Full = 0 };
using eSizeModel6131 = eSizeModelA131;

namespace cmos {
struct SmallSensor {
    std::span<const SensorWrite> bringUp;
    std::uint16_t lines[3]; // line length (1/24 us) by speed level
    // The speed: bridge request 10 with wIndex = code (negative: none), then the speed
    // register (0: none) with the level's value.
    std::int16_t clockCode[3];
    std::uint16_t speedRegister;
    std::uint16_t speedValue[3];
    std::uint16_t (*gainCode)(std::uint32_t percent);
    std::uint16_t gainRegister;
    std::uint32_t settleMs; // before the bridge starts
    std::uint32_t requestBytes, frameBytes;
    std::span<const SensorWrite> stop;
};
// MA131's gain code (also M6121): q = 20·g/100; q for 1-64, 64 + q/2 for 65-128, else 20.
std::uint16_t GainCodeA131(std::uint32_t percent);
// M6131's: c = 20·g/100; c for 1-31, 64 + c/2 for 0 and 32-61, 96 from 62.
std::uint16_t GainCode6131(std::uint32_t percent);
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
    static const cmos::SmallSensor& DataA131();
    static const cmos::SmallSensor& Data6131();

    // The transport's open with its system init; a failed init closes the transport.
    bool OpenDevice() override { return OpenDeviceSystemInit(); }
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
    std::uint16_t ExposureRows(std::uint32_t microseconds, std::uint16_t level) const;

private:
    void WriteList(std::span<const cmos::SensorWrite> list);
    const cmos::SmallSensor& data_;
};

class CModel6131 : public CModelA131 {
public:
    CModel6131(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA131(Constants6131(), Data6131(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
