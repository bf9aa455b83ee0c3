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
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "strovid/VideoModule.h"
#include "ui/testing/DialogDoubles.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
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
    shelltest::ScriptedViewHosts scripted{true};
    shelltest::ViewHostScripts& ViewHosts = scripted.slots;
    shelltest::RoadRun run{false};
    CMainFrame* main = nullptr;
    // After start-up, which put the program's modal loop in place.
    std::unique_ptr<ui::test::ScriptedWizard> wizard;
    ComposeRoad()
    {
        EXPECT_TRUE(run.Start());
        main = run.app->MainFrame();
        wizard = std::make_unique<ui::test::ScriptedWizard>();
    }
    ~ComposeRoad()
    {
        wizard.reset();
        ViewHosts.StackingDialog = nullptr;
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
    ASSERT_TRUE(shelltest::Enabled(road.main, cmd::Stitch));
    const std::size_t before = road.Pages();

    // The wizard as a user runs it: every image, then the option pages, then Finish.
    road.wizard->script = [&](CWizardSheet& sheet) {
        auto& stitch = dynamic_cast<CStitchPropertySheet&>(sheet);
        EXPECT_EQ(stitch.GetActivePage(), stitch.imagePage);
        stitch.imagePage->lists.Add(true);
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressFinish());
        return 0;
    };
    shelltest::SendCommand(road.main, cmd::Stitch);
    EXPECT_EQ(road.wizard->runs, 1);
    ASSERT_TRUE(PumpFor([&] { return road.Pages() == before + 1; }));
    CScopeView* panorama = OpenStillViews().back();
    EXPECT_NEAR(panorama->Document().Image()->biWidth, 640, 20);
    EXPECT_NEAR(panorama->Document().Image()->biHeight, 360, 12);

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
    shelltest::SendCommand(road.main, cmd::Hdr);
    ui::SetMessageBoxHandler(old);
    EXPECT_EQ(boxes, 1); // the panorama named as of another size
    ASSERT_EQ(road.Pages(), before + 2);
    const cv::Mat fused = MatOfDib(OpenStillViews().back()->Document().Image());
    ASSERT_EQ(fused.size(), cv::Size(400, 360));
    // Two crops of one scene fuse to a picture of that scene.
    cv::Mat score;
    cv::matchTemplate(scene, fused(cv::Rect(40, 40, 320, 280)), score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(score, nullptr, &best);
    EXPECT_GT(best, 0.5);
}

namespace {

// The wizard as a user runs it over the open windows: every image, the option pages, Finish.
void FinishWizardWithEveryImage(ui::test::ScriptedWizard& wizard)
{
    wizard.script = [](CWizardSheet& sheet) {
        auto& stitch = dynamic_cast<CStitchPropertySheet&>(sheet);
        stitch.imagePage->lists.Add(true);
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressNext());
        EXPECT_TRUE(sheet.PressFinish());
        return 0;
    };
}

void CloseStillWindows()
{
    while (!OpenStillViews().empty()) {
        CScopeView* view = OpenStillViews().back();
        view->Document().SetModified(false);
        view->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
}

} // namespace

