// The 14-MP sensor family of the USB3 CMOS-bridge models: MC014 and M3014 (4096 x 3286,
// 2048 x 1644 and 1024 x 822 by binning or skipping, 1.4 um). Each row answers a second
// product id, the sensor's second revision: another PLL, bring-up, exposure factor, some
// line lengths, the window's first column and an FPGA column count that drops the four
// columns the revision sends beyond the row's width. The speed sets the line length.
#pragma once

#include <algorithm>

#include "cmos/Usb3Cmos.h"

enum eSizeModelC014 : std::uint32_t { eSizeC014Full = 0, eSizeC014Half = 1, eSizeC014Quarter = 2 };
using eSizeModel3014 = eSizeModelC014;

namespace cmos {

struct FourteenMpModel {
    ModelConstants constants;
    // The second-revision product ids of the model's two rows.
    std::uint16_t revisionB[2];
    Usb3ReadRule read{0, {}, false, true, 0, 0};
};

// A window under the grouped-parameter hold: start and end corners, the output size, the
// read mode and the frame-lines register with its value.
struct HeldWindow {
    std::uint16_t xStart, xEnd, yStart, yEnd, width, height, readMode, frameLinesRegister, frameLines;
};

const FourteenMpModel& FourteenMpC014();
const FourteenMpModel& FourteenMp3014();

// The 14-MP sensor's window of an index: output size, x end less the x start, y end, the
// read-mode factor k and the frame lines.
struct Window14Mp {
    std::uint16_t width, height, xEnd, yEnd, k, frameLines;
};
extern const Window14Mp kWindow14Mp[3];
// The constants the 14-MP USB3 models share (resolutions, buffers, table, ranges, colour).
ModelConstants FourteenMpConstants(std::uint16_t defaultSpeed);

} // namespace cmos

class CModelC014 : public CUsb3CmosModel {
public:
    CModelC014(const cmos::FourteenMpModel& data, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);

    // The revision test: true under either row's second-revision product id.
    std::uint8_t GetStatusWord() override;
    bool RevisionB() { return GetStatusWord() != 0; }

    bool BringUp() override { return InitSensor14Mp(); }
    void SetSensorClock(std::uint16_t speed) override { SetLineLength14Mp(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t) override { SetExposure14Mp(microseconds); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;
    void PLModelHookB(std::uint32_t mode) override;
    // The still switch's line length is the clock routine's.
    void SetLineLengthForIndex() override {}
    void SetWindowForIndex() override { SetWindow14Mp(); }

    bool InitSensor14Mp();
    void SetPll14Mp();
    void SetLineLength14Mp(std::uint16_t speed);
    void SetExposure14Mp(std::uint32_t microseconds);
    void SetWindow14Mp();

protected:
    // FPGA register 0: the column count of the index that drops the four extra columns.
    void WriteColumnCount14Mp() { WriteColumnCount(cmos::kWindow14Mp[std::min<std::uint32_t>(ResIndex, 2)].width); }
    // FPGA register 0 of a row `width` wide whose sensor sends four columns more.
    void WriteColumnCount(std::uint32_t width);
    void WriteHeldWindow(const cmos::HeldWindow& w);
    // The window of the index under the grouped-parameter hold, from `xStart`; `fourMore`:
    // the sensor sends four columns beyond the row's width.
    void WriteWindowHeld14Mp(std::uint16_t xStart, bool fourMore);

private:
    const cmos::FourteenMpModel& data_;
};

template <const cmos::FourteenMpModel& (*Data)()> class CFourteenMpRow : public CModelC014 {
public:
    CFourteenMpRow(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                   bool openFlagB)
        : CModelC014(Data(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
