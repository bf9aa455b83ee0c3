// Models 0x1110 (0x1111) and 0x114E (0x114F): colour cameras with the 5440 x 3648 sensor on
// the FPGA sensor port and three fixed readouts (full, 2 x 2, 3 x 3). They program no region
// of interest: every readout is read whole at a fixed FPGA window. The second model adds a
// trigger input, a fan, a hardware black level, exposures up to 1000 s and its own line
// lengths; both share the bring-up list, the mode select, the exposure law, the mode switch,
// the open and the frame read.
#pragma once

#include "sonycmos/SerialBus.h"
#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1110 : std::uint32_t { eSize1110Full = 0, eSize1110Bin2 = 1, eSize1110Bin3 = 2 };
enum eSizeModel114E : std::uint32_t { eSize114EFull = 0, eSize114EBin2 = 1, eSize114EBin3 = 2 };

class CModelFpgaPortZ : public CFullFrameModel<CSonyCmosModel> {
public:
    CModelFpgaPortZ(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override;
    void StopSensor() override { StopRunTwiceClose(); }
    int QueryParam(int index) override;
    bool OpenDevice() override { return OpenDevicePoll(0, 30); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainReciprocal(percent); }

    void InitSensorFpgaPortZ();
    void ProgramModeFpgaPortZ();
    void SetExposureFpgaPortZ(std::uint32_t microseconds);
    // The line length of `speed` at readout `index` (second model: its own table).
    virtual std::uint32_t LineLengthZ(std::uint16_t speed, unsigned index) const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 2320;

protected:
    // The model's bring-up.
    virtual void InitSensor() { InitSensorFpgaPortZ(); }
    // The bring-up's start and operate steps, shared by both models.
    void BringUpZ();
};

class CModel1110 : public CModelFpgaPortZ {
public:
    CModel1110(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1110();
};

class CModel114E : public CModelFpgaPortZ {
public:
    CModel114E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel114E(Constants114E(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    // A twin with its own constants record.
    CModel114E(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants114E();

    HRESULT Trigger(std::uint16_t frames) override { return TriggerI2cF(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    int QueryParam(int index) override { return index == 1 || index == 2 ? 26 : 18; }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return Sensor().SetBlackLevelPage0(level); }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }
    std::uint32_t LineLengthZ(std::uint16_t speed, unsigned index) const override;

    void InitSensorFpgaPortM();

protected:
    void InitSensor() override { InitSensorFpgaPortM(); }
};
