// Model 0x1144 (and its USB2.0 row 0x1145): a monochrome 1920 x 1200 camera of 5.86 um
// pixels on the FPGA sensor port, with a region of interest, a frame-header check while the
// firmware revision byte is at least 1, and a fan output. It takes the 1920 x 1200 model's
// alignment, gain law and query answer (0x1071's bodies).
#pragma once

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
        return SetGainTenthDb(percent, sonycmos::HeldRegisterPair{2, 0x0C, 4, 0x04});
    }

    void InitSensorFpgaPortR();
    void SetWindowFpgaPortE(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetLineLengthR(std::uint16_t speed) { SetLineLength(speed); }
    void SetExposureFpgaPortR(std::uint32_t microseconds) { SetExposure(microseconds); }
    static const sonycmos::WindowTiming& TimingR();
    const sonycmos::WindowTiming& Timing() const override { return TimingR(); }

    std::uint16_t WindowWidth = 1920;

protected:
    void OnTransportOpened() override { firmwareRevision_ = ReadFirmwareRevision(); }
};

class CModel1144 : public CModelFpgaPortR {
public:
    CModel1144(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1144();
};
