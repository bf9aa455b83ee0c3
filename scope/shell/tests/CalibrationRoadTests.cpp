// Measuring as a microscope user does. With the simulated reference camera: snap at the
// binned live size, lay the calibration line on the snap, name the magnification, then measure
// lines on later snaps of either size and with the camera's binning. With pictures opened from
// files: lines drawn either way list their start first in the pane and both exports, and a
// reopened .lyr shows one unit and the active window's zoom.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LiveRoadFixture.h"
#include "camerapane/CameraPreviewDlg.h"
#include "dialogs/CalibrationDlgs.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/Units.h"
#include "measure/tests/LauncherDouble.h"
#include "office/testing/ReadBack.h"
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "strovid/Dialogs.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "view/LyrFile.h"
#include "win/Profile.h"

namespace shelltest {
namespace {

constexpr int CalibrateCommand = cmd::Calibrate, CaptureCommand = cmd::CaptureImage, LineTool = cmd::ToolArbitraryLine,
              Micrometre = 4;

// Two neighbouring labelled ticks of a ruler read the length their distance stands for:
// ruler pixels over the zoom and the picture's pixels per unit.
void ExpectRulerReadsTheLength(const CScopeRuler* ruler, double zoom, double pixelsPerUnit)
{
    const std::vector<CScopeRuler::RulerTick> ticks = ruler->Ticks();
    const auto major = [](const CScopeRuler::RulerTick& t) { return t.major; };
    const auto first = std::find_if(ticks.begin(), ticks.end(), major);
    ASSERT_NE(first, ticks.end());
    const auto next = std::find_if(first + 1, ticks.end(), major);
    ASSERT_NE(next, ticks.end());
    ASSERT_TRUE(next->calibrated);
    const double shown = (next->value - first->value) * std::pow(10.0, next->exponent);
    const double measured = (next->position - first->position) / zoom / pixelsPerUnit;
    // Positions are whole ruler pixels.
    EXPECT_NEAR(shown, measured, 1.0 / zoom / pixelsPerUnit) << wxString(first->label) << " " << wxString(next->label);
}

class CalibrationRoad : public LiveRoad {
protected:
    void TearDown() override
    {
        SetCurrentUnit(0);
        AppMagnification() = MagnificationRecords{};
        SyncMagnificationScales();
        if (run) run->app->SetMagnificationIndex(-1);
        CloseStillsSince(0);
        LiveRoad::TearDown();
    }

    // The live size chosen in the side bar's capture group, as a user picks it.
    void ChooseLiveSize(int index, int width)
    {
        auto* group = dynamic_cast<CCameraPreviewDlg*>(main->CameraPane()->Groups().PreviewGroup());
        ASSERT_NE(group, nullptr);
        group->RefreshFromDevice();
        auto* list = static_cast<wxControlWithItems*>(group->FindWindow(IDC_PREVIEW_LIVE));
        list->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, IDC_PREVIEW_LIVE);
        e.SetEventObject(list);
        e.SetInt(index);
        list->ProcessWindowEvent(e);
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] { return LiveFrameWidth() == width && CameraFrame()->View()->LiveFramesSeen() > 0; }, 10000))
            << LiveFrameWidth();
    }

    // Camera > Capture Image on the live window; the new image window.
    CScopeView* Snap()
    {
        const std::size_t before = OpenStillViews().size();
        SendCommand(CameraFrame(), CaptureCommand);
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(OpenStillViews().size(), before + 1);
        return OpenStillViews().size() > before ? OpenStillViews().back() : nullptr;
    }

    // The toolbar's line tool, then a drag from `from` to `to` (image pixels) at 100 %.
    void DrawLine(CScopeView* view, POINT from, POINT to)
    {
        view->SetZoom(1, 1);
        wxToolBar* bar = main->GetToolBar();
        wxCommandEvent click(wxEVT_TOOL, LineTool);
        click.SetEventObject(bar);
        bar->ProcessWindowEvent(click);
        ClickLine(view, wxPoint(from.x, from.y), wxPoint(to.x, to.y));
    }

    // The Length cell of the measurement pane's last row.
    static std::wstring PaneLength()
    {
        CMeasureList* list = MeasurementPaneWindow->List();
        const int rows = list->GetItemCount();
        if (rows == 0) return L"no row";
        return list->OnGetItemText(rows - 1, 5).ToStdWstring();
    }
};

