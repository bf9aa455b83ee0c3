/*
 * Drives the layer, measurement and property panes, their dialogs and the sample painters on real
 * windows, and checks what the lists show and what reaches the layer set. Mouse and key events are
 * made by hand and sent to a list's row area, and message boxes get scripted answers. The panes
 * follow the active set through broadcast events, so a test activates the set before it expects a
 * pane to show it. A test that changes the unit table or the column layout puts it back at its
 * end.
 */
#include "MeasureTestSupport.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerPane.h"
#include "measure/MeasurePanes.h"
#include "measure/MeasureSamples.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/Poly.h"
#include "measure/PropertyItems.h"
#include "measure/PropertyPane.h"
#include "measure/ShapeDialogs.h"
#include "res/CommandIds.h"
#include "ui/PaneMenu.h"
#include "ui/testing/GuiTest.h"

#include <wx/aui/auibar.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

namespace {

// Sends a mouse event straight to the list's row area. ProcessEvent runs the handler before it
// returns, so the caller can check the result on the next line. Positions are relative to the row
// area; the tests take them from CheckBoxRect and GetCellRect.
void Click(CListCtrlCy* list, const wxPoint& at, wxEventType type = wxEVT_LEFT_DOWN)
{
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.SetEventObject(list->GetRowArea());
    list->GetRowArea()->GetEventHandler()->ProcessEvent(e);
}

// Sends a key press to the row area in the same direct way, so the list needs no keyboard focus.
void Key(CListCtrlCy* list, int code, bool control = false)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetControlDown(control);
    e.SetEventObject(list->GetRowArea());
    list->GetRowArea()->GetEventHandler()->ProcessEvent(e);
}

// Adds a visible host frame to the layer set fixture. Panes are created as children of host and
// are deleted with it, so a test never deletes one.
class PaneTest : public mtest::SetFixture {
protected:
    void SetUp() override
    {
        mtest::SetFixture::SetUp();
        host = new wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(600, 500));
        host->Show();
    }
    void TearDown() override
    {
        // Destroy puts off the deletion of a frame until events are processed. The short pump lets
        // the frame and its panes go while the layer set still exists; the base TearDown frees the
        // set afterwards.
        host->Destroy();
        ui::test::PumpUntil([] { return false; }, 1);
        // Cleared before the set is freed, so the global does not keep a dangling pointer for the
        // next test.
        ActiveLayerSet = nullptr;
        mtest::SetFixture::TearDown();
    }
    // Announces the set as loaded, after which a newly built pane shows it.
    void Activate() { BroadcastLayerEvent(LayerEventSetLoaded, set.get()); }
    // Puts a new point into the layer and returns it for later checks. The layer holds the shape,
    // so the caller must not delete it.
    Point* AddPoint(CLayer* layer, int x, int y)
    {
        auto* p = new Point(POINT{x, y});
        layer->AddShape(p);
        return p;
    }
    wxFrame* host = nullptr;
};

// ---- Layer pane ----

TEST_F(PaneTest, LayerToolbarIsDisabledWithoutASetAndARightClickOpensNothing)
{
    ActiveLayerSet = nullptr;
    auto* pane = new CLayerPane(host);
    pane->SetSize(300, 300);
    for (int id :
         {cmd::LayerPaneNew, cmd::LayerPaneRemove, cmd::LayerPaneCurrent, cmd::LayerPaneShowHide, cmd::LayerPaneRename})
        EXPECT_FALSE(pane->ToolBar()->GetToolEnabled(id)) << id;
    EXPECT_EQ(pane->List()->GetItemCount(), 0);
    Click(pane->List(), wxPoint(10, 5), wxEVT_RIGHT_DOWN); // would block in a menu if one opened
    // The menu row is still -1, so the click was not taken for one on a row.
    EXPECT_EQ(pane->List()->MenuRow(), -1);
}

TEST_F(PaneTest, ASetWithoutLayersShowsTheBackgroundCheckedTwice)
{
    Activate();
    auto* pane = new CLayerPane(host);
    // Row 0 is the background, so layer i of the set stands in row i + 1. Column 0 is the
    // visibility box, column 1 the box of the current layer, and column 2 the name.
    ASSERT_EQ(pane->List()->GetItemCount(), 1);
    EXPECT_TRUE(pane->List()->IsRowChecked(0, 0));
    EXPECT_TRUE(pane->List()->IsRowChecked(0, 1));
    EXPECT_EQ(pane->List()->OnGetItemText(0, 2), wxString(MeasureString("ids_layerbackground")));
    EXPECT_TRUE(pane->ToolBar()->GetToolEnabled(cmd::LayerPaneNew));
}

