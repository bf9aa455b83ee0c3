// The row-column cameras with listed windows: MF200 and M6201 (2 MP, two resolutions, an ROI
// mode at index 1), M5002 (2 MP) and M5003 (3.1 MP), three resolutions each. The window of
// each index comes from a fixed list; regions are cut from the whole frame. One class; a
// `RowColListed` record holds what differs (line lengths, speed table, window list, reset
// pause, open).
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModelF200 : std::uint32_t { eSizeF200Full = 0, eSizeF200Half = 1 };
using eSizeModel6201 = eSizeModelF200;
enum eSizeModel5002 : std::uint32_t { eSize5002Full = 0, eSize5002Half = 1, eSize5002Quarter = 2 };
using eSizeModel5003 = eSizeModel5002;

namespace cmos {
// Register 5 and 6 of a speed level at index 0 and at the other indexes.
struct RowColBlanking {
    std::uint16_t horizontal, vertical;
};
struct RowColListed {
    // Line lengths by row and speed level 0-5: rows 0-2 by index; with the ROI mode, index
    // 1 takes row 2 while the mode is on.
    std::uint16_t lines[3][6];
    const RowColBlanking (*speeds)[2]; // table A or B, by level
    bool roiMode;                      // MF200, M6201
    std::uint16_t row0, column0;       // the window's origin on the sensor
    std::uint16_t rows, columns;       // the whole window's size - 1
    bool columnsFirst;                 // register 4 before register 3 (M5003)
    std::uint32_t resetPauseMs;
    bool startOrigin; // registers 1 = 21, 2 = 33 in the bring-up
    bool openSystemInit;
};
extern const RowColBlanking kRowColTableA[6][2];
extern const RowColBlanking kRowColTableB[6][2];
// Register 10 of a speed level.
std::uint16_t RowColClock(std::uint16_t level);
} // namespace cmos

class CModelF200 : public CCmosModel {
public:
    CModelF200(const cmos::ModelConstants& constants, const cmos::RowColListed& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    CModelF200(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelF200(ConstantsF200(), DataF200(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsF200();
    static const cmos::ModelConstants& Constants6201();
    static const cmos::ModelConstants& Constants5002();
    static const cmos::ModelConstants& Constants5003();
    static const cmos::RowColListed& DataF200();
    static const cmos::RowColListed& Data6201();
    static const cmos::RowColListed& Data5002();
    static const cmos::RowColListed& Data5003();

    bool OpenDevice() override { return data_.openSystemInit ? OpenDeviceSystemInit() : OpenDeviceCmos(); }
    // The whole frame of the resolution in blocks of 128 rows, whatever the region.
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override { StopResetHeld(); }

    // The ROI mode (MF200, M6201; E_NOTIMPL on the others): offsets clamped to 0..800 and
    // 0..600; it reaches the sensor at the next resolution change, the exposure law at once.
    HRESULT PutRoiMode(int enable, int x, int y);
    HRESULT GetRoiMode(int* enable, int* x, int* y);

    // Rows of an exposure at a speed level (16 bits; a count that does not fit gives 65,535).
    std::uint16_t SetExposureRowCol(std::uint32_t microseconds, std::uint16_t level) const;
    void ProgramSpeedRowCol(std::uint16_t level);
    void SetWindowRowCol();

private:
    const cmos::RowColListed& data_;
    std::uint32_t roiOn_ = 0, roiX_ = 0, roiY_ = 0;
};

#define CMOS_ROWCOL_MODEL(PID)                                                                                         \
    class CModel##PID : public CModelF200 {                                                                            \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : CModelF200(Constants##PID(), Data##PID(), record, deviceId, helperKey, openFlagA, openFlagB)             \
        {                                                                                                              \
        }                                                                                                              \
    };
CMOS_ROWCOL_MODEL(6201)
CMOS_ROWCOL_MODEL(5002)
CMOS_ROWCOL_MODEL(5003)
