// Data of the CMOS-bridge models: the catalogue of all 83 models, the constant answers
// models share (exposure and gain ranges, pixel pitches, colour data, query answers), the
// 8-bit input lookup tables of the sensor families, and the lists whose entries are not all
// known yet. A model picks its entries here; no body is copied per model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "helper/InputLookupTables.h"

namespace cmos {

// ---- catalogue ----
enum class CatalogueBridge { Cmos, Bridge2630 };

struct CatalogueEntry {
    const char* label; // M + the first product id of the first row
    CatalogueBridge bridge;
    std::uint16_t firstRow[2];  // product ids of the first row (0: none)
    std::uint16_t secondRow[2]; // the USB2.0 row, when the model has one
    std::uint32_t resolutionCount;
    struct {
        std::uint32_t width, height;
    } resolutions[8];
    const char* family; // the sensor family or model group that programs it
};

extern const CatalogueEntry kCatalogue[];
extern const std::size_t kCatalogueCount;
// The entry answering to a product id (any id of either row); null for others.
const CatalogueEntry* FindCatalogueEntry(std::uint16_t pid);

// ---- constant answers ----
struct ExposureRange {
    std::uint32_t minimum, maximum, defaultValue;
};
struct GainRange {
    std::uint16_t minimum, maximum, defaultValue;
};
struct ColourData {
    std::int32_t whiteBalance[3]; // red, green, blue; all zero: none
    double matrix[9];             // row by row; all zero: none
};
// Answers of QueryParam by resolution index: [0], [1], and every other index.
struct QueryAnswers {
    int index0, index1, other;
    int index2 = kOther; // kOther: index 2 answers `other` too
    static constexpr int kOther = -1;
    int operator()(int index) const
    {
        if (index == 0) return index0;
        if (index == 1) return index1;
        return index == 2 && index2 != kOther ? index2 : other;
    }
};

namespace range {
inline constexpr ExposureRange k244{244, 2000000, 94000};
inline constexpr ExposureRange k105{105, 1000000000, 10000}; // ExposureRange105
inline constexpr ExposureRange k100Long{100, 15000000, 10000};
inline constexpr ExposureRange k105Long{105, 15000000, 10000}; // the FPGA-window models
inline constexpr ExposureRange k50{50, 2000000, 70000};
inline constexpr ExposureRange k294{294, 2000000, 70000};
inline constexpr ExposureRange k400a{400, 2000000, 300000};
inline constexpr ExposureRange k400b{400, 2000000, 6400};
inline constexpr ExposureRange k400c{400, 2000000, 85000};
inline constexpr ExposureRange k100{100, 2000000, 10000};
inline constexpr ExposureRange k100b{100, 2000000, 85000};
inline constexpr GainRange kGain300{100, 300, 100};
inline constexpr GainRange kGain500{100, 500, 100};
inline constexpr GainRange kGain5000{100, 5000, 100};
inline constexpr GainRange kGain1000{100, 1000, 100};
} // namespace range

namespace pitch {
inline constexpr float k2p2 = 2.2f, k3p2 = 3.2f, k3p75 = 3.75f, k2p5 = 2.5f, k2p4 = 2.4f, k2p9 = 2.9f, k1p62 = 1.62f,
                       k2p0 = 2.0f, k1p335 = 1.335f, k1p25 = 1.25f, k5p6 = 5.6f, k1p67 = 1.67f, k1p4 = 1.4f,
                       k5p2 = 5.2f, k5p5 = 5.5f;
} // namespace pitch

namespace colour {
extern const ColourData k120F;        // M120F, M3510, MC510, MF510
extern const ColourData k1187;        // M1187, M1236, M6510
extern const ColourData k3Mp;         // the 3.1 MP family
extern const ColourData k1189;        // M1189
extern const ColourData k117C;        // M117C
extern const ColourData k110F;        // M110F
extern const ColourData k1106;        // M1106
extern const ColourData k1107;        // M1107
extern const ColourData k1208;        // M1208
extern const ColourData k1108;        // M1108
extern const ColourData k117D;        // M117D
extern const ColourData k3018;        // M3018
extern const ColourData k1188;        // M1188 and the 10-MP USB3 colour models
extern const ColourData kTimingBlock; // M1207, M11FC, M1238
extern const ColourData k3MpUsb3;     // MC310, M3310
extern const ColourData kRowColumn;   // the row-column matrix with the 3.1 MP gains (M3312)
extern const ColourData kNone;        // models without default colour data
} // namespace colour

namespace query {
inline constexpr QueryAnswers k15_30_102{15, 30, 102};
inline constexpr QueryAnswers k7_30_102{7, 30, 102};
inline constexpr QueryAnswers k7_28_90{7, 28, 90};
inline constexpr QueryAnswers k11_30_43{11, 30, 43};
inline constexpr QueryAnswers k12_30_43{12, 30, 43};
inline constexpr QueryAnswers k16{16, 16, 16};    // QueryParamHoldA
inline constexpr QueryAnswers k26_53{26, 53, 53}; // QueryParamHoldB
inline constexpr QueryAnswers k19_38{19, 38, 38};
inline constexpr QueryAnswers k13_33_45{13, 33, 45};
inline constexpr QueryAnswers k60_30{30, 60, 30};
inline constexpr QueryAnswers k15{15, 15, 15};
inline constexpr QueryAnswers k10_15{10, 15, 10};
inline constexpr QueryAnswers k6_25{6, 25, 6};
inline constexpr QueryAnswers k6_35{6, 35, 6};
inline constexpr QueryAnswers k6{6, 6, 6};
inline constexpr QueryAnswers k4_15{4, 15, 4};
inline constexpr QueryAnswers k25{25, 25, 25};
inline constexpr QueryAnswers k5_18_60{5, 18, 60};
inline constexpr QueryAnswers k2_8_27{2, 8, 27};
inline constexpr QueryAnswers k3_12_30{3, 12, 30};
inline constexpr QueryAnswers k2_7_15{2, 7, 2, 15};
inline constexpr QueryAnswers k40{40, 40, 40};
inline constexpr QueryAnswers k20{20, 20, 20};
} // namespace query

// ---- 8-bit input lookup tables ----
using LookupTable = std::array<std::uint8_t, 256>;
// Table A: the 5.1 MP sensor's (also the 5.1 MP USB3 family's and M0A51's).
const LookupTable& TableA();
// Table B: the 3.1 MP sensor's (also LT-RC and the 3.1 MP USB3 family's).
const LookupTable& TableB();
// Table C: the 10 MP sensor's (also LT-2C and the 10 MP USB3 family's).
const LookupTable& TableC();
// The 0x2402 sensor family's (the 0x2E cameras and the 0x2402 cameras of the other groups).
const LookupTable& Table2402();
// The paged 1.3 MP sensor's and the 0x8243 VGA sensor's.
const LookupTable& TablePaged();
const LookupTable& TableVga();

// A table written as runs of a constant offset: entry i = i + offset of the run holding i
// (the helper's builder, which table B shares with the Sony-CMOS models).
using lookup::OffsetRun;
using lookup::TableFromRuns;

// ---- lists whose entries are not all known ----
// An entry of such a list: the known ones are sent, the missing ones are counted only.
struct PlaceholderCount {
    const char* name;
    std::size_t known, missing;
};
// The lists of the family that still miss entries, with their counts.
std::size_t Placeholders(PlaceholderCount* out, std::size_t capacity);

} // namespace cmos
