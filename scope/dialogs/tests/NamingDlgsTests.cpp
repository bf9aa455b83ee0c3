/*
 * Drives the dialogs and pages that choose names and limits for saved images, sequences,
 * recordings and time lapses, and checks what they show and store. A modal dialog runs through
 * dialogtest::RunDialog with a callback that types and presses OK; a page sits on a wxFrame and is
 * applied by calling OnApply. Message boxes are collected instead of shown, and application
 * settings come from host doubles. The profile sections are emptied first, so reading a key with
 * the default -1 or "-" tells an unwritten key from a stored one. The recurring rule is that a
 * refused input shows one message and leaves the profile untouched.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DialogTestSupport.h"
#include "HostDoubles.h"
#include "app/AppGlobals.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/NamingDlgs.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

namespace fs = std::filesystem;

// The fixed naming clock, with every other host of the pages answered by its base.
struct Clock {
    // Dates in the expected paths come from its fixed time, 2019-01-20 15:45:01. Tests with a
    // capture host of their own declare it after the Clock, so that it goes away first, in reverse
    // order of construction.
    dialogtest::DefaultHosts hosts;
};

// Takes over message boxes for its lifetime: the text is recorded and OK is answered, so no modal
// box stops the test. Tests clear texts after typing when they want to count only the messages
// raised by OK or Apply.
struct Boxes {
    Boxes()
    {
        // The handler holds a pointer to this object, so it has to stay in place while a page can
        // raise a box. The tests declare it before the page or dialog, which is therefore
        // destroyed first.
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
    }
    // Putting the earlier handler back keeps later message boxes from calling into a destroyed
    // object.
    ~Boxes() { ui::SetMessageBoxHandler(previous); }
    std::vector<wxString> texts;
    ui::MessageBoxHandler previous;
};

// An empty profile for one test or one table row. Its contents live under a fixed key, not in the
// object, so emptying happens here in the constructor and not at the end.
struct TestProfile {
    TestProfile()
    {
        profile.SetRegistryKey(L"Brennomar\\NamingDlgTest");
        // A null key name drops the whole section. A section that a new test reads or writes
        // belongs in this list; otherwise values left by an earlier case could be taken for fresh
        // ones.
        for (const wchar_t* section :
             {L"Auto", L"Autoastro", L"QuickSave", L"Settings", L"SequenceOptions", L"Record", L"BatchRecord"})
            profile.WriteProfileString(section, nullptr, nullptr);
    }
    win::Profile profile;
};

using dialogtest::Choose;

void Tick(wxWindow* owner, int id, bool on)
{
    // The state is set before the event is sent, because the event carries no checked value of its
    // own: a handler asking it would get "unchecked" and has to read the control instead. Sending
    // it by hand is what makes the page react as it does to a click.
    CheckDlgButton(owner, id, on ? BST_CHECKED : BST_UNCHECKED);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(GetDlgItem(owner, id));
    GetDlgItem(owner, id)->GetEventHandler()->ProcessEvent(event);
}

int ChoiceCount(wxWindow* owner, int id)
{
    // The id has to belong to a wxChoice, because the cast result is used directly.
    return static_cast<int>(dynamic_cast<wxChoice*>(GetDlgItem(owner, id))->GetCount());
}

// The path preview that the page rebuilds from its controls. Comparing it checks folder,
// subfolder, name format, counter and extension together without saving an image.
wxString Sample(wxWindow* owner) { return GetDlgItemText(owner, NamingGroup::SampleEdit); }

// Runs the batch dialog: `drive` types, then OK is pressed; Cancel ends it when still open.
int RunBatch(CBatchSaveDlg& dialog, const std::function<void()>& drive, int* focus = nullptr)
{
    return dialogtest::RunDialog(dialog, [&] {
        drive();
        dialogtest::Click(&dialog, IDOK);
        // Read inside the callback, while a refused dialog is still up and the focus is on the
        // field to correct. FindFocus returns null when no window of the program has the focus,
        // which is reported as 0.
        if (focus) *focus = wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0;
    });
}

NamingValues Start(const fs::path& base)
{
    // Fields not set here keep their defaults. With name format 4 these values give the sample
    // p-0001.tif directly in the base folder.
    NamingValues v;
    v.folder = base.wstring();
    v.prefix = L"p";
    v.typeText = L"tif";
    v.nameFormat = 4;
    return v;
}

// The dialog is only constructed, not run: the sample has to follow the controls without OK. The
// changes build on one another, so the order of the steps matters for the expected paths.
TEST(NamingPages, TheSampleFollowsEveryControl)
{
    Clock clock;
    TestProfile p;
    const fs::path base = fs::temp_directory_path() / "naming-pages";
    CBatchSaveDlg dialog(nullptr, p.profile, false, Start(base), L"M42");
    // Three subfolder modes are offered outside astronomy, and the target M42 passed above does
    // not show up in the samples of this dialog.
    EXPECT_EQ(ChoiceCount(&dialog, NamingGroup::SubfolderList), 3);
    EXPECT_TRUE(
        dynamic_cast<wxChoice*>(GetDlgItem(&dialog, NamingGroup::TypeList))->GetStringSelection().StartsWith("tif"));
    EXPECT_EQ(Sample(&dialog), wxString((base / "p-0001.tif").wstring()));
    // The number is padded to four digits, so 7 becomes 0007.
    SetDlgItemText(&dialog, NamingGroup::CounterEdit, "7");
    EXPECT_EQ(Sample(&dialog), wxString((base / "p-0007.tif").wstring()));
    // With the counter box off the typed 7 no longer counts, and the sample goes back to 0001.
    Tick(&dialog, NamingGroup::CounterBox, false);
    EXPECT_EQ(Sample(&dialog), wxString((base / "p-0001.tif").wstring()));
    // Mode 2 nests year, month and day as three folders.
    Choose(&dialog, NamingGroup::SubfolderList, 2);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "p-0001.tif").wstring()));
    // Name format 1 puts the time stamp where the number was: prefix p and 2019-01-20 15:45:01
    // give p-20190120154501.
    Choose(&dialog, NamingGroup::NameFormatList, 1);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "p-20190120154501.tif").wstring()));
    // A name made from the time needs no number, so the counter controls are greyed. The cast
    // gives the bare id the same enum type as the other two, which the braced list needs to deduce
    // a single element type.
    for (int id : {NamingGroup::CounterBox, NamingGroup::CounterEdit, static_cast<NamingGroup::ControlId>(1149)})
        EXPECT_FALSE(GetDlgItem(&dialog, id)->IsEnabled()) << id;
    // With no prefix the name is the time alone, without a leading dash.
    SetDlgItemText(&dialog, NamingGroup::PrefixEdit, "");
    Choose(&dialog, NamingGroup::NameFormatList, 3);
    EXPECT_EQ(Sample(&dialog), wxString((base / "2019" / "01" / "20" / "2019-01-20-15-45-01.tif").wstring()));

    // Astronomy: eight subfolder modes, and the sample carries the target.
    CBatchSaveDlg astro(nullptr, p.profile, true, Start(base), L"M42");
    EXPECT_EQ(ChoiceCount(&astro, NamingGroup::SubfolderList), 8);
    // Mode 5 puts the target above the nested date folders.
    Choose(&astro, NamingGroup::SubfolderList, 5);
    EXPECT_EQ(Sample(&astro), wxString((base / "M42" / "2019" / "01" / "20" / "p-0001.tif").wstring()));
}

// The folder is checked before the prefix: the row with a blank folder and the prefix a:b fails
// both checks but shows only the folder message.
TEST(NamingPages, ChecksRunInOrderAndAFailureWritesNothing)
{
    Clock clock;
    const fs::path base = fs::temp_directory_path() / "naming-pages";
    // A relative folder is stored as an absolute one, so the expected path depends on where the
    // test runs.
    const std::wstring cwd = fs::current_path().wstring();
    const struct {
        const wchar_t* folder;
        const wchar_t* prefix;
        int nameFormat;
        const char* message; // null: accepted
        int focus;
        // The folder after trimming and normalising: "rel/./dir/" becomes rel/dir under the
        // current directory, and "/tmp/x/../y" becomes /tmp/y.
        std::wstring storedPath;
        // False in the accepted row with name format 0, which takes no number: the typed 12 is
        // then not stored. Refused rows do not look at it.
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
                // Counted from here so that only the boxes raised by typing the prefix are
                // compared, not those of the fields filled in before.
                const std::size_t before = boxes.texts.size();
                SetDlgItemText(&dialog, NamingGroup::PrefixEdit, c.prefix);
                // An invalid prefix is refused while it is typed, then again on OK.
                EXPECT_EQ(boxes.texts.size() - before, IsValidFileName(c.prefix) ? 0u : 1u) << c.prefix;
                // Drops the box raised during typing; what remains afterwards comes from OK.
                boxes.texts.clear();
            },
            &focus);
        EXPECT_EQ(result == wxID_OK, c.message == nullptr) << c.folder;
        if (c.message) {
            // An assertion rather than an expectation, because the next line indexes the first
            // text.
            ASSERT_EQ(boxes.texts.size(), 1u) << c.folder;
            EXPECT_EQ(boxes.texts[0], wxString(lingrel_string(c.message)));
            EXPECT_EQ(focus, c.focus) << c.folder;
            // The defaults come back only when the keys are missing, so this shows that the
            // refusal came before the first write.
            EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), L"-");
            EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Auto", L"Subdir", -1)), -1);
        } else {
            EXPECT_TRUE(boxes.texts.empty());
            // The caller's values and the profile have to agree on the normalised folder, not on
            // the text as typed.
            EXPECT_EQ(dialog.Values().folder, c.storedPath);
            EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), c.storedPath);
            // The accepted rows type either "run" or " run ", so this also covers trimming of the
            // prefix.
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
    // The page is a local declared after its parent frame, so it is destroyed first and leaves the
    // frame's list of children. In the other order the frame would delete an object that it did
    // not allocate.
    CQuickSavePage page(&sheet, p.profile, v, true);
    // A default type that is not listed selects the first entry.
    EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(&page, NamingGroup::TypeList))->GetSelection(), 0);
    EXPECT_EQ(IsDlgButtonChecked(&page, CQuickSavePage::RenameBox), static_cast<UINT>(BST_CHECKED));
    // Filling in the controls during construction must not count as a change; only the edit below
    // does.
    EXPECT_FALSE(page.IsModified());
    // A single blank counts as an empty folder, since the text is trimmed before the check.
    SetDlgItemText(&page, NamingGroup::BaseEdit, " ");
    EXPECT_TRUE(page.IsModified());
    EXPECT_FALSE(page.OnApply());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], wxString(lingrel_string("ids_emptydir")));
    EXPECT_EQ(p.profile.GetProfileString(L"QuickSave", L"Path", L"-"), L"-");
    // The same page is applied again after the refusal, as a user would correct the field and
    // retry. The trailing blank must not reach the profile.
    SetDlgItemText(&page, NamingGroup::BaseEdit, "/tmp/quick ");
    // No event is sent here, so OnApply has to read the box itself to store 0.
    CheckDlgButton(&page, CQuickSavePage::RenameBox, BST_UNCHECKED);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(p.profile.GetProfileString(L"QuickSave", L"Path", L"-"), L"/tmp/quick");
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"QuickSave", L"ShowRenameDlg", -1)), 0);
    EXPECT_FALSE(page.ShowRenameDlg());
}

// Runs the sequence options: `drive` acts, then OK is pressed.
int RunSequence(CSequenceOptionsDlg& dialog, const std::function<void()>& drive)
{
    return dialogtest::RunDialog(dialog, [&] {
        drive();
        dialogtest::Click(&dialog, IDOK);
    });
}

bool Enabled(wxWindow* owner, int id) { return GetDlgItem(owner, id)->IsEnabled(); }

// A radio button as the user picks it.
void Radio(wxWindow* owner, int id)
{
    // As in Tick, the state comes first and the event second, so the handler finds the new choice
    // when it enables or greys the naming controls.
    CheckDlgButton(owner, id, BST_CHECKED);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(GetDlgItem(owner, id));
    GetDlgItem(owner, id)->GetEventHandler()->ProcessEvent(event);
}

TEST(NamingPages, SequenceOptionsInShowInWindowModeStoreOnlyTheModeAndTheCounter)
{
    Clock clock;
    TestProfile p;
    Boxes boxes;
    NamingValues v = Start(fs::temp_directory_path() / "sequence");
    v.counterOn = true;
    v.counterStart = 3;
    // The 0 after the astronomy flag is the argument that the raw test passes as 1.
    CSequenceOptionsDlg dialog(nullptr, p.profile, false, 0, v, false, L"");
    // An empty profile opens the dialog in window mode.
    EXPECT_EQ(IsDlgButtonChecked(&dialog, CSequenceOptionsDlg::ShowInWindow), static_cast<UINT>(BST_CHECKED));
    // Window mode greys the whole naming group, the counter included, yet the counter's start
    // number is still shown and is stored on OK.
    for (int id : {NamingGroup::BaseEdit, NamingGroup::SubfolderList, NamingGroup::NameFormatList,
                   NamingGroup::PrefixEdit, NamingGroup::TypeList, NamingGroup::CounterBox, NamingGroup::CounterEdit})
        EXPECT_FALSE(Enabled(&dialog, id)) << id;
    EXPECT_EQ(GetDlgItemText(&dialog, NamingGroup::CounterEdit), "3");
    // A blank folder in the disabled controls is not checked: it is not taken.
    ASSERT_EQ(RunSequence(dialog, [&] { SetDlgItemText(&dialog, NamingGroup::BaseEdit, " "); }), wxID_OK);
    EXPECT_TRUE(boxes.texts.empty());
    // This result and SaveToDiskMode tell the caller that the naming was not taken; Values still
    // holds the folder passed in, not the blank typed over it.
    EXPECT_FALSE(dialog.NamingApplied());
    EXPECT_FALSE(dialog.SaveToDiskMode());
    EXPECT_EQ(dialog.Values().folder, v.folder);
    // Mode 0 is the window and 1 is the disk. The counter switch and its start of 3 go into the
    // sequence section although the naming itself is left out.
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", L"seqmode", -1)), 0);
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", L"bseqstart", -1)), 1);
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", L"nseqstart", -1)), 3);
    // The naming would go to the Auto section, which has to stay empty in this mode.
    EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), L"-");
    EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Auto", L"Subdir", -1)), -1);
}

TEST(NamingPages, SequenceOptionsSavedToDiskTakeTheNamingAfterTheirChecks)
{
    Clock clock;
    const fs::path base = fs::temp_directory_path() / "sequence";
    // A named string, because the table below stores pointers from c_str() and they have to stay
    // valid through the loop.
    const std::wstring folder = base.wstring();
    const struct {
        const wchar_t* folder;
        const wchar_t* prefix;
        const char* message; // null: accepted
    } cases[] = {
        {L"  ", L"s", "ids_emptydir"}, {folder.c_str(), L"s?", "ids_filenr"}, {folder.c_str(), L" s ", nullptr}};
    for (const auto& c : cases) {
        TestProfile p;
        Boxes boxes;
        // The starting folder differs from the one typed later, so the checks can tell a folder
        // taken from the controls from one left over from the start.
        CSequenceOptionsDlg dialog(nullptr, p.profile, false, 0, Start(base / "old"), false, L"");
        const int result = RunSequence(dialog, [&] {
            SetDlgItemText(&dialog, NamingGroup::PrefixEdit, L"s");
            // Picking the disk mode has to enable the naming controls, which start greyed because
            // the profile is empty.
            Radio(&dialog, CSequenceOptionsDlg::SaveToDisk);
            EXPECT_TRUE(Enabled(&dialog, NamingGroup::BaseEdit));
            EXPECT_TRUE(Enabled(&dialog, NamingGroup::CounterEdit));
            // Format 1 uses the time and greys the counter; going back to format 4 below has to
            // enable it again.
            Choose(&dialog, NamingGroup::NameFormatList, 1);
            EXPECT_FALSE(Enabled(&dialog, NamingGroup::CounterEdit));
            Choose(&dialog, NamingGroup::NameFormatList, 4);
            Tick(&dialog, NamingGroup::CounterBox, true);
            SetDlgItemText(&dialog, NamingGroup::CounterEdit, "41");
            // The folder has not been typed yet, so the sample joins the old folder with the new
            // prefix and 41 padded to 0041.
            EXPECT_EQ(Sample(&dialog), wxString((base / "old" / "s-0041.tif").wstring()));
            SetDlgItemText(&dialog, NamingGroup::BaseEdit, c.folder);
            boxes.texts.clear();
            SetDlgItemText(&dialog, NamingGroup::PrefixEdit, c.prefix);
            // The prefix "s?" raises a box as soon as it is typed. It is dropped here, so the
            // single message expected below is the one from OK.
            boxes.texts.clear();
        });
        EXPECT_EQ(result == wxID_OK, c.message == nullptr) << c.prefix;
        if (c.message) {
            ASSERT_EQ(boxes.texts.size(), 1u) << c.prefix;
            EXPECT_EQ(boxes.texts[0], wxString(lingrel_string(c.message)));
            // The mode and the counter are valid in the refused rows too, but they may be written
            // only once the naming has passed; otherwise the profile would hold half of the
            // dialog.
            for (const wchar_t* key : {L"seqmode", L"bseqstart", L"nseqstart"})
                EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", key, -1)), -1) << key;
            EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), L"-");
            continue;
        }
        EXPECT_TRUE(dialog.NamingApplied());
        EXPECT_TRUE(dialog.SaveToDiskMode());
        EXPECT_EQ(dialog.Values().folder, base.wstring());
        EXPECT_EQ(dialog.Values().prefix, L"s");
        EXPECT_EQ(dialog.Values().typeText, L"tif");
        EXPECT_EQ(dialog.Values().counterStart, 41u);
        EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", L"seqmode", -1)), 1);
        EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"SequenceOptions", L"nseqstart", -1)), 41);
        EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), base.wstring());
        // No subfolder was chosen, so mode 0 is written, which differs from the -1 of a missing
        // key.
        EXPECT_EQ(static_cast<int>(p.profile.GetProfileInt(L"Auto", L"Subdir", -1)), 0);
    }
}

TEST(NamingPages, RawSequencesOfferOnlyTheRawTypeAndAreAlwaysSaved)
{
    Clock clock;
    TestProfile p;
    const fs::path base = fs::temp_directory_path() / "sequence";
    // Astronomy changes the raw type from dng to fit, and the profile section from Auto to
    // Autoastro. The first pass starts from an empty profile, which opens an ordinary sequence in
    // window mode, so the selected disk mode comes from the raw argument.
    for (const bool astronomy : {true, false}) {
        CSequenceOptionsDlg dialog(nullptr, p.profile, astronomy, 1, Start(base), false, L"M42");
        auto* types = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, NamingGroup::TypeList));
        // The starting type tif is not in the list; the single raw type takes its place and is
        // also what Values returns after OK.
        ASSERT_EQ(types->GetCount(), 1u);
        EXPECT_EQ(types->GetString(0), astronomy ? "fit (FITS)" : "dng (DNG)");
        EXPECT_EQ(IsDlgButtonChecked(&dialog, CSequenceOptionsDlg::SaveToDisk), static_cast<UINT>(BST_CHECKED));
        // Both radio buttons are greyed, so the user cannot leave the disk mode.
        EXPECT_FALSE(Enabled(&dialog, CSequenceOptionsDlg::ShowInWindow));
        EXPECT_FALSE(Enabled(&dialog, CSequenceOptionsDlg::SaveToDisk));
        EXPECT_TRUE(Enabled(&dialog, NamingGroup::BaseEdit));
        // The same index means different folders: mode 1 is the target M42 in astronomy and the
        // date 20190120 otherwise.
        Choose(&dialog, NamingGroup::SubfolderList, 1);
        EXPECT_EQ(Sample(&dialog),
                  wxString((astronomy ? base / "M42" / "p-0001.fit" : base / "20190120" / "p-0001.dng").wstring()));
        // Nothing is typed before OK, so the raw dialog has to be acceptable exactly as it opens.
        ASSERT_EQ(RunSequence(dialog, [] {}), wxID_OK);
        EXPECT_TRUE(dialog.NamingApplied());
        EXPECT_EQ(dialog.Values().typeText, astronomy ? L"fit" : L"dng");
        EXPECT_EQ(p.profile.GetProfileString(astronomy ? L"Autoastro" : L"Auto", L"Path", L"-"), base.wstring());
    }
}

// A page of the sheet as the tests drive it: made on a frame, applied as the sheet applies.
struct PageCase {
    // Printed with a failed expectation to tell which row it came from.
    const char* name;
    std::function<void(wxWindow* page)> type; // what the user does before Apply
    const char* message;                      // null: accepted
    // The control that has to hold the focus after a refusal; accepted rows do not look at it.
    int focus;
    std::function<void(const win::Profile& profile)> stored; // the profile afterwards
};

// The application's recording settings as the Record page reads and applies them.
struct RecordHooks final : dialogtest::CapturePageHostBase {
    // The limits start within range, but their switches keep their defaults. A test that needs
    // other values changes start before it makes the page, because the page takes them over when
    // it is built.
    RecordHooks()
    {
        start.prefix = L"rec";
        start.timeLimit = 60;
        start.frameLimit = 1000;
        start.subfolderMode = 1;
    }
    void ReadRecord(RecordNamingValues& v, std::wstring& folder, std::wstring& target) override
    {
        v = start;
        folder = (fs::temp_directory_path() / "record").wstring();
        target = L"M42";
    }
    // The count tells whether an Apply reached the application at all, which the values alone
    // would not show if they were unchanged.
    void RecordApplied(const RecordNamingValues& v, const std::wstring& folder) override
    {
        applied = v;
        appliedFolder = folder;
        ++applications;
    }
    RecordNamingValues start, applied;
    std::wstring appliedFolder;
    int applications = 0;
    // Registers this object as the capture host while it lives. As the last member it is
    // constructed after the data used by the hooks and destroyed before it.
    win::HostRef<CapturePageHost>::Scoped ref{TheCapturePageHost, this};
};

int Stored(const win::Profile& p, const wchar_t* section, const wchar_t* key)
{
    // The cast turns the default back into a signed -1, so tests can compare with it directly. It
    // marks a missing key and therefore works only for settings that do not themselves use -1.
    return static_cast<int>(p.GetProfileInt(section, key, -1));
}

// Runs one row after another, with a new profile, message list, frame and page for each, so a row
// cannot lean on what an earlier one stored. A failed assertion in here leaves only this function;
// the calling test goes on.
template <class Page>
void RunPageCases(const std::vector<PageCase>& cases, const std::function<Page*(wxWindow*, win::Profile&)>& make)
{
    for (const PageCase& c : cases) {
        TestProfile p;
        Boxes boxes;
        wxFrame sheet(nullptr, wxID_ANY, "sheet");
        // The frame is shown because a control in a hidden window cannot take the focus, which
        // refused rows check.
        sheet.Show();
        // The page is allocated with new and belongs to the frame, which deletes it at the end of
        // the row.
        Page* page = make(&sheet, p.profile);
        c.type(page);
        // Typing a bad prefix such as a:b already raises a box, so only messages from OnApply are
        // left to count.
        boxes.texts.clear();
        const bool applied = page->OnApply();
        EXPECT_EQ(applied, c.message == nullptr) << c.name;
        if (c.message) {
            ASSERT_EQ(boxes.texts.size(), 1u) << c.name;
            EXPECT_EQ(boxes.texts[0], wxString(lingrel_string(c.message))) << c.name;
            EXPECT_EQ(wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0, c.focus) << c.name;
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << c.name;
        }
        // Runs for refused rows too, where it checks that nothing was written.
        c.stored(p.profile);
    }
}

void NothingStored(const win::Profile& p)
{
    // These are the keys looked for after a refusal. A setting added to the Record section has to
    // be listed here, or a write before the checks are done would go unnoticed.
    for (const wchar_t* key : {L"Path", L"Title", L"Format", L"Ext", L"LimitTime", L"LimitFrame", L"bLimitTime",
                               L"bLimitFrame", L"Subdir", L"ShowRenameDlg"})
        EXPECT_EQ(Stored(p, L"Record", key), -1) << key;
}

TEST(NamingPages, TheRecordPageChecksItsLimitsBeforeThePrefixAndWritesOnlyAfterAllPass)
{
    Clock clock;
    RecordHooks hooks;
    // Builds the typing step of a row. The inner lambda copies its arguments, because it runs
    // later, inside RunPageCases, when this call has long returned.
    const auto limits = [](const char* time, bool timeOn, const char* frame, bool frameOn, const char* prefix) {
        return [=](wxWindow* page) {
            Tick(page, CRecordPage::TimeSwitch, timeOn);
            Tick(page, CRecordPage::FrameSwitch, frameOn);
            SetDlgItemText(page, CRecordPage::TimeEdit, time);
            SetDlgItemText(page, CRecordPage::FrameEdit, frame);
            SetDlgItemText(page, NamingGroup::PrefixEdit, prefix);
        };
    };
    const std::vector<PageCase> cases = {
        {"time 0", limits("0", true, "10", true, "r"), "ids_outofrange", CRecordPage::TimeEdit, NothingStored},
        {"time 36001", limits("36001", true, "10", true, "r"), "ids_outofrange", CRecordPage::TimeEdit, NothingStored},
        {"time text", limits("1x", true, "10", true, "r"), "ids_integerinvalid", CRecordPage::TimeEdit, NothingStored},
        {"frames 1000001", limits("5", true, "1000001", true, "r"), "ids_outofrange", CRecordPage::FrameEdit,
         NothingStored},
        {"limits before prefix", limits("5", true, "", true, "a:b"), "ids_integerinvalid", CRecordPage::FrameEdit,
         NothingStored},
        {"prefix", limits("5", true, "7", true, "a:b"), "ids_filenr", NamingGroup::PrefixEdit, NothingStored},
        {"both limits", limits(" 36000 ", true, "1000000", true, " run "), nullptr, 0,
         [](const win::Profile& p) {
             // The accepted row uses the highest limits, 36000 and 1000000, where 36001 and
             // 1000001 are refused. Blanks around the time and the prefix are trimmed.
             EXPECT_EQ(p.GetProfileString(L"Record", L"Title", L"-"), L"run");
             EXPECT_EQ(Stored(p, L"Record", L"LimitTime"), 36000);
             EXPECT_EQ(Stored(p, L"Record", L"LimitFrame"), 1000000);
             EXPECT_EQ(Stored(p, L"Record", L"bLimitTime"), 1);
             // Not touched by the row: the mode comes from RecordHooks and is written back with
             // the rest.
             EXPECT_EQ(Stored(p, L"Record", L"Subdir"), 1);
             EXPECT_EQ(p.GetProfileString(L"Record", L"Path", L"-"), (fs::temp_directory_path() / "record").wstring());
         }},
        // A limit whose switch is off is neither checked nor written.
        {"switches off, edits empty", limits("", false, "", false, "run"), nullptr, 0,
         [](const win::Profile& p) {
             // Only the switch is written, as 0. The empty edit would fail as a number if it were
             // checked.
             EXPECT_EQ(Stored(p, L"Record", L"LimitTime"), -1);
             EXPECT_EQ(Stored(p, L"Record", L"LimitFrame"), -1);
             EXPECT_EQ(Stored(p, L"Record", L"bLimitTime"), 0);
             EXPECT_EQ(Stored(p, L"Record", L"bLimitFrame"), 0);
         }},
    };
    // The page type is named explicitly, because it cannot be deduced from a lambda passed for a
    // std::function.
    RunPageCases<CRecordPage>(cases,
                              [](wxWindow* parent, win::Profile& profile) { return new CRecordPage(parent, profile); });
    // The records in memory follow only the accepted cases; the switched-off limits keep their values.
    EXPECT_EQ(hooks.applications, 2);
    // The last row read the starting 60 afresh, so neither its empty edit nor the 36000 of the row
    // before may show up here.
    EXPECT_EQ(hooks.applied.timeLimit, 60);
    EXPECT_FALSE(hooks.applied.limitTime);
    EXPECT_EQ(hooks.applied.prefix, L"run");
}

TEST(NamingPages, TheRecordPageShowsTheRecordSettingsAndItsSample)
{
    Clock clock;
    RecordHooks hooks;
    // File type 1 is avi and 0 is ser, as the two samples below show. These values have to be set
    // before the page is made.
    hooks.start.fileType = 1;
    hooks.start.limitFrame = true;
    hooks.start.showRenameDlg = true;
    TestProfile p;
    wxFrame sheet(nullptr, wxID_ANY, "sheet");
    auto* page = new CRecordPage(&sheet, p.profile);
    EXPECT_EQ(ChoiceCount(page, NamingGroup::SubfolderList), 8);
    EXPECT_EQ(ChoiceCount(page, NamingGroup::TypeList), 2);
    EXPECT_EQ(Sample(page), wxString((fs::temp_directory_path() / "record" / "M42" / "rec-0001.avi").wstring()));
    EXPECT_TRUE(page->IsModified()); // the first sample counts as a change
    EXPECT_EQ(IsDlgButtonChecked(page, CRecordPage::RenameBox), static_cast<UINT>(BST_CHECKED));
    // Each edit follows its own switch: only the frame limit was switched on above.
    EXPECT_FALSE(GetDlgItem(page, CRecordPage::TimeEdit)->IsEnabled());
    EXPECT_TRUE(GetDlgItem(page, CRecordPage::FrameEdit)->IsEnabled());
    Tick(page, CRecordPage::TimeSwitch, true);
    EXPECT_TRUE(GetDlgItem(page, CRecordPage::TimeSpin)->IsEnabled());
    Choose(page, NamingGroup::TypeList, 0);
    EXPECT_EQ(Sample(page), wxString((fs::temp_directory_path() / "record" / "M42" / "rec-0001.ser").wstring()));
    {
        // Recordings of an earlier run in the folder: the next one (and the sample) goes on
        // past the highest number, whatever this run's counter says.
        const fs::path folder = fs::temp_directory_path() / "record" / "M42";
        // Does nothing if the folder is already there from an earlier run.
        fs::create_directories(folder);
        // Only the two ser files with the prefix rec count. The highest is 5, so the next number
        // is 6: the gap at 4 is not filled, and rec-0009.avi and other-0020.ser are ignored.
        for (const char* name : {"rec-0003.ser", "rec-0005.ser", "rec-0009.avi", "other-0020.ser"})
            std::ofstream(folder / name) << "x";
        // The type is already selected. Choosing it again makes the page rebuild its sample, since
        // it cannot know that files have appeared.
        Choose(page, NamingGroup::TypeList, 0);
        EXPECT_EQ(Sample(page), wxString((folder / "rec-0006.ser").wstring()));
        RecordNamingSettings record;
        RecordNamingValues values;
        values.prefix = L"rec";
        // Mode 0 adds no subfolder. The folder passed below already ends in M42, so the result has
        // to match the sample of the page, which adds M42 itself.
        values.subfolderMode = 0;
        std::wstring path;
        unsigned seconds = 0, frames = 0;
        ASSERT_TRUE(NextRecordFileName(record, values, folder.wstring(), L"", false, path, seconds, frames));
        EXPECT_EQ(path, (folder / "rec-0006.ser").wstring());
        // Without this the next run would find the files and its first samples would not start at
        // 0001.
        for (const char* name : {"rec-0003.ser", "rec-0005.ser", "rec-0009.avi", "other-0020.ser"})
            fs::remove(folder / name);
    }
    ASSERT_TRUE(page->OnApply());
    EXPECT_EQ(hooks.applied.fileType, 0);
    EXPECT_EQ(Stored(p.profile, L"Record", L"Ext"), 0);
    EXPECT_EQ(Stored(p.profile, L"Record", L"ShowRenameDlg"), 1);
}

TEST(NamingPages, BatchRecordAndCapturePagesCheckTheirNumbers)
{
    const auto numbers = [](const char* number, const char* interval) {
        return [=](wxWindow* page) {
            SetDlgItemText(page, CBatchRecordDlg::NumberEdit, number);
            SetDlgItemText(page, CBatchRecordDlg::IntervalEdit, interval);
        };
    };
    const auto unchanged = [](const win::Profile& p) {
        EXPECT_EQ(Stored(p, L"BatchRecord", L"Number"), -1);
        // The key has to be spelled as the page writes it; with any other spelling this would read
        // -1 whatever was stored.
        EXPECT_EQ(Stored(p, L"BatchRecord", L"Inteval"), -1);
    };
    const auto stored = [](int number, int interval) {
        return [=](const win::Profile& p) {
            EXPECT_EQ(Stored(p, L"BatchRecord", L"Number"), number);
            EXPECT_EQ(Stored(p, L"BatchRecord", L"Inteval"), interval);
        };
    };
    // Accepted are 2 to 10000 videos and an interval of 0 to 36000, both ends included. The
    // interval -1 is refused as not being a number, not as out of range.
    RunPageCases<CBatchRecordDlg>(
        {
            {"1 video", numbers("1", "10"), "ids_outofrange", CBatchRecordDlg::NumberEdit, unchanged},
            {"10001 videos", numbers("10001", "10"), "ids_outofrange", CBatchRecordDlg::NumberEdit, unchanged},
            {"no number", numbers("", "10"), "ids_integerinvalid", CBatchRecordDlg::NumberEdit, unchanged},
            {"negative interval", numbers("5", "-1"), "ids_integerinvalid", CBatchRecordDlg::IntervalEdit, unchanged},
            {"interval 36001", numbers("5", "36001"), "ids_outofrange", CBatchRecordDlg::IntervalEdit, unchanged},
            {"interval 0", numbers("2", "0"), nullptr, 0, stored(2, 0)},
            {"10000 videos", numbers("10000", "36000"), nullptr, 0, stored(10000, 36000)},
        },
        [](wxWindow* parent, win::Profile& profile) { return new CBatchRecordDlg(parent, profile, 10, 10); });

    const auto dpi = [](const char* text) {
        return [=](wxWindow* page) {
            SetDlgItemText(page, CVideoMsicPage::DpiEdit, text);
            // The grid is ticked along with the DPI, so a refused DPI also shows that a valid
            // setting beside it is not written.
            CheckDlgButton(page, CVideoMsicPage::GridBox, BST_CHECKED);
        };
    };
    RunPageCases<CVideoMsicPage>(
        {
            {"empty DPI", dpi(""), "ids_integerinvalid", CVideoMsicPage::DpiEdit,
             [](const win::Profile& p) {
                 EXPECT_EQ(Stored(p, L"Settings", L"CaptureDPI"), -1);
                 EXPECT_EQ(Stored(p, L"Settings", L"CaptureWithGrid"), -1);
             }},
            {"DPI 0", dpi("0"), nullptr, 0,
             [](const win::Profile& p) {
                 // Zero is accepted here, so the DPI only has to be a number, while an empty edit
                 // is refused.
                 EXPECT_EQ(Stored(p, L"Settings", L"CaptureDPI"), 0);
                 EXPECT_EQ(Stored(p, L"Settings", L"CaptureWithGrid"), 1);
                 EXPECT_EQ(Stored(p, L"Settings", L"CaptureWithMeasurement"), 0);
             }},
        },
        [](wxWindow* parent, win::Profile& profile) { return new CVideoMsicPage(parent, profile); });
}

TEST(NamingPages, BatchRecordValuesAreClampedWhenRead)
{
    TestProfile p;
    // The number -5 rises to the lower limit 2, but the interval -1 ends at the upper limit 36000,
    // as a negative value read as unsigned does. The last row lies within both ranges and stays as
    // it is.
    const struct {
        int number, interval;
        unsigned wantNumber, wantInterval;
    } cases[] = {{1, 0, 2, 0}, {10001, 36001, 10000, 36000}, {-5, -1, 2, 36000}, {500, 60, 500, 60}};
    for (const auto& c : cases) {
        // Written straight to the profile, because the page itself refuses such values.
        p.profile.WriteProfileInt(L"BatchRecord", L"Number", c.number);
        p.profile.WriteProfileInt(L"BatchRecord", L"Inteval", c.interval);
        unsigned number = 0, interval = 0;
        CBatchRecordDlg::ReadValues(p.profile, number, interval);
        EXPECT_EQ(number, c.wantNumber) << c.number;
        EXPECT_EQ(interval, c.wantInterval) << c.interval;
    }
}

TEST(NamingPages, QuickRecordKeepsTheGreyedRenameBoxAndTheMarkerSwitchFollowsTheCapturePage)
{
    TestProfile p;
    Clock clock;
    struct Application final : dialogtest::CapturePageHostBase {
        // Quick recording starts off while its rename box starts ticked, which gives the greyed
        // but ticked box that the test needs.
        void ReadQuickRecord(bool& q, bool& r) override
        {
            q = false;
            r = true;
        }
        void QuickRecordApplied(bool q, bool r) override
        {
            quick = q;
            rename = r;
        }
        // These start as the opposite of what is expected, so the checks fail if
        // QuickRecordApplied is not called.
        bool quick = true, rename = false;
    } application;
    win::HostRef<CapturePageHost>::Scoped applicationRef(TheCapturePageHost, &application);
    const bool& quick = application.quick;
    const bool& rename = application.rename;
    wxFrame sheet(nullptr, wxID_ANY, "sheet");
    auto* page = new CQuickRecordPage(&sheet, p.profile);
    EXPECT_FALSE(GetDlgItem(page, CQuickRecordPage::RenameBox)->IsEnabled());
    EXPECT_EQ(IsDlgButtonChecked(page, CQuickRecordPage::RenameBox), static_cast<UINT>(BST_CHECKED));
    // Two clicks bring the switch back to where it was: the rename box is enabled and greyed
    // again, and the page still counts as changed.
    dialogtest::Click(page, CQuickRecordPage::EnableBox);
    EXPECT_TRUE(GetDlgItem(page, CQuickRecordPage::RenameBox)->IsEnabled());
    dialogtest::Click(page, CQuickRecordPage::EnableBox);
    EXPECT_FALSE(GetDlgItem(page, CQuickRecordPage::RenameBox)->IsEnabled());
    EXPECT_TRUE(page->IsModified());
    ASSERT_TRUE(page->OnApply());
    EXPECT_FALSE(quick);
    EXPECT_TRUE(rename);
    // The greyed box keeps its tick and is stored as 1, under the same Record key that the Record
    // page uses.
    EXPECT_EQ(Stored(p.profile, L"Record", L"ShowRenameDlg"), 1);
    EXPECT_EQ(Stored(p.profile, L"Record", L"QuickRecord"), 0);

    // The marker switch is the capture layer's: the page shows it and sets it.
    const int before = marker_get_captureafter();
    // This switch lives in the capture layer and not in the profile, so clearing the sections does
    // not reset it. It is set to a known state here and put back at the end for the tests that
    // follow.
    marker_set_captureafter(0);
    auto* capture = new CVideoMsicPage(&sheet, p.profile);
    EXPECT_EQ(IsDlgButtonChecked(capture, CVideoMsicPage::MarkerBox), static_cast<UINT>(BST_UNCHECKED));
    CheckDlgButton(capture, CVideoMsicPage::MarkerBox, BST_CHECKED);
    ASSERT_TRUE(capture->OnApply());
    EXPECT_EQ(marker_get_captureafter(), 1);
    marker_set_captureafter(before);
}

TEST(NamingPages, TimeLapseChecksItsSeriesAfterTheNamingAndStoresOnlyWhenAllPass)
{
    Clock clock;
    using C = CaptureSeriesValues;
    const fs::path base = fs::temp_directory_path() / "lapse";
    const std::wstring folder = base.wstring();
    // The text has two placeholders for the limits: 1 to 3600 for the slot and 1 to 99999 for the
    // total.
    const wxString minmax = wxString(lingrel_string("ids_intminmax"));
    const struct {
        const wchar_t* folder;
        const wchar_t* prefix;
        const char* slot;
        const char* total;
        // The finished text and not its key, because the range messages have their limits filled
        // in.
        wxString message; // empty: accepted
        int focus;
    } cases[] = {
        {folder.c_str(), L"t", "0", "5", wxString::Format(minmax, 1, 3600), C::SlotEdit},
        {folder.c_str(), L"t", "3601", "5", wxString::Format(minmax, 1, 3600), C::SlotEdit},
        {folder.c_str(), L"t", "10", "0", wxString::Format(minmax, 1, 99999), C::TotalEdit},
        {folder.c_str(), L"t", "", "5", lingrel_string("ids_integerinvalid"), C::SlotEdit},
        {folder.c_str(), L"t*", "0", "5", lingrel_string("ids_filenr"), NamingGroup::PrefixEdit},
        {L" ", L"t", "0", "5", lingrel_string("ids_emptydir"), NamingGroup::BaseEdit},
        {folder.c_str(), L"t", "3600", "99999", wxString(), 0},
    };
    // Rows with the bad prefix or the blank folder also have the slot 0, yet must show only the
    // naming message. That is how the order of the checks is tested.
    for (const auto& c : cases) {
        TestProfile p;
        Boxes boxes;
        CAutoDlg dialog(nullptr, p.profile, false, Start(base / "old"));
        int focus = 0;
        const int result = dialogtest::RunDialog(dialog, [&] {
            SetDlgItemText(&dialog, NamingGroup::BaseEdit, c.folder);
            SetDlgItemText(&dialog, C::SlotEdit, c.slot);
            SetDlgItemText(&dialog, C::TotalEdit, c.total);
            SetDlgItemText(&dialog, NamingGroup::PrefixEdit, c.prefix);
            // Typing can raise boxes, as with the prefix t*; only the message from OK may count.
            boxes.texts.clear();
            dialogtest::Click(&dialog, IDOK);
            focus = wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0;
        });
        EXPECT_EQ(result == wxID_OK, c.message.empty()) << c.slot << " " << c.total;
        if (!c.message.empty()) {
            ASSERT_EQ(boxes.texts.size(), 1u) << c.slot;
            EXPECT_EQ(boxes.texts[0], c.message) << c.slot << " " << c.total;
            EXPECT_EQ(focus, c.focus) << c.slot << " " << c.total;
            // Covers keys of the naming and of the series, so that neither half may be written
            // when the other is refused.
            for (const wchar_t* key : {L"Slot", L"Times", L"Path", L"Subdir", L"CaptureAll", L"SeqEnable"})
                EXPECT_EQ(Stored(p.profile, L"Auto", key), -1) << key;
            continue;
        }
        // The accepted row sits on both upper limits, 3600 and 99999.
        EXPECT_EQ(Stored(p.profile, L"Auto", L"Slot"), 3600);
        EXPECT_EQ(Stored(p.profile, L"Auto", L"Times"), 99999);
        // The total and counter switches were not touched, so an empty profile has to open the
        // dialog with both on.
        EXPECT_EQ(Stored(p.profile, L"Auto", L"Limit"), 1);
        EXPECT_EQ(Stored(p.profile, L"Auto", L"SeqEnable"), 1);
        EXPECT_EQ(p.profile.GetProfileString(L"Auto", L"Path", L"-"), folder);
        EXPECT_EQ(dialog.Series().interval, 3600u);
        EXPECT_EQ(dialog.Values().folder, folder);
        EXPECT_TRUE(dialog.Values().counterOn);
    }
}

TEST(NamingPages, TimeLapseStartsFromTheProfileAndOffersDngForRaw)
{
    Clock clock;
    TestProfile p;
    using C = CaptureSeriesValues;
    p.profile.WriteProfileInt(L"Auto", L"CaptureAll", 1);
    // Slot 0 and total 200000 lie outside their ranges. They are pulled to the nearest limit when
    // read, so the edits below show 1 and 99999.
    p.profile.WriteProfileInt(L"Auto", L"Slot", 0);
    p.profile.WriteProfileInt(L"Auto", L"Times", 200000);
    p.profile.WriteProfileInt(L"Auto", L"Limit", 0);
    p.profile.WriteProfileInt(L"Auto", L"SeqStart", 9);
    CAutoDlg dialog(nullptr, p.profile, true, Start(fs::temp_directory_path() / "lapse"));
    auto* types = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, NamingGroup::TypeList));
    ASSERT_EQ(types->GetCount(), 1u);
    EXPECT_EQ(types->GetString(0), "dng (DNG)");
    EXPECT_EQ(GetDlgItemText(&dialog, C::SlotEdit), "1");
    EXPECT_EQ(GetDlgItemText(&dialog, C::TotalEdit), "99999");
    EXPECT_EQ(GetDlgItemText(&dialog, NamingGroup::CounterEdit), "9");
    // CaptureAll selects every frame, which leaves the slot without a use, and Limit 0 switches
    // the total off; both edits are therefore greyed.
    EXPECT_EQ(IsDlgButtonChecked(&dialog, C::EveryFrameRadio), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(Enabled(&dialog, C::SlotEdit));
    EXPECT_FALSE(Enabled(&dialog, C::TotalEdit));
    // The radio button enables the slot and the box enables the total, each without the other.
    Radio(&dialog, C::TimeSlotRadio);
    EXPECT_TRUE(Enabled(&dialog, C::SlotSpin));
    Tick(&dialog, C::TotalBox, true);
    EXPECT_TRUE(Enabled(&dialog, C::TotalSpin));
    // Name format 0 has no number, so the counter's spin control is greyed as well.
    Choose(&dialog, NamingGroup::NameFormatList, 0);
    EXPECT_FALSE(Enabled(&dialog, CAutoDlg::CounterSpin));
}

TEST(NamingPages, TheAstronomyCapturePageChecksOnlySwitchedOnNumbers)
{
    Clock clock;
    using C = CaptureSeriesValues;
    struct Application final : dialogtest::CapturePageHostBase {
        // Answers each new page with the same values, interval 30 and total 40, so rows do not see
        // what an earlier one applied.
        void ReadAstroCapture(NamingValues& naming, CaptureSeriesValues& series, std::wstring& target) override
        {
            naming = Start(base);
            naming.typeText = L"png";
            series.interval = 30;
            series.total = 40;
            target = L"M42";
        }
        void AstroCaptureApplied(const NamingValues&, const CaptureSeriesValues& series) override
        {
            applied = series;
            ++applications;
        }
        const fs::path base = fs::temp_directory_path() / "astro";
        CaptureSeriesValues applied;
        int applications = 0;
    } application;
    win::HostRef<CapturePageHost>::Scoped applicationRef(TheCapturePageHost, &application);
    // References, not copies, so they show what the pages change through the host later on.
    const fs::path& base = application.base;
    const CaptureSeriesValues& applied = application.applied;
    const int& applications = application.applications;
    // The slot is checked only when every is false and the total only when limited is true, which
    // is why the accepted rows can hold an empty slot or a total of 0.
    const auto series = [](bool every, const char* slot, bool limited, const char* total) {
        return [=](wxWindow* page) {
            Radio(page, every ? C::EveryFrameRadio : C::TimeSlotRadio);
            Tick(page, C::TotalBox, limited);
            SetDlgItemText(page, C::SlotEdit, slot);
            SetDlgItemText(page, C::TotalEdit, total);
        };
    };
    const auto nothing = [](const win::Profile& p) {
        EXPECT_EQ(p.GetProfileString(L"Autoastro", L"Path", L"-"), L"-");
        EXPECT_EQ(Stored(p, L"Autoastro", L"Subdir"), -1);
    };
    const auto stored = [&](const win::Profile& p) {
        EXPECT_EQ(p.GetProfileString(L"Autoastro", L"Path", L"-"), base.wstring());
        // The series values stay in memory only.
        EXPECT_EQ(Stored(p, L"Autoastro", L"AutoastroInteval"), -1);
    };
    RunPageCases<CAutoastroPage>(
        {
            {"slot 3601", series(false, "3601", true, "5"), "ids_outofrange", C::SlotEdit, nothing},
            {"slot 0", series(false, "0", true, "5"), "ids_outofrange", C::SlotEdit, nothing},
            {"total text", series(false, "5", true, "x"), "ids_integerinvalid", C::TotalEdit, nothing},
            {"every frame, empty slot", series(true, "", true, "7"), nullptr, 0, stored},
            {"total off, 0", series(false, "12", false, "0"), nullptr, 0, stored},
        },
        [](wxWindow* parent, win::Profile& profile) { return new CAutoastroPage(parent, profile, 0); });
    // Two of the five rows are accepted, and a refused one must not reach the application.
    ASSERT_EQ(applications, 2);
    // The last case: the interval taken, the total kept as it was.
    EXPECT_EQ(applied.interval, 12u);
    EXPECT_EQ(applied.total, 40u);
    EXPECT_FALSE(applied.limited);

    TestProfile p;
    wxFrame sheet(nullptr, wxID_ANY, "sheet");
    // The last argument picks the file types: 0 keeps the png of the host, while 1 leaves fit as
    // the only choice.
    auto* raw = new CAutoastroPage(&sheet, p.profile, 1);
    ASSERT_EQ(ChoiceCount(raw, NamingGroup::TypeList), 1);
    EXPECT_EQ(GetDlgItemText(raw, NamingGroup::TypeList), "fit (FITS)");
    // With 2 the sample also ends in fit, although the host asked for png.
    auto* deep = new CAutoastroPage(&sheet, p.profile, 2);
    EXPECT_TRUE(Sample(deep).EndsWith("p-0001.fit")) << Sample(deep);
    auto* rgb = new CAutoastroPage(&sheet, p.profile, 0);
    EXPECT_TRUE(Sample(rgb).EndsWith("p-0001.png")) << Sample(rgb);
    // Mode 6 puts the date as a single folder above the target, the other way round from mode 5.
    Choose(rgb, NamingGroup::SubfolderList, 6);
    EXPECT_EQ(Sample(rgb), wxString((base / "20190120" / "M42" / "p-0001.png").wstring()));
}

} // namespace