TEST_F(PaneTest, LayerListRowsFollowAddRenameAndRemove)
{
    Activate();
    auto* pane = new CLayerPane(host);
    CLayerList* list = pane->List();
    set->AddLayer(L"a");
    set->AddLayer(L"b");
    // Two layers and the background make three rows.
    EXPECT_EQ(list->GetItemCount(), 3);
    // A rename sends event 5 too; it must not add a row.
    BroadcastLayerEvent(LayerEventLayerAdded, set.get(), LayerIndexArg{0});
    EXPECT_EQ(list->GetItemCount(), 3);

    // Current layer is "b" (row 2): remove and show/hide are disabled on it, enabled on "a".
    list->SelectItem(2);
    pane->UpdateToolStates();
    EXPECT_FALSE(pane->IsCommandEnabled(cmd::LayerPaneRemove));
    EXPECT_FALSE(pane->IsCommandEnabled(cmd::LayerPaneShowHide));
    // The context menu acts on the menu row and not on the selection. Its show/hide command stays
    // enabled for the current layer, where the toolbar's is disabled.
    list->SetMenuRow(2);
    EXPECT_FALSE(list->IsMenuCommandEnabled(cmd::LayerRemove));
    EXPECT_TRUE(list->IsMenuCommandEnabled(cmd::LayerPaneMenuShowHide));
    list->ClearSelection();
    list->SelectItem(1);
    EXPECT_TRUE(pane->IsCommandEnabled(cmd::LayerPaneRemove));
    EXPECT_TRUE(pane->IsCommandEnabled(cmd::LayerPaneShowHide));

    // Removing clears the selection.
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    // The command asks before it removes, so the Yes answer above has to exist before this call.
    pane->RunCommand(cmd::LayerPaneRemove);
    EXPECT_EQ(yes.Count(), 1);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetSelectedCount(), 0);
}

TEST_F(PaneTest, LayerListClicksHitOnlyTheBoxes)
{
    Activate();
    auto* pane = new CLayerPane(host);
    pane->SetSize(300, 300);
    CLayerList* list = pane->List();
    set->AddLayer(L"a");
    set->AddLayer(L"b"); // current
    CLayer* a = set->layers[0];
    // Beside the visibility box of "a": nothing.
    const wxRect box = list->CheckBoxRect(1, 0);
    // A near miss: the click is 6 pixels past the right edge of the box, at the height of its
    // middle.
    Click(list, wxPoint(box.GetRight() + 6, box.y + box.height / 2));
    EXPECT_EQ(a->visible, 1);
    // On the box: hidden.
    Click(list, wxPoint(box.x + box.width / 2, box.y + box.height / 2));
    EXPECT_EQ(a->visible, 0);
    EXPECT_FALSE(list->IsRowChecked(1, 0));
    // Row 0's visibility box changes nothing.
    const wxRect background = list->CheckBoxRect(0, 0);
    Click(list, wxPoint(background.x + background.width / 2, background.y + background.height / 2));
    EXPECT_TRUE(list->IsRowChecked(0, 0));
    // Index 1 is "b", which became current when it was added; the click on the background row has
    // not changed that.
    EXPECT_EQ(set->currentIndex, 1);
    // The current box of "a" makes it current; a double click on row 0 the background.
    const wxRect current = list->CheckBoxRect(1, 1);
    // "a" is in row 1 of the list but has index 0 in the set.
    Click(list, wxPoint(current.x + current.width / 2, current.y + current.height / 2));
    EXPECT_EQ(set->currentIndex, 0);
    // The x comes from the current box and the y from row 0, so the double click lands on the
    // background row. The background is current when the index is -1.
    Click(list, wxPoint(current.x + current.width / 2, list->GetCellRect(0, 2).y + 3), wxEVT_LEFT_DCLICK);
    EXPECT_EQ(set->currentIndex, -1);
    EXPECT_TRUE(list->IsRowChecked(0, 1));
}

TEST_F(PaneTest, EnglishPaneMenuLosesItemThreeAndKeepsItsTexts)
{
    // The expected labels are those of the English menu, so the test stops here under another
    // language.
    ASSERT_STREQ(lingrel_current()->id, L"en");
    wxMenu* menu = CreatePaneMenu(false);
    const wxString texts[5] = {menu->FindItemByPosition(0)->GetItemLabel(), menu->FindItemByPosition(1)->GetItemLabel(),
                               menu->FindItemByPosition(2)->GetItemLabel(), menu->FindItemByPosition(3)->GetItemLabel(),
                               menu->FindItemByPosition(4)->GetItemLabel()};
    // The item at position 2 is dropped, so the items at 3 and 4 move up to 2 and 3 with their
    // labels unchanged.
    EXPECT_TRUE(LocalizePaneMenu(menu));
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), texts[0]);
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), texts[1]);
    EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabel(), texts[3]);
    EXPECT_EQ(menu->FindItemByPosition(3)->GetItemLabel(), texts[4]);
    // Auto Hide stays disabled (AUI cannot do it); Docking stays checked.
    EXPECT_FALSE(menu->FindItemByPosition(2)->IsEnabled());
    EXPECT_TRUE(menu->FindItemByPosition(1)->IsChecked());
    // The menu was never attached to a window, so no window deletes it.
    delete menu;
}

