#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <filesystem>
#include <functional>

#include "DialogTestSupport.h"
#include "app/AppGlobals.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/NamingDlgs.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

namespace fs = std::filesystem;

struct Clock {
    Clock() { NamingSeams.localTime = dialogtest::FixedNamingTime; }
    ~Clock() { NamingSeams.localTime = nullptr; }
};

struct Boxes {
    Boxes()
    {
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
    }
    ~Boxes() { ui::SetMessageBoxHandler(previous); }
    std::vector<wxString> texts;
    ui::MessageBoxHandler previous;
};

struct TestProfile {
    TestProfile()
    {
        profile.SetRegistryKey(L"Brennomar\\NamingDlgTest");
        for (const wchar_t* section : {L"Auto", L"QuickSave", L"Settings"})
            profile.WriteProfileString(section, nullptr, nullptr);
    }
    win::Profile profile;
};

using dialogtest::Choose;

void Tick(wxWindow* owner, int id, bool on)
{
    CheckDlgButton(owner, id, on ? BST_CHECKED : BST_UNCHECKED);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(GetDlgItem(owner, id));
    GetDlgItem(owner, id)->GetEventHandler()->ProcessEvent(event);
}

int ChoiceCount(wxWindow* owner, int id)
{
    return static_cast<int>(dynamic_cast<wxChoice*>(GetDlgItem(owner, id))->GetCount());
}

wxString Sample(wxWindow* owner) { return GetDlgItemText(owner, NamingGroup::SampleEdit); }

// Runs the batch dialog: `drive` types, then OK is pressed; Cancel ends it when still open.
int RunBatch(CBatchSaveDlg& dialog, const std::function<void()>& drive, int* focus = nullptr)
{
    return dialogtest::RunDialog(dialog, [&] {
        drive();
        dialogtest::Click(&dialog, IDOK);
        if (focus) *focus = wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0;
    });
}

NamingValues Start(const fs::path& base)
{
    NamingValues v;
    v.folder = base.wstring();
    v.prefix = L"p";
    v.typeText = L"tif";
    v.nameFormat = 4;
    return v;
}

TEST(NamingPages, TheSampleFollowsEveryControl)
{
    Clock clock;
    TestProfile p;
    const fs::path base = fs::temp_directory_path() / "naming-pages";
    CBatchSaveDlg dialog(nullptr, p.profile, false, Start(base), L"M42");
    EXPECT_EQ(ChoiceCount(&dialog, NamingGroup::SubfolderList), 3);
    EXPECT_TRUE(
        dynamic_cast<wxChoice*>(GetDlgItem(&dialog, NamingGroup::TypeList))->GetStringSelection().StartsWith("tif"));
    EXPECT_EQ(Sample(&dialog), wxString((base / "p0001.tif").wstring()));
    SetDlgItemText(&dialog, NamingGroup::CounterEdit, "7");
    EXPECT_EQ(Sample(&dialog), wxString((base / "p0007.tif").wstring()));
    Tick(&dialog, NamingGroup::CounterBox, false);
    EXPECT_EQ(Sample(&dialog), wxString((base / "p0001.tif").wstring()));
    Choose(&dialog, NamingGroup::SubfolderList, 2);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "p0001.tif").wstring()));
    Choose(&dialog, NamingGroup::NameFormatList, 1);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "p20190120154501.tif").wstring()));
    for (int id : {NamingGroup::CounterBox, NamingGroup::CounterEdit, static_cast<NamingGroup::ControlId>(1149)})
        EXPECT_FALSE(GetDlgItem(&dialog, id)->IsEnabled()) << id;
    SetDlgItemText(&dialog, NamingGroup::PrefixEdit, "");
    Choose(&dialog, NamingGroup::NameFormatList, 3);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "2019-01-20-15-45-01.tif").wstring()));

    // Astronomy: eight subfolder modes, and the sample carries the target.
    CBatchSaveDlg astro(nullptr, p.profile, true, Start(base), L"M42");
    EXPECT_EQ(ChoiceCount(&astro, NamingGroup::SubfolderList), 8);
    Choose(&astro, NamingGroup::SubfolderList, 5);
    EXPECT_EQ(Sample(&astro), wxString((base / "M42" / "2019" / "01" / "20" / "p0001.tif").wstring()));
}

