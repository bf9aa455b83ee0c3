// Model 0x1201 (0x1202): a monochrome 4096 x 3000 camera of 3.45 um pixels on the FPGA sensor
// port with two readouts: full (the sensor crops, counting rows from the bottom) and a 2 x 2
// skipping readout of 2048 x 1500 that the FPGA cuts.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1201 : std::uint32_t { eSize1201Full = 0, eSize1201Skip = 1 };

class CModelFpgaPortH : public CSonyCmosModel {
public:
    CModelFpgaPortH(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override;
    void StopSensor() override { StopRunStandbyClose(); }
    HRESULT GetTemperature(std::int16_t* tenths) override
    {
        return Sensor().ReadSensorTemperature<double>(tenths, 0x121E);
    }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int index) override { return index == 1 ? 50 : 22; }
    bool OpenDevice() override { return OpenDevicePoll(0, 100); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().SetGainTenthDb(percent); }

    void InitSensorFpgaPortX();
    void InitSensorFpgaPortH();
    void ProgramModeFpgaPortH();
    void SetWindowFpgaPortH(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // The line length of `speed` (a model of this sensor with other cells overrides it).
    virtual std::uint32_t LineLengthH(std::uint16_t speed) const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 736;
    std::uint32_t WindowHeight = 3000;

protected:
    // The firmware revision byte follows the identity.
    void OnIdentityAnswered() override { firmwareRevision_ = Commands().ReadFirmwareRevision(); }
};

class CModel1201 : public CModelFpgaPortH {
public:
    CModel1201(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1201();
};
