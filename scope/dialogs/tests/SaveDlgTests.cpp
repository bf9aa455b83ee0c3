#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DialogTestSupport.h"
#include "app/AppGlobals.h"
#include "dialogs/SaveDlg.h"
#include "dialogs/SaveDlgRules.h"
#include "graviel/Graviel.h"
#include "graviel/IoptDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kFilter = L"JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP (*.bmp)|*.bmp|FITS (*.fit;*.fits)|*.fit;*.fits|"
                             L"LYR (*.lyr)|*.lyr|All files|*|";

struct ModeGuard {
    explicit ModeGuard(bool astronomy) : saved(AstronomyMode) { AstronomyMode = astronomy; }
    ~ModeGuard() { AstronomyMode = saved; }
    bool saved;
};

// A profile of its own, emptied of what these dialogs store.
struct SaveDlgProfile {
    SaveDlgProfile()
    {
        profile.SetRegistryKey(L"Brennomar\\SaveDlgTest");
        profile.WriteProfileString(L"Settings", nullptr, nullptr);
        profile.WriteProfileString(L"titleext", nullptr, nullptr);
    }
    win::Profile profile;
};

using dialogtest::Choose;
using dialogtest::Click;
using dialogtest::RunDialog;

int Selection(wxWindow* dialog, int id) { return dynamic_cast<wxChoice*>(GetDlgItem(dialog, id))->GetSelection(); }

TEST(SaveDialogRules, FiltersExtensionsAndNames)
{
    const auto patterns = savedlg::ParseFilterPatterns(kFilter, 5);
    ASSERT_EQ(patterns.size(), 5u);
    EXPECT_EQ(patterns[0], L"*.JPG;*.JPEG");
    EXPECT_EQ(patterns[4], L"*");
    EXPECT_EQ(savedlg::ParseFilterPatterns(kFilter, 2).size(), 2u);

    const struct {
        const wchar_t* extension;
        const wchar_t* patterns;
        bool match;
    } extensionCases[] = {{L"JPEG", L"*.jpg;*.jpeg", true},
                          {L"jpg", L"*.JPG", true},
                          {L"png", L"*.jpg;*.jpeg", false},
                          {L"png", L"", true},
                          {L"xyz", L"*", true},
                          {L"xyz", L"*.*", true},
                          {L"fit", L"fit", true},
                          {L"", L"*.jpg", false}};
    for (const auto& c : extensionCases)
        EXPECT_EQ(savedlg::ExtensionInPatterns(c.extension, c.patterns), c.match) << c.extension << " " << c.patterns;

    const struct {
        const wchar_t* name;
        const wchar_t* defaultExtension;
        const wchar_t* stored;
        int filter;
    } initialCases[] = {{L"m42.JPEG", L"", L"", 0}, {L"m42.fits", L"jpg", L"", 2},
                        {L"m42", L"", L"fit", 0},   {L"", L"", L"fit", 2},
                        {L"", L"", L"", 0},         {L"", L"lyr", L"bmp", 3},
                        {L".hidden", L"", L"", 0},  {L"  x.bmp ", L"", L"", 1},
                        {L"x.", L"", L"bmp", 0},    {L"m42.raw", L"", L"", 4}};
    for (const auto& c : initialCases)
        EXPECT_EQ(savedlg::SelectInitialFilter(patterns, c.name, c.defaultExtension, c.stored), c.filter) << c.name;

    const int jpeg = Graviel_GetExtFmt(L"x.jpg"), fits = Graviel_GetExtFmt(L"x.fit");
    ASSERT_NE(jpeg, 0);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 0, true), jpeg);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 2, true), savedlg::FormatFits);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 2, false), fits);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 3, false), savedlg::FormatLyr);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 3, true), 0);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 4, true), 0);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, 5, true), 0);
    EXPECT_EQ(savedlg::CurrentFormatCode(patterns, -1, true), 0);

    const struct {
        const wchar_t* name;
        const wchar_t* patterns;
        const wchar_t* result;
    } nameCases[] = {{L"m42.jpg", L"*.FIT;*.FITS", L"m42.fit"},
                     {L"m42.fit", L"*.JPG;*.JPEG", L"m42.jpg"},
                     {L"m42.JPEG", L"*.JPG;*.JPEG", L"m42.JPEG"},
                     {L"m42", L"*.BMP", L"m42.bmp"},
                     {L"m42.jpg", L"*", L"m42.jpg"},
                     {L"m42.jpg", L"*.*", L"m42.jpg"},
                     {L"a/b/m42.png", L"*.JPG", L"m42.jpg"},
                     {L"", L"*.JPG", L""},
                     {L"v1.2.png", L"*.BMP", L"v1.2.bmp"},
                     {L"m42.png", L"", L"m42.png"}};
    for (const auto& c : nameCases) EXPECT_EQ(savedlg::NameForCurrentType(c.name, c.patterns), c.result) << c.name;

    // What Save takes: a known extension of another type is replaced, never doubled.
    const struct {
        const wchar_t* name;
        int filter;
        const wchar_t* result;
    } saveCases[] = {{L"snap1.jpg", 1, L"snap1.bmp"},
                     {L"snap1.JPEG", 2, L"snap1.fit"},
                     {L"snap1.jpeg", 0, L"snap1.jpeg"},
                     {L"snap1.Fits", 2, L"snap1.Fits"},
                     {L"snap1", 1, L"snap1.bmp"},
                     {L"v1.2", 1, L"v1.2.bmp"},
                     {L"/data/run.7/snap1", 0, L"/data/run.7/snap1.jpg"},
                     {L"/data/run.jpg/snap1.lyr", 1, L"/data/run.jpg/snap1.bmp"},
                     {L".hidden", 3, L".hidden.lyr"},
                     {L"snap1.jpg", 4, L"snap1.jpg"},
                     {L"snap1.jpg", 7, L"snap1.jpg"}};
    for (const auto& c : saveCases) EXPECT_EQ(savedlg::NameOnSave(c.name, patterns, c.filter), c.result) << c.name;
}