TEST_F(CalibrationRoad, ACalibrationOnABinnedSnapGivesEveryLaterSnapTheSameLengthForTheSamePixels)
{
    ASSERT_NE(OpenCamera(), nullptr);
    ASSERT_TRUE(MeasurementPaneWindow && LayerPaneWindow);
    ASSERT_NO_FATAL_FAILURE(ChooseLiveSize(1, 1520));

    // The snap is the panes' window as soon as it is made.
    CScopeView* first = Snap();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Document().Image()->biWidth, 1520);
    EXPECT_EQ(ActiveLayerSet, &first->Document().Layers()) << "the panes stayed on the live window";

    // Measure > Calibrate... on the snap; the question about the reduced zoom is answered Yes.
    first->SetZoom(3, 5);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        SendCommand(first->Frame(), CalibrateCommand);
    }
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(first->Calibration().Dialog());
    ASSERT_NE(dialog, nullptr);
    const double linePixels = dialog->Length();
    ASSERT_GT(linePixels, 100.0);
    static_cast<wxComboBox*>(dialog->FindWindow(IDC_CAL_NAME))->SetValue("10X");
    static_cast<wxChoice*>(dialog->FindWindow(IDC_CAL_UNIT))->SetSelection(Micrometre - 1);
    static_cast<wxTextCtrl*>(dialog->FindWindow(IDC_CAL_LENGTH))->SetValue("1000");
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->FindWindow(wxID_OK));
    dialog->GetEventHandler()->ProcessEvent(ok);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(first->Calibration().Dialog(), nullptr);

    // 1000 um over the line: the snap's own pixels per metre.
    const double snapResolution = linePixels / 1000.0 * 1e6;
    EXPECT_NEAR(first->Document().Info().resolution, snapResolution, 1e-6)
        << "the snap calibrated on stays uncalibrated";
    EXPECT_NEAR(first->Document().Layers().calibration, snapResolution, 1e-6);
    // The table counts the sensor's full-resolution pixels, twice as many as the binned size's.
    ASSERT_EQ(AppMagnification().Count(), 1);
    EXPECT_NEAR(AppMagnification().entries[0].resolution, 2 * snapResolution, 1e-6);
    // The live window takes the calibration for its rulers and its layers.
    EXPECT_NEAR(LiveGeometry.resolution, 2 * snapResolution, 1e-6);
    EXPECT_NEAR(CameraFrame()->View()->Document().Layers().calibration, snapResolution, 1e-6);

    SetCurrentUnit(Micrometre);
    // The live ruler counts the live picture's share of the sensor: its pixels per micrometre
    // are the table's (sensor pixels) times video width over sensor width.
    {
        SCOPED_TRACE("live ruler");
        const LiveGeometryRecord& g = LiveGeometry;
        ExpectRulerReadsTheLength(CameraFrame()->HorizontalRuler(),
                                  static_cast<double>(g.zoomNumerator) / g.zoomDenominator,
                                  2 * snapResolution / 1e6 * g.videoWidth / g.sensorWidth);
    }
    // Three later snaps with a 500-pixel line each: binned live size, full size, full size
    // with the camera binning 2 x 2. A pixel of a binned picture is twice as long.
    struct Case {
        const char* what;
        int sizeIndex, binning, width;
        double pixelsPerMicrometre;
    } const cases[] = {{"1520 x 1024", 1, 1, 1520, snapResolution / 1e6},
                       {"3080 x 2048", 0, 1, 3080, 2 * snapResolution / 1e6},
                       {"3080 x 2048 binned 2", 0, 2, 1540, snapResolution / 1e6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sizeIndex == 0 && LiveFrameWidth() == 1520) {
            ASSERT_NO_FATAL_FAILURE(ChooseLiveSize(0, 3080));
        }
        if (c.binning == 2) {
            const int seen = CameraFrame()->View()->LiveFramesSeen();
            CameraFrame()->SetBinning(0x82, false);
            ASSERT_TRUE(ui::test::PumpUntil(
                [&] {
                    return LiveFrameWidth() == c.width && CameraFrame()->View()->LiveFramesSeen() > seen + 2 &&
                           CameraFrame()->CanCapture();
                },
                10000))
                << LiveFrameWidth();
        }
        CScopeView* shot = Snap();
        ASSERT_NE(shot, nullptr);
        ASSERT_EQ(shot->Document().Image()->biWidth, c.width);
        EXPECT_EQ(ActiveLayerSet, &shot->Document().Layers()) << "the panes stayed on the previous window";
        EXPECT_NEAR(shot->Document().Info().resolution, c.pixelsPerMicrometre * 1e6, 1e-6);
        DrawLine(shot, {40, 60}, {540, 60});
        ASSERT_EQ(MeasurementPaneWindow->List()->GetItemCount(), 1) << "the pane lists the new snap's line";
        EXPECT_EQ(PaneLength(), FormatWide(L"%.2f", 500 / c.pixelsPerMicrometre));
        ExpectRulerReadsTheLength(shot->Frame()->HorizontalRuler(), 1.0, c.pixelsPerMicrometre);
    }
}

