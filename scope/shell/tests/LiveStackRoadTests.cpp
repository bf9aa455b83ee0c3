// Live stacking in the real program: the camera pane's live-stack group with the processing
// layer's stacker, fed by the capture layer from the built camera library's simulated camera
// showing a planet.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "LiveRoadFixture.h"
#include "camera/CameraLiveStackDlg.h"
#include "ipex/LiveStack.h"
#include "shell/LiveComposition.h"
#include "ui/DlgItems.h"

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
        saved = LiveStackEngines;
        InstallLiveComposition();
        LiveStackFactory real = LiveStackEngines;
        LiveStackEngines = [this, real](int mode, int type, LiveStackResultFn result, void* context) {
            record.result = result;
            record.context = context;
            return real(mode, type, &LiveStackRecord::Forward, &record);
        };
        LiveRoad::SetUp();
    }
    void TearDown() override
    {
        if (!alone) return;
        LiveRoad::TearDown();
        LiveStackEngines = saved;
        unsetenv("ZARVIX_SIMULATE_SCENE");
    }
    // Starts stacking with the group's radios set to the mode and type given.
    CCameraLiveStackDlg* StartStack(int modeId, int typeId)
    {
        CScopeFrame* frame = OpenCamera();
        EXPECT_NE(frame, nullptr);
        group = dynamic_cast<CCameraLiveStackDlg*>(main->CameraPane()->FindWindow(1550));
        EXPECT_NE(group, nullptr);
        if (!frame || !group) return nullptr;
        group->RefreshFromDevice();
        CheckDlgButton(group, modeId, BST_CHECKED);
        CheckDlgButton(group, typeId, BST_CHECKED);
        CheckDlgButton(group, IDC_LS_ALIGN, BST_CHECKED);
        Click();
        EXPECT_NE(group->Engine(), nullptr);
        return group;
    }
    void Click()
    {
        auto* box = static_cast<wxCheckBox*>(group->FindWindow(IDC_LS_ENABLE));
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, IDC_LS_ENABLE);
        group->ProcessWindowEvent(e);
    }
    using LiveStackFactory = LiveStackEngineFactory;
    LiveStackFactory saved;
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

// The group's engine from the shell's factory, started and stopped again and again while a
// capture thread pushes frames and the worker delivers: every stop returns with the worker
// ended (and the sanitizer run sees no race between the three threads).
TEST(LiveComposition, StackerStartsAndStopsWhileFramesFlow)
{
    const LiveStackEngineFactory saved = LiveStackEngines;
    InstallLiveComposition();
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
        std::shared_ptr<LiveStackEngine> engine = LiveStackEngines(2, 1, &Owner::Result, &owner);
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
    LiveStackEngines = saved;
}
