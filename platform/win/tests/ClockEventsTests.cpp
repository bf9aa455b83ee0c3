#include <gtest/gtest.h>

#include <thread>

#include "win/Clock.h"
#include "win/Events.h"

TEST(Clock, VirtualSleepAdvancesTickCountAtOnceAndRealClockComesBack)
{
    {
        win::ScopedVirtualClock vc(5000);
        DWORD t0 = GetTickCount();
        EXPECT_EQ(t0, 5000u);
        Sleep(200);
        Sleep(30);
        EXPECT_EQ(GetTickCount() - t0, 230u);
        EXPECT_EQ(GetTickCount64(), 5230u);
    }
    // Real time again: far from the virtual start and moving forward, never backwards.
    ULONGLONG a = GetTickCount64();
    ULONGLONG b = GetTickCount64();
    EXPECT_GE(b, a);
    EXPECT_FALSE(win::CurrentClock().IsVirtual());
}

TEST(Events, ManualResetStaysSignalledAutoResetWakesOneWait)
{
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "an auto-reset event is consumed by the wait";
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_FALSE(CloseHandle(manual)) << "a closed handle is no event any more";
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
}

TEST(Events, MultiWaitReportsFirstSignalledAndWaitAllNeedsEvery)
{
    HANDLE h[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                   CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SetEvent(h[2]);
    SetEvent(h[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(h[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h[2], 0), WAIT_TIMEOUT) << "wait-all consumed the auto-reset event";
    for (HANDLE e : h) CloseHandle(e);
}

TEST(Events, WaitIsEndedByAnotherThread)
{
    HANDLE h[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread t([&] { SetEvent(h[1]); });
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    t.join();
    for (HANDLE e : h) CloseHandle(e);
}

TEST(Events, TimedOutWaitUnderVirtualClockCostsNoWallTime)
{
    win::ScopedVirtualClock vc;
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD t0 = GetTickCount();
    auto wall0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e, 60000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - t0, 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wall0, std::chrono::seconds(5));
    CloseHandle(e);
}
