// The measurement module as the program reaches it: an image window's Layer menu and its
// export to a workbook with the rendered picture, the layer, measurement and property panes
// following the active image window, and the main menu's measurement options.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "measure/LayerPane.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureOptions.h"
#include "measure/MeasurementPane.h"
#include "measure/Point.h"
#include "measure/PropertyPane.h"
#include "measure/Shape.h"
#include "measure/tests/LauncherDouble.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"
#include "win/Profile.h"

using namespace shelltest;

namespace measureroad {

// Acts on each modal dialog once its own loop runs; a dialog the action leaves open is
// cancelled, so a failing step cannot hang the run.
class DialogDriver : public wxModalDialogHook {
public:
    using Action = std::function<void(wxDialog*)>;
    // Registration lasts as long as the object, since the base class destructor takes the hook out
    // again. A test therefore keeps its driver alive for every command that may open a dialog.
    DialogDriver() { Register(); }
    // Steps are used up in the order they were queued, one per dialog. Queue the step before
    // sending the command, because the command does not return until its dialog has closed.
    void Next(int expectedId, Action action) { m_steps.push_back({expectedId, std::move(action)}); }
    // Ids of all dialogs that tried to open, including those that were refused for want of a step
    // or for a wrong id.
    std::vector<int> shown;
    // True once every step has been taken. A step whose id did not match counts as taken too, so
    // the layer test also compares the ids in shown.
    bool Done() const { return m_next == m_steps.size(); }

protected:
    // Any result other than wxID_NONE becomes the return value of ShowModal, and the dialog never
    // appears. That is how a dialog nobody expected is cancelled without waiting for input.
    int Enter(wxDialog* dialog) override
    {
        shown.push_back(dialog->GetId());
        if (m_next >= m_steps.size()) return wxID_CANCEL;
        // The index moves on before the action runs, so a dialog opened from inside an action gets
        // the following step and not the same one again.
        Step step = m_steps[m_next++];
        if (step.id != wxID_ANY && step.id != dialog->GetId()) return wxID_CANCEL;
        // The call is only queued here and runs when the dialog's modal loop handles pending
        // events. The step is captured by value because this function has returned by then.
        dialog->CallAfter([dialog, step] {
            step.action(dialog);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    struct Step {
        int id;
        Action action;
    };
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

// The dialog's OK as its button sends it.
void PressOk(wxDialog* dialog)
{
    // Built by hand and processed synchronously, so the dialog's OK handler has finished when this
    // function returns. No mouse or focus is needed.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->FindWindow(wxID_OK));
    dialog->GetEventHandler()->ProcessEvent(ok);
}

// For layer name dialogs only: the cast is unchecked and relies on the id queued with the step,
// 473 in this file. The name is captured by value because the action runs after this function has
// returned.
DialogDriver::Action TypeName(const wxString& name)
{
    return [name](wxDialog* dialog) {
        static_cast<CLayerNameDlg*>(dialog)->edit->SetValue(name);
        PressOk(dialog);
    };
}

// The entry is a zero-based position in the choice with id 1143. SetSelection raises no choice
// event, so the dialog hears only of the OK that follows.
DialogDriver::Action ChooseEntry(int entry)
{
    return [entry](wxDialog* dialog) {
        static_cast<wxChoice*>(dialog->FindWindow(1143))->SetSelection(entry);
        PressOk(dialog);
    };
}

PackedDib Picture(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24);
    // Each stored row has one grey value, 40 for row 0 and 127 for row 29, so rows can be told
    // apart. The value fits a byte up to row 71; row 72 would give 256 and wrap to 0. Padding at
    // the end of a row is not written, as with the 2 bytes after the 150 of a 50 pixel row.
    for (int y = 0; y < h; ++y) std::memset(DibStoredRow(dib, y), 40 + 3 * y, static_cast<std::size_t>(w) * 3);
    return dib;
}

// Copies the 16-bit units one by one into wide characters so that names compare with L"" literals.
// The index is not checked here; callers assert the layer count first.
std::wstring LayerName(const CLayerSet& set, int index)
{
    const char16_t* name = set.layers[static_cast<std::size_t>(index)]->name;
    return std::wstring(name, name + std::char_traits<char16_t>::length(name));
}

// Width and height from a PNG's header.
bool PngSize(const std::string& png, int& width, int& height)
{
    // Width and height end at byte 24, so anything shorter is refused before it is indexed. On
    // failure both outputs keep their values.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return false;
    // Reads four bytes, highest first: 0, 0, 0, 40 gives 40. The casts to unsigned char keep bytes
    // from 128 up from turning negative and spoiling the higher bits.
    auto be = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    width = static_cast<int>(be(16));
    height = static_cast<int>(be(20));
    return true;
}

// Global because RecordLaunch is a plain function with no object to write to. It outlives a test,
// so clear it before each recorded command.
std::vector<std::string> Launched;
bool RecordLaunch(const std::string& path, bool)
{
    Launched.push_back(path);
    return true;
}

struct MeasureRoad : ::testing::Test {
    // Declared before run, so the doubles exist before the program starts and are destroyed after
    // it.
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    void SetUp() override { StartShownRoad(run, main); }
    // Runs before the members are destroyed, so the remaining views go while run still exists.
    void TearDown() override { DestroyStillViews(); }
    // Makes the view's window the active one as a click on its tab does.
    void Activate(CScopeView* view)
    {
        static_cast<wxAuiMDIChildFrame*>(view->Frame())->Activate();
        wxTheApp->ProcessPendingEvents();
        // The switch counts as complete only when ActiveLayerSet points at this view's layers, so
        // the wait is on that and not on the window's own state.
        ui::test::PumpUntil([&] { return ActiveLayerSet == &view->Document().Layers(); }, 2000);
    }
};

} // namespace measureroad

using namespace measureroad;

TEST_F(MeasureRoad, LayerMenuAndExportToExcelOfAnImageWindow)
{
    CScopeView* view = OpenImageWithInfo(Picture(40, 30), nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(view);
    wxWindow* frame = view->Frame();
    Activate(view);
    const int New = cmd::LayerNew, Remove = cmd::LayerRemove, Current = cmd::LayerCurrent,
              ShowHide = cmd::LayerShowHide, Rename = cmd::LayerRename, Excel = cmd::ExportToExcel;
    ASSERT_TRUE(Enabled(frame, New)) << "Layer > New of an image window";
    EXPECT_FALSE(Enabled(frame, Remove)) << "no layer yet";

    DialogDriver driver;
    driver.Next(473, TypeName("cells"));
    SendCommand(frame, New);
    driver.Next(473, TypeName("nuclei"));
    SendCommand(frame, New);
    CLayerSet& set = view->Document().Layers();
    ASSERT_EQ(set.GetLayerCount(), 2);
    EXPECT_EQ(LayerName(set, 0), L"cells");
    EXPECT_EQ(LayerName(set, 1), L"nuclei");
    for (int id : {Remove, Current, ShowHide, Rename}) EXPECT_TRUE(Enabled(frame, id)) << id;

    // Current: the combo lists the background first.
    driver.Next(538, ChooseEntry(1));
    SendCommand(frame, Current);
    EXPECT_EQ(set.currentIndex, 0);
    driver.Next(473, TypeName("cytoplasm"));
    SendCommand(frame, Rename);
    EXPECT_EQ(LayerName(set, 0), L"cytoplasm");
    // Show/Hide: the second layer is hidden, the current one cannot be.
    driver.Next(539, [](wxDialog* dialog) {
        auto* manage = static_cast<CLayerManageDlg*>(dialog);
        manage->ToggleRow(1);
        manage->ToggleRow(0);
        PressOk(dialog);
    });
    SendCommand(frame, ShowHide);
    EXPECT_TRUE(set.layers[0]->visible);
    EXPECT_FALSE(set.layers[1]->visible);
    // Entry 1 is the second layer here, "nuclei", as the surviving "cytoplasm" shows. In the
    // Current dialog the same entry meant the first layer, because the background takes entry 0
    // there.
    driver.Next(537, ChooseEntry(1));
    {
        // The confirmation is a message box, which this answers; it does not pass through the
        // driver, so its id is absent from the list checked below.
        ui::test::ScopedMessageBoxAnswer sure(IDYES);
        SendCommand(frame, Remove);
    }
    ASSERT_EQ(set.GetLayerCount(), 1);
    EXPECT_EQ(LayerName(set, 0), L"cytoplasm");
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(driver.shown, (std::vector<int>{473, 473, 538, 473, 539, 537}));

    // Export to Excel: the current layer's shapes with the picture rendered with its marks.
    EXPECT_FALSE(Enabled(frame, Excel)) << "no shape yet";
    set.currentLayer->AddShape(new Point(POINT{12, 9}));
    ASSERT_TRUE(Enabled(frame, Excel));
    // Must be set before the command. The driver has no steps left, so a dialog opened by the
    // export would be cancelled at once.
    run->app->Profile().WriteProfileInt(L"ExportOptions", L"ShowDlg", 0);
    Launched.clear();
    {
        mtest::ScopedLauncher launcher(&RecordLaunch);
        SendCommand(frame, Excel);
    }
    ASSERT_EQ(Launched.size(), 1u);
    const std::string book = Launched[0];
    EXPECT_EQ(std::filesystem::path(book).extension(), ".xlsx");
    const auto cells = office::test::ReadSheetCells(book);
    EXPECT_FALSE(cells.empty()) << "one row under the column captions";
    ASSERT_EQ(office::test::ReadAnchors(book).size(), 1u) << "the rendered picture";
    int width = 0, height = 0;
    ASSERT_TRUE(PngSize(office::test::ReadZipEntry(book, "xl/media/image1.png"), width, height));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    std::filesystem::remove(book);
}

TEST_F(MeasureRoad, PanesFollowTheActiveImageWindow)
{
    ASSERT_TRUE(LayerPaneWindow && MeasurementPaneWindow && PropertyPaneWindow);
    // The property pane is the current tab of its group, as a user shows it.
    wxAuiNotebook* tabs = main->TabbedPane();
    ASSERT_TRUE(tabs);
    tabs->SetSelection(static_cast<std::size_t>(tabs->GetPageIndex(PropertyPaneWindow)));
    wxTheApp->ProcessPendingEvents();

    // a: one layer with one selected point; b: three layers, its current one with two points.
    CScopeView* a = OpenImageWithInfo(Picture(40, 30), nullptr, nullptr, 0, 0, 0, 0);
    CScopeView* b = OpenImageWithInfo(Picture(50, 20), nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(a && b);
    CLayer* aLayer = a->Document().Layers().AddLayer(L"a");
    auto* aPoint = new Point(POINT{5, 5});
    aLayer->AddShape(aPoint);
    a->Document().Layers().SetCurrentLayer(0);
    a->Document().Layers().selection->Select(aPoint, 0, 0);
    for (const wchar_t* name : {L"b1", L"b2", L"b3"}) b->Document().Layers().AddLayer(name);
    b->Document().Layers().SetCurrentLayer(2);
    b->Document().Layers().currentLayer->AddShape(new Point(POINT{1, 1}));
    b->Document().Layers().currentLayer->AddShape(new Point(POINT{2, 2}));

    struct Expect {
        CScopeView* view;
        int layerRows, measureRows;
        // Layer rows are one more than the layers: 2 for the single layer of a, 4 for the three of
        // b. Measurement rows are the points on the current layer. Nothing is selected in b, so
        // its property is null. Going back to a shows that its rows and selection return after
        // another window was active.
        Shape* property;
    } const steps[] = {{a, 2, 1, aPoint}, {b, 4, 2, nullptr}, {a, 2, 1, aPoint}};
    for (const Expect& s : steps) {
        Activate(s.view);
        ASSERT_EQ(ActiveLayerSet, &s.view->Document().Layers());
        EXPECT_EQ(LayerPaneWindow->List()->GetItemCount(), s.layerRows) << (s.view == a ? "a" : "b");
        EXPECT_EQ(MeasurementPaneWindow->List()->GetItemCount(), s.measureRows) << (s.view == a ? "a" : "b");
        ASSERT_TRUE(PropertyPaneWindow->IsPaneShown());
        EXPECT_EQ(PropertyPaneWindow->List()->ShownShape(), s.property) << (s.view == a ? "a" : "b");
    }
}

TEST_F(MeasureRoad, MainMenuOpensTheMeasurementOptionsAtTheirPage)
{
    struct Case {
        int command, page;
    } const cases[] = {{cmd::MeasurementOptions, 0}, {cmd::LengthUnitCustomize, 1}, {cmd::AngleUnit, 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Enabled(main, c.command)) << c.command;
        // Stays -1 if the dialog is not a CDefOptionSheet, which matches no expected page.
        int page = -1;
        DialogDriver driver;
        // Accepts any id because the dynamic_cast decides whether it is the right dialog.
        // Capturing page by reference works since the dialog closes before SendCommand returns.
        driver.Next(wxID_ANY, [&page](wxDialog* dialog) {
            if (auto* sheet = dynamic_cast<CDefOptionSheet*>(dialog)) page = sheet->GetBookCtrl()->GetSelection();
            dialog->EndModal(wxID_CANCEL);
        });
        SendCommand(main, c.command);
        EXPECT_TRUE(driver.Done()) << c.command;
        EXPECT_EQ(page, c.page) << c.command;
    }
}