TEST(SaveDialogRules, TheReminderListsTheFormatsThatKeepMeasurements)
{
    const std::wstring small = savedlg::MeasurementFormatLines(1000, true);
    const std::wstring large = savedlg::MeasurementFormatLines(70000, true);
    EXPECT_NE(small.find(L"\n    JPEG (*.jpg;"), std::wstring::npos) << small;
    EXPECT_EQ(large.find(L"JPEG"), std::wstring::npos) << large;
    EXPECT_NE(large.find(L"*.tif"), std::wstring::npos) << large;
    EXPECT_EQ(large.substr(large.size() - 16), L"\n    LYR (*.lyr)");
    EXPECT_EQ(small.find(L"BMP"), std::wstring::npos);
    // Without embedding, every image format's line says that it keeps the calibration alone;
    // LYR's does not.
    const std::wstring note = L" - " + std::wstring(lingrel_string("ids_sftcalibonly"));
    const std::wstring plain = savedlg::MeasurementFormatLines(1000, false);
    std::size_t lines = 0, noted = 0;
    for (std::size_t at = plain.find(L"\n    "); at != std::wstring::npos; at = plain.find(L"\n    ", at + 1)) {
        const std::wstring line = plain.substr(at + 5, plain.find(L'\n', at + 1) - at - 5);
        ++lines;
        const bool hasNote =
            line.size() > note.size() && line.compare(line.size() - note.size(), note.size(), note) == 0;
        noted += hasNote;
        EXPECT_EQ(hasNote, line.rfind(L"LYR", 0) != 0) << line;
    }
    EXPECT_GE(noted, 3u) << plain;
    EXPECT_EQ(lines, noted + 1) << plain;
}