// Two tiles cut with a known overlap from one detailed picture, as a stage moving a specimen
// gives them, stitched by Tools > Stitch over the open windows at the wizard's defaults, with
// the plane projection and with the panorama confidence lowered to 30: the new window holds
// the picture again, within a few pixels in size and place.
TEST(ComposeRoad, TilesOfOnePictureStitchBackIntoIt)
{
    ComposeRoad road;
    ASSERT_TRUE(road.main);
    ui::MessageBoxHandler old = ui::SetMessageBoxHandler([](const ui::MessageBoxRequest& r) {
        ADD_FAILURE() << r.text;
        return IDOK;
    });
    FinishWizardWithEveryImage(*road.wizard);
    struct Case {
        int width, height, overlap;
        bool vertical;
        int wraptype, confthresh;
    };
    const Case cases[] = {
        {432, 477, 144, false, 1, 100}, // the wizard's defaults
        {600, 420, 120, true, 0, 100},  // the plane projection
        {760, 500, 230, false, 1, 30},  // the panorama confidence lowered
    };
    for (const Case& c : cases) {
        road.run.app->Profile().WriteProfileInt(L"Stitch", L"Wraptype", c.wraptype);
        road.run.app->Profile().WriteProfileInt(L"Stitch", L"confthresh", c.confthresh);
        const int w = c.vertical ? c.width : 2 * c.width - c.overlap;
        const int h = c.vertical ? 2 * c.height - c.overlap : c.height;
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " tiles sharing " +
                                 std::to_string(c.overlap) + (c.vertical ? " rows" : " columns");
        const cv::Mat picture = ipextest::ComposeScene(w, h, 40 + c.overlap, 6);
        ASSERT_TRUE(
            OpenImageWithInfo(DibOfMat(picture(cv::Rect(0, 0, c.width, c.height))), nullptr, nullptr, 0, 1.0, 0, 0));
        ASSERT_TRUE(OpenImageWithInfo(DibOfMat(picture(cv::Rect(w - c.width, h - c.height, c.width, c.height))),
                                      nullptr, nullptr, 0, 1.0, 0, 0));
        wxTheApp->ProcessPendingEvents();
        const std::size_t before = road.Pages();
        shelltest::SendCommand(road.main, cmd::Stitch);
        ASSERT_TRUE(PumpFor([&] { return road.Pages() == before + 1; })) << what;
        const cv::Mat got = MatOfDib(OpenStillViews().back()->Document().Image());
        EXPECT_NEAR(got.cols, w, 3) << what;
        EXPECT_NEAR(got.rows, h, 3) << what;
        // Where the panorama's middle lies in the picture, and how far its pixels are from it.
        const cv::Rect middle(got.cols / 8, got.rows / 8, got.cols * 3 / 4, got.rows * 3 / 4);
        cv::Mat score;
        cv::matchTemplate(picture, got(middle), score, cv::TM_CCOEFF_NORMED);
        cv::Point at;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &at);
        EXPECT_LE(std::abs(at.x - middle.x), 3) << what;
        EXPECT_LE(std::abs(at.y - middle.y), 3) << what;
        cv::Mat diff;
        cv::absdiff(got(middle), picture(cv::Rect(at, middle.size())), diff);
        const cv::Scalar error = cv::mean(diff);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LT(error[ch], 4.0) << what << ", channel " << ch;
        CloseStillWindows();
    }
    ui::SetMessageBoxHandler(old);
}

// A stitch that gives no panorama says why: two pictures of nothing in common.
TEST(ComposeRoad, AFailedStitchSaysWhyInItsMessage)
{
    ComposeRoad road;
    ASSERT_TRUE(road.main);
    std::vector<wxString> boxes;
    ui::MessageBoxHandler old = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    FinishWizardWithEveryImage(*road.wizard);
    ASSERT_TRUE(OpenImageWithInfo(DibOfMat(ipextest::ComposeScene(400, 360, 7, 0)), nullptr, nullptr, 0, 1.0, 0, 0));
    ASSERT_TRUE(OpenImageWithInfo(DibOfMat(ipextest::ComposeScene(400, 360, 77, 0)), nullptr, nullptr, 0, 1.0, 0, 0));
    wxTheApp->ProcessPendingEvents();
    const std::size_t before = road.Pages();
    shelltest::SendCommand(road.main, cmd::Stitch);
    ASSERT_TRUE(PumpFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(road.Pages(), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], wxString(lingrel_string("ids_stitchfail")) + "\n\n" + lingrel_string("ids_stitchfailmatches"));
    ui::SetMessageBoxHandler(old);
    CloseStillWindows();
}

TEST(ComposeRoad, ImageStackingTurnsALosslessVideoIntoOneLowNoisePicture)
{
    const std::filesystem::path video =
        std::filesystem::temp_directory_path() / ("stack-" + std::to_string(::getpid()) + ".mkv");
    const cv::Mat clean = ipextest::ComposeScene(320, 240, 7, 0);
    {
        const strovid::VideoModuleTable* files = strovid::VideoModuleCalls();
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
    cv::Mat stacked = MatOfDib(OpenStillViews().back()->Document().Image());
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