// ---- Layer name dialog ----

TEST_F(PaneTest, LayerNameRules)
{
    Activate();
    set->AddLayer(L"a");
    CLayer* b = set->AddLayer(L"b");
    // One typed name with the number of questions it should raise and the name the layer has
    // afterwards. Since each question is answered No, a case that asks must leave "b" in place.
    struct Case {
        std::wstring typed;
        int boxes;
        std::wstring result; // with the question answered No
    } cases[] = {
        {L"a", 1, L"b"},                     // another layer's name asks
        {L"b", 0, L"b"},                     // its own asks nothing
        {L"", 0, L""},                       // empty: silently
        {GetBackgroundLayerName(), 1, L"b"}, // the background's name always asks
        {std::wstring(70, L'x'), 0, std::wstring(62, L'x')},
    };
    for (const Case& c : cases) {
        // The name is set back for each case, because the empty and the long one replace it and
        // the next case counts on starting from "b".
        WideToU16(L"b", b->name, 64);
        CLayerNameDlg dialog(1, host);
        dialog.layer = b;
        // ChangeValue sends no text event, unlike SetValue, so the name rules are reached through
        // OnOK alone.
        dialog.edit->ChangeValue(wxString(c.typed));
        ui::test::ScopedMessageBoxAnswer no(IDNO);
        dialog.OnOK();
        EXPECT_EQ(no.Count(), c.boxes) << wxString(c.typed);
        // The last case types 70 characters and finds 62 stored, cut without a question.
        EXPECT_EQ(U16ToWide(b->name, 64), c.result) << wxString(c.typed);
    }
}

// ---- Measurement list ----

TEST_F(PaneTest, MeasureListFollowsShapeEvents)
{
    Activate();
    CLayer* layer = set->AddLayer(L"L");
    auto* pane = new CMeasurementPane(host);
    pane->SetSize(500, 200);
    CMeasureList* list = pane->List();
    EXPECT_EQ(list->GetItemCount(), 0);
    std::int32_t positions[3] = {0, 1, 2};
    // The points go straight into the shapes vector, with the owner set by hand, so the list
    // learns of them only from the broadcast below.
    for (int i = 0; i < 3; ++i) layer->shapes.push_back(new Point(POINT{10 * i, 5}));
    for (Shape* s : layer->shapes) s->owner = layer;
    // The argument carries the count, the layer index and the positions: three shapes in layer 0
    // at 0, 1 and 2.
    ShapeEventArg added{3, 0, positions};
    BroadcastLayerEvent(LayerEventShapesAdded, set.get(), added);
    EXPECT_EQ(list->GetItemCount(), 3);
    // Column 0 counts from 1, so row 2 shows "3".
    EXPECT_EQ(list->OnGetItemText(2, 0), "3");
    // positions + 2 points at the entry with the value 2, so the event names the third shape.
    ShapeEventArg removed{1, 0, positions + 2};
    Shape* last = layer->shapes.back();
    layer->shapes.pop_back();
    // The shape is already gone when the event is sent, so the list has just the positions to go
    // by.
    delete last;
    BroadcastLayerEvent(LayerEventShapesRemoved, set.get(), removed);
    EXPECT_EQ(list->GetItemCount(), 2);
    // Events of another set change nothing below 16.
    CLayerSet other;
    BroadcastLayerEvent(LayerEventShapesAdded, &other, added);
    EXPECT_EQ(list->GetItemCount(), 2);

    // 14 scrolls to the selected shape and, with AutoHilight, marks it hot.
    AutoHilight = 1;
    set->selection->showHandles = 1;
    // Two points are left, so the last one is at position 1, and row 1 is the one to scroll to and
    // mark.
    set->selection->Select(layer->shapes.back(), 1, 0);
    EXPECT_EQ(list->GetHotItem(), 1);
    EXPECT_TRUE(list->IsRowFullyVisible(1));
    // The command switches AutoHilight off and takes the mark away at once; a hot item of -1 means
    // no row.
    pane->RunCommand(cmd::MeasurementHighlight);
    EXPECT_EQ(AutoHilight, 0);
    EXPECT_EQ(list->GetHotItem(), -1);
    AutoHilight = 1;
}

