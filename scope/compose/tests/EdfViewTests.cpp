// The live EDF window: frames reach it as the capture layer hands them over (the capture
// callback, on a thread of its own), its messages arrive through the event loop.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../../ipex/livestitch/tests/VqTestScene.h"
#include "../../view/tests/ViewTestSupport.h"
#include "app/AppMessages.h"
#include "compose/EdfPro.h"
#include "compose/EdfView.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/testing/GuiTest.h"
#include "view/ViewHosts.h"

namespace edfviewtest {

constexpr int kW = 240, kH = 180;

// A slide of three depth bands (left, middle, right); the focus position f shows band f
// sharp and the others blurred by their distance from it.
cv::Mat FocusFrame(const cv::Mat& slide, int focus)
{
    cv::Mat frame = slide.clone();
    const int band = slide.cols / 3;
    for (int b = 0; b < 3; ++b) {
        const int d = std::abs(b - focus);
        if (d == 0) continue;
        const cv::Rect r(b * band, 0, b == 2 ? slide.cols - 2 * band : band, slide.rows);
        cv::Mat part = frame(r);
        cv::GaussianBlur(slide(r), part, cv::Size(), 2.5 * d);
    }
    return frame;
}

// Mean squared Laplacian of the grey picture inside a rectangle.
double LaplacianEnergy(const cv::Mat& bgr, const cv::Rect& r)
{
    cv::Mat grey, lap;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, lap, CV_32F);
    const cv::Scalar s = cv::mean(lap(r).mul(lap(r)));
    return s[0];
}

class EdfViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { slide = vqtest::Scene(kW, kH, 11); }
    static cv::Mat slide;

    void SetUp() override
    {
        source = host.NewView()->Frame();
        host.profile.WriteProfileInt(L"EDF", L"Size", 3);
        host.profile.WriteProfileInt(L"EDF", L"Pos", 1);
        host.profile.WriteProfileInt(L"EDF", L"Method", 0);
    }

    CEdfView* Open(int w = kW, int h = kH)
    {
        CEdfFrame* frame = OpenLiveEdfFrame(host.main, source, w, h);
        if (!frame) return nullptr;
        host.frames.push_back(frame);
        ui::test::PumpUntil([] { return false; }, 50);
        return frame->EdfView();
    }
    // Hands a frame to the view as the capture thread does and waits until the processor took
    // it off its queue.
    static void Feed(CEdfView* view, const cv::Mat& frame)
    {
        std::thread capture([&] { CEdfView::CaptureCallback(view, frame.data, frame.cols, frame.rows); });
        capture.join();
        ui::test::PumpUntil([&] { return view->Processor()->QueuedFrames() == 0; }, 20000);
    }
    // The first frame, then a change and six still frames of each later one: one result each.
    static bool FeedSettled(CEdfView* view, const cv::Mat& frame, bool first)
    {
        const int before = view->ComposedFrames();
        for (int i = 0; i < (first ? 1 : 7); ++i) Feed(view, frame);
        return ui::test::PumpUntil([&] { return view->ComposedFrames() > before; }, 30000);
    }
    static cv::Mat ImageMat(CEdfView* view)
    {
        PackedDib image = view->Document().Image();
        cv::Mat out(image->biHeight, image->biWidth, CV_8UC3);
        for (int r = 0; r < out.rows; ++r) std::memcpy(out.ptr(r), DibStoredRow(image, r), out.cols * 3);
        return out;
    }

    viewtest::TestHost host;
    CScopeFrame* source = nullptr;
};
cv::Mat EdfViewTest::slide;

TEST(EdfInset, ProfileValuesMapToWidthAndCorner)
{
    const struct {
        int size, percent;
    } sizes[] = {{0, 40}, {1, 35}, {3, 25}, {6, 10}, {7, 25}, {9, 25}, {-1, 25}};
    for (const auto& c : sizes) EXPECT_EQ(EdfInsetPercent(c.size), c.percent) << c.size;
    const struct {
        int pos, corner;
    } corners[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}, {7, 4}, {-2, 4}};
    for (const auto& c : corners) EXPECT_EQ(EdfInsetCorner(c.pos), c.corner) << c.pos;
}

