// Work done in a child process: what it answers comes back; a crash, an abort, a memory or
// time limit ends only the child; and the FITS road refuses header bytes the standard does
// not allow before the compression library sees them.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "GravielTestUtil.h"
#include "graviel/ChildRun.h"
#include "lingrel/Lingrel.h"

using namespace gvtest;
using graviel::child::Answer;
using graviel::child::Limits;
using graviel::child::Reply;

namespace {
long ResidentPages(void* room, std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (!room || ::mincore(room, bytes, in.data()) != 0) return -1;
    long n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}
} // namespace

TEST(ChildRun, AnswersComeBackAndEveryKindOfEndIsAFailure)
{
    const struct {
        const char* what;
        void (*body)(Answer&);
        bool ok;
        std::size_t answer; // bytes of 0x5A answered
    } cases[] = {
        // The room's pages come as they are written, or all at once when asked; the child
        // answers only when its room is as it should be.
        {"answer",
         [](Answer& a) {
             void* room = a.Make(3 << 20);
             if (ResidentPages(room, 3 << 20) == 0) std::memset(room, 0x5A, 3 << 20);
         },
         true, 3 << 20},
        {"answer in pages made at once",
         [](Answer& a) {
             void* room = a.Make(3 << 20, true);
             if (ResidentPages(room, 3 << 20) == (3 << 20) / ::sysconf(_SC_PAGESIZE)) std::memset(room, 0x5A, 3 << 20);
         },
         true, 3 << 20},
        {"no answer", [](Answer&) {}, true, 0},
        {"segfault", [](Answer&) { ::raise(SIGSEGV); }, false, 0},
        {"abort after answering",
         [](Answer& a) {
             std::memset(a.Make(16), 0x5A, 16);
             std::abort();
         },
         false, 0},
        {"exception", [](Answer&) { throw std::runtime_error("x"); }, false, 0},
        // Far past the memory limit: the allocation fails in the child, not in the caller.
        {"memory",
         [](Answer&) {
             std::vector<std::uint8_t> big(std::size_t(4) << 30);
             big[big.size() - 1] = 1;
         },
         false, 0},
        // An answer past its limit is refused, and the caller sees none.
        {"answer too large",
         [](Answer& a) {
             if (!a.Make(std::size_t(65) << 20)) std::memset(a.Make(8), 0x5A, 8);
         },
         true, 8},
    };
    for (const auto& c : cases) {
        Reply reply;
        Limits limits;
        limits.memoryBytes = std::uint64_t(64) << 20;
        EXPECT_EQ(graviel::child::Run(
                      limits, [&](Answer& a) { c.body(a); }, reply, nullptr),
                  c.ok)
            << c.what;
        if (!c.ok) continue;
        ASSERT_EQ(reply.size(), c.answer) << c.what;
        for (std::size_t i = 0; i < reply.size(); i += 4093) ASSERT_EQ(reply.data()[i], 0x5A) << c.what;
    }
}

TEST(ChildRun, AnAnswerWrittenInPlacesComesBackWithZerosElsewhereAndIsTheCallersToChange)
{
    // Written: a few bytes near the start, a run across the first huge-page boundary, the last byte.
    constexpr std::size_t size = (5 << 20) + 3, runFrom = (2 << 20) - 5000, runTo = (2 << 20) + 9000;
    Reply reply;
    ASSERT_TRUE(graviel::child::Run(
        Limits{},
        [&](Answer& a) {
            auto* room = static_cast<std::uint8_t*>(a.Make(size));
            std::memset(room + 10, 0x5A, 7);
            std::memset(room + runFrom, 0x5A, runTo - runFrom);
            room[size - 1] = 0x5A;
        },
        reply, nullptr));
    ASSERT_EQ(reply.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        const bool written = (i >= 10 && i < 17) || (i >= runFrom && i < runTo) || i == size - 1;
        ASSERT_EQ(reply.data()[i], written ? 0x5A : 0) << i;
    }
    const std::size_t kept = reply.size();
    auto* mine = static_cast<std::uint8_t*>(reply.Release());
    mine[0] = 1;
    mine[kept - 1] = 2;
    EXPECT_EQ(mine[0] + mine[kept - 1], 3);
    graviel::child::Unmap(mine, kept);
}

