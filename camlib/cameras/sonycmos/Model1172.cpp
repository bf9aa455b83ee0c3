/*
 * Describes two camera models as edited copies of sibling models' tables and starts their sensors
 * from word lists. The Constants and Shape functions copy a sibling's struct, overwrite the fields
 * that differ and keep the result in a function-local static, which the constructors pass to
 * CModelTwoMode. The virtual BringUp later leads to InitSensorFpgaPortV or InitSensorFpgaPortW,
 * which hand BringUpFromList a list and the words that follow it.
 */
#include "sonycmos/Model1172.h"

#include "sonycmos/ColourDefaultsFpga.h"
#include "sonycmos/ColourPlaceholders.h"

using namespace sonycmos;

namespace {

constexpr PortWord kHeadV[] = {{2, 0x01, 0xD0}, {2, 0x02, 0xAA}, {2, 0x10, 0x28},
                               {2, 0x14, 0xE4}, {2, 0x15, 0x03}, {2, 0x18, 0x01}};
constexpr PortWord kTailV[] = {{0x12, 0x9A, 0xB3}, {0x12, 0x9C, 0x29}, {0x12, 0x9E, 0x64}};

// The colour model's words between the list and the readout mode.
constexpr PortWord kAfterW[] = {{2, 0x05, 0x10}, {2, 0x0C, 0x01}, {2, 0x16, 0x01}, {2, 0x19, 0x00}, {2, 0x1B, 0x01},
                                {2, 0x1C, 0x10}, {2, 0x9E, 0x0A}, {2, 0xA0, 0x08}, {4, 0x54, 0x00}, {4, 0x55, 0x00},
                                {4, 0x12, 0x09}, {2, 0x36, 0xF0}, {2, 0xAF, 0x0E}};

} // namespace

// ---- 0x1172 ----

const ModelConstants& CModel1172::Constants1172()
{
    // Fields not assigned here keep 10A9's values, so an edit to Constants10A9 reaches this model
    // too. The static is built on the first call and so does not depend on the order in which
    // source files initialise their globals.
    static const ModelConstants c = [] {
        ModelConstants k = CModel10A9::Constants10A9();
        k.name = "1172";
        k.storedFlags = 0x1081002459ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.exposureMin = 20;
        // Exposure limits are in microseconds, so the longest exposure is 15 s.
        k.exposureMax = 15000000;
        k.fpgaId = 0x264A;
        return k;
    }();
    return c;
}

const TwoModeShape& CModel1172::ShapeG()
{
    static const TwoModeShape s = [] {
        // 0x1174's window writer and mode words; opened as 0x1174 is.
        TwoModeShape k = CModel1174::ShapeF();
        k.lines =
            TwoModeLines{{{1320, 1840, 1800, 1800}, {920, 1200, 1220, 1220}, {660, 920, 900, 900}}, 3, 660, false};
        k.factor = k.binFactor = 24.539;
        k.scale = 2.0;
        k.reducedMinFrame = 1070;
        k.gap = 10;
        k.minWidth = 272;
        k.minHeight = 64;
        k.bottomUp = true;
        k.query[0] = 30;
        k.query[1] = 60;
        return k;
    }();
    return s;
}

const PortWordList& CModel1172::ListV()
{
    static const PortWordList l{kHeadV, 198 - 9, kTailV};
    return l;
}

CModel1172::CModel1172(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelTwoMode(Constants1172(), ShapeG(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// The list is this model's own but the words after it are 0x1174's, so a change to AfterListT
// alters this bring-up as well.
void CModel1172::InitSensorFpgaPortV() { BringUpFromList(30, ListV(), CModel1174::AfterListT()); }

// ---- 0x10A8 ----

const ModelConstants& CModel10A8::Constants10A8()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel10A9::Constants10A9();
        k.name = "10A8";
        k.bayer = UnverifiedColourCodeOf(0x10A8);
        k.storedFlags = 0x1081002449ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.wbGains = kWBGainFpgaB;
        k.colourMatrix = kColourMatrixFpgaB;
        return k;
    }();
    return c;
}

const TwoModeShape& CModel10A8::ShapeW()
{
    static const TwoModeShape s = [] {
        // 0x10A9's window writer, alignment, open and answers; 0x1174's mode words.
        TwoModeShape k = CModel10A9::ShapeU();
        // These two replace the mode words that came with ShapeU; apart from them, the line table
        // and the factors below, the shape stays 10A9's.
        k.fullMode = CModel1174::ShapeF().fullMode;
        k.reducedMode = CModel1174::ShapeF().reducedMode;
        k.lines = TwoModeLines{{{1472, 1472, 774, 774}, {1020, 1020, 516, 516}, {736, 736, 387, 387}}, 3, 736, false};
        k.factor = k.binFactor = 24.539;
        return k;
    }();
    return s;
}

CModel10A8::CModel10A8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelTwoMode(Constants10A8(), ShapeW(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// The other way round from 0x1172: the list is borrowed, from 10A9, and the words after it are
// this model's own.
void CModel10A8::InitSensorFpgaPortW() { BringUpFromList(0, CModel10A9::ListU(), kAfterW); }
