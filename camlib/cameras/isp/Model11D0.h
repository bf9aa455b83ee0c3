// The ISP cameras whose sensor registers go through the FPGA sensor port. IspCam01
// (0x11D0/0x11D1): a 1440 x 1080 colour sensor with a binned 720 x 540 readout.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"

enum eSizeModel11D0 : std::uint32_t { eSize11D0Full = 0, eSize11D0Bin2 = 1 };

class CModel11D0 : public CIspFamily {
public:
    CModel11D0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11D0();
    static const sonycmos::ModelConstants& Record11D0() { return Constants11D0().model; }

    void PrepareResolution(unsigned index, int) override { SwitchModeIspA(index); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode == 0 ? windowHeight + 46 : 586; }
    void InitSensor() override { InitSensorIspA(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIspA(w, h, x, y);
    }

    void InitSensorIspA();
    void ProgramModeIspA();
    void SetWindowIspA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SwitchModeIspA(unsigned index)
    {
        SwitchMode(index, [this] { ProgramModeIspA(); });
    }
};
