// Astronomy mode's live histogram pane, the grey-calibration window and the vendor-request
// dialog in the real program: the main frame, the capture layer and the built camera library
// with the simulated reference camera.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include <dlfcn.h>

#include <algorithm>

#include "LiveRoadFixture.h"
#include "TestPaths.h"
#include "app/AppMessages.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraLiveStackDlg.h"
#include "camerapane/FactoryDlgs.h"
#include "camerapane/GreycalibrationDlg.h"
#include "camerapane/HistogramPane.h"
#include "camerapane/tests/TestLiveStackEngine.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/StatusBarEx.h"
#include "ui/DlgItems.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

class AstronomyRoad : public LiveRoad {
protected:
    bool Astronomy() const override { return true; }
};

TEST_F(AstronomyRoad, HistogramPaneShowsTheCamerasFullDepthHistogram)
{
    CHistogramPane* pane = main->HistogramPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetId(), 30);
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    ASSERT_NE(cam, nullptr);
    // The pane starts hidden: nothing arrives until it is shown.
    EXPECT_FALSE(pane->Shown());
    EXPECT_TRUE(pane->Control()->channels[0].empty());
    wxAuiManager* dock = wxAuiManager::GetManager(pane);
    ASSERT_NE(dock, nullptr);
    dock->GetPane("pane30").Show();
    dock->Update();
    ASSERT_TRUE(pane->Shown());
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !pane->Control()->channels[0].empty(); }, 10000));
    const auto& c = pane->Control()->channels;
    // The reference camera streams 8-bit colour: three channels of 256 bins that count every
    // pixel of the frame.
    ASSERT_EQ(c[0].size(), 256u);
    ASSERT_EQ(c[2].size(), 256u);
    unsigned long long sum = 0;
    for (std::uint32_t v : c[1]) sum += v;
    int w = 0, h = 0;
    ASSERT_EQ(cam->get_Size(&w, &h), S_OK);
    EXPECT_EQ(sum, static_cast<unsigned long long>(w) * h);

    // At 12 bits the histogram has 4096 bins.
    ASSERT_EQ(cam->put_Option(ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return pane->Control()->channels[0].size() == 4096; }, 10000));
    EXPECT_EQ(CHistogramCtrl::AxisTicks(4096).back(), 3500u);

    // Paused, the histograms stop: what is shown stays and a cleared control stays empty.
    pane->SetPaused(true);
    wxTheApp->ProcessPendingEvents();
    pane->Control()->SetData(nullptr, 0);
    const int seen = frame->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 3; }, 10000));
    EXPECT_TRUE(pane->Control()->channels[0].empty());
    pane->SetPaused(false);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !pane->Control()->channels[0].empty(); }, 10000));

    // Closing the camera detaches the pane and empties it.
    frame->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(pane->Control()->channels[0].empty());
}

TEST_F(LiveRoad, GreyCalibrationWindowShowsTheMeasuredLevelAndStopsOnClose)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    view->ToolWindows().ToggleGreyCalibration();
    ASSERT_TRUE(view->ToolWindows().HasGreyCalibrationWindow());
    auto* dialog = dynamic_cast<CGreycalibrationDlg*>(wxWindow::FindWindowById(387, view));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsShown());
    const float* g = view->CameraAreas().GreyRect();
    EXPECT_EQ(dialog->Rect().left, static_cast<LONG>(g[0]));
    EXPECT_EQ(dialog->Rect().bottom, static_cast<LONG>(g[3]));
    // The capture layer measures the live frames and the window shows the level.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !GetDlgItemText(dialog, IDC_GREYCAL_LEVEL).empty(); }, 10000));
    ::SendMessage(dialog, WMU_GREYCAL_PROGRESS, 1275, 0);
    EXPECT_EQ(GetDlgItemText(dialog, IDC_GREYCAL_LEVEL), "127.5");
    // The command again closes it; the view forgets it.
    view->ToolWindows().ToggleGreyCalibration();
    EXPECT_FALSE(view->ToolWindows().HasGreyCalibrationWindow());
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxWindow::FindWindowById(387, view), nullptr);

    // OK ends it too, and the view may open a new one.
    view->ToolWindows().ToggleGreyCalibration();
    dialog = dynamic_cast<CGreycalibrationDlg*>(wxWindow::FindWindowById(387, view));
    ASSERT_NE(dialog, nullptr);
    wxCommandEvent ok(wxEVT_BUTTON, IDOK);
    dialog->ProcessWindowEvent(ok);
    EXPECT_FALSE(view->ToolWindows().HasGreyCalibrationWindow());
    wxTheApp->ProcessIdle();
    // Nothing measures any more: no window gets the level.
    const int seen = view->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return view->LiveFramesSeen() >= seen + 3; }, 10000));
    EXPECT_EQ(wxWindow::FindWindowById(387, view), nullptr);
}