TEST_F(PaneTest, DeleteInTheListAsksOnceAndNoKeepsTheShape)
{
    Activate();
    CLayer* layer = set->AddLayer(L"L");
    AddPoint(layer, 1, 1);
    AddPoint(layer, 2, 2);
    auto* pane = new CMeasurementPane(host);
    // The points were added before the pane existed, so the rows are built here before one is
    // selected.
    pane->List()->Rebuild();
    pane->List()->SelectItem(0);
    {
        // The No answer lives in its own block, so that it is gone before the Yes answer below
        // takes over with a count of its own.
        ui::test::ScopedMessageBoxAnswer no(IDNO);
        Key(pane->List(), WXK_DELETE);
        EXPECT_EQ(no.Count(), 1);
        EXPECT_EQ(layer->GetShapeCount(), 2);
    }
    ui::test::ScopedMessageBoxAnswer yes(IDYES);
    // Nothing is selected anew here: a refused deletion must leave row 0 selected for this key
    // press to work.
    Key(pane->List(), WXK_DELETE);
    EXPECT_EQ(yes.Count(), 1);
    EXPECT_EQ(layer->GetShapeCount(), 1);
    EXPECT_EQ(pane->List()->GetItemCount(), 1);
}

TEST_F(PaneTest, ColumnsFollowTheLayoutWithClampedWidths)
{
    MeasureListColumnSet saved = MeasureListColumns;
    MeasureListColumns.visible[3] = 0;
    // Widths are limited to 4 to 1024 pixels when the columns are built, so 2 is raised to 4 and
    // 5000 is lowered to 1024.
    MeasureListColumns.width[1] = 2;
    MeasureListColumns.width[2] = 5000;
    auto* pane = new CMeasurementPane(host);
    CMeasureList* list = pane->List();
    EXPECT_EQ(list->GetColumnCount(), 12);
    EXPECT_EQ(list->GetColumnData(3), 4); // slot 3 hidden: position 3 shows column 4
    EXPECT_EQ(list->GetColumnWidth(1), 4);
    EXPECT_EQ(list->GetColumnWidth(2), 1024);
    // Position 3 shows column 4 because column 3 is hidden. The 77 set at position 3 must
    // therefore be saved under column 4.
    list->SetColumnWidth(3, 77);
    list->SaveColumnWidths();
    EXPECT_EQ(MeasureListColumns.width[4], 77);
    MeasureListColumns = saved;
}

// ---- Shape dialogs ----

TEST_F(PaneTest, ScaleBarLengthDialogParsesWholeNumbers)
{
    UnitEntry savedTable[UnitSlotCount];
    std::copy(UnitTable, UnitTable + UnitSlotCount, savedTable);
    UnitTable[1].used = 1;
    // The dialog shows Length times the factor: 2000 * 0.001 is "2". On OK it divides again, so a
    // typed 2.5 becomes 2.5 / 0.001 = 2500.
    UnitTable[1].factor = 0.001;
    CurrentUnit = 1;
    {
        CScalebarlenDlg dialog(host);
        dialog.Length = 2000;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.edit->GetValue(), "2");
        EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
        // A scripted answer is installed although no box is expected, so that the count of 0 can
        // be checked.
        ui::test::ScopedMessageBoxAnswer none(IDOK);
        EXPECT_TRUE(dialog.OnOK());
        EXPECT_DOUBLE_EQ(dialog.Length, 2000);
        EXPECT_EQ(none.Count(), 0);
    }
    // Text after the digits, zero and a negative number are refused with the same message; "12abc"
    // must not be read as 12.
    for (const wchar_t* typed : {L"12abc", L"0", L"-5"}) {
        CScalebarlenDlg dialog(host);
        dialog.OnInitDialog();
        dialog.edit->SetValue(typed);
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        EXPECT_FALSE(dialog.OnOK()) << wxString(typed);
        EXPECT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Last().text, wxString(MeasureString("ids_inputv")));
    }
    {
        CScalebarlenDlg dialog(host);
        dialog.OnInitDialog();
        // Spaces around the number are accepted, and so is a fraction.
        dialog.edit->SetValue(" 2.5 ");
        EXPECT_TRUE(dialog.OnOK());
        EXPECT_DOUBLE_EQ(dialog.Length, 2500);
    }
    // Only pixels in use: no unit to offer, OK stays disabled.
    for (int u = 1; u < UnitSlotCount; ++u) UnitTable[u].used = 0;
    CurrentUnit = 0;
    {
        CScalebarlenDlg dialog(host);
        dialog.OnInitDialog();
        dialog.edit->SetValue("5");
        EXPECT_EQ(dialog.combo->GetCount(), 0u);
        EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
    }
    // The fixture does not save the unit table, so the test puts it back itself.
    std::copy(savedTable, savedTable + UnitSlotCount, UnitTable);
}

