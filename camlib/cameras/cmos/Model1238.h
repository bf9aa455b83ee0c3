// The 1.3 MP camera 0x1238 on the 2630 bridge with the timing-block sensor (16-bit
// register addresses, 8-bit values): 1280 x 960 and a 1280 x 720 crop, no binning, no
// region of interest, no still mode of its own.
#pragma once

#include "cmos/Bridge2630.h"
#include "cmos/TimingBlock.h"

enum eSizeModel1238 : std::uint32_t { eSize1238Full = 0, eSize1238Crop = 1 };

class CModel1238 : public CTimingBlockModel<CBridge2630Model> {
public:
    CModel1238(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1238();

    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}

    void InitSensor1M3();
    void SetWindow1M3(std::uint32_t height, std::uint32_t offset);
};
