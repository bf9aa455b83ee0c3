// Models 0x11C6 (0x11C7), 0x121E (0x121F), 0x11FF (0x1200) and 0x121C (0x121D): colour
// cameras of the second group on the four-readout sensor of 4.63 um pixels that 0x11FD and
// 0x121A carry (0x11C6 and 0x11FF its 3704 x 2778 version, 0x121E and 0x121C the 4128 x 2808
// one). They run that sensor's one body: whole readout tables by request 218, timing in the
// sensor, and in software-trigger mode a bring-up at every trigger. 0x11C6 and 0x121E have a
// fan only and the camera's temperature by request 40; 0x11FF and 0x121C add the cooler, the
// FPGA temperature and their own line lengths.
#pragma once

#include "sonycmos/Model11FD.h"

enum eSizeModel11C6 : std::uint32_t { eSize11C6Full = 0, eSize11C64K = 1, eSize11C6Bin2 = 2, eSize11C6Bin3 = 3 };
enum eSizeModel121E : std::uint32_t { eSize121EFull = 0, eSize121E4K = 1, eSize121EBin2 = 2, eSize121EBin3 = 3 };
enum eSizeModel11FF : std::uint32_t { eSize11FFFull = 0, eSize11FF4K = 1, eSize11FFBin2 = 2, eSize11FFBin3 = 3 };
enum eSizeModel121C : std::uint32_t { eSize121CFull = 0, eSize121C4K = 1, eSize121CBin2 = 2, eSize121CBin3 = 3 };

// 0x11C6, and through its variant 0x121E.
class CModel11C6 : public CModelI2cA {
public:
    CModel11C6(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11C6();

    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureP(tenths); }
    // The transport's mode register (FPGA 0xB000), not the cooled cameras' 0xB600.
    int IspSetMode(std::uint8_t mode) override { return CEzusb::IspSetMode(mode); }
    // The fan's one speed is the word 2.
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level, 2); }
    // No cooler.
    HRESULT put_TecHw(bool on) override { return PLHlperBase::put_TecHw(on); }
    HRESULT put_TecTargetHw(std::int32_t tenths) override { return PLHlperBase::put_TecTargetHw(tenths); }
    std::int32_t PLModelHookD() override { return PLHlper<CSonyCmosModel>::PLModelHookD(); }

protected:
    CModel11C6(const sonycmos::ModelConstants& constants, const sonycmos::FourModeVariant& variant,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel121E : public CModel11C6 {
public:
    CModel121E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants121E();
};

// 0x11FF, and through its variant 0x121C: the family's cooler, fan and FPGA temperature.
class CModel11FF : public CModelI2cA {
public:
    CModel11FF(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11FF();

protected:
    CModel11FF(const sonycmos::ModelConstants& constants, const sonycmos::FourModeVariant& variant,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel121C : public CModel11FF {
public:
    CModel121C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants121C();
};
