// Live stacking in the real program: the camera pane's live-stack group with the processing
// layer's stacker, fed by the capture layer from the built camera library's simulated camera
// showing a planet.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "LiveRoadFixture.h"
#include "camerapane/CameraLiveStackDlg.h"
#include "ipex/LiveStack.h"
#include "shell/LiveComposition.h"
#include "shell/MainHotKeys.h"
#include "shell/ShellHosts.h"
#include "ui/DlgItems.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

// What the stacker handed to the group, kept on the way.
struct LiveStackRecord {
    std::mutex lock;
    std::vector<cv::Mat> pictures;
    std::vector<int> statuses;
    LiveStackResultFn result = nullptr;
    void* context = nullptr;

    static int Forward(void* user, int width, int height, int type, int status, const void* pixels)
    {
        auto* self = static_cast<LiveStackRecord*>(user);
        {
            std::lock_guard<std::mutex> hold(self->lock);
            self->statuses.push_back(status);
            if (status == 0) self->pictures.push_back(cv::Mat(height, width, type, const_cast<void*>(pixels)).clone());
        }
        return self->result(self->context, width, height, type, status, pixels);
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return pictures.size();
    }
};

// The scene is read by the camera library once per process, when it first enumerates: each
// fixture has one test, run only when picked alone (as CTest runs every test).
class LiveStackRoad : public LiveRoad {
protected:
    bool Astronomy() const override { return true; }
    virtual const char* Scene() const = 0;
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        if (::testing::GTEST_FLAG(filter).find(name + ".") == std::string::npos) {
            alone = false;
            GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=" << name << ".*)";
        }
        setenv("ZARVIX_SIMULATE_SCENE", Scene(), 1);
        LiveRoad::SetUp();
        // The program's stacker, its results seen on their way to the group.
        LiveStackHost* real = &TheLiveStackHost.Get();
        stacking = std::make_unique<LiveStackDouble>(
            [this, real](int mode, int type, LiveStackResultFn result, void* context) {
                record.result = result;
                record.context = context;
                return real->MakeEngine(mode, type, &LiveStackRecord::Forward, &record);
            });
    }
    void TearDown() override
    {
        if (!alone) return;
        LiveRoad::TearDown();
        stacking.reset();
        unsetenv("ZARVIX_SIMULATE_SCENE");
    }
    // Starts stacking with the group's radios set to the mode and type given; with a region
    // size, on that region in the middle of the sensor.
    CCameraLiveStackDlg* StartStack(int modeId, int typeId, int regionWidth = 0, int regionHeight = 0)
    {
        CScopeFrame* frame = OpenCamera();
        EXPECT_NE(frame, nullptr);
        if (frame && regionWidth > 0) {
            const float x = static_cast<float>(LiveFrameWidth() / 2 - regionWidth / 2);
            const float y = static_cast<float>(LiveFrameHeight() / 2 - regionHeight / 2);
            frame->View()->Selection().Set(x, y, x + regionWidth, y + regionHeight);
            frame->SetRoiFromSelection(true);
            const int seen = frame->View()->LiveFramesSeen();
            EXPECT_TRUE(ui::test::PumpUntil(
                [&] { return LiveFrameWidth() == regionWidth && frame->View()->LiveFramesSeen() >= seen + 5; }, 60000));
        }
        group = dynamic_cast<CCameraLiveStackDlg*>(main->CameraPane()->FindWindow(1550));
        EXPECT_NE(group, nullptr);
        if (!frame || !group) return nullptr;
        group->RefreshFromDevice();
        CheckDlgButton(group, modeId, BST_CHECKED);
        CheckDlgButton(group, typeId, BST_CHECKED);
        CheckDlgButton(group, IDC_LS_ALIGN, BST_CHECKED);
        single = Picture(frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, false));
        Click();
        EXPECT_NE(group->Engine(), nullptr);
        return group;
    }
    // A bottom-up 24-bit image as a top-down picture; the image is freed.
    static cv::Mat Picture(PackedDib image)
    {
        if (!image) return {};
        cv::Mat out(image->biHeight, image->biWidth, CV_8UC3);
        for (int y = 0; y < out.rows; ++y)
            std::memcpy(out.ptr(y), DibStoredRow(image, out.rows - 1 - y), static_cast<std::size_t>(out.cols) * 3);
        std::free(image);
        return out;
    }
    // The live view as it is painted at one to one, cut to the part of the picture it shows.
    cv::Mat Shown()
    {
        CScopeView* view = CameraFrame()->View();
        view->Live().SetLiveZoom(1, 1, false);
        view->Scroll(0, 0);
        const wxSize size = view->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            view->PaintTo(dc);
        }
        const wxImage painted = bitmap.ConvertToImage();
        RECT r;
        view->GetImageRect(r);
        const int w = std::min<int>(size.x - r.left, r.right - r.left),
                  h = std::min<int>(size.y - r.top, r.bottom - r.top);
        cv::Mat out(std::max(0, h), std::max(0, w), CV_8UC3);
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.cols; ++x)
                out.at<cv::Vec3b>(y, x) = {painted.GetBlue(r.left + x, r.top + y),
                                           painted.GetGreen(r.left + x, r.top + y),
                                           painted.GetRed(r.left + x, r.top + y)};
        return out;
    }
    cv::Mat single; // a frame of the camera grabbed just before stacking started
    void UprightInBothModes(int typeId);
    void Click()
    {
        auto* box = static_cast<wxCheckBox*>(group->FindWindow(IDC_LS_ENABLE));
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, IDC_LS_ENABLE);
        group->ProcessWindowEvent(e);
    }
    std::unique_ptr<LiveStackDouble> stacking;
    LiveStackRecord record;
    CCameraLiveStackDlg* group = nullptr;
    bool alone = true;
};

