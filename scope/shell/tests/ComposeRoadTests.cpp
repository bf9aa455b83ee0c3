// Stitching, HDR and Image Stacking through the application with the real entries: the
// wizard and the dialogs of the composition module, the processing layer's stitcher and
// fusion, and the network-camera library decoding a lossless video.
#include <gtest/gtest.h>

#include <wx/app.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "compose/ComposeEntries.h"
#include "compose/HdrDlg.h"
#include "compose/StitchWizard.h"
#include "ipex/IpexMat.h"
#include "ipex/testing/ComposeScene.h"
#include "shell/AppStartup.h"
#include "shell/ComposeServices.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "view/ViewServices.h"
#include "win/OpenCvFiles.h"

namespace {

template <class F> bool PumpFor(F done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wxTheApp->ProcessPendingEvents();
    return done();
}

PackedDib DibOfMat(const cv::Mat& m)
{
    PackedDib dib = DibAllocate(m.cols, m.rows, 24);
    IpexMatToBits(m, DibPixels(dib));
    return dib;
}

cv::Mat MatOfDib(ConstPackedDib dib) { return IpexDibToMat(dib); }

struct ComposeRoad {
    shelltest::OuterDoubles doubles;
    shelltest::ScriptedViewServices scripted{true};
    shelltest::ViewServiceSlots& ViewServices = scripted.slots;
    shelltest::RoadRun run{false};
    CMainFrame* main = nullptr;
    ComposeRoad()
    {
        EXPECT_TRUE(run.Start());
        main = run.app->MainFrame();
    }
    ~ComposeRoad()
    {
        CWizardSheet::SetRunner({});
        ViewServices.StackingDialog = nullptr;
    }
    std::size_t Pages() const { return main->GetNotebook()->GetPageCount(); }
};

} // namespace

TEST(ComposeRoad, StitchAndHdrFromTheApplicationOpenTheirPictures)
{
    ComposeRoad road;
    ASSERT_TRUE(road.main);
    const cv::Mat scene = ipextest::ComposeScene(640, 360, 7, 0);
    ASSERT_TRUE(OpenImageWithInfo(DibOfMat(scene(cv::Rect(0, 0, 400, 360))), nullptr, nullptr, 0, 1.0, 0, 0));
    ASSERT_TRUE(OpenImageWithInfo(DibOfMat(scene(cv::Rect(240, 0, 400, 360))), nullptr, nullptr, 0, 1.0, 0, 0));
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(shelltest::Enabled(road.main, 30244));
    const std::size_t before = road.Pages();

    // The wizard as a user runs it: every image, then the option pages, then Finish.
    int wizardRuns = 0;
    CWizardSheet::SetRunner([&](CWizardSheet& sheet) {
        ++wizardRuns;
        auto& stitch = dynamic_cast<CStitchPropertySheet&>(sheet);
        EXPECT_EQ(stitch.GetActivePage(), stitch.imagePage);
        stitch.imagePage->lists.Add(true);
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressFinish());
        return 0;
    });
    shelltest::SendCommand(road.main, 30244);
    EXPECT_EQ(wizardRuns, 1);
    ASSERT_TRUE(PumpFor([&] { return road.Pages() == before + 1; }));
    CScopeView* panorama = CScopeView::OpenStillViews().back();
    EXPECT_NEAR(panorama->Image()->biWidth, 640, 20);
    EXPECT_NEAR(panorama->Image()->biHeight, 360, 12);

    // HDR: the dialog takes the two crops (Add all stops at the panorama's other size).
    int boxes = 0;
    ui::MessageBoxHandler old = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest&) {
        ++boxes;
        return IDOK;
    });
    wxTheApp->CallAfter([] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* hdr = dynamic_cast<CHdrDlg*>(w)) {
                hdr->OnAdd(true);
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(hdr->FindWindow(wxID_OK));
                hdr->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
            }
    });
    shelltest::SendCommand(road.main, 30261);
    ui::SetMessageBoxHandler(old);
    EXPECT_EQ(boxes, 1); // the panorama named as of another size
    ASSERT_EQ(road.Pages(), before + 2);
    const cv::Mat fused = MatOfDib(CScopeView::OpenStillViews().back()->Image());
    ASSERT_EQ(fused.size(), cv::Size(400, 360));
    // Two crops of one scene fuse to a picture of that scene.
    cv::Mat score;
    cv::matchTemplate(scene, fused(cv::Rect(40, 40, 320, 280)), score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(score, nullptr, &best);
    EXPECT_GT(best, 0.5);
}

TEST(ComposeRoad, ImageStackingTurnsALosslessVideoIntoOneLowNoisePicture)
{
    const std::filesystem::path video =
        std::filesystem::temp_directory_path() / ("stack-" + std::to_string(::getpid()) + ".mkv");
    const cv::Mat clean = ipextest::ComposeScene(320, 240, 7, 0);
    {
        const win::OpenCvFiles* files = win::OpenCvFilesModule();
        ASSERT_NE(files, nullptr);
        std::unique_ptr<cv::VideoWriter> writer(files->openWriter(video.string(), cv::CAP_FFMPEG,
                                                                  win::VideoFourCC('F', 'F', 'V', '1'), 10.0,
                                                                  clean.cols, clean.rows, {}, true));
        ASSERT_NE(writer, nullptr);
        for (int i = 0; i < 6; ++i) {
            cv::Mat noise(clean.size(), CV_16SC3), frame;
            cv::RNG(100 + i).fill(noise, cv::RNG::NORMAL, 0, 8);
            cv::add(clean, noise, frame, cv::noArray(), CV_8UC3);
            writer->write(frame);
        }
    }
    void* library = dlopen(QUENNET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ComposeRoad road;
    ASSERT_TRUE(road.main);
    const NetCameraEntryPoints saved = NetCameraEntries;
    for (int i = 0; i < NetCameraEntryCount; ++i) NetCameraEntries.entries[i] = dlsym(library, NetCameraEntryNames[i]);
    const std::size_t before = road.Pages();
    const std::wstring path = video.wstring();
    road.main->OnImageStacking(&path);
    NetCameraEntries = saved;
    ASSERT_EQ(road.Pages(), before + 1);
    cv::Mat stacked = MatOfDib(CScopeView::OpenStillViews().back()->Image());
    ASSERT_EQ(stacked.size(), clean.size());
    cv::flip(stacked, stacked, 0); // stored rows run bottom-up
    // Six frames of noise 8: the mean keeps about a third of it, away from the warped borders.
    const cv::Rect inner(8, 8, 304, 224);
    cv::Mat diff;
    cv::absdiff(stacked(inner), clean(inner), diff);
    const cv::Scalar error = cv::mean(diff);
    for (int c = 0; c < 3; ++c) EXPECT_LT(error[c], 4.5) << c;
    std::filesystem::remove(video);
}
