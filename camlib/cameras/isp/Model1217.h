// The ISP cameras IspCam08 and IspCam09. 0x1217/0x1218: the reference sensor (3072 x 2048,
// binned 1536 x 1024) over the Sony I2C link, with a 68-byte trailer counted at 100 MHz
// whatever its firmware, and no firmware word. 0x116C/0x116D: the 3840 x 2160 sensor of the
// FPGA sensor port (binned 1920 x 1080), whose ISP codes follow the readout as well as the
// firmware.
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
    int IspReset() override { return Sensor().IspResetLatch(); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }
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

enum eSizeModel116C : std::uint32_t { eSize116CFull = 0, eSize116CBin2 = 1 };

class CModel116C : public CIspFamily {
public:
    CModel116C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants116C();
    static const sonycmos::ModelConstants& Record116C() { return Constants116C().model; }

    void StopSensor() override { StopRunTwiceClose(); }
    void PrepareResolution(unsigned index, int) override { SwitchModeIsp09(index); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override { return PutExpoTimeIsp09(microseconds); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp09(percent); }
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoiIsp09(requested); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode == 1 ? 2226u : 2u * windowHeight + 142u; }
    void InitSensor() override { InitSensorIsp09(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp09(w, h, x, y);
    }

    HRESULT PutExpoTimeIsp09(std::uint32_t microseconds);
    HRESULT PutGainIsp09(std::uint16_t percent);
    void SetWindowIsp09(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramModeIsp09();
    RoiRect AlignRoiIsp09(const RoiRect& requested);
    void InitSensorIsp09();
    void SwitchModeIsp09(unsigned index);

private:
    // Both ISP codes: 4 for firmware inside the window in the whole-array readout, else 2.
    std::uint16_t IspCode09() const { return InFirmwareWindow() && readoutMode == 0 ? 4 : 2; }
};
