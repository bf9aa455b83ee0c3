// The 1.3 MP camera 0x1238 on the 2630 bridge with the timing-block sensor (16-bit
// register addresses, 8-bit values): 1280 x 960 and a 1280 x 720 crop, no binning, no
// region of interest, no still mode of its own.
#pragma once

#include "cmos/Bridge2630.h"

enum eSizeModel1238 : std::uint32_t { eSize1238Full = 0, eSize1238Crop = 1 };

class CModel1238 : public CBridge2630Model {
public:
    CModel1238(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1238();

    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    // No region: a new one is applied as the whole frame and nothing is programmed.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    void StopSensor() override;

    void InitSensor1M3();
    void SetWindow1M3(std::uint32_t height, std::uint32_t offset);

    // The line length last written to the sensor (a long exposure writes a multiple of the
    // speed's one, LineLength).
    std::uint32_t ProgrammedLineLength = 0;
};