TEST_F(EdfViewTest, RunningViewPaintsItsResultWithTheInsetAndStopsAsAStillImage)
{
    host.profile.WriteProfileInt(L"EDF", L"Size", 9);
    host.profile.WriteProfileInt(L"EDF", L"Pos", 7);
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(LiveEdfRunning());
    EXPECT_TRUE(view->Running());
    EXPECT_FALSE(view->HasImage());
    EXPECT_FALSE(view->CanEditImage());
    EXPECT_TRUE(view->NeedsBufferedPaint());
    EXPECT_TRUE(view->HasContent()); // the black start picture is painted
    EXPECT_EQ(view->Frame()->ActiveStatusMode(), StatusModeEdf);
    EXPECT_EQ(view->Document().Path().rfind(lingrel_string("ids_edf"), 0), 0u); // "EDF<n>"

    // "Size" 9: a quarter of the client width; "Pos" 7: top right.
    const wxSize client = view->GetClientSize();
    RECT inset;
    ASSERT_EQ(view->GetInsetRect(inset), 4);
    const int w = client.x * 25 / 100;
    EXPECT_EQ(inset.left, client.x - w);
    EXPECT_EQ(inset.right, client.x);
    EXPECT_EQ(inset.top, 0);
    EXPECT_EQ(inset.bottom, MulDiv(kH, w, kW));

    // A paint draws the picture and leaves the inset to the live picture (no source session
    // here: it stays as the paint left it).
    wxBitmap bitmap(client.x, client.y, 24);
    {
        wxMemoryDC dc(bitmap);
        view->PaintTo(dc);
    }

    // The hook counts into this test's frame: it is put back before the frame ends, since the
    // views call it again when the fixture closes them.
    int thumbnails = 0;
    struct RestoreHook {
        std::function<void(CScopeView*)>& hook;
        ~RestoreHook() { hook = nullptr; }
    } restore{host.services.slots.RefreshThumbnail};
    restore.hook = [&](CScopeView* v) { thumbnails += v == view; };
    view->StopLiveEdf(true);
    EXPECT_EQ(thumbnails, 1); // the kept picture's thumbnail entry
    EXPECT_FALSE(LiveEdfRunning());
    EXPECT_TRUE(view->HasImage());
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);
    EXPECT_FALSE(view->NeedsBufferedPaint());
    EXPECT_EQ(view->GetInsetRect(inset), 0);
    EXPECT_EQ(view->Frame()->ActiveStatusMode(), StatusModeImage);
    EXPECT_EQ(host.profile.GetProfileInt(L"EDF", L"Pos", 0), 4u);
}

TEST_F(EdfViewTest, DraggingTheInsetMovesItToACornerAndAKeyCancels)
{
    host.profile.WriteProfileInt(L"EDF", L"Pos", 0); // bottom left
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    const wxSize client = view->GetClientSize();
    RECT inset;
    ASSERT_EQ(view->GetInsetRect(inset), 1);
    EXPECT_EQ(inset.left, 0);
    EXPECT_EQ(inset.bottom, client.y);

    // The mouse as the window gets it: the inset's handlers come before the base view's.
    auto mouse = [&](wxEventType type, int x, int y) {
        wxMouseEvent e(type);
        e.SetEventObject(view);
        e.SetPosition(wxPoint(x, y));
        view->GetEventHandler()->ProcessEvent(e);
    };
    const int cx = (inset.left + inset.right) / 2, cy = (inset.top + inset.bottom) / 2;
    mouse(wxEVT_MOTION, cx, cy);
    EXPECT_EQ(view->InsetCursor(), 145);
    mouse(wxEVT_LEFT_DOWN, cx, cy);
    ASSERT_TRUE(view->Dragging());
    EXPECT_EQ(view->InsetCursor(), 143);
    EXPECT_EQ(view->DragTarget(), 1);
    // Over the top-right quarter: corner 4 is the target.
    mouse(wxEVT_MOTION, client.x - 3, 3);
    EXPECT_EQ(view->DragTarget(), 4);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(key);
    EXPECT_FALSE(view->Dragging());
    EXPECT_EQ(view->InsetPos(), 1); // left where it was

    mouse(wxEVT_LEFT_DOWN, cx, cy);
    mouse(wxEVT_MOTION, client.x - 3, 3);
    mouse(wxEVT_LEFT_UP, client.x - 3, 3);
    EXPECT_FALSE(view->Dragging());
    EXPECT_EQ(view->InsetPos(), 4);
    ASSERT_EQ(view->GetInsetRect(inset), 4);
    EXPECT_EQ(inset.right, client.x);
    EXPECT_EQ(inset.top, 0);
    StopCurrentLiveEdf(); // the ED&F command used again
    EXPECT_EQ(host.profile.GetProfileInt(L"EDF", L"Pos", 0), 4u);

    // Stopped: a press on the old inset place is the base view's.
    mouse(wxEVT_LEFT_DOWN, client.x - 3, 3);
    EXPECT_FALSE(view->Dragging());
}

TEST_F(EdfViewTest, DisplayChangeReadsTheInsetSizeAgain)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->InsetPercent(), 25);
    host.profile.WriteProfileInt(L"EDF", L"Size", 0);
    ui::Send(view, EdfDisplayChanged{});
    EXPECT_EQ(view->InsetPercent(), 40);
}

