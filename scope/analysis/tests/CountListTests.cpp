// The count result list and its workbook, manual counting and its presets.
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "CountTestSupport.h"
#include "analysis/CountManualDlg.h"
#include "analysis/CountManualPresets.h"
#include "analysis/CountOptionsDlg.h"
#include "analysis/CountResultDlg.h"
#include "measure/Md5.h"
#include "measure/MeasureExport.h"
#include "measure/tests/LauncherDouble.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"

using namespace counttest;

namespace {
// The second radius is half the first, so the two axes differ, while area and perimeter are passed
// in freely rather than computed from r. Sorting tests can therefore order the rows differently by
// each column.
CountResultRow Row(int number, float x, float y, float r, double area, double perimeter)
{
    return CountResultRow{x, y, r, r / 2, area, perimeter, number, 0};
}

// The launcher is a plain function that cannot capture anything, so the paths go into this list at
// namespace scope. It outlives each test, which is why the tests clear it before they count its
// entries.
std::vector<std::string> Launched;
// Reports success without starting a program, so the export runs to its end and the test can read
// the workbook at the recorded path.
bool RecordLaunch(const std::string& path, bool)
{
    Launched.push_back(path);
    return true;
}
} // namespace

using CountResultList = CountWindowFixture;

TEST_F(CountResultList, UnitsAverageRowAndColumnSets)
{
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    const CountResultRow one[] = {Row(1, 4, 6, 5, 100, 40)};
    // One decimal is set before the first fill, because the expected texts below, such as "100.0",
    // depend on it.
    Decimals = 1;
    auto* dialog = new CCountResultDlg(view, CountShapeCircle, view->Document().Image(), 0.0);
    dialog->SetResults(view->Document().Image(), one, 1, CountShapeCircle);
    CMFCListCtrlSegmResult* list = dialog->ListCtrl();
    ASSERT_EQ(list->GetItemCount(), 1); // one object: no average row
    EXPECT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->OnGetItemText(0, 3), "100.0"); // uncalibrated: pixels
    UseUnit(1.0);
    // Two pixels make one unit, so lengths are divided by 2 and areas by 4: the centre (4, 6)
    // becomes (2.0, 3.0), radius 5 becomes 2.5, area 100 becomes 25.0 and perimeter 40 becomes
    // 20.0. The rows keep their pixel values; FillRows produces the new texts.
    list->resolution = 2.0;
    list->FillRows();
    EXPECT_EQ(list->OnGetItemText(0, 1), "(2.0, 3.0)");
    EXPECT_EQ(list->OnGetItemText(0, 2), "2.5");
    EXPECT_EQ(list->OnGetItemText(0, 3), "25.0");
    EXPECT_EQ(list->OnGetItemText(0, 4), "20.0");
    EXPECT_TRUE(GetDlgItem(dialog, CCountResultDlg::Export)->IsEnabled());

    // Another shape: exactly its columns.
    const CountResultRow two[] = {Row(1, 4, 6, 5, 100, 40), Row(2, 8, 2, 3, 50, 20)};
    // Switching from circle to no shape drops the radius column, so the area moves from column 3
    // to column 2. The checks after this use the new positions.
    dialog->SetResults(view->Document().Image(), two, 2, CountShapeNone);
    EXPECT_EQ(list->GetColumnCount(), 4);
    EXPECT_EQ(list->GetColumnTitle(2), lingrel_string("ids_sheet4"));
    // Two objects plus the average row. The average is taken over the calibrated areas, 100 / 4
    // and 50 / 4, which gives 18.75 and is shown as 18.8; the centre column has no average and
    // stays empty.
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->OnGetItemText(2, 0), lingrel_string("ids_avg"));
    EXPECT_EQ(list->OnGetItemText(2, 2), "18.8"); // (25 + 12.5) / 2
    EXPECT_EQ(list->OnGetItemText(2, 1), "");
    // A negative count with a null pointer must be taken as an empty result, without reading any
    // row. The list loses its average row too, and Export is disabled again.
    dialog->SetResults(view->Document().Image(), nullptr, -3, CountShapeNone);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(GetDlgItem(dialog, CCountResultDlg::Export)->IsEnabled());
    dialog->Destroy();
}

