// The 3072 x 2048 I2C sensor of 2.4 um pixels at 3072 x 2048 and 1536 x 1024 (2 x 2 binned),
// in four models: the sensor-timed 0x10F8 (0x10F9, monochrome) and 0x4000 (0x4001, colour),
// which switch readout around stills, and the FPGA-timed 0x1150 (0x1151, monochrome) and 0x1100
// (0x1101, colour) with a trigger input. They share the sensor's reset, probe, fixed group and
// register list (the transport's sensor defaults), the readout set-up and the gain, and differ
// in a record: the timing, the half readout's clock, its 0x3101 value and the line lengths.
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel1150 : std::uint32_t { eSize1150Full = 0, eSize1150Bin = 1 };
enum eSizeModel1100 : std::uint32_t { eSize1100Full = 0, eSize1100Bin = 1 };
enum eSizeModel10F8 : std::uint32_t { eSize10F8Full = 0, eSize10F8Bin = 1 };
enum eSizeModel4000 : std::uint32_t { eSize4000Full = 0, eSize4000Bin = 1 };

namespace sonycmos {

// The line lengths of one model by speed: with record bit 6 at the full readout (8-bit / high
// bit depth) and at the binned one, without bit 6 at each readout (doubled in high-bit-depth
// transfer, the fallback too), and the fallback for any other speed.
struct LineTable3072 {
    std::uint32_t bit6Index0[3][2];
    std::uint32_t bit6Index1[3];
    std::uint32_t noBit6[2][3];
    std::uint32_t other;
};

struct VariantI2cF {
    double clockIndex1;       // FPGA-timed: K at the binned readout (31.169 at the full one)
    std::uint8_t r3101Index1; // 0x3101 at the binned readout (0x30 at the full one)
    LineTable3072 lines;
    // Sensor-timed: VMAX and HMAX in the sensor, the readout word through the bridge, the
    // 0x305C/0x305B set-up, no run pulse, reads of width x 256.
    bool sensorTimed = false;
};

} // namespace sonycmos

class CModelI2cF : public CFullFrameModel<CSonyCmosModel> {
public:
    CModelI2cF(const sonycmos::ModelConstants& constants, const sonycmos::VariantI2cF& variant,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    int QueryParam(int index) override { return index == 1 ? 25 : 15; }
    bool OpenDevice() override
    {
        return OpenDeviceWhen([] { return true; });
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureI2cF(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }
    HRESULT Trigger(std::uint16_t frames) override { return TriggerI2cF(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }

    // InitSensorI2cF / InitSensorI2cG by the record: false when the sensor never answers.
    // The sensor-timed pair's InitSensorFx2C is the same sequence without the closing exposure
    // and run pulse.
    bool InitSensorI2cF();
    // The end of every start: hold off, 0x305E, the operate pulse (6, 3 ms, 0), 25 ms.
    void Operate3072();
    // The fixed group (0x3009 = 1, 20 ms, then the transport's group with its 5 ms).
    void WriteSensorBaseFx2C();
    void ProgramModeI2cF();
    // The line length of the record's table at `speed`, this readout, row and depth.
    std::uint32_t LineLengthI2cF(std::uint16_t speed) const;
    void SetExposureI2cF(std::uint32_t microseconds);
    sonycmos::ExposureRule RuleI2cF() const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 3360;

protected:
    const sonycmos::VariantI2cF& variant_;
};

class CModel1150 : public CModelI2cF {
public:
    CModel1150(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1150();
    static const sonycmos::VariantI2cF& VariantF();
};

class CModel1100 : public CModelI2cF {
public:
    CModel1100(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1100();
    static const sonycmos::VariantI2cF& VariantG();
};

// The sensor-timed pair: SM (0x10F8) and SC (0x4000).
class CModelFx2C : public CModelI2cF {
public:
    using CModelI2cF::CModelI2cF;

    bool OpenDevice() override
    {
        return OpenDeviceWhen([] { return true; });
    }
    void PLModelHookA(bool on) override { SetHbdTransferBridge(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureFx2C(microseconds);
        return S_OK;
    }
    HRESULT Trigger(std::uint16_t frames) override { return CSonyCmosModel::Trigger(frames); }
    void ApplyTriggerMode() override { CSonyCmosModel::ApplyTriggerMode(); }
    // SwitchResolutionFx2C / SwitchResolutionFx2D (the camera's PrepareResolution around a still).
    void PrepareStill(unsigned index, bool entering);

    bool InitSensorFx2C() { return InitSensorI2cF(); }
    void SetLineLengthFx2C(std::uint16_t speed);
    void SetExposureFx2C(std::uint32_t microseconds);
    sonycmos::ExposureRule RuleFx2C() const;
    // The longest exposure every readout, row, depth and speed programs exactly.
    std::uint32_t LongestExactExposure();
};

class CModel10F8 : public CModelFx2C {
public:
    CModel10F8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10F8();
    static const sonycmos::VariantI2cF& VariantSM();
};

class CModel4000 : public CModelFx2C {
public:
    CModel4000(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants4000();
    static const sonycmos::VariantI2cF& VariantSC();
};
