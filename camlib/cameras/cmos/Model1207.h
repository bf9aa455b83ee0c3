// M1207 and M11FC: 1280 x 960 colour cameras on the CMOS bridge with the timing-block sensor
// (16-bit register addresses, 8-bit values; streaming register 0x0100, timing block
// 0x3208-0x3213): 1280 x 960 and a 1280 x 720 output, no region, no trigger, 8-bit only.
// The two differ only in what their speed stores: M11FC also keeps the line length it writes
// as the one the exposure law compares against.
#pragma once

#include "cmos/CmosScheme.h"
#include "cmos/TimingBlock.h"

enum eSizeModel1207 : std::uint32_t { eSize1207Full = 0, eSize1207Crop = 1 };
using eSizeModel11FC = eSizeModel1207;

class CModel1207 : public CTimingBlockModel<CCmosModel> {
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
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}

    void InitSensorTb();
    // Output 1280 x h at offsets 3, 3, then the speed forced.
    void SetWindowTb(std::uint32_t height);

protected:
    CModel1207(const cmos::ModelConstants& constants, bool speedKeepsWritten, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel11FC : public CModel1207 {
public:
    CModel11FC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1207(Constants11FC(), true, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