TEST_F(CountResultList, SortingReversesWithTheAverageLastAndSelectionNamesObjects)
{
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    // Objects 1 and 2 share x = 5, so only y can decide between them. The perimeters run 3, 2, 1,
    // against the numbering, so a sort by perimeter is visible in the order of the numbers.
    const CountResultRow rows[] = {Row(1, 5, 9, 1, 30, 3), Row(2, 5, 2, 2, 10, 2), Row(3, 1, 7, 3, 20, 1)};
    auto* dialog = new CCountResultDlg(view, CountShapeNone, view->Document().Image(), 0.0);
    dialog->SetResults(view->Document().Image(), rows, 3, CountShapeNone);
    CMFCListCtrlSegmResult* list = dialog->ListCtrl();
    list->HeaderClicked(1);
    // itemData maps each list row to its object number, and -1 stands for the average row. Object
    // 3 comes first with x = 1, then object 2 with y = 2, then object 1 with y = 9.
    EXPECT_EQ(list->itemData, (std::vector<int>{3, 2, 1, -1})); // equal x: smaller y first
    list->HeaderClicked(1);
    EXPECT_FALSE(list->ascending);
    // The second click on the same header turns the object rows round, but -1 stays at the end:
    // the average does not take part in the sort.
    EXPECT_EQ(list->itemData, (std::vector<int>{1, 2, 3, -1}));
    // Clicking another header starts ascending again, although the previous column was left
    // descending.
    list->HeaderClicked(3);
    EXPECT_EQ(list->itemData, (std::vector<int>{3, 2, 1, -1})); // perimeter
    // Equal keys must compare as not less in either direction, because a sort needs a strict
    // order. The two rows differ only in their number, and the number must not decide here.
    EXPECT_TRUE(CountRowLess(Row(1, 0, 0, 1, 0, 0), Row(2, 0, 0, 1, 0, 0), 2, CountShapeEllipse) == false);
    // For a circle, column 2 is the radius, so 1 against 2 decides even though the areas, 5 and 1,
    // point the other way. What a column number means depends on the shape passed along.
    EXPECT_TRUE(CountRowLess(Row(1, 0, 0, 1, 5, 0), Row(2, 0, 0, 2, 1, 0), 2, CountShapeCircle));

    std::vector<std::vector<int>> told;
    list->selectionChanged = [&](const std::vector<int>& objects) { told.push_back(objects); };
    list->SelectItem(3); // the average row alone
    list->SelectItem(0);
    EXPECT_TRUE(std::find(told.begin(), told.end(), std::vector<int>{}) != told.end() ||
                list->SelectedObjects() == std::vector<int>{3});
    list->ClearSelection();
    // Row 3 carries -1 instead of an object number, so selecting it alone must yield an empty list
    // and not an object called -1.
    list->SelectItem(3);
    EXPECT_TRUE(list->SelectedObjects().empty());
    dialog->Destroy();
}

TEST_F(CountResultList, WorkbookHoldsTitlesNumbersTextsAndThePictureBelow)
{
    CScopeView* view = OpenImage(MakeDiscs(30, 24));
    std::vector<CountResultRow> rows;
    // Areas run from 10 to 200 and perimeters from 4 to 80, so the last row has values that no
    // other row shares. This catches a workbook that is cut short or shifted by a row.
    for (int i = 1; i <= 20; ++i) rows.push_back(Row(i, static_cast<float>(i), 2, 1, 10.0 * i, 4.0 * i));
    auto* dialog = new CCountResultDlg(view, CountShapeEllipse, view->Document().Image(), 0.0);
    dialog->SetResults(view->Document().Image(), rows.data(), 20, CountShapeEllipse);
    viewtest::TempDir dir;
    const std::filesystem::path path = dir.path / "count.xlsx";
    std::string error;
    ASSERT_TRUE(dialog->WriteWorkbook(path, error)) << error;
    const auto cells = office::test::ReadSheetCells(path.string());
    EXPECT_EQ(cells.at("A1").text, wxString(lingrel_string("ids_index")).utf8_string());
    EXPECT_EQ(cells.at("E1").text, wxString(lingrel_string("ids_perimeter")).utf8_string());
    EXPECT_EQ(cells.at("A2").text, "1");
    // The cell type "s" marks a shared string in a workbook. A number must not have it, or the
    // spreadsheet could not calculate with the value.
    EXPECT_NE(cells.at("A2").type, "s");
    // Row 1 holds the titles, so object n stands in row n + 1 and the twentieth object in row 21.
    EXPECT_EQ(cells.at("A21").text, "20");
    // Pairs (centre, half axes) stay texts; the single values are numbers, as the list shows them.
    for (const char* c : {"B2", "C2"}) EXPECT_EQ(cells.at(c).type, "s") << c;
    for (const char* c : {"D2", "E2"}) EXPECT_NE(cells.at(c).type, "s") << c;
    EXPECT_DOUBLE_EQ(std::stod(cells.at("D21").text), 200.0);
    EXPECT_DOUBLE_EQ(std::stod(cells.at("E21").text), 80.0);
    EXPECT_EQ(cells.count("A22"), 0u); // no average row
    EXPECT_FALSE(cells.at("B2").formula);
    const auto anchors = office::test::ReadAnchors(path.string());
    ASSERT_EQ(anchors.size(), 1u);
    // Above the picture lie the title row, the 20 object rows and one spare row, 22 in all, so it
    // cannot cover the last object.
    EXPECT_EQ(anchors[0].fromRow, 22); // (20 + 2) rows of 15 points
    EXPECT_EQ(anchors[0].fromRowOffset, 0);
    // One pixel counts as 2/3 point and one point is 12700 drawing units: 30 pixels give 20 points
    // or 254000 units, and 24 pixels give 16 points or 203200. The tolerance of 9525 units is one
    // pixel at 96 dpi.
    EXPECT_NEAR(static_cast<double>(anchors[0].cx), 30 * 2.0 / 3.0 * 12700, 9525);
    EXPECT_NEAR(static_cast<double>(anchors[0].cy), 24 * 2.0 / 3.0 * 12700, 9525);
    dialog->Destroy();
}

