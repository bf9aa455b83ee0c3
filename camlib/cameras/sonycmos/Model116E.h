// Model 0x116E (and its USB2.0 row 0x116F): a monochrome 720 x 540 camera of 6.9 um pixels
// programmed through the FPGA sensor port, and its colour twin 0x1170 (0x1171), which runs
// on the same bodies with its own colour defaults. The bodies carry the family's "P" names
// because the trigger variants call them too.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel116E : std::uint32_t { eSize116EFull = 0 };
enum eSizeModel1170 : std::uint32_t { eSize1170Full = 0 };

class CModelFpgaPortP : public CSonyCmosModel {
public:
    using CSonyCmosModel::CSonyCmosModel;

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return ReadSensorTemperature<double>(tenths); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 300; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool) override { SetBitDepthP(); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return SetGainTenthDb(percent); }

    void LoadRegistersP();
    void InitSensorFpgaPortP();
    void SetWindowFpgaPortP(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetLineLengthP(std::uint16_t speed);
    void SetExposureFpgaPortP(std::uint32_t microseconds);
    void SetBitDepthP();
    static const sonycmos::ExposureRule& RuleFpgaPortP();
    static std::uint32_t LineLengthP(std::uint16_t speed, bool hbd);

    std::uint32_t LineLength = 246;
    std::uint16_t WindowHeight = 540;

protected:
    // The sensor's output-width word: 1 in high-bit-depth transfer, else 2.
    std::uint8_t WidthWord() const { return Hbd() ? 1 : 2; }
};

class CModel116E : public CModelFpgaPortP {
public:
    CModel116E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants116E();

protected:
    CModel116E(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel1170 : public CModel116E {
public:
    CModel1170(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel116E(Constants1170(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants1170();
};
