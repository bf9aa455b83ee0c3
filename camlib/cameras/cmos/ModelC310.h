// The 3.1-MP sensor family of the USB3 CMOS-bridge models: MC310 and M3310 read
// 2048 x 1534 and a 2x skipped 1024 x 770, M3312 crops 1920 x 1080 and 1280 x 720.
// 16-bit registers in the 0x30xx range; pixels of 2.2 um; no sampling-mode choice. The
// stored line length is twice the line-length register.
#pragma once

#include "cmos/Usb3Cmos.h"

enum eSizeModelC310 : std::uint32_t { eSizeC310Full = 0, eSizeC310Half = 1 };
using eSizeModel3310 = eSizeModelC310;
enum eSizeModel3312 : std::uint32_t { eSize3312Full = 0, eSize3312Crop720 = 1 };

namespace cmos {

struct ThreeMpModel {
    ModelConstants constants;
    Usb3ReadRule read;
    bool layout1920; // M3312: bring-up list B and the 1920 window table
};

const ThreeMpModel& ThreeMpC310();
const ThreeMpModel& ThreeMp3310();
const ThreeMpModel& ThreeMp3312();
// The gain code of register 0x3060.
std::uint16_t GainCode3Mp(std::uint16_t percent);

} // namespace cmos

class CModelC310 : public CUsb3CmosModel {
public:
    CModelC310(const cmos::ThreeMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
               bool openFlagA, bool openFlagB);

    bool BringUp() override { return InitSensor3Mp(); }
    void AfterBringUp() override;
    void SetSensorClock(std::uint16_t speed) override { SetSensorClock3Mp(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t speed) override { SetExposure3Mp(microseconds, speed); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override { return ApplyResolutionUsb3(index); }
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;
    // No sampling-mode choice.
    void PLModelHookB(std::uint32_t) override {}
    void SetLineLengthForIndex() override { ResetLineLength3Mp(); }
    void SetWindowForIndex() override { SetWindow3Mp(); }

    bool InitSensor3Mp();
    void SetSensorClock3Mp(std::uint16_t speed);
    void SetExposure3Mp(std::uint32_t microseconds, std::uint16_t speed);
    void SetWindow3Mp();

private:
    // 0x300C = 1150: the stored and written line lengths 2300.
    void ResetLineLength3Mp();
    const cmos::ThreeMpModel& data_;
};

template <const cmos::ThreeMpModel& (*Data)()> class CThreeMpRow : public CModelC310 {
public:
    CThreeMpRow(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelC310(Data(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
