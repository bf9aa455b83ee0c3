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

// What the Sony-I2C models of the second group share: the readout index and the line length,
// a start that stores the index, sets the pipeline for its frame and brings the sensor up, the
// speed rule over the model's line-length table, a region applied through the model's window
// writer (all zero: the whole frame of the readout), the exposure through the model's law.
class CSonyI2cModel : public CSonyCmosModel {
public:
    using CSonyCmosModel::CSonyCmosModel;

    bool ApplyResolution(unsigned index) override;
    int ApplyRoi(const RoiRect& aligned) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposure(microseconds);
        return S_OK;
    }

    virtual void InitSensor() = 0;
    virtual void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) = 0;
    virtual void SetExposure(std::uint32_t microseconds) = 0;
    virtual std::uint32_t LineLengthFor(std::uint16_t speed) const = 0;
    void SetLineLength(std::uint16_t speed);

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 1008;

protected:
    // The skip/bin choice: stored when it changes; re-programmed by `reapply` only while the
    // helper is at a reduced resolution.
    template <class Reapply> void SwitchSkipModeThen(std::uint32_t mode, Reapply&& reapply)
    {
        Hold hold(*this);
        if ((mode != 0) == (skipMode != 0)) return;
        skipMode = mode;
        if (resolutionIndex != 0) reapply();
    }
};

class CModel1162 : public CSonyI2cModel {
public:
    CModel1162(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1162();
    static const sonycmos::LineLengths1280& LineLengths();

    void StopSensor() override { StopSensorByReset(); }
    RoiRect AlignRoi(const RoiRect& requested) override { return sonycmos::AlignRoi1280(requested, ResIndex == 0); }
    int QueryParam(int) override { return 120; }
    bool OpenDevice() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureP(tenths); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool) override { SwitchBitDepth(); }
    void PLModelHookB(std::uint32_t mode) override
    {
        SwitchSkipModeThen(mode, [this] { ReapplyMode(); });
    }
    HRESULT PLModelHookC(std::uint8_t code) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2cP(percent); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return Sensor().PutBlackLevelI2cP(level); }

    void InitSensor() override;
    void ApplyReadoutMode();
    void ReapplyMode();
    void SwitchBitDepth();
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetExposure(std::uint32_t microseconds) override;
    static const sonycmos::ExposureRule& Rule();

    std::uint16_t WindowHeight = 960;

private:
    // The index-1 readout registers of the stored sampling (skip or bin).
    void WriteReducedReadout();
};
