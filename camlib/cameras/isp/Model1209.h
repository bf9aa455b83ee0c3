// The ISP cameras whose firmware keeps no firmware word: they never read FPGA 0xFEFF, never
// write the ISP start word and never parse the trailer (every frame is the pixels and the
// 52-byte base block). 0x1209/0x120A is 0x11D0's hardware on other ids; 0x120D/0x120E is
// 0x11C0's with the camera-side trigger; 0x11C4/0x11C5 is the 4000 x 3000 SPI sensor of
// 0x1134 with four readouts and the camera-side trigger.
#pragma once

#include <cstdint>

#include "isp/Model1134.h"
#include "isp/Model11D0.h"

enum eSizeModel1209 : std::uint32_t { eSize1209Full = 0, eSize1209Bin2 = 1 };

class CModel1209 : public CModel11D0 {
public:
    CModel1209(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants1209();
    static const sonycmos::ModelConstants& Record1209() { return Constants1209().model; }
};

enum eSizeModel120D : std::uint32_t { eSize120DFull = 0 };

class CModel120D : public CModel11C0 {
public:
    CModel120D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants120D();
    static const sonycmos::ModelConstants& Record120D() { return Constants120D().model; }

    // The camera-side trigger: the family's Trigger (0x0A00 = 0, then the count) and the
    // trigger-mode change over it with the DMA clear.
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
};

enum eSizeModel11C4 : std::uint32_t { eSize11C4Full = 0, eSize11C4Crop = 1, eSize11C4Bin2 = 2, eSize11C4Bin3 = 3 };

class CModel11C4 : public CModel1134 {
public:
    CModel11C4(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11C4();
    static const sonycmos::ModelConstants& Record11C4() { return Constants11C4().model; }

    void PrepareResolution(unsigned index, int) override { SwitchModeIsp18(index); }
    void StopSensor() override { StopSensorIsp18(); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    // SetLineLengthIsp18 is the shared SetLineLength over this table.
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;

    void ProgramModeIsp18();
    void InitSensorIsp18();
    void SwitchModeIsp18(unsigned index);
    void StopSensorIsp18();

protected:
    void InitSensor() override { InitSensorIsp18(); }
};
