#include <gtest/gtest.h>

#include "win/SimdCap.h"

#include "win/WinTypes.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>

namespace {

TEST(WinTypes, MulDivRoundsHalfAwayFromZeroAndFailsWithMinusOne)
{
    struct Case {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {3, 5, 2, 8},   // 7.5
        {-3, 5, 2, -8}, // -7.5
        {3, -5, 2, -8},
        {3, 5, -2, -8},
        {-3, -5, -2, -8},
        {-3, -5, 2, 8},
        {1, 1, 3, 0}, // 0.33
        {2, 1, 3, 1}, // 0.67
        {-2, 1, 3, -1},
        {7, 1, 2, 4}, // 3.5
        {5, 0, 7, 0},
        {100, 200, 0, -1}, // division by zero
        {0, 0, 0, -1},
        {INT_MAX, 2, 1, -1},                  // does not fit
        {INT_MIN, 1, 1, -1},                  // -2^31 is out of range too
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, // the 64-bit product does not overflow
        {65536, 65536, 2, -1},
        {46341, 46341, 1, -1}, // just above 2^31 - 1
        {46340, 46340, 1, 2147395600},
        {640, 96, 72, 853}, // 853.33: the usual DPI scaling
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(WinTypes, ColoursErrorsAndRecordLayoutsMatchWindows)
{
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u);
    EXPECT_EQ(GetRValue(0x00563412u), 0x12);
    EXPECT_EQ(GetGValue(0x00563412u), 0x34);
    EXPECT_EQ(GetBValue(0x00563412u), 0x56);
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), 0x800700EAu);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(MAKELONG(0x1234, 0xABCD), 0xABCD1234u);
    EXPECT_EQ(HIWORD(0xABCD1234u), 0xABCD);
    // Records written to files: field offsets as on Windows.
    EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfSize), 2u);
    EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfOffBits), 10u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biCompression), 16u);
    EXPECT_EQ(offsetof(BITMAPINFO, bmiColors), 40u);
    EXPECT_EQ(offsetof(GUID, Data4), 8u);
    EXPECT_EQ(offsetof(FILETIME, dwHighDateTime), 4u);
}

} // namespace

// The variable caps the vector paths at its value; unset or unknown leaves every path open,
// and a scoped cap puts back the one it found.
TEST(SimdCap, VariableCapsThePathsAndScopesRestore)
{
    constexpr const char* kName = "PELLIMO_SIMD_CAP_UNDER_TEST";
    struct Row {
        const char* value;
        win::SimdPath cap;
    };
    const Row rows[] = {{nullptr, win::SimdPath::Avx512},  {"avx512", win::SimdPath::Avx512},
                        {"avx2", win::SimdPath::Avx2},     {"sse4", win::SimdPath::Sse4},
                        {"scalar", win::SimdPath::Scalar}, {"AVX2", win::SimdPath::Avx512},
                        {"", win::SimdPath::Avx512}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            ::setenv(kName, row.value, 1);
        else
            ::unsetenv(kName);
        win::SimdCap cap(kName);
        EXPECT_EQ(cap.Cap(), row.cap);
        EXPECT_STREQ(win::SimdPathName(cap.Cap()), row.cap == win::SimdPath::Avx512 ? "avx512"
                                                   : row.cap == win::SimdPath::Avx2 ? "avx2"
                                                   : row.cap == win::SimdPath::Sse4 ? "sse4"
                                                                                    : "scalar");
        EXPECT_TRUE(cap.Allows(win::SimdPath::Scalar));
        EXPECT_EQ(cap.Allows(win::SimdPath::Sse4), row.cap != win::SimdPath::Scalar);
        EXPECT_EQ(cap.Allows(win::SimdPath::Avx2), row.cap == win::SimdPath::Avx2 || row.cap == win::SimdPath::Avx512);
        EXPECT_EQ(cap.Allows(win::SimdPath::Avx512), row.cap == win::SimdPath::Avx512);
        {
            win::ScopedSimdCap outer(cap, win::SimdPath::Scalar);
            EXPECT_FALSE(cap.Allows(win::SimdPath::Avx2));
            {
                win::ScopedSimdCap inner(cap, win::SimdPath::Avx2);
                EXPECT_TRUE(cap.Allows(win::SimdPath::Avx2));
                EXPECT_FALSE(cap.Allows(win::SimdPath::Avx512));
            }
            EXPECT_EQ(cap.Cap(), win::SimdPath::Scalar);
        }
        EXPECT_EQ(cap.Cap(), row.cap);
    }
    ::unsetenv(kName);
}

#if defined(__x86_64__)
// A dispatcher through the cap gets the widest build the processor runs within it and the cap
// keeps what it was told: one bit a path, cleared when read; a kernel without an AVX-512 build
// says AVX2 where the cap would allow AVX-512.
TEST(SimdCap, DispatchersTellThePathTheyTook)
{
    constexpr const char* kName = "PELLIMO_SIMD_TAKEN_UNDER_TEST";
    ::unsetenv(kName);
    win::SimdCap cap(kName);
    using Build = int (*)();
    const Build plain = [] { return 0; }, sse4 = [] { return 1; }, avx2 = [] { return 2; }, avx512 = [] { return 3; };
    const auto bit = [](win::SimdPath p) { return 1u << static_cast<int>(p); };
    EXPECT_EQ(cap.TakeTaken(), 0u);
    struct Row {
        win::SimdPath cap;
        bool has;       // the processor runs that path's build
        int withWidest; // build taken when all four exist
    };
    const Row rows[] = {{win::SimdPath::Scalar, true, 0},
                        {win::SimdPath::Sse4, win::ProcessorHasSse4(), 1},
                        {win::SimdPath::Avx2, win::ProcessorHasAvx2(), 2},
                        {win::SimdPath::Avx512, win::ProcessorHasX86v4(), 3}};
    for (const Row& row : rows) {
        if (!row.has) continue;
        SCOPED_TRACE(win::SimdPathName(row.cap));
        cap.Set(row.cap);
        EXPECT_EQ(win::OnCappedPath<Build>(cap, plain, sse4, avx2, avx512)(), row.withWidest);
        EXPECT_EQ(cap.TakeTaken(), bit(row.cap));
        EXPECT_EQ(cap.TakeTaken(), 0u);
        const int without = std::min(row.withWidest, 2);
        EXPECT_EQ(win::OnCappedPath<Build>(cap, plain, sse4, avx2, nullptr)(), without);
        EXPECT_EQ(cap.TakeTaken(), bit(static_cast<win::SimdPath>(without)));
        // Takes: only where the cap allows the path and the processor has it.
        EXPECT_FALSE(cap.Takes(row.cap, false));
        EXPECT_EQ(cap.TakeTaken(), 0u);
        EXPECT_TRUE(cap.Takes(row.cap, true));
        if (row.cap != win::SimdPath::Avx512) {
            EXPECT_FALSE(cap.Takes(win::SimdPath::Avx512, true));
        }
        cap.Took(win::SimdPath::Scalar);
        EXPECT_EQ(cap.TakeTaken(), bit(row.cap) | bit(win::SimdPath::Scalar));
    }
}
#endif