TEST(NamingPages, ChecksRunInOrderAndAFailureWritesNothing)
{
    Clock clock;
    const fs::path base = fs::temp_directory_path() / "naming-pages";
    const std::wstring cwd = fs::current_path().wstring();
    const struct {
        const wchar_t* folder;
        const wchar_t* prefix;
        int nameFormat;
        const char* message; // null: accepted
        int focus;
        std::wstring storedPath;
        bool counterStored;
    } cases[] = {
        {L"   ", L"p", 4, "ids_emptydir", NamingGroup::BaseEdit, L"", false},
        {L"", L"p", 4, "ids_emptydir", NamingGroup::BaseEdit, L"", false},
        {L"   ", L"a:b", 4, "ids_emptydir", NamingGroup::BaseEdit, L"", false},
        {L"/tmp/x", L"a:b", 4, "ids_filenr", NamingGroup::PrefixEdit, L"", false},
        {L"  /tmp/x  ", L" run ", 4, nullptr, 0, L"/tmp/x", true},
        {L"rel/./dir/", L"run", 4, nullptr, 0, cwd + L"/rel/dir", true},
        {L"/tmp/x/../y", L"run", 0, nullptr, 0, L"/tmp/y", false},
    };
    for (const auto& c : cases) {
        TestProfile p;
        Boxes boxes;
        CBatchSaveDlg dialog(nullptr, p.profile, false, Start(base), L"");
        int focus = 0;
        const int result = RunBatch(
            dialog,
            [&] {
                SetDlgItemText(&dialog, NamingGroup::BaseEdit, c.folder);
                Choose(&dialog, NamingGroup::NameFormatList, c.nameFormat);
                SetDlgItemText(&dialog, NamingGroup::CounterEdit, "12");
                const std::size_t before = boxes.texts.size();
                SetDlgItemText(&dialog, NamingGroup::PrefixEdit, c.prefix);
                // An invalid prefix is refused while it is typed, then again on OK.
                EXPECT_EQ(boxes.texts.size() - before, IsValidFileName(c.prefix) ? 0u : 1u) << c.prefix;
                boxes.texts.clear();
            },
            &focus);
        EXPECT_EQ(result == wxID_OK, c.message == nullptr) << c.folder;
        if (c.message) {
            ASSERT_EQ(boxes.texts.size(), 1u) << c.folder;
            EXPECT_EQ(boxes.texts[0], wxString(lingrel_string(c.message)));
            EXPECT_EQ(focus, c.focus) << c.folder;
            EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), L"-");
            EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Auto", L"Subdir", -1)), -1);
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_EQ(dialog.Values().folder, c.storedPath);
            EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), c.storedPath);
            EXPECT_EQ(dialog.Values().prefix, L"run");
            EXPECT_EQ(dialog.Values().typeText, L"tif");
            EXPECT_EQ(dialog.Values().counterOn, c.counterStored);
            EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Auto", L"SeqStart", -1)), c.counterStored ? 12 : -1);
        }
    }
}

TEST(NamingPages, QuickSaveAppliesOnlyAfterItsChecks)
{
    Clock clock;
    TestProfile p;
    Boxes boxes;
    NamingValues v = Start(fs::temp_directory_path() / "quick");
    v.typeText = L"nosuchtype";
    wxFrame sheet(nullptr, wxID_ANY, "sheet");
    CQuickSavePage page(&sheet, p.profile, v, true);
    // A default type that is not listed selects the first entry.
    EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(&page, NamingGroup::TypeList))->GetSelection(), 0);
    EXPECT_EQ(IsDlgButtonChecked(&page, CQuickSavePage::RenameBox), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(page.IsModified());
    SetDlgItemText(&page, NamingGroup::BaseEdit, " ");
    EXPECT_TRUE(page.IsModified());
    EXPECT_FALSE(page.OnApply());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], wxString(lingrel_string("ids_emptydir")));
    EXPECT_EQ(p.profile.GetProfileString(L"QuickSave", L"Path", L"-"), L"-");
    SetDlgItemText(&page, NamingGroup::BaseEdit, "/tmp/quick ");
    CheckDlgButton(&page, CQuickSavePage::RenameBox, BST_UNCHECKED);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(p.profile.GetProfileString(L"QuickSave", L"Path", L"-"), L"/tmp/quick");
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"QuickSave", L"ShowRenameDlg", -1)), 0);
    EXPECT_FALSE(page.ShowRenameDlg());
}

} // namespace