TEST_F(EdfViewTest, FusedResultKeepsEveryDepthBandAsSharpAsItsBestFrame)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    std::vector<cv::Mat> frames;
    for (int f = 0; f < 3; ++f) frames.push_back(FocusFrame(slide, f));
    // The first frame is the result at once, pixel for pixel (rows as they came).
    ASSERT_TRUE(FeedSettled(view, frames[0], true));
    cv::Mat shown = ImageMat(view);
    ASSERT_EQ(shown.cols, kW);
    ASSERT_EQ(shown.rows, kH);
    EXPECT_EQ(cv::norm(shown, frames[0], cv::NORM_INF), 0.0);
    // The focus sweeps the other two bands; each settles and is fused once.
    ASSERT_TRUE(FeedSettled(view, frames[1], false));
    ASSERT_TRUE(FeedSettled(view, frames[2], false));
    StopCurrentLiveEdf();
    ASSERT_TRUE(view->HasImage());
    const cv::Mat kept = ImageMat(view);
    const int band = kW / 3, m = 12;
    for (int b = 0; b < 3; ++b) {
        const cv::Rect r(b * band + m, m, band - 2 * m, kH - 2 * m);
        double best = 0;
        for (const cv::Mat& f : frames) best = std::max(best, LaplacianEnergy(f, r));
        EXPECT_GE(LaplacianEnergy(kept, r), 0.8 * best) << "band " << b;
    }
}

TEST_F(EdfViewTest, PauseLetsNoFrameReachTheProcessor)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    wxCommandEvent pause(wxEVT_MENU, cmd::StartPause);
    view->ProcessWindowEventLocally(pause);
    EXPECT_FALSE(view->Capturing());
    wxUpdateUIEvent update(cmd::StartPause);
    view->ProcessWindowEventLocally(update);
    EXPECT_TRUE(update.GetChecked());
    EXPECT_TRUE(update.GetEnabled());
    const cv::Mat frame = FocusFrame(slide, 0);
    for (int i = 0; i < 5; ++i) CEdfView::CaptureCallback(view, frame.data, kW, kH);
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(view->Processor()->QueuedFrames(), 0u);
    EXPECT_EQ(view->ComposedFrames(), 0);
    // The Pause key is the command's accelerator.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_PAUSE;
    key.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(key);
    EXPECT_TRUE(view->Capturing());
    ASSERT_TRUE(FeedSettled(view, frame, true));
}

TEST_F(EdfViewTest, CaptureCallbacksAskOneRepaintUntilItIsDone)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    int redraws = 0;
    // Bound last, so it sees each redraw first.
    view->Bind(ui::MessageTag<ViewRedraw>(), [&](ui::TypedMessageEvent<ViewRedraw>& e) {
        ++redraws;
        e.Skip();
    });
    const cv::Mat frame = FocusFrame(slide, 0);
    std::thread capture([&] {
        for (int i = 0; i < 4; ++i) CEdfView::CaptureCallback(view, frame.data, kW, kH);
    });
    capture.join();
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(redraws, 1); // four frames, one repaint
    CEdfView::CaptureCallback(view, frame.data, kW, kH);
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(redraws, 2); // and the next frame asks again
}

TEST_F(EdfViewTest, FramesOfAnotherSizeThanTheStreamsFirstAreDropped)
{
    // The start picture has the live size given (no grab here); the stream's frames are
    // larger: the first result replaces it by its own size.
    CEdfView* view = Open(kW - 40, kH - 30);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Document().Image()->biWidth, kW - 40);
    const cv::Mat first = FocusFrame(slide, 0);
    ASSERT_TRUE(FeedSettled(view, first, true));
    ASSERT_EQ(view->Document().Image()->biWidth, kW);
    ASSERT_EQ(view->Document().Image()->biHeight, kH);
    EXPECT_EQ(cv::norm(ImageMat(view), first, cv::NORM_INF), 0.0);
    // A change of the stream's size (a ROI): the frames are not fused, the image stays.
    const cv::Mat small = slide(cv::Rect(0, 0, kW / 2, kH / 2)).clone();
    for (int i = 0; i < 8; ++i) {
        CEdfView::CaptureCallback(view, small.data, small.cols, small.rows);
        EXPECT_EQ(view->Processor()->QueuedFrames(), 0u) << i;
    }
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(view->ComposedFrames(), 1);
    EXPECT_EQ(view->Document().Image()->biWidth, kW);
}

