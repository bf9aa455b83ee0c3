// The ISP cameras IspCam08 and IspCam09. 0x1217/0x1218: the reference sensor (3072 x 2048,
// binned 1536 x 1024) over the Sony I2C link, with a 68-byte trailer counted at 100 MHz
// whatever its firmware, and no firmware word.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"

enum eSizeModel1217 : std::uint32_t { eSize1217Full = 0, eSize1217Bin2 = 1 };

class CModel1217 : public CIspFamily {
public:
    CModel1217(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants1217();
    static const sonycmos::ModelConstants& Record1217() { return Constants1217().model; }

    void StopSensor() override { StopSensorIsp07(); }
    void PrepareResolution(unsigned index, int) override { SwitchModeIsp08(index); }
    int IspReset() override { return IspResetLatch(); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainI2c(percent); }
    void PLModelHookA(bool) override { SetPackedModeIsp(); }
    RoiRect AlignRoi(const RoiRect& requested) override;

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override
    {
        return readoutMode == 0 ? windowHeight + 80u : 2u * windowHeight + 80u;
    }
    void InitSensor() override { InitSensorIsp08(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp08(w, h, x, y);
    }

    // The transfer-block words of the current window, then the line length.
    void SetLineLengthIsp08(std::uint16_t speed);
    void SetWindowIsp08(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramModeIsp08();
    void InitSensorIsp08();
    void SwitchModeIsp08(unsigned index);

    void put_Speed(std::uint16_t level, bool force) override;

    std::uint16_t windowWidth = 3072;
};