TEST(SaveDialog, TheNameAndTheOptionsFollowTheType)
{
    ModeGuard astronomy(true);
    SaveDlgProfile p;
    CSaveDlg dialog(nullptr, p.profile, 12, L"m42.jpg", kFilter, fs::temp_directory_path().wstring());
    dialog.SelectInitialFilter(L"");
    EXPECT_EQ(dialog.FilterIndex(), 0);
    EXPECT_EQ(dialog.CurrentFormatCode(), Graviel_GetExtFmt(L"x.jpg"));
    EXPECT_TRUE(GetDlgItem(&dialog, CSaveDlg::OptionButton)->IsEnabled());
    GravielOptions jpegDefault{};
    iopt_get_default(&jpegDefault, Graviel_GetExtFmt(L"x.jpg"));
    EXPECT_EQ(dialog.Options().value, jpegDefault.value);

    dialog.SelectFilter(2);
    EXPECT_EQ(dialog.TypedName(), L"m42.fit");
    EXPECT_EQ(dialog.DefaultExtension(), L"fit");
    EXPECT_EQ(dialog.FormatCode(), savedlg::FormatFits);
    EXPECT_TRUE(GetDlgItem(&dialog, CSaveDlg::OptionButton)->IsEnabled());
    dialog.SelectFilter(1); // BMP has no option dialog
    EXPECT_EQ(dialog.TypedName(), L"m42.bmp");
    EXPECT_FALSE(GetDlgItem(&dialog, CSaveDlg::OptionButton)->IsEnabled());
    dialog.SelectFilter(0);
    EXPECT_EQ(dialog.TypedName(), L"m42.jpg");
    // All files: the name keeps its extension and there is no default one.
    dialog.SelectFilter(4);
    EXPECT_EQ(dialog.TypedName(), L"m42.jpg");
    EXPECT_EQ(dialog.DefaultExtension(), L"");
    EXPECT_EQ(dialog.FormatCode(), 0);

    // Without a name the last saved extension picks the type.
    p.profile.WriteProfileString(L"titleext", L"save", L"bmp");
    CSaveDlg unnamed(nullptr, p.profile, 8, L"", kFilter, fs::temp_directory_path().wstring());
    unnamed.SelectInitialFilter(L"");
    EXPECT_EQ(unnamed.FilterIndex(), 1);
    EXPECT_EQ(unnamed.TypedName(), L"");
    EXPECT_EQ(unnamed.FitsStretch(), 1);
}

TEST(SaveDialog, AnExistingFileIsReplacedOnlyWhenTheUserSaysYes)
{
    ModeGuard astronomy(true);
    SaveDlgProfile p;
    const fs::path dir = fs::temp_directory_path() / "pellimo_savedlg_test";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "m42.fit") << "x";
    std::vector<wxString> asked;
    int answer = IDNO;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        asked.push_back(r.text);
        return answer;
    });
    const struct {
        const wchar_t* typed;
        int answer;
        bool accepted;
        size_t questions;
        fs::path path;
    } cases[] = {{L"m42.fit", IDNO, false, 1, {}},
                 {L"m42.fit", IDYES, true, 1, dir / "m42.fit"},
                 {L"new.fit", IDNO, true, 0, dir / "new.fit"},
                 {L"  ", IDYES, false, 0, {}},
                 {L"sub", IDYES, false, 0, {}}};
    for (const auto& c : cases) {
        asked.clear();
        answer = c.answer;
        CSaveDlg dialog(nullptr, p.profile, 8, L"", kFilter, dir.wstring());
        dialog.SelectInitialFilter(L"fit");
        const int result = RunDialog(dialog, [&] {
            dialog.SetTypedName(c.typed);
            Click(&dialog, IDOK);
        });
        EXPECT_EQ(result == wxID_OK, c.accepted) << c.typed;
        EXPECT_EQ(asked.size(), c.questions) << c.typed;
        if (!asked.empty()) {
            EXPECT_NE(asked[0].Find(wxString((dir / "m42.fit").wstring())), wxNOT_FOUND);
        }
        if (c.accepted) {
            EXPECT_EQ(fs::path(dialog.Path()), c.path);
        }
    }
    ui::SetMessageBoxHandler(previous);
    fs::remove_all(dir);
}

TEST(SaveDialog, APageAddedToAnExistingTiffAsksNoReplaceQuestion)
{
    ModeGuard microscope(false);
    SaveDlgProfile p;
    const fs::path dir = fs::temp_directory_path() / "pellimo_savedlg_append";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "stack.tif") << "x";
    int questions = 0;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest&) {
        ++questions;
        return IDNO;
    });
    const std::wstring filter = L"TIFF (*.tif;*.tiff)|*.tif;*.tiff|All files|*|";
    for (bool append : {false, true}) {
        questions = 0;
        CSaveDlg dialog(nullptr, p.profile, 8, L"stack.tif", filter, dir.wstring());
        dialog.SelectInitialFilter(L"tif");
        bool optionsShown = false;
        const int result = RunDialog(dialog, [&] {
            ASSERT_EQ(dialog.FormatCode(), Graviel_GetExtFmt(L"x.tif"));
            // The image-file layer's option dialog, with its "add as a new page" box.
            wxTheApp->CallAfter([&] {
                for (wxWindow* w : wxTopLevelWindows) {
                    auto* options = dynamic_cast<wxDialog*>(w);
                    if (!options || options == &dialog || !options->IsModal()) continue;
                    optionsShown = true;
                    if (append) Click(options, IDC_IOPT_APPEND);
                    Click(options, wxID_OK);
                    break;
                }
            });
            Click(&dialog, CSaveDlg::OptionButton);
            Click(&dialog, IDOK);
        });
        EXPECT_TRUE(optionsShown) << append;
        EXPECT_EQ(dialog.Options().opt[0], append ? 1 : 0);
        // Without the page switch the existing file is a replace, and No keeps the dialog open.
        EXPECT_EQ(questions, append ? 0 : 1);
        EXPECT_EQ(result == wxID_OK, append);
        if (append) {
            EXPECT_EQ(fs::path(dialog.Path()), dir / "stack.tif");
        }
    }
    ui::SetMessageBoxHandler(previous);
    fs::remove_all(dir);
}