TEST_F(PaneTest, PixelDialogRefusesOutsideTenToTenThousand)
{
    // 9 and 10001 are the nearest numbers outside the range, and "x" is no number at all.
    for (const char* typed : {"9", "10001", "x"}) {
        CScalebarpxdlg dialog(host);
        dialog.edit->SetValue(typed);
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        EXPECT_FALSE(dialog.OnOK()) << typed;
        EXPECT_EQ(box.Last().text, "Please enter an integer between 10 and 10000.");
    }
    CScalebarpxdlg dialog(host);
    // The upper limit itself must be accepted.
    dialog.edit->SetValue("10000");
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.Length, 10000);
}

// ---- Samples ----

TEST(MeasureSamples, ArrowEndsAndLineStyles)
{
    // Runs a drawing on a 60 by 20 bitmap and returns the pixels as an image. The bitmap has to be
    // taken out of the device context before it is converted.
    auto paint = [](auto draw) {
        wxBitmap bitmap(60, 20, 24);
        wxMemoryDC dc(bitmap);
        draw(dc);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    };
    const wxRect r(0, 0, 60, 20);
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // The red channel is enough to tell the black lines from the white background.
    auto isBlack = [](const wxImage& image, int x, int y) { return image.GetRed(x, y) < 128; };
    // The tip is at x = 56, y = 10; the head lines start at (40, 6) and (40, 14).
    const wxImage shaft = paint([&](wxDC& dc) { DrawArrowSample(dc, r, black, white, 0); });
    EXPECT_TRUE(isBlack(shaft, 30, 10));
    EXPECT_FALSE(isBlack(shaft, 40, 6));
    EXPECT_FALSE(isBlack(shaft, 56, 6));
    const wxImage open = paint([&](wxDC& dc) { DrawArrowSample(dc, r, black, white, 4); });
    EXPECT_TRUE(isBlack(open, 40, 6));
    EXPECT_TRUE(isBlack(open, 40, 14));
    EXPECT_TRUE(isBlack(open, 56, 6));       // the bar
    EXPECT_FALSE(isBlack(open, 46, 10 - 4)); // open, not filled: off the lines inside the head
    const wxImage filled = paint([&](wxDC& dc) { DrawArrowSample(dc, r, black, white, 2); });
    // At x = 50 the upper head line has come down from 6 to 6 + 4 * 10 / 16 = 8.5, so (50, 9) is
    // inside the head, where the fill goes.
    EXPECT_TRUE(isBlack(filled, 50, 9));
    // Style 5 paints nothing, not even the background.
    const wxImage none = paint([&](wxDC& dc) {
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        DrawLineStyleSample(black, dc, white, 5, r);
    });
    // Red 255 with green 0 is still the red the bitmap was cleared to; a painted white background
    // would give green 255.
    EXPECT_EQ(none.GetRed(5, 5), 255);
    EXPECT_EQ(none.GetGreen(5, 5), 0);
    const wxImage solid = paint([&](wxDC& dc) { DrawLineStyleSample(black, dc, white, 0, r); });
    // Points from 0 to 55 along the middle must be black, while x = 58 shows that the line stops
    // short of the right edge.
    for (int x = 0; x < 56; x += 5) EXPECT_TRUE(isBlack(solid, x, 10)) << x;
    EXPECT_FALSE(isBlack(solid, 58, 10));
}

// ---- Property grid ----

unsigned TagIndex(wxPGProperty* p)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p->GetClientData())) & 0x0FFFFFFF;
}

// Adds one layer and a property pane to the pane fixture. Activate runs before the pane is
// created, so the pane starts out on an active set.
class GridTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        Activate();
        layer = set->AddLayer(L"L");
        pane = new CPropertyPane(host);
        pane->SetSize(300, 400);
        set->selection->showHandles = 1;
    }
    // Counts the rows of a group; in the tests below, group 1 holds the calculated results and
    // group 2 the coordinates.
    unsigned RowsOf(int group) { return pane->List()->Group(group)->GetChildCount(); }
    // Finds the row of an appearance item by its id. Rows are tagged by position in the cache's
    // item list, so the id is looked up there and its position completes the tag. The ids 1, 2 and
    // 3 used below are the line's width, colour and style. The result is null if the shown shape
    // has no such item.
    wxPGProperty* ItemRow(int type)
    {
        const MeasureResults& cache = pane->List()->Cache();
        for (std::size_t i = 0; i < cache.propertyItems.size(); ++i)
            if (cache.propertyItems[i].id == type) return pane->List()->FindTagged(PropertyTagItem | unsigned(i));
        return nullptr;
    }
    CLayer* layer = nullptr;
    CPropertyPane* pane = nullptr;
};

