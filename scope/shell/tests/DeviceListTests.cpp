/*
 * Checks how name rows become one device search pattern, how a capture device list is rebuilt from
 * faked enumeration results, and what the processor probe and the Base64 tables hold. The list
 * test carries one list pointer through its rebuilds, and each result tells whether the new list
 * differs from the one before, so its steps depend on their order. The fakes and the filter switch
 * are globals that the test sets between calls.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "shell/StartupChecks.h"

using namespace shelltest;

namespace {
std::vector<DeviceNameFlags> Rows(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> rows)
{
    std::vector<DeviceNameFlags> out;
    for (auto [part, name] : rows) {
        DeviceNameFlags r;
        r.namePart = part;
        r.displayName = name;
        out.push_back(r);
    }
    return out;
}
} // namespace

TEST(DevicePattern, JoinsRowsOrIsEmpty)
{
    const auto rows = Rows({{L"A", L""}, {L"B", L""}});
    EXPECT_EQ(BuildDevicePattern(rows, true), L"usb#(A)|(B).*\\global");
    EXPECT_EQ(BuildDevicePattern(rows, false), L"");
    EXPECT_EQ(BuildDevicePattern({}, true), L"");
    // Rows longer than any fixed buffer build the whole text.
    const std::wstring longPart(1500, L'x');
    const auto longRows = Rows({{longPart.c_str(), L""}, {L"B", L""}});
    EXPECT_EQ(BuildDevicePattern(longRows, true), L"usb#(" + longPart + L")|(B).*\\global");
}

TEST(DeviceList, NamesChangesAndNullFromStrovid)
{
    OuterDoubles doubles;
    CaptureDeviceEntry* list = nullptr;
    wchar_t id1[] = L"usb#vid_1_A_B#1\\global", id2[] = L"/dev/video0", name1[] = L"Friendly", name2[] = L"Webcam";
    FakeDevicesPresent = true;
    // The first id contains _A_ and so takes that row's name instead of Friendly; the second
    // matches neither row and keeps Webcam. The fourth entry lies behind the null id and must not
    // be listed.
    FakeDevices = {{id1, name1, 3}, {id2, name2, 3}, {nullptr, nullptr, 0}, {id2, name2, 1}};
    auto rows = Rows({{L"_A_", L"First row"}, {L"_B_", L"Second row"}});
    EXPECT_TRUE(RebuildDeviceList(list, rows));
    ASSERT_NE(list, nullptr);
    // Kind 3 takes the first matching row's name; the list ends at the first null id.
    EXPECT_STREQ(list[0].displayName, L"First row");
    EXPECT_STREQ(list[1].displayName, L"Webcam");
    EXPECT_EQ(list[2].deviceId, nullptr);
    ASSERT_EQ(EnumPatterns.size(), 1u);
    EXPECT_EQ(std::wstring(EnumPatterns[0] ? L"x" : L""), L"x");
    // Unchanged: false.
    EXPECT_FALSE(RebuildDeviceList(list, rows));
    // Only a display name changes: true.
    rows[0].displayName = L"Renamed";
    EXPECT_TRUE(RebuildDeviceList(list, rows));
    // A null friendly name becomes empty text.
    FakeDevices = {{id2, nullptr, 1}};
    EXPECT_TRUE(RebuildDeviceList(list, rows));
    EXPECT_STREQ(list[0].displayName, L"");
    // Nothing from Strovid: true only when there were devices.
    FakeDevicesPresent = false;
    EXPECT_TRUE(RebuildDeviceList(list, rows));
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(RebuildDeviceList(list, rows));
    // Filter off: no pattern.
    DeviceNameFilterOn = false;
    // Emptied so that the one pattern counted below comes from the next rebuild.
    EnumPatterns.clear();
    RebuildDeviceList(list, rows);
    // Put back before the assertion, which would leave the test early with the filter still off.
    DeviceNameFilterOn = true;
    ASSERT_EQ(EnumPatterns.size(), 1u);
    EXPECT_EQ(EnumPatterns[0], nullptr);
    FreeDeviceList(list);
}

TEST(StartupChecks, ProcessorAndBase64Tables)
{
#if defined(__x86_64__)
    const CpuDescription cpu = CpuIdProbe();
    EXPECT_TRUE(cpu.HasSse2()); // every x86-64 processor has it
    EXPECT_EQ(cpu.vendor.size(), 12u);
    // Four registers for each leaf from 0 up to the highest: a highest leaf of 13 gives 56 values.
    EXPECT_EQ(cpu.standardLeaves.size(), 4u * (cpu.highestLeaf + 1));
#endif
    int valid = 0;
    // The sum counts the characters only if each flag is 0 or 1.
    for (int c = 0; c < 256; ++c) valid += Base64Valid[static_cast<std::size_t>(c)];
    EXPECT_EQ(valid, 64);
    EXPECT_EQ(Base64Valid['='], 0);
    EXPECT_EQ(Base64Valid[0], 0);
    EXPECT_EQ(Base64Values['A'], 0);
    EXPECT_EQ(Base64Values['z'], 51);
    EXPECT_EQ(Base64Values['/'], 63);
    EXPECT_EQ((std::vector<int>{ThumbnailSizes[0], ThumbnailSizes[1], ThumbnailSizes[2], ThumbnailSizes[3]}),
              (std::vector<int>{112, 136, 44, 164}));
}
