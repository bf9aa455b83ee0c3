#include "cmos/Model0A51.h"

using namespace cmos;

namespace {
// No default white balance; the matrix the camera reports as its default colour matrix.
const ColourData kColour0A51{{0, 0, 0},
                             {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448}};
} // namespace

const ModelConstants& CModel0A51::Constants0A51()
{
    static const ModelConstants k = [] {
        ModelConstants c = CModel1187::Constants1187();
        c.initialIndex = 1;
        c.colour = &kColour0A51;
        c.query = query::k5_18_60;
        c.eepromWrite = ModelConstants{}.eepromWrite;
        c.eepromRead = ModelConstants{}.eepromRead;
        c.storedFlags = 0x80000029;
        return c;
    }();
    return k;
}

const FiveMpCmos& CModel0A51::Data0A51()
{
    // The PLL runs at 12 x M / P pixel clocks a microsecond; register 18 takes P - 1.
    static constexpr FiveMpCmos d{
        {{24, 28, 28, 23},
         {28, 30, 30, 23},
         {16, 20, 22, 11},
         {18, 22, 24, 11},
         {21, 24, 26, 11},
         {24, 28, 30, 11},
         {20, 28, 30, 7},
         {16, 16, 16, 3}},
        0,
        {{12, 14, 16, 18, 21, 24, 30}, {14, 15, 20, 22, 24, 28, 42}, {14, 15, 22, 24, 26, 30, 45}},
        468,
        {{640, 1860}, {500, 1680}}};
    return d;
}
