/*
 * Stores raw values under a registry key, loads the measurement settings and compares the
 * resulting globals: limits, fallbacks for missing or mistyped values, the column layout, and a
 * save followed by a load. The fixture gives each test an empty key and an open handle for
 * planting and probing values. The globals are shared by the whole process, so teardown deletes
 * the key and resets them. One test watches the settings folder to count file replacements, and
 * the size test needs no stored values and so stands outside the fixture.
 */
#include "MeasureTestSupport.h"
#include "measure/MeasureText.h"
#include "win/Registry.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mtest::EnsureMeasureSettings();
        std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
        // Deleting before creating keeps values left by an interrupted run out of the test. The
        // result is ignored, since the key need not exist yet.
        RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(key);
        std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
        RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        mtest::ResetMeasureDefaults();
    }
    void Dword(const wchar_t* name, std::int32_t v)
    {
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    // The byte count is separate from the vector so that a test can store a block of the wrong
    // length. It must not exceed four times the element count, because that many bytes are read
    // from the vector.
    void Binary(const wchar_t* name, const std::vector<std::int32_t>& v, DWORD bytes)
    {
        RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(v.data()), bytes);
    }
    // Passes no data buffer, so only presence is tested and a value of any type counts.
    bool Exists(const wchar_t* name)
    {
        DWORD type, size = 0;
        return RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    }
    HKEY key = nullptr;
};

TEST_F(SettingsTest, StoredValuesAreClampedAsTheTableSays)
{
    struct Case {
        const wchar_t* name;
        std::int32_t stored;
        // A callable rather than a value, because the global must be read after each load and not
        // while the table is built.
        std::function<std::int32_t()> loaded;
        std::int32_t want;
    };
    // Two treatments appear. Some values fall back to one fixed value from either side: the
    // scale-bar pen width gives 8 for both 1 and 65 but keeps 64. Others go to the nearer limit:
    // LINE_arrow2 9 becomes 5 and LINE_arrow1 -4 becomes 0.
    const std::vector<Case> cases = {
        {L"RECTANGLE_label", 12, [] { return KindStyles[StyleRectangle].label; }, 9},
        {L"RECTANGLE_label", 0, [] { return KindStyles[StyleRectangle].label; }, 0},
        {L"RECTANGLE_label", 300, [] { return KindStyles[StyleRectangle].label; }, 9},
        {L"CURVE2_label", 2, [] { return KindStyles[StyleCurve2].label; }, 16},
        {L"LINEMULTI_label", 25, [] { return KindStyles[StyleLineMulti].label; }, 19},
        {L"SCALEBAR_logpen.lopnWidth.x", 1, [] { return ScalebarDefaults.logpen.lopnWidth.x; }, 8},
        {L"SCALEBAR_logpen.lopnWidth.x", 65, [] { return ScalebarDefaults.logpen.lopnWidth.x; }, 8},
        {L"SCALEBAR_logpen.lopnWidth.x", 64, [] { return ScalebarDefaults.logpen.lopnWidth.x; }, 64},
        {L"SCALEBAR_fontsize", -1, [] { return ScalebarDefaults.fontSize; }, 144},
        {L"TEXT_logfont.lfHeight", 200, [] { return TextDefaults.logfont.lfHeight; }, -144},
        {L"TEXT_logfont.lfHeight", -2, [] { return TextDefaults.logfont.lfHeight; }, -4},
        {L"TEXT_logfont.lfHeight", 12, [] { return TextDefaults.logfont.lfHeight; }, 12},
        {L"TEXT_logfont.lfWeight", 600, [] { return TextDefaults.logfont.lfWeight; }, 400},
        {L"LINE_arrow2", 9, [] { return LineArrow2; }, 5},
        {L"LINE_arrow1", -4, [] { return LineArrow1; }, 0},
        {L"ANGLE_logpen.lopnStyle", 7,
         [] { return static_cast<std::int32_t>(KindStyles[StyleAngle].logpen.lopnStyle); }, 0},
        {L"Decimal", 9, [] { return Decimals; }, 6},
    };
    for (const Case& c : cases) {
        Dword(c.name, c.stored);
        ASSERT_TRUE(LoadMeasureSettings());
        EXPECT_EQ(c.loaded(), c.want) << std::string(c.name, c.name + wcslen(c.name)) << " stored " << c.stored;
    }
}

TEST_F(SettingsTest, MissingOrWrongTypeReadsAsDefault)
{
    ASSERT_TRUE(LoadMeasureSettings());
    EXPECT_EQ(KindStyles[StyleArc].label, 2);
    // The size covers the digit and its terminator, so the string is well formed and only its type
    // is wrong for a number.
    RegSetValueEx(key, L"ARC_label", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"7"), 2 * sizeof(wchar_t));
    ASSERT_TRUE(LoadMeasureSettings());
    EXPECT_EQ(KindStyles[StyleArc].label, 2);
    std::wstring longFace(40, L'x');
    RegSetValueEx(key, L"TEXT_logfont.lfFaceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(longFace.c_str()),
                  static_cast<DWORD>((longFace.size() + 1) * sizeof(wchar_t)));
    // Taken before the load that follows, since that load writes the same global. The stored name
    // has 40 characters, too many for the 32-unit field.
    std::wstring defaultFace = U16ToWide(TextDefaults.logfont.lfFaceName, 32);
    ASSERT_TRUE(LoadMeasureSettings());
    EXPECT_EQ(U16ToWide(TextDefaults.logfont.lfFaceName, 32), defaultFace);
}

