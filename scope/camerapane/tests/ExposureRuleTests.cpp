/*
 * Checks how exposure times in microseconds are mapped to slider positions, turned into text,
 * parsed from typed text and edited in dialogs. The rule tests call plain functions with fixed
 * inputs, mostly at the edges of a range, where rounding and clamping show. The dialog tests then
 * drive the same kind of conversion through real controls: they set the texts, call Accept or Spin
 * and read m_result or the text back. Message boxes are caught by a handler that is installed for
 * the length of a test, so refusals can be counted and no user is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camerapane/CameraExposureDeviceDlg.h"
#include "camerapane/CameraPaneState.h"
#include "camerapane/ExposureTime.h"
#include "camerapane/ExposureTimeDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "zarvix_flags.h"

// Time grows with the cube of the position: 500 of 1000 gives 0.5 cubed times 1,000,000 = 125,000
// µs. Position 46 would give 97 µs, below the minimum, so the scale starts at 47, and that first
// position gives exactly 100 rather than the 103 of the formula. Position 48 gives 110.59, cut to
// 110. Times outside the range land on the nearest end.
TEST(ExposureRules, SliderMappingOverOneMillionMicroseconds)
{
    constexpr std::uint32_t lo = 100, hi = 1000000;
    EXPECT_EQ(ExposureSliderMin(lo, hi), 47u);
    EXPECT_EQ(ExposureSliderMax(hi), 1000u);
    struct {
        std::uint32_t pos, us;
    } toTime[] = {{47, 100}, {1000, 1000000}, {500, 125000}, {48, 110}};
    for (const auto& c : toTime) EXPECT_EQ(SliderPosToExposure(c.pos, lo, hi), c.us) << c.pos;
    struct {
        std::uint32_t us, pos;
    } toPos[] = {{10000, 215}, {1, 47}, {100, 47}, {5000000, 1000}, {1000000, 1000}};
    for (const auto& c : toPos) EXPECT_EQ(ExposureToSliderPos(c.us, lo, hi), c.pos) << c.us;
}

TEST(ExposureRules, AValueSetFromTheSliderReadsBackAtItsPosition)
{
    // Position 48 of 100..1000000 µs gives 110 µs, whose cube root lies just below 48.
    EXPECT_EQ(ExposureToSliderPos(110, 100, 1000000), 48u);
    // The ranges take in a scale that starts at 1 µs and a maximum of 2,000,000,000 µs, close to
    // the top of a signed 32-bit number.
    const struct {
        std::uint32_t lo, hi;
    } ranges[] = {{100, 1000000}, {10, 5000000}, {32, 2000000000u}, {1, 1000}, {64, 15000}};
    for (const auto& r : ranges) {
        const std::uint32_t low = ExposureSliderMin(r.lo, r.hi), n = ExposureSliderMax(r.hi);
        for (std::uint32_t pos = low; pos <= n; ++pos) {
            const std::uint32_t value = SliderPosToExposure(pos, r.lo, r.hi);
            const std::uint32_t back = ExposureToSliderPos(value, r.lo, r.hi);
            // Where two positions give one value either shows it; otherwise the very position.
            ASSERT_EQ(SliderPosToExposure(back, r.lo, r.hi), value) << r.lo << ".." << r.hi << " @" << pos;
            // When the position before gives another value, this one is the first with its value
            // and must come back exactly. The test for pos > low keeps pos - 1 from falling off
            // the scale.
            if (pos > low && SliderPosToExposure(pos - 1, r.lo, r.hi) != value) {
                ASSERT_EQ(back, pos) << r.lo << ".." << r.hi << " value " << value;
            }
        }
    }
}

// All times map to position 1 here, even 200 µs in the middle of the range, and so does a range of
// 0 to 0.
TEST(ExposureRules, MaximumBelowOneMillisecondKeepsAOnePositionScale)
{
    // A network camera may report a maximum under 1000 µs.
    // The scale has the one position 1, which stands for the minimum; nothing divides by 0.
    EXPECT_EQ(ExposureSliderMax(500), 1u);
    EXPECT_EQ(ExposureSliderMin(10, 500), 1u);
    EXPECT_EQ(SliderPosToExposure(1, 10, 500), 10u);
    EXPECT_EQ(ExposureToSliderPos(200, 10, 500), 1u);
    EXPECT_EQ(ExposureToSliderPos(0, 0, 0), 1u);
}

// Up to and including one minute the text is in milliseconds alone; one microsecond more switches
// to minutes. Parts that are zero are dropped, so 3,600,000,000 µs is just "1h", and a fraction is
// written only when there are odd microseconds.
TEST(ExposureRules, TimeTexts)
{
    struct {
        std::uint64_t us;
        const wchar_t* text;
    } cases[] = {
        {999, L"0.999ms"},          {1000, L"1ms"},        {12345, L"12.345ms"},       {60000000, L"60000ms"},
        {60000001, L"1m0.001ms"},   {61000000, L"1m1s"},   {90500000, L"1m30s500ms"},  {3600000000, L"1h"},
        {3600000001, L"1h0.001ms"}, {3660000000, L"1h1m"}, {3601500000, L"1h1s500ms"}, {3600000500, L"1h0.500ms"}};
    for (const auto& c : cases) EXPECT_EQ(FormatExposureTime(c.us), c.text) << c.us;
    // The wide form keeps the zero parts and pads them, but still leaves out hours and minutes for
    // a time as short as one second.
    EXPECT_EQ(FormatExposureTimeWide(3600000000), L"1h00m00s000.000ms");
    EXPECT_EQ(FormatExposureTimeWide(1000000), L"1000.000ms");
}

// Both limits belong to the smaller dialog: exactly one minute still gives kind 0 and exactly one
// hour still gives kind 1.
TEST(ExposureRules, DialogByMaximum)
{
    struct {
        std::uint64_t max;
        int kind;
    } cases[] = {{60000000, 0}, {60000001, 1}, {3600000000, 1}, {3600000001, 2}};
    for (const auto& c : cases) EXPECT_EQ(ExposureDialogKind(c.max), c.kind) << c.max;
}

TEST(ExposureRules, DeviceVariantAndFormatGroup)
{
    // Combinations have types of their own: 0x10 gives 3 and 0x40 gives 6, but both together give
    // 7, and with 0x20 added the type is 4.
    struct {
        std::uint32_t caps;
        int type;
    } network[] = {{0x70, 4}, {0x10, 3}, {0x40, 6}, {0x50, 7}, {0, 2}};
    for (const auto& c : network) EXPECT_EQ(NetworkDeviceType(c.caps), c.type) << c.caps;
    EXPECT_EQ(CaptureDeviceType(1, false), 5);
    EXPECT_EQ(CaptureDeviceType(3, true), 5);
    EXPECT_EQ(CaptureDeviceType(2, true), 10);
    // With a first argument of 0 the second one decides between types 1 and 9.
    EXPECT_EQ(CaptureDeviceType(0, true), 1);
    EXPECT_EQ(CaptureDeviceType(0, false), 9);
    EXPECT_EQ(NativeDeviceType(FLAG_TRIGGER1), 8);
    // A trigger flag outweighs FLAG_MONO, which alone leaves the type at 0.
    EXPECT_EQ(NativeDeviceType(FLAG_TRIGGER2 | FLAG_MONO), 8);
    EXPECT_EQ(NativeDeviceType(FLAG_MONO), 0);
    // The result is not a count of the flags: four of them in the first case give 1, while RAW8,
    // RAW12 and RAW16 give 2.
    struct {
        ModelFlags flags;
        int format;
    } formats[] = {{FLAG_CMY12 | FLAG_RAW8 | FLAG_RAW10 | FLAG_RAW12, 1},
                   {FLAG_RAW8, 0},
                   {0, 0},
                   {FLAG_RAW8 | FLAG_RAW12, 1},
                   {FLAG_RAW8 | FLAG_RAW12 | FLAG_RAW16, 2},
                   {FLAG_RAW8 | FLAG_YUV444, 0}}; // bit 29 is not a format here
    for (const auto& c : formats) EXPECT_EQ(NativeFormatType(c.flags), c.format) << std::hex << c.flags;
    EXPECT_EQ(DeviceTypeOfName(L"quennetcheckgain"), 7);
    EXPECT_EQ(DeviceTypeOfName(L"Trigger"), 0);
    // A null name is allowed and gives type 0.
    EXPECT_EQ(DeviceTypeOfName(nullptr), 0);
}

// The typed number is rounded to the nearest microsecond: 12.3456 ms is 12345.6 µs and becomes
// 12346, while 12.3454 becomes 12345. Rounding also matters for 1.001, whose product with 1000 can
// fall just under 1001 in floating point. The text 5000000 means 5,000,000,000 µs, more than 32
// bits hold, so the range has to be checked before the conversion. Unlike the cooler's parser,
// this one calls "inf" and "nan" invalid.
TEST(ExposureRules, TypedMillisecondsAreRangeCheckedBeforeConversion)
{
    constexpr std::uint32_t lo = 100, hi = 1000000;
    struct {
        const char* text;
        ExposureTextResult result;
        std::uint32_t us;
    } cases[] = {{"12.3456", ExposureTextResult::Accepted, 12346},
                 {"12.3454", ExposureTextResult::Accepted, 12345},
                 {"1.001", ExposureTextResult::Accepted, 1001},
                 {"  1000 ", ExposureTextResult::Accepted, 1000000},
                 {"0.05", ExposureTextResult::OutOfRange, 0},
                 {"12a", ExposureTextResult::Invalid, 0},
                 {"", ExposureTextResult::Empty, 0},
                 {"   ", ExposureTextResult::Empty, 0},
                 {"-5", ExposureTextResult::OutOfRange, 0},
                 {"1e30", ExposureTextResult::OutOfRange, 0},
                 {"inf", ExposureTextResult::Invalid, 0},
                 {"nan", ExposureTextResult::Invalid, 0},
                 {"5000000", ExposureTextResult::OutOfRange, 0}};
    for (const auto& c : cases) {
        std::uint32_t v = 0;
        EXPECT_EQ(ParseExposureMilliseconds(c.text, lo, hi, &v), c.result) << c.text;
        // The output value is compared only for accepted texts; after a refusal nothing is
        // required of it.
        if (c.result == ExposureTextResult::Accepted) {
            EXPECT_EQ(v, c.us) << c.text;
        }
    }
}

namespace {
// Collects message texts in place of showing boxes and answers OK at once, so a refusing dialog
// does not block the test. The handler holds this object's address, so the object must stay where
// it is until the destructor puts the previous handler back.
struct Boxes {
    std::vector<wxString> texts;
    ui::MessageBoxHandler previous;
    Boxes()
    {
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
    }
    ~Boxes() { ui::SetMessageBoxHandler(previous); }
};
} // namespace

TEST(ExposureDialogs, MillisecondDialogMessagesAndSpin)
{
    Boxes boxes;
    CExposureTimeDlg dlg(nullptr, 100, 1000000, 12345);
    EXPECT_EQ(GetDlgItemText(&dlg, IDC_EXPTIME_MS), "12.345");
    // One step of the spin is one microsecond.
    dlg.Spin(+1);
    EXPECT_EQ(GetDlgItemText(&dlg, IDC_EXPTIME_MS), "12.346");
    SetDlgItemText(&dlg, IDC_EXPTIME_MS, "0.05");
    EXPECT_FALSE(dlg.Accept());
    // The size is asserted before the first entry is read, since indexing an empty vector is
    // undefined.
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The refusal names both limits as exposure texts: 100 µs is "0.100ms" and 1,000,000 µs is
    // "1000ms".
    EXPECT_TRUE(boxes.texts[0].Contains("0.100ms")) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].Contains("1000ms")) << boxes.texts[0];
    SetDlgItemText(&dlg, IDC_EXPTIME_MS, "12a");
    EXPECT_FALSE(dlg.Accept());
    SetDlgItemText(&dlg, IDC_EXPTIME_MS, "");
    EXPECT_FALSE(dlg.Accept());
    ASSERT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(boxes.texts[1], wxString(lingrel_string("ids_exptimeinvalid")));
    EXPECT_EQ(boxes.texts[2], wxString(lingrel_string("ids_exptimeempty")));
    SetDlgItemText(&dlg, IDC_EXPTIME_MS, "12.3456");
    ASSERT_TRUE(dlg.Accept());
    EXPECT_EQ(dlg.m_result, 12346u);
    // A typed valid time moves the spin: a step goes on from it.
    dlg.Spin(-1);
    EXPECT_EQ(GetDlgItemText(&dlg, IDC_EXPTIME_MS), "12.345");
}

TEST(ExposureDialogs, OkOnTheUnchangedTextKeepsTheStartValue)
{
    // Dialogs opened at a few values, then every start value from 100 µs to 100 ms as the
    // spin shows it: OK on the text as shown keeps each one.
    for (std::uint32_t start : {1001u, 1003u, 4097u, 8193u, 99999u, 1000000u}) {
        CExposureTimeDlg dlg(nullptr, 100, 1000000, start);
        ASSERT_TRUE(dlg.Accept()) << start;
        EXPECT_EQ(dlg.m_result, start) << GetDlgItemText(&dlg, IDC_EXPTIME_MS);
    }
    CExposureTimeDlg dlg(nullptr, 100, 1000000, 100);
    // One dialog is reused for all 99,901 values. It opens at 100 and steps by one microsecond per
    // round, so its text stays in step with the loop variable; a single value lost to rounding
    // shows up as a mismatch.
    for (std::uint32_t start = 100; start <= 100000; ++start) {
        ASSERT_TRUE(dlg.Accept()) << start;
        ASSERT_EQ(dlg.m_result, start) << GetDlgItemText(&dlg, IDC_EXPTIME_MS);
        dlg.Spin(+1);
    }
    // The minute dialog's millisecond field rounds the same way.
    CExposureTimeMDlg m(nullptr, 100, 3600000000u, 1001);
    // The other fields are blanked so that the millisecond field alone makes up the result; blank
    // fields count as zero.
    SetDlgItemText(&m, IDC_EXPTIME_M, "");
    SetDlgItemText(&m, IDC_EXPTIME_S, "");
    SetDlgItemText(&m, IDC_EXPTIME_US, "");
    SetDlgItemText(&m, IDC_EXPTIME_MS, "1.001");
    ASSERT_TRUE(m.Accept());
    EXPECT_EQ(m.m_result, 1001u);
}

TEST(ExposureDialogs, MinuteAndHourDialogs)
{
    Boxes boxes;
    CExposureTimeMDlg m(nullptr, 100, 3600000000u, 1000);
    // Both start at -1, so the zeros expected below must have been written by SpinRange.
    int low = -1, high = -1;
    m.SpinRange(IDC_EXPTIME_M_SPIN, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    SetDlgItemText(&m, IDC_EXPTIME_M, "59");
    SetDlgItemText(&m, IDC_EXPTIME_S, "59");
    SetDlgItemText(&m, IDC_EXPTIME_MS, "");
    SetDlgItemText(&m, IDC_EXPTIME_US, "");
    ASSERT_TRUE(m.Accept());
    // 59 minutes and 59 seconds are 3599 s, or 3,599,000,000 µs, which fits an unsigned 32-bit
    // number but not a signed one.
    EXPECT_EQ(m.m_result, 3599000000u);
    SetDlgItemText(&m, IDC_EXPTIME_US, "1.5"); // the microseconds take digits only
    EXPECT_FALSE(m.Accept());
    EXPECT_EQ(boxes.texts.size(), 1u);

    CExposureTimeHDlg h(nullptr, 100, 4000000000u, 1000);
    for (int id : {IDC_EXPTIME_M, IDC_EXPTIME_S, IDC_EXPTIME_MS, IDC_EXPTIME_US}) SetDlgItemText(&h, id, "");
    // Cut to 32 bits the product would be 1,105,032,704, which lies inside the allowed range, so
    // only a check before the conversion can refuse it.
    SetDlgItemText(&h, IDC_EXPTIME_H, "1.5"); // 5,400,000,000 µs does not fit
    EXPECT_FALSE(h.Accept());
    SetDlgItemText(&h, IDC_EXPTIME_H, "-1");
    EXPECT_FALSE(h.Accept());
    SetDlgItemText(&h, IDC_EXPTIME_H, "1e300");
    EXPECT_FALSE(h.Accept());
    // One box came from the minute dialog and one from each of the three refused hour texts.
    EXPECT_EQ(boxes.texts.size(), 4u);
    SetDlgItemText(&h, IDC_EXPTIME_H, "1");
    ASSERT_TRUE(h.Accept());
    EXPECT_EQ(h.m_result, 3600000000u);
}

// The value is a power of two in seconds, as DirectShow defines it: -5 is 1/32 s = 31.250 ms, -13
// is 1/8192 s, rounded to 0.122 ms, and 0 is one full second.
TEST(ExposureRules, DirectShowExposureTexts)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {{-5, "31.250ms"}, {-13, "0.122ms"}, {0, "1000.000ms"}};
    for (const auto& c : cases) EXPECT_EQ(CCameraExposureUvcDlg::DirectShowExposureText(c.value), c.text) << c.value;
}
