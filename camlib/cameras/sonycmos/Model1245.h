// Models 0x1245 (monochrome) and 0x1241 (colour): cooled cameras with 4.5 um pixels and
// two readout modes, 3200 x 2200 (mode 0) and 1600 x 1100 (mode 1). They share the
// "FpgaPortA" bodies of models 0x124D/0x1249 for gain, conversion gain, black level,
// frame read and stop; the "FpgaPortB/C" bodies here are the mode-dependent rest.
#pragma once

#include "sonycmos/Model124D.h"

enum eSizeModel1245 : std::uint32_t { eSize1245Full = 0, eSize1245Half = 1 };
enum eSizeModel1241 : std::uint32_t { eSize1241Full = 0, eSize1241Half = 1 };

namespace sonycmos {
// The construction constants of the 3200 x 2200 cooled bodies (identity 17034).
ModelConstants ConstantsFpgaPortB(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                                  std::uint64_t flags);
} // namespace sonycmos

class CModelFpgaPortB : public CModelFpgaPortA {
public:
    CModelFpgaPortB(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB, bool colour);

    RoiRect AlignRoi(const RoiRect& requested) override;
    int QueryParam(int index) override { return index == 1 ? 133 : 51; }

    void WriteSensorList() override;
    void InitSensor() override; // InitSensorFpgaPortB (mono) or InitSensorFpgaPortC (colour)
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    sonycmos::ExposureRule RuleFor() const override;
    std::uint32_t ShortestFrame() const override { return ResIndex == 0 ? FrameHeight + 56u : 1156u; }

protected:
    void ModeBlock() override;

private:
    bool colour_;
};

class CModel1245 : public CModelFpgaPortB {
public:
    CModel1245(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1245();
};

class CModel1241 : public CModelFpgaPortB {
public:
    CModel1241(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1241();
};
