// The filter sheet on real image windows: the apply protocol, Undo, the pages' settings,
// visibility rules and previews.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "FilterTestSupport.h"
#include "analysis/FilterDialogs.h"
#include "analysis/FilterPages.h"
#include "analysis/FilterSheet.h"
#include "analysis/KernelPage.h"
#include "imageops/DibFilter.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibMorphology.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "view/ViewCommands.h"
#include "view/ViewHosts.h"
#include "win/Registry.h"

using namespace analysistest;

namespace {

// Sends the sheet's settings to a registry key of the tests' own, emptied first, and removes the
// saved kernel files, so each test starts from the pages' defaults and not from what an earlier
// one stored. Values a test wants preset must be written after the bench is built and before the
// sheet opens.
struct SheetBench : DialogBench {
    HKEY key = nullptr;
    SheetBench()
    {
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar\\AnalysisTests");
        RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\AnalysisTests\\pddll", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr);
        PdSettingsKey = key;
        host.services.slots.ImageDialogKnows = &FilterDialogKnows;
        host.services.slots.ImageDialog = &RunFilterDialog;
        std::filesystem::remove(KernelFilePath(L"morkernel.dat"));
        std::filesystem::remove(KernelFilePath(L"conkernel.dat"));
    }
    ~SheetBench()
    {
        // Cleared before the key is closed, so that the global never holds a closed handle.
        PdSettingsKey = nullptr;
        RegCloseKey(key);
    }
    // Runs the Filter command with `script` inside the sheet.
    void Run(CScopeView* view, std::function<void(CFilterSheet&)> script)
    {
        // Every script ends by pressing OK or Cancel, which ends the sheet. Settings stay in the
        // bench's key between runs, so a second sheet of the same test starts from what the first
        // one stored.
        Drive<CFilterSheet>([&] { view->RunCommand(cmd::Filter); }, script);
    }
};

bool Enabled(wxWindow* w, int id) { return GetDlgItem(w, id)->IsEnabled(); }
bool Shown(wxWindow* w, int id) { return GetDlgItem(w, id)->IsShown(); }

// Hands the event straight to the edit control, so the page's check on leaving the field runs
// without moving the real keyboard focus.
void KillFocus(wxWindow* page, int id)
{
    wxWindow* edit = GetDlgItem(page, id);
    wxFocusEvent event(wxEVT_KILL_FOCUS, id);
    event.SetEventObject(edit);
    edit->ProcessWindowEvent(event);
}

} // namespace

TEST(FilterSheet, MorphologyApplyThenOkRecordsOneStepAndUndoTakesStepsBack)
{
    SheetBench bench;
    CScopeView* view = bench.Open(MakeImage(60, 40, 24));
    PackedDib original = DibDuplicate(view->Document().Image());
    PackedDib eroded = DibDuplicate(original);
    // The arguments have to match what the page applies with empty settings; a changed default on
    // the page has to be changed here and in the two calls near the end.
    ASSERT_TRUE(DibMorphological(eroded, 24, 1, 10, 0, 0, 0, 50));
    bench.Run(view, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(2);
        EXPECT_FALSE(Enabled(&sheet, filtersheet::UndoButton));
        Press(&sheet, wxID_APPLY);
        EXPECT_EQ(sheet.AppliedCount(), 1);
        EXPECT_TRUE(Enabled(&sheet, filtersheet::UndoButton));
        EXPECT_TRUE(SamePixels(view->Document().Image(), eroded));
        Press(&sheet, wxID_OK); // no change since Apply: not applied again
    });
    // The step from opening the view and the one from Apply; OK added none.
    EXPECT_EQ(DialogBench::Steps(view), 2u);
    EXPECT_EQ(DialogBench::LastText(view), lingrel_string("ids_pdmorphologic"));
    EXPECT_TRUE(SamePixels(view->Document().Image(), eroded));

    // Apply, then Cancel: the step stays.
    bench.Run(view, [&](CFilterSheet& sheet) {
        // No page is chosen here: the sheet opens again on the morphology page. Apply filters even
        // though nothing was changed in this sheet, while OK above did not filter again.
        Press(&sheet, wxID_APPLY);
        Press(&sheet, wxID_CANCEL);
    });
    EXPECT_EQ(DialogBench::Steps(view), 3u);

    // Apply after a change, OK after another change applies once more; Undo takes back both.
    bench.Run(view, [&](CFilterSheet& sheet) {
        CFilterPage* page = sheet.Page(2);
        ui::test::PickRadio(page, CMorPage::TypeIds[1]); // Dilate
        Press(&sheet, wxID_APPLY);
        // A second Apply with nothing changed in between counts as well, so there are two steps
        // for Undo to take back.
        Press(&sheet, wxID_APPLY);
        EXPECT_EQ(sheet.AppliedCount(), 2);
        Press(&sheet, filtersheet::UndoButton);
        Press(&sheet, filtersheet::UndoButton);
        EXPECT_EQ(sheet.AppliedCount(), 0);
        EXPECT_FALSE(Enabled(&sheet, filtersheet::UndoButton));
        Press(&sheet, filtersheet::UndoButton); // nothing left: nothing happens
        Press(&sheet, wxID_CANCEL);
    });
    EXPECT_EQ(DialogBench::Steps(view), 3u);
    // Two erosions, one from each of the first two sheets. The dilations of the third were undone
    // and must leave no trace.
    PackedDib twice = DibDuplicate(original);
    DibMorphological(twice, 24, 1, 10, 0, 0, 0, 50);
    DibMorphological(twice, 24, 1, 10, 0, 0, 0, 50);
    EXPECT_TRUE(SamePixels(view->Document().Image(), twice));
    std::free(original);
    std::free(eroded);
    std::free(twice);
}

