// The large-pixel monochrome models 0x1205 (0x1206) and 0x1203 (0x1204): two revisions of
// one 2048 x 2046 sensor board of 6.5 um pixels with a 2x2 binned readout. The FPGA runs the
// sensor's timing itself and passes 16-bit sensor registers through at 0x1000 + register;
// the host sets the line time, the exposure in lines, the window, the transfer geometry,
// the gain and a three-level conversion gain, after a ready handshake. The second revision
// differs in its handshake, gain law, exposure rounding and a capability word.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1205 : std::uint32_t { eSize1205Full = 0 };
enum eSizeModel1203 : std::uint32_t { eSize1203Full = 0 };

class CModelFpgaPortN : public CSonyCmosModel {
public:
    using CSonyCmosModel::CSonyCmosModel;

    bool ApplyResolution(unsigned index) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 22; }
    bool OpenDevice() override;
    HRESULT GetFpgaVersion(std::uint16_t* version) override;
    int IspReset() override { return E_NOTIMPL; }
    int IspSetMode(std::uint8_t mode) override { return Sensor().IspSetModeEA00(mode); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    HRESULT PLModelHookC(std::uint8_t conversionGain) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 3, 1); }

    void SetWindowFpgaPortN(bool binned, std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetLineLengthN(std::uint16_t speed);
    // The exposure in lines by the model's law.
    virtual std::uint32_t ExposureLines(std::uint32_t microseconds) const = 0;
    static std::uint16_t GainCodeLargePixel(std::uint16_t percent);

    std::uint32_t ResIndex = 0;
    std::uint16_t WindowWidth = 2048, WindowHeight = 2046;

protected:
    // A 16-bit sensor register, through the FPGA at 0x1000 + register.
    BOOL W(std::uint8_t reg, std::uint16_t value) { return F(static_cast<std::uint16_t>(0x1000 + reg), value); }
    // The sensor-ready poll: every 100 ms the transfer flag, then 0xFF40, until it reads
    // 0x1201 or 2000 ms have passed.
    bool WaitSensorReady();
    // The start handshake of at most 10 tries with `pauseMs` between the reads; `afterStatus`
    // runs after the status read that leads to done (1 before the second read, or 3).
    template <class AfterStatus> bool Handshake(std::uint32_t pauseMs, AfterStatus&& afterStatus);
    // The window of the index, the binning flag, and the conversion-gain code (answered).
    std::uint8_t WindowBinningAndConversionGain();
    virtual bool BringUp() = 0;
    virtual void WriteConversionGain(std::uint8_t code) { F(0xAE00, code); }
};

class CModel1205 : public CModelFpgaPortN {
public:
    CModel1205(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1205();

    void StopSensor() override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    std::uint32_t ExposureLines(std::uint32_t microseconds) const override;
    bool InitSensorFpgaPortN();

protected:
    bool BringUp() override { return InitSensorFpgaPortN(); }
};

class CModel1203 : public CModelFpgaPortN {
public:
    CModel1203(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1203();

    bool OpenDevice() override;
    void StopSensor() override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    std::uint32_t ExposureLines(std::uint32_t microseconds) const override;
    bool InitSensorFpgaPortO();

    // Set at open when the FPGA's capability word 0xFE40 is above 511.
    std::uint8_t Capability = 0;

protected:
    bool BringUp() override { return InitSensorFpgaPortO(); }
    void WriteConversionGain(std::uint8_t code) override;
};