TEST_F(SettingsTest, ColumnLayoutValidation)
{
    // Both bad orders have the full 13 entries, 52 bytes, so only their content can be refused:
    // one repeats 2 and lacks 3, the other holds 13 where 12 is the highest column.
    std::vector<std::int32_t> repeated = {0, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<std::int32_t> thirteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
    std::vector<std::int32_t> reversed = {0, 1, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (const auto* order : {&repeated, &thirteen}) {
        Binary(L"MeasureListOrder", *order, 52);
        ASSERT_TRUE(LoadMeasureSettings());
        for (int i = 0; i < 13; ++i) EXPECT_EQ(MeasureListColumns.order[i], i);
    }
    Binary(L"MeasureListOrder", reversed, 52);
    std::vector<std::int32_t> widths(13, 50);
    // The 77 is a marker in memory. The width block is stored with 51 bytes, one short of 13 * 4,
    // and the marker must outlast the read.
    MeasureListColumns.width[3] = 77;
    Binary(L"MeasureListWidth", widths, 51);
    ASSERT_TRUE(ReadMeasureSettings());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(MeasureListColumns.order[i], reversed[static_cast<std::size_t>(i)]);
    EXPECT_EQ(MeasureListColumns.width[3], 77);
}

TEST_F(SettingsTest, SaveLoadCycleRestoresValuesAndDropsDefaultLayout)
{
    ASSERT_TRUE(LoadMeasureSettings());
    KindStyles[StyleLine].logpen.lopnColor = 0x123456;
    KindStyles[StyleEllipse].label = 14;
    LineArrow2 = 4;
    ScalebarDefaults.rotate = 2;
    TextDefaults.logfont.lfWeight = 700;
    WideToU16(L"Serif Face", TextDefaults.logfont.lfFaceName, 32);
    Decimals = 4;
    LabelName = 0;
    MeasureListColumns.width[5] = 99;
    SaveMeasureSettings();
    EXPECT_FALSE(Exists(L"MeasureListOrder"));
    EXPECT_FALSE(Exists(L"MeasureListVisible"));
    EXPECT_TRUE(Exists(L"MeasureListWidth"));
    // Wipes the globals, so the values checked below can only have come from the registry.
    mtest::ResetMeasureDefaults();
    ASSERT_TRUE(LoadMeasureSettings());
    EXPECT_EQ(KindStyles[StyleLine].logpen.lopnColor, 0x123456u);
    EXPECT_EQ(KindStyles[StyleEllipse].label, 14);
    EXPECT_EQ(LineArrow2, 4);
    EXPECT_EQ(ScalebarDefaults.rotate, 2);
    EXPECT_EQ(TextDefaults.logfont.lfWeight, 700);
    EXPECT_EQ(U16ToWide(TextDefaults.logfont.lfFaceName, 32), L"Serif Face");
    EXPECT_EQ(Decimals, 4);
    EXPECT_EQ(LabelName, 0);
    EXPECT_EQ(MeasureListColumns.width[5], 99);
    MeasureListColumns.visible[4] = 0;
    SaveMeasureSettings();
    EXPECT_TRUE(Exists(L"MeasureListVisible"));
}

// Every rename that puts a new settings file in place, seen by the kernel.
TEST_F(SettingsTest, SaveRewritesTheSettingsFileOnce)
{
    ASSERT_TRUE(LoadMeasureSettings());
    Decimals = 3;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(xdg);
    const std::string folder = std::string(xdg) + "/brennomar";
    // Non-blocking, so the read loop ends once the queue is empty instead of waiting for another
    // event. The watch starts after the load, which keeps the fixture's own registry writes out of
    // the count.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Both halves of each rename, so that the kernel does not merge repeated events.
    ASSERT_GE(inotify_add_watch(fd, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    SaveMeasureSettings();
    int renames = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::strcmp(e->name, "hkcu.reg") == 0) ++renames;
            // Events vary in length: each header is followed by len bytes of name, padding
            // included.
            p += sizeof(inotify_event) + e->len;
        }
    close(fd);
    EXPECT_EQ(renames, 1);
    mtest::ResetMeasureDefaults();
    ASSERT_TRUE(LoadMeasureSettings());
    EXPECT_EQ(Decimals, 3);
}

TEST(Settings, DpiDerivedSizes)
{
    mtest::EnsureMeasureSettings();
    EXPECT_EQ(HandleHalfSize, 3);
    EXPECT_DOUBLE_EQ(HitTolerance, 3.2);
    EXPECT_EQ(ScaleToDpi(96), 96);
    // 96 pixels are one inch at 96 DPI, and an inch has 72 points.
    EXPECT_EQ(PixelsToPoints(96), 72);
    EXPECT_EQ(LabelModeCaptions[14], MeasureString("ids_sheet4") + L"+" + MeasureString("ids_perimeter"));
    EXPECT_NE(MeasureCursor(CursorMove194), nullptr);
    EXPECT_NE(MeasureCursor(CursorCrosshair555), nullptr);
}

} // namespace
