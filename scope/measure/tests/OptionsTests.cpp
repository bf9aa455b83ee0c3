/*
 * Tests the option pages and the add-unit dialog without showing them: a test sets the controls or
 * calls a button handler, calls OnApply or OnOK, and reads the result. Results are looked for in
 * the global settings, the registry, the events caught by a recorder, and the measurement list.
 * Several tests check that edits stay in the page until Apply. As the settings are globals, the
 * fixtures save and restore the larger ones around a test.
 */
#include "MeasureTestSupport.h"
#include "measure/MeasureOptions.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/PropPage.h"
#include "measure/PropertyItems.h"
#include "ui/ColorButton.h"
#include "ui/testing/GuiTest.h"
#include "win/Registry.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace {

// Gives a test default settings and a parent frame for its pages. The unit table and the column
// layout are saved after the reset, so TearDown puts back the defaults and not what an earlier
// test left behind.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mtest::ResetMeasureDefaults();
        std::copy(UnitTable, UnitTable + UnitSlotCount, savedUnits);
        savedColumns = MeasureListColumns;
        frame = new wxFrame(nullptr, wxID_ANY, "options", wxDefaultPosition, wxSize(600, 500));
    }
    void TearDown() override
    {
        std::copy(savedUnits, savedUnits + UnitSlotCount, UnitTable);
        MeasureListColumns = savedColumns;
        CurrentUnit = 0;
        frame->Destroy();
    }
    // Reads a value straight from the current user's registry, past the settings in memory. If the
    // key cannot be opened the result is 0xFFFFFFFF, which cannot be mistaken for the 0 and 2 the
    // test expects.
    static DWORD StoredDword(const wchar_t* name)
    {
        const std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
        HKEY key = nullptr;
        DWORD value = 0xFFFFFFFF, type = 0, size = sizeof(value);
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return value;
    }
    UnitEntry savedUnits[UnitSlotCount];
    MeasureListColumnSet savedColumns;
    wxFrame* frame = nullptr;
};

TEST_F(OptionsTest, GeneralPageChecksTheSizeAndStoresTheChoices)
{
    CGeneralPage page(frame);
    // 3 is just below the lowest size allowed, and 144 further down is the highest one, which must
    // pass.
    page.fontSize->SetValue("3");
    {
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        EXPECT_FALSE(page.OnApply());
        EXPECT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Last().text, "Please enter an integer between 4 and 144.");
    }
    page.fontSize->SetValue("144");
    page.colour->SetColor(*wxGREEN);
    // The automatic choice comes after green and must win, so Apply stores 0x0000FF and not green.
    page.colour->SelectAutomatic();
    page.exportTo->SetSelection(2);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(LabelFontSize, 144);
    EXPECT_EQ(LabelColor, 0x0000FFu);
    EXPECT_EQ(ExportSeglength, 2);
    EXPECT_EQ(StoredDword(L"ExportSeglength"), 2u); // in the registry before any sheet closes
    page.exportTo->SetSelection(0);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(StoredDword(L"ExportSeglength"), 0u);
}

TEST_F(OptionsTest, AngleUnitPageSendsItsEvents)
{
    mtest::EventRecorder recorder;
    CAunitPage page(frame);
    page.unit->SetSelection(0);
    // Inverting the present value makes sure that this setting changes too, whatever its default
    // is.
    page.showAll->SetValue(!ShowAllAngle);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(AngleUnit, 0);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{19, 21}));
    // The second Apply finds nothing changed and must stay silent; without the clear, the codes 19
    // and 21 would still be in the record.
    recorder.hostEvents.clear();
    EXPECT_TRUE(page.OnApply());
    EXPECT_TRUE(recorder.hostEvents.empty());
    AngleUnit = 1;
}

