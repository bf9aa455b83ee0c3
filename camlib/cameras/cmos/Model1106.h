// M1106: 1920 x 1080 colour camera with hold-register chip A behind the FPGA window, one
// resolution. The chip's bring-up, fixed list, window, exposure and gain laws also serve
// M10FE and M10FF, the 1920 x 1080 models of the same chip with the higher bit depth, the
// conversion gain and the FPGA's frame-count trigger (their bring-up sets the conversion
// gain, clears 0x300E and ends with the trigger's start; their line doubles with the depth).
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel1106 : std::uint32_t { eSize1106Full = 0 };
using eSizeModel10FE = eSizeModel1106;
using eSizeModel10FF = eSizeModel1106;

class CModel1106 : public CFpgaWindowModel {
public:
    CModel1106(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1106();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Chip A's fixed register list (41 writes).
    void WriteSensorListHoldA();

protected:
    CModel1106(const cmos::ModelConstants& constants, bool frameCounting, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;
};

// M10FE (colour) and M10FF (monochrome): chip A with the frame-count trigger.
class CModel10FE : public CModel1106 {
public:
    CModel10FE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel10FE(Constants10FE(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants10FE();
    static const cmos::ModelConstants& Constants10FF();

protected:
    CModel10FE(const cmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1106(constants, true, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
class CModel10FF : public CModel10FE {
public:
    CModel10FF(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel10FE(Constants10FF(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
