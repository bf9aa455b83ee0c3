/*
 * Programs the row-column cameras through numbered 16-bit registers, with the differences between
 * cameras held in a constants object and a RowColListed record. ApplyResolution resets the sensor,
 * writes the window and then forces the speed, which writes blanking and clock and refreshes the
 * exposure. PrepareResolution switches the index without that reset. Blanking, line length and
 * window all depend on ResIndex, and the last two also on the ROI fields, so these must be up to
 * date before anything is programmed.
 */
#include "cmos/ModelF200.h"

#include "cmos/Model1186.h"

#include <algorithm>

using namespace cmos;

namespace cmos {

const RowColBlanking kRowColTableA[6][2] = {{{381, 100}, {405, 100}}, {{381, 100}, {405, 100}},
                                            {{181, 100}, {205, 100}}, {{381, 100}, {405, 100}},
                                            {{181, 100}, {205, 100}}, {{81, 100}, {105, 100}}};
const RowColBlanking kRowColTableB[6][2] = {{{899, 100}, {349, 150}},  {{1199, 100}, {699, 150}},
                                            {{899, 100}, {349, 150}},  {{1499, 100}, {999, 150}},
                                            {{1199, 100}, {699, 150}}, {{899, 100}, {349, 150}}};

std::uint16_t RowColClock(std::uint16_t level) { return level == 0 ? 0x8002 : (level <= 2 ? 0x8001 : 0x8000); }

} // namespace cmos

namespace {
const ModelResolutionEntry kRes2M[3] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}, {400, 300, 4, 1}};
const ModelResolutionEntry kRes5003[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {512, 384, 4, 1}};

// With roiMode the count passed is 2, which leaves the third entry of kRes2M unlisted and frees
// row 2 of the line lengths for the cropped window. The transfer size is 128 rows of the widest
// resolution, 1600 x 128 = 204,800 bytes for the 2 MP cameras.
ModelConstants RowColConstants(const ModelResolutionEntry* res, std::uint32_t count, bool roiMode, QueryAnswers query)
{
    ModelConstants c = PlainBridgeConstants(res, count, 5);
    c.transferSize = res[0].width * 128;
    c.initialIndex = 1;
    c.lookupTable = &TableB();
    c.bayer = 0;
    c.exposure = roiMode ? ExposureRange{128, 2000000, 1280} : range::k244;
    c.gain = roiMode ? range::kGain300 : range::kGain500;
    c.colour = &colour::kRowColumn;
    c.pixelPitch = pitch::k3p2;
    c.query = query;
    c.storedFlags = 0x80000001;
    return c;
}
} // namespace

const ModelConstants& CModelF200::ConstantsF200()
{
    static const ModelConstants k = RowColConstants(kRes2M, 2, true, QueryAnswers{12, 30, 30});
    return k;
}
// Shares the very same object, so MF200 and M6201 differ only in their RowColListed records.
const ModelConstants& CModelF200::Constants6201() { return ConstantsF200(); }
const ModelConstants& CModelF200::Constants5002()
{
    static const ModelConstants k = RowColConstants(kRes2M, 3, false, QueryAnswers{15, 50, 80});
    return k;
}
const ModelConstants& CModelF200::Constants5003()
{
    static const ModelConstants k = RowColConstants(kRes5003, 3, false, query::k11_30_43);
    return k;
}

// Line lengths are tied to the speed table: horizontal blanking plus a constant for the row, times
// 4 at level 0, 2 at levels 1 and 2, and 1 above. Here row 0 gives 81 + 1969 = 2050 at level 5 and
// 4 x (381 + 1969) = 9400 at level 0. Changing a blanking value or RowColClock without the lengths
// makes exposures wrong.
const RowColListed& CModelF200::DataF200()
{
    static constexpr RowColListed d{{{9400, 4700, 4300, 2350, 2150, 2050},
                                     {7600, 3800, 3400, 1900, 1700, 1600},
                                     {6200, 3100, 2700, 1550, 1350, 1250}},
                                    kRowColTableA,
                                    true,
                                    188,
                                    256,
                                    1199,
                                    1599,
                                    false,
                                    30,
                                    true,
                                    true};
    return d;
}
const RowColListed& CModelF200::Data6201()
{
    static constexpr RowColListed d{{{11472, 6336, 5736, 3468, 3168, 2868},
                                     {7376, 4388, 3688, 2494, 2194, 1844},
                                     {6072, 3736, 3036, 2168, 1868, 1518}},
                                    kRowColTableB,
                                    true,
                                    188,
                                    256,
                                    1199,
                                    1599,
                                    false,
                                    30,
                                    true,
                                    true};
    return d;
}
const RowColListed& CModelF200::Data5002()
{
    static constexpr RowColListed d{{{11472, 6336, 5736, 3468, 3168, 2868},
                                     {7376, 4388, 3688, 2494, 2194, 1844},
                                     {4472, 2936, 2236, 1768, 1468, 1118}},
                                    kRowColTableB,
                                    false,
                                    188,
                                    256,
                                    1199,
                                    1599,
                                    false,
                                    10,
                                    false,
                                    false};
    return d;
}
const RowColListed& CModelF200::Data5003()
{
    static constexpr RowColListed d{{{13264, 7232, 6632, 3916, 3616, 3316},
                                     {8272, 4836, 4136, 2718, 2418, 2068},
                                     {4920, 3160, 2460, 1880, 1580, 1230}},
                                    kRowColTableB,
                                    false,
                                    20,
                                    32,
                                    1535,
                                    2047,
                                    true,
                                    10,
                                    false,
                                    false};
    return d;
}

