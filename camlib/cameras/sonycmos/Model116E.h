// Model 0x116E (and its USB2.0 row 0x116F): a monochrome 720 x 540 camera of 6.9 um pixels
// programmed through the FPGA sensor port, and its colour twin 0x1170 (0x1171), which runs
// on the same bodies with its own colour defaults. The bodies carry the family's "P" names
// because the trigger variants call them too.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel116E : std::uint32_t { eSize116EFull = 0 };
enum eSizeModel1170 : std::uint32_t { eSize1170Full = 0 };

class CModelFpgaPortP : public CFpgaPortWindowModel {
public:
    CModelFpgaPortP(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().ReadSensorTemperature<double>(tenths); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 300; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool) override { SetBitDepthP(); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().SetGainTenthDb(percent); }

    void LoadRegistersP();
    void InitSensorFpgaPortP() { BringUpP(false); }
    // The later pair's bring-up: 2:0x22 = 0xF0 more, and no run in trigger mode.
    void InitSensorFpgaPortV2() { BringUpP(true); }
    void SetWindowFpgaPortP(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetLineLengthP(std::uint16_t speed) { SetLineLength(speed); }
    void SetExposureFpgaPortP(std::uint32_t microseconds) { SetExposure(microseconds); }
    void SetBitDepthP();
    static const sonycmos::WindowTiming& TimingP();
    const sonycmos::WindowTiming& Timing() const override { return TimingP(); }

protected:
    // The sensor's output-width word: 1 in high-bit-depth transfer, else 2.
    std::uint8_t WidthWord() const { return Hbd() ? 1 : 2; }
    void BringUpP(bool triggerInput);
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

// Models 0x117E (0x117F) and 0x1180 (0x1181): the later 720 x 540 pair with a trigger input,
// a hardware black level and exposures up to 1000 s. The colour model's "own copies" of the
// window, region, speed and exposure bodies differ only in where a field lives, so both run
// on these bodies.
enum eSizeModel117E : std::uint32_t { eSize117EFull = 0 };
enum eSizeModel1180 : std::uint32_t { eSize1180Full = 0 };

class CModelFpgaPortV2 : public CModelFpgaPortP {
public:
    using CModelFpgaPortP::CModelFpgaPortP;

    bool ApplyResolution(unsigned index) override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    // The P timing with the wide clamp and the frame cap.
    static const sonycmos::WindowTiming& TimingV2();
    const sonycmos::WindowTiming& Timing() const override { return TimingV2(); }
};

class CModel117E : public CModelFpgaPortV2 {
public:
    CModel117E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel117E(Constants117E(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants117E();

protected:
    CModel117E(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelFpgaPortV2(constants, record, deviceId, helperKey, openFlagA, openFlagB)
    {
        ApplyHelperDefaults();
    }
};

class CModel1180 : public CModel117E {
public:
    CModel1180(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel117E(Constants1180(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants1180();
};
