/*
 * Checks how CameraHooks delivers events to registered callbacks. Hooks pair a plain function with
 * a context pointer, and the tests pass a Seen record through that pointer to count calls and keep
 * the last values. One test expects a result hook to be cleared by its first delivery, the other
 * expects field change hooks to stay registered and be called again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "helper/CameraHooks.h"

namespace {

// The values are overwritten by a later call, so they show which delivery came last, while calls
// shows how many there were.
struct Seen {
    std::vector<int> values;
    int calls = 0;
};

} // namespace

// A one-push result reaches the camera object once: the frame that measured it takes the
// hook, and a second result (a frame measuring again before a new one-push) finds none.
TEST(CameraHooks, EachOnePushResultAnswersOnce)
{
    CameraHooks hooks;
    Seen tempTint, gains, offsets;
    // The lambdas capture nothing, which lets them convert to plain function pointers; the record
    // has to arrive through p.
    hooks.tempTintResultHook = {[](int t, int tint, void* p) {
                                    auto* s = static_cast<Seen*>(p);
                                    ++s->calls;
                                    s->values = {t, tint};
                                },
                                &tempTint};
    hooks.whiteBalanceGainResultHook = {[](const std::int32_t g[3], void* p) {
                                            auto* s = static_cast<Seen*>(p);
                                            ++s->calls;
                                            s->values = {g[0], g[1], g[2]};
                                        },
                                        &gains};
    hooks.blackBalanceResultHook = {[](const std::uint16_t o[3], void* p) {
                                        auto* s = static_cast<Seen*>(p);
                                        ++s->calls;
                                        s->values = {o[0], o[1], o[2]};
                                    },
                                    &offsets};
    const std::int32_t g[3] = {11, 12, 13}, g2[3] = {1, 1, 1};
    const std::uint16_t o[3] = {21, 22, 23}, o2[3] = {2, 2, 2};
    // The second round sends different numbers, so a wrong second delivery would show in the
    // values as well as in the count.
    for (int round = 0; round < 2; ++round) {
        CameraHooks::NotifyTempTintResult(round ? 1000 : 6500, round ? 5 : -40, &hooks);
        CameraHooks::NotifyWhiteBalanceGainResult(round ? g2 : g, &hooks);
        CameraHooks::NotifyBlackBalanceResult(round ? o2 : o, &hooks);
    }
    EXPECT_EQ(tempTint.calls, 1);
    EXPECT_EQ(tempTint.values, (std::vector<int>{6500, -40}));
    EXPECT_EQ(gains.calls, 1);
    EXPECT_EQ(gains.values, (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(offsets.calls, 1);
    EXPECT_EQ(offsets.values, (std::vector<int>{21, 22, 23}));
    EXPECT_EQ(hooks.tempTintResultHook.fn, nullptr);
    EXPECT_EQ(hooks.whiteBalanceGainResultHook.fn, nullptr);
    EXPECT_EQ(hooks.blackBalanceResultHook.fn, nullptr);
}

// A field change is told every time, each field through its own hook; without hooks (or
// without the object) nothing is called.
TEST(CameraHooks, FieldChangesAreToldEveryTimeThroughTheirOwnHook)
{
    CameraHooks hooks;
    // These calls have no expectation of their own; they pass by returning without calling through
    // an empty hook or a null object.
    CameraHooks::NotifyFlatFieldChanged(&hooks);
    CameraHooks::NotifyDarkFieldChanged(&hooks);
    CameraHooks::NotifyFlatFieldChanged(nullptr);
    CameraHooks::NotifyTempTintResult(1, 2, nullptr);
    Seen flat, dark;
    // Both hooks share this function, so only the context pointer tells them apart. Two flat calls
    // against one dark call would expose swapped hooks.
    const auto count = [](void* p) { ++static_cast<Seen*>(p)->calls; };
    hooks.flatFieldChangedHook = {count, &flat};
    hooks.darkFieldChangedHook = {count, &dark};
    CameraHooks::NotifyFlatFieldChanged(&hooks);
    CameraHooks::NotifyFlatFieldChanged(&hooks);
    CameraHooks::NotifyDarkFieldChanged(&hooks);
    EXPECT_EQ(flat.calls, 2);
    EXPECT_EQ(dark.calls, 1);
}