TEST_F(CountResultList, ThroughTheViewACountIsListedAndExported)
{
    CScopeView* source = OpenImage(MakeDiscs(160, 120));
    // The count command runs the options dialog modally and does not return until that dialog
    // ends. The answer must therefore be queued beforehand; it then runs inside the dialog's own
    // event loop. Queued after RunCommand, it would never be reached.
    wxTheApp->CallAfter([] {
        if (auto* options = FindWindow<CCountOptionsDlg>()) {
            SelectChoice(options, CCountOptionsDlg::Approximation, CountShapeCircle);
            if (options->Accept()) options->EndModal(wxID_OK);
        }
    });
    // The count leaves the source view alone and shows its result in a new frame, so the frame is
    // recognised by the growth of this list and taken from its end.
    const std::size_t before = host.frames.size();
    ASSERT_TRUE(source->RunCommand(cmd::CountOtsuDark));
    ASSERT_EQ(host.frames.size(), before + 1);
    CScopeView* result = static_cast<CScopeFrame*>(host.frames.back().get())->View();
    ASSERT_TRUE(result->Counting().CountState().engine);
    ASSERT_TRUE(result->RunCommand(cmd::CountResult));
    auto* dialog = FindWindow<CCountResultDlg>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(result->Counting().CountState().result, dialog->Tool());
    EXPECT_EQ(dialog->ListCtrl()->GetColumnCount(), 5);
    // The picture has 4 x 3 discs. The average adds one more row because there is more than one
    // object.
    EXPECT_EQ(dialog->ListCtrl()->GetItemCount(), 13); // 12 discs and the average
    EXPECT_NEAR(std::stod(dialog->ListCtrl()->OnGetItemText(0, 2).ToStdString()), 9.0, 1.5);

    // A change of the length unit refills the list in the new unit.
    const wxString pixels = dialog->ListCtrl()->OnGetItemText(0, 3);
    // The document and the list each hold a resolution, so both are set before the event. The
    // event then makes the dialog refill its rows; without it the old texts would remain.
    result->Document().Info().resolution = 2.0;
    UseUnit(1.0);
    dialog->ListCtrl()->resolution = 2.0;
    ui::Send(result->Frame(), LayerUnitEvent{LayerEventCurrentUnitChanged});
    // At 2 pixels per unit an area shrinks by 2 x 2, hence the division by 4. The tolerance is
    // there because both sides come from rounded display texts.
    EXPECT_NEAR(std::stod(dialog->ListCtrl()->OnGetItemText(0, 3).ToStdString()), std::stod(pixels.ToStdString()) / 4,
                0.05);

    Launched.clear();
    {
        // While this object lives, the export hands its file to RecordLaunch instead of opening it
        // in a spreadsheet program. The block ends the replacement right after the click.
        mtest::ScopedLauncher launcher(&RecordLaunch);
        Click(dialog, CCountResultDlg::Export);
    }
    ASSERT_EQ(Launched.size(), 1u);
    EXPECT_EQ(office::test::ReadSheetCells(Launched[0]).at("A13").text, "12");
    EXPECT_EQ(office::test::ReadAnchors(Launched[0]).size(), 1u);
    // The launcher double only notes the path, so the exported file is left for the test to
    // delete.
    std::filesystem::remove(Launched[0]);

    Click(dialog, wxID_CANCEL);
    // wxWidgets deletes closed top-level windows in idle time, so the idle pass has to run before
    // the view's pointer to the result dialog can be expected to be null.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(result->Counting().CountState().result);
}

