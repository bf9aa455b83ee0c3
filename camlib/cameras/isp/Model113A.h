// The ISP cameras whose sensor is programmed over the Sony I2C link: 0x113A/0x113B, a
// 2048 x 1536 sensor with a 1920 x 1080 crop (mode 1, full pixel size), and 0x111A/0x111B,
// 3072 x 2048 with a binned 1536 x 1024 readout.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"

enum eSizeModel113A : std::uint32_t { eSize113AFull = 0, eSize113AHd = 1 };
enum eSizeModel111A : std::uint32_t { eSize111AFull = 0, eSize111ABin2 = 1 };

class CModel113A : public CIspFamily {
public:
    CModel113A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants113A();
    static const sonycmos::ModelConstants& Record113A() { return Constants113A().model; }

    void StopSensor() override { StopSensorIsp04(); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override { return PutExpoTimeIsp04(microseconds); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainI2cDbB(percent); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return windowHeight + 100; }
    void InitSensor() override { InitSensorIsp04(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp04(w, h, x, y);
    }

    void InitSensorIsp04();
    void SetWindowIsp04(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    HRESULT PutExpoTimeIsp04(std::uint32_t microseconds);
    HRESULT PutGainI2cDbB(std::uint16_t percent);
    void StopSensorIsp04();
};

class CModel111A : public CIspFamily {
public:
    CModel111A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants111A();
    static const sonycmos::ModelConstants& Record111A() { return Constants111A().model; }

    void StopSensor() override { StopSensorIsp07(); }
    void PrepareResolution(unsigned index, int) override { SwitchModeIsp07(index); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }
    void PLModelHookA(bool) override { SetPackedModeIsp(); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode == 0 ? windowHeight0 + 80u : 2200u; }
    void InitSensor() override { InitSensorIsp07(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp07(w, h, x, y);
    }

    void InitSensorIsp07();
    void ProgramModeIsp07();
    void SetWindowIsp07(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void StartIspIsp07();
    void SwitchModeIsp07(unsigned index);

    std::uint16_t windowWidth0 = 3072, windowHeight0 = 2048;
    std::uint16_t windowWidth1 = 1536, windowHeight1 = 1024;

private:
    // The mode's Bayer and demosaic pair, and new firmware's 4 / 2 after it.
    void WriteModeCodes();
    // Steps 1 to 6 of the bring-up (the first pause left to the caller); `reapplyGain` after
    // the readout mode.
    void SensorSequence07(bool reapplyGain);
};
