// M3018: the USB3 CMOS-bridge model with the 18-MP sensor (4912 x 3684, 2456 x 1842 and
// 1228 x 922 by binning or skipping, 1.25 um). Its open starts the bridge, every resolution
// and still switch runs the whole bring-up, bit 13 of register 0x3064 read at the bring-up
// chooses the line timing, each window also programs the FPGA's column and row counts, and
// it reports the sensor temperature. Stop, temperature and gain are the family's 18-MP
// sensor bodies (`CCmosFamily::StopSensorIsp21` and the rest); exposure law, window writer
// and column count are the 14-MP family's with this sensor's numbers.
#pragma once

#include "cmos/ModelC014.h"

enum eSizeModel3018 : std::uint32_t { eSize3018Full = 0, eSize3018Half = 1, eSize3018Quarter = 2 };

namespace cmos {
const FourteenMpModel& EighteenMp3018();
} // namespace cmos

class CModel3018 : public CModelC014 {
public:
    CModel3018(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelC014(cmos::EighteenMp3018(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants3018() { return cmos::EighteenMp3018().constants; }

    // No revision test: the transport's own status word.
    std::uint8_t GetStatusWord() override { return CEzusbCmos::GetStatusWord(); }
    bool AfterPortReset() override;

    bool BringUp() override { return InitSensor18Mp(); }
    void SetSensorClock(std::uint16_t speed) override { SetLineLength18Mp(speed); }
    // rows = t·factor / L, factor 210 with the mode bit, else 420.
    void SetExposure(std::uint32_t microseconds, std::uint16_t) override
    {
        WriteExposureFitted(microseconds, modeBit3064 ? 210 : 420, 0);
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        PutGainIsp21(percent);
        return S_OK;
    }
    HRESULT GetTemperature(std::int16_t* tenths) override { return GetTemperatureIsp21(tenths); }
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override
    {
        ClearPendingRecovery();
        StopSensorIsp21();
    }
    void PLModelHookB(std::uint32_t mode) override;

    bool InitSensor18Mp();
    void SetLineLength18Mp(std::uint16_t speed);
    void SetWindow18Mp();

    // Bit 13 of register 0x3064 at the last bring-up (false after a failed read): clear, the
    // line length doubles and the exposure factor is 420.
    bool modeBit3064 = true;
};