TEST_F(OptionsTest, AddUnitDialogChecksQuietlyAndOnOk)
{
    CAddunitDlg dialog(frame, UnitTable);
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    dialog.nameEdit->SetValue("Furlong");
    dialog.symbolEdit->SetValue("fur");
    {
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        // SetValue sends a text event, and the dialog checks the ratio on it, so the scripted
        // answer has to be in place before this call.
        dialog.ratioEdit->SetValue("2x");
        EXPECT_GE(box.Count(), 1);
        EXPECT_EQ(box.Last().text, wxString(MeasureString("ids_enternumber")));
        EXPECT_FALSE(ok->IsEnabled());
    }
    // Both texts are readable numbers, one very small and one very large; they lie outside the
    // accepted range, so OK stays disabled.
    for (const char* ratio : {"2.5e-37", "1e36"}) {
        dialog.ratioEdit->SetValue(ratio);
        EXPECT_FALSE(ok->IsEnabled()) << ratio;
    }
    dialog.ratioEdit->SetValue("25.4");
    EXPECT_TRUE(ok->IsEnabled());
    // "MM" against "mm": the quiet check passes, OK refuses.
    dialog.nameEdit->SetValue(" Millimetre two ");
    dialog.symbolEdit->SetValue("MM");
    EXPECT_TRUE(ok->IsEnabled());
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    // One call shows two things: the symbol is refused, and the trimmed name is written back in
    // spite of the refusal.
    EXPECT_FALSE(dialog.OnOK());
    EXPECT_EQ(box.Last().text, wxString(MeasureString("ids_samesymbol")));
    EXPECT_EQ(dialog.nameEdit->GetValue(), "Millimetre two"); // trimmed texts written back
}

TEST_F(OptionsTest, UnitPageRemovesAndAddsUnits)
{
    CUnitPage page(frame);
    // The default table fills slots 0 to 6, so a, b and c land in slots 7, 8 and 9.
    page.AddUnit(L"a", 2, L"a");
    page.AddUnit(L"b", 3, L"b");
    page.AddUnit(L"c", 0, L"c");
    // Column 4 shows the ratio; the 0 given for c appears as "NA", the 2 of a as a number.
    EXPECT_EQ(page.list->OnGetItemText(9, 4), "NA");
    EXPECT_EQ(page.list->OnGetItemText(7, 4), "2");
    // Removing the current unit makes pixels current.
    page.current = 8;
    page.list->SelectItem(8);
    page.OnRemoveUnit();
    EXPECT_EQ(page.current, 0);
    // Removing one above the current keeps the same unit.
    page.current = 8; // "c" now
    page.list->SelectItem(7);
    page.OnRemoveUnit();
    // Removing a from slot 7 moves c from 8 to 7, and current follows the unit instead of keeping
    // the number 8.
    EXPECT_EQ(page.current, 7);
    EXPECT_EQ(U16ToWide(page.table[7].name, 64), L"c");
    // Add after remove fills the end; built-in units cannot be removed.
    page.AddUnit(L"d", 4, L"d");
    EXPECT_EQ(U16ToWide(page.table[8].name, 64), L"d");
    page.list->ClearSelection();
    page.list->SelectItem(3);
    EXPECT_FALSE(page.FindWindow(1101)->IsEnabled());
    // The handler is called although its button is disabled, so its own check for built-in units
    // is tested as well.
    page.OnRemoveUnit();
    EXPECT_EQ(U16ToWide(page.table[3].abbreviation, 16), L"mm");
    // A thirteenth unit is refused.
    page.AddUnit(L"e", 1, L"e");
    // Slots 7 and 8 now hold c and d, and e, f and g take 9 to 11. With slots 0 to 11 in use, h
    // finds no room.
    page.AddUnit(L"f", 1, L"f");
    page.AddUnit(L"g", 1, L"g");
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    page.AddUnit(L"h", 1, L"h");
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Last().text, wxString(MeasureString("ids_toomanyunit")));
    // Cut to 63 and 15 characters.
    CUnitPage other(frame);
    other.AddUnit(std::wstring(70, L'n'), 1, std::wstring(20, L's'));
    // The limits are one less than the field sizes 64 and 16.
    EXPECT_EQ(U16ToWide(other.table[7].name, 64).size(), 63u);
    EXPECT_EQ(U16ToWide(other.table[7].abbreviation, 16).size(), 15u);
}