// ---------------------------------------------------------------------------------------

using ManualCount = CountWindowFixture;

namespace {
// Returns an empty string both when the clipboard cannot be opened and when it holds no text. A
// test that wants to see that nothing was copied must therefore first put a known text there.
wxString ClipboardTextNow()
{
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = data.GetText();
        wxTheClipboard->Close();
    }
    return text;
}
void PutClipboardText(const wxString& text)
{
    if (wxTheClipboard->Open()) {
        // The clipboard takes ownership of the data object, so it must not be deleted here or kept
        // for later use.
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
}
CCountManualDlg* OpenManual(CScopeView* view)
{
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. Callers therefore check the returned pointer themselves before
    // using it.
    EXPECT_TRUE(view->RunCommand(cmd::CountManual));
    return FindWindow<CCountManualDlg>();
}
} // namespace

TEST_F(ManualCount, SharesTotalsAndExports)
{
    // The remembered classes belong to the application and not to a view, so classes from an
    // earlier test would otherwise appear in this dialog. Clearing must come before the dialog
    // opens.
    RememberedManualClasses().clear();
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    CCountManualDlg* dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(view->Counting().CountState().manual, dialog->Tool());
    // No classes: neither export does anything.
    PutClipboardText("before");
    mtest::ScopedLauncher launcher(&RecordLaunch);
    Launched.clear();
    dialog->RunCommand(cmd::CountManualClipboard);
    dialog->RunCommand(cmd::CountManualExcel);
    EXPECT_EQ(ClipboardTextNow(), "before");
    EXPECT_TRUE(Launched.empty());
    EXPECT_FALSE(GetDlgItem(dialog, CCountManualDlg::Export)->IsEnabled());

    // A colour of -1 asks for the default colour of the row the class lands in, here the first
    // entry of the table. The new class also becomes the current one, which the click on the
    // picture below relies on.
    dialog->AddClass(L"Cells", static_cast<COLORREF>(-1));
    EXPECT_EQ(dialog->Classes()[0].color, ManualClassColors[0]);
    EXPECT_EQ(dialog->current, 0);
    // A click on the picture marks the current class through the view's hook.
    ASSERT_TRUE(CountLButtonDown(view, 0, ClientOver(view, 5, 5)));
    ASSERT_EQ(dialog->Classes()[0].points.size(), 1u);
    // Only the number of points matters for the totals, so the vector is simply resized. The share
    // of a single class is 100.00% for one mark as well as for three.
    dialog->Classes()[0].points.resize(3);
    CCountManualListCtrl* list = dialog->ListCtrl();
    EXPECT_EQ(list->GetItemCount(), 1); // no total row with one class
    EXPECT_EQ(list->OnGetItemText(0, 4), "100.00%");
    dialog->AddClass(L"Spores", RGB(1, 2, 3));
    dialog->Classes()[0].points.resize(1);
    dialog->Classes()[1].points.resize(3);
    // The point lists were changed directly, behind the dialog's back, so the list must be
    // refilled. With counts 1 and 3 the total is 4 and the shares are 25.00% and 75.00%.
    dialog->FillList();
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->OnGetItemText(0, 4), "25.00%");
    EXPECT_EQ(list->OnGetItemText(1, 4), "75.00%");
    EXPECT_EQ(list->OnGetItemText(2, 3), "4");
    EXPECT_EQ(list->OnGetItemText(2, 4), "100%");
    const std::wstring header = std::wstring(lingrel_string("ids_type")) + L"\t" + lingrel_string("ids_count") + L"\t" +
                                lingrel_string("ids_perct");
    // Columns are separated by tabs and lines by CR LF, with no line break after the last line.
    // The total's share is the fixed text "100%", without the decimals the class rows have.
    EXPECT_EQ(dialog->ClipboardText(),
              header + L"\r\nCells\t1\t25.00%\r\nSpores\t3\t75.00%\r\n" + lingrel_string("ids_total") + L"\t4\t100%");
    dialog->RunCommand(cmd::CountManualClipboard);
    EXPECT_EQ(ClipboardTextNow().ToStdWstring(), dialog->ClipboardText());
    dialog->RunCommand(cmd::CountManualExcel);
    ASSERT_EQ(Launched.size(), 1u);
    auto cells = office::test::ReadSheetCells(Launched[0]);
    EXPECT_EQ(cells.at("A2").text, "Cells");
    EXPECT_EQ(cells.at("B3").text, "3");
    // The count is stored as a number, while the share is kept as the text shown in the list.
    EXPECT_NE(cells.at("B3").type, "s");
    EXPECT_EQ(cells.at("C3").text, "75.00%");
    EXPECT_EQ(cells.at("B4").text, "4");
    std::filesystem::remove(Launched[0]);

    // All counts zero: no shares and no total anywhere.
    for (auto& c : dialog->Classes()) c.points.clear();
    dialog->FillList();
    EXPECT_EQ(list->OnGetItemText(0, 4), "");
    EXPECT_EQ(list->OnGetItemText(2, 4), "");
    EXPECT_EQ(dialog->ClipboardText(), header + L"\r\nCells\t0\t\r\nSpores\t0\t");
    Launched.clear();
    dialog->RunCommand(cmd::CountManualExcel);
    ASSERT_EQ(Launched.size(), 1u);
    cells = office::test::ReadSheetCells(Launched[0]);
    EXPECT_EQ(cells.count("C2"), 0u);
    EXPECT_EQ(cells.count("A4"), 0u);
    std::filesystem::remove(Launched[0]);
    // A COLORREF holds red in its lowest byte, so 0x00C0A8 means red 168, green 192 and blue 0.
    EXPECT_EQ(ManualClassDefaultColor(20), 0x00C0A8u);
    EXPECT_EQ(ManualClassDefaultColor(7), 0x008080u);
}

