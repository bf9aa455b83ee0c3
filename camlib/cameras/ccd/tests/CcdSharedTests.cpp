// The constant bodies the CCD families share.
#include <gtest/gtest.h>

#include "ccd/CcdShared.h"

// Checks the constant answers the CCD families share against fixed numbers. The gain range accepts
// null for every output, while the pixel size is looked up by resolution index: the half-size row
// doubles 6.45 to 12.9.
TEST(CcdSharedTest, QueryGainRangeAndPixelSize)
{
    EXPECT_EQ(ccd::QueryParamCcdA(0), 15);
    EXPECT_EQ(ccd::QueryParamCcdA(1), 15);
    std::uint16_t lo = 0, hi = 0, def = 0;
    EXPECT_EQ(ccd::get_ExpoAGainRangeCcd(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 500);
    EXPECT_EQ(def, 100);
    EXPECT_EQ(ccd::get_ExpoAGainRangeCcd(nullptr, nullptr, nullptr), S_OK);
    const ModelResolutionEntry rows[2] = {{1376, 1040, 1, 1}, {688, 520, 2, 1}};
    float x = 0, y = 0;
    EXPECT_EQ(ccd::get_PixelSizeCcdC(rows, 2, 1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 12.9f);
    EXPECT_FLOAT_EQ(y, 12.9f);
    x = 0;
    EXPECT_EQ(ccd::get_PixelSizeCcdC(rows, 2, 0, &x, nullptr), S_OK);
    EXPECT_FLOAT_EQ(x, 6.45f);
    // With two rows the valid indexes are 0 and 1, so 2 is refused.
    EXPECT_EQ(ccd::get_PixelSizeCcdC(rows, 2, 2, &x, &y), E_INVALIDARG);
    EXPECT_EQ(ccd::get_PixelSizeCcdC(rows, 2, 0, nullptr, nullptr), E_POINTER);
}