TEST_F(OptionsTest, UnitPageSendsEventSeventeenOnlyForAChange)
{
    mtest::EventRecorder recorder;
    {
        CUnitPage page(frame);
        // Nothing has been edited yet, so this Apply must send no event at all.
        EXPECT_TRUE(page.OnApply());
        EXPECT_TRUE(recorder.propertyCodes.empty());
        EXPECT_TRUE(recorder.hostEvents.empty());
        // The click makes row 3 current in the page; the Apply after it carries the choice to
        // CurrentUnit and sends 17 to both the property pane and the host.
        page.OnListClick(3, 1);
        EXPECT_EQ(page.current, 3);
        EXPECT_TRUE(page.OnApply());
    }
    EXPECT_EQ(CurrentUnit, 3);
    EXPECT_EQ(recorder.propertyCodes, std::vector<int>{17});
    EXPECT_EQ(recorder.Codes(), std::vector<int>{17});
}

TEST_F(OptionsTest, ListPageMovesChecksAndResets)
{
    CMeasureListPage page(frame);
    // Items 0 and 1 stay checked.
    page.list->Check(0, false);
    // Check called from code sends no event, so the user's click is imitated with one made by
    // hand. The page answers it by checking row 0 again.
    wxCommandEvent uncheck(wxEVT_CHECKLISTBOX, 1136);
    uncheck.SetInt(0);
    uncheck.SetEventObject(page.list);
    page.list->GetEventHandler()->ProcessEvent(uncheck);
    EXPECT_TRUE(page.list->IsChecked(0));
    // Slot 2 cannot move up, slot 12 not down; 1 not at all.
    page.list->SetSelection(1);
    page.OnSelChange();
    // 1092 is the up button and 1101 the down button. Slot 1 is fixed, which makes slot 2 the
    // topmost place a column can move to.
    EXPECT_FALSE(page.FindWindow(1092)->IsEnabled());
    EXPECT_FALSE(page.FindWindow(1101)->IsEnabled());
    page.list->SetSelection(2);
    page.OnSelChange();
    EXPECT_FALSE(page.FindWindow(1092)->IsEnabled());
    EXPECT_TRUE(page.FindWindow(1101)->IsEnabled());
    page.list->SetSelection(12);
    page.OnSelChange();
    EXPECT_FALSE(page.FindWindow(1101)->IsEnabled());
    // A moved item keeps its check and its selection.
    page.list->Check(5, false);
    page.list->SetSelection(5);
    page.OnMoveUp();
    // Column 5 was unchecked in slot 5. Moving up swaps it with column 4, so the empty box is now
    // in slot 4 and slot 5 shows the checked box of column 4.
    EXPECT_EQ(page.order[4], 5);
    EXPECT_EQ(page.order[5], 4);
    EXPECT_FALSE(page.list->IsChecked(4));
    EXPECT_TRUE(page.list->IsChecked(5));
    EXPECT_EQ(page.list->GetSelection(), 4);
    // Reset keeps the selected column selected.
    page.OnResetColumns();
    EXPECT_EQ(page.order[4], 4);
    // Column 5 was selected in slot 4. The reset sends it home to slot 5, the selection goes with
    // it, and its box is checked again.
    EXPECT_EQ(page.list->GetSelection(), 5);
    EXPECT_TRUE(page.list->IsChecked(5));
    // Nothing reached the layout before Apply (Cancel leaves the list).
    EXPECT_EQ(MeasureListColumns.order[4], savedColumns.order[4]);
}

TEST_F(OptionsTest, ListPageApplyRebuildsTheListAndKeepsWidthsById)
{
    auto* pane = new CMeasurementPane(frame);
    CMeasureList* list = pane->List();
    // The width is set before the page moves the column, to show that it belongs to the column id
    // and not to the position.
    list->SetColumnWidth(4, 111); // column id 4 at position 4
    CMeasureListPage page(frame);
    page.list->SetSelection(4);
    page.OnMoveUp(); // id 4 to slot 3
    page.list->Check(5, false);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(MeasureListColumns.order[3], 4);
    EXPECT_EQ(MeasureListColumns.visible[5], 0);
    // There are 13 slots, 0 to 12, and one is now hidden.
    EXPECT_EQ(list->GetColumnCount(), 12);
    EXPECT_EQ(list->GetColumnData(3), 4);
    EXPECT_EQ(list->GetColumnWidth(3), 111);
}

} // namespace

