// The 1920 x 1200 I2C sensor of 3.75 um pixels at 1920 x 1200 and 960 x 600 (2 x 2 binned):
// the sensor-timed colour model 0x3723 (0x4723), which switches readout around stills, and
// the FPGA-timed colour model with a trigger input, 0x400C (0x400D). Both share the sensor
// list, the line lengths, the gain and the parameter answer. The list is known only at its
// ends (19 of 103 pairs), so neither can be brought up on a real camera yet; the missing
// pairs are counted and never sent.
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel400C : std::uint32_t { eSize400CFull = 0, eSize400CBin = 1 };
enum eSizeModel3723 : std::uint32_t { eSize3723Full = 0, eSize3723Bin = 1 };

namespace sonycmos {
// The 103-pair list of the 1920 x 1200 sensor as far as it is known.
const ListWithGap<I2cWrite>& SensorListFx2A();
} // namespace sonycmos

class CModelI2cE : public CFullFrameModel<CSonyCmosModel> {
public:
    using CFullFrameModel<CSonyCmosModel>::CFullFrameModel;

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    int QueryParam(int index) override { return index == 1 ? 65 : 30; }
    bool OpenDevice() override
    {
        return OpenDeviceWhen([this] { return ProbeSensor({{0x3010, 0x39}}); });
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransferBridge(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureI2cE(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParamsSerialBus(record); }

    void InitSensorI2cE();
    // The sensor list (the known pairs, in order), then 20 ms.
    void LoadRegisterListFx2A();
    // Reset, `resetPauseMs`, the list, and the set-up writes with the depth word inside the
    // hold 0x3001 (left on).
    void ResetAndSetUp(std::uint32_t resetPauseMs);
    // The line length of the 1920 x 1200 sensor by speed, readout, record bit 6 and depth.
    std::uint32_t LineLengthForSpeed(std::uint16_t speed) const;
    // That line length stored and written to FPGA 0x8000 (halved in the binned readout).
    void SetLineLengthI2cE(std::uint16_t speed);
    void SetExposureI2cE(std::uint32_t microseconds);
    // The readout's mode word, its sensor words and its shortest frame.
    void WriteReadoutMode();
    // One sensor register (0x30rr-0x32rr) as this board reaches it: over the I2C link here.
    virtual BOOL SensorWrite(std::uint16_t reg, std::uint8_t value) { return I(reg, value); }

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 3750;
    // The line clock of the exposure law, in periods a microsecond.
    double ExposureClock = 147.72727272727272;
};

class CModel400C : public CModelI2cE {
public:
    CModel400C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants400C();
    // The trigger input's mode switch stops the free run and clears the bridge's channel, so
    // no frame of the video mode reaches the grabber after the switch.
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
};

// The sensor-timed model: VMAX and HMAX in the sensor, the readout word through the bridge,
// a readout switch around stills that carries the exposure over.
class CModel3723 : public CModelI2cE {
public:
    CModel3723(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants3723();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    // Opened without the system start, then the output held (bSystemInit(0)); the transport is
    // closed again when that fails.
    bool OpenDevice() override
    {
        return OpenDeviceWhen([this] { return Commands().bSystemInit(0) != FALSE; }, false);
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureFx2A(microseconds);
        return S_OK;
    }
    HRESULT Trigger(std::uint16_t frames) override { return CSonyCmosModel::Trigger(frames); }
    // SwitchResolutionFx2A (the camera's PrepareResolution around a still).
    void PrepareStill(unsigned index, bool entering);

    bool InitSensorFx2A();
    void ProgramModeFx2A();
    void SetLineLengthFx2A(std::uint16_t speed);
    void SetExposureFx2A(std::uint32_t microseconds);
    sonycmos::ExposureRule RuleFx2A() const;
};
