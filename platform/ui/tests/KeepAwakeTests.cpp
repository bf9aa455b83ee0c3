#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ui/KeepAwake.h"

namespace {

// Without the seam the buses are asked; a machine without them (CI) only traces, and the
// service still follows the requests so that a release comes when due.
TEST(KeepAwake, FollowsTheRequestsWithOrWithoutABus)
{
    ui::KeepAwake& k = ui::KeepAwake::Instance();
    k.Set(true, true);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_TRUE(k.ScreenHeld());
    k.Set(true, false);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_FALSE(k.ScreenHeld());
    k.Set(false, false);
    EXPECT_FALSE(k.SystemHeld());

    std::vector<std::pair<bool, bool>> seen;
    auto previous = ui::KeepAwake::SetSeam([&](bool a, bool b) { seen.emplace_back(a, b); });
    k.Set(false, false);
    k.Set(true, false);
    k.Set(true, false);
    k.Set(false, false);
    ui::KeepAwake::SetSeam(previous);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

} // namespace
