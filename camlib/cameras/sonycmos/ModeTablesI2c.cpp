/*
 * Supplies the register tables and the arithmetic for a sensor with four readout modes. The
 * default table is expanded from short run descriptions at start-up, the mode tables are put
 * together on first use, and both are read-only afterwards. Tables leave here as register and
 * value pairs, which one encoder turns into bytes. For timing, the line length chosen by link,
 * speed, readout and depth is the input that turns an exposure time into lines, frame length and
 * shutter. The calculations keep no state.
 */
#include "sonycmos/ModeTablesI2c.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sonycmos {
namespace {

constexpr I2cWrite kStartup[11] = {{0x31E8, 0x20}, {0x31E9, 0x01}, {0x3122, 0x02}, {0x3129, 0x90},
                                   {0x312A, 0x02}, {0x311F, 0x00}, {0x3123, 0x00}, {0x3124, 0x00},
                                   {0x3125, 0x01}, {0x3127, 0x02}, {0x312D, 0x02}};

// The default table's eleven runs: first and last register, entry count, and the values
// known so far (of the run's first or last entry). Registers between the bounds and every
// other value are still to be learned: they stay placeholders.
struct DefaultRun {
    std::int32_t first, last, count;
    std::int32_t firstValue = TableEntry::kUnknown, lastValue = TableEntry::kUnknown;
};
// The counts must add up to the 145 entries of the table, as they do now. A larger sum would make
// BuildDefaultTable write past the array, and a smaller one would leave placeholders at the end
// that belong to no run.
constexpr DefaultRun kDefaultRuns[11] = {
    {0x3047, 0x308C, 11, 0x01},
    {0x3146, 0x3146, 1},
    {0x3234, 0x32CB, 38},
    {0x332F, 0x33D7, 12},
    {0x340C, 0x34C5, 9},
    {0x3506, 0x35D5, 16},
    {0x366A, 0x3697, 28},
    {0x382B, 0x382B, 1},
    {0x3C00, 0x3C01, 2},
    {0x3686, 0x36C6, 11},
    {0x3134, 0x3143, 16, TableEntry::kUnknown, 0x00},
};

// Entries known inside the runs, by their place in the table.
struct DefaultKnown {
    // Counts from the start of the whole table, not of a run. Places 1 to 3 fall in the first run,
    // so a change to that run's count or position means checking them again.
    std::size_t at;
    std::int32_t reg, value;
};
constexpr DefaultKnown kDefaultKnown[] = {{1, 0x304E, 0x0B}, {2, 0x304F, 0x24}, {3, 0x3062, 0x25}};

std::array<TableEntry, 145> BuildDefaultTable()
{
    // The entries start with both fields at kUnknown, so whatever the runs do not fill in is never
    // taken for a real write.
    std::array<TableEntry, 145> t{};
    std::size_t n = 0;
    for (const DefaultRun& r : kDefaultRuns) {
        for (std::int32_t i = 0; i < r.count; ++i) {
            TableEntry e;
            if (i == 0) e = {r.first, r.firstValue};
            // In a run of one entry both conditions hold and this assignment wins, so it has to
            // take firstValue. In the first run, entry 0 becomes {0x3047, 0x01} and entry 10
            // becomes {0x308C, unknown}.
            if (i == r.count - 1) e = {r.last, r.count == 1 ? r.firstValue : r.lastValue};
            t[n++] = e;
        }
    }
    // Done after the runs, because it replaces whole entries that the loop above has left as
    // placeholders.
    for (const DefaultKnown& k : kDefaultKnown) t[k.at] = {k.reg, k.value};
    return t;
}
const std::array<TableEntry, 145> kDefaults = BuildDefaultTable();

// Mode tables: rows (a) of every mode, the crop rows (c) of the binned modes and the rows
// (b) that 0x121A adds to its mode 0.
constexpr std::uint16_t kRowsHead[5] = {0x3004, 0x3005, 0x3006, 0x3007, 0x3030};
// SensorCropI2c also writes these registers. The binned modes carry fixed values for them, while
// readouts 0 and 1 have them computed from the window.
constexpr std::uint16_t kRowsCrop[12] = {0x3034, 0x3035, 0x3036, 0x3037, 0x3038, 0x3039,
                                         0x30E2, 0x312F, 0x3130, 0x3131, 0x3132, 0x3133};
constexpr std::uint16_t kRowsTail[15] = {0x3068, 0x3069, 0x3080, 0x3081, 0x30A8, 0x357F, 0x3580, 0x3581,
                                         0x3583, 0x3600, 0x3601, 0x3846, 0x3847, 0x384A, 0x384B};
constexpr std::uint16_t kRows121A[4] = {0x3E7E, 0x3E7F, 0x3ED0, 0x3ED1};

// Values pair with registers purely by position in the matching kRows list, so the order of a
// column and of its list must change together.
struct ModeColumn {
    std::uint8_t head[5];
    std::uint8_t crop[12]; // binned modes only
    std::uint8_t tail[15];
};
constexpr ModeColumn kMode0 = {
    {0x00, 0x06, 0x02, 0xA0, 0x77}, {}, {0x1A, 0x00, 0x01, 0x01, 0x02, 0x0C, 0x0A, 0x08, 0x72, 0x7D, 0, 0, 0, 0, 0}};
constexpr ModeColumn kMode0Hbd = {
    {0x00, 0x0B, 0x02, 0xA0, 0x77}, {}, {0x44, 0x00, 0x00, 0x01, 0x03, 0x0A, 0x09, 0x07, 0x51, 0x90, 0, 0, 0, 0, 0}};
constexpr ModeColumn kMode1 = {
    {0x01, 0x06, 0x00, 0xA0, 0x77}, {}, {0x1A, 0x00, 0x01, 0x01, 0x02, 0x0C, 0x0A, 0x08, 0x72, 0x7D, 0, 0, 0, 0, 0}};
constexpr ModeColumn kMode2 = {{0x0A, 0x26, 0x00, 0xA1, 0x33},
                               {0x00, 0x01, 0x30, 0x00, 0x80, 0x10, 0x03, 0x04, 0x4C, 0x04, 0x48, 0x04},
                               {0x1A, 0x00, 0x00, 0x00, 0x02, 0x0C, 0x0A, 0x08, 0x72, 0x90, 0, 0, 0, 0, 0}};
constexpr ModeColumn kMode3 = {{0x4F, 0x35, 0x00, 0xA0, 0x77},
                               {0x00, 0x01, 0x30, 0x00, 0x80, 0x10, 0x05, 0x04, 0xE4, 0x02, 0xE0, 0x02},
                               {0x44, 0x00, 0x00, 0x01, 0x02, 0x0C, 0x0A, 0x0A, 0x75, 0x90, 0, 0, 0, 0, 0}};
// Differs from kMode0 only in its third head value, 0x00 instead of 0x02 for register 0x3006.
constexpr ModeColumn kMode0121A = {
    {0x00, 0x06, 0x00, 0xA0, 0x77}, {}, {0x1A, 0x00, 0x01, 0x01, 0x02, 0x0C, 0x0A, 0x08, 0x72, 0x7D, 0, 0, 0, 0, 0}};
constexpr ModeColumn kMode0121AHbd = {
    {0x00, 0x0B, 0x00, 0xA0, 0x77}, {}, {0x44, 0x00, 0x00, 0x01, 0x03, 0x0A, 0x09, 0x07, 0x51, 0x90, 0, 0, 0, 0, 0}};
constexpr std::uint8_t kValues121A[4] = {0x00, 0x08, 0x60, 0x10};

// Gives 20 entries for a plain mode, 32 with the crop rows and 24 with the extra rows of 0x121A.
std::vector<I2cWrite> BuildMode(const ModeColumn& c, bool crop, bool extra121A)
{
    std::vector<I2cWrite> out;
    for (std::size_t i = 0; i < 5; ++i) out.push_back({kRowsHead[i], c.head[i]});
    if (crop)
        for (std::size_t i = 0; i < 12; ++i) out.push_back({kRowsCrop[i], c.crop[i]});
    for (std::size_t i = 0; i < 15; ++i) out.push_back({kRowsTail[i], c.tail[i]});
    if (extra121A)
        for (std::size_t i = 0; i < 4; ++i) out.push_back({kRows121A[i], kValues121A[i]});
    return out;
}

struct ModeTables {
    std::vector<I2cWrite> mode0 = BuildMode(kMode0, false, false), mode0Hbd = BuildMode(kMode0Hbd, false, false);
    std::vector<I2cWrite> mode0121A = BuildMode(kMode0121A, false, true);
    std::vector<I2cWrite> mode0121AHbd = BuildMode(kMode0121AHbd, false, true);
    std::vector<I2cWrite> mode1 = BuildMode(kMode1, false, false);
    std::vector<I2cWrite> mode2 = BuildMode(kMode2, true, false), mode3 = BuildMode(kMode3, true, false);
};
const ModeTables& Tables()
{
    // Built once on the first call, which C++ makes thread-safe. The spans from ModeTableI2c point
    // into these vectors, so they must never be modified.
    static const ModeTables tables;
    return tables;
}

// Line length (1/60 us) by [usb3][speed][index], 8-bit / HBD transfer.
constexpr std::uint32_t kLineLength[2][3][4][2] = {
    {{{39600, 63000}, {25500, 42000}, {12000, 18000}, {3200, 6400}},
     {{19800, 39600}, {16800, 33600}, {6000, 12000}, {1920, 3840}},
     {{12000, 24000}, {12900, 25800}, {3300, 6600}, {1500, 3000}}},
    {{{3900, 7800}, {2480, 4960}, {2400, 2400}, {1620, 1620}},
     {{1950, 3900}, {1650, 3300}, {1200, 1200}, {810, 810}},
     {{1200, 2400}, {1320, 2640}, {720, 720}, {520, 520}}},
};
// Settle pause (ms) of the USB2.0 rows by [index][speed], 8-bit / HBD transfer.
constexpr std::uint32_t kSettle[4][3][2] = {
    {{1300, 1800}, {600, 1300}, {500, 900}},
    {{600, 1000}, {600, 900}, {300, 600}},
    {{300, 700}, {300, 300}, {300, 300}},
    {{300, 300}, {300, 300}, {300, 300}},
};

constexpr WindowConstantsI2c kWindow11FD[2] = {{136, 2778, 16, 62, 46, 4, 10}, {128, 2160, 8, 24, 16, 4, 10}};
constexpr WindowConstantsI2c kWindow121A[2] = {{88, 2808, 16, 32, 16, 2, 2}, {128, 2160, 16, 32, 16, 4, 10}};

} // namespace