// A recording of a camera binned by 2 plays back at the binned picture's scale: 10X holds 2.432
// pixels per micrometre of the full sensor, so the played-back picture has 1.216, and a line of
// 500 pixels reads 500 / 1.216 = 411.18 um, in AVI and in MP4.
TEST_F(CalibrationRoad, ARecordingOfABinnedCameraPlaysBackAtTheBinnedScale)
{
    MagnificationRecords& table = AppMagnification();
    WideToU16(L"10X", table.entries[0].name, 32);
    table.entries[0].resolution = 2.432e6;
    SyncMagnificationScales();
    run->app->SetMagnificationIndex(0);
    SetCurrentUnit(Micrometre);
    TempFolder folder;
    const struct {
        const char* container;
        const char* codec;
        const char* extension;
    } cases[] = {{"AVI", "MJPG", ".avi"}, {"MP4", "mp4v", ".mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        CScopeFrame* camera = OpenCamera();
        ASSERT_NE(camera, nullptr);
        // The camera keeps its binning from one opening to the next.
        const int seen = camera->View()->LiveFramesSeen();
        camera->SetBinning(0x82, false);
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] { return LiveFrameWidth() == 1540 && camera->View()->LiveFramesSeen() > seen + 2; }, 10000))
            << LiveFrameWidth();
        // Camera > Start Record, the record dialog filled in as a user does: five frames.
        strovid::test::AnsweredDialogs dialogs([&](wxDialog& dlg) {
            SetDlgItemText(&dlg, STROVID_IDC_FOLDER, folder.path.string());
            SetDlgItemText(&dlg, STROVID_IDC_NAME, "binned");
            static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CONTAINER))->SetStringSelection(c.container);
            static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CODEC))->SetStringSelection(c.codec);
            SetDlgItemInt(&dlg, STROVID_IDC_FRAMESTEP, 1);
            SetDlgItemInt(&dlg, STROVID_IDC_TIMELIMIT, 0);
            SetDlgItemInt(&dlg, STROVID_IDC_FRAMELIMIT, 5);
            return static_cast<int>(wxID_OK);
        });
        HSTROVID session = camera->SessionHandle();
        SendCommand(camera, cmd::StartRecord);
        ASSERT_TRUE(strovid_fcapturing(session));
        ASSERT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(session); }, 30000));
        const std::filesystem::path file = folder.path / (std::string("binned") + c.extension);
        ASSERT_TRUE(std::filesystem::exists(file));
        camera->Destroy();
        wxTheApp->ProcessIdle();

        // File > Open Video.
        ui::Post(main, OpenVideoRequest{file.wstring(), false});
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] {
                return CameraFrame() && CameraFrame()->SessionHandle() && CameraFrame()->View()->LiveFramesSeen() > 0;
            },
            10000));
        CScopeFrame* playback = CameraFrame();
        ASSERT_EQ(playback->Mode(), ViewModePlayback);
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(LiveFrameWidth(), 1540);
        CScopeView* view = playback->View();
        EXPECT_NEAR(view->Document().Layers().calibration, 1.216e6, 1e-3);
        view->Live().SetLiveZoom(1, 1, false);
        wxTheApp->ProcessPendingEvents();
        {
            SCOPED_TRACE("playback ruler");
            ExpectRulerReadsTheLength(playback->HorizontalRuler(), 1.0, 1.216);
        }
        DrawLine(view, {40, 60}, {540, 60});
        EXPECT_EQ(PaneLength(), L"411.18");
        playback->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// Start-up with images opened from files, as File > Open opens them.
