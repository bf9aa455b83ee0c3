/*
 * Checks the clock and the Win32-style events together, since Sleep, the tick counts and timed
 * waits are expected to follow one clock. The event tests go from polling on one thread, where a
 * timeout of 0 returns the state at once, to threads that block until another thread signals them.
 * To show that a blocked thread was left alone, one test reads its state and switch count from
 * Linux's /proc. Each event test creates and closes its own handles, so no event outlives its
 * test.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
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
        // Only the two sleeps move virtual time, so the count is exactly 5000 + 200 + 30 = 5230;
        // real time would add a varying amount.
        EXPECT_EQ(GetTickCount() - t0, 230u);
        EXPECT_EQ(GetTickCount64(), 5230u);
    }
    // Real time again: far from the virtual start and moving forward, never backwards.
    ULONGLONG a = GetTickCount64();
    ULONGLONG b = GetTickCount64();
    // Equality is allowed because both reads can fall within the same millisecond.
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

    // Created signalled (third argument TRUE), so the first wait succeeds without a SetEvent and
    // uses the signal up.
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
    // The higher index is signalled first, so a result of 1 shows that the lowest signalled index
    // is reported, not the earliest signal.
    SetEvent(h[2]);
    SetEvent(h[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    // h[0] is still unset, so this wait times out. It must leave the auto-reset h[2] signalled,
    // because nothing sets h[2] again before the next wait for all.
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(h[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h[2], 0), WAIT_TIMEOUT) << "wait-all consumed the auto-reset event";
    for (HANDLE e : h) CloseHandle(e);
}

TEST(Events, WaitIsEndedByAnotherThread)
{
    HANDLE h[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The signal may come before or during the wait; a manual-reset event stays set, so either
    // order ends with index 1.
    std::thread t([&] { SetEvent(h[1]); });
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    t.join();
    for (HANDLE e : h) CloseHandle(e);
}

namespace {

// The thread's state letter and its voluntary context switches, from /proc.
char ThreadState(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread name in parentheses may itself hold spaces or ')', so the last ')' counts: in "7
    // (a) b) S 1" the state S lies two characters after it. Text that is empty or cut short gives
    // '?'.
    const auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

long VoluntarySwitches(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    // Matching at position 0 keeps out the nonvoluntary_ctxt_switches line. The prefix is 24
    // characters long, and stol skips the blank before the number.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// Blocks until the thread sleeps (in its wait, once it has begun it).
void UntilAsleep(const std::atomic<long>& tid)
{
    while (tid.load() == 0 || ThreadState(tid.load()) != 'S') std::this_thread::yield();
}

} // namespace

// A transport signals its own events many times a frame; threads blocked on other events
// must not be woken for them. The blocked waits still end on their own events, a wait for
// all of them only on the last.
TEST(Events, BlockedWaitsWakeOnlyForTheirOwnEvents)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr), b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE c = CreateEventW(nullptr, TRUE, FALSE, nullptr), other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<long> anyTid{0}, allTid{0};
    std::atomic<DWORD> anyResult{WAIT_FAILED}, allResult{WAIT_FAILED};
    std::thread any([&] {
        // Stored before the wait, because UntilAsleep takes 0 to mean that the thread has not
        // started yet.
        anyTid = static_cast<long>(syscall(SYS_gettid));
        const HANDLE h[2] = {a, b};
        anyResult = WaitForMultipleObjects(2, h, FALSE, INFINITE);
    });
    std::thread all([&] {
        allTid = static_cast<long>(syscall(SYS_gettid));
        const HANDLE h[2] = {a, c};
        // Ten minutes: a timed wait is covered as well as an endless one, yet the timeout is far
        // too long to end it here.
        allResult = WaitForMultipleObjects(2, h, TRUE, 600000);
    });
    UntilAsleep(anyTid);
    UntilAsleep(allTid);
    // Counted only once both threads sleep, so the switches on their way into the wait stay out of
    // the difference.
    const long any0 = VoluntarySwitches(anyTid), all0 = VoluntarySwitches(allTid);
    for (int i = 0; i < 1000; ++i) {
        SetEvent(other);
        // Takes the signal back, so that each of the 1000 rounds signals an unset event.
        EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
        std::this_thread::yield();
    }
    // Each needless wake-up is a switch: a thousand signals of another event would show.
    EXPECT_LT(VoluntarySwitches(anyTid) - any0, 10);
    EXPECT_LT(VoluntarySwitches(allTid) - all0, 10);

    // Signals b and not a: both threads wait on the auto-reset a, and either could have taken it.
    SetEvent(b);
    any.join();
    EXPECT_EQ(anyResult.load(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "the ended wait consumed its auto-reset event";
    SetEvent(c);
    // The signal of c may wake the thread briefly; once it sleeps again, the result must still
    // hold its initial WAIT_FAILED.
    UntilAsleep(allTid);
    EXPECT_EQ(allResult.load(), WAIT_FAILED) << "a wait for all ended with one of its two events";
    SetEvent(a);
    all.join();
    EXPECT_EQ(allResult.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    // The finished wait for all used up the auto-reset a but leaves the manual-reset c signalled.
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);

    // A wait that timed out leaves nothing behind for a later signal to reach.
    EXPECT_EQ(WaitForSingleObject(other, 1), WAIT_TIMEOUT);
    SetEvent(other);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    for (HANDLE e : {a, b, c, other}) CloseHandle(e);
}

TEST(Events, TimedOutWaitUnderVirtualClockCostsNoWallTime)
{
    win::ScopedVirtualClock vc;
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD t0 = GetTickCount();
    auto wall0 = std::chrono::steady_clock::now();
    // Nothing signals the event, so only the timeout can end the wait: 60 virtual seconds must
    // pass in under 5 real ones.
    EXPECT_EQ(WaitForSingleObject(e, 60000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount() - t0, 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wall0, std::chrono::seconds(5));
    CloseHandle(e);
}