// For example, {0x31E8, 0x20} becomes the bytes E8 31 20 00.
std::vector<std::uint8_t> EncodeModeTable(std::span<const I2cWrite> entries)
{
    std::vector<std::uint8_t> out;
    out.reserve(entries.size() * 4);
    for (const I2cWrite& e : entries) {
        out.push_back(LowByte(e.reg));
        out.push_back(LowByte(e.reg >> 8));
        out.push_back(e.value);
        out.push_back(0);
    }
    return out;
}

std::span<const I2cWrite> StartupTableI2cA() { return kStartup; }
std::span<const TableEntry> DefaultTableI2cA() { return kDefaults; }

std::vector<I2cWrite> KnownDefaultEntriesI2cA()
{
    std::vector<I2cWrite> out;
    // Known() rules out negative fields, so the placeholder -1 never reaches the casts, where it
    // would turn into 0xFFFF and 0xFF. A value of 0 counts as known, as in the last entry {0x3143,
    // 0x00}.
    for (const TableEntry& e : kDefaults)
        if (e.Known()) out.push_back({static_cast<std::uint16_t>(e.reg), static_cast<std::uint8_t>(e.value)});
    return out;
}

std::size_t MissingDefaultEntriesI2cA()
{
    return static_cast<std::size_t>(
        std::count_if(kDefaults.begin(), kDefaults.end(), [](const TableEntry& e) { return !e.Known(); }));
}

