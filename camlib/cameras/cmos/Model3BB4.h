// M3BB4: the 14-MP USB3 sensor in its second revision only (chip id exactly 0x2E01), with a
// PLL that follows the speed, a line length by resolution and sampling mode alone, its own
// exposure factors and gain code. Window and stop are the 14-MP family's.
#pragma once

#include "cmos/ModelC014.h"

using eSizeModel3BB4 = eSizeModelC014;

namespace cmos {
const FourteenMpModel& FourteenMp3BB4();
// c = 92·g/100 over five ranges of halving: 0x1000 + c up to 63, 0x1080 + c/2 up to 126,
// 0x1100 + c/4, 0x1180 + c/8, 0x1200 + c/16 up to 1008 (above it, 1008's code).
std::uint16_t GainCode14MpB(std::uint32_t percent);
} // namespace cmos

class CModel3BB4 : public CModelC014 {
public:
    CModel3BB4(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelC014(cmos::FourteenMp3BB4(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }

    // No revision test: the transport's own status word.
    std::uint8_t GetStatusWord() override { return CEzusbCmos::GetStatusWord(); }

    bool BringUp() override { return InitSensor14MpB(); }
    void SetSensorClock(std::uint16_t speed) override { SetSensorClock14MpB(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t speed) override
    {
        SetExposure14MpB(microseconds, speed);
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void PLModelHookB(std::uint32_t mode) override;
    void SetLineLengthForIndex() override { SetLineLength14MpB(); }
    void SetWindowForIndex() override { SetWindow14MpB(); }

    bool InitSensor14MpB();
    void SetSensorClock14MpB(std::uint16_t speed);
    void SetLineLength14MpB();
    void SetWindow14MpB() { WriteWindowHeld14Mp(286, true); }
    void SetExposure14MpB(std::uint32_t microseconds, std::uint16_t speed);
};
