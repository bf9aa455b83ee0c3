/*
 * Checks how stored profile values become a ScopeSettings: what an empty store gives, how numbers
 * out of range and untidy texts are corrected, and what a changed UI style writes back. The
 * fixture and the tests share one branch of the registry, emptied before each case, so a stored
 * value cannot reach the next case. Most cases write one entry through the fixture's profile and
 * then read the whole settings again. The last test goes through a ScopeAppState instead, whose
 * own profile is pointed at the same key.
 */
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "shell/ShellSettings.h"
#include "win/Registry.h"

class SettingsStore : public testing::Test {
protected:
    void SetUp() override
    {
        // Deletes the parent of the key that the profile uses, so everything below it goes as
        // well. The tests with loops call SetUp again by hand to get the same empty store for each
        // case.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
    }
    // Both readers fill the same object, the general settings first. The H, F and 9 given here are
    // fallbacks: with nothing stored, PrintHeader comes back as H and PrintFontSize as 9.
    ScopeSettings Read(bool astronomy)
    {
        ScopeSettings s;
        ReadAllSettings(profile, astronomy, 0, s);
        ReadPrintSettings(profile, L"H", L"F", 96, 9, s);
        return s;
    }
    win::Profile profile;
};

TEST_F(SettingsStore, EmptyStoreGivesEveryDefault)
{
    // Both modes run because some defaults depend on the mode: TitleExtExt is png with astronomy
    // and tif without, FilenameFormat 0 or 4, and RGBGain follows the flag itself.
    for (bool astronomy : {false, true}) {
        const ScopeSettings s = Read(astronomy);
        EXPECT_EQ(s.LanguageName, L"auto");
        EXPECT_EQ(s.SplashWnd, 1);
        EXPECT_EQ(s.DblclickFolders, 1);
        EXPECT_EQ(s.AutoMeasurePane, 1);
        EXPECT_EQ(s.StartupCameraPane, 1);
        EXPECT_TRUE(s.Centigrade);
        EXPECT_EQ(s.RGBGain, astronomy);
        EXPECT_EQ(s.AutoExpoPolicy, 1);
        EXPECT_EQ(s.AeMaxExpTime, 350);
        EXPECT_EQ(s.AeMaxGain, 500);
        EXPECT_EQ(s.SeqStart, 1);
        EXPECT_EQ(s.RecordFormat, 4);
        EXPECT_EQ(s.LimitFrame, 1000);
        EXPECT_EQ(s.LimitTime, 60);
        EXPECT_EQ(s.RecordSubdir, 6);
        EXPECT_TRUE(s.bAutoastroTimes);
        EXPECT_EQ(s.AutoastroTimes, 100);
        EXPECT_EQ(s.AutoastroInteval, 6);
        EXPECT_EQ(s.MaxRecentFiles, 4);
        EXPECT_EQ(s.clrGrid, 255u);
        EXPECT_EQ(s.MouseHv, -1);
        EXPECT_TRUE(s.StitchScrollMode);
        EXPECT_EQ(s.TitleExtExt, astronomy ? L"png" : L"tif");
        EXPECT_EQ(s.FilenameFormat, astronomy ? 0 : 4);
        EXPECT_EQ(s.PrintHeader, L"H");
        EXPECT_EQ(s.PrintFontSize, 9);
        EXPECT_EQ(s.PrnItem, 1);
        if (astronomy) {
            EXPECT_EQ(s.Target, L"NA");
        }
    }
}

