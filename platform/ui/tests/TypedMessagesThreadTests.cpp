/*
 * Posts messages from a worker thread and checks what reaches the window on the user-interface
 * thread. The first test mixes typed and numbered messages and compares order, values and thread;
 * the second closes the window while posts still come in and counts the payloads left. The
 * handlers run only when the main thread pumps the loop or processes pending events.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"

namespace {

constexpr UINT WMU_THREAD_NUMBERED = WM_USER + 202;

struct ThreadStep {
    int number = 0;
};
struct ThreadBlock {
    std::unique_ptr<std::vector<int>> values;
};

struct Arrival {
    std::string handler;
    int value;
    std::thread::id thread;
};

// clang-format off
class ThreadTestFrame : public wxFrame, public ui::MessageTarget {
public:
    ThreadTestFrame() : wxFrame(nullptr, wxID_ANY, "typed messages from threads"), ui::MessageTarget(this) {}

    // Filled by the handlers and read by the test on the main thread, which is why it has no lock.
    std::vector<Arrival> arrivals;

private:
    void OnStep(const ThreadStep& step) { arrivals.push_back({"step", step.number, std::this_thread::get_id()}); }
    void OnBlock(const ThreadBlock& block)
    {
        // Dereferences without a check, so a ThreadBlock posted to this frame must carry a vector.
        arrivals.push_back({"block", static_cast<int>(block.values->size()), std::this_thread::get_id()});
    }
    LRESULT OnNumbered(WPARAM w, LPARAM)
    {
        arrivals.push_back({"numbered", static_cast<int>(w), std::this_thread::get_id()});
        return 0;
    }
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(ThreadTestFrame, wxFrame)
    EVT_MESSAGE(ThreadStep, ThreadTestFrame::OnStep)
    EVT_MESSAGE(ThreadBlock, ThreadTestFrame::OnBlock)
    EVT_WMU(WMU_THREAD_NUMBERED, ThreadTestFrame::OnNumbered)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace

TEST(TypedMessagesThreads, PostedFromAWorkerThreadArriveOnTheUiThreadInPostingOrderAmongNumberedOnes)
{
    auto* frame = new ThreadTestFrame;
    // Plain bools are enough: the worker writes them and the main thread reads them only after the
    // join.
    bool posted[5] = {};
    std::thread worker([&] {
        posted[0] = ui::Post(frame, ThreadStep{1});
        posted[1] = ::PostMessage(frame, WMU_THREAD_NUMBERED, 2, 0) == TRUE;
        posted[2] = ui::Post(frame, ThreadBlock{std::make_unique<std::vector<int>>(3, 0)});
        posted[3] = PostMessageW(frame, WMU_THREAD_NUMBERED, 4, 0) != 0;
        posted[4] = ui::Post(frame, ThreadStep{5});
    });
    // Taken before the join, because a joined thread has the empty id and the comparison below
    // would then prove nothing.
    const std::thread::id workerId = worker.get_id();
    worker.join();
    for (bool ok : posted) EXPECT_TRUE(ok);
    EXPECT_TRUE(frame->arrivals.empty()) << "a posted message ran before the loop";
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->arrivals.size() >= 5; }));

    // The values are also the posting positions 1 to 5; the block gets its 3 from the size of its
    // vector.
    const std::vector<std::pair<std::string, int>> expected{
        {"step", 1}, {"numbered", 2}, {"block", 3}, {"numbered", 4}, {"step", 5}};
    ASSERT_EQ(frame->arrivals.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frame->arrivals[i].handler, expected[i].first) << i;
        EXPECT_EQ(frame->arrivals[i].value, expected[i].second) << i;
        EXPECT_EQ(frame->arrivals[i].thread, std::this_thread::get_id()) << i;
        EXPECT_NE(frame->arrivals[i].thread, workerId) << i;
    }
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(TypedMessagesThreads, PayloadsPostedWhileTheWindowClosesAreEachDestroyedOnce)
{
    // A worker keeps posting blocks while the window goes: every block is destroyed exactly
    // once, delivered or not, and none is delivered to the dead window.
    struct Counting {
        std::shared_ptr<int> alive; // counts the blocks still somewhere
    };
    auto* frame = new ThreadTestFrame;
    // Each payload holds a copy of this pointer, so use_count() is 1 plus the number of blocks
    // still alive. The int itself is not used.
    auto blocks = std::make_shared<int>(0);
    int delivered = 0;
    ui::BindMessage<Counting>(frame, [&](const Counting&) { ++delivered; });
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread worker([&] {
        // The bound keeps the queue finite if the main thread is slow to set stop.
        for (int i = 0; i < 2000 && !stop; ++i)
            if (ui::Post(frame, Counting{blocks})) ++accepted;
    });
    // Waiting for a first delivery makes sure the window was receiving before it closes. The
    // answer is checked only after the join, since an ASSERT returning here would destroy a
    // joinable thread and end the program.
    const bool someDelivered = ui::test::PumpUntil([&] { return delivered > 0; });
    frame->Destroy();
    wxTheApp->ProcessIdle();
    stop = true;
    worker.join();
    // Comes after the join, so nothing can be queued behind it and the count below is final.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(someDelivered);
    EXPECT_EQ(blocks.use_count(), 1) << "a block was never destroyed";
    EXPECT_GT(accepted.load(), 0);
    // Blocks accepted but still queued when the window went are never delivered, so the two
    // numbers may differ.
    EXPECT_LE(delivered, accepted.load());
}