TEST(SaveDialog, LyrOptionsStoreOnlyWhatTheUserAskedFor)
{
    ModeGuard microscope(false);
    SaveDlgProfile p;
    // A fresh save dialog starts at 100 while the option dialog's defaults give 75.
    CSaveDlg save(nullptr, p.profile, 8, L"x.lyr", kFilter, fs::temp_directory_path().wstring());
    save.SelectInitialFilter(L"");
    EXPECT_EQ(save.FormatCode(), savedlg::FormatLyr);
    EXPECT_EQ(save.LyrRatio(), 100);
    EXPECT_EQ(save.LyrCompress(), 1);

    {
        CLyrDlg dialog(false, nullptr, p.profile);
        EXPECT_EQ(Selection(&dialog, CLyrDlg::CompressionCombo), 1);
        EXPECT_FALSE(GetDlgItem(&dialog, CLyrDlg::RatioEdit)->IsEnabled());
        Choose(&dialog, CLyrDlg::CompressionCombo, 2);
        EXPECT_TRUE(GetDlgItem(&dialog, CLyrDlg::RatioEdit)->IsEnabled());
        SetDlgItemText(&dialog, CLyrDlg::RatioEdit, "40");
        EXPECT_EQ(dynamic_cast<wxSlider*>(GetDlgItem(&dialog, CLyrDlg::RatioSlider))->GetValue(), 40);
        Click(&dialog, CLyrDlg::DefaultsButton);
        EXPECT_EQ(Selection(&dialog, CLyrDlg::CompressionCombo), 1);
        EXPECT_EQ(GetDlgItemText(&dialog, CLyrDlg::RatioEdit), "75");
        EXPECT_EQ(dynamic_cast<wxSlider*>(GetDlgItem(&dialog, CLyrDlg::RatioSlider))->GetValue(), 75);
        EXPECT_FALSE(GetDlgItem(&dialog, CLyrDlg::RatioEdit)->IsEnabled());
    }
    const struct {
        bool defaultsMode;
        bool box;
        const char* ratio;
        int expectedRatio;
        int storedCompress;
        int storedRatio;
    } cases[] = {{false, false, "55", 55, -1, -1},
                 {false, true, "55", 55, 2, 55},
                 {false, true, "abc", 0, 2, -1},
                 {true, false, "30", 30, 2, 30}};
    for (const auto& c : cases) {
        SaveDlgProfile fresh;
        CLyrDlg dialog(c.defaultsMode, nullptr, fresh.profile);
        EXPECT_EQ(GetDlgItem(&dialog, CLyrDlg::SaveDefaultsBox)->IsShown(), !c.defaultsMode);
        ASSERT_EQ(RunDialog(dialog,
                            [&] {
                                Choose(&dialog, CLyrDlg::CompressionCombo, 2);
                                SetDlgItemText(&dialog, CLyrDlg::RatioEdit, c.ratio);
                                if (c.box) Click(&dialog, CLyrDlg::SaveDefaultsBox);
                                Click(&dialog, IDOK);
                            }),
                  wxID_OK);
        EXPECT_EQ(dialog.Compression(), 2);
        EXPECT_EQ(dialog.Ratio(), c.expectedRatio) << c.ratio;
        EXPECT_EQ(static_cast<int>(fresh.profile.GetProfileInt(L"Settings", L"LyrCompress", -1)), c.storedCompress);
        EXPECT_EQ(static_cast<int>(fresh.profile.GetProfileInt(L"Settings", L"LyrCompressRatio", -1)), c.storedRatio);
    }
}