TEST(FilterSheet, OnlyTheCurrentPageAppliesOnOk)
{
    SheetBench bench;
    CScopeView* view = bench.Open(MakeImage(60, 40, 8));
    // A grey image so that every page's filter is offered.
    RGBQUAD* table = DibColorTable(view->Document().Image());
    // Changes the palette in the document itself, before the copy is taken, so both pictures carry
    // the same grey table.
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    PackedDib expected = DibDuplicate(view->Document().Image());
    bench.Run(view, [&](CFilterSheet& sheet) {
        // Visits all three pages and ends on the edge page. Pages that were only passed through
        // must not filter, hence the single new step and its edge text below.
        sheet.SetActivePage(0);
        sheet.SetActivePage(2);
        sheet.SetActivePage(1);
        ui::test::PickRadio(sheet.Page(1), CEdgePage::TypeIds[3]); // Laplace
        Press(&sheet, wxID_OK);
    });
    // The page stored its values when it was left: strength 1 as it showed.
    ASSERT_TRUE(DibEdgeEnhance(expected, 0, 1, 1, 3));
    EXPECT_EQ(DialogBench::Steps(view), 2u);
    EXPECT_EQ(DialogBench::LastText(view), lingrel_string("ids_pdedge"));
    EXPECT_TRUE(SamePixels(view->Document().Image(), expected));
    std::free(expected);
}

TEST(FilterSheet, PreviewsUseTheirOwnDefaultsUntilThePageStores)
{
    SheetBench bench;
    CScopeView* view = bench.Open(MakeImage(300, 200, 24));
    bench.Run(view, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(0);
        CFilterPage* page = sheet.Page(0);
        EXPECT_EQ(GetDlgItemText(page, 1419), "1");   // strength shown
        EXPECT_EQ(GetDlgItemText(page, 1422), "128"); // window shown
        // The crop depends on the size of the preview, which can still be zero until pending
        // layout events have been handled.
        ui::test::PumpUntil([&] { return page->m_preview->GetClientSize().x > 0; });
        PackedDib crop = page->m_preview->RenderCrop();
        ASSERT_NE(crop, nullptr) << page->m_preview->GetClientSize().x << " " << page->m_preview->GetClientSize().y;
        const wxSize size = page->m_preview->GetClientSize();
        PackedDib expected = DibCopyRect(view->Document().Image(), 0, 0, crop->biWidth, crop->biHeight);
        // The crop is never wider than the picture: a preview 400 wide would still give 300, one
        // 200 wide gives 200.
        EXPECT_EQ(crop->biWidth, std::min(size.x, 300));
        // The window shown on the page is 128, but no argument here is 128: until the page stores
        // its values, the preview does not use that one.
        DibEnhanceFilter(expected, 0, 1, 10, 56, 50, 0, 0, 0);
        EXPECT_TRUE(SamePixels(crop, expected));
        // The caller owns the picture RenderCrop returns and has to free it.
        std::free(crop);
        std::free(expected);
        Press(&sheet, wxID_CANCEL);
    });
    EXPECT_EQ(DialogBench::Steps(view), 1u);
}

