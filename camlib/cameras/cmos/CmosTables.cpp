/*
 * Holds the fixed data of the CMOS-bridge models: a catalogue of models by product id, default
 * colour data, and 256-step lookup tables. FindCatalogueEntry searches the catalogue and hands out
 * a pointer into it. The colour constants are reached through a model's descriptor, from which the
 * family layer copies gains and matrix into the helper. Two lookup tables are expanded from lists
 * of offset runs and three are written out in full; each of these is a function-local static,
 * built on the first call and shared by reference from then on.
 */
#include "cmos/CmosTables.h"

#include <cstring>

namespace cmos {

// clang-format off
const CatalogueEntry kCatalogue[] = {
    {"M0A12", CatalogueBridge::Cmos, {0x0A12, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"M0A51", CatalogueBridge::Cmos, {0x0A51, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "2592 x 1944 camera model M0A51"},
    {"M1002", CatalogueBridge::Cmos, {0x1002, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "Sequencer-sensor models"},
    {"M1003", CatalogueBridge::Cmos, {0x1003, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "Sequencer-sensor models"},
    {"M1004", CatalogueBridge::Cmos, {0x1004, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "Sequencer-sensor models"},
    {"M1005", CatalogueBridge::Cmos, {0x1005, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "Hold-register sensor model, 1280 x 960"},
    {"M10FC", CatalogueBridge::Cmos, {0x10FC, 0x0000}, {0, 0}, 1, {{1280, 720}}, "Two-page sensor model"},
    {"M10FE", CatalogueBridge::Cmos, {0x10FE, 0x0000}, {0, 0}, 1, {{1920, 1080}}, "Hold-register sensor models, 1920 x 1080"},
    {"M10FF", CatalogueBridge::Cmos, {0x10FF, 0x0000}, {0, 0}, 1, {{1920, 1080}}, "Hold-register sensor models, 1920 x 1080"},
    {"M1106", CatalogueBridge::Cmos, {0x1106, 0x0000}, {0, 0}, 1, {{1920, 1080}}, "FPGA-window CMOS models and their shared bodies"},
    {"M1107", CatalogueBridge::Cmos, {0x1107, 0x0000}, {0, 0}, 2, {{2048, 1536}, {1920, 1080}}, "FPGA-window CMOS models and their shared bodies"},
    {"M1108", CatalogueBridge::Cmos, {0x1108, 0x0000}, {0, 0}, 2, {{3072, 1728}, {1280, 720}}, "FPGA-window CMOS models and their shared bodies"},
    {"M110F", CatalogueBridge::Cmos, {0x110F, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "FPGA-window CMOS models and their shared bodies"},
    {"M1148", CatalogueBridge::Cmos, {0x1148, 0x0000}, {0x1149, 0x0000}, 3, {{3584, 2746}, {1792, 1372}, {896, 680}}, "10-MP sensor family models"},
    {"M117C", CatalogueBridge::Cmos, {0x117C, 0x1220}, {0, 0}, 2, {{3840, 2160}, {1920, 1080}}, "FPGA-window CMOS models and their shared bodies"},
    {"M117D", CatalogueBridge::Cmos, {0x117D, 0x0000}, {0, 0}, 4, {{3072, 2160}, {2592, 1944}, {3072, 1728}, {2160, 2160}}, "FPGA-window CMOS models and their shared bodies"},
    {"M1186", CatalogueBridge::Cmos, {0x1186, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "3.1-megapixel sensor cameras"},
    {"M1187", CatalogueBridge::Cmos, {0x1187, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel sensor cameras"},
    {"M1188", CatalogueBridge::Cmos, {0x1188, 0x0000}, {0, 0}, 3, {{3584, 2748}, {1792, 1374}, {896, 684}}, "10-megapixel sensor camera"},
    {"M1189", CatalogueBridge::Cmos, {0x1189, 0x0000}, {0, 0}, 3, {{4632, 3488}, {2320, 1740}, {1536, 1160}}, "16-megapixel sensor camera with FPGA"},
    {"M11FC", CatalogueBridge::Cmos, {0x11FC, 0x0000}, {0, 0}, 2, {{1280, 960}, {1280, 720}}, "Timing-block sensor models"},
    {"M1207", CatalogueBridge::Cmos, {0x1207, 0x0000}, {0, 0}, 2, {{1280, 960}, {1280, 720}}, "Timing-block sensor models"},
    {"M1208", CatalogueBridge::Cmos, {0x1208, 0x0000}, {0, 0}, 2, {{2592, 1944}, {1296, 972}}, "FPGA-window CMOS models and their shared bodies"},
    {"M120F", CatalogueBridge::Bridge2630, {0x120F, 0x0000}, {0x1210, 0x0000}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel sensor cameras"},
    {"M1235", CatalogueBridge::Bridge2630, {0x1235, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "3.1-megapixel sensor cameras"},
    {"M1236", CatalogueBridge::Bridge2630, {0x1236, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel sensor cameras"},
    {"M1238", CatalogueBridge::Bridge2630, {0x1238, 0x0000}, {0, 0}, 2, {{1280, 960}, {1280, 720}}, "1.3-megapixel sensor camera on the 2630 bridge"},
    {"M3010", CatalogueBridge::Cmos, {0x3010, 0x0000}, {0x4010, 0x0000}, 3, {{3584, 2746}, {1792, 1372}, {896, 680}}, "10-MP sensor family models"},
    {"M3014", CatalogueBridge::Cmos, {0x3014, 0x3B14}, {0x4014, 0x4B14}, 3, {{4096, 3286}, {2048, 1644}, {1024, 822}}, "14-MP sensor family models with two sensor revisions"},
    {"M3018", CatalogueBridge::Cmos, {0x3018, 0x0000}, {0x4018, 0x0000}, 3, {{4912, 3684}, {2456, 1842}, {1228, 922}}, "18-MP sensor model"},
    {"M3310", CatalogueBridge::Cmos, {0x3310, 0x0000}, {0x4310, 0x0000}, 2, {{2048, 1534}, {1024, 770}}, "3.1-MP sensor family models"},
    {"M3312", CatalogueBridge::Cmos, {0x3312, 0x0000}, {0x4312, 0x0000}, 2, {{1920, 1080}, {1280, 720}}, "3.1-MP sensor family models"},
    {"M3510", CatalogueBridge::Cmos, {0x3510, 0x3511}, {0x4510, 0x4511}, 3, {{2560, 1922}, {1280, 960}, {640, 480}}, "5.1-MP sensor family models"},
    {"M3850", CatalogueBridge::Cmos, {0x3850, 0x0000}, {0x4850, 0x0000}, 2, {{3328, 2548}, {1664, 1272}}, "10-MP sensor family models"},
    {"M3BB4", CatalogueBridge::Cmos, {0x3BB4, 0x0000}, {0x4BB4, 0x0000}, 3, {{4096, 3286}, {2048, 1644}, {1024, 822}}, "14-MP model with speed-dependent PLL"},
    {"M5002", CatalogueBridge::Cmos, {0x5002, 0x0000}, {0, 0}, 3, {{1600, 1200}, {800, 600}, {400, 300}}, "Row-column sensor models with listed windows"},
    {"M5003", CatalogueBridge::Cmos, {0x5003, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {512, 384}}, "Row-column sensor models with listed windows"},
    {"M6010", CatalogueBridge::Cmos, {0x6010, 0x0000}, {0, 0}, 3, {{3584, 2748}, {1792, 1374}, {896, 684}}, "0x2C-sensor models M6801, M6901 and M6010"},
    {"M6014", CatalogueBridge::Cmos, {0x6014, 0x0000}, {0, 0}, 3, {{4096, 3288}, {2048, 1644}, {1024, 822}}, "0x2E-sensor model M6014"},
    {"M6035", CatalogueBridge::Cmos, {0x6035, 0x0000}, {0, 0}, 2, {{640, 480}, {320, 240}}, "VGA model with the 0x8243 sensor"},
    {"M6121", CatalogueBridge::Cmos, {0x6121, 0x0000}, {0, 0}, 1, {{1280, 960}}, "1.2 MP models with the 0x2402 sensor in other groups"},
    {"M6122", CatalogueBridge::Cmos, {0x6122, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1.2 MP models with the 0x2402 sensor in other groups"},
    {"M6130", CatalogueBridge::Cmos, {0x6130, 0x0000}, {0, 0}, 3, {{1280, 1024}, {640, 512}, {320, 256}}, "Models with the paged 1.3 MP sensor"},
    {"M6131", CatalogueBridge::Cmos, {0x6131, 0x0000}, {0, 0}, 1, {{1280, 1024}}, "1.3 MP monochrome model with a global-gain sensor"},
    {"M6200", CatalogueBridge::Cmos, {0x6200, 0x0000}, {0, 0}, 2, {{1600, 1200}, {800, 600}}, "2 MP model with an on-sensor processor"},
    {"M6201", CatalogueBridge::Cmos, {0x6201, 0x0000}, {0, 0}, 2, {{1600, 1200}, {800, 600}}, "Row-column sensor models with listed windows"},
    {"M6310", CatalogueBridge::Cmos, {0x6310, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "Row-column sensor models with the window in ApplyRoi"},
    {"M6510", CatalogueBridge::Cmos, {0x6510, 0x6512}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel models M6510, M6518 and M6511"},
    {"M6511", CatalogueBridge::Cmos, {0x6511, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel models M6510, M6518 and M6511"},
    {"M6518", CatalogueBridge::Cmos, {0x6518, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel models M6510, M6518 and M6511"},
    {"M6800", CatalogueBridge::Cmos, {0x6800, 0x0000}, {0, 0}, 3, {{3264, 2448}, {1600, 1200}, {800, 600}}, "PLL-speed models M6800 and M6900"},
    {"M6801", CatalogueBridge::Cmos, {0x6801, 0x0000}, {0, 0}, 3, {{3264, 2448}, {1600, 1200}, {800, 600}}, "0x2C-sensor models M6801, M6901 and M6010"},
    {"M6900", CatalogueBridge::Cmos, {0x6900, 0x0000}, {0, 0}, 3, {{3488, 2616}, {1744, 1308}, {872, 654}}, "PLL-speed models M6800 and M6900"},
    {"M6901", CatalogueBridge::Cmos, {0x6901, 0x0000}, {0, 0}, 3, {{3488, 2616}, {1744, 1308}, {872, 654}}, "0x2C-sensor models M6801, M6901 and M6010"},
    {"M6B10", CatalogueBridge::Cmos, {0x6B10, 0x0000}, {0, 0}, 3, {{3584, 2748}, {1792, 1374}, {896, 684}}, "0x2C-sensor model M6B10 with speed line lengths"},
    {"MA010", CatalogueBridge::Cmos, {0xA010, 0x0000}, {0, 0}, 3, {{3584, 2748}, {1792, 1374}, {896, 684}}, "0x2C-sensor models (8, 9 and 10 megapixels)"},
    {"MA014", CatalogueBridge::Cmos, {0xA014, 0x0000}, {0, 0}, 3, {{4096, 3288}, {2048, 1644}, {1024, 822}}, "0x2E-sensor models (14 megapixels)"},
    {"MA131", CatalogueBridge::Cmos, {0xA131, 0x0000}, {0, 0}, 1, {{1280, 1024}}, "1.3-megapixel monochrome model MA131"},
    {"MA310", CatalogueBridge::Cmos, {0xA310, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "3.1-megapixel row-column models MA310 and MA312"},
    {"MA312", CatalogueBridge::Cmos, {0xA312, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "3.1-megapixel row-column models MA310 and MA312"},
    {"MB121", CatalogueBridge::Cmos, {0xB121, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB122", CatalogueBridge::Cmos, {0xB122, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB123", CatalogueBridge::Cmos, {0xB123, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB124", CatalogueBridge::Cmos, {0xB124, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB133", CatalogueBridge::Cmos, {0xB133, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB134", CatalogueBridge::Cmos, {0xB134, 0xB136}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB135", CatalogueBridge::Cmos, {0xB135, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1280 x 960 camera models with the 0x2402 sensor"},
    {"MB310", CatalogueBridge::Cmos, {0xB310, 0x0000}, {0, 0}, 2, {{2048, 1536}, {1024, 768}}, "2048 x 1536 camera model MB310"},
    {"MC010", CatalogueBridge::Cmos, {0xC010, 0x0000}, {0xD010, 0x0000}, 3, {{3584, 2746}, {1792, 1372}, {896, 680}}, "10-MP sensor family models"},
    {"MC014", CatalogueBridge::Cmos, {0xC014, 0xCB14}, {0xD014, 0xDB14}, 3, {{4096, 3286}, {2048, 1644}, {1024, 822}}, "14-MP sensor family models with two sensor revisions"},
    {"MC310", CatalogueBridge::Cmos, {0xC310, 0x0000}, {0xD310, 0x0000}, 2, {{2048, 1534}, {1024, 770}}, "3.1-MP sensor family models"},
    {"MC510", CatalogueBridge::Cmos, {0xC510, 0x0000}, {0xD510, 0x0000}, 3, {{2560, 1922}, {1280, 960}, {640, 480}}, "5.1-MP sensor family models"},
    {"MC850", CatalogueBridge::Cmos, {0xC850, 0x0000}, {0xD850, 0x0000}, 2, {{3328, 2548}, {1664, 1272}}, "10-MP sensor family models"},
    {"MF010", CatalogueBridge::Cmos, {0xF010, 0x0000}, {0, 0}, 3, {{3584, 2748}, {1792, 1374}, {896, 684}}, "0x2C-sensor models (8, 9 and 10 megapixels)"},
    {"MF014", CatalogueBridge::Cmos, {0xF014, 0x0000}, {0, 0}, 3, {{4096, 3288}, {2048, 1644}, {1024, 822}}, "0x2E-sensor models (14 megapixels)"},
    {"MF130", CatalogueBridge::Cmos, {0xF130, 0x0000}, {0, 0}, 3, {{1280, 1024}, {640, 512}, {320, 256}}, "Models with the paged 1.3 MP sensor"},
    {"MF132", CatalogueBridge::Cmos, {0xF132, 0x0000}, {0, 0}, 2, {{1280, 960}, {640, 480}}, "1.2 MP models with the 0x2402 sensor in other groups"},
    {"MF200", CatalogueBridge::Cmos, {0xF200, 0x0000}, {0, 0}, 2, {{1600, 1200}, {800, 600}}, "Row-column sensor models with listed windows"},
    {"MF310", CatalogueBridge::Cmos, {0xF310, 0x0000}, {0, 0}, 3, {{2048, 1536}, {1024, 768}, {680, 510}}, "Row-column sensor models with the window in ApplyRoi"},
    {"MF510", CatalogueBridge::Cmos, {0xF510, 0x0000}, {0, 0}, 3, {{2592, 1944}, {1280, 960}, {640, 480}}, "5.1-megapixel model MF510"},
    {"MF800", CatalogueBridge::Cmos, {0xF800, 0x0000}, {0, 0}, 3, {{3264, 2448}, {1600, 1200}, {800, 600}}, "0x2C-sensor models (8, 9 and 10 megapixels)"},
    {"MF900", CatalogueBridge::Cmos, {0xF900, 0x0000}, {0, 0}, 3, {{3488, 2616}, {1744, 1308}, {872, 654}}, "0x2C-sensor models (8, 9 and 10 megapixels)"},
    {"MFC15", CatalogueBridge::Cmos, {0xFC15, 0x0000}, {0, 0}, 8, {{1280, 720}, {1280, 720}, {1100, 800}, {1100, 800}, {1100, 800}, {1024, 768}, {1024, 768}, {1024, 768}}, "MFC15, the eight-mode 0x2E-sensor model"},
};
// clang-format on
const std::size_t kCatalogueCount = sizeof kCatalogue / sizeof kCatalogue[0];

// Resolves any of an entry's four ids to that entry. 0x1149 finds M1148 through its second row and
// 0x3B14 finds M3014 through the second id of its first row, so the name of an entry need not
// match the id asked for.
const CatalogueEntry* FindCatalogueEntry(std::uint16_t pid)
{
    // Zero fills the unused id slots. Without this check it would match the empty slot of the very
    // first entry.
    if (pid == 0) return nullptr;
    // Entries are tried in table order and the first match wins, so an id that is added twice
    // would only reach the earlier entry. The loop variable must stay a reference: the returned
    // address has to point into the table, not at a local copy.
    for (const CatalogueEntry& e : kCatalogue)
        for (std::uint16_t id : {e.firstRow[0], e.firstRow[1], e.secondRow[0], e.secondRow[1]})
            if (id == pid) return &e;
    // An unknown id is reported as null, so a caller has to test the result before using it.
    return nullptr;
}

namespace colour {
// The first three numbers are the default white balance and the other nine the colour matrix, row
// by row. Each matrix row adds up to 1, here 1.568188 - 0.353323 - 0.214865 = 1, so equal inputs
// in all three channels give equal outputs. Keep that sum when changing a coefficient, or neutral
// grey takes on a tint.
const ColourData k120F{
    {327, 256, 356}, {1.568188, -0.353323, -0.214865, -0.287717, 1.377412, -0.089695, -0.013719, -0.478024, 1.491743}};
// The outer gains relative to the middle one are 334/256 = 1.30 and 353/256 = 1.38. The last
// matrix row checks as -0.002111 - 0.526306 + 1.528417 = 1.
const ColourData k1187{
    {334, 256, 353}, {1.605827, -0.486844, -0.118983, -0.286934, 1.391442, -0.104508, -0.002111, -0.526306, 1.528417}};
// This white balance uses 100 as its middle value instead of 256, so its numbers compare only as
// ratios with the other sets: 115/100 = 1.15 and 122/100 = 1.22. ApplyHelperDefaults copies them
// without rescaling.
const ColourData k3Mp{{115, 100, 122},
                      {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386, 1.928278}};
// The first gain is a little over twice the middle one, 518/256 = 2.02, and the third is 427/256 =
// 1.67. The first row checks as 1.283077 - 0.326853 + 0.043776 = 1.
const ColourData k1189{{518, 256, 427},
                       {1.283077, -0.326853, 0.043776, -0.312312, 1.221577, 0.090735, -0.107046, -0.611722, 1.718768}};
// Ratios are 508/256 = 1.98 and 435/256 = 1.70. The middle row checks as -0.251091 + 1.55788 -
// 0.306789 = 1.
const ColourData k117C{{508, 256, 435},
                       {1.388534, -0.358121, -0.030413, -0.251091, 1.55788, -0.306789, 0.080729, -0.590243, 1.509514}};
// Both outer gains are equal, 457/256 = 1.79, so this set corrects the first and third channel
// alike and leaves the rest to the matrix.
const ColourData k110F{{457, 256, 457},
                       {1.435878, -0.262339, -0.173539, -0.267113, 1.464192, -0.197079, 0.097605, -0.607669, 1.510064}};
// Equal outer gains again, 450/256 = 1.76. The middle row adds up to 1.000001, which is only the
// rounding of the six decimals.
const ColourData k1106{{450, 256, 450},
                       {1.401976, -0.343364, -0.058612, -0.229086, 1.352875, -0.123788, 0.145635, -0.683079, 1.537444}};
// The middle gain is 252 here, neither 256 nor 100, and the first gain lies below it: 230/252 =
// 0.91. Code that takes the middle value as a fixed unit would misread this set.
const ColourData k1107{{230, 252, 255},
                       {1.277592, -0.365244, 0.087652, -0.20856, 1.316861, -0.108301, -0.02804, -0.556305, 1.584345}};
// The first gain is exactly twice the middle one, 512/256 = 2. The first diagonal coefficient is
// below 1, and the positive 0.291934 from the third channel brings the row back to 0.982777 -
// 0.274711 + 0.291934 = 1.
const ColourData k1208{{512, 256, 395},
                       {0.982777, -0.274711, 0.291934, -0.17684, 1.129312, 0.047528, 0.06142, -0.443626, 1.382207}};
// Ratios are 516/256 = 2.02 and 418/256 = 1.63. The last row checks as 0.108396 - 0.592409 +
// 1.484013 = 1.
const ColourData k1108{{516, 256, 418},
                       {1.358517, -0.385351, 0.026834, -0.140172, 1.18355, -0.043378, 0.108396, -0.592409, 1.484013}};
// The middle row has a diagonal of 2.074218, balanced by -0.339945 and -0.734273 to a sum of 1.
// Coefficients this large also amplify differences between channels, noise included.
const ColourData k117D{{502, 256, 427},
                       {1.797477, -0.398887, -0.398589, -0.339945, 2.074218, -0.734273, 0.080677, -0.698487, 1.61781}};
// Another set on the scale of 100: 153/100 = 1.53 and 171/100 = 1.71. The last row checks as
// -0.160369 - 0.515478 + 1.675847 = 1.
const ColourData k3018{{153, 100, 171},
                       {1.191714, -0.237004, 0.04529, -0.451213, 1.499421, -0.048208, -0.160369, -0.515478, 1.675847}};
// The matrix is real but the white balance is all zero, so ApplyHelperDefaults starts all three
// gains at 256 while get_DefaultWBGain still reports zeros. The first row adds up to 0.9999976, as
// its coefficients carry fewer decimals.
const ColourData k1188{{0, 0, 0},
                       {2.08355, -1.15422, 0.0706676, -0.373879, 1.91444, -0.540561, -0.0656124, -0.981795, 2.04741}};
// Ratios are 394/256 = 1.54 and 317/256 = 1.24. The last row takes almost a whole unit from the
// middle channel, and 0.08591 - 0.994807 + 1.908897 still gives 1.
const ColourData kTimingBlock{
    {394, 256, 317}, {1.552267, -0.517315, -0.034953, -0.304876, 1.656014, -0.351138, 0.08591, -0.994807, 1.908897}};
// The outer gains are nearly alike, 372/256 = 1.45 and 379/256 = 1.48. The middle row checks as
// -0.412542 + 1.377785 + 0.034757 = 1.
const ColourData k3MpUsb3{
    {372, 256, 379}, {1.343064, -0.187384, -0.15568, -0.412542, 1.377785, 0.034757, -0.140301, -0.412295, 1.552596}};
// Has the same white balance as k3Mp but a stronger matrix: the first diagonal is 1.80786 against
// 1.464067 there. A change to one set does not reach the other.
const ColourData kRowColumn{
    {115, 100, 122}, {1.80786, -0.802389, -0.0054749, -0.491062, 1.71535, -0.224286, -0.1532, -1.11831, 2.27151}};
// The default of ModelConstants, which lets the family layer read colour data without a null
// check. The zero white balance is replaced by 256 for each gain in ApplyHelperDefaults, but the
// zero matrix is copied unchanged.
const ColourData kNone{{0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
} // namespace colour

namespace {
// Each run gives a first index, a last index and an offset, both ends included. The runs cover 0
// to 255 without gap or overlap, and a change must keep it so. Neighbouring offsets differ by
// exactly 1: added to the index, a step down repeats one value and a step up skips one, so the
// curve never falls. Indexes 90 and 91, with offsets 4 and 3, both come to 94.
constexpr OffsetRun kRunsA[] = {{0, 0, 0},      {1, 2, -1},     {3, 4, -2},     {5, 5, -3},    {6, 15, -2},
                                {16, 30, -1},   {31, 33, 0},    {34, 48, 1},    {49, 52, 2},   {53, 59, 3},
                                {60, 76, 2},    {77, 82, 3},    {83, 90, 4},    {91, 99, 3},   {100, 107, 2},
                                {108, 115, 1},  {116, 121, 2},  {122, 128, 3},  {129, 134, 4}, {135, 141, 5},
                                {142, 147, 4},  {148, 153, 3},  {154, 160, 2},  {161, 166, 1}, {167, 172, 0},
                                {173, 178, -1}, {179, 193, -2}, {194, 215, -1}, {216, 255, 0}};
// Follows the same rules as kRunsA, with a deeper dip at the low end: offset -5 takes index 6 to 1
// and index 13 to 8. No sum drops below 0, since index 5 has -4 and index 2 has -2. From 216 on
// the offset is 0, so the top of the range stays as it is and 255 remains 255.
constexpr OffsetRun kRunsC[] = {
    {0, 0, 0},     {1, 1, -1},    {2, 2, -2},    {3, 4, -3},     {5, 5, -4},     {6, 13, -5},    {14, 31, -4},
    {32, 35, -3},  {36, 52, -2},  {53, 84, -1},  {85, 95, 0},    {96, 105, -1},  {106, 123, -2}, {124, 130, -1},
    {131, 138, 0}, {139, 148, 1}, {149, 162, 0}, {163, 175, -1}, {176, 193, -2}, {194, 215, -1}, {216, 255, 0}};
} // namespace

// Returns a reference that stays valid until the program ends, which matters because a camera
// keeps a pointer to the table's data.
const LookupTable& TableC()
{
    // The language runs this initialiser once, even if several threads make the first call
    // together. The run count comes from the array's size, so runs can be added without touching
    // this line.
    static const LookupTable t = TableFromRuns(kRunsC, sizeof kRunsC / sizeof kRunsC[0]);
    return t;
}

// Works like TableC, on the other run list. Building on first use also lets static initialisers in
// other files call it, whatever order the files start up in.
const LookupTable& TableA()
{
    // The run list is a compile-time constant, so it is ready however early this first call comes.
    static const LookupTable t = TableFromRuns(kRunsA, sizeof kRunsA / sizeof kRunsA[0]);
    return t;
}

// Forwards to the table of the same name in the lookup namespace, so descriptors can name all
// tables of this family in one place.
const LookupTable& TableB() { return lookup::TableB(); }

// Written out value by value instead of as runs. The first ten indexes give 0, index 10 gives 1,
// and from 224 upwards each index maps to itself.
const LookupTable& Table2402()
{
    // Position is meaning here: the value at place i is the output for input i. Adding or dropping
    // one number shifts all later outputs, so edits must replace values one for one and keep the
    // sequence from falling.
    static const LookupTable t = {
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   2,   2,   3,   3,   3,   4,   4,   5,   6,
        7,   8,   9,   10,  11,  13,  14,  15,  16,  17,  18,  19,  20,  21,  21,  22,  24,  25,  26,  27,  28,  29,
        31,  32,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  48,  49,  50,  52,  53,  54,  56,
        57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  75,  76,  77,  78,
        79,  81,  82,  83,  84,  85,  86,  88,  89,  90,  91,  92,  93,  94,  95,  96,  96,  97,  98,  99,  100, 101,
        102, 103, 104, 105, 106, 107, 107, 108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120, 121, 123, 124,
        125, 126, 127, 129, 130, 131, 132, 133, 135, 136, 137, 138, 139, 141, 142, 143, 144, 145, 146, 147, 148, 149,
        150, 151, 152, 153, 154, 155, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
        171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 190, 191, 192, 193,
        194, 195, 196, 198, 199, 200, 201, 202, 203, 204, 205, 207, 208, 209, 210, 211, 212, 213, 215, 216, 217, 218,
        219, 220, 221, 222, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
        242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
    };
    return t;
}

// Rises sooner than Table2402: only indexes 0 and 1 give 0, and index 9 already gives 5 where
// Table2402 still gives 0. From 223 upwards input and output are equal.
const LookupTable& TablePaged()
{
    // The rows hold 22 values each and the last holds 14, so 11 * 22 + 14 = 256. This is a quick
    // check after an edit.
    static const LookupTable t = {
        0,   0,   1,   1,   2,   2,   2,   3,   3,   5,   6,   7,   9,   10,  10,  11,  13,  14,  15,  16,  17,  18,
        19,  20,  21,  22,  23,  24,  25,  26,  27,  29,  30,  31,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,
        43,  44,  45,  46,  47,  48,  50,  51,  52,  53,  54,  56,  57,  58,  59,  60,  60,  61,  62,  63,  64,  65,
        66,  67,  68,  69,  69,  70,  71,  72,  73,  74,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  88,
        89,  90,  91,  92,  92,  93,  94,  95,  96,  97,  98,  99,  100, 100, 101, 102, 103, 104, 105, 106, 107, 108,
        109, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
        131, 132, 133, 134, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 147, 148, 149, 150, 151, 152,
        153, 154, 155, 155, 156, 157, 158, 159, 160, 161, 162, 162, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171,
        172, 173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 184, 185, 186, 187, 188, 189, 190, 191, 192, 194,
        195, 196, 197, 198, 199, 200, 201, 202, 204, 205, 206, 207, 208, 209, 210, 211, 213, 214, 215, 216, 217, 218,
        219, 220, 221, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
        242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
    };
    return t;
}

// Holds the low end down longest of the three written-out tables: indexes 0 to 12 give 0 and index
// 13 gives 1. From 222 upwards input and output are equal.
const LookupTable& TableVga()
{
    // Being const and shared by all cameras that name it, the table must not be adapted for one of
    // them; a model that needs another curve needs its own table.
    static const LookupTable t = {
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   2,   2,   4,   5,
        7,   8,   9,   10,  11,  12,  13,  14,  15,  17,  18,  19,  20,  21,  22,  23,  24,  26,  27,  28,  29,  31,
        32,  33,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  49,  50,  51,  52,  53,  55,  56,
        57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  77,  78,
        79,  80,  81,  82,  83,  84,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101,
        102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118, 119, 120, 121, 122, 123, 125,
        126, 127, 128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149,
        150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171,
        172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 187, 188, 189, 190, 191, 192, 193, 194,
        195, 196, 197, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 210, 211, 212, 213, 214, 215, 216, 217, 218,
        219, 220, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
        242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
    };
    return t;
}

} // namespace cmos