TEST_F(ManualCount, MarksArePaintedInTheClassColourWhileTheDialogIsOpen)
{
    RememberedManualClasses().clear();
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    CCountManualDlg* dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    dialog->AddClass(L"Blue", RGB(0, 0, 255));
    const POINT client = ClientOver(view, 10, 10);
    ASSERT_TRUE(CountLButtonDown(view, 0, client));
    // Paints the view into an off-screen bitmap and reads one pixel. Each call paints afresh, so
    // the result reflects whether marks are drawn at that moment.
    const auto paintedAt = [&](POINT p) {
        const wxSize size = view->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        wxMemoryDC dc(bitmap);
        view->PaintTo(dc);
        // The bitmap must be released from the device context before it is converted, as its
        // pixels are not reliably readable while it is selected.
        dc.SelectObject(wxNullBitmap);
        const wxImage image = bitmap.ConvertToImage();
        return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
    };
    EXPECT_EQ(paintedAt(client), wxColour(0, 0, 255));
    // A second point on the same light background, without a mark, shows that the blue comes from
    // the mark and not from the painting as a whole.
    EXPECT_EQ(paintedAt(ClientOver(view, 30, 10)), wxColour(235, 235, 235));
    Click(dialog, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(paintedAt(client), wxColour(235, 235, 235)); // drawn only while the dialog is open
}

TEST_F(ManualCount, ClassesStayWithTheViewAndTheNamesWithTheApplication)
{
    RememberedManualClasses().clear();
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    CCountManualDlg* dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    dialog->AddClass(L"A", static_cast<COLORREF>(-1));
    dialog->Classes()[0].points.push_back(POINT{3, 4});
    Click(dialog, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(view->Counting().CountState().manual);
    // Reopening on the same view finds the class together with its mark, because the view kept
    // them. No class is current at first, so a click cannot add marks until one is chosen.
    dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->Classes().size(), 1u);
    EXPECT_EQ(dialog->Classes()[0].points.size(), 1u);
    EXPECT_EQ(dialog->current, -1);
    Click(dialog, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    // A view that was never counted takes over the class names the application remembers, but
    // starts with no marks, since positions only make sense in the picture they were set in.
    CScopeView* other = OpenImage(MakeDiscs(80, 40));
    dialog = OpenManual(other);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->Classes().size(), 1u);
    EXPECT_EQ(dialog->Classes()[0].name, L"A");
    EXPECT_TRUE(dialog->Classes()[0].points.empty());
}

TEST_F(ManualCount, CheckBoxesEraseAndTheNameEditor)
{
    RememberedManualClasses().clear();
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    CCountManualDlg* dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    dialog->AddClass(L"A", static_cast<COLORREF>(-1));
    dialog->AddClass(L"B", static_cast<COLORREF>(-1));
    CCountManualListCtrl* list = dialog->ListCtrl();
    // Erasing and marking exclude each other: turning Erase on gives up the current class, and
    // without a current class there is nothing for Delete to act on.
    PressToggle(dialog, CCountManualDlg::Erase, true);
    EXPECT_TRUE(dialog->erase);
    EXPECT_EQ(dialog->current, -1);
    EXPECT_FALSE(GetDlgItem(dialog, CCountManualDlg::Delete)->IsEnabled());
    const wxRect box = list->CheckBoxRect(0);
    // One pixel inside the corner is enough to hit the box. Ticking it makes the class current and
    // ends erase mode; the same click again leaves no class current, so clicks alternate between
    // the two states.
    list->Click(0, 0, box.GetPosition() + wxPoint(1, 1));
    EXPECT_EQ(dialog->current, 0);
    EXPECT_FALSE(dialog->erase);
    EXPECT_EQ(IsDlgButtonChecked(dialog, CCountManualDlg::Erase), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_TRUE(GetDlgItem(dialog, CCountManualDlg::Delete)->IsEnabled());
    list->Click(0, 0, box.GetPosition() + wxPoint(1, 1));
    EXPECT_EQ(dialog->current, -1);

    // Name editor: second click opens, Return keeps, Escape drops.
    list->Click(1, 1, wxPoint());
    EXPECT_FALSE(list->NameEditor());
    list->Click(1, 1, wxPoint());
    ASSERT_TRUE(list->NameEditor());
    list->NameEditor()->ChangeValue("  Bees ");
    // The event is built by hand and sent through the editor, so it takes the same handlers as a
    // real key press. Return closes the editor and stores the name with its outer blanks removed,
    // so "  Bees " becomes "Bees".
    wxCommandEvent enter(wxEVT_TEXT_ENTER, list->NameEditor()->GetId());
    enter.SetEventObject(list->NameEditor());
    list->NameEditor()->ProcessWindowEvent(enter);
    EXPECT_FALSE(list->NameEditor());
    EXPECT_EQ(dialog->Classes()[1].name, L"Bees");
    // After the editor has closed, the click count starts over and two clicks are needed again.
    list->Click(1, 1, wxPoint());
    list->Click(1, 1, wxPoint());
    ASSERT_TRUE(list->NameEditor());
    list->NameEditor()->ChangeValue("Wasps");
    // Escape is sent as a character hook event, the stage at which a dialog would otherwise use
    // the key to close itself. The name from the previous edit must survive.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(list->NameEditor());
    list->NameEditor()->ProcessWindowEvent(escape);
    EXPECT_FALSE(list->NameEditor());
    EXPECT_EQ(dialog->Classes()[1].name, L"Bees");

    // The colour pop-up's choice: the automatic entry is the row's default colour.
    list->Click(1, 2, wxPoint());
    ASSERT_TRUE(list->Popup());
    list->OnColorBarChosen(RGB(9, 8, 7));
    EXPECT_EQ(dialog->Classes()[1].color, RGB(9, 8, 7));
    list->OnColorBarChosen(static_cast<COLORREF>(-1));
    EXPECT_EQ(dialog->Classes()[1].color, ManualClassColors[1]);
    // The pop-up is closed and the idle pass run here so that it is gone before the next dialog is
    // built.
    list->Popup()->ClosePopup();
    wxTheApp->ProcessIdle();

    // The add dialog: OK only with a name that is not blank.
    CCountManualAddDlg add(dialog, ManualClassDefaultColor(20));
    EXPECT_FALSE(GetDlgItem(&add, wxID_OK)->IsEnabled());
    SetDlgItemText(&add, CCountManualAddDlg::Name, "   ");
    EXPECT_FALSE(GetDlgItem(&add, wxID_OK)->IsEnabled());
    SetDlgItemText(&add, CCountManualAddDlg::Name, " Moss ");
    EXPECT_TRUE(GetDlgItem(&add, wxID_OK)->IsEnabled());
    ASSERT_TRUE(add.Accept());
    EXPECT_EQ(add.name, L"Moss");
    EXPECT_EQ(add.colour, 0x00C0A8u);

    // Delete removes the current class and its row.
    dialog->SetCurrent(0);
    Click(dialog, CCountManualDlg::Delete);
    ASSERT_EQ(dialog->Classes().size(), 1u);
    EXPECT_EQ(dialog->Classes()[0].name, L"Bees");
    EXPECT_EQ(list->GetItemCount(), 1);
}

// ---------------------------------------------------------------------------------------

namespace {
// The samples cover what is easily lost in storage: an ampersand, an empty item name, a letter
// outside ASCII, and a character above U+FFFF, which takes two units in UTF-16.
std::vector<ManualCountPreset> SamplePresets()
{
    return {{L"First & best", {{L"A", 0x0000FF}, {L"", 0x00FF00}}}, {L"Zweite \u00e4", {{L"\U0001F600x", 7}}}};
}
} // namespace

TEST(ManualCountPresets, BlobRoundTripGuardsAndCaps)
{
    const std::vector<std::uint8_t> blob = SerializeManualCountPresets(SamplePresets());
    const std::uint8_t guid[16] = {0x0E, 0xBE, 0xD7, 0xCB, 0x99, 0x96, 0x1E, 0x4A,
                                   0x9F, 0x58, 0xF5, 0xA1, 0x9C, 0x05, 0x98, 0x66};
    ASSERT_GT(blob.size(), 36u);
    EXPECT_EQ(std::memcmp(blob.data(), guid, 16), 0);
    MD5Context md5;
    MD5Init(&md5);
    // The blob starts with a 16-byte identifier and a 16-byte MD5 digest. The digest covers
    // everything from byte 32 on, beginning with the 4-byte preset count, but not the header
    // itself.
    MD5Update(&md5, blob.data() + 32, static_cast<std::uint32_t>(blob.size() - 32));
    std::uint8_t digest[16];
    MD5Final(digest, &md5);
    EXPECT_EQ(std::memcmp(digest, blob.data() + 16, 16), 0);
    std::vector<ManualCountPreset> back;
    ASSERT_TRUE(ParseManualCountPresets(blob, back));
    // Writing the parsed presets again and comparing the bytes checks every stored field at once,
    // including order and colours.
    EXPECT_EQ(SerializeManualCountPresets(back), blob);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].items[0].name, L"\U0001F600x");

    // A changed byte past the header: nothing.
    std::vector<std::uint8_t> damaged = blob;
    // Byte 40 lies in the part the digest covers, so the digest no longer matches. The call still
    // returns true but empties the presets, unlike input that is too short, which returns false
    // and leaves them alone.
    damaged[40] ^= 1;
    back = SamplePresets();
    ASSERT_TRUE(ParseManualCountPresets(damaged, back));
    EXPECT_TRUE(back.empty());
    // 32 bytes or fewer, or nothing: the presets stay.
    back = SamplePresets();
    EXPECT_FALSE(ParseManualCountPresets(std::vector<std::uint8_t>(blob.begin(), blob.begin() + 32), back));
    EXPECT_EQ(back.size(), 2u);
    // Count 0: 36 bytes, no presets.
    const std::vector<std::uint8_t> empty = SerializeManualCountPresets({});
    EXPECT_EQ(empty.size(), 36u);
    ASSERT_TRUE(ParseManualCountPresets(empty, back));
    EXPECT_TRUE(back.empty());

    // Recomputes the digest over the altered bytes. Without it the parser would stop at the
    // mismatch and the tests below would never reach its handling of counts and lengths. The blob
    // is passed by value, so the caller's copy is unchanged.
    const auto reseal = [](std::vector<std::uint8_t> b) {
        MD5Context c;
        MD5Init(&c);
        MD5Update(&c, b.data() + 32, static_cast<std::uint32_t>(b.size() - 32));
        MD5Final(b.data() + 16, &c);
        return b;
    };
    // A huge count with a valid digest: capped by the bytes there are.
    std::vector<std::uint8_t> huge = blob;
    huge[32] = huge[33] = huge[34] = huge[35] = 0xFF;
    ASSERT_TRUE(ParseManualCountPresets(reseal(huge), back));
    // After the 36 bytes of header and count, each preset is reckoned at 8 bytes or more, so the
    // remaining size limits how many can be created, whatever the count field says.
    EXPECT_LE(back.size(), (blob.size() - 36) / 8);
    EXPECT_EQ(back[0].name, L"First & best");
    // Cut short inside the second preset: the first complete, the second as far as read.
    std::vector<std::uint8_t> cut(blob.begin(), blob.end() - 6);
    ASSERT_TRUE(ParseManualCountPresets(reseal(cut), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].items.size(), 2u);
    EXPECT_EQ(back[1].name, L"Zweite \u00e4");
    EXPECT_TRUE(back[1].items.empty());
}