TEST(FilterSheet, ColourImageFallsBackFromWatershed)
{
    SheetBench bench;
    // A stored type that a 24-bit picture cannot use. The page must fall back to the first type;
    // types 6 to 9 are disabled, and 5 is the last one still offered.
    filtersheet::WriteValue(L"Morphological_Page", L"FilterType", 9);
    CScopeView* view = bench.Open(MakeImage(40, 30, 24));
    bench.Run(view, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(2);
        CFilterPage* page = sheet.Page(2);
        EXPECT_EQ(IsDlgButtonChecked(page, CMorPage::TypeIds[0]), static_cast<UINT>(BST_CHECKED));
        for (int i = 6; i <= 9; ++i) EXPECT_FALSE(Enabled(page, CMorPage::TypeIds[static_cast<std::size_t>(i)]));
        EXPECT_TRUE(Enabled(page, CMorPage::TypeIds[5]));
        Press(&sheet, wxID_CANCEL);
    });
}

TEST(FilterSheet, WatershedOnGreyRecordsNoStep)
{
    SheetBench bench;
    // The stored page index decides where the sheet opens, so the script can check ActiveIndex
    // without choosing a page.
    filtersheet::WriteValue(L"Share_Data", L"CurrentPage", 2);
    filtersheet::WriteValue(L"Morphological_Page", L"FilterType", 9);
    CScopeView* view = bench.Open(MakeImage(40, 30, 8));
    bench.Run(view, [&](CFilterSheet& sheet) {
        EXPECT_EQ(sheet.ActiveIndex(), 2);
        EXPECT_TRUE(Shown(sheet.Page(2), 1258)); // the threshold row
        Press(&sheet, wxID_APPLY);
        // Neither Apply nor the OK after it counts as an applied filter here, so the view keeps
        // just its opening step.
        EXPECT_EQ(sheet.AppliedCount(), 0);
        Press(&sheet, wxID_OK);
    });
    EXPECT_EQ(DialogBench::Steps(view), 1u);
}

TEST(FilterSheet, PreviewPanning)
{
    SheetBench bench;
    // Smaller than the preview: the origin never moves.
    CScopeView* small = bench.Open(MakeImage(30, 20, 24));
    bench.Run(small, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(1);
        CFilterPage* page = sheet.Page(1);
        page->m_preview->OnLeftDown(wxPoint(50, 50));
        // In a larger picture this drag would move the origin by (40, 45). The mouse handlers are
        // called directly, with no real mouse input.
        page->m_preview->OnLeftUp(wxPoint(10, 5));
        EXPECT_EQ(page->m_origin, wxPoint(0, 0));
        Press(&sheet, wxID_CANCEL);
    });
    // Larger: the picture follows the mouse and stays inside the image.
    CScopeView* large = bench.Open(MakeImage(1000, 800, 24));
    bench.Run(large, [&](CFilterSheet& sheet) {
        CFilterPage* page = sheet.Page(1);
        const wxSize size = page->m_preview->GetSize();
        page->m_preview->OnLeftDown(wxPoint(100, 100));
        page->m_preview->OnLeftUp(wxPoint(60, 70));
        // The origin moves by the press point minus the release point: 100 - 60 = 40 and 100 - 70
        // = 30.
        EXPECT_EQ(page->m_origin, wxPoint(40, 30));
        page->m_preview->OnLeftDown(wxPoint(0, 0));
        page->m_preview->OnLeftUp(wxPoint(-5000, -5000));
        // The drag asks for far more than there is, so the origin stops where the right and bottom
        // edges of the picture meet those of the preview. The opposite drag below stops at (0, 0).
        EXPECT_EQ(page->m_origin, wxPoint(1000 - size.x, 800 - size.y));
        page->m_preview->OnLeftDown(wxPoint(0, 0));
        page->m_preview->OnLeftUp(wxPoint(5000, 5000));
        EXPECT_EQ(page->m_origin, wxPoint(0, 0));
        Press(&sheet, wxID_CANCEL);
    });
}