TEST_F(GridTest, SelectionDrivesTheGroups)
{
    Point* a = AddPoint(layer, 10, 20);
    Point* b = AddPoint(layer, 30, 40);
    set->selection->Select(a, 1, 0);
    EXPECT_EQ(pane->List()->ShownShape(), a);
    EXPECT_GT(RowsOf(0), 0u);
    // A single point has one x row and one y row.
    EXPECT_EQ(RowsOf(2), 2u);
    wxPGProperty* x = pane->List()->FindTagged(PropertyTagPoint, 0);
    ASSERT_NE(x, nullptr);
    // Reselecting the shown shape keeps the same rows.
    pane->List()->SyncToSelection();
    // Comparing pointers shows that the row was kept; a rebuilt group would have new row objects.
    EXPECT_EQ(pane->List()->FindTagged(PropertyTagPoint, 0), x);
    // A move updates the coordinates in the same row objects.
    a->MoveBy(5, 0);
    EXPECT_EQ(pane->List()->FindTagged(PropertyTagPoint, 0), x);
    EXPECT_EQ(x->GetValue().GetLong(), 15);
    // Two shapes: only the calculation group.
    set->selection->Select(b, 1, 1);
    // The last argument of Select was 1 this time, which adds b to the selection; with 0, b would
    // have replaced a.
    EXPECT_EQ(pane->List()->ShownPairA(), a);
    EXPECT_EQ(RowsOf(0), 0u);
    EXPECT_EQ(RowsOf(2), 0u);
    EXPECT_GT(RowsOf(1), 0u);
    // Nothing selected: empty.
    set->selection->Select(nullptr, 1, 0);
    EXPECT_EQ(RowsOf(1), 0u);
}

TEST_F(GridTest, EditsAreClampedAndShownClamped)
{
    Point* p = AddPoint(layer, 10, 20);
    auto* poly = new Poly(PolyPolygon, POINT{100, 100});
    layer->AddShape(poly);
    poly->AddCreatePoint(POINT{100, 100}, 0);
    poly->AddCreatePoint(POINT{200, 100}, 0);
    poly->AddCreatePoint(POINT{200, 200}, 0);

    set->selection->Select(poly, 1, 0);
    wxPGProperty* width = ItemRow(1);
    ASSERT_NE(width, nullptr);
    // 12 is above the limit of 8. The row itself must go back to 8 too, or the grid would show a
    // width the shape does not have.
    width->SetValue(12L);
    EXPECT_TRUE(pane->List()->ApplyAppearanceEdit(unsigned(TagIndex(width)), width));
    EXPECT_EQ(poly->Style().logpen.lopnWidth.x, 8);
    EXPECT_EQ(width->GetValue().GetLong(), 8);

    // The point number 0 shows point 1.
    wxPGProperty* number = pane->List()->FindTagged(PropertyTagPoint, 0);
    ASSERT_NE(number, nullptr);
    // For a polygon tag 0 is the point number, counted from 1, and the coordinates follow it. For
    // a single point, as further down, tag 0 is already the x.
    number->SetValue(0L);
    pane->List()->ApplyCoordinateEdit(0, number);
    EXPECT_EQ(number->GetValue().GetLong(), 1);
    EXPECT_EQ(pane->List()->FindTagged(PropertyTagPoint, 1)->GetValue().GetLong(), 100);

    // An x left of the image stores the image's left edge.
    set->selection->Select(p, 1, 0);
    wxPGProperty* x = pane->List()->FindTagged(PropertyTagPoint, 0);
    // The fixture's image starts at x = 0, so -50 is raised to 0 in the shape and in the row.
    x->SetValue(-50L);
    EXPECT_TRUE(pane->List()->ApplyCoordinateEdit(0, x));
    EXPECT_EQ(p->bounds.left, 0);
    EXPECT_EQ(x->GetValue().GetLong(), 0);
}

TEST_F(GridTest, RowsIgnoreValuesOfAnotherType)
{
    auto* poly = new Poly(PolyPolygon, POINT{100, 100});
    layer->AddShape(poly);
    poly->AddCreatePoint(POINT{100, 100}, 0);
    poly->AddCreatePoint(POINT{200, 100}, 0);
    set->selection->Select(poly, 1, 0);
    wxPGProperty* width = ItemRow(1);
    wxPGProperty* colour = ItemRow(2);
    wxPGProperty* style = ItemRow(3);
    ASSERT_TRUE(width && colour && style);
    const wxString widthBefore = width->GetValueAsString();
    const wxString colourBefore = colour->GetValueAsString();
    const wxString styleBefore = style->GetValueAsString();
    EXPECT_FALSE(SetRowValue(width, wxVariant("twelve")));
    EXPECT_FALSE(SetRowValue(colour, wxVariant(5L)));
    // The 9 has the right type but names no line style, so it is refused like the values of a
    // wrong type.
    EXPECT_FALSE(SetRowValue(style, wxVariant(9L)));
    EXPECT_EQ(width->GetValueAsString(), widthBefore);
    EXPECT_EQ(colour->GetValueAsString(), colourBefore);
    EXPECT_EQ(style->GetValueAsString(), styleBefore);
    // A valid style goes through the same call, so the refusals above are due to the values and
    // not to the row.
    EXPECT_TRUE(SetRowValue(style, wxVariant(2L)));
    EXPECT_EQ(style->GetValue().GetLong(), 2);
    // Arrow rows of kind 1 show their value as the next style.
    EXPECT_EQ(ArrowSampleStyle(1, 0), 1);
    EXPECT_EQ(ArrowSampleStyle(0, 0), 0);
}

