// The PLL-speed cameras M6800 (3264 x 2448, chip 0x2B00 at 0x3000) and M6900 (3488 x 2616):
// the 0x2C sensor's clock and window registers with another read-mode encoding, fixed full
// windows per resolution (no region), speed by the PLL multiplier, an exposure clock factor
// per speed, a whole bring-up for a still, pixels of 1.75 um. Their input tables are not
// known: the cameras run without one.
#pragma once

#include "cmos/CmosScheme.h"
#include "cmos/CmosShared.h"

enum eSizeModel6800 : std::uint32_t { eSize6800Full = 0, eSize6800Half = 1, eSize6800Quarter = 2 };
enum eSizeModel6900 : std::uint32_t { eSize6900Full = 0, eSize6900Half = 1, eSize6900Quarter = 2 };

namespace cmos {
// v = 68·g/100: 0x400 + v, 0x480 + v/2, 0x580 + v/4 (up to 511), else 0x444.
std::uint16_t GainCode2B00(std::uint32_t percent);
// v = 48·g/100: 0x2000 + v, 0x2080 + v/2, 0x2180 + v/4, 0x2380 + v/8 (up to 1023), else 0x2030.
std::uint16_t GainCode9M(std::uint32_t percent);

// A fixed window: x and y start and end, output size, frame length, line length skip / bin.
struct FixedWindow9M {
    std::uint16_t x0, x1, y0, y1, width, height, frame, line[2];
};
// What differs between the two: the bring-up (M6800's probes 0x2B00), the read-mode step, the
// windows, and the gain law.
struct PllSpeedSensor {
    bool probe2B00;
    std::uint16_t readStep; // 0x3040 = step·c + 0x200 (+0x400 binning), c = 1, 3, 7
    FixedWindow9M window[3];
    GainLaw4 gain;
};
} // namespace cmos

class CModel6800 : public CCmosModel {
public:
    CModel6800(const cmos::ModelConstants& constants, const cmos::PllSpeedSensor& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    CModel6800(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel6800(Constants6800(), Data6800(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6800();
    static const cmos::ModelConstants& Constants6900();
    static const cmos::PllSpeedSensor& Data6800();
    static const cmos::PllSpeedSensor& Data6900();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PLModelHookB(std::uint32_t mode) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    int ApplyRoi(const RoiRect&) override { return 0; }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopWithReset(0x0103, 0x0100, 0); }

    // The bring-up of the camera: InitSensor2B00 (false when the chip is not 0x2B00) or
    // InitSensor9M.
    bool BringUp() { return data_.probe2B00 ? InitSensor2B00() : (InitSensor9M(), true); }
    bool InitSensor2B00();
    void InitSensor9M();
    // ProgramMode2B00 / ProgramMode9M.
    void ProgramMode();

private:
    const cmos::PllSpeedSensor& data_;
};

class CModel6900 : public CModel6800 {
public:
    CModel6900(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel6800(Constants6900(), Data6900(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
