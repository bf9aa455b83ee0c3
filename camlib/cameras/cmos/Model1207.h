// M1207 and M11FC: 1280 x 960 colour cameras on the CMOS bridge with the timing-block sensor
// (16-bit register addresses, 8-bit values; streaming register 0x0100, timing block
// 0x3208-0x3213): 1280 x 960 and a 1280 x 720 output, no region, no trigger, 8-bit only.
// The two differ only in what their speed stores: M11FC also keeps the line length it writes
// as the one the exposure law compares against.
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModel1207 : std::uint32_t { eSize1207Full = 0, eSize1207Crop = 1 };
using eSizeModel11FC = eSizeModel1207;

class CModel1207 : public CCmosModel {
public:
    CModel1207(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1207(Constants1207(), false, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants1207();
    static const cmos::ModelConstants& Constants11FC();

    bool OpenDevice() override { return OpenDeviceNoInit(); }
    // The whole frame in 65,536-byte requests; a region is never programmed.
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    // Software reset, 10 ms, then close.
    void StopSensor() override;

    void InitSensorTb();
    // Output 1280 x h at offsets 3, 3, then the speed forced.
    void SetWindowTb(std::uint32_t height);

    // The line length last written to 0x320C/0x320D (by the exposure law, on M11FC also by
    // the speed).
    std::uint32_t WrittenLineLength = 0;

protected:
    CModel1207(const cmos::ModelConstants& constants, bool speedKeepsWritten, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    bool speedKeepsWritten_;
};

class CModel11FC : public CModel1207 {
public:
    CModel11FC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1207(Constants11FC(), true, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
