#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/AppMessages.h"
#include "app/ProgressJob.h"
#include "dialogs/ProgressDlg.h"
#include "ui/Messages.h"
#include "ui/UiTypes.h"

namespace {

// A job that counts its destructions and runs the test's body on its worker.
struct CountedJob : ProgressJob {
    explicit CountedJob(std::atomic<int>& deaths) : deaths(deaths) {}
    std::atomic<int>& deaths;

protected:
    ~CountedJob() override { ++deaths; }
};

// The worker keeps the job alive until it has signalled its end and drops that reference just
// after, on its own thread: once the others are gone, the job dies there, a moment after the
// end was seen. Waits (at most 10 s) for `deaths` to reach 1, and says whether it did, so no
// count is read before the worker let go, and none is written after the test has returned.
bool DiedOnce(const std::atomic<int>& deaths)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (deaths.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return deaths.load() == 1;
}

// Runs `job` under the dialog the way the commands do: the worker's reference, the dialog's,
// and the caller's, dropped when the dialog has ended.
void RunUnderDialog(CountedJob* job, std::function<void(CountedJob*)> body, std::function<void(CProgressDlg&)> atStart)
{
    job->AddRef();
    ASSERT_TRUE(job->StartSuspended([job, body] {
        body(job);
        job->Release();
    }));
    CProgressDlg dialog(nullptr, job);
    if (atStart) wxTheApp->CallAfter([&dialog, atStart] { atStart(dialog); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace

TEST(ProgressDlg, FinishClosesAndEveryReferenceIsReleasedOnce)
{
    std::atomic<int> deaths{0};
    auto* job = new CountedJob(deaths);
    std::atomic<wxWindow*> seenWindow{nullptr};
    // A worker posting 50 and then 101 at once: the dialog shows 50 and closes by itself.
    RunUnderDialog(job,
                   [&](CountedJob* j) {
                       seenWindow = j->progressWindow.load();
                       PostJobProgress(*j, 50);
                       PostJobProgress(*j, 101);
                   },
                   {});
    EXPECT_NE(seenWindow.load(), nullptr);
    EXPECT_TRUE(job->WaitThreadEnd(10000));
    EXPECT_EQ(deaths, 0); // the caller still holds one
    EXPECT_EQ(job->progressWindow.load(), nullptr);
    job->Release();
    EXPECT_TRUE(DiedOnce(deaths));
}

TEST(ProgressDlg, CancelWaitsForTheWorkerWhileDispatching)
{
    std::atomic<int> deaths{0};
    auto* job = new CountedJob(deaths);
    std::mutex lock;
    std::condition_variable signal;
    bool uiAnswered = false, sawCancel = false;
    int cancels = 0;
    RunUnderDialog(
        job,
        [&](CountedJob* j) {
            // Works until cancelled, then needs the user-interface thread once more before it
            // can end: a dialog that stopped dispatching while it waits would never see it.
            while (!j->CancelRequested()) std::this_thread::yield();
            sawCancel = true;
            wxTheApp->CallAfter([&] {
                std::lock_guard<std::mutex> hold(lock);
                uiAnswered = true;
                signal.notify_all();
            });
            std::unique_lock<std::mutex> hold(lock);
            signal.wait_for(hold, std::chrono::seconds(20), [&] { return uiAnswered; });
        },
        [&](CProgressDlg& dialog) {
            // A second Cancel arriving while the first waits is ignored.
            wxTheApp->CallAfter([&] {
                ++cancels;
                dialog.OnCancel();
            });
            ++cancels;
            dialog.OnCancel();
        });
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(uiAnswered);
    EXPECT_TRUE(job->ThreadEnded()); // the dialog ended only after the worker
    EXPECT_TRUE(job->CancelRequested());
    job->Release();
    EXPECT_TRUE(DiedOnce(deaths));
}

TEST(ProgressDlg, NeverResumedJobEndsItsThreadUnrun)
{
    std::atomic<int> deaths{0};
    bool ran = false;
    auto* job = new CountedJob(deaths);
    ASSERT_TRUE(job->StartSuspended([&] { ran = true; }));
    EXPECT_FALSE(job->StartSuspended([] {}));
    job->Release();
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(ran);
}