TEST_F(EdfViewTest, ProcessorErrorsStopWithTheResultKeptAndShowTheirText)
{
    const struct {
        int code;
        const char* key;
    } cases[] = {{2, "ids_memoryx86"}, {1, "ids_errgeneric"}};
    for (const auto& c : cases) {
        CEdfView* view = Open();
        ASSERT_NE(view, nullptr);
        const cv::Mat frame = FocusFrame(slide, 1);
        ASSERT_TRUE(FeedSettled(view, frame, true));
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        ui::Send(view, ProcessError{c.code, {}});
        EXPECT_FALSE(view->Running()) << c.code;
        ASSERT_TRUE(view->HasImage()) << c.code;
        EXPECT_EQ(cv::norm(ImageMat(view), frame, cv::NORM_INF), 0.0) << c.code;
        ASSERT_EQ(boxes.Count(), 1) << c.code;
        EXPECT_EQ(boxes.Last().text, wxString(lingrel_string(c.key))) << c.code;
    }
}

TEST_F(EdfViewTest, ProcessorFailureOnItsThreadReachesTheViewOnce)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    view->Processor()->faultProbe = [] { throw cv::Exception(cv::Error::StsNoMem, "no memory", "probe", "", 0); };
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    const cv::Mat frame = FocusFrame(slide, 0);
    CEdfView::CaptureCallback(view, frame.data, kW, kH);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !view->Running(); }, 20000));
    ui::test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_memoryx86")));
    EXPECT_TRUE(view->HasImage());
}

TEST_F(EdfViewTest, ALockedImageRefusesToCloseAndFramesFlowAgain)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    view->Document().SetFileLocked(true);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    EXPECT_FALSE(view->Frame()->Close());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_filelock")));
    EXPECT_TRUE(view->Running());
    EXPECT_TRUE(view->Accepting());
    ASSERT_TRUE(FeedSettled(view, FocusFrame(slide, 0), true));
    view->Document().SetFileLocked(false);
}

TEST_F(EdfViewTest, ClosingTheCameraWindowStopsWithTheResultKept)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(FeedSettled(view, FocusFrame(slide, 2), true));
    source->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(view->Source(), nullptr);
    EXPECT_FALSE(view->Running());
    EXPECT_TRUE(view->HasImage());
}

// A callback that passed its test before the stop began is waited for: the stop returns only
// when it has left the view.
TEST_F(EdfViewTest, StopWaitsForACallbackAlreadyInside)
{
    CEdfView* view = Open();
    ASSERT_NE(view, nullptr);
    const cv::Mat frame = FocusFrame(slide, 0);
    std::atomic<bool> returned{false}, held{false};
    // The processor's lock held by another thread until the stop has begun: the callback
    // stops inside, in the processor's intake.
    std::thread holder([&] {
        auto lock = view->Processor()->LockResult();
        held = true;
        while (view->Running()) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    std::thread capture([&] {
        CEdfView::CaptureCallback(view, frame.data, kW, kH);
        returned = true;
    });
    while (view->PendingCallbacks() == 0) std::this_thread::yield();
    EXPECT_FALSE(returned);
    view->StopLiveEdf(true);
    EXPECT_EQ(view->PendingCallbacks(), 0);
    holder.join();
    capture.join();
    EXPECT_TRUE(returned);
}

// Fifty live EDF windows started and stopped while a capture thread hands frames to each:
// a callback past its test while the stop runs never reaches a freed processor, and none is
// inside the view once the stop returned.
TEST_F(EdfViewTest, StartAndStopFiftyTimesWhileFramesFlow)
{
    const cv::Mat frames[2] = {FocusFrame(slide, 0), FocusFrame(slide, 2)};
    for (int round = 0; round < 50; ++round) {
        CEdfFrame* frame = OpenLiveEdfFrame(host.main, source, kW, kH);
        ASSERT_NE(frame, nullptr);
        CEdfView* view = frame->EdfView();
        std::atomic<bool> feeding{true};
        std::atomic<int> calls{0};
        std::thread capture([&] {
            for (int i = 0; feeding; ++i) {
                const cv::Mat& f = frames[(i / 9) % 2];
                CEdfView::CaptureCallback(view, f.data, kW, kH);
                ++calls;
            }
        });
        ui::test::PumpUntil([&] { return view->ComposedFrames() >= 1 && calls > round % 20; }, 20000);
        // With keep (the command, a failure) or without (the window's destruction).
        view->StopLiveEdf(round % 2 == 1);
        EXPECT_FALSE(view->Running()) << round;
        // Callbacks after the stop leave the stopped processor alone.
        const std::size_t left = view->Processor()->QueuedFrames();
        const int before = calls;
        ui::test::PumpUntil([&] { return calls > before + 5; }, 5000);
        EXPECT_EQ(view->Processor()->QueuedFrames(), left) << round;
        feeding = false;
        capture.join();
        EXPECT_TRUE(view->HasImage()) << round;
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    EXPECT_FALSE(LiveEdfRunning());
}

} // namespace edfviewtest
