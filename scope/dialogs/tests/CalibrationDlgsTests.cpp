/*
 * Drives the magnification and calibration dialogs without a user: the tests set controls, call
 * the handlers directly and compare the table, the current index and the recorded message boxes.
 * TableOf builds the records the dialogs start from, and Names reads them back as an ordered list.
 * The Calibrate fixture also binds a host, so its dialog works on the fixture's table and reports
 * added entries to it. Settings such as CurrentUnit and ViewDrawing are globals shared with the
 * dialogs, so the tests that depend on them set them first.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/AppGlobals.h"
#include "dialogs/CalibrationDlgs.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"

namespace {

std::unique_ptr<MagnificationRecords> TableOf(std::initializer_list<const wchar_t*> names)
{
    auto table = std::make_unique<MagnificationRecords>();
    // Zeroed entries have empty names, so the slots after the given ones stay unused.
    std::memset(static_cast<void*>(table.get()), 0, sizeof *table);
    int i = 0;
    for (const wchar_t* name : names) {
        WideToU16(name, table->entries[i].name, 32);
        WideToU16(UnitDisplayAbbreviation(4), table->entries[i].unit, 16);
        // Each entry gets its own resolution, 1000 for the first and 3000 for the third, so a test
        // can tell whether a whole entry moved or just its name.
        table->entries[i].resolution = 1000.0 * (i + 1);
        ++i;
    }
    return table;
}

// Stops at Count, so comparing with an expected list checks the number of entries and their order
// at once.
std::vector<std::wstring> Names(const MagnificationRecords& table)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < table.Count(); ++i) out.push_back(U16ToWide(table.entries[i].name, 32));
    return out;
}

TEST(CalibrationHelpers, MagnificationNamesHeapCopiesAndStillModes)
{
    // A number gets an "X" or has its small one raised, and spaces around it go. "x40", "x" and
    // "ab x" come back unchanged, which shows that a final x alone is not enough.
    const struct {
        const wchar_t* typed;
        const wchar_t* stored;
    } names[] = {{L"40", L"40X"}, {L"40x", L"40X"},  {L"x40", L"x40"}, {L" 10 ", L"10X"},
                 {L"x", L"x"},    {L"4.5", L"4.5X"}, {L"40X", L"40X"}, {L"ab x", L"ab x"}};
    for (const auto& c : names) EXPECT_EQ(NormalizeMagnificationName(c.typed), c.stored) << c.typed;

    wxFrame parent(nullptr, wxID_ANY, "p");
    auto* combo =
        new wxComboBox(&parent, 1147, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    combo->Append("20X");
    // Covers both ways to fill the box: typed text, which is normalised to "40X", and an entry
    // picked from the list.
    combo->SetValue("40");
    EXPECT_EQ(ReadMagnificationName(combo), L"40X");
    combo->SetSelection(0);
    EXPECT_EQ(ReadMagnificationName(combo), L"20X");

    void* block = std::malloc(40);
    std::memset(block, 7, 40);
    // The size of 40 is not passed, so the copy has to find the length from the heap block itself.
    // That is why the block comes from malloc, and the copy is released with free.
    void* copy = DuplicateHeapBlock(block, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, block, 40), 0);
    std::free(copy);
    EXPECT_EQ(DuplicateHeapBlock(nullptr, 0), nullptr);
    std::free(block);

    // Modes 1 and 2 are the two that do not count as still; 0, 3, 4 and 5 do.
    for (int mode = 0; mode <= 5; ++mode) EXPECT_EQ(IsStillViewMode(mode), mode != 1 && mode != 2) << mode;
}

TEST(MagEditDlg, ChecksInOrderAndWritesTheEntry)
{
    auto table = TableOf({L"10X", L"40X"});
    // Index 0 makes "10X" the entry being edited, so "40X" is the one a new name can collide with.
    CMagEditDlg dialog(nullptr, *table, 0);
    // Must be in place before Accept is called, so that a box is answered and counted instead of
    // waiting for a user.
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    auto* name = dynamic_cast<wxComboBox*>(GetDlgItem(&dialog, IDC_CAL_NAME));
    auto* unit = dynamic_cast<wxChoice*>(GetDlgItem(&dialog, IDC_CAL_UNIT));
    ASSERT_TRUE(name && unit);
    // List positions lie one below the unit numbers: TableOf stored unit 4, which is position 3.
    EXPECT_EQ(unit->GetSelection(), 3) << "the stored abbreviation selects the micrometre";

    // Each refused row breaks one rule, so its message shows which check caught it. The first name
    // has 31 characters and its "X" makes 32, which leaves no room for a terminator in the 32-unit
    // field. A missing unit is refused without a box. Only the last row may change the table.
    const struct {
        const wchar_t* name;
        int unit;
        const char* resolution;
        const char* message; // null: no box
        bool accepted;
    } cases[] = {
        {L"0123456789012345678901234567890", 3, "100", "ids_calibratedlgmagnification", false}, // 31 + "X"
        {L"", 3, "100", "ids_calibratedlgmagnification", false},
        {L"40x", 3, "100", "ids_calibratedlgmagnificationexists", false},
        {L"20", -1, "100", nullptr, false},
        {L"20", 0, "12abc", "ids_inputv", false},
        {L"20", 0, "0", "ids_outofrange", false},
        {L"20", 0, "-3", "ids_outofrange", false},
        {L"10", 0, " 2500.5 ", nullptr, true}, // its own old name is no duplicate
    };
    for (const auto& c : cases) {
        // The counter runs on over all rows, so each row compares with its own starting value.
        const int before = box.Count();
        name->SetValue(c.name);
        unit->SetSelection(c.unit < 0 ? wxNOT_FOUND : c.unit);
        SetDlgItemText(&dialog, IDC_CAL_RESOLUTION, c.resolution);
        EXPECT_EQ(dialog.Accept(), c.accepted) << c.name;
        if (c.message) {
            ASSERT_EQ(box.Count(), before + 1) << c.name;
            wxString want = lingrel_string(c.message);
            // This message has a place for the name and shows it normalised: "40x" was typed,
            // "40X" is reported.
            if (std::strcmp(c.message, "ids_calibratedlgmagnificationexists") == 0)
                want = wxString::Format(want, "40X");
            EXPECT_EQ(box.Last().text, want) << c.name;
        } else {
            EXPECT_EQ(box.Count(), before) << c.name;
        }
    }
    // The accepted row went in as "10" and " 2500.5 ", so the stored values also show that the
    // name is normalised and the spaces around the number are ignored.
    EXPECT_EQ(U16ToWide(table->entries[0].name, 32), L"10X");
    EXPECT_DOUBLE_EQ(table->entries[0].resolution, 2500.5);
    // Position 0 in the list is unit 1, the same offset by one as above.
    EXPECT_EQ(U16ToWide(table->entries[0].unit, 16), UnitDisplayAbbreviation(1));
}

TEST(MagDlg, DeleteMoveClearAndImportKeepTheCurrentEntry)
{
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    // One table serves all the blocks below. This works because each dialog edits a working copy,
    // which the last check of the test confirms.
    auto table = TableOf({L"A", L"B", L"C", L"D", L"E"});
    {
        // The middle of five: four in order, the current index follows its entry.
        CMagDlg dialog(nullptr, *table, 3);
        dialog.Select(2);
        dialog.DeleteSelected();
        EXPECT_EQ(Names(dialog.Table()), (std::vector<std::wstring>{L"A", L"B", L"D", L"E"}));
        EXPECT_EQ(dialog.Current(), 2);
        EXPECT_EQ(U16ToWide(dialog.Table().entries[2].name, 32), L"D");
        // 4000 was given to the fourth entry, so D brought its resolution along when it moved up.
        EXPECT_DOUBLE_EQ(dialog.Table().entries[2].resolution, 4000.0);
    }
    {
        // Entry 0 deleted with current 3: current 2, the same entry as before.
        CMagDlg dialog(nullptr, *table, 3);
        dialog.Select(0);
        dialog.DeleteSelected();
        EXPECT_EQ(dialog.Current(), 2);
        EXPECT_EQ(U16ToWide(dialog.Table().entries[dialog.Current()].name, 32), L"D");
        // Deleting the current entry leaves none current; the last row clears only itself.
        dialog.Select(2);
        // The rows are B, C, D and E here. Removing D leaves E in row 2, and the next deletion
        // takes that one.
        dialog.DeleteSelected();
        EXPECT_EQ(dialog.Current(), -1);
        dialog.Select(2);
        dialog.DeleteSelected();
        EXPECT_EQ(Names(dialog.Table()), (std::vector<std::wstring>{L"B", L"C"}));
    }
    {
        CMagDlg dialog(nullptr, *table, 1);
        // Up on the first row does nothing; Down carries the current entry.
        dialog.Select(0);
        EXPECT_FALSE(GetDlgItem(&dialog, IDC_MAG_UP)->IsEnabled());
        dialog.MoveSelected(-1);
        EXPECT_EQ(Names(dialog.Table()), (std::vector<std::wstring>{L"A", L"B", L"C", L"D", L"E"}));
        // Row 1 is B, the current entry, so moving it down to row 2 must take the current index
        // from 1 to 2.
        dialog.Select(1);
        dialog.MoveSelected(1);
        EXPECT_EQ(Names(dialog.Table()), (std::vector<std::wstring>{L"A", L"C", L"B", L"D", L"E"}));
        EXPECT_EQ(dialog.Current(), 2);
        EXPECT_EQ(dialog.Selected(), 2) << "the moved row stays selected";
        // Works on the row that stayed selected, so B goes back up and the list is A to E again.
        dialog.MoveSelected(-1);
        EXPECT_EQ(dialog.Current(), 1);
        dialog.Select(0);
        dialog.MoveSelected(1); // the entry above the current one moves down past it
        EXPECT_EQ(dialog.Current(), 0);
        EXPECT_EQ(U16ToWide(dialog.Table().entries[0].name, 32), L"B");
        // Clearing must also drop the current index, which was 0 and would now point at nothing.
        dialog.ClearAll();
        EXPECT_EQ(dialog.Table().Count(), 0);
        EXPECT_EQ(dialog.Current(), -1);
        EXPECT_FALSE(GetDlgItem(&dialog, IDC_MAG_EXPORT)->IsEnabled());
    }
    {
        // Export and import; a file that cannot be read empties the working list.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("magdlg-" + std::to_string(::getpid()));
        // The process id in the name keeps test runs at the same time from sharing the folder.
        std::filesystem::create_directories(folder);
        CMagDlg dialog(nullptr, *table, 4);
        ASSERT_TRUE(dialog.ExportTo((folder / "a.magn").string()));
        dialog.ImportFrom((folder / "a.magn").string());
        EXPECT_EQ(Names(dialog.Table()), (std::vector<std::wstring>{L"A", L"B", L"C", L"D", L"E"}));
        // Importing brings the entries back but not the current index: it was 4 and is now -1.
        EXPECT_EQ(dialog.Current(), -1);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the import reads it.
        std::ofstream(folder / "bad.magn") << "damaged";
        dialog.ImportFrom((folder / "bad.magn").string());
        EXPECT_EQ(dialog.Table().Count(), 0);
        std::filesystem::remove_all(folder);
    }
    EXPECT_EQ(Names(*table), (std::vector<std::wstring>{L"A", L"B", L"C", L"D", L"E"})) << "the application's table";
}

// Gives each test its own table, a host bound to it and a log of the indices the dialog reports as
// added. A test calls Open once, because TearDown destroys only the dialog stored last.
class Calibrate : public ::testing::Test {
protected:
    void SetUp() override { CurrentUnit = 0; }
    void TearDown() override
    {
        // Destroy just schedules a top-level window for deletion. The idle pass carries it out
        // while the table and the host are still alive.
        if (dialog) dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
    CCalibrateDlg* Open()
    {
        dialog = new CCalibrateDlg(nullptr);
        // A horizontal line from x 10 to x 210, so its length is exactly 200 pixels.
        const double line[4] = {10, 20, 210, 20};
        dialog->SetLine(line);
        return dialog;
    }
    wxString Text(int id) const { return GetDlgItemText(dialog, id); }
    bool Enabled(int id) const { return GetDlgItem(dialog, id)->IsEnabled(); }
    std::unique_ptr<MagnificationRecords> table = TableOf({L"10X"});
    std::vector<int> added;
    CCalibrateDlg* dialog = nullptr;
    // The application's table and what the dialog tells it.
    struct Application final : CalibrationHost {
        explicit Application(Calibrate& c) : test(c) {}
        MagnificationRecords* Table() override { return test.table.get(); }
        void Added(int index) override { test.added.push_back(index); }
        Calibrate& test;
    } application{*this};
    // Declared last and therefore destroyed first, so the host is unbound before the application
    // object and the table go.
    win::HostRef<CalibrationHost>::Scoped applicationRef{TheCalibrationHost, &application};
};

TEST_F(Calibrate, ResolutionFromTheLineAndTheTypedLength)
{
    Open();
    EXPECT_EQ(Text(IDC_CAL_PIXELS), "200.000");
    dynamic_cast<wxChoice*>(GetDlgItem(dialog, IDC_CAL_UNIT))->SetSelection(3); // micrometre
    // 200 pixels over 10 micrometres are 20 per micrometre, or 2e7 per metre. A length of 0 has no
    // finite result, and 1e-300 would need about 2e308, above the largest double, so both count as
    // too big. Each refused length returns -1 and disables OK.
    const struct {
        const char* length;
        const char* shown; // key, or the number
        double result;
    } cases[] = {{"10", "20000000.00", 2e7},
                 {"0", "ids_calibratedlgtoobig", -1},
                 {"-1", "ids_calibratedlgtoosmall", -1},
                 {"1e-300", "ids_calibratedlgtoobig", -1},
                 {"abc", "", -1}};
    Decimals = 2;
    // The name is filled in beforehand, so the state of OK follows the length alone.
    SetDlgItemText(dialog, IDC_CAL_NAME, "20");
    for (const auto& c : cases) {
        SetDlgItemText(dialog, IDC_CAL_LENGTH, c.length);
        EXPECT_DOUBLE_EQ(dialog->Recompute(nullptr, false), c.result) << c.length;
        // Message keys start with "ids_", so a first letter i means the text is looked up;
        // otherwise it is compared as it stands.
        const wxString want = c.shown[0] == 'i' ? wxString(lingrel_string(c.shown)) : wxString(c.shown);
        EXPECT_EQ(Text(IDC_CAL_RESOLUTION), want) << c.length;
        EXPECT_EQ(Enabled(wxID_OK), c.result > 0) << c.length;
    }
    // The last row left "abc" in the field, so a usable length is needed again. The label keeps
    // three decimals although Decimals is 2.
    SetDlgItemText(dialog, IDC_CAL_LENGTH, "10");
    EXPECT_EQ(dialog->FormatLineLabel(),
              FormatWide(L"200.000 %ls, 10.000 %ls", lingrel_string("ids_calibratedlgpixels"),
                         UnitDisplayAbbreviation(4).c_str()));
    // Apply is not offered without a still picture.
    EXPECT_FALSE(GetDlgItem(dialog, IDC_CAL_APPLY)->IsShown());
}

TEST_F(Calibrate, OkStoresANewCurrentEntryButNeverIntoAFullTable)
{
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    Open();
    dynamic_cast<wxChoice*>(GetDlgItem(dialog, IDC_CAL_UNIT))->SetSelection(3);
    SetDlgItemText(dialog, IDC_CAL_LENGTH, "10");
    // Typed with a small x, the name still collides with the stored "10X", because it is
    // normalised before the comparison.
    SetDlgItemText(dialog, IDC_CAL_NAME, "10x");
    EXPECT_FALSE(dialog->Accept()) << "a name already in the table";
    EXPECT_EQ(box.Last().text,
              wxString::Format(wxString(lingrel_string("ids_calibratedlgmagnificationexists")), "10X"));
    SetDlgItemText(dialog, IDC_CAL_NAME, "40");
    EXPECT_TRUE(dialog->Accept());
    EXPECT_EQ(Names(*table), (std::vector<std::wstring>{L"10X", L"40X"}));
    EXPECT_DOUBLE_EQ(table->entries[1].resolution, 2e7);
    // The host is told the index of the new entry, which follows "10X" at 0.
    EXPECT_EQ(added, std::vector<int>{1});

    // A full table: the message says so and nothing is stored.
    for (int i = 0; i < MagnificationRecords::Capacity; ++i)
        WideToU16(FormatWide(L"%dX", i + 100), table->entries[i].name, 32);
    // All slots now hold names from "100X" upwards, so "41" is no duplicate and only the lack of
    // room can stop it. The copy lets the byte comparison below catch a change in any field.
    const MagnificationRecords before = *table;
    const int boxes = box.Count();
    SetDlgItemText(dialog, IDC_CAL_NAME, "41");
    EXPECT_TRUE(dialog->Accept()) << "the dialog closes";
    EXPECT_EQ(box.Count(), boxes + 1);
    EXPECT_EQ(box.Last().text, wxString(lingrel_string("ids_magtablefull")));
    EXPECT_EQ(std::memcmp(&before, table.get(), sizeof before), 0);
    // Still the single index from the first store, so the host was not told of an entry that was
    // not added.
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(Calibrate, EndPointMenuAndStoredUnit)
{
    Open();
    // End point 1 is the H style and 0 the normal one. The menu takes its check mark from this
    // global when it is built, which is why a new menu is built after the choice.
    ViewDrawing.endPoint = 1;
    auto* button = dynamic_cast<CMFCMenuButtonCalibrate*>(GetDlgItem(dialog, IDC_CAL_ENDPOINT));
    ASSERT_NE(button, nullptr);
    std::unique_ptr<wxMenu> menu = button->BuildMenu();
    EXPECT_TRUE(menu->IsChecked(cmd::EndPointHStyle));
    EXPECT_FALSE(menu->IsChecked(cmd::EndPointNormal));
    dialog->ChooseEndPoint(cmd::EndPointNormal);
    EXPECT_EQ(ViewDrawing.endPoint, 0);
    EXPECT_TRUE(button->BuildMenu()->IsChecked(cmd::EndPointNormal));
    // Puts the shared settings back to their defaults for the tests that run later in the same
    // process.
    ViewDrawing = ViewDrawSettings{};
}

} // namespace
