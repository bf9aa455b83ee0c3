// What programs do to a camera through the exported C interface, against the simulated
// reference model: a second open of a streaming camera, a start after the device left.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Trace.h"
#include "zarvix.h"

namespace {

// Pulls `count` raw frames; false when the stream stalls.
bool PullRaw(IZarvix* h, LibraryEvents& e, int count)
{
    std::vector<std::uint8_t> image(std::size_t{3080} * 2048 * 2);
    for (int pulled = 0; pulled < count;) {
        const int seen = e.Frames();
        int w = 0, hh = 0;
        if (Zarvix_PullImage(h, image.data(), 0, &w, &hh) == S_OK) {
            ++pulled;
            continue;
        }
        if (!e.WaitMore(seen, 10)) return false;
    }
    return true;
}

} // namespace

class ReferenceThroughLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
        CameraEnumRecord list[16] = {};
        ASSERT_GE(Zarvix_EnumV2(list), 1u);
        id = list[0].id;
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    std::shared_ptr<usbdev::SimCamera> cam;
    std::string id;
};

namespace {

// Restores the trace mask and output switch whatever the test does.
class TraceGuard {
public:
    TraceGuard() : flags_(DllgetPrivateFlag()), output_(win::TraceOutputEnabled()) {}
    ~TraceGuard()
    {
        DllputPrivateFlag(flags_, ~flags_);
        win::SetTraceOutput(output_);
    }

private:
    unsigned flags_;
    bool output_;
};

} // namespace

TEST_F(ReferenceThroughLibrary, SecondOpenOfAStreamingCameraIsRefusedWithItsTrace)
{
    IZarvix* first = Zarvix_Open(id.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Zarvix_put_Option(first, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents e;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(first, &LibraryEvents::OnEvent, &e), S_OK);
    ASSERT_TRUE(e.WaitFor([&] { return e.frames > 0; }));

    TraceGuard guard;
    DllputPrivateFlag(0x100, 0);
    win::SetTraceOutput(true);
    testing::internal::CaptureStderr();
    IZarvix* second = Zarvix_Open(id.c_str());
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(trace.find("open error, 170"), std::string::npos) << trace;
    EXPECT_EQ(cam->OpenHandles(), 1);

    // The first camera streams on.
    EXPECT_TRUE(PullRaw(first, e, 20));
    EXPECT_EQ(Zarvix_Stop(first), S_OK);
    Zarvix_Close(first);
    // Once it is closed the camera opens again.
    IZarvix* again = Zarvix_Open(id.c_str());
    EXPECT_NE(again, nullptr);
    Zarvix_Close(again);
}

// A trigger sent the moment the switch to trigger mode returns brings exactly one frame, and
// no frame the sensor began while it ran free comes with it: one frame a trigger, counted
// over twenty triggers, and nothing after them. With a region, whose window the restart
// programs again, and without.
TEST_F(ReferenceThroughLibrary, OneTriggerRightAfterTheModeChangeBringsOneFrame)
{
    for (bool region : {false, true}) {
        SCOPED_TRACE(region ? "with a region" : "full frame");
        IZarvix* h = Zarvix_Open(id.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
        if (region) {
            ASSERT_EQ(Zarvix_put_Roi(h, 64, 64, 256, 128), S_OK);
        }
        LibraryEvents e;
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &e), S_OK);
        ASSERT_TRUE(PullRaw(h, e, 5));
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        std::vector<std::uint8_t> image(std::size_t{3080} * 2048 * 2);
        int w = 0, hh = 0;
        // Frames delivered before the change are left over from free run; the change starts
        // a new count.
        while (Zarvix_PullImage(h, image.data(), 0, &w, &hh) == S_OK) {
        }
        int counted = 0;
        {
            std::lock_guard<std::mutex> g(e.lock);
            counted = e.frames;
        }
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
            ASSERT_TRUE(e.WaitFor([&] { return e.frames > counted; })) << "the trigger brought no frame";
            ++counted;
            ASSERT_EQ(Zarvix_PullImage(h, image.data(), 0, &w, &hh), S_OK);
            EXPECT_EQ(w, region ? 256 : 3080);
            EXPECT_NE(Zarvix_PullImage(h, image.data(), 0, &w, &hh), S_OK) << "one trigger, one frame";
        }
        EXPECT_FALSE(e.WaitFor([&] { return e.frames > counted; }, 1)) << "a frame came without a trigger";
        EXPECT_EQ(Zarvix_Stop(h), S_OK);
        Zarvix_Close(h);
    }
}

