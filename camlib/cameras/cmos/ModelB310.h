// The 2048 x 1536 camera MB310 on the CMOS bridge: a fixed readout window per resolution
// (full and 2 x 2 binned), three speeds by line length, no chip probe and no region of
// interest on the sensor. Its open (the transport's own system init) serves other groups'
// models too (CCmosFamily::OpenDeviceSystemInit).
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModelB310 : std::uint32_t { eSizeB310Full = 0, eSizeB310Bin2 = 1 };

namespace cmos {
// The analogue gain code of the 2048 x 1536 sensor (0x3060) for a percentage.
std::uint16_t GainCodeMB310(std::uint32_t percent);
// The per-speed line length (before doubling) by speed and resolution index.
std::uint32_t SpeedLineMB310(std::uint32_t speed, std::uint32_t index);
} // namespace cmos

class CModelB310 : public CCmosModel {
public:
    CModelB310(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& ConstantsB310();

    bool OpenDevice() override { return OpenDeviceSystemInit(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override
    {
        WriteBlackLevel301E(level, false);
        return S_OK;
    }
    // No region on the sensor: the aligned rectangle is all zero and nothing is programmed.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    void StopSensor() override;

    void ProgramModeMB310();
    void ProgramSpeed(std::uint16_t level);

    // The line length last written to 0x300C (a long exposure writes a multiple of LineLength).
    std::uint32_t WrittenLineLength = 2000;
};