std::span<const I2cWrite> ModeTableI2c(bool model121A, unsigned index, bool hbd)
{
    const ModeTables& t = Tables();
    // Only readout 0 depends on the model and the depth; the other readouts ignore both arguments.
    switch (index) {
    case 0:
        if (model121A) return hbd ? t.mode0121AHbd : t.mode0121A;
        return hbd ? t.mode0Hbd : t.mode0;
    case 1:
        return t.mode1;
    case 2:
        return t.mode2;
    case 3:
        return t.mode3;
    default:
        return {};
    }
}

// The maximum must be at least 100, as std::clamp requires ordered bounds. In the two branches
// without a multiplier, frame minus shutter is the number of exposed lines, apart from the cap
// close to 65535.
ExposureI2cA ComputeExposureI2cA(std::uint32_t t, std::uint32_t L, std::uint32_t frameHeight, unsigned index,
                                 std::uint32_t clockPerUs, std::uint32_t maximum)
{
    t = std::clamp<std::uint32_t>(t, 100, maximum);
    ExposureI2cA out;
    // The product needs 64 bits, since 1000000000 us times 60 is far beyond 32. Adding L / 2
    // rounds to the nearest line: 10000 us at L = 3900 gives 601950 / 3900 = 154. A zero L skips
    // the division and ends up as one line.
    std::uint64_t lines = L ? (std::uint64_t{t} * clockPerUs + L / 2) / L : 0;
    if (lines > 0xFFFFFFFFull) lines = 0;
    out.lines = std::max<std::uint32_t>(static_cast<std::uint32_t>(lines), 1);
    // The shortest frame allowed: a window height of 2778 gives 1389 + 100 = 1489, while the
    // binned readouts use 1200 for any height.
    const std::uint32_t f0 = index <= 1 ? frameHeight / 2 + 100 : 1200;
    if (out.lines > 65535) {
        // Long exposures are split into thousands to fit: 100000 lines give a frame of 100 with
        // multiplier 999, and 100 x (999 + 1) is 100000 again. Lines beyond a full thousand are
        // dropped.
        out.frame = out.lines / 1000;
        out.shutter = 8;
        out.multiplier = 999;
    } else if (out.lines + 8 < f0) {
        // A short exposure keeps the shortest frame and starts later in it: 154 lines in a frame
        // of 1489 give shutter 1335.
        out.frame = f0;
        out.shutter = f0 - out.lines;
    } else {
        // From 0xFFF7 lines on, adding 8 would reach or pass the 16-bit limit, so the frame is
        // held at 0xFFFF.
        out.frame = out.lines >= 0xFFF7 ? 0xFFFF : out.lines + 8;
        out.shutter = 8;
    }
    return out;
}

