// M6B10: the 0x2C sensor over its whole 3584 x 2748 array at three resolutions, without a
// region of interest; a speed change writes the PLL multiplier and a line length from a
// table, and the exposure law takes its line length from the same table.
#pragma once

#include "cmos/Model1188.h"

using eSizeModel6B10 = eSizeModel1188;

class CModel6B10 : public CCmosModel {
public:
    CModel6B10(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants6B10();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PLModelHookB(std::uint32_t mode) override;
    // No region on the sensor: every frame is the whole resolution.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    int ApplyRoi(const RoiRect&) override { return 0; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopWithReset(0x0103, 0x0100, 100); }

    void InitSensor2C40();
    void ProgramMode2C40();
    void SetLineLength2C40(std::uint16_t speed);
    std::uint16_t ShutterLines2C40(std::uint32_t microseconds, std::uint16_t speed) const;
};
