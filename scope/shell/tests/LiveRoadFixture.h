// Start-up with the real capture layer and the built camera library, simulating the
// reference model: the fixture of the live-road tests.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ShellTestSupport.h"
#include "strovid/Strovid.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace shelltest {

inline CMainFrame* HookedMain = nullptr;

class LiveRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
        setenv("ZARVIX_SIMULATE", "1146", 1);
        ShellOuterCalls& c = ShellOuter();
        c.strovidInit = &strovid_init;
        c.strovidFini = [] { strovid_fini(); };
        DeviceEnumerator() = DeviceEnumCalls{&strovid_enum_device, &strovid_free_dsvi};
        run = std::make_unique<RoadRun>(false);
        const std::string lib = ZARVIX_LIBRARY_FILE;
        run->app->Installation().CameraLibrary = std::wstring(lib.begin(), lib.end());
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_NE(main, nullptr);
        main->Show();
        // The application object installs this hook; the test's state is not that object.
        HookedMain = main;
        SetActiveCameraFrameHook = [](wxWindow* f) {
            if (HookedMain) HookedMain->SetActiveCameraFrame(f);
        };
        wxTheApp->ProcessPendingEvents();
    }
    void TearDown() override
    {
        if (run && main && main->ActiveCameraFrame()) {
            main->ActiveCameraFrame()->Destroy();
            wxTheApp->ProcessIdle();
        }
        run.reset();
        HookedMain = nullptr;
        SetActiveCameraFrameHook = nullptr;
        strovid_fini();
    }
    // The device command of the first camera of the camera library; -1 when none is listed.
    int CameraCommand() const
    {
        const CaptureDeviceEntry* list = run->app->DeviceList();
        for (int i = 0; list && list[i].deviceId; ++i)
            if (list[i].kind == SessionKindCamera) return 31201 + i;
        return -1;
    }
    CScopeFrame* CameraFrame() const { return dynamic_cast<CScopeFrame*>(main->ActiveCameraFrame()); }
    // Opens the simulated camera and waits for its layout and a few frames.
    CScopeFrame* OpenCamera()
    {
        const int command = CameraCommand();
        EXPECT_GE(command, 31201);
        main->OnDeviceCommand(command);
        EXPECT_TRUE(ui::test::PumpUntil(
            [&] { return CameraFrame() && CameraFrame()->View()->LiveFramesSeen() >= 5 && LiveFrameWidth() > 0; },
            10000))
            << "command " << command << " frame " << CameraFrame() << " session "
            << (CameraFrame() ? CameraFrame()->SessionHandle() : nullptr) << " frames "
            << (CameraFrame() ? CameraFrame()->View()->LiveFramesSeen() : -1) << " width " << LiveFrameWidth();
        return CameraFrame();
    }

    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
};

} // namespace shelltest
