// Recordings through the real program: the record command of the camera window, the record
// dialog, the capture layer's recorder and the built camera library's simulated camera. What
// the file holds is compared with what the camera delivered while it recorded.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LiveRoadFixture.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "strovid/Dialogs.h"
#include "strovid/Session.h"
#include "strovid/VideoModule.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Clock.h"
#include "win/OpenCvFiles.h"
#include "zarvix_interfaces.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

struct DecodedVideo {
    std::vector<cv::Mat> frames;
    std::vector<double> times; // ms, as the file stamps them
    double fps = 0;            // the rate the file gives
};

DecodedVideo Decode(const fs::path& path)
{
    DecodedVideo out;
    const strovid::VideoModuleTable* video = strovid::VideoModuleCalls();
    if (!video) return out;
    std::unique_ptr<cv::VideoCapture> reader(video->openReader(path.string(), cv::CAP_FFMPEG));
    if (!reader) return out;
    out.fps = reader->get(cv::CAP_PROP_FPS);
    cv::Mat picture;
    while (reader->read(picture)) {
        out.times.push_back(reader->get(cv::CAP_PROP_POS_MSEC));
        out.frames.push_back(picture.clone());
    }
    return out;
}

// Mean absolute difference of two pictures of one size, per sample.
double Difference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type()) return 1e9;
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar s = cv::mean(d);
    return (s[0] + s[1] + s[2]) / 3.0;
}

constexpr std::uint64_t kFrameMs = 167; // a camera of 6 frames a second

class RecordingRoad : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // After start-up, which put the program's modal loop in place.
        dialogs = std::make_unique<strovid::test::AnsweredDialogs>();
        folder = fs::temp_directory_path() / ("recording-road-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        frame = OpenCamera();
        // The camera delivers no faster than the tests count its frames by (its frame clock
        // stamps each frame seen one frame time on): an exposure of two frame times, held. Auto
        // exposure would move it to a few milliseconds, 50 frames a second, more than a loaded
        // machine records of a full-size frame; at one frame time a loaded machine still saw
        // two frames at one look now and then, stamped as one.
        auto* camera = frame ? static_cast<IZarvix*>(frame->CameraObject()) : nullptr;
        ASSERT_NE(camera, nullptr);
        ASSERT_GE(camera->put_AutoExpoEnable(0), 0);
        ASSERT_GE(camera->put_ExpoTime(static_cast<unsigned>(2 * kFrameMs * 1000)), 0);
        // Frames the camera took before the change still come at the old rate, a few together;
        // the tests start once the camera delivers at the new one: three frames past the
        // change, the last a frame time or more after the one before.
        const std::uint64_t changed = Session()->Delivered();
        std::uint64_t last = changed;
        auto lastAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(ui::test::PumpUntil(
            [&] {
                const std::uint64_t now = Session()->Delivered();
                if (now == last) return false;
                const auto at = std::chrono::steady_clock::now();
                const bool apart = at - lastAt >= std::chrono::milliseconds(kFrameMs);
                last = now;
                lastAt = at;
                return apart && now >= changed + 3;
            },
            15000))
            << "the camera did not settle at the new exposure";
    }
    void TearDown() override
    {
        ViewHosts = ViewHostScripts{};
        dialogs.reset();
        LiveRoad::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The record dialog answered as a user fills it in, as slowly as a loaded machine starts a
    // recording: the camera delivers `framesMeanwhile` frames before the answer comes back,
    // frames that come before the recording exists. `answered` is the session's count of
    // delivered frames when it does.
    void AnswerRecordDialog(const std::string& name, int seconds, int step, int framesMeanwhile)
    {
        dialogs->Answer([this, fill = RecordDialogAnswer(folder.string(), name, seconds, step),
                         framesMeanwhile](wxDialog& dialog) {
            const std::uint64_t asked = Session()->Delivered();
            EXPECT_TRUE(ui::test::PumpUntil(
                [&] { return Session()->Delivered() >= asked + static_cast<std::uint64_t>(framesMeanwhile); }, 10000));
            answered = Session()->Delivered();
            return fill(dialog);
        });
    }
    // The Record command as the menu gives it.
    void RecordCommand()
    {
        wxCommandEvent record(wxEVT_MENU, cmd::StartRecord);
        record.SetEventObject(frame);
        frame->ProcessWindowEvent(record);
    }
    strovid::Session* Session() const { return strovid::S(frame->SessionHandle()); }

    fs::path folder;
    CScopeFrame* frame = nullptr;
    std::unique_ptr<strovid::test::AnsweredDialogs> dialogs;
    std::uint64_t answered = 0;
};

