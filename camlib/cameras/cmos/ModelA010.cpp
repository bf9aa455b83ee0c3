/*
 * Holds the per-camera tables that CModelA010 and its CMOS_2C_MODEL classes pass down to
 * CModel1188, whose code does the work. A camera is one constants function plus one data function,
 * and F010 shares DataA010. Other cameras take their resolution tables from these constants, so a
 * changed table reaches them too.
 */
#include "cmos/ModelA010.h"

using namespace cmos;

namespace {
const ModelResolutionEntry* const kResA010 = CModel1188::Constants1188().resolutions;
const ModelResolutionEntry kResF900[3] = {{3488, 2616, 1, 1}, {1744, 1308, 2, 1}, {872, 654, 4, 1}};
// The smaller sizes are not exact fractions: 3264 / 2 is 1632 but the row says 1600, so sizes have
// to be read from the table.
const ModelResolutionEntry kResF800[3] = {{3264, 2448, 1, 1}, {1600, 1200, 2, 1}, {800, 600, 4, 1}};

// The bring-up clock of these cameras: 96 pixel clocks a microsecond.
constexpr std::uint16_t kClock96[6] = {6, 1, 12, 1, 1, 24};
} // namespace

const ModelConstants& CModelA010::ConstantsA010()
{
    static const ModelConstants k = Constants2C(kResA010, 0x70000, range::k400a, QueryAnswers{5, 15, 48}, 0x80000029);
    return k;
}
const ModelConstants& CModelA010::ConstantsF010()
{
    // Differs from ConstantsA010 only in the last argument, 0x81000029 against 0x80000029.
    static const ModelConstants k = Constants2C(kResA010, 0x70000, range::k400a, QueryAnswers{5, 15, 48}, 0x81000029);
    return k;
}
const ModelConstants& CModelA010::ConstantsF900()
{
    static const ModelConstants k = Constants2C(kResF900, 0x6D000, range::k400b, QueryAnswers{5, 10, 52}, 0x81000029);
    return k;
}
const ModelConstants& CModelA010::ConstantsF800()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants2C(kResF800, 0x66000, range::k400b, QueryAnswers{5, 10, 52}, 0x81000029);
        // Set after the call because Constants2C is given no line length here.
        c.initialLineLength = 8500;
        return c;
    }();
    return k;
}

const Sensor2C& CModelA010::DataA010()
{
    // The start pairs, full size first, equal the x0 and y0 of kWindow6B10. The 96 belongs to
    // kClock96 and must change with it: a line of 6000 clocks lasts 6000 / 96 = 62.5 µs.
    static constexpr Sensor2C d{true,
                                {kClock96[0], kClock96[1], kClock96[2], kClock96[3], kClock96[4], kClock96[5]},
                                {{72, 8}, {80, 16}, {80, 12}},
                                {{6000, 4000, 3500, 3000, 2500, 1832},
                                 {5000, 3000, 2500, 2000, 1500, 916},
                                 {6000, 3500, 3000, 2500, 1800, 1208}},
                                {13168, 8584, 4792},
                                false,
                                96,
                                kGainLaw2C,
                                true};
    return d;
}
const Sensor2C& CModelA010::DataF900()
{
    // Has the same start pairs as Data6901, but a different clock, line lengths and gain law.
    static constexpr Sensor2C d{true,
                                {kClock96[0], kClock96[1], kClock96[2], kClock96[3], kClock96[4], kClock96[5]},
                                {{120, 74}, {84, 48}, {60, 28}},
                                {{8000, 4000, 3500, 3000, 2500, 2024},
                                 {5000, 3000, 2500, 1800, 1200, 812},
                                 {3000, 2000, 1800, 1500, 1250, 756}},
                                {12976, 8488, 4744},
                                false,
                                96,
                                kGainLaw2CB,
                                true};
    return d;
}
const Sensor2C& CModelA010::DataF800()
{
    // Has the same start pairs as Data6801; the clock and gain law are those of DataF900.
    static constexpr Sensor2C d{true,
                                {kClock96[0], kClock96[1], kClock96[2], kClock96[3], kClock96[4], kClock96[5]},
                                {{232, 158}, {156, 104}, {96, 54}},
                                {{6000, 3500, 3000, 2500, 2200, 1972},
                                 {3000, 2500, 2000, 1500, 1200, 800},
                                 {2500, 2000, 1600, 1300, 1000, 700}},
                                {12528, 8200, 4600},
                                false,
                                96,
                                kGainLaw2CB,
                                true};
    return d;
}