class PlanetStackRoad : public LiveStackRoad {
    const char* Scene() const override { return "planet:4"; }
};

namespace {

double PatchDeviation(const cv::Mat& picture, const cv::Rect& patch)
{
    cv::Mat grey;
    cv::cvtColor(picture(patch), grey, cv::COLOR_BGR2GRAY);
    cv::Scalar mean, deviation;
    cv::meanStdDev(grey, mean, deviation);
    return deviation[0];
}

} // namespace

TEST_F(PlanetStackRoad, TwentyAveragedFramesHaveLessThanHalfTheNoise)
{
    ASSERT_NE(StartStack(IDC_LS_AVERAGE, IDC_LS_PLANET), nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return record.Count() >= 20; }, 240000)) << record.Count();
    Click();
    EXPECT_EQ(group->Engine(), nullptr);
    std::lock_guard<std::mutex> hold(record.lock);
    const cv::Mat& first = record.pictures.front(); // the seed frame alone
    const cv::Mat& twentieth = record.pictures[19];
    ASSERT_EQ(first.type(), CV_8UC3);
    // A patch of dark sky in the top-left corner, clear of the disc and of the strips a shift
    // leaves.
    const cv::Rect patch(16, 16, first.cols / 6, first.rows / 6);
    const double single = PatchDeviation(first, patch), stacked = PatchDeviation(twentieth, patch);
    std::printf("sky deviation: single frame %.3f, 20 stacked %.3f\n", single, stacked);
    EXPECT_GT(single, 0.5) << "the scene has noise to remove";
    EXPECT_LT(stacked, single / 2);
    for (int s : record.statuses) EXPECT_EQ(s, 0);
}

class DeepSkyStackRoad : public LiveStackRoad {
    const char* Scene() const override { return "stars:4"; }
};

namespace {

// Centres of the stars of a picture: each spot brighter than the sky by six of its robust
// deviations, measured over the 7 x 7 pixels about its brightest pixel (weights: the light
// above the sky), so that the few noisy pixels a faint star lifts over the threshold do not
// steer its centre. Only spots at least `margin` pixels inside count, and only those whose
// brightest pixel stands `bright` deviations above the sky.
std::vector<cv::Point2d> StarCentres(const cv::Mat& picture, int margin, float bright = 6)
{
    cv::Mat grey, f;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(f, CV_32F);
    std::vector<float> values(f.begin<float>(), f.end<float>());
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const float sky = values[values.size() / 2];
    for (float& v : values) v = std::abs(v - sky);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const float deviation = std::max(1.0f, 1.4826f * values[values.size() / 2]);
    cv::Mat mask = f > sky + 6 * deviation, labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    std::vector<cv::Point2d> stars;
    for (int i = 1; i < n; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_AREA) < 3) continue;
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        cv::Point peak;
        cv::minMaxLoc(f(box), nullptr, nullptr, nullptr, &peak, mask(box));
        peak += box.tl();
        if (peak.x < 3 || peak.y < 3 || peak.x >= f.cols - 3 || peak.y >= f.rows - 3) continue;
        double sx = 0, sy = 0, sw = 0;
        for (int y = peak.y - 3; y <= peak.y + 3; ++y)
            for (int x = peak.x - 3; x <= peak.x + 3; ++x) {
                const double w = std::max(0.0f, f.at<float>(y, x) - sky);
                sx += w * x;
                sy += w * y;
                sw += w;
            }
        const cv::Point2d c(sx / sw, sy / sw);
        if (f.at<float>(peak) < sky + bright * deviation) continue;
        if (c.x >= margin && c.y >= margin && c.x < f.cols - margin && c.y < f.rows - margin) stars.push_back(c);
    }
    return stars;
}

} // namespace

