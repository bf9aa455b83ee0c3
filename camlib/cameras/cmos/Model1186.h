// The 3.1 MP sensor cameras: 0x1186 on the CMOS bridge and 0x1235 on the 2630 bridge.
// 2048 x 1536 pixels of 3.2 um, binning by 2 and 3; 8-bit register addresses and 16-bit
// values; chip id high byte 0x16.
#pragma once

#include "cmos/Bridge2630.h"

enum eSizeModel1186 : std::uint32_t { eSize1186Full = 0, eSize1186Half = 1, eSize1186Third = 2 };
enum eSizeModel1235 : std::uint32_t { eSize1235Full = 0, eSize1235Half = 1, eSize1235Third = 2 };

namespace cmos {
// c = 15·g/100 as is from 1 to 63, halved with the doubler from 64 to 127, else 15; plus 256.
std::uint16_t GainCode3M(std::uint32_t percent);
// Registers 43-46, all with the gain's code.
void SetGain3M(CEzusbCmos& bridge, std::uint16_t percent);
// The line total of a mode from its horizontal blanking and window width.
std::uint32_t LineTotal3M(std::uint32_t index, std::uint32_t blanking, std::uint32_t width);
// Clock (register 10), horizontal and vertical blanking of a speed at an index; false for a
// speed the table does not hold. `blanking5` is the horizontal blanking of speed 5.
bool SpeedTiming3M(std::uint16_t speed, std::uint32_t index, std::uint16_t blanking5, std::uint16_t* clock,
                   std::uint16_t* horizontal, std::uint16_t* vertical);
// Register 10, 5 and 6 by speed level (0-5) and resolution index (0-2): the values a
// row-column model's ApplyRoi writes after the window.
struct RowColSpeed {
    std::uint16_t clock, horizontal, vertical;
};
using RowColSpeedTable = RowColSpeed[6][3];
extern const RowColSpeedTable kSpeed1186; // 0x1186's own (speed 5's blanking 142)
extern const RowColSpeedTable kTableC;    // MF310, MA310, MA312
extern const RowColSpeedTable kTableD;    // M6310
} // namespace cmos

class CModel1186 : public CCmosModel {
public:
    CModel1186(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    // A camera with this sensor's bodies: its constants, its ApplyRoi's speed table, and
    // whether regions round to even edges (else 0x1186's steps of 1, 2 or 6).
    CModel1186(const cmos::ModelConstants& constants, const cmos::RowColSpeedTable& speeds, bool evenAlign,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1186();

    bool OpenDevice() override { return OpenDeviceCmos(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override { StoreSpeedAndMark(level, force); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopResetHeld(); }

    // Lines of an exposure at a speed (16 bits; a count that does not fit gives 65,535).
    std::uint16_t SetShutter3M(std::uint32_t microseconds, std::uint16_t level) const;
    void SetMode3M();
    // Reset pulse and the read options of a bring-up; register 30 takes the trigger bit
    // (0x8740) in a trigger mode where the camera has the camera-side trigger.
    void InitSensor3M();

    std::uint16_t HorizontalBlanking = 0;
    std::uint16_t WindowWidth = 0;

protected:
    bool triggerReadMode_ = false;

private:
    const cmos::RowColSpeedTable* speeds_;
    bool evenAlign_;
};

class CModel1235 : public CBridge2630Model {
public:
    CModel1235(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1235();

    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    RoiRect AlignRoi(const RoiRect& requested) override { return cmos::AlignRoiStep(requested, 8); }
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopResetHeld(); }

    void SetBlanking3M();
    void SetWindow3M(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    void ResetSensor3M();

    std::uint16_t VerticalBlanking = 0;
    std::uint16_t PaddedWidth = 0;

private:
    // Bridge shutdown, system init 3 and the set-up before a new mode.
    void RestartBridge();
    // Clock control, reset pulse and the read options of a bring-up.
    void ResetAndReadOptions();
};
