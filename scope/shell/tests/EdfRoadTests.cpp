/*
 * Runs fusion jobs on the background job thread and checks when a post returns, which code a
 * cancelled job ends with and how quitting stops the thread. WatchedJob supplies the input and
 * records the callback's codes; its latches let a test hold a job at a known point, act, and then
 * release it. The job tests share EdfCancelFlag, where 0 means stop. The last test starts the
 * whole program, drives the wizard by a script and compares the resulting window byte by byte with
 * a direct run.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/aui/tabmdi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "compose/EdfJobs.h"
#include "compose/EdfPropertySheet.h"
#include "res/CommandIds.h"
#include "shell/EdfJob.h"
#include "shell/ShellHosts.h"
#include "ui/testing/DialogDoubles.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"

namespace {

// Opens once and stays open, so a Wait that comes after Open returns at once and neither side has
// to be first.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Open()
    {
        {
            std::lock_guard<std::mutex> hold(m);
            open = true;
        }
        cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [this] { return open; });
    }
};

// Numbers events across threads: the smaller number happened first.
std::atomic<int> g_sequence{0};

// One job of two 32 x 32 frames with a callback that records its codes, can hold the job at
// its first progress report, and marks the moment the job ended.
struct WatchedJob {
    PackedDib frames[2] = {DibAllocate(32, 32, 24), DibAllocate(32, 32, 24)};
    std::vector<std::uint8_t> result = std::vector<std::uint8_t>(DibRowStride(32, 24) * 32);
    EdfJob job;
    std::mutex lock;
    std::vector<int> codes;
    bool holdAtStart = false;
    Latch reached, release, ended;
    int endedAt = 0;

    WatchedJob()
    {
        // Byte 100 becomes 300, cut to 44, in the first frame and 400, cut to 144, in the second.
        // Each WatchedJob gets the same frames, so two finished jobs must give equal results.
        for (int f = 0; f < 2; ++f)
            for (std::size_t i = 0; i < result.size(); ++i) DibPixels(frames[f])[i] = static_cast<BYTE>(i * (f + 3));
        // This pointer comes back to Callback as its context, so the object must stay where it is
        // while the job runs.
        job.replyWindow = this;
        job.width = job.height = 32;
        job.callback = &Callback;
        job.items[0] = DibPixels(frames[0]);
        job.items[1] = DibPixels(frames[1]);
        job.itemCount = 2;
        job.resultPixels = result.data();
        job.params = EdfParams{100, 100, 100};
        job.runFlag = &EdfCancelFlag;
    }
    ~WatchedJob()
    {
        std::free(frames[0]);
        std::free(frames[1]);
    }
    static void* Callback(void*, std::int32_t, std::int32_t, void* context, std::int32_t code)
    {
        auto* self = static_cast<WatchedJob*>(context);
        {
            // The callback runs on the job thread while the test may be reading the codes.
            std::lock_guard<std::mutex> hold(self->lock);
            self->codes.push_back(code);
        }
        if (code == 2 && self->holdAtStart) {
            self->reached.Open();
            // The job thread stands still here until the test opens `release`; later reports with
            // code 2 pass straight through.
            self->release.Wait();
        }
        if (code == 0 || code < 0) {
            // Set before the latch opens, so whoever has waited on `ended` reads the final number.
            self->endedAt = ++g_sequence;
            self->ended.Open();
        }
        return nullptr;
    }
    int Last()
    {
        std::lock_guard<std::mutex> hold(lock);
        // 9999 keeps "no code yet" apart from 0, which means success.
        return codes.empty() ? 9999 : codes.back();
    }
};

struct RunningThread {
    RunningThread() { StartEdfJobThread(); }
    ~RunningThread()
    {
        // A test may have stopped the thread itself. Declared first in each test, this object is
        // destroyed after the jobs, so a test has to see its jobs end before it returns.
        if (EdfJobThreadRunning()) StopEdfJobThread();
    }
};

// The dialog's cancel: stop the job, then two empty passes.
void CancelHandshake()
{
    // A post waits for the job in progress, so once both passes are through, the cancelled job has
    // delivered its last code.
    EdfCancelFlag = 0;
    PostEdfJob(1, nullptr);
    PostEdfJob(1, nullptr);
}

} // namespace

TEST(EdfRoad, APostWhileAJobRunsReturnsOnlyAfterItEnded)
{
    RunningThread thread;
    WatchedJob first, second;
    first.holdAtStart = true;
    PostEdfJob(kEdfMemoryJob, &first.job);
    first.reached.Wait();
    std::atomic<int> postReturnedAt{0};
    // The post blocks until the first job ends, and only this thread can release that job; posting
    // from here would deadlock.
    std::thread poster([&] {
        PostEdfJob(kEdfMemoryJob, &second.job);
        postReturnedAt = ++g_sequence;
    });
    first.release.Open();
    poster.join();
    second.ended.Wait();
    EXPECT_EQ(first.Last(), 0);
    EXPECT_LT(first.endedAt, postReturnedAt.load());
    EXPECT_EQ(second.Last(), 0);
    EXPECT_EQ(second.result, first.result);
}

TEST(EdfRoad, CancelGivesMinus4AndTheNextPostStartsAtOnce)
{
    RunningThread thread;
    WatchedJob cancelled, next;
    cancelled.holdAtStart = true;
    PostEdfJob(kEdfMemoryJob, &cancelled.job);
    cancelled.reached.Wait();
    // The job is held inside its callback, so it cannot finish before the flag is cleared.
    EdfCancelFlag = 0;
    cancelled.release.Open();
    CancelHandshake();
    EXPECT_EQ(cancelled.Last(), EdfCodeCancelled);
    EXPECT_EQ(std::count(cancelled.codes.begin(), cancelled.codes.end(), 0), 0);
    // The flag was left at 0 and the test does not set it again. That this job still ends with 0
    // shows that it does not inherit the earlier cancel.
    PostEdfJob(kEdfMemoryJob, &next.job);
    next.ended.Wait();
    EXPECT_EQ(next.Last(), 0);
}

TEST(EdfRoad, QuittingDuringAJobEndsTheThread)
{
    RunningThread thread;
    WatchedJob job;
    job.holdAtStart = true;
    PostEdfJob(kEdfMemoryJob, &job.job);
    job.reached.Wait();
    // Stopping waits for the running job, which is still held, so it needs a thread of its own.
    std::thread stopper([] { StopEdfJobThread(); });
    while (EdfCancelFlag != 0) std::this_thread::yield();
    // Released only after the stop has cleared the flag; any earlier and the job could finish
    // normally with 0.
    job.release.Open();
    stopper.join();
    EXPECT_FALSE(EdfJobThreadRunning());
    EXPECT_EQ(job.Last(), EdfCodeCancelled);
}

TEST(EdfRoad, TheApplicationsEdfRunsTheWizardAndOpensTheFusedImage)
{
    using namespace shelltest;
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main);
    // Two textured 24-bit windows of one size.
    std::vector<PackedDib> copies;
    for (int f = 0; f < 2; ++f) {
        // A row takes 192 bytes, so i / 192 is the row number. Byte 200 gives (1000 + 11) % 180 =
        // 111 in the first image and 131 in the second.
        PackedDib dib = DibAllocate(64, 48, 24);
        for (std::size_t i = 0; i < DibRowStride(dib) * 48; ++i)
            DibPixels(dib)[i] = static_cast<BYTE>((i * (f + 5) + (i / 192) * 11) % 180);
        // The copies are kept for the direct run at the end, and only they are freed by this test.
        copies.push_back(DibDuplicate(dib));
        ASSERT_TRUE(OpenImageWithInfo(dib, nullptr, nullptr, 0, 1.0, 0, 0));
    }
    wxTheApp->ProcessPendingEvents();
    const std::size_t pages = main->GetNotebook()->GetPageCount();

    // The user takes both images, keeps method 0 with its defaults, and finishes; the wizard
    // keeps one size from page to page, so its buttons stay where they are.
    int kind = -1;
    std::vector<wxSize> sizes;
    auto wizard = std::make_unique<ui::test::ScriptedWizard>();
    wizard->script = [&](CWizardSheet& sheet) {
        auto& edf = dynamic_cast<CEdfPropertySheet&>(sheet);
        kind = edf.kind;
        edf.selectPage->Add(true);
        sizes.push_back(sheet.GetSize());
        for (int i = 0; i < 3; ++i) {
            // A refused page cancels the wizard, and the count of four sizes below then fails.
            if (!sheet.PressNext()) return IDCANCEL;
            sizes.push_back(sheet.GetSize());
        }
        return sheet.PressFinish() ? ID_WIZFINISH : IDCANCEL;
    };
    SendCommand(main, cmd::Edf);
    EXPECT_EQ(wizard->runs, 1);
    wizard.reset();
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(sizes.size(), 4u);
    for (const wxSize& size : sizes) EXPECT_EQ(size, sizes.front());
    // The job runs in the background, so events are pumped until its one new page appears, for at
    // most 30 seconds.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return main->GetNotebook()->GetPageCount() == pages + 1; }, 30000));
    CScopeView* result = OpenStillViews().back();
    ASSERT_TRUE(result->Document().Image());
    EXPECT_EQ(result->Document().Image()->biWidth, 64);
    EXPECT_EQ(result->Document().Image()->biHeight, 48);

    // The window shows the fusion of the two images with the profile's method-0 gains.
    std::vector<std::uint8_t> direct(DibRowStride(64, 24) * 48);
    const std::uint8_t* items[] = {DibPixels(copies[0]), DibPixels(copies[1])};
    // A flag of its own, set to run, keeps this direct call independent of the shared one.
    EdfRunFlag flag{1};
    EdfRunMemoryJob(
        items, 2, 64, 48, direct.data(), 0, EdfParams{107, 125, 93},
        [](void*, std::int32_t, std::int32_t, void*, std::int32_t) -> void* { return nullptr; }, nullptr, &flag);
    // Rows of 192 bytes need no padding, so all 9216 bytes compared are pixels.
    EXPECT_EQ(std::memcmp(DibPixels(result->Document().Image()), direct.data(), direct.size()), 0);
    for (PackedDib copy : copies) std::free(copy);
}