// The drifting star field on a 640 x 480 region: every frame gives a status-0 picture, and
// the stars of the later pictures stay where they were in the first. The frames the stack
// takes are far apart, so the sky drifts by tens of pixels across the run; the strip a frame
// no longer covers is black in its warp and the stars there fade out of the average. Those
// are left out, but most of the first picture's stars must still be found, and none moved.
TEST_F(DeepSkyStackRoad, DriftingStarsStackInPlace)
{
    ASSERT_NE(StartStack(IDC_LS_AVERAGE, IDC_LS_DEEPSKY, 640, 480), nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return record.Count() >= 10; }, 240000)) << record.Count();
    Click();
    EXPECT_EQ(group->Engine(), nullptr);
    std::lock_guard<std::mutex> hold(record.lock);
    for (int s : record.statuses) EXPECT_EQ(s, 0);
    // Faint stars' centres in the first picture (the mean of two frames) are a few tenths of a
    // pixel uncertain by noise alone; the bright ones are measured to a tenth or two.
    const std::vector<cv::Point2d> reference = StarCentres(record.pictures.front(), 16, 20);
    ASSERT_GE(reference.size(), 10u);
    double worst = 0;
    for (std::size_t k = 1; k < record.pictures.size(); ++k) {
        const std::vector<cv::Point2d> stars = StarCentres(record.pictures[k], 8);
        std::size_t found = 0;
        for (const cv::Point2d& r : reference) {
            double best = 1e9;
            for (const cv::Point2d& s : stars) best = std::min(best, cv::norm(s - r));
            if (best > 5.0) continue; // faded, not moved: another star is far away
            ++found;
            worst = std::max(worst, best);
            EXPECT_LE(best, 1.0) << "picture " << k << " star at " << r;
        }
        EXPECT_GE(found * 2, reference.size()) << "picture " << k;
    }
    std::printf("deep sky: %zu pictures, %zu stars, largest offset %.2f px\n", record.pictures.size(), reference.size(),
                worst);
}

// The group's engine from the shell's factory, started and stopped again and again while a
// capture thread pushes frames and the worker delivers: every stop returns with the worker
// ended (and the sanitizer run sees no race between the three threads).
TEST(LiveComposition, StackerStartsAndStopsWhileFramesFlow)
{
    const win::HostRef<LiveStackHost>::Scoped restore(TheLiveStackHost, nullptr);
    InstallLiveStackHost();
    struct Owner {
        std::atomic<int> pictures{0}, failures{0};
        static int Result(void* context, int, int, int, int status, const void*)
        {
            auto* self = static_cast<Owner*>(context);
            ++(status == 0 ? self->pictures : self->failures);
            return 0;
        }
    } owner;
    cv::Mat frame(48, 64, CV_8UC3);
    cv::randu(frame, 0, 255);
    for (int round = 0; round < 50; ++round) {
        std::shared_ptr<LiveStackEngine> engine = TheLiveStackHost->MakeEngine(2, 1, &Owner::Result, &owner);
        ASSERT_NE(engine, nullptr);
        engine->align = true;
        engine->frameCount = 3;
        engine->running = true;
        LiveStackEngine* raw = engine.get();
        engine->worker = std::thread([raw] { raw->Work(); });
        std::atomic<bool> feeding{true};
        std::thread capture([&] {
            while (feeding) engine->PushFrame(frame.data, 64, 48, 8, static_cast<int>(frame.step));
        });
        const int before = owner.pictures;
        while (owner.pictures < before + 2) std::this_thread::yield();
        // The stop as the group makes it: the feed first, then the flags and the worker.
        feeding = false;
        capture.join();
        engine->running = false;
        engine->worker.join();
    }
    EXPECT_GE(owner.pictures.load(), 100);
    EXPECT_EQ(owner.failures.load(), 0);
}

