// Live EDF in the real program: the ED&F command on the window of the built camera library's
// simulated camera, whose scene refocuses through four depth bands, opens a live EDF window
// that fuses its frames; the command used again keeps the result.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LiveRoadFixture.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "shell/BrowseJobs.h"
#include "shell/LiveComposition.h"

using namespace shelltest;

namespace {

// The rows of a 24-bit picture as they are stored.
cv::Mat DibMat(ConstPackedDib dib)
{
    cv::Mat out(dib->biHeight, dib->biWidth, CV_8UC3);
    for (int r = 0; r < out.rows; ++r) std::memcpy(out.ptr(r), DibStoredRow(dib, r), out.cols * 3);
    return out;
}

// Mean squared Laplacian of the grey picture inside a rectangle.
double LaplacianEnergy(const cv::Mat& bgr, const cv::Rect& r)
{
    cv::Mat grey, lap;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, lap, CV_32F);
    return cv::mean(lap(r).mul(lap(r)))[0];
}

} // namespace

// A slide whose depth bands come into focus in turn.
class LiveEdfRoad : public AloneRoad<LiveRoad> {
protected:
    LiveEdfRoad() : AloneRoad("focus:5") {}
};

TEST_F(LiveEdfRoad, EdfOnTheCameraWindowFusesWhileTheSceneRefocusesAndKeepsTheResult)
{
    // Full frames of the simulated sensor come slowly with the scene drawn in; a region of
    // 640 x 480 in the middle keeps several frames a second, so each focus stop settles.
    main->OnDeviceCommand(CameraCommand());
    ASSERT_TRUE(ui::test::PumpUntil([&] { return CameraFrame() && LiveFrameWidth() > 0; }, 60000));
    CScopeFrame* camera = CameraFrame();
    const float x = static_cast<float>(LiveFrameWidth() / 2 - 320), y = static_cast<float>(LiveFrameHeight() / 2 - 240);
    camera->View()->Selection().Set(x, y, x + 640, y + 480);
    camera->SetRoiFromSelection(true);
    const int seen = camera->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return LiveFrameWidth() == 640 && camera->View()->LiveFramesSeen() >= seen + 10; }, 60000))
        << LiveFrameWidth() << " x " << LiveFrameHeight();
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(Enabled(main, browsejob::Edf));
    SendCommand(main, browsejob::Edf);
    CEdfFrame* frame = CEdfFrame::Current();
    ASSERT_NE(frame, nullptr);
    CEdfView* view = frame->EdfView();
    EXPECT_TRUE(LiveEdfRunning());
    EXPECT_EQ(view->Source(), camera);
    // The live stitching command is off while live EDF runs.
    EXPECT_FALSE(TheLiveComposeHost->LiveStitchRunning());
    // The first frame, then one fused picture per focus stop that settled; the focus sweeps
    // the four bands over about fifty frames. The camera's own frames are kept on the way.
    std::vector<cv::Mat> singles;
    int lastSeen = camera->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] {
            if (camera->View()->LiveFramesSeen() > lastSeen) {
                lastSeen = camera->View()->LiveFramesSeen();
                if (PackedDib grab = camera->GrabFrame(false, 0, nullptr, false)) {
                    singles.push_back(DibMat(grab));
                    std::free(grab);
                }
            }
            // Enough single frames to judge the bands by, however few a busy machine showed
            // while the six results came.
            return view->ComposedFrames() >= 6 && singles.size() >= 20;
        },
        240000))
        << view->ComposedFrames() << " results, " << singles.size() << " single frames";
    std::printf("live EDF: %d results, image %d x %d\n", view->ComposedFrames(), view->Document().Image()->biWidth,
                view->Document().Image()->biHeight);
    EXPECT_EQ(view->Document().Image()->biWidth, LiveFrameWidth());
    EXPECT_EQ(view->Document().Image()->biHeight, LiveFrameHeight());

    // ED&F again: stopped, the result stays as a modified still image.
    ASSERT_TRUE(Enabled(main, browsejob::Edf));
    SendCommand(main, browsejob::Edf);
    EXPECT_FALSE(LiveEdfRunning());
    EXPECT_FALSE(view->Running());
    EXPECT_EQ(view->Source(), nullptr);
    ASSERT_TRUE(view->HasImage());
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);

    // Every depth band of the kept picture is nearly as sharp as the sharpest single frame
    // there.
    const cv::Mat kept = DibMat(view->Document().Image());
    ASSERT_GE(singles.size(), 20u);
    const int band = kept.cols / 4, m = 16;
    for (int b = 0; b < 4; ++b) {
        const cv::Rect r(b * band + m, m, band - 2 * m, kept.rows - 2 * m);
        double best = 0;
        for (const cv::Mat& f : singles)
            if (f.size() == kept.size()) best = std::max(best, LaplacianEnergy(f, r));
        const double fused = LaplacianEnergy(kept, r);
        std::printf("band %d: kept %.1f, best single frame %.1f\n", b, fused, best);
        EXPECT_GE(fused, 0.8 * best) << "band " << b;
    }
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
