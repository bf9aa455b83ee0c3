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
// The ten-megapixel code (c = 105·g/100 in seven ranges by divisor) and its law.
std::uint16_t GainCode2C(std::uint32_t percent);
inline constexpr GainLaw4 kGainLaw2C{GainCode2C, 1.15, 1.58};

// The constants of a 0x2C-sensor camera (three resolutions, table C, speeds 0-5, 100..300 %,
// 1.67 um, the 10 MP colour data, starting at index 2 with line length 9000).
ModelConstants Constants2C(const ModelResolutionEntry* resolutions, std::uint32_t transferSize, ExposureRange exposure,
                           QueryAnswers query, std::uint64_t flags);
// What differs between the cameras of the 0x2C sensor: the bring-up (a software reset
// first or not, the clock dividers and multiplier), the active area (window origin by index),
// the line length added to twice the window width by index and speed 0-5, the full mode's
// line length by index (written before the frame length on 0x1188), the pixel clocks a
// microsecond of the exposure law, the gain law and whether the stop resets the sensor.
struct Sensor2C {
    bool resetAtBringUp;
    std::uint16_t clock[6]; // 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306
    std::uint16_t origin[3][2];
    std::uint16_t lineAdd[3][6];
    std::uint16_t fullLine[3];
    bool fullLineFirst;
    std::uint32_t clocksPerUs;
    GainLaw4 gain;
    bool resetAtStop;
};
} // namespace cmos

class CModel1188 : public CCmosModel {
public:
    CModel1188(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1188();
    static const cmos::Sensor2C& Data1188();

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
    void StopSensor() override;

    void ProbeSensor10M();
    void SetMode10M();
    // The line length of a window of width w at the current index, speed and sampling mode.
    std::uint16_t LineLength10M(std::uint32_t w) const;

    // The line length last written to 0x300C (a long exposure may write a multiple of the
    // stored one).
    std::uint32_t ProgrammedLineLength = 0;

    const cmos::Sensor2C& Data() const { return data_; }

protected:
    CModel1188(const cmos::ModelConstants& constants, const cmos::Sensor2C& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    std::uint16_t ReadMode() const;
    std::uint16_t Companion() const;
    // The address window and output size of a region at the current index (hold around it).
    void WriteWindow(std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h);
    const cmos::Sensor2C& data_;
};