// The record is kept by reference and must outlive the camera, which the static objects of the
// Data functions do.
CModelF200::CModelF200(const ModelConstants& constants, const RowColListed& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

std::int32_t CModelF200::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, width * height, width * 128, stopEvent);
}

// Computes the value for register 9 but writes nothing, so the caller can ask for a level other
// than the current one. Levels above 5 count as 5. On MF200 at index 1 and level 0, the line
// length is 7600, or 6200 while the ROI mode is on.
std::uint16_t CModelF200::SetExposureRowCol(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp<std::uint32_t>(t, constants_.exposure.minimum, 2000000);
    const std::uint32_t row = ResIndex == 1 && data_.roiMode && roiOn_ ? 2 : std::min<std::uint32_t>(ResIndex, 2);
    const std::uint32_t line = data_.lines[row][std::min<std::uint16_t>(level, 5)];
    return SaturateShutter16(RoundedLines(t, 48, line));
}

HRESULT CModelF200::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    W(9, SetExposureRowCol(t, speedLevel));
    return S_OK;
}

HRESULT CModelF200::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    SetGain3M(*this, percent);
    return S_OK;
}

// Leaves speedLevel and the exposure alone, so a still can run at level 0 and the stored level can
// be restored afterwards.
void CModelF200::ProgramSpeedRowCol(std::uint16_t level)
{
    Hold hold(*this);
    level = std::min<std::uint16_t>(level, 5);
    const RowColBlanking& b = data_.speeds[level][ResIndex == 0 ? 0 : 1];
    W(5, b.horizontal);
    W(6, b.vertical);
    W(10, RowColClock(level));
}

// Force is needed after an index change or a reset, when the registers are out of date although
// the level is the same. The level is stored before RefreshExposure because put_ExpoTime computes
// with it.
void CModelF200::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    ProgramSpeedRowCol(level);
    RefreshExposure();
}

// Writes the whole window first, then overwrites origin and size if the ROI mode crops it. Sizes
// are written minus one, so 599 and 799 mean 600 rows of 800 columns.
void CModelF200::SetWindowRowCol()
{
    Hold hold(*this);
    W(1, data_.row0);
    W(2, data_.column0);
    if (data_.columnsFirst) W(4, data_.columns);
    W(3, data_.rows);
    if (!data_.columnsFirst) W(4, data_.columns);
    const bool cropped = ResIndex == 1 && data_.roiMode && roiOn_;
    // A cropped window takes the full-resolution mode 0, since its 800 x 600 pixels already match
    // the output size of index 1.
    const std::uint16_t mode = ResIndex == 0 || cropped ? 0 : (ResIndex == 1 ? 17 : 3);
    W(34, mode);
    W(35, mode);
    if (cropped) {
        W(1, static_cast<std::uint16_t>(data_.row0 + roiY_));
        W(2, static_cast<std::uint16_t>(data_.column0 + roiX_));
        W(3, 599);
        W(4, 799);
    }
}

// The pulse on register 13 comes before the other settings, with the record's pause after each
// edge: 2 x 30 ms on MF200, 2 x 10 ms on M5002. The speed is forced at the end because the level
// itself has not changed.
bool CModelF200::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    W(10, 0x8000);
    W(13, 1);
    Wait(data_.resetPauseMs);
    W(13, 0);
    Wait(data_.resetPauseMs);
    // This origin holds only until SetWindowRowCol writes the record's own.
    if (data_.startOrigin) {
        W(1, 21);
        W(2, 33);
    }
    W(32, 0);
    W(30, 0x8040);
    W(78, 48);
    W(73, 0);
    SetWindowRowCol();
    put_Speed(speedLevel, true);
    return true;
}

// Entering programs level 0 and an exposure computed for level 0, while speedLevel keeps the live
// level; leaving restores that level through the forced put_Speed. ResIndex is set first because
// blanking, exposure and window are chosen by it. Without a context8 the exposure register keeps
// its value.
void CModelF200::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    ResIndex = index;
    if (entering) {
        ProgramSpeedRowCol(0);
        Wait(5);
        if (context8) W(9, SetExposureRowCol(context8->ExposureNow(), 0));
    } else {
        put_Speed(speedLevel, true);
    }
    SetWindowRowCol();
    W(11, 1);
    Wait(5);
}

// Only stores the values. The limits keep the crop inside the whole window: x = 800 starts at
// column 256 + 800 = 1056 and ends at 1855, the last column of the 1600.
HRESULT CModelF200::PutRoiMode(int enable, int x, int y)
{
    if (!data_.roiMode) return E_NOTIMPL;
    Hold hold(*this);
    roiOn_ = enable ? 1 : 0;
    roiX_ = static_cast<std::uint32_t>(std::clamp(x, 0, 800));
    roiY_ = static_cast<std::uint32_t>(std::clamp(y, 0, 600));
    return S_OK;
}

// Returns the offsets as clamped, so 900 put as x reads back as 800; null pointers are skipped.
HRESULT CModelF200::GetRoiMode(int* enable, int* x, int* y)
{
    if (!data_.roiMode) return E_NOTIMPL;
    Hold hold(*this);
    if (enable) *enable = static_cast<int>(roiOn_);
    if (x) *x = static_cast<int>(roiX_);
    if (y) *y = static_cast<int>(roiY_);
    return S_OK;
}
