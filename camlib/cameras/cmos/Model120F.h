// The 5.1 MP sensor cameras: 0x120F (with its USB2.0 row 0x1210) and 0x1236 on the 2630
// bridge, 0x1187 on the CMOS bridge. 2592 x 1944 pixels of 2.2 um, binning or skipping by
// 2 and 4; 8-bit register addresses and 16-bit values; chip id high byte 0x18.
#pragma once

#include "cmos/Bridge2630.h"

enum eSizeModel120F : std::uint32_t { eSize120FFull = 0, eSize120FHalf = 1, eSize120FQuarter = 2 };
enum eSizeModel1236 : std::uint32_t { eSize1236Full = 0, eSize1236Half = 1, eSize1236Quarter = 2 };
enum eSizeModel1187 : std::uint32_t { eSize1187Full = 0, eSize1187Half = 1, eSize1187Quarter = 2 };

namespace cmos {
// The constants every camera of the 5.1 MP sensor shares (three resolutions, table A, speeds
// 0-6, 100..300 %, 2.2 um); each model adds its bridge, exposure, colour and flags.
ModelConstants Constants5M();
// The gain code of the 5.1 MP sensor: c = 12·g/100 taken as is from 8 to 63, halved with
// the doubler from 64 to `doublerTop`, else 12; plus 256.
std::uint16_t GainCode5M(std::uint32_t percent, std::uint32_t doublerTop);
// Registers 43 (g), 44 (g·1.41), 45 (g·1.42), 46 (g).
void SetGain5M(CEzusbCmos& bridge, std::uint16_t percent, std::uint32_t doublerTop);
} // namespace cmos

// 0x120F: the 2630 model whose clock and exposure use the fast tables when its row carries
// bit 6.
class CModel120F : public CBridge2630Model {
public:
    CModel120F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants120F();

    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopResetPulsed(); }

    void SetClock5M(std::uint16_t level);
    void SetWindow5M(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y);
    bool ResetSensor5M();

protected:
    CModel120F(const cmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    // Bit 6 of the row's record: the fast clock and exposure tables.
    virtual bool FastTables() const { return RecordBit6(); }
    virtual void RestartBridge();
    virtual cmos::Open2630 OpenPlan() const;
    // Steps 1-3 of the sensor reset: reset pulse, PLL, read mode.
    void ResetPulseAndPll();
};

// 0x1236: the same sensor and window on the 2630 bridge, the slow tables always, a longer
// bridge restart without sensor reset, and a stop that only closes.
class CModel1236 : public CModel120F {
public:
    CModel1236(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1236();

    int ApplyRoi(const RoiRect& aligned) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;

protected:
    bool FastTables() const override { return false; }
    void RestartBridge() override;
    cmos::Open2630 OpenPlan() const override;
};

namespace cmos {
// What differs between the CMOS-bridge cameras of the 5.1 MP sensor: the PLL by speed 0-6
// and above (multiplier at index 0, 1, 2, then register 18), the multiplier an index above
// 2 takes at speed 6 (0: the index-0 column), the shutter's clock factor by index and speed,
// the horizontal blanking of the full mode at index 0, and the blanking of the reduced
// modes (index 1, 2 by skip, bin).
// The monochrome sensor reads its columns mirrored (read mode at bring-up) and times its
// shutter by fixed line lengths (index 0; index 1, 2 by skip, bin), not by the window.
struct FiveMpMono {
    std::uint16_t readMode;
    std::uint32_t fullLineLength;
    std::uint32_t reducedLineLength[2][2];
};
struct FiveMpCmos {
    std::uint32_t pll[8][4];
    std::uint32_t otherIndexSpeed6;
    std::uint32_t shutter[3][7];
    std::uint32_t fullModeBlanking;
    std::uint32_t reducedBlanking[2][2];
    // Register 6 after the blanking in every window write (0: not written).
    std::uint16_t verticalBlanking = 0;
    const FiveMpMono* mono = nullptr;
};
} // namespace cmos

// 0x1187: the sensor on the CMOS bridge, its window from blanking and width members.
class CModel1187 : public CCmosModel {
public:
    CModel1187(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1187();
    static const cmos::FiveMpCmos& Data1187();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PLModelHookB(std::uint32_t skip) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopResetPulsed(); }

    void SetPll5M(std::uint16_t level);
    // Lines of an exposure at a speed, before they are split over registers 8 and 9.
    std::uint64_t SetShutter5M(std::uint32_t microseconds, std::uint16_t level) const;
    void SetMode5M();
    void WriteShutter(std::uint64_t lines);

    std::uint32_t HorizontalBlanking = 0;
    std::uint32_t WindowWidth = 0;

protected:
    CModel1187(const cmos::ModelConstants& constants, const cmos::FiveMpCmos& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    // Blanking and address mode of a reduced resolution in the current sampling mode.
    void ReducedMode(std::uint32_t* blanking, std::uint16_t* mode) const;
    const cmos::FiveMpCmos& data_;
};
