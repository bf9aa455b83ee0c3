// The FPGA-port cameras of the second group with the 5440 x 3648 sensor of 2.4 um pixels:
// 0x11A0 (monochrome) and 0x11A2 (colour) on 0x11DE's four-readout bodies; 0x11EC
// (monochrome) and 0x11E6 (colour) on 0x11D2's, with its long-exposure trigger, without a
// cooler; 0x1112 (colour) on 0x114E's three fixed readouts. Each keeps its twin's bodies and
// adds the differences of its own: the identity, the exposure range, the fan level, the
// temperature by request 40, the stop and the defaults.
#pragma once

#include "sonycmos/Model1110.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11DE.h"

enum eSizeModel11A0 : std::uint32_t { eSize11A0Full = 0, eSize11A0Crop = 1, eSize11A0Bin2 = 2, eSize11A0Bin3 = 3 };
enum eSizeModel11A2 : std::uint32_t { eSize11A2Full = 0, eSize11A2Crop = 1, eSize11A2Bin2 = 2, eSize11A2Bin3 = 3 };
enum eSizeModel11EC : std::uint32_t { eSize11ECFull = 0, eSize11ECCrop = 1, eSize11ECBin2 = 2, eSize11ECBin3 = 3 };
enum eSizeModel11E6 : std::uint32_t { eSize11E6Full = 0, eSize11E6Crop = 1, eSize11E6Bin2 = 2, eSize11E6Bin3 = 3 };
enum eSizeModel1112 : std::uint32_t { eSize1112Full = 0, eSize1112Bin2 = 1, eSize1112Bin3 = 2 };

// 0x11A0 and its colour twin 0x11A2.
class CModel11A0 : public CModelFpgaPortI {
public:
    CModel11A0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11A0(Constants11A0(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    CModel11A0(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11A0();

    // Stills are read at the preview's readout: no mode change around them.
    void PrepareResolution(unsigned, int) override {}
    void StopSensor() override;
    HRESULT Trigger(std::uint16_t frames) override { return TriggerI2cF(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureP(tenths); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return Sensor().SetBlackLevelPage0(level); }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanLevelFpgaA(level); }
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 2, 2); }
    std::int32_t PLModelHookD() override { return PLHlper<CSonyCmosModel>::PLModelHookD(); }
    // In video mode the stream starts; the fan level follows in either mode.
    void StartStreamI() override;
};

class CModel11A2 : public CModel11A0 {
public:
    CModel11A2(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11A0(Constants11A2(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants11A2();
};

// 0x11EC and its colour twin 0x11E6.
class CModel11EC : public CModel11D2 {
public:
    CModel11EC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11D2(Constants11EC(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    CModel11EC(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11D2(constants, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants11EC();

    // The identity read 100 ms after each try.
    bool OpenDevice() override { return OpenDevicePoll(100, 0); }
    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureP(tenths); }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanLevelFpgaA(level); }
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 3, 2); }
    std::int32_t PLModelHookD() override { return PLHlper<CSonyCmosModel>::PLModelHookD(); }
};

class CModel11E6 : public CModel11EC {
public:
    CModel11E6(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11EC(Constants11E6(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants11E6();
};

// 0x1112: 0x114E's bodies under its own name.
class CModel1112 : public CModel114E {
public:
    CModel1112(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1112();
};
