// The second-revision 2448 x 2048 models on the FPGA sensor port: 0x1172 (0x1173)
// monochrome and 0x10A8 (0x10AA) colour. Both run on the two-mode bodies (Model11CE.h) with
// shapes of their own: the monochrome model with 0x1174's window writer, a window counted
// from the bottom at full resolution and twice the clock; the colour model with 0x10A9's
// window writer, list, open and answers.
#pragma once

#include "sonycmos/Model11CE.h"

enum eSizeModel1172 : std::uint32_t { eSize1172Full = 0 };
enum eSizeModel10A8 : std::uint32_t { eSize10A8Full = 0 };

class CModel1172 : public CModelTwoMode {
public:
    CModel1172(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1172();
    static const sonycmos::TwoModeShape& ShapeG();
    // The 198-pair list: 9 entries known.
    static const sonycmos::PortWordList& ListV();
    void InitSensorFpgaPortV();

protected:
    void BringUp() override { InitSensorFpgaPortV(); }
};

class CModel10A8 : public CModelTwoMode {
public:
    CModel10A8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10A8();
    static const sonycmos::TwoModeShape& ShapeW();
    void InitSensorFpgaPortW();

protected:
    void BringUp() override { InitSensorFpgaPortW(); }
};