namespace {

// How alike two pictures of stars are: the normalised correlation of their grey levels after
// a blur that leaves the noise out, at the best shift of up to StarsReach pixels. The sky
// drifts by a fixed step a frame, and a stack holds the field where its first frame saw it:
// the frames that go by between the frame grabbed before stacking and the stack's first one
// (more on a busier machine) move the stars against the grabbed frame, and at one fixed
// place the likeness falls with their number.
constexpr int StarsReach = 32;
double StarsLikeness(const cv::Mat& a, const cv::Mat& b, cv::Point* shift = nullptr)
{
    const cv::Rect part(0, 0, std::min(a.cols, b.cols), std::min(a.rows, b.rows));
    const auto blurred = [&](const cv::Mat& m) {
        cv::Mat grey;
        cv::cvtColor(m(part), grey, cv::COLOR_BGR2GRAY);
        grey.convertTo(grey, CV_32F);
        cv::GaussianBlur(grey, grey, cv::Size(), 4.0);
        return grey;
    };
    const cv::Mat inner =
        blurred(b)(cv::Rect(StarsReach, StarsReach, part.width - 2 * StarsReach, part.height - 2 * StarsReach));
    cv::Mat result;
    cv::matchTemplate(blurred(a), inner, result, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(result, nullptr, &best, nullptr, &at);
    if (shift) *shift = at - cv::Point(StarsReach, StarsReach);
    return best;
}

// How alike two pictures of the planet are: the correlation of the cloud bands across the
// middle of the disc, top to bottom, each measured from its own disc's centre (the air moves
// the disc by a few pixels from frame to frame).
double PlanetLikeness(const cv::Mat& a, const cv::Mat& b)
{
    const auto bands = [](const cv::Mat& m) {
        cv::Mat grey, disc;
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
        // The disc against the sky (the view's thin selection frame hardly counts).
        cv::threshold(grey, disc, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        grey.convertTo(grey, CV_32F);
        const cv::Moments mo = cv::moments(disc, true);
        const double cx = mo.m10 / mo.m00, cy = mo.m01 / mo.m00, radius = std::sqrt(mo.m00 / CV_PI);
        std::vector<float> profile;
        for (int dy = -static_cast<int>(radius * 0.7); dy <= static_cast<int>(radius * 0.7); ++dy) {
            const cv::Rect row(static_cast<int>(cx - radius / 3), static_cast<int>(cy) + dy,
                               static_cast<int>(radius * 2 / 3), 1);
            profile.push_back(static_cast<float>(cv::mean(grey(row))[0]));
        }
        cv::Mat p(profile, true), smooth;
        cv::blur(p, smooth, cv::Size(1, 15), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        return cv::Mat(p - smooth);
    };
    const cv::Mat pa = bands(a), pb = bands(b);
    const int n = std::min(pa.rows, pb.rows);
    cv::Mat result;
    cv::matchTemplate(pa.rowRange(0, n), pb.rowRange(0, n), result, cv::TM_CCOEFF_NORMED);
    return result.at<float>(0, 0);
}

} // namespace

// Both modes, one after the other: the stack the view shows, the picture Capture (F8) opens
// and the one the live window's Save grabs have the camera's picture the right way up (a
// single frame's details in their place, not its mirror image top to bottom), and Capture
// and Save store one of the stacker's pictures, not a single frame.
void LiveStackRoad::UprightInBothModes(int typeId)
{
    // A sum of two frames, and for the planet a dim picture, so that the additive stack keeps
    // the disc's bands below full scale.
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    if (typeId == IDC_LS_PLANET) {
        auto* object = static_cast<IZarvix*>(camera->CameraObject());
        ASSERT_NE(object, nullptr);
        ASSERT_GE(object->put_AutoExpoEnable(0), 0);
        ASSERT_GE(object->put_ExpoTime(3000), 0);
    }
    auto* stackGroup = main->CameraPane()->FindWindow(1550);
    ASSERT_NE(stackGroup, nullptr);
    SetDlgItemText(stackGroup, IDC_LS_NUMBER, "1");
    for (int modeId : {IDC_LS_ADDITIVE, IDC_LS_AVERAGE}) {
        SCOPED_TRACE(modeId == IDC_LS_ADDITIVE ? "additive" : "average");
        const std::size_t before = record.Count();
        ASSERT_NE(StartStack(modeId, typeId, 640, 480), nullptr);
        ASSERT_FALSE(single.empty());
        const cv::Mat frame = single.clone();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return record.Count() >= before + 6; }, 240000)) << record.Count();
        const cv::Mat shown = Shown();
        const std::size_t stills = OpenStillViews().size();
        main->HotKeys().OnHotKey(main->HotKeys().HotKeyCapture());
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(OpenStillViews().size(), stills + 1);
        const ConstPackedDib capturedImage = OpenStillViews().back()->Document().Image();
        ASSERT_NE(capturedImage, nullptr);
        const cv::Mat captured = Picture(DibDuplicate(capturedImage));
        const cv::Mat saved = Picture(CameraFrame()->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, true));
        Click();
        CloseStillsSince(stills);
        cv::Mat mirrored;
        cv::flip(frame, mirrored, 0);
        for (const auto& [name, picture] :
             {std::pair{"shown", &shown}, std::pair{"captured", &captured}, std::pair{"saved", &saved}}) {
            ASSERT_FALSE(picture->empty()) << name;
            cv::Point drift;
            const double upright =
                typeId == IDC_LS_PLANET ? PlanetLikeness(*picture, frame) : StarsLikeness(*picture, frame, &drift);
            const double flipped =
                typeId == IDC_LS_PLANET ? PlanetLikeness(*picture, mirrored) : StarsLikeness(*picture, mirrored);
            std::printf("%s: like the frame %.3f (shifted by %d, %d), like its mirror image %.3f\n", name, upright,
                        drift.x, drift.y, flipped);
            EXPECT_GT(upright, 0.15) << name;
            EXPECT_GT(upright, flipped + 0.15) << name;
        }
        // Capture and Save store what the stacker made (the view shows the latest of them); the
        // stacker's rows run as the frames' stored rows, bottom-up.
        std::lock_guard<std::mutex> hold(record.lock);
        for (const auto& [name, picture] : {std::pair{"captured", &captured}, std::pair{"saved", &saved}}) {
            bool stacked = false;
            for (std::size_t k = before; k < record.pictures.size() && !stacked; ++k) {
                cv::Mat upright;
                cv::flip(record.pictures[k], upright, 0);
                stacked = upright.size() == picture->size() && cv::norm(upright, *picture, cv::NORM_INF) == 0;
            }
            EXPECT_TRUE(stacked) << name << " is not one of the stacker's pictures";
        }
    }
}