namespace {

// Also saves the line styles and the point length, which the property page writes. The base SetUp
// must run first so that the saved values are the defaults; TearDown undoes the steps in reverse
// order.
class PropPageTest : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        std::copy(KindStyles, KindStyles + StyleKindCount, savedStyles);
        savedPointLen = PointLen;
    }
    void TearDown() override
    {
        std::copy(savedStyles, savedStyles + StyleKindCount, KindStyles);
        PointLen = savedPointLen;
        OptionsTest::TearDown();
    }
    KindStyle savedStyles[StyleKindCount];
    std::int32_t savedPointLen = 0;
};

TEST_F(PropPageTest, DefaultsThenCancelChangeNothing)
{
    // Both values are set away from their defaults, so a reset that slipped past the page into the
    // globals would be seen.
    KindStyles[StylePoly].logpen.lopnWidth.x = 5;
    PointLen = 12;
    {
        CPropPage page(frame);
        page.OnDefaults();
        EXPECT_TRUE(page.IsModified());
    } // closed without Apply
    EXPECT_EQ(KindStyles[StylePoly].logpen.lopnWidth.x, 5);
    EXPECT_EQ(PointLen, 12);
}

TEST_F(PropPageTest, DefaultsResetTheFourLineSecondLineOnly)
{
    // Both kinds start with the same changed second line, so the checks can tell the kind that is
    // reset from the one that keeps its values.
    for (int style : {StyleParallel, StyleParallel4}) {
        KindStyles[style].blogpenx = 0;
        KindStyles[style].logpenx.lopnWidth.x = 6;
        KindStyles[style].logpenx.lopnStyle = 4;
    }
    CPropPage page(frame);
    page.OnDefaults();
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(KindStyles[StyleParallel4].blogpenx, 1);
    EXPECT_EQ(KindStyles[StyleParallel4].logpenx.lopnWidth.x, 0);
    EXPECT_EQ(KindStyles[StyleParallel4].logpenx.lopnStyle, 2u);
    EXPECT_EQ(KindStyles[StyleParallel4].logpenx.lopnColor, 0x800080u);
    EXPECT_EQ(KindStyles[StyleParallel].blogpenx, 0);
    EXPECT_EQ(KindStyles[StyleParallel].logpenx.lopnWidth.x, 6);
    EXPECT_EQ(KindStyles[StyleParallel].logpenx.lopnStyle, 4u);
    EXPECT_EQ(KindStyles[StyleParallel].logpen.lopnWidth.x, 0); // its first line is reset
}

TEST_F(PropPageTest, ApplyClampsAndStoresAutomaticAndNone)
{
    CPropPage page(frame);
    const std::vector<wxPGProperty*> point = page.Rows(0);
    ASSERT_EQ(point.size(), 3u);
    // Row 1 of the point group is the length, limited to 2 to 16: 1 is raised to 2, and 30 is
    // lowered to 16.
    point[1]->SetValue(1L);
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(PointLen, 2);
    point[1]->SetValue(30L);
    page.OnApply();
    EXPECT_EQ(PointLen, 16);
    // The polygon group (14): label, width, colour, style, fill, fill colour.
    const std::vector<wxPGProperty*> polygon = page.Rows(14);
    ASSERT_EQ(polygon.size(), 6u);
    static_cast<CMFCPropertyGridColorProperty2*>(polygon[2])->SetColorRef(0x123456);
    page.OnApply();
    EXPECT_EQ(KindStyles[StylePoly].logpen.lopnColor, 0x123456u);
    // The automatic choice is stored as the colour itself, 0x508000, and replaces the 0x123456
    // applied before.
    static_cast<CMFCPropertyGridColorProperty2*>(polygon[2])->SelectAutomatic();
    page.OnApply();
    EXPECT_EQ(KindStyles[StylePoly].logpen.lopnColor, 0x508000u);
    // "none" is the last label option and stores 0.
    auto* label = static_cast<wxEnumProperty*>(polygon[0]);
    // The stored label differs from the row's value here: the last choice, not the first, stores
    // 0.
    label->SetValue(static_cast<long>(label->GetChoices().GetCount() - 1));
    page.OnApply();
    EXPECT_EQ(KindStyles[StylePoly].label, 0);
    polygon[1]->SetValue(12L); // width 0..8
    page.OnApply();
    EXPECT_EQ(KindStyles[StylePoly].logpen.lopnWidth.x, 8);
}

} // namespace