class StillMeasureRoad : public ::testing::Test {
protected:
    void SetUp() override { StartShownRoad(run, main); }
    void TearDown() override
    {
        SetCurrentUnit(0);
        DestroyStillViews();
    }
    // A grey picture of the size written as a PNG and opened; its view.
    CScopeView* OpenPicture(const char* name, int width, int height)
    {
        wxImage picture(width, height);
        picture.SetRGB(wxRect(0, 0, width, height), 90, 120, 150);
        const auto path = folder.path / name;
        if (!picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG)) return nullptr;
        auto* frame = dynamic_cast<CScopeFrame*>(run->app->OpenFile(path.wstring()));
        wxTheApp->ProcessPendingEvents();
        return frame ? frame->View() : nullptr;
    }
    void Activate(CScopeView* view)
    {
        static_cast<wxAuiMDIChildFrame*>(view->Frame())->Activate();
        wxTheApp->ProcessPendingEvents();
    }
    // The zoom box's percentage and the status bar's zoom pane, as the user reads them.
    wxString ZoomBox() const { return main->Toolbar().ZoomCombo()->GetValue(); }
    static wxString StatusZoom(CScopeView* view)
    {
        const wxString pane = StatusPaneText(*view, 152);
        return pane.AfterLast(' ');
    }

    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    TempFolder folder;
};

// Row 2's cells of a sheet in column order (A, B, ..., Z, AA, ...).
std::vector<std::string> SecondRow(const std::string& book)
{
    std::vector<std::pair<std::string, std::string>> cells;
    for (const auto& [name, cell] : office::test::ReadSheetCells(book)) {
        const auto digit = name.find_first_of("0123456789");
        if (name.substr(digit) == "2") cells.emplace_back(name.substr(0, digit), cell.text);
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    std::vector<std::string> texts;
    for (const auto& c : cells) texts.push_back(c.second);
    return texts;
}

TEST_F(StillMeasureRoad, ALineListsItsStartPointFirstInThePaneAndInBothExports)
{
    CScopeView* view = OpenPicture("lines.png", 400, 260);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(ActiveLayerSet, &view->Document().Layers());
    // One line drawn left to right, one right to left, with the toolbar's line tool.
    wxToolBar* bar = main->GetToolBar();
    wxCommandEvent click(wxEVT_TOOL, LineTool);
    click.SetEventObject(bar);
    bar->ProcessWindowEvent(click);
    ClickLine(view, wxPoint(15, 38), wxPoint(315, 38));
    ClickLine(view, wxPoint(300, 120), wxPoint(40, 200));
    CMeasureList* list = MeasurementPaneWindow->List();
    ASSERT_EQ(list->GetItemCount(), 2);
    // Columns 7 and 8 of the pane: Start point, End point.
    const std::wstring expected[2][2] = {{L"(15.00, 38.00)", L"(315.00, 38.00)"},
                                         {L"(300.00, 120.00)", L"(40.00, 200.00)"}};
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(list->OnGetItemText(row, 7).ToStdWstring(), expected[row][0]) << row;
        EXPECT_EQ(list->OnGetItemText(row, 8).ToStdWstring(), expected[row][1]) << row;
    }

    // The CSV export: each row names its start before its end.
    const auto csv = folder.path / "lines.csv";
    ASSERT_TRUE(WriteLayerSetCsv(ActiveLayerSet, csv));
    const std::string text = office::test::FileBytes(csv.string());
    for (const auto& pair : expected) {
        const std::string start = wxString(pair[0]).utf8_string(), end = wxString(pair[1]).utf8_string();
        const auto a = text.find(start), b = text.find(end);
        ASSERT_NE(a, std::string::npos) << start;
        ASSERT_NE(b, std::string::npos) << end;
        EXPECT_LT(a, b) << text;
    }

    // The Excel export from the pane's button: the first row's start comes before its end.
    run->app->Profile().WriteProfileInt(L"ExportOptions", L"ShowDlg", 0);
    std::vector<std::string> launched;
    {
        mtest::ScopedLauncher launcher([&launched](const std::string& path, bool) {
            launched.push_back(path);
            return true;
        });
        ASSERT_TRUE(MeasurementPaneWindow->IsCommandEnabled(cmd::MeasurementExportExcel));
        MeasurementPaneWindow->RunCommand(cmd::MeasurementExportExcel);
    }
    ASSERT_EQ(launched.size(), 1u);
    const std::vector<std::string> row = SecondRow(launched[0]);
    auto first = [&](const char* piece) {
        return std::find_if(row.begin(), row.end(), [&](const std::string& t) { return t.find(piece) == 0; });
    };
    const auto start = first("(15"), end = first("(315");
    ASSERT_NE(start, row.end());
    ASSERT_NE(end, row.end());
    EXPECT_LT(start, end);
    std::filesystem::remove(launched[0]);
}

