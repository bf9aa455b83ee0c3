// A calibration as a microscope user makes it with the simulated reference camera: snap at
// the binned live size, lay the calibration line on the snap, name the magnification, then
// measure lines on later snaps of either size and with the camera's binning.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/toolbar.h>

#include <cmath>
#include <string>

#include "LiveRoadFixture.h"
#include "camera/CameraPreviewDlg.h"
#include "dialogs/CalibrationDlgs.h"
#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/Units.h"
#include "shell/AppCommands.h"
#include "shell/ScopeApp.h"

namespace shelltest {
namespace {

constexpr int CalibrateCommand = 31002, CaptureCommand = 30835, LineTool = 31017, Micrometre = 4;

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
        auto* group = dynamic_cast<CCameraPreviewDlg*>(main->CameraPane()->PreviewGroup());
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
        const std::size_t before = CScopeView::OpenStillViews().size();
        SendCommand(CameraFrame(), CaptureCommand);
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(CScopeView::OpenStillViews().size(), before + 1);
        return CScopeView::OpenStillViews().size() > before ? CScopeView::OpenStillViews().back() : nullptr;
    }

    // The toolbar's line tool, then a drag from `from` to `to` (image pixels) at 100 %.
    void DrawLine(CScopeView* view, POINT from, POINT to)
    {
        view->SetZoom(1, 1);
        wxToolBar* bar = main->GetToolBar();
        wxCommandEvent click(wxEVT_TOOL, LineTool);
        click.SetEventObject(bar);
        bar->ProcessWindowEvent(click);
        DragOverImage(view, wxPoint(from.x, from.y), wxPoint(to.x, to.y));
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
    ASSERT_EQ(first->Image()->biWidth, 1520);
    EXPECT_EQ(ActiveLayerSet, &first->Layers()) << "the panes stayed on the live window";

    // Measure > Calibrate... on the snap; the question about the reduced zoom is answered Yes.
    first->SetZoom(3, 5);
    {
        ui::test::ScopedMessageBoxAnswer yes(IDYES);
        SendCommand(first->Frame(), CalibrateCommand);
    }
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(first->CalibrationDialog());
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
    EXPECT_EQ(first->CalibrationDialog(), nullptr);

    // 1000 um over the line: the snap's own pixels per metre.
    const double snapResolution = linePixels / 1000.0 * 1e6;
    EXPECT_NEAR(first->Info().resolution, snapResolution, 1e-6) << "the snap calibrated on stays uncalibrated";
    EXPECT_NEAR(first->Layers().calibration, snapResolution, 1e-6);
    // The table counts the sensor's full-resolution pixels, twice as many as the binned size's.
    ASSERT_EQ(AppMagnification().Count(), 1);
    EXPECT_NEAR(AppMagnification().entries[0].resolution, 2 * snapResolution, 1e-6);
    // The live window takes the calibration for its rulers and its layers.
    EXPECT_NEAR(LiveGeometry.resolution, 2 * snapResolution, 1e-6);
    EXPECT_NEAR(CameraFrame()->View()->Layers().calibration, snapResolution, 1e-6);

    SetCurrentUnit(Micrometre);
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
        if (c.sizeIndex == 0 && LiveFrameWidth() != 3080 && LiveFrameWidth() != 1540)
            ASSERT_NO_FATAL_FAILURE(ChooseLiveSize(0, 3080));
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
        ASSERT_EQ(shot->Image()->biWidth, c.width);
        EXPECT_EQ(ActiveLayerSet, &shot->Layers()) << "the panes stayed on the previous window";
        EXPECT_NEAR(shot->Info().resolution, c.pixelsPerMicrometre * 1e6, 1e-6);
        DrawLine(shot, {40, 60}, {540, 60});
        ASSERT_EQ(MeasurementPaneWindow->List()->GetItemCount(), 1) << "the pane lists the new snap's line";
        EXPECT_EQ(PaneLength(), FormatWide(L"%.2f", 500 / c.pixelsPerMicrometre));
    }
}

} // namespace
} // namespace shelltest
