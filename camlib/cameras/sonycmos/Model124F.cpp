/*
 * Defines six camera models whose behaviour comes from their base classes, leaving constants
 * records, line-length tables and one query answer to be supplied here. Each constants function
 * builds its record once, on first call, and the constructor hands that record to the base class.
 * The four cooled models then replace the longest exposure in their own constants_, so the shared
 * record keeps the builder's value. The colour models start from the same builders as the
 * monochrome ones and overwrite only the colour fields, name and flags.
 */
#include "sonycmos/Model124F.h"

#include "sonycmos/ColourDefaultsFpga.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes124F[1] = {{1600, 1100, 1, 1}};
const ModelResolutionEntry kRes124B[1] = {{1600, 1100, 1, 1}};
const ModelResolutionEntry kRes1247[2] = {{3200, 2200, 1, 1}, {1600, 1100, 1, 1}};
const ModelResolutionEntry kRes1243[2] = {{3200, 2200, 1, 1}, {1600, 1100, 1, 1}};

constexpr CooledLineTable kLine124B = {{{1440, 1440}, {960, 960}, {720, 720}}, 2000};
constexpr CooledLineTable kLine1243 = {{{1376, 1040}, {960, 720}, {688, 520}}, 2000};

// [speed][index]; other speeds 2160 at every index.
constexpr std::uint32_t kLine1116[4][4] = {
    {6400, 5300, 1600, 840}, {4260, 3530, 1278, 640}, {3200, 2650, 1068, 508}, {2560, 2120, 852, 420}};

// Speed 1 at index 1 of kLine1243 gives 720, or 1440 in high bit depth; speed 3 gives 2000, or
// 4000.
std::uint32_t CooledLine(const CooledLineTable& t, std::uint16_t speed, std::uint32_t index, bool hbd)
{
    // Both bounds are tested before the lookup because cells has three speeds and two readouts.
    const std::uint32_t L = speed <= 2 && index <= 1 ? t.cells[speed][index] : t.otherSpeed;
    return hbd ? 2 * L : L;
}

// The record is taken by value, so the caller's stays as it was. Only the two pointers are stored,
// so the arrays behind them must outlive the record.
ModelConstants Colour(ModelConstants k, const double* matrix, const std::int32_t* wb)
{
    k.flagByte = 1;
    k.colourMatrix = matrix;
    k.wbGains = wb;
    return k;
}

} // namespace

// ---- 1600 x 1100 ----

const ModelConstants& CModel124F::Constants124F()
{
    static const ModelConstants c = ConstantsFpgaPortA("124F", kRes124F, 4, 0x876B24D9ull);
    return c;
}

CModel124F::CModel124F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortA(Constants124F(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

const ModelConstants& CModel124B::Constants124B()
{
    static const ModelConstants c =
        Colour(ConstantsFpgaPortA("124B", kRes124B, 1, 0x876B24C9ull), kColourMatrixFpgaB, kWBGainFpgaB);
    return c;
}

CModel124B::CModel124B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortA(Constants124B(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // This runs in the derived constructor because virtual calls on the object reach
    // CModel124B::LineLengthFor only from here on; during the base constructor they would reach
    // the base version.
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

// Index 0 is fixed because this model has a single readout; both columns of its table are equal.
std::uint32_t CModel124B::LineLengthFor(std::uint16_t s) const { return CooledLine(kLine124B, s, 0, Hbd()); }

// ---- 3200 x 2200 ----

const ModelConstants& CModel1247::Constants1247()
{
    static const ModelConstants c = ConstantsFpgaPortB("1247", kRes1247, 4, 0x876B24D9ull);
    return c;
}

CModel1247::CModel1247(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortB(Constants1247(), record, deviceId, helperKey, openFlagA, openFlagB, false)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

const ModelConstants& CModel1243::Constants1243()
{
    static const ModelConstants c =
        Colour(ConstantsFpgaPortB("1243", kRes1243, 1, 0x876B24C9ull), kColourMatrixFpgaB, kWBGainFpgaB);
    return c;
}

CModel1243::CModel1243(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortB(Constants1243(), record, deviceId, helperKey, openFlagA, openFlagB, true)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

// The current readout picks the column, so at speed 0 the full readout gets 1376 and the half one
// 1040.
std::uint32_t CModel1243::LineLengthFor(std::uint16_t s) const { return CooledLine(kLine1243, s, ResIndex, Hbd()); }

// ---- 5440 x 3648 ----

const ModelConstants& CModel11EE::Constants11EE()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel11D2::Constants11D2();
        k.name = "11EE";
        return k;
    }();
    return c;
}

const ModelConstants& CModel1116::Constants1116()
{
    static const ModelConstants c = [] {
        // Colour works on a copy, so the 0x11D2 record is not changed by the edits below.
        ModelConstants k = Colour(CModel11D2::Constants11D2(), kColourMatrixFpgaC, kWBGainFpgaC);
        k.name = "1116";
        k.bayer = 1;
        k.storedFlags = 0x836B24C9ull;
        return k;
    }();
    return c;
}

int CModel1116::QueryParam(int index)
{
    // Index 0 shares the default answer of 5 with every index above 3.
    switch (index) {
    case 1:
        return 10;
    case 2:
        return 15;
    case 3:
        return 30;
    default:
        return 5;
    }
}

std::uint32_t CModel1116::LineLengthFpgaPortD(std::uint16_t s) const
{
    // Speed 2 in readout 1 gives 2650. The tests keep both subscripts inside the 4 x 4 table.
    return s <= 3 && ResIndex <= 3 ? kLine1116[s][ResIndex] : 2160;
}
