// The ISP cameras on sensors that Sony-CMOS models already drive: 0x1134/0x1135, the 4000 x 3000
// sensor programmed in its SPI address space (0x4002's), with four speed levels and no sensor
// window; 0x118A/0x118B, the 4096 x 3000 sensor on the FPGA sensor port (0x1201's, its register
// list, readouts, window and exposure); 0x1122/0x1123, the 5440 x 3648 sensor on the FPGA
// sensor port (0x1110's bring-up, readouts, exposure and mode switch) without a sensor window.
// Each keeps its sensor model's bodies and adds the ISP parts (open with the firmware word,
// the ISP start, the trailer read) and its own line lengths.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"
#include "sonycmos/Model1110.h"
#include "sonycmos/Model1201.h"
#include "sonycmos/Model4002.h"

enum eSizeModel1134 : std::uint32_t { eSize1134Full = 0, eSize1134Bin2 = 1 };

class CModel1134 : public CIspOn<CModelSpiA> {
public:
    CModel1134(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants1134();
    static const sonycmos::ModelConstants& Record1134() { return Constants1134().model; }

    void PrepareResolution(unsigned index, int) override { SwitchModeIsp13(index); }
    void StopSensor() override { StopSensorIsp13(); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override { return PutExpoTimeIsp13(microseconds); }
    // SetLineLengthIsp13 is the shared SetLineLength over this table.
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;

    void InitSensorIsp13();
    void ProgramModeIsp13();
    void SwitchModeIsp13(unsigned index);
    void StopSensorIsp13();
    HRESULT PutExpoTimeIsp13(std::uint32_t microseconds);

protected:
    // Another camera of this sensor with its own constants; it applies the helper's defaults
    // itself.
    CModel1134(const isp::IspConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CIspOn<CModelSpiA>(constants, constants.lineLength, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    void InitSensor() override { InitSensorIsp13(); }
};

enum eSizeModel118A : std::uint32_t { eSize118AFull = 0, eSize118ABin2 = 1 };

class CModel118A : public CIspOn<CModelFpgaPortH> {
public:
    CModel118A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants118A();
    static const sonycmos::ModelConstants& Record118A() { return Constants118A().model; }

    bool ApplyResolution(unsigned index) override;
    // SetLineLengthIsp14 is the sensor model's speed rule over this table.
    std::uint32_t LineLengthH(std::uint16_t speed) const override;

    void InitSensorIsp14();
};

enum eSizeModel1122 : std::uint32_t { eSize1122Full = 0, eSize1122Bin2 = 1, eSize1122Bin3 = 2 };

class CModel1122 : public CIspOn<CModelFpgaPortZ> {
public:
    CModel1122(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants1122();
    static const sonycmos::ModelConstants& Record1122() { return Constants1122().model; }

    int QueryParam(int index) override { return QueryParamIsp15(index); }
    // SetLineLengthIsp15 is the sensor model's speed rule over this table.
    std::uint32_t LineLengthZ(std::uint16_t speed, unsigned index) const override;

    void InitSensorIsp15();
    static int QueryParamIsp15(int index) { return index == 1 ? 50 : index == 2 ? 60 : 15; }

protected:
    void InitSensor() override { InitSensorIsp15(); }
};
