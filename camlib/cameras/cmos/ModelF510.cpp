#include "cmos/ModelF510.h"

using namespace cmos;

const ModelConstants& CModelF510::ConstantsF510()
{
    static const ModelConstants k = [] {
        ModelConstants c = CModel1187::Constants1187();
        c.initialIndex = 1;
        c.colour = &colour::k120F;
        c.query = QueryAnswers{7, 20, 56};
        c.eepromWrite = ModelConstants{}.eepromWrite;
        c.eepromRead = ModelConstants{}.eepromRead;
        return c;
    }();
    return k;
}

const FiveMpCmos& CModelF510::DataF510()
{
    // The PLL's multiplier is the same at every index; the shutter's factor is the pixel
    // clock of the speed's PLL (24 x M / (2 x (register 18 + 1))).
    static constexpr FiveMpCmos d{
        {{24, 24, 24, 11},
         {20, 20, 20, 7},
         {24, 24, 24, 8},
         {24, 24, 24, 7},
         {20, 20, 20, 5},
         {28, 28, 28, 7},
         {16, 16, 16, 3},
         {16, 16, 16, 3}},
        0,
        {{24, 30, 32, 36, 40, 42, 48}, {24, 30, 32, 36, 40, 42, 48}, {24, 30, 32, 36, 40, 42, 48}},
        468,
        {{640, 1860}, {500, 1680}},
        48};
    return d;
}
