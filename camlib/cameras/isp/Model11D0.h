// The ISP cameras whose sensor registers go through the FPGA sensor port: 0x11D0/0x11D1, a
// 1440 x 1080 colour sensor with a binned 720 x 540 readout; 0x11C0/0x11C1, 1920 x 1080 in
// one readout.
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

enum eSizeModel11C0 : std::uint32_t { eSize11C0Full = 0 };

class CModel11C0 : public CIspFamily {
public:
    CModel11C0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11C0();
    static const sonycmos::ModelConstants& Record11C0() { return Constants11C0().model; }

    void StopSensor() override { StopSensorIsp02(); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp02(percent); }
    void PLModelHookA(bool) override { SetPackedModeIsp(); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return windowHeight + 40; }
    void InitSensor() override { InitSensorIsp02(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp02(w, h, x, y);
    }

    void InitSensorIsp02();
    void SetWindowIsp02(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    HRESULT PutGainIsp02(std::uint16_t percent);
    void StopSensorIsp02();
};
