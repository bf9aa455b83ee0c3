// The 10-MP sensor family of the USB3 CMOS-bridge models: M1148 (monochrome), MC010 and
// M3010 read the 3584 x 2746 area, MC850 and M3850 a 3328 x 2548 window of it. 16-bit
// register addresses and values in the SMIA layout; pixels of 1.67 um.
#pragma once

#include "cmos/CmosShared.h"
#include "cmos/Usb3Cmos.h"

enum eSizeModel1148 : std::uint32_t { eSize1148Full = 0, eSize1148Half = 1, eSize1148Quarter = 2 };
using eSizeModelC010 = eSizeModel1148;
using eSizeModel3010 = eSizeModel1148;
enum eSizeModelC850 : std::uint32_t { eSizeC850Full = 0, eSizeC850Half = 1 };
using eSizeModel3850 = eSizeModelC850;

namespace cmos {

// The exposure law's handling of a doubled line length. A (M1148): at least one row, and
// the doubled length stays stored; B: the stored length stays and the written one follows
// each exposure; C (M3010): as A without the one-row floor.
enum class Exposure10Mp { A, B, C };

// One model of the family.
struct TenMpModel {
    ModelConstants constants;
    Usb3ReadRule read;
    bool layout3328;
    Exposure10Mp exposure;
    const GainLaw4* gain; // null: the monochrome gain register 0x305E
};

const TenMpModel& TenMp1148();
const TenMpModel& TenMpC010();
const TenMpModel& TenMp3010();
const TenMpModel& TenMpC850();
const TenMpModel& TenMp3850();

} // namespace cmos

class CModel1148 : public CUsb3CmosModel {
public:
    CModel1148(const cmos::TenMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
               bool openFlagA, bool openFlagB);

    bool BringUp() override { return InitSensor10Mp(); }
    void SetSensorClock(std::uint16_t speed) override { SetSensorClock10Mp(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t speed) override { SetExposure10Mp(microseconds, speed); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override { return ApplyResolutionUsb3(index); }
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;
    void PLModelHookB(std::uint32_t mode) override;
    void SetLineLengthForIndex() override { SetLineLength10Mp(); }
    void SetWindowForIndex() override { SetWindow10Mp(); }

    bool InitSensor10Mp();
    void SetSensorClock10Mp(std::uint16_t speed);
    void SetExposure10Mp(std::uint32_t microseconds, std::uint16_t speed);
    void SetLineLength10Mp();
    void SetWindow10Mp();

private:
    const cmos::TenMpModel& data_;
};

// A row of the family: the model's data bound to the factory's constructor.
template <const cmos::TenMpModel& (*Data)()> class CTenMpRow : public CModel1148 {
public:
    CTenMpRow(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1148(Data(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