TEST_F(LiveRoad, VendorRequestReachesTheSimulatedCamera)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CVenReqDlg dialog(main, static_cast<IZarvix*>(frame->CameraObject()));
    // Request 16 answers the firmware revision byte.
    static_cast<wxChoice*>(dialog.FindWindow(IDC_VENREQ_DIRECTION))->SetSelection(1);
    SetDlgItemText(&dialog, IDC_VENREQ_REQUEST, "10");
    SetDlgItemText(&dialog, IDC_VENREQ_LENGTH, "1");
    dialog.Send();
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_RESULT), "HRESULT: OK");
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_LENGTH), "1");
    EXPECT_EQ(GetDlgItemText(&dialog, IDC_VENREQ_BUFFER).length(), 2u);
}

// Start-up binds the flag words of the built camera library and of the network double.
class FactoryRoad : public LiveRoad {
protected:
    void BeforeStart() override
    {
        Outer().loader.on.findSymbol = [](void*, const char* name) -> void* {
            const std::string n(name);
            if (n == "Quennet_PriFlag") return reinterpret_cast<void*>(&FakePriFlag);
            if (n != "DllputPrivateFlag" && n != "DllgetPrivateFlag") return nullptr;
            // The reference stays, as start-up's own load does, so the entries stay valid.
            static void* lib = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
            return lib ? dlsym(lib, name) : nullptr;
        };
    }
};

namespace {
// The modal dialog of a type that is running now, or null.
template <class T> T* ModalDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsModal()) return d;
    return nullptr;
}
} // namespace

// The status bar's two key chords open the factory dialogs through the side bar; after OK the
// main frame lists the devices again and hands the demosaic to the open camera, and the
// camera library holds the trace level chosen.
TEST_F(FactoryRoad, FactoryChordsOpenTheirDialogsAndTheMainFrameFollowsUp)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    auto getFlag = reinterpret_cast<unsigned (*)()>(SdkEntries.getPrivateFlag);
    auto putFlag = reinterpret_cast<unsigned (*)(unsigned, unsigned)>(SdkEntries.putPrivateFlag);
    ASSERT_NE(getFlag, nullptr);
    ASSERT_NE(putFlag, nullptr);
    const unsigned flagsBefore = getFlag();
    const bool factoryOff = FactoryModeOff;
    const int demosaic = LiveDemosaicMethod;
    int devicesChanged = 0;
    main->Bind(
        ui::wxEVT_WMU,
        [&devicesChanged](ui::MessageEvent& e) {
            ++devicesChanged;
            e.Skip();
        },
        WMU_DEVICES_CHANGED);
    CStatusBarEx* bar = main->Status().StatusBarEx();
    ASSERT_NE(bar, nullptr);

    // Ctrl+Alt+Shift: the factory dialog. Verbose, the other factory mode, another demosaic.
    const int chosen = (demosaic + 1) % 4;
    bool opened = false;
    wxTheApp->CallAfter([&] {
        auto* dialog = ModalDialog<CSecretDlg>();
        if (!dialog) return;
        opened = true;
        static_cast<wxChoice*>(dialog->FindWindow(IDC_SECRET_DBGVIEW))->SetSelection(2);
        CheckDlgButton(dialog, factoryOff ? IDC_SECRET_FACTORY_ON : IDC_SECRET_FACTORY_OFF, BST_CHECKED);
        static_cast<wxChoice*>(dialog->FindWindow(IDC_SECRET_DEMOSAIC))->SetSelection(chosen);
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        dialog->ProcessWindowEvent(ok);
    });
    bar->RightClick(wxPoint(-1, -1), true, false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(getFlag() & 0x300, 0x200u);
    EXPECT_TRUE(std::find(Log.begin(), Log.end(), "Quennet_PriFlag") != Log.end());
    EXPECT_EQ(FactoryModeOff, !factoryOff);
    int method = -1;
    ASSERT_EQ(cam->get_Option(ZARVIX_OPTION_DEMOSAIC_BOTH, &method), S_OK);
    EXPECT_EQ(method, chosen);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(devicesChanged, 1);

    // OK with the same choices changes nothing, so nothing follows.
    wxTheApp->CallAfter([&] {
        if (auto* dialog = ModalDialog<CSecretDlg>()) {
            EXPECT_EQ(static_cast<wxChoice*>(dialog->FindWindow(IDC_SECRET_DBGVIEW))->GetSelection(), 2);
            wxCommandEvent ok(wxEVT_BUTTON, IDOK);
            dialog->ProcessWindowEvent(ok);
        }
    });
    bar->RightClick(wxPoint(-1, -1), true, false);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(devicesChanged, 1);

    // Ctrl+Alt: the vendor-request dialog, only while a camera of the library is live.
    opened = false;
    wxTheApp->CallAfter([&] {
        if (auto* dialog = ModalDialog<CVenReqDlg>()) {
            opened = true;
            dialog->EndModal(wxID_CANCEL);
        }
    });
    bar->RightClick(wxPoint(-1, -1), false, true);
    EXPECT_TRUE(opened);

    // Back to what the process had.
    putFlag(flagsBefore & 0x300, 0x300);
    FactoryModeOff = factoryOff;
    strovid_factorymode(factoryOff ? 0 : 1);
    LiveDemosaicMethod = demosaic;
    frame->ApplyDemosaicMethod();

    frame->Destroy();
    wxTheApp->ProcessIdle();
    opened = false;
    wxTheApp->CallAfter([&] {
        if (auto* dialog = ModalDialog<CVenReqDlg>()) {
            opened = true;
            dialog->EndModal(wxID_CANCEL);
        }
    });
    bar->RightClick(wxPoint(-1, -1), false, true);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(opened);
}