TEST_F(ReferenceThroughLibrary, TheSimulatedDeviceRefusesASecondClaim)
{
    std::uint32_t error = 0;
    auto a = cam->Open(&error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(error, usbdev::kOk);
    EXPECT_EQ(cam->Open(&error), nullptr);
    EXPECT_EQ(error, usbdev::kErrBusy);
    a.reset();
    EXPECT_NE(cam->Open(&error), nullptr);
}

TEST_F(ReferenceThroughLibrary, StartAfterDeviceLossAnswersGoneWithOrWithoutStop)
{
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "after Stop" : "without Stop");
        IZarvix* h = Zarvix_Open(id.c_str());
        ASSERT_NE(h, nullptr);
        LibraryEvents e;
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &e), S_OK);
        ASSERT_TRUE(e.WaitFor([&] { return e.frames > 0; }));
        cam->Unplug();
        ASSERT_TRUE(e.WaitFor([&] { return e.gone > 0; }));
        if (stopFirst) Zarvix_Stop(h);
        EXPECT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &e), ZARVIX_E_DEVICE_GONE);
        EXPECT_EQ(e.gone, 1);
        Zarvix_Stop(h);
        Zarvix_Close(h);
        cam->Replug();
    }
}

// An information block without an id gives no serial number: the serial export and the
// production date (read from the serial) both fail.
TEST_F(ReferenceThroughLibrary, NoIdInTheInformationBlockIsNoSerialNumber)
{
    for (bool withId : {true, false}) {
        SCOPED_TRACE(withId ? "with an id" : "without an id");
        if (!withId) cam->SetInfoBlock({});
        IZarvix* h = Zarvix_Open(id.c_str());
        ASSERT_NE(h, nullptr);
        char serial[32] = {};
        char date[10] = {};
        if (withId) {
            EXPECT_EQ(Zarvix_get_SerialNumber(h, serial), S_OK);
            EXPECT_NE(serial[0], 0);
            EXPECT_EQ(Zarvix_get_ProductionDate(h, date), S_OK);
        } else {
            EXPECT_EQ(Zarvix_get_SerialNumber(h, serial), E_FAIL);
            EXPECT_EQ(Zarvix_get_ProductionDate(h, date), E_FAIL);
        }
        Zarvix_Close(h);
    }
}

namespace {
int ThreadCount()
{
    int n = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &n) == 1) break;
        std::fclose(f);
    }
    return n;
}
} // namespace

// Out-of-range values, a stop with frames on their way and calls on a closed handle: clear
// answers, no frame after Stop returns, no thread left behind, no crash.
TEST_F(ReferenceThroughLibrary, BadInputAnswersClearlyAndLeavesNothingRunning)
{
    const int threadsBefore = ThreadCount();
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zarvix_put_Roi(h, 0, 0, 5000, 5000), E_INVALIDARG) << "larger than the sensor";
    EXPECT_EQ(Zarvix_put_Roi(h, 1, 0, 16, 16), E_INVALIDARG) << "odd offset";
    EXPECT_EQ(Zarvix_put_ExpoTime(h, 1), E_INVALIDARG) << "below the shortest exposure";
    EXPECT_EQ(Zarvix_put_ExpoTime(h, 4000000000u), E_INVALIDARG) << "above the longest exposure";

    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents e;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &e), S_OK);
    ASSERT_TRUE(PullRaw(h, e, 20));
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    int framesAtStop = 0;
    {
        std::lock_guard<std::mutex> g(e.lock);
        framesAtStop = e.frames;
    }
    // Stop joined the threads: nothing arrives any more, whatever happens next.
    EXPECT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
    {
        std::lock_guard<std::mutex> g(e.lock);
        EXPECT_EQ(e.frames, framesAtStop);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK) << "a second stop changes nothing";
    Zarvix_Close(h);
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a closed camera leaves no thread";

    // The handle is gone: every call answers E_INVALIDARG, a second Close does nothing.
    int w = 0, hh = 0;
    EXPECT_EQ(Zarvix_get_Size(h, &w, &hh), E_INVALIDARG);
    EXPECT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &e), E_INVALIDARG);
    EXPECT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), E_INVALIDARG);
    Zarvix_Close(h);
}