// Frames the camera delivers while the record command runs, before the recording begins.
constexpr int kFramesWhileStarting = 3;

// The camera's frame clock: the capture layer stamps each frame with the program's clock, which
// the test moves on by one frame time for each frame the simulated camera delivers. A
// recording's span is then counted in the camera's own frames, whatever the machine's load.
class FrameClock {
public:
    FrameClock(strovid::Session* session, std::uint64_t frameMs) : m_session(session), m_frameMs(frameMs) {}
    // Waits for the camera's next frame(s) and moves the clock on by as many frame times;
    // false when none came.
    bool Next()
    {
        const std::uint64_t seen = m_seen;
        if (!ui::test::PumpUntil([&] { return m_session->Delivered() > seen; }, 10000)) return false;
        const std::uint64_t now = m_session->Delivered();
        m_clock.clock().Advance(m_frameMs * (now - seen));
        m_seen = now;
        return true;
    }
    // Counts from the frames delivered by now, without moving the clock for them.
    void Start() { m_seen = m_session->Delivered(); }
    std::uint64_t Seen() const { return m_seen; }
    std::uint64_t NowMs() { return m_clock.clock().NowMs(); }

private:
    win::ScopedVirtualClock m_clock;
    strovid::Session* m_session;
    std::uint64_t m_frameMs;
    std::uint64_t m_seen = 0;
};

// What a recording's file must hold: `expected` frames (none repeated: the simulated picture
// is a moving window, so each frame differs from the one before), stamped in rising order,
// played at `fps` (frames / duration within 10 %) when it is given. The frame clock moves on
// after the test sees a frame: a frame that comes while it moves is stamped one frame time
// early, so the first or the last frame of a short recording may shift its span by one frame
// time, more than 10 % of it.
void ExpectFrames(const fs::path& path, int expected, int tolerance, double fps = 0)
{
    const DecodedVideo v = Decode(path);
    if (fps > 0 && !v.frames.empty()) {
        ASSERT_GT(v.fps, 0) << path;
        const double duration = v.frames.size() / v.fps;
        const double slack = v.frames.size() > 2 ? 1.0 / static_cast<double>(v.frames.size() - 2) : 1.0;
        EXPECT_NEAR(v.frames.size() / duration, fps, fps * std::max(0.1, slack))
            << path << " plays at another rate than it was taken";
    }
    EXPECT_NEAR(static_cast<int>(v.frames.size()), expected, tolerance) << path;
    for (std::size_t i = 1; i < v.frames.size(); ++i) {
        EXPECT_GT(v.times[i], v.times[i - 1]) << "frame " << i;
        EXPECT_GT(Difference(v.frames[i], v.frames[i - 1]), 0.5) << "frame " << i << " repeats the one before";
    }
}