TEST_F(GridTest, SegmentLengthButtonPostsOneMessage)
{
    auto* line = new Poly(PolyLineMulti, POINT{0, 0});
    layer->AddShape(line);
    line->AddCreatePoint(POINT{0, 0}, 0);
    line->AddCreatePoint(POINT{30, 40}, 0);
    line->AddCreatePoint(POINT{60, 0}, 0);
    set->selection->Select(line, 1, 0);
    const MeasureResults& cache = pane->List()->Cache();
    wxPGProperty* button = nullptr;
    // The button's row is found by its kind in the results cache; its index there, joined with
    // PropertyTagRow, is the tag of the grid row.
    for (std::size_t i = 0; i < cache.rows.size(); ++i)
        if (cache.rows[i].kind == ColSegmentLengths) button = pane->List()->FindTagged(PropertyTagRow | unsigned(i));
    ASSERT_NE(button, nullptr);
    ExportSeglength = 0; // the clipboard
    // The counter is reset before the click, so any message counted below comes from this button.
    pane->List()->postedMessages = 0;
    wxCommandEvent press(wxEVT_BUTTON);
    button->OnEvent(pane->List(), nullptr, press);
    EXPECT_EQ(pane->List()->postedMessages, 0); // posted, not run inside the click
    // The first pump waits up to 2000 ms for the posted message. The second runs 50 ms more with
    // no condition to end it, so that a second message would also be counted.
    ui::test::PumpUntil([&] { return pane->List()->postedMessages > 0; }, 2000);
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(pane->List()->postedMessages, 1);
}

} // namespace

namespace {

TEST_F(GridTest, ValueEventsRewriteInPlaceAndAHiddenPaneCatchesUp)
{
    Point* a = AddPoint(layer, 10, 20);
    auto* poly = new Poly(PolyPolygon, POINT{100, 100});
    layer->AddShape(poly);
    for (POINT q : {POINT{100, 100}, POINT{200, 100}, POINT{200, 200}}) poly->AddCreatePoint(q, 0);
    set->selection->Select(poly, 1, 0);
    ASSERT_GT(RowsOf(1), 0u);
    // The row pointer is kept to show that the value is rewritten in the same object instead of a
    // rebuilt one.
    wxPGProperty* first = pane->List()->FindTagged(PropertyTagRow | 1);
    ASSERT_NE(first, nullptr);
    const wxString before = first->GetValueAsString();
    Decimals = 4;
    // Setting Decimals alone tells nobody; the event is what makes the grid format its values
    // again.
    BroadcastLayerEvent(LayerEventDecimals, set.get());
    EXPECT_EQ(pane->List()->FindTagged(PropertyTagRow | 1), first); // same row object
    EXPECT_NE(first->GetValueAsString(), before);
    Decimals = 2;

    // Hidden: selection changes are not followed; shown again, the grid catches up.
    pane->Hide();
    set->selection->Select(a, 1, 0);
    // Neither the polygon shown before nor the newly selected point is reported while the pane is
    // hidden.
    EXPECT_EQ(pane->List()->ShownShape(), nullptr);
    pane->Show();
    EXPECT_EQ(pane->List()->ShownShape(), a);
    EXPECT_EQ(RowsOf(2), 2u);
}

} // namespace

namespace {

TEST_F(GridTest, ColourPopupChoicesReachTheShape)
{
    auto* poly = new Poly(PolyPolygon, POINT{100, 100});
    layer->AddShape(poly);
    for (POINT q : {POINT{100, 100}, POINT{200, 100}, POINT{200, 200}}) poly->AddCreatePoint(q, 0);
    set->selection->Select(poly, 1, 0);
    auto* colour = dynamic_cast<CMFCPropertyGridColorProperty2*>(ItemRow(2));
    ASSERT_NE(colour, nullptr);
    // The choice is written to the shape at once, without a separate edit call as for the width.
    colour->ChooseFromPopup(pane->List(), wxColour(1, 2, 3), false);
    EXPECT_EQ(poly->Style().logpen.lopnColor, RGB(1, 2, 3));
    // With the last argument true the automatic colour is taken, so an empty colour can be passed.
    colour->ChooseFromPopup(pane->List(), wxColour(), true);
    EXPECT_EQ(poly->Style().logpen.lopnColor, colour->AutomaticColor());
    EXPECT_TRUE(colour->IsAutomatic());
}

} // namespace