TEST(SaveDialog, FitsStretchIsOfferedForNineToFifteenBitsOnly)
{
    ModeGuard astronomy(true);
    const struct {
        int bits;
        int stored; // -1: none
        bool defaultsMode;
        int shown;
        bool enabled;
        int written; // after choosing "no" and OK; -1: nothing written
    } cases[] = {{8, 1, false, 0, false, -1}, {16, 1, true, 0, false, -1}, {12, -1, false, 1, true, -1},
                 {12, 0, false, 0, true, -1}, {12, 1, true, 1, true, 0},   {9, 7, false, 1, true, -1}};
    for (const auto& c : cases) {
        SaveDlgProfile p;
        if (c.stored >= 0) p.profile.WriteProfileInt(L"Settings", L"FitsStretch", c.stored);
        CFitsDlg dialog(c.defaultsMode, c.bits, nullptr, p.profile);
        EXPECT_EQ(Selection(&dialog, CFitsDlg::StretchCombo), c.shown) << c.bits;
        EXPECT_EQ(GetDlgItem(&dialog, CFitsDlg::StretchCombo)->IsEnabled(), c.enabled) << c.bits;
        EXPECT_FALSE(GetDlgItem(&dialog, CFitsDlg::CompressionCombo)->IsEnabled());
        EXPECT_EQ(IsDlgButtonChecked(&dialog, CFitsDlg::SaveDefaultsBox) == BST_CHECKED, c.defaultsMode);
        EXPECT_EQ(GetDlgItem(&dialog, CFitsDlg::SaveDefaultsBox)->IsEnabled(), !c.defaultsMode);
        ASSERT_EQ(RunDialog(dialog,
                            [&] {
                                Click(&dialog, CFitsDlg::DefaultsButton);
                                Click(&dialog, IDOK);
                            }),
                  wxID_OK);
        EXPECT_EQ(dialog.Stretch(), 0);
        EXPECT_EQ(dialog.Compression(), 0);
        const int stored = static_cast<int>(p.profile.GetProfileInt(L"Settings", L"FitsStretch", -1));
        EXPECT_EQ(stored, c.written >= 0 ? c.written : c.stored) << c.bits;
    }
}

TEST(SaveDialog, StoredOptionsOfAnotherTypeGiveTheDefaults)
{
    SaveDlgProfile p;
    const BYTE bytes[] = {2, 0, 0, 0};
    p.profile.WriteProfileString(L"Settings", L"FitsStretch", L"0");
    p.profile.WriteProfileString(L"Settings", L"LyrCompress", L"2");
    p.profile.WriteProfileBinary(L"Settings", L"LyrCompressRatio", bytes, sizeof bytes);
    {
        ModeGuard astronomy(true);
        CSaveDlg save(nullptr, p.profile, 12, L"x.fit", kFilter, fs::temp_directory_path().wstring());
        EXPECT_EQ(save.FitsStretch(), 1);
        CFitsDlg fits(false, 12, nullptr, p.profile);
        EXPECT_EQ(Selection(&fits, CFitsDlg::StretchCombo), 1);
    }
    ModeGuard microscope(false);
    CSaveDlg save(nullptr, p.profile, 8, L"x.lyr", kFilter, fs::temp_directory_path().wstring());
    EXPECT_EQ(save.LyrCompress(), 1);
    EXPECT_EQ(save.LyrRatio(), 100);
    CLyrDlg lyr(false, nullptr, p.profile);
    EXPECT_EQ(Selection(&lyr, CLyrDlg::CompressionCombo), 1);
    EXPECT_EQ(GetDlgItemText(&lyr, CLyrDlg::RatioEdit), "75");
}

TEST(SaveDialog, TheReminderStoresDontRemindAtOnce)
{
    const struct {
        int button;
        bool tick;
        int result;
    } cases[] = {{IDOK, false, CSftDlg::ResultContinue},
                 {IDCANCEL, true, CSftDlg::ResultCancel},
                 {CSftDlg::ReselectButton, true, CSftDlg::ResultReselect}};
    for (const auto& c : cases) {
        SaveDlgProfile p;
        CSftDlg dialog(nullptr, p.profile, 70000);
        const wxString text = dynamic_cast<wxStaticText*>(GetDlgItem(&dialog, CSftDlg::TextLabel))->GetLabel();
        EXPECT_NE(text.Find("LYR (*.lyr)"), wxNOT_FOUND);
        EXPECT_EQ(text.Find("JPEG"), wxNOT_FOUND);
        RunDialog(dialog, [&] {
            if (c.tick) Click(&dialog, CSftDlg::DontRemindBox);
            Click(&dialog, c.button);
        });
        EXPECT_EQ(dialog.Result(), c.result);
        EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Settings", L"RemindSaveNotSft", -1)), c.tick ? 0 : -1);
    }
}

} // namespace