TEST(FilterSheet, EnhancePageOptions)
{
    SheetBench bench;
    CScopeView* view = bench.Open(MakeImage(40, 30, 24));
    bench.Run(view, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(0);
        auto* page = dynamic_cast<CEnhancePage*>(sheet.Page(0));
        const int first = CEnhancePage::FirstOption;
        // Median hides the strength row; Low Pass brings it back with "3 x 3" checked.
        ui::test::PickRadio(page, CEnhancePage::TypeIds[7]);
        EXPECT_FALSE(Shown(page, 1419));
        ui::test::PickRadio(page, CEnhancePage::TypeIds[0]);
        EXPECT_TRUE(Shown(page, 1419));
        EXPECT_EQ(GetDlgItemText(page, first), "3 x 3");
        EXPECT_EQ(IsDlgButtonChecked(page, first), static_cast<UINT>(BST_CHECKED));
        // Gauss with 7 x 7, then High Gauss: the index stays, the labels change.
        ui::test::PickRadio(page, CEnhancePage::TypeIds[2]);
        ui::test::PickRadio(page, first + 2);
        // An index, not a width: 2 stands for 7 x 7 with Gauss and for 9 x 9 with High Gauss, so a
        // stored index has a meaning only together with the filter type.
        EXPECT_EQ(page->m_size, 2);
        ui::test::PickRadio(page, CEnhancePage::TypeIds[3]);
        EXPECT_EQ(GetDlgItemText(page, first + 2), "9 x 9");
        EXPECT_EQ(IsDlgButtonChecked(page, first + 2), static_cast<UINT>(BST_CHECKED));
        // Read while the sheet is still open and nothing was applied: the page stores the choice
        // as soon as it is clicked.
        EXPECT_EQ(filtersheet::ReadValue(L"Enhance_Page", L"StructType", -1, -1, 9), 2);
        // Equalization: the window row waits for the box.
        ui::test::PickRadio(page, CEnhancePage::TypeIds[4]);
        EXPECT_EQ(page->OptionCount(), 5);
        EXPECT_TRUE(Shown(page, 1422));
        EXPECT_FALSE(Enabled(page, 1422));
        // Setting the check state sends no click, so the handler is called by hand afterwards to
        // enable the window row and store the choice.
        CheckDlgButton(page, first + 4, BST_CHECKED);
        page->OnOptionClick();
        EXPECT_TRUE(Enabled(page, 1422));
        EXPECT_EQ(filtersheet::ReadValue(L"Enhance_Page", L"LocalEqualizeOrNot", -1, -1, 9), 1);
        Press(&sheet, wxID_CANCEL);
    });
}

TEST(FilterSheet, EdgePageVisibilityAndRangeMessage)
{
    SheetBench bench;
    CScopeView* view = bench.Open(MakeImage(40, 30, 24));
    bench.Run(view, [&](CFilterSheet& sheet) {
        sheet.SetActivePage(1);
        CFilterPage* page = sheet.Page(1);
        ui::test::PickRadio(page, CEdgePage::TypeIds[3]);
        // Chosen before the switch to Sobel, which hides the row, to show that the size survives
        // being hidden and is still checked when Laplace returns.
        ui::test::PickRadio(page, CEdgePage::SizeIds[1]);
        ui::test::PickRadio(page, CEdgePage::TypeIds[0]); // Sobel
        for (int id : {1527, 1056, 1062, 1287, 1528}) EXPECT_FALSE(Shown(page, id)) << id;
        ui::test::PickRadio(page, CEdgePage::TypeIds[3]); // Laplace
        for (int id : {1527, 1056, 1062, 1287, 1528}) EXPECT_TRUE(Shown(page, id)) << id;
        EXPECT_EQ(IsDlgButtonChecked(page, CEdgePage::SizeIds[1]), static_cast<UINT>(BST_CHECKED));
        // Passes 11: the message with 1 and 10, and the page is kept.
        ui::test::ScopedMessageBoxAnswer box(IDOK);
        SetDlgItemText(page, 1287, "11");
        KillFocus(page, 1287);
        EXPECT_EQ(box.Count(), 1);
        EXPECT_EQ(box.Last().text, wxString::Format(wxString(lingrel_string("ids_intminmax")), 1, 10));
        // While the value is out of range the sheet refuses both ways on: applying fails, and
        // choosing another page leaves page 1 active.
        EXPECT_FALSE(sheet.OnApplyNow());
        sheet.SetActivePage(2);
        EXPECT_EQ(sheet.ActiveIndex(), 1);
        // Back in the range 1 to 10, so the field no longer holds a refused value when the sheet
        // is cancelled.
        SetDlgItemText(page, 1287, "2");
        Press(&sheet, wxID_CANCEL);
    });
}