// Live stacking on the simulated camera with the test engine: the capture layer feeds the
// live frames, the worker's results go back through the capture layer's display pair, and
// stopping while the worker delivers ends cleanly, again and again.
TEST_F(AstronomyRoad, LiveStackRunsAndStopsWhileTheWorkerDelivers)
{
    std::vector<std::shared_ptr<TestLiveStackEngine>> engines;
    const LiveStackDouble stacking([&](int mode, int type, LiveStackResultFn result, void* context) {
        auto engine = std::make_shared<TestLiveStackEngine>(mode, type, result, context);
        engines.push_back(engine);
        return engine;
    });
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CCameraPane* pane = main->CameraPane();
    auto* group = dynamic_cast<CCameraLiveStackDlg*>(pane->FindWindow(1550));
    ASSERT_NE(group, nullptr);
    group->RefreshFromDevice();
    ASSERT_TRUE(group->FindWindow(IDC_LS_ENABLE)->IsEnabled());
    auto click = [&] {
        auto* box = static_cast<wxCheckBox*>(group->FindWindow(IDC_LS_ENABLE));
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, IDC_LS_ENABLE);
        group->ProcessWindowEvent(e);
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        click();
        ASSERT_EQ(engines.size(), static_cast<std::size_t>(round + 1));
        auto engine = engines.back();
        EXPECT_TRUE(pane->State().CameraState & 512);
        EXPECT_NE(group->DisplayPair().function, nullptr);
        ASSERT_TRUE(ui::test::PumpUntil([&] { return engine->delivered >= 2; }, 10000));
        EXPECT_GE(group->InputCount(), 3);
        click(); // the worker is delivering
        EXPECT_EQ(group->Engine(), nullptr);
        EXPECT_FALSE(engine->worker.joinable());
        EXPECT_EQ(group->DisplayPair().function, nullptr);
        EXPECT_FALSE(pane->State().CameraState & 512);
        // Nothing reaches the engine after the stop.
        const int pushed = engine->pushed;
        const int seen = frame->View()->LiveFramesSeen();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 2; }, 10000));
        EXPECT_EQ(engine->pushed, pushed);
    }
    // Closing the camera while stacking: Enable unchecked and disabled, the worker joined.
    click();
    auto engine = engines.back();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return engine->delivered >= 1; }, 10000));
    frame->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(group->Engine(), nullptr);
    EXPECT_FALSE(engine->worker.joinable());
    EXPECT_FALSE(IsDlgButtonChecked(group, IDC_LS_ENABLE));
    EXPECT_FALSE(group->FindWindow(IDC_LS_ENABLE)->IsEnabled());
}
