// Model 0x1144 (and its USB2.0 row 0x1145): a monochrome 1920 x 1200 camera of 5.86 um
// pixels on the FPGA sensor port, with a region of interest, a frame-header check while the
// firmware revision byte is at least 1, and a fan output. It takes the 1920 x 1200 model's
// alignment, gain law and query answer (0x1071's bodies).
#pragma once

#include "sonycmos/SerialBus.h"
#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1144 : std::uint32_t { eSize1144Full = 0 };

class CModelFpgaPortR : public CFpgaPortWindowModel {
public:
    CModelFpgaPortR(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 60; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        return Sensor().SetGainTenthDb(percent, sonycmos::HeldRegisterPair{2, 0x0C, 4, 0x04});
    }

    void InitSensorFpgaPortR() { BringUpR(false); }
    // The sensor crops the rows, the FPGA the columns; the FPGA's first row word is the
    // model's (19, or 20 on the later colour model, whose writer is named L).
    void SetWindowFpgaPortE(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetWindowFpgaPortL(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
    {
        SetWindowFpgaPortE(w, h, x, y);
    }
    // A column count as the FPGA's window words take it (pixels here).
    virtual std::uint16_t ColumnWord(std::uint32_t pixels) const { return static_cast<std::uint16_t>(pixels); }
    void SetLineLengthR(std::uint16_t speed) { SetLineLength(speed); }
    void SetExposureFpgaPortR(std::uint32_t microseconds) { SetExposure(microseconds); }
    static const sonycmos::WindowTiming& TimingR();
    const sonycmos::WindowTiming& Timing() const override { return TimingR(); }

    std::uint16_t WindowWidth = 1920;
    std::uint16_t WindowRow = 19;

protected:
    void OnTransportOpened() override { firmwareRevision_ = Commands().ReadFirmwareRevision(); }
    // The bring-up; with the trigger input: 2:0x21 = 0 more, and the end is the 600 ms run
    // cycle, after which the run stays stopped in trigger mode. `resetFirst`: the hardware
    // reset takes the first pause; `fanAfterStart`: the fan word follows the run cycle.
    void BringUpR(bool triggerInput, bool resetFirst = false, bool fanAfterStart = false);
};

class CModel1144 : public CModelFpgaPortR {
public:
    CModel1144(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1144();
};

// Models 0x1152 (0x1153) and 0x1154 (0x1155): the 1920 x 1200 sensor with a trigger input and
// exposures up to 1000 s. The monochrome model's window, region, open and read bodies serve
// both; the colour model's window writer differs in its row word only.
enum eSizeModel1152 : std::uint32_t { eSize1152Full = 0 };
enum eSizeModel1154 : std::uint32_t { eSize1154Full = 0 };

class CModelFpgaPortX2 : public CModelFpgaPortR {
public:
    using CModelFpgaPortR::CModelFpgaPortR;

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    void InitSensorFpgaPortX2() { BringUpR(true); }
    void InitSensorFpgaPortY2() { BringUpR(true); }
    void SetExposureFpgaPortK(std::uint32_t microseconds) { SetExposure(microseconds); }
    static const sonycmos::WindowTiming& TimingK();
    const sonycmos::WindowTiming& Timing() const override { return TimingK(); }
};

class CModel1152 : public CModelFpgaPortX2 {
public:
    CModel1152(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1152(Constants1152(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants1152();

protected:
    CModel1152(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel1154 : public CModel1152 {
public:
    CModel1154(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1152(Constants1154(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
        WindowRow = 20;
    }
    static const sonycmos::ModelConstants& Constants1154();
};

// Model 0x4006 (0x4007): the simpler 1920 x 1200 colour board: no region of interest, a
// hardware reset at bring-up, frames read in pieces of 128 lines without framing words, and
// a firmware capability (FPGA 0xFEFF in 512..1023) that doubles its line length.
enum eSizeModel4006 : std::uint32_t { eSize4006Full = 0 };

class CModel4006 : public CFullFrameModel<CSonyCmosModel> {
public:
    CModel4006(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants4006();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override { StopRunStandbyClose(); }
    int QueryParam(int) override { return 30; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        return Sensor().SetGainTenthDb(percent, sonycmos::HeldRegisterPair{2, 0x0C, 4, 0x04});
    }
    void get_DefaultParams(ParameterSet* record) override { DefaultParamsSerialBus(record); }

    void InitSensorFpgaPortS();
    void SetExposureFpgaPortS(std::uint32_t microseconds);
    // What follows the bring-up's last sensor write: 20 ms, then the run word.
    virtual void StartAfterBringUp();
    static std::uint32_t LineLengthS(std::uint16_t speed, bool capability);

    std::uint32_t LineLength = 3750;
    std::uint8_t Capability = 0;

protected:
    CModel4006(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    void OnIdentityAnswered() override;
};