namespace {

TEST_F(PaneTest, LayerComboDialogsAndShowHide)
{
    Activate();
    set->AddLayer(L"a");
    set->AddLayer(L""); // shows its default name
    set->AddLayer(L"c");
    set->SetCurrentLayer(2);
    {
        CLayerCurrentDlg dialog(set.get(), host);
        // The background comes first, followed by the three layers, so layer 2 is entry 3 and
        // entry 0 gives the result -1.
        ASSERT_EQ(dialog.combo->GetCount(), 4u);
        EXPECT_EQ(dialog.combo->GetString(0), wxString(MeasureString("ids_layerbackground")));
        EXPECT_EQ(dialog.combo->GetString(2), wxString(MeasureString("ids_layernoname")));
        EXPECT_EQ(dialog.combo->GetSelection(), 3);
        dialog.combo->SetSelection(0);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog.ProcessWindowEvent(ok);
        EXPECT_EQ(dialog.result, -1);
    }
    {
        CLayerDeleteDlg dialog(set.get(), host);
        // The background cannot be deleted and is left out here, so the entry number equals the
        // layer index.
        EXPECT_EQ(dialog.combo->GetCount(), 3u);
        dialog.combo->SetSelection(1);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog.ProcessWindowEvent(ok);
        EXPECT_EQ(dialog.result, 1);
    }
    // Show/Hide: the current layer's box cannot change; OK sends event 7 for every other layer.
    mtest::EventRecorder recorder;
    CLayerManageDlg dialog(set.get(), host);
    // Layer 2 is the current one, so toggling its row must leave the box set.
    dialog.ToggleRow(2);
    EXPECT_EQ(dialog.visible[2], 1);
    dialog.ToggleRow(0);
    EXPECT_EQ(dialog.visible[0], 0);
    dialog.Apply();
    EXPECT_EQ(set->layers[0]->visible, 0);
    EXPECT_EQ(set->layers[2]->visible, 1);
    // Layer 0 alone has changed, yet there are two events: one for layer 0 and one for layer 1,
    // the layers that are not current.
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{7, 7}));
}

TEST_F(PaneTest, ListColoursReachBothListsAndTheGrid)
{
    auto* measure = new CMeasurementPane(host);
    auto* layers = new CLayerPane(host);
    auto* property = new CPropertyPane(host);
    // Side by side at the sizes a dock gives them (a frame sizes only a single child; three
    // were left at 20 px, less than a list's scroll bars need).
    measure->SetSize(0, 0, 200, 400);
    layers->SetSize(200, 0, 200, 400);
    property->SetSize(400, 0, 200, 400);
    // The three colours are text, background and grid lines, in that order.
    SetMeasureListColors(RGB(10, 20, 30), RGB(200, 210, 220), RGB(1, 2, 3));
    EXPECT_EQ(measure->List()->GetListBackground(), wxColour(200, 210, 220));
    EXPECT_EQ(layers->List()->GetListTextColour(), wxColour(10, 20, 30));
    EXPECT_EQ(property->List()->GetCellBackgroundColour(), wxColour(200, 210, 220));
    EXPECT_EQ(property->List()->GetLineColour(), wxColour(1, 2, 3));
}

} // namespace

namespace {

TEST_F(GridTest, SelectedShapeInfoOfTheView)
{
    // This point takes position 0 in the layer and the polygon position 1, so the 0 used below can
    // only be a position in the selection.
    AddPoint(layer, 1, 1);
    auto* poly = new Poly(PolyPolygon, POINT{100, 100});
    layer->AddShape(poly);
    for (POINT q : {POINT{100, 100}, POINT{200, 100}, POINT{200, 200}}) poly->AddCreatePoint(q, 0);
    set->selection->Select(poly, 1, 0);
    ShapeInfo info;
    // With no current entry the call returns -1 and marks the info with kind -1, although a shape
    // is selected.
    set->selection->currentIndex = -1;
    EXPECT_EQ(GetSelectedShapeInfo(*set, &info), -1);
    EXPECT_EQ(info.kind, -1);
    // The view points currentIndex at the selection's first shape before it asks.
    set->selection->currentIndex = 0;
    EXPECT_EQ(GetSelectedShapeInfo(*set, &info), 0);
    EXPECT_EQ(info.kind, KindPolygon);
    ASSERT_EQ(info.geometry.poly.count, 3);
    EXPECT_EQ(info.geometry.poly.points[2].x, 200);
    EXPECT_EQ(info.geometry.poly.points[2].y, 200);
}

} // namespace
