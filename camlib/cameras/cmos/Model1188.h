// The 10 MP sensor camera 0x1188 on the CMOS bridge: 3584 x 2748 pixels of 1.67 um,
// binning or skipping by 2 and 4; 16-bit register addresses and values in the SMIA layout;
// chip id high byte 0x2C. Window, mode and gain changes go between the grouped-parameter
// hold (0x0104 = 0x0100) and its release.
#pragma once

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

enum eSizeModel1188 : std::uint32_t { eSize1188Full = 0, eSize1188Half = 1, eSize1188Quarter = 2 };

namespace cmos {
// The gain code of the 0x2C sensor (c = 105·g/100 in five ranges).
std::uint16_t SetGainCode10M(std::uint32_t percent);
// The four-channel law of these codes (M1188, MF900 and the 10-MP USB3 colour models).
inline constexpr GainLaw4 kGainLaw2CB{SetGainCode10M, 1.15, 1.58};
} // namespace cmos

class CModel1188 : public CCmosModel {
public:
    CModel1188(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1188();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override { StoreSpeedAndMark(level, force); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    RoiRect AlignRoi(const RoiRect& requested) override { return cmos::AlignRoiEven(requested); }
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { Close(); }

    void ProbeSensor10M();
    void SetMode10M();
    // The line length of a window of width w at the current index, speed and sampling mode.
    std::uint16_t LineLength10M(std::uint32_t w) const;

    // The line length last written to 0x300C (a long exposure may write a multiple of the
    // stored one).
    std::uint32_t ProgrammedLineLength = 0;

private:
    std::uint16_t ReadMode() const;
    std::uint16_t Companion() const;
};