TEST(ChildRun, AChildPastItsTimeIsKilled)
{
    Reply reply;
    Limits limits;
    limits.seconds = 1;
    EXPECT_FALSE(graviel::child::Run(
        limits,
        [](Answer&) {
            volatile unsigned long spins = 0;
            for (;;) spins = spins + 1;
        },
        reply, nullptr));
}

// A child forked while another thread held a lock it needs waits forever: asleep on a lock
// that sleeps, running on one that spins. Under AddressSanitizer that lock can be one of its
// runtime's (which locks nothing around fork), so such a child is started again there;
// elsewhere it fails at its time limit.
TEST(ChildRun, AChildForkedWhileALockWasHeldIsStartedAgainUnderTheSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool retried = true;
#else
    constexpr bool retried = false;
#endif
    for (const bool spins : {false, true}) {
        std::mutex held;
        std::atomic<bool> spinHeld{true};
        held.lock();
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        // Let the lock go once the first child has its copy of it, held.
        std::thread owner([&] {
            char byte = 0;
            while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
            }
            held.unlock();
            spinHeld = false;
        });
        Reply reply;
        Limits limits;
        limits.seconds = 3;
        const bool ok = graviel::child::Run(
            limits,
            [&](Answer& a) {
                const char byte = 1;
                if (::write(started[1], &byte, 1) != 1) std::abort();
                if (spins) {
                    while (spinHeld) ::sched_yield();
                } else {
                    std::lock_guard<std::mutex> lock(held);
                }
                static_cast<std::uint8_t*>(a.Make(4))[0] = 7;
            },
            reply, nullptr);
        owner.join();
        ::close(started[0]);
        ::close(started[1]);
        EXPECT_EQ(ok, retried) << (spins ? "spinning" : "asleep");
        if (retried) {
            ASSERT_EQ(reply.size(), 4u);
            EXPECT_EQ(reply.data()[0], 7);
        }
    }
}

namespace {
std::vector<std::uint8_t> FitsOf(const char* name)
{
    TempDir dir;
    auto rgb = MakeRgb24(20, 12);
    EXPECT_NE(Graviel_Save(dir.File(name).c_str(), rgb.get(), nullptr), 0);
    return ReadFile(dir.Narrow(name));
}
} // namespace

TEST(ChildRun, FitsHeaderBytesOutsidePrintableAsciiAreRefusedAsDamaged)
{
    const auto sound = FitsOf("a.fits");
    // The comment of the second card (BITPIX), its value, and the padding after END (never read).
    const struct {
        std::size_t at;
        std::uint8_t byte;
        bool opens;
    } cases[] = {{80 + 40, 0xC3, false}, {80 + 41, 0xA9, false}, {80 + 70, 0x01, false},
                 {80 + 79, 0x7F, false}, {80 + 50, 0x7E, true},  {2879, 0xFF, true}};
    ImageInfo ok{};
    ASSERT_TRUE(Own(Graviel_OpenMemory(sound.data(), sound.size(), &ok)));
    for (const auto& c : cases) {
        auto bytes = sound;
        bytes[c.at] = c.byte;
        ImageInfo info{};
        DibPtr image = Own(Graviel_OpenMemory(bytes.data(), bytes.size(), &info));
        EXPECT_EQ(bool(image), c.opens) << c.at;
        if (!c.opens) {
            EXPECT_TRUE(std::wstring(info.errorText).rfind(lingrel_string("ids_graviel_damaged"), 0) == 0)
                << c.at << ": " << std::wstring(info.errorText);
        }
    }
}
