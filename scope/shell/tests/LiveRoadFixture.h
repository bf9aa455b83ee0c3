// Start-up with the real capture layer and the built camera library, simulating the
// reference model: the fixture of the live-road tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "camerapane/CameraTriggerDlg.h"
#include "dialogs/RawFrames.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "strovid/Dialogs.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"
#include "view/CameraSideBar.h"
#include "view/tests/SideBarDouble.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace shelltest {

using viewtest::RecordingSideBar;

// Installs a side bar while it lives.
using ScopedSideBar = win::HostRef<CameraSideBar>::Scoped;

// Closes the still windows opened after the first `before`.
inline void CloseStillsSince(std::size_t before)
{
    while (OpenStillViews().size() > before) {
        OpenStillViews().back()->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// The recording dialog filled in as a user fills it: an MJPG AVI named `name` in `folder`,
// every `step`-th frame, for `seconds` (0: until stopped), then OK.
inline std::function<int(wxDialog&)> RecordDialogAnswer(const std::string& folder, const std::string& name,
                                                        int seconds = 0, int step = 1)
{
    return [=](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_FOLDER, folder);
        SetDlgItemText(&dlg, STROVID_IDC_NAME, name);
        static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CONTAINER))->SetStringSelection("AVI");
        static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_CODEC))->SetStringSelection("MJPG");
        SetDlgItemInt(&dlg, STROVID_IDC_FRAMESTEP, step);
        SetDlgItemInt(&dlg, STROVID_IDC_TIMELIMIT, seconds);
        SetDlgItemInt(&dlg, STROVID_IDC_FRAMELIMIT, 0);
        return static_cast<int>(wxID_OK);
    };
}

// What a test of the capture roads keeps around the program while it lives: the program's
// naming services and metadata list, the camera library's demosaic bound as start-up binds it
// by name (the test's start-up has no such lookup), and Yes to every question, so a failure
// never waits on a modal box.
class CaptureRoadServices {
public:
    CaptureRoadServices()
        : m_previousBoxes(ui::SetMessageBoxHandler([](const ui::MessageBoxRequest&) { return IDYES; }))
    {
        UseProgramNamingSteps();
        Steps().dataFiles.on.CreateMetadataList();
        if (void* lib = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL))
            DeBayerV2Export = reinterpret_cast<DeBayerV2Function>(dlsym(lib, "Zarvix_deBayerV2"));
    }
    ~CaptureRoadServices()
    {
        DeBayerV2Export = nullptr;
        ui::SetMessageBoxHandler(m_previousBoxes);
    }
    CaptureRoadServices(const CaptureRoadServices&) = delete;
    CaptureRoadServices& operator=(const CaptureRoadServices&) = delete;

private:
    ui::MessageBoxHandler m_previousBoxes;
};

class LiveRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
        setenv("ZARVIX_SIMULATE", SimulatedCameras(), 1);
        OutsideLibraryCalls& c = Outer().libraries.on;
        c.strovidInit = &strovid_init;
        c.strovidFini = [] { strovid_fini(); };
        DeviceEnumerator() = DeviceEnumCalls{&strovid_enum_device, &strovid_free_dsvi};
        run = std::make_unique<RoadRun>(Astronomy());
        const std::string lib = ZARVIX_LIBRARY_FILE;
        run->app->Installation().CameraLibrary = std::wstring(lib.begin(), lib.end());
        BeforeStart();
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_NE(main, nullptr);
        main->Show();
        wxTheApp->ProcessPendingEvents();
    }
    void TearDown() override
    {
        if (run && main && main->ActiveCameraFrame()) {
            main->ActiveCameraFrame()->Destroy();
            wxTheApp->ProcessIdle();
        }
        run.reset();
        strovid_fini();
    }
    // What a fixture of another source changes before start-up.
    virtual bool Astronomy() const { return false; }
    // The simulated cameras plugged (the library reads the list once a process).
    virtual const char* SimulatedCameras() const { return "1146"; }
    virtual void BeforeStart() {}
    // The device command of the first listed device of a kind; -1 when none is listed.
    int CameraCommand(int kind = SessionKindCamera) const
    {
        const CaptureDeviceEntry* list = run->app->DeviceList();
        for (int i = 0; list && list[i].deviceId; ++i)
            if (list[i].kind == kind) return cmd::DeviceFirst + i;
        return -1;
    }
    CScopeFrame* CameraFrame() const { return dynamic_cast<CScopeFrame*>(main->ActiveCameraFrame()); }
    // The camera side bar in front with every group unfolded, as a user opens them all.
    CCameraPane* UnfoldedSideBar()
    {
        wxAuiNotebook* book = main->TabbedPane();
        CCameraPane* pane = main->CameraPane();
        if (!pane) return nullptr;
        const int page = book->GetPageIndex(pane);
        if (page != wxNOT_FOUND) book->SetSelection(page);
        pane->CollapseAll(false);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        return pane;
    }
    // Opens the simulated camera and waits for its layout and a few frames (the view hears of
    // the newest frame once it has drawn the last, so on a busy machine it may see only one
    // before a camera that unplugs itself is gone).
    CScopeFrame* OpenCamera(int frames = 5)
    {
        const int command = CameraCommand();
        EXPECT_GE(command, cmd::DeviceFirst);
        main->OnDeviceCommand(command);
        EXPECT_TRUE(ui::test::PumpUntil(
            [&] { return CameraFrame() && CameraFrame()->View()->LiveFramesSeen() >= frames && LiveFrameWidth() > 0; },
            10000))
            << "command " << command << " frame " << CameraFrame() << " session "
            << (CameraFrame() ? CameraFrame()->SessionHandle() : nullptr) << " frames "
            << (CameraFrame() ? CameraFrame()->View()->LiveFramesSeen() : -1) << " width " << LiveFrameWidth();
        return CameraFrame();
    }

    // Chooses a capture format in the side bar's capture group, as a user does, and waits
    // until the capture layer can grab in it.
    void ChooseCaptureFormat(int format)
    {
        int id = 0;
        wxControlWithItems* list = CaptureGroupList(IDC_PREVIEW_FORMAT, IDC_TRG_FORMAT, id);
        ASSERT_NE(list, nullptr);
        int index = -1;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            if (reinterpret_cast<std::intptr_t>(list->GetClientData(i)) == format) index = static_cast<int>(i);
        ASSERT_GE(index, 0) << "format " << format << " is not offered";
        PickListItem(list, id, index);
        HSTROVID session = CameraFrame()->SessionHandle();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_can_grabber(session, format) != 0; }, 10000));
    }

    // A list of the side bar's capture group: the preview group's, or the trigger variant's own
    // (device type 8); `id` receives the list's id.
    wxControlWithItems* CaptureGroupList(int previewId, int triggerId, int& id) const
    {
        CCameraPane* pane = main->CameraPane();
        const bool trigger = pane->DeviceType() == 8;
        id = trigger ? triggerId : previewId;
        wxWindow* group =
            trigger ? static_cast<wxWindow*>(pane->Groups().TriggerGroup()) : pane->Groups().PreviewGroup();
        return dynamic_cast<wxControlWithItems*>(group->FindWindow(id));
    }
    // Picks an item of such a list as a user does.
    static void PickListItem(wxControlWithItems* list, int id, int index)
    {
        list->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, id);
        e.SetEventObject(list);
        e.SetInt(index);
        list->ProcessWindowEvent(e);
    }

    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    ViewHostScripts& ViewHosts = scripted.slots;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
};

// A road test whose cameras or scene the camera library reads once per process, when it first
// enumerates: it runs only when picked alone (as CTest runs every test), and is skipped in a
// process that runs the others. `scene` names the simulated cameras' picture, or is null.
template <class Road> class AloneRoad : public Road {
protected:
    explicit AloneRoad(const char* scene) : scene(scene) {}
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        if (::testing::GTEST_FLAG(filter).find(name + ".") == std::string::npos) {
            alone = false;
            GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=" << name << ".*)";
        }
        if (scene) setenv("ZARVIX_SIMULATE_SCENE", scene, 1);
        Road::SetUp();
    }
    void TearDown() override
    {
        if (!alone) return;
        Road::TearDown();
        if (scene) unsetenv("ZARVIX_SIMULATE_SCENE");
    }
    const char* const scene;
    bool alone = true;
};

} // namespace shelltest