TEST_F(StillMeasureRoad, AReopenedLyrShowsOneUnitAndTheZoomBoxFollowsTheActiveWindow)
{
    // A calibrated picture with a line, kept as a .lyr; the picture's own header carries no
    // resolution, as a snap's does not.
    CScopeView* made = OpenPicture("big.png", 2400, 1800);
    ASSERT_NE(made, nullptr);
    made->SetResolution(2.5e6); // 2.5 pixels per micrometre
    SetCurrentUnit(Micrometre);
    ImageInfo meta = made->Document().Info();
    meta.lyrKind = 1;
    const auto lyr = folder.path / "calibrated.lyr";
    ASSERT_TRUE(WriteLyrFile(&made->Document(), made->Document().Image(), lyr.wstring(), &meta, true));
    made->Document().SetModified(false);
    made->Frame()->Destroy();
    wxTheApp->ProcessIdle();

    auto* frame = dynamic_cast<CScopeFrame*>(run->app->OpenFile(lyr.wstring()));
    ASSERT_NE(frame, nullptr);
    wxTheApp->ProcessPendingEvents();
    CScopeView* view = frame->View();
    ASSERT_NEAR(view->Document().Layers().calibration, 2.5e6, 1e-6);
    // Labels, rulers, the unit pane and the resolution pane speak micrometres.
    EXPECT_NEAR(frame->HorizontalRuler()->Resolution(), 2.5e6, 1e-6);
    EXPECT_NEAR(frame->VerticalRuler()->Resolution(), 2.5e6, 1e-6);
    const char16_t* um = UnitTable[Micrometre].name;
    EXPECT_EQ(frame->UnitButtonText(), std::wstring(um, um + std::char_traits<char16_t>::length(um)));
    EXPECT_NE(StatusPaneText(*view, 158).find(L"2.500 p/"), std::wstring::npos) << StatusPaneText(*view, 158);
    ASSERT_LT(view->ZoomNumerator() * 100 / view->ZoomDenominator(), 100) << "fitted into the window";
    EXPECT_EQ(ZoomBox(), StatusZoom(view));

    // A second window at its own zoom; back on the first, the box shows the first's zoom, and
    // zooming the window behind leaves the box alone.
    CScopeView* small = OpenPicture("small.png", 40, 30);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(ZoomBox(), StatusZoom(small));
    Activate(view);
    EXPECT_EQ(ZoomBox(), StatusZoom(view));
    small->SetZoom(2, 1);
    EXPECT_EQ(ZoomBox(), StatusZoom(view)) << "the window behind wrote its zoom into the box";
}

} // namespace
} // namespace shelltest
