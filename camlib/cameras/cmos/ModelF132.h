// The 0x2402-sensor cameras of the other groups with the whole bring-up at every resolution:
// MF132 and M6122 (1280 x 960 colour, 2 x 2 digital binning at index 1). One class over a
// `Mode2402` record: the bring-up's pixel divider, the line lengths and exposure factors by
// speed, and the speed's form (standby around the line length, or the PLL with the clock P).
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModelF132 : std::uint32_t { eSizeF132Full = 0, eSizeF132Half = 1 };
using eSizeModel6122 = eSizeModelF132;

namespace cmos {
struct Mode2402 {
    std::uint16_t pixelDivider; // 0x302A in the bring-up
    std::uint16_t lines[6][2];  // line length by speed level and index
    std::uint16_t factor[6];    // pixel clocks a microsecond by speed level
    std::uint16_t clock[6];     // 0x302A by speed level (0: the standby form without PLL)
};
// 32 x whole + the first five bits of the fraction: the 0x2402 sensor's digital gain code.
std::uint16_t DigitalCode2402(double gain);
} // namespace cmos

class CModelF132 : public CCmosModel {
public:
    CModelF132(const cmos::ModelConstants& constants, const cmos::Mode2402& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    CModelF132(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelF132(ConstantsF132(), DataF132(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsF132();
    static const cmos::ModelConstants& Constants6122();
    static const cmos::Mode2402& DataF132();
    static const cmos::Mode2402& Data6122();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopWithReset(0x301A, 1, 100); }

    void InitSensor2402Mode();
    void SetMode2402();
    void ProgramSpeed2402(std::uint16_t level);
    std::uint16_t SetExposure2402(std::uint32_t microseconds, std::uint16_t level) const;
    // 0x30B0 bits 4-5 cleared, 0x3EE4 bit 8 set (a register whose read fails is left
    // alone), then the four channels' digital codes.
    void SetGain2402(std::uint16_t percent);

private:
    const cmos::Mode2402& data_;
};

class CModel6122 : public CModelF132 {
public:
    CModel6122(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelF132(Constants6122(), Data6122(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