std::uint32_t LineLengthI2cA(bool usb3, unsigned speed, unsigned index, bool hbd)
{
    // Speeds above 2 and readouts above 3 use the last row, which keeps the indices inside the
    // table. USB3 at speed 0, readout 0 and 8 bits gives 3900, or 65 us.
    return kLineLength[usb3 ? 1 : 0][std::min(speed, 2u)][std::min(index, 3u)][hbd ? 1 : 0];
}

std::uint32_t SettlePauseI2cA(bool usb3, unsigned index, unsigned speed, bool hbd)
{
    if (usb3) return 300;
    // This table is indexed by readout first and speed second, the reverse of kLineLength.
    return kSettle[std::min(index, 3u)][std::min(speed, 2u)][hbd ? 1 : 0];
}

std::uint16_t GainCodeI2cA(std::uint16_t percent, bool highConversionGain)
{
    double d = percent / 100.0;
    if (highConversionGain) d *= 2;
    // Below unity (outside the range) the law would go negative: hold it at code 0.
    d = std::clamp(d, 1.0, 160.0);
    std::uint32_t base = 0;
    // The divisors bring each band from 20 upwards back to a factor of 10 to 20. A gain of 2000
    // percent is d = 20, so base is 0x0800, d becomes 10 and the fine part is 0.9 x 2048 = 1843,
    // which makes code 3891.
    if (d >= 80) {
        base = 0x1800;
        d /= 8;
    } else if (d >= 40) {
        base = 0x1000;
        d /= 4;
    } else if (d >= 20) {
        base = 0x0800;
        d /= 2;
    }
    return static_cast<std::uint16_t>(base + (static_cast<std::uint32_t>((1 - 1 / d) * 2048) & 0x7FF));
}