// 3 s of a 6 frames/s camera: 18 frames, every one the camera delivered in the span (every
// second one with a frame step of 2), and the recording ends by itself within one frame time
// of its limit. While it records, the Record button and the command say Stop.
TEST_F(RecordingRoad, ATimedRecordingHoldsEveryFrameOfItsSpanAndEndsAtItsLimit)
{
    ASSERT_NE(frame, nullptr);
    HSTROVID s = frame->SessionHandle();
    // The side bar's capture group: the trigger group for a camera with a trigger.
    CCameraPane* pane = main->CameraPane();
    const bool trigger = pane->DeviceType() == 8;
    wxWindow* group = trigger ? static_cast<wxWindow*>(pane->Groups().TriggerGroup()) : pane->Groups().PreviewGroup();
    auto* record = dynamic_cast<wxButton*>(
        group->FindWindow(trigger ? static_cast<int>(IDC_TRG_RECORD) : static_cast<int>(IDC_PREVIEW_RECORD)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetLabel(), "Record");
    const struct {
        int step;
        int frames;
    } cases[] = {{1, 18}, {2, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame step " + std::to_string(c.step));
        const std::string name = "timed" + std::to_string(c.step);
        AnswerRecordDialog(name, 3, c.step, kFramesWhileStarting);
        FrameClock camera(Session(), kFrameMs);
        const std::uint64_t start = camera.NowMs();
        RecordCommand();
        ASSERT_TRUE(strovid_fcapturing(s));
        // The span begins with the recording: what came while the command ran is not in it.
        camera.Start();
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(record->GetLabel(), "Stop");
        wxUpdateUIEvent update(cmd::StartRecord);
        update.SetEventObject(frame);
        frame->ProcessWindowEvent(update);
        EXPECT_EQ(update.GetText(), wxString(lingrel_string("ids_videostoprecord")) + "\tF9");
        // Frames delivered inside the span, by the camera's clock; the first one after it ends
        // the recording.
        const std::uint64_t first = camera.Seen();
        while (camera.NowMs() - start < 3000) ASSERT_TRUE(camera.Next());
        const std::uint64_t inSpan = camera.Seen();
        const int delivered = static_cast<int>(inSpan - first);
        // The clock now stands past the limit: the first frame the recorder takes from here on
        // ends the recording (one that came while the clock last moved may still carry the
        // time before it, and the recorder takes a frame after the session counts it, so
        // counting frames here says nothing). The frame count below shows nothing more was kept.
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !strovid_fcapturing(s); }, 10000))
            << "still recording after the limit";
        ASSERT_TRUE(ui::test::PumpUntil([&] { return (main->CameraState() & 1u) == 0; }, 5000));
        EXPECT_EQ(record->GetLabel(), "Record");
        const int wanted = (delivered + c.step - 1) / c.step;
        EXPECT_NEAR(wanted, c.frames, 2);
        // Every frame of the span delivered after the command is written, give or take the one
        // the clock or the limit met on its way; one that came after the recording began but
        // before the command returned is written too, and none from before the answer.
        const int written = static_cast<int>(strovid_dwframecount(s));
        EXPECT_GE(written, wanted - 1);
        EXPECT_LE(written, static_cast<int>((inSpan - answered + c.step - 1) / c.step) + 1);
        // The file plays at the rate the frames came (every n-th of them), whatever the rate the
        // camera library gives for its mode.
        ExpectFrames(folder / (name + ".avi"), static_cast<int>(strovid_dwframecount(s)), 0,
                     1000.0 / kFrameMs / c.step);
    }
}

// Recording without a limit ends with the Record command: the file holds every frame
// delivered up to the command and none after it.
TEST_F(RecordingRoad, TheRecordCommandEndsTheRecordingAtOnce)
{
    ASSERT_NE(frame, nullptr);
    HSTROVID s = frame->SessionHandle();
    AnswerRecordDialog("stopped", 0, 1, kFramesWhileStarting);
    FrameClock camera(Session(), kFrameMs);
    RecordCommand();
    ASSERT_TRUE(strovid_fcapturing(s));
    camera.Start();
    const std::uint64_t first = camera.Seen();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(camera.Next());
    const std::uint64_t atStop = Session()->Delivered();
    RecordCommand();
    const std::uint64_t afterStop = Session()->Delivered();
    EXPECT_FALSE(strovid_fcapturing(s));
    const int written = static_cast<int>(strovid_dwframecount(s));
    // Every frame delivered from the command's return to the stop is written but the one the
    // session had counted and not yet handed on when the stop came; none from before the
    // dialog's answer, nor after the stop.
    EXPECT_GE(written, static_cast<int>(atStop - first) - 1);
    EXPECT_LE(written, static_cast<int>(afterStop - answered));
    // Frames keep coming after the stop; the file does not grow.
    ASSERT_TRUE(camera.Next());
    EXPECT_EQ(static_cast<int>(strovid_dwframecount(s)), written);
    ExpectFrames(folder / "stopped.avi", written, 0, 1000.0 / kFrameMs);
}