TEST_F(ManualCount, PresetMenuSaveLoadAndManagement)
{
    RememberedManualClasses().clear();
    CScopeView* view = OpenImage(MakeDiscs(80, 40));
    CCountManualDlg* dialog = OpenManual(view);
    ASSERT_TRUE(dialog);
    {
        // The caller owns the menu that is built, hence the unique_ptr. With no presets it has 3
        // entries, and each preset adds one, as the count of 3 + 32 further down shows.
        std::unique_ptr<wxMenu> menu(dialog->BuildPresetMenu());
        EXPECT_FALSE(menu->IsEnabled(cmd::CountManualSave)); // no classes
        EXPECT_EQ(menu->GetMenuItemCount(), 3u);
    }
    dialog->AddClass(L"One", static_cast<COLORREF>(-1));
    dialog->AddClass(L"Two", static_cast<COLORREF>(-1));
    dialog->AddClass(L"Three", static_cast<COLORREF>(-1));
    dialog->SavePreset(L"All & three");
    std::vector<ManualCountPreset> stored;
    // Reading through the separate load function proves that SavePreset wrote to the profile and
    // did not just extend the dialog's own list.
    LoadManualCountPresets(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].items.size(), 3u);
    // This preset is added to the open dialog only, so "stored" still has one entry when the
    // management dialog uses it below.
    dialog->presets.push_back({L"Single", {{L"Only", 0x123456}}});
    {
        std::unique_ptr<wxMenu> menu(dialog->BuildPresetMenu());
        EXPECT_TRUE(menu->IsEnabled(cmd::CountManualSave));
        // GetLabelText strips menu mnemonics. The ampersand in the name survives only if it was
        // escaped when the menu was built.
        EXPECT_EQ(menu->GetLabelText(cmd::CountManualLoadFirst), "All & three");
    }
    // Class 2 current, then a one-class preset: none current, and a click marks nothing.
    dialog->SetCurrent(2);
    dialog->Classes()[2].points.push_back(POINT{1, 1});
    // The command number minus CountManualLoadFirst is the index of the preset, so + 1 loads
    // "Single". Index 2 would now lie past the end of the one-class list, which is why the current
    // class is reset to -1.
    dialog->RunCommand(cmd::CountManualLoadFirst + 1);
    ASSERT_EQ(dialog->Classes().size(), 1u);
    EXPECT_EQ(dialog->Classes()[0].color, 0x123456u);
    EXPECT_EQ(dialog->current, -1);
    EXPECT_FALSE(GetDlgItem(dialog, CCountManualDlg::Delete)->IsEnabled());
    CountLButtonDown(view, 0, ClientOver(view, 5, 5));
    EXPECT_TRUE(dialog->Classes()[0].points.empty());

    // 32 presets: Save does nothing.
    dialog->presets.assign(32, ManualCountPreset{L"p", {}});
    dialog->SavePreset(L"33rd");
    EXPECT_EQ(dialog->presets.size(), 32u);
    {
        std::unique_ptr<wxMenu> menu(dialog->BuildPresetMenu());
        EXPECT_EQ(menu->GetMenuItemCount(), 3u + 32u);
    }

    // Management: removing every preset and OK writes the empty value.
    CCountManualManagementDlg management(dialog, stored);
    auto* list = dynamic_cast<wxListView*>(GetDlgItem(&management, CCountManualManagementDlg::List));
    ASSERT_TRUE(list);
    EXPECT_FALSE(GetDlgItem(&management, CCountManualManagementDlg::Remove)->IsEnabled());
    list->Select(0);
    management.RemoveSelected();
    EXPECT_TRUE(management.presets.empty());
    ASSERT_TRUE(management.Accept());
    std::vector<BYTE> value;
    ASSERT_TRUE(host.profile.GetProfileBinary(L"CountManual", L"save", value));
    // The value is written even without presets: 32 bytes of header and a 4-byte count of 0, the
    // same 36 bytes the serializer gives for an empty list.
    EXPECT_EQ(value.size(), 36u);
}
