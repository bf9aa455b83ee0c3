// The 16 MP camera 0x1189: a Panasonic sensor behind the camera FPGA on the CMOS bridge.
// Sensor registers go through the FPGA's SPI port, the FPGA sets frame and line length,
// and the exposure is the lines between them. 4632 x 3488, 2320 x 1740 and 1536 x 1160.
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModel1189 : std::uint32_t { eSize1189Full = 0, eSize1189Half = 1, eSize1189Third = 2 };

namespace cmos {
// Lines, frame length and shutter of an exposure at line length L and frame length F: the
// frame stretches when the lines reach F - 10.
struct Exposure16M {
    std::uint32_t lines, frame, shutter;
};
Exposure16M ComputeExposure16M(std::uint32_t microseconds, std::uint32_t lineLength, std::uint32_t frameLength);
// The bring-up list: the writes known so far, in ascending register order, and how many of
// the list's 268 are still missing.
extern const std::uint16_t kInitSensor16M[][2];
extern const std::size_t kInitSensor16MKnown;
inline constexpr std::size_t kInitSensor16MTotal = 268;
} // namespace cmos

class CModel1189 : public CCmosModel {
public:
    CModel1189(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1189();

    bool OpenDevice() override { return OpenDeviceFpga(0x1600); }
    // A live frame is read once, a still twice (the second overwrites the first).
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT GetFpgaVersion(std::uint16_t* version) override;
    // No region: a new one is applied as the whole frame and nothing is programmed.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;

    void SetLineLength16M(std::uint16_t level);
    void SetExposure16M(std::uint32_t microseconds);
    void InitSensor16M();
    void SetFpgaWindow16M();

private:
    void Spi(std::uint16_t reg, std::uint16_t value) { Commands().bFX3WritePanasSPI(reg, value); }
    void Fpga(std::uint16_t reg, std::uint16_t value) { Commands().bFX2WriteFPGAV2(reg, value); }
};