// The picture of a delivered frame, top row first.
cv::Mat Picture(const strovid::Frame& f)
{
    const cv::Mat stored(f.height, f.width, CV_8UC3, const_cast<std::uint8_t*>(f.pixels.data()), f.stride);
    cv::Mat top;
    cv::flip(stored, top, 0);
    return top;
}

// Time-lapse of every frame while the program is busy (the user-interface thread held, as a
// slow disk holds it in the saves): each frame the camera delivered in the series is saved once,
// in order, and none is saved twice.
TEST_F(RecordingRoad, EveryFrameTimeLapseSavesEachDeliveredFrameOnceWhileTheProgramIsBusy)
{
    ASSERT_NE(frame, nullptr);
    constexpr int kShots = 8;
    AutoCaptureSettings settings;
    settings.folder = (folder / "every").wstring();
    settings.everyFrame = true;
    settings.limited = true;
    settings.limit = kShots;
    settings.numbering = true;
    settings.firstNumber = 1;
    ViewHosts.AutoDialog = [&](wxWindow*, bool, int, AutoCaptureSettings& out) {
        out = settings;
        return true;
    };
    FrameClock camera(Session(), kFrameMs);
    // What was queued for the view before the series is handled first.
    ASSERT_TRUE(camera.Next());
    wxTheApp->ProcessPendingEvents();
    frame->Series().StartStopAutoCapture();
    ASSERT_TRUE(frame->Series().AutoCaptureRunning());
    const std::uint64_t first = Session()->Delivered();
    // The user-interface thread does nothing while the camera delivers the series' frames:
    // their messages wait. Each delivered frame this thread sees is kept, by its sequence, to
    // compare the saved shots with. On a loaded machine two frames can come between two looks;
    // the shot of a frame not seen here is then held to count and order only.
    std::map<std::uint64_t, cv::Mat> delivered;
    const std::uint64_t last = first + kShots;
    std::uint64_t seen = first;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < last && std::chrono::steady_clock::now() < until) {
        strovid::FrameRef latest = Session()->Latest();
        if (latest && latest->sequence > seen) {
            seen = latest->sequence;
            if (seen <= last) delivered[seen] = Picture(*latest).clone();
        } else {
            std::this_thread::yield();
        }
    }
    ASSERT_GE(seen, last);
    ASSERT_FALSE(delivered.empty());
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !frame->Series().AutoCaptureRunning(); }, 10000));
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(folder / "every")) shots.push_back(e.path());
    std::sort(shots.begin(), shots.end());
    ASSERT_EQ(shots.size(), static_cast<std::size_t>(kShots));
    const win::OpenCvFiles* files = win::OpenCvFilesModule();
    ASSERT_NE(files, nullptr);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        std::ifstream in(shots[i], std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        const cv::Mat picture =
            files->decode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<char*>(bytes.data())),
                          cv::IMREAD_COLOR, nullptr);
        ASSERT_FALSE(picture.empty()) << shots[i];
        // The shot is the frame of its turn: closer to it than to any other frame seen.
        const std::uint64_t turn = first + 1 + i;
        const auto own = delivered.find(turn);
        std::uint64_t nearest = delivered.begin()->first;
        for (const auto& [sequence, other] : delivered)
            if (Difference(picture, other) < Difference(picture, delivered[nearest])) nearest = sequence;
        if (own == delivered.end()) continue;
        EXPECT_EQ(nearest, turn) << shots[i];
        EXPECT_LT(Difference(picture, own->second), 2.0) << shots[i];
    }
}

} // namespace
