// The ISP cameras IspCam10 and IspCam11. 0x11FA/0x11FB: a 3840 x 2160 sensor (binned
// 1920 x 1080) over the Sony I2C link that keeps its line length and frame length in the
// sensor and starts and stops by its own registers. 0x116A/0x116B: 4096 x 2160 (binned
// 2048 x 1080) on the FPGA sensor port, on the bodies of the table models.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"
#include "isp/Model11D0.h"

enum eSizeModel11FA : std::uint32_t { eSize11FAFull = 0, eSize11FABin2 = 1 };

class CModel11FA : public CIspFamily {
public:
    CModel11FA(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11FA();
    static const sonycmos::ModelConstants& Record11FA() { return Constants11FA().model; }
    // The sensor list of the bring-up, as far as it is known.
    static const sonycmos::ListWithGap<sonycmos::I2cWrite>& InitSensorListIsp10();

    void StopSensor() override { StopSensorIsp10(); }
    void PrepareResolution(unsigned index, int) override { SwitchModeIsp10(index); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override { return SetExposureIsp10(microseconds); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp10(percent); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode == 1 ? 2250u : windowHeight + 90u; }
    void InitSensor() override { InitSensorIsp10(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp10(w, h, x, y);
    }

    // The line length into the sensor (not the FPGA), inside the hold 0x3001.
    void SetLineLengthIsp10(std::uint16_t speed);
    HRESULT SetExposureIsp10(std::uint32_t microseconds);
    HRESULT PutGainIsp10(std::uint16_t percent);
    void SetWindowIsp10(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramModeIsp10();
    void InitSensorIsp10();
    void SwitchModeIsp10(unsigned index);
    void StopSensorIsp10();
};

enum eSizeModel116A : std::uint32_t { eSize116AFull = 0, eSize116ABin2 = 1 };

class CModel116A : public CIspTableModel {
public:
    CModel116A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants116A();
    static const sonycmos::ModelConstants& Record116A() { return Constants116A().model; }
    static const IspTableReadout& Readout116A();
    // The 22 sensor words of the bring-up.
    static const sonycmos::PortWordList& InitSensorListIsp11();
};