TEST_F(PlanetStackRoad, TheStackIsShownCapturedAndSavedUprightInBothModes) { UprightInBothModes(IDC_LS_PLANET); }

TEST_F(DeepSkyStackRoad, TheStackIsShownCapturedAndSavedUprightInBothModes) { UprightInBothModes(IDC_LS_DEEPSKY); }

// With the camera set to RAW the stack is kept all the same: the view shows the stacker's
// picture, which has no raw frame behind it, so Capture, the side bar's Snap and the live
// window's Save grab that picture instead of finding no raw frame and doing nothing.
TEST_F(PlanetStackRoad, InRawTheStackIsCapturedSnappedAndSaved)
{
    ASSERT_NE(OpenCamera(), nullptr);
    ChooseCaptureFormat(STROVID_FORMAT_RAW);
    ASSERT_NE(StartStack(IDC_LS_AVERAGE, IDC_LS_PLANET), nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return record.Count() >= 3; }, 240000)) << record.Count();
    CScopeFrame* camera = CameraFrame();
    EXPECT_EQ(camera->CurrentCaptureFormat(), STROVID_FORMAT_RAW);
    EXPECT_EQ(camera->GrabFormat(), STROVID_FORMAT_RGB24);
    EXPECT_TRUE(camera->CanCapture());
    const std::size_t stills = OpenStillViews().size();
    wxWindow* snap = main->CameraPane()->FindWindow(IDC_PREVIEW_SNAP);
    ASSERT_NE(snap, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, IDC_PREVIEW_SNAP);
    press.SetEventObject(snap);
    snap->ProcessWindowEvent(press);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return OpenStillViews().size() >= stills + 1; }, 10000)) << "Snap";
    main->HotKeys().OnHotKey(main->HotKeys().HotKeyCapture());
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return OpenStillViews().size() >= stills + 2; }, 10000))
        << "Capture and Snap open " << OpenStillViews().size() - stills << " of 2 windows";
    std::vector<cv::Mat> kept;
    for (std::size_t i = stills; i < OpenStillViews().size(); ++i)
        kept.push_back(Picture(DibDuplicate(OpenStillViews()[i]->Document().Image())));
    kept.push_back(Picture(camera->GrabFrame(false, camera->GrabFormat(), nullptr, true)));
    Click();
    CloseStillsSince(stills);
    std::lock_guard<std::mutex> hold(record.lock);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        bool stacked = false;
        for (const cv::Mat& p : record.pictures) {
            cv::Mat upright;
            cv::flip(p, upright, 0);
            stacked = stacked || (upright.size() == kept[i].size() && cv::norm(upright, kept[i], cv::NORM_INF) == 0);
        }
        EXPECT_TRUE(stacked) << "picture " << i << " (capture, snap, save) is not one of the stacker's";
    }
}