TEST_F(SettingsStore, StoredValuesAreBroughtIntoRange)
{
    // The rows show two ways of correcting a number. Some entries are clamped, as UIStyle 11
    // becomes 10, while others fall back to the default, as AeMaxExpTime 5000 stays but 5001 gives
    // 350. Zero can differ from a negative number: LimitFrame -5 gives 0, but 0 gives 1.
    struct Case {
        const wchar_t* section;
        const wchar_t* entry;
        int stored;
        // A lambda without captures converts to this plain function pointer, so each row carries
        // its own way to pick out the field it checks.
        int (*read)(const ScopeSettings&);
        int expected;
    } cases[] = {
        {L"Record", L"LimitFrame", -5, [](const ScopeSettings& s) { return s.LimitFrame; }, 0},
        {L"Record", L"LimitFrame", 0, [](const ScopeSettings& s) { return s.LimitFrame; }, 1},
        {L"Record", L"LimitFrame", 2000000, [](const ScopeSettings& s) { return s.LimitFrame; }, 1000000},
        {L"Record", L"LimitTime", -5, [](const ScopeSettings& s) { return s.LimitTime; }, 0},
        {L"Record", L"LimitTime", 0, [](const ScopeSettings& s) { return s.LimitTime; }, 1},
        {L"Record", L"LimitTime", 40000, [](const ScopeSettings& s) { return s.LimitTime; }, 36000},
        {L"Settings", L"AeMaxExpTime", 5, [](const ScopeSettings& s) { return s.AeMaxExpTime; }, 350},
        {L"Settings", L"AeMaxExpTime", 5000, [](const ScopeSettings& s) { return s.AeMaxExpTime; }, 5000},
        {L"Settings", L"AeMaxExpTime", 5001, [](const ScopeSettings& s) { return s.AeMaxExpTime; }, 350},
        {L"Settings", L"AeMaxExpTime", -1, [](const ScopeSettings& s) { return s.AeMaxExpTime; }, 350},
        {L"Settings", L"AeMaxGain", 99, [](const ScopeSettings& s) { return int{s.AeMaxGain}; }, 500},
        {L"Settings", L"EndPoint", -1, [](const ScopeSettings& s) { return s.EndPoint; }, 1},
        {L"Settings", L"UIStyle", 11, [](const ScopeSettings& s) { return s.UIStyle; }, 10},
        {L"Settings", L"UIStyle", -3, [](const ScopeSettings& s) { return s.UIStyle; }, 0},
        {L"Settings", L"MaxRecentFiles", 17, [](const ScopeSettings& s) { return s.MaxRecentFiles; }, 16},
        {L"Settings", L"MaxRecentFiles", -2, [](const ScopeSettings& s) { return s.MaxRecentFiles; }, 0},
        {L"Autoastro", L"AutoastroTimes", -1, [](const ScopeSettings& s) { return s.AutoastroTimes; }, 99999},
        {L"Autoastro", L"AutoastroTimes", 0, [](const ScopeSettings& s) { return s.AutoastroTimes; }, 1},
        {L"Autoastro", L"AutoastroInteval", 4000, [](const ScopeSettings& s) { return s.AutoastroInteval; }, 3600},
        {L"Record", L"Subdir", 8, [](const ScopeSettings& s) { return s.RecordSubdir; }, 7},
        {L"Auto", L"Subdir", -1, [](const ScopeSettings& s) { return s.AutoSubdir; }, 2},
        {L"Settings", L"AutoExpoPolicy", 4, [](const ScopeSettings& s) { return s.AutoExpoPolicy; }, 1},
        {L"imgMouse", L"hv", -7, [](const ScopeSettings& s) { return s.MouseHv; }, -1},
        {L"Ruler", L"GridStyle", 9, [](const ScopeSettings& s) { return s.GridStyle; }, 3},
        {L"PrintPage", L"FontSize", -16, [](const ScopeSettings& s) { return s.PrintFontSize; }, 12},
        {L"PrintPage", L"FontSize", 5, [](const ScopeSettings& s) { return s.PrintFontSize; }, 9},
        {L"PrintPage", L"FontSize", 80, [](const ScopeSettings& s) { return s.PrintFontSize; }, 9},
    };
    for (const Case& c : cases) {
        SetUp();
        profile.WriteProfileInt(c.section, c.entry, c.stored);
        // The section, entry and stored number go into the message, since the loop would otherwise
        // not tell which row failed. The rows are read with astronomy on.
        EXPECT_EQ(c.read(Read(true)), c.expected) << wxString(c.section) << "/" << wxString(c.entry) << "=" << c.stored;
    }
}

TEST_F(SettingsStore, TextsAreCleanedAndWrongTypesCountAsAbsent)
{
    // Blanks in front are dropped, the text ends at the next blank and letters become small: "
    // JPG x" gives jpg. Blanks alone count as no extension and give tif, the default of
    // Read(false).
    const std::pair<const wchar_t*, const wchar_t*> extensions[] = {
        {L"  JPG x", L"jpg"}, {L"", L"tif"}, {L"  ", L"tif"}};
    for (auto [stored, expected] : extensions) {
        SetUp();
        profile.WriteProfileString(L"titleext", L"ext", stored);
        EXPECT_EQ(Read(false).TitleExtExt, expected) << "\"" << wxString(stored) << "\"";
    }
    SetUp();
    profile.WriteProfileString(L"Record", L"Title", L"  M<3>1: \"a/b\\c|d?e*  ");
    profile.WriteProfileString(L"Settings", L"Target", L"");
    // An integer stored as text, and a text stored as an integer, read as their defaults.
    profile.WriteProfileString(L"Settings", L"AeMaxExpTime", L"1000");
    profile.WriteProfileInt(L"Settings", L"External", 5);
    const ScopeSettings s = Read(true);
    EXPECT_EQ(s.RecordTitle, L"M31 abcde");
    EXPECT_EQ(s.Target, L"NA");
    EXPECT_EQ(s.AeMaxExpTime, 350);
    EXPECT_EQ(s.External, L"");
}

TEST_F(SettingsStore, ApplyUiStyleClampsStoresAndWrites)
{
    shelltest::OuterDoubles doubles; // the skin's step is not this test's
    ScopeAppState app;
    app.Profile().SetRegistryKey(L"Brennomar\\Pellimo");
    for (auto [asked, applied] : {std::pair{11, 10}, std::pair{-3, 0}, std::pair{7, 7}}) {
        app.ApplyUiStyle(asked);
        EXPECT_EQ(app.Settings().UIStyle, applied);
        // The fallback of -1 is none of the expected values, so a style that was applied but not
        // written would fail here.
        EXPECT_EQ(static_cast<int>(app.Profile().GetProfileInt(L"Settings", L"UIStyle", -1)), applied);
    }
}