const WindowConstantsI2c* WindowConstantsI2cFor(bool model121A, unsigned index)
{
    if (index > 1) return nullptr;
    return model121A ? &kWindow121A[index] : &kWindow11FD[index];
}

std::vector<I2cWrite> SensorCropI2c(const WindowConstantsI2c& c, std::uint16_t w, std::uint16_t h, std::uint16_t x,
                                    std::uint16_t y)
{
    // With x = 0, w = 4096 and E = 128, start is 48 and end is 4224 (0x1080), sent as 0x80 and
    // 0x10.
    const std::uint32_t start = x + 48u, end = x + c.E + w;
    // Counted in units of four rows, like y below: H = 2160 and h = 1080 give 270. The height must
    // not exceed H, or the result turns negative.
    const std::int32_t skip = (static_cast<std::int32_t>(c.H) - h) / 4;
    const std::uint32_t v1 = h + c.V1, v2 = h + c.V2;
    return {
        {0x3034, 0x00},
        {0x3035, 0x01},
        {0x3036, LowByte(start)},
        {0x3037, LowByte((start >> 8) & 0x3F)},
        {0x3038, LowByte(end)},
        {0x3039, LowByte((end >> 8) & 0x3F)},
        {0x30DD, 0x01},
        {0x30E0, LowByte(y / 4u)},
        {0x30E1, LowByte((y / 4u) >> 8)},
        {0x30DE, LowByte(static_cast<std::uint32_t>(skip))},
        {0x30DF, LowByte((static_cast<std::uint32_t>(skip) >> 8) & 0x3F)},
        {0x30E2, 0x00},
        {0x312F, LowByte(c.P)},
        {0x3130, LowByte(v1)},
        {0x3131, LowByte((v1 >> 8) & 0x1F)},
        {0x3132, LowByte(v2)},
        {0x3133, LowByte((v2 >> 8) & 0x1F)},
    };
}

RoiRect AlignRoiI2c(const RoiRect& in, bool triggerMode, unsigned index, std::int32_t W, std::int32_t H)
{
    if (triggerMode) return RoiRect{};
    if (index >= 2) {
        // An empty rectangle is returned as it is in the binned readouts; in the unbinned ones it
        // goes on to the alignment.
        if (in.IsEmpty()) return in;
        return AlignRoiCapped(in, W, H, RoiAlignRule{8, 4, 0, 0});
    }
    return AlignRoiCapped(in, W, H, RoiAlignRule{24, 4, 120, index == 0 ? 1392 : 1080});
}

int QueryParamI2cA(int index)
{
    // Index 0 has no case of its own and shares the answer 32 with negative indices and those
    // above 3.
    switch (index) {
    case 1:
        return 40;
    case 2:
        return 60;
    case 3:
        return 95;
    default:
        return 32;
    }
}

} // namespace sonycmos
