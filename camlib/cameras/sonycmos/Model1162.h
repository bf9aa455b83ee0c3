// Model 0x1162 (0x1163): the colour camera on the 1280 x 960 sensor of 3.75 um pixels
// programmed over I2C and timed by the FPGA, at 1280 x 960 (the sensor crops the window) and
// 640 x 480 (skip or bin; the FPGA cuts the window), with the FPGA's trigger word and the
// camera's temperature by request 40. The first of the Sony-I2C family of the second group.
#pragma once

#include "sonycmos/Model110D.h"

enum eSizeModel1162 : std::uint32_t { eSize1162Full = 0, eSize1162Half = 1 };

namespace sonycmos {

// Line lengths by speed 0..2 of the 1280 x 960 sensor in its FPGA timing: [row][depth or
// sampling][speed]. Row 0 is a row with record bit 6, row 1 one without; at the full readout
// the second index is the depth (0 eight bits, 1 high bit depth), at the reduced one it is
// the sampling (0 bin, 1 skip) with bit 6, else the depth.
struct LineLengths1280 {
    std::uint32_t full[2][2][3];
    std::uint32_t reduced[2][2][3];
    std::uint32_t otherSpeed;
};

} // namespace sonycmos

class CModel1162 : public CSonyCmosModel {
public:
    CModel1162(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1162();
    static const sonycmos::LineLengths1280& LineLengths();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override { StopSensorByReset(); }
    RoiRect AlignRoi(const RoiRect& requested) override { return sonycmos::AlignRoi1280(requested, ResIndex == 0); }
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 120; }
    bool OpenDevice() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return GetTemperatureP(tenths); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool) override { SwitchBitDepth(); }
    void PLModelHookB(std::uint32_t mode) override { SwitchSkipMode(mode); }
    HRESULT PLModelHookC(std::uint8_t code) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposure(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainI2cP(percent); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return PutBlackLevelI2cP(level); }

    void InitSensor();
    void ApplyReadoutMode();
    void ReapplyMode();
    void SwitchSkipMode(std::uint32_t mode);
    void SwitchBitDepth();
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y);
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    void SetLineLength(std::uint16_t speed);
    void SetExposure(std::uint32_t microseconds);
    static const sonycmos::ExposureRule& Rule();

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 1008;
    std::uint16_t WindowHeight = 960;

private:
    // The index-1 readout registers of the stored sampling (skip or bin).
    void WriteReducedReadout();
};
