#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "ui/KeepAwake.h"
#include "ui/testing/DialogDoubles.h"

namespace {

// The buses are asked; a machine without them (CI) only traces, and the service still
// follows the requests so that a release comes when due.
TEST(KeepAwake, FollowsTheRequestsWithOrWithoutABus)
{
    ui::KeepAwake& k = ui::KeepAwake::Instance();
    ui::BusInhibitors buses;
    std::optional<win::HostRef<ui::AwakeInhibitors>::Scoped> onTheBuses(std::in_place, ui::TheAwakeInhibitors, &buses);
    k.Set(true, true);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_TRUE(k.ScreenHeld());
    k.Set(true, false);
    EXPECT_TRUE(k.SystemHeld());
    EXPECT_FALSE(k.ScreenHeld());
    k.Set(false, false);
    EXPECT_FALSE(k.SystemHeld());

    onTheBuses.reset();
    ui::test::SeenAwakeRequests requests;
    k.Set(false, false);
    k.Set(true, false);
    k.Set(true, false);
    k.Set(false, false);
    EXPECT_EQ(requests.seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

TEST(KeepAwakeUnset, ARequestStopsTheProgramInsteadOfDoingNothing)
{
    ASSERT_FALSE(ui::TheAwakeInhibitors.IsSet());
    ui::KeepAwake& k = ui::KeepAwake::Instance();
    ASSERT_FALSE(k.SystemHeld());
    EXPECT_DEATH(k.Set(true, false), "AwakeInhibitors was used before start-up set it");
}

} // namespace
