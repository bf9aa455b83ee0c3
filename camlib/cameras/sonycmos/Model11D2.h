// Model 0x11D2 (and its USB2.0 row 0x11D3): a cooled monochrome camera, 5440 x 3648 of
// 2.4 um pixels, with a crop and two binned readouts, programmed on sensor pages 0, 3, 5
// and 6. Its bodies carry the family's "FpgaPortD" names because twin models reuse them;
// nothing in them depends on a constant in which those twins differ.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel11D2 : std::uint32_t { eSize11D2Full = 0, eSize11D2Crop = 1, eSize11D2Bin2 = 2, eSize11D2Bin3 = 3 };

class CModelFpgaPortD : public CSonyCmosModel {
public:
    using CSonyCmosModel::CSonyCmosModel;

    void StopOutput() override { Trigger(0); }
    HRESULT Trigger(std::uint16_t frames) override { return TriggerFpgaPortD(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoiFpgaPortD(requested); }
    int IspReset() override { return Sensor().IspResetE800(); }
    int IspSetMode(std::uint8_t mode) override { return Sensor().IspSetModeEA00(mode); }
    int QueryParam(int index) override { return QueryParamFpgaPortD(index); }
    bool OpenDevice() override { return OpenDeviceFpgaPortD(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override { SetHbdTransferFpgaPortD(highBitDepth); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return SetBlackLevelFpgaPortD(level); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 3, 1); }

    HRESULT TriggerFpgaPortD(std::uint16_t count);
    RoiRect AlignRoiFpgaPortD(const RoiRect& in);
    static int QueryParamFpgaPortD(int index);
    bool OpenDeviceFpgaPortD();
    void SetHbdTransferFpgaPortD(bool on);
    HRESULT SetBlackLevelFpgaPortD(std::uint16_t level);
    void InitSensorFpgaPortD();
    void ProgramModeFpgaPortD();
    void SetWindowFpgaPortD(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // Twins with a line-length table of their own replace it.
    virtual std::uint32_t LineLengthFpgaPortD(std::uint16_t speed) const;
    void ApplyLineLengthFpgaPortD(std::uint16_t speed);
    void SetExposureFpgaPortD(std::uint32_t microseconds);
    std::uint32_t ShortestFrameFpgaPortD() const;
    static const sonycmos::ExposureRule& RuleFpgaPortD();

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 2320;
    std::uint16_t WindowWidth = 5440, WindowHeight = 3648, WindowX = 0, WindowY = 0;
    std::uint16_t Index0Height = 3728;
    std::uint8_t LongExposure = 0;

private:
    void LeaveLongExposureFpgaPortD();
    void RestartFpgaPortD();
};

class CModel11D2 : public CModelFpgaPortD {
public:
    CModel11D2(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    // A twin on the same sensor board: these bodies with its own constants record.
    CModel11D2(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11D2();

    bool ApplyResolution(unsigned index) override;
    int ApplyRoi(const RoiRect& aligned) override;
};
