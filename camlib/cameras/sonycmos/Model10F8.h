// The 3072 x 2048 I2C sensor of 2.4 um pixels at 3072 x 2048 and 1536 x 1024 (2 x 2 binned).
// Built here: the two FPGA-timed models with a trigger input, 0x1150 (0x1151, monochrome) and
// 0x1100 (0x1101, colour). They share the sensor's reset, probe, fixed group and register
// list (the transport's sensor defaults), and differ in a record: the half readout's clock,
// its 0x3101 value and the full readout's line lengths.
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel1150 : std::uint32_t { eSize1150Full = 0, eSize1150Bin = 1 };
enum eSizeModel1100 : std::uint32_t { eSize1100Full = 0, eSize1100Bin = 1 };

namespace sonycmos {

struct VariantI2cF {
    double clockIndex1;             // K at the binned readout (31.169 at the full one)
    std::uint8_t r3101Index1;       // 0x3101 at the binned readout (0x30 at the full one)
    std::uint32_t bit6Index0[3][2]; // line length by speed, 8-bit / high bit depth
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
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainI2c(percent); }
    HRESULT Trigger(std::uint16_t frames) override { return TriggerI2cF(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }

    // InitSensorI2cF / InitSensorI2cG by the record: false when the sensor never answers.
    bool InitSensorI2cF();
    // The fixed group (0x3009 = 1, 20 ms, then the transport's group with its 5 ms).
    void WriteSensorBaseFx2C();
    void ProgramModeI2cF();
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
