/*
 * Exercises Windows-style posting and sending of messages to wx windows. The test windows route
 * numbers to handlers through EVT_WMU tables, and each handler goes through Record, which appends
 * the call to one shared list and returns a number that tells which handler ran. Sent messages are
 * checked at once; posted ones need the event loop, so the tests pump until enough calls have
 * arrived and then read the list. The fixture empties the list before each test and runs idle
 * processing afterwards, which deletes the destroyed frames and dialogs.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"

namespace {

constexpr UINT WMU_TEST_FIRST = WM_USER + 101;
constexpr UINT WMU_TEST_SECOND = WM_USER + 102;
constexpr UINT WMU_TEST_UNHANDLED = WM_USER + 999;

// The handler name is a string literal, so a record stays readable after its window is gone. The
// thread is kept to show where the handler ran.
struct Received {
    const char* handler;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
};

// Handler calls of every test window, kept outside the windows so that calls after a
// window's death would still be seen.
std::vector<Received>& Calls()
{
    // There is no lock: the handlers are expected on the UI thread, the same one on which the
    // tests read the list.
    static std::vector<Received> calls;
    return calls;
}

LRESULT Record(const char* handler, WPARAM w, LPARAM l, LRESULT result)
{
    Calls().push_back({handler, w, l, std::this_thread::get_id()});
    return result;
}

// clang-format off
class MessageTestFrame : public wxFrame, public ui::MessageTarget {
public:
    // wxFrame comes first in the base list, so the window part is already constructed when
    // MessageTarget receives it.
    MessageTestFrame() : wxFrame(nullptr, wxID_ANY, "messages"), ui::MessageTarget(this) {}

    LRESULT OnFirst(WPARAM w, LPARAM l) { return Record("frame.first", w, l, 11); }
    LRESULT OnSecond(WPARAM w, LPARAM l) { return Record("frame.second", w, l, 12); }
    // Member form, as MFC-shaped classes post to themselves.
    BOOL PostToSelf(WPARAM w) { return PostMessage(WMU_TEST_FIRST, w); }

private:
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(MessageTestFrame, wxFrame)
    EVT_WMU(WMU_TEST_FIRST, MessageTestFrame::OnFirst)
    EVT_WMU(WMU_TEST_SECOND, MessageTestFrame::OnSecond)
wxEND_EVENT_TABLE()

// Inherits the first handler and replaces the second.
class MessageTestDerivedFrame : public MessageTestFrame {
public:
    LRESULT OnSecondAgain(WPARAM w, LPARAM l) { return Record("derived.second", w, l, 32); }

private:
    wxDECLARE_EVENT_TABLE();
};

// Only the second message is listed. A lookup for WMU_TEST_FIRST finds nothing here and goes on to
// the table of MessageTestFrame, the parent named in the macro.
wxBEGIN_EVENT_TABLE(MessageTestDerivedFrame, MessageTestFrame)
    EVT_WMU(WMU_TEST_SECOND, MessageTestDerivedFrame::OnSecondAgain)
wxEND_EVENT_TABLE()

// The same number means something else here.
class MessageTestDialog : public wxDialog, public ui::MessageTarget {
public:
    MessageTestDialog() : wxDialog(nullptr, wxID_ANY, "dialog"), ui::MessageTarget(this) {}
    // Answers the number that MessageTestFrame gives to OnFirst; the result 21 instead of 11 tells
    // them apart.
    LRESULT OnLevel(WPARAM w, LPARAM l) { return Record("dialog.level", w, l, 21); }

private:
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(MessageTestDialog, wxDialog)
    EVT_WMU(WMU_TEST_FIRST, MessageTestDialog::OnLevel)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace

class Messages : public ::testing::Test {
protected:
    void SetUp() override { Calls().clear(); }
    void TearDown() override { wxTheApp->ProcessIdle(); }
};

TEST_F(Messages, PostedFromAWorkerThreadReachTheHandlerOnTheUiThreadInOrder)
{
    auto* frame = new MessageTestFrame;
    // Fetched before the worker starts, so the worker only passes the value on and does not call
    // into the window for it.
    const HWND hwnd = frame->GetSafeHwnd();
    BOOL posted[3] = {};
    std::thread worker([&] {
        posted[0] = ::PostMessage(frame, WMU_TEST_FIRST, 1, -2);
        // The extreme values show that both parameters keep their full pointer width on the way
        // through the queue; a cut to 32 bits would change them.
        posted[1] = ::PostMessage(frame, WMU_TEST_SECOND, UINTPTR_MAX, INTPTR_MIN);
        posted[2] = PostMessageW(hwnd, WMU_TEST_FIRST, 3, INTPTR_MAX);
    });
    // Must be read before join(): a joined thread reports the empty id, and the comparison with
    // worker_id below would then prove nothing.
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    EXPECT_TRUE(posted[0] && posted[1] && posted[2]);
    ASSERT_TRUE(ui::test::PumpUntil([] { return Calls().size() >= 3; }));

    ASSERT_EQ(Calls().size(), 3u);
    // The thread is left empty here because it is compared separately, against the UI thread and
    // the worker.
    const Received expected[] = {
        {"frame.first", 1, -2, {}}, {"frame.second", UINTPTR_MAX, INTPTR_MIN, {}}, {"frame.first", 3, INTPTR_MAX, {}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(Calls()[i].handler, expected[i].handler) << i;
        EXPECT_EQ(Calls()[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(Calls()[i].lParam, expected[i].lParam) << i;
        EXPECT_EQ(Calls()[i].thread, std::this_thread::get_id()) << i;
        EXPECT_NE(Calls()[i].thread, worker_id) << i;
    }
    frame->Destroy();
}

TEST_F(Messages, TheSameNumberRoutesToEachClassesOwnHandlerAndSendReturnsItsResult)
{
    auto* frame = new MessageTestFrame;
    auto* derived = new MessageTestDerivedFrame;
    auto* dialog = new MessageTestDialog;

    // Each result names its handler: 11 and 12 belong to the frame, 21 to the dialog and 32 to the
    // derived frame, while 0 means that no handler took the message.
    EXPECT_EQ(::SendMessage(frame, WMU_TEST_FIRST, 5, 6), 11);
    EXPECT_EQ(::SendMessage(dialog, WMU_TEST_FIRST, 7, 8), 21);
    EXPECT_EQ(::SendMessage(derived, WMU_TEST_FIRST, 0, 0), 11);  // inherited
    EXPECT_EQ(::SendMessage(derived, WMU_TEST_SECOND, 0, 0), 32); // replaced
    EXPECT_EQ(frame->SendMessage(WMU_TEST_SECOND, 9, 10), 12);
    EXPECT_EQ(::SendMessage(dialog, WMU_TEST_SECOND, 0, 0), 0); // no handler there
    EXPECT_EQ(::SendMessage(frame, WMU_TEST_UNHANDLED, 0, 0), 0);

    const std::vector<std::pair<std::string, WPARAM>> expected{
        {"frame.first", 5}, {"dialog.level", 7}, {"frame.first", 0}, {"derived.second", 0}, {"frame.second", 9}};
    // Seven messages were sent, but the two without a handler leave no record, so five remain.
    ASSERT_EQ(Calls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The expected name is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(Calls()[i].handler, expected[i].first) << i;
        EXPECT_EQ(Calls()[i].wParam, expected[i].second) << i;
    }

    // Posted: the same routing, later.
    Calls().clear();
    EXPECT_TRUE(::PostMessage(dialog, WMU_TEST_FIRST, 1, 0));
    EXPECT_TRUE(frame->PostToSelf(2));
    EXPECT_TRUE(Calls().empty()) << "a posted message ran before the loop";
    ASSERT_TRUE(ui::test::PumpUntil([] { return Calls().size() >= 2; }));
    EXPECT_STREQ(Calls()[0].handler, "dialog.level");
    EXPECT_STREQ(Calls()[1].handler, "frame.first");

    frame->Destroy();
    derived->Destroy();
    dialog->Destroy();
}

TEST_F(Messages, PostingToADestroyedWindowIsHarmless)
{
    auto* frame = new MessageTestFrame;
    // Keeps the address for a post after the window has been deleted; from then on it must not be
    // dereferenced.
    wxWindow* const dead = frame;
    const HWND deadHandle = frame->GetSafeHwnd();
    // On their way when the window goes: one reaches the loop while the window waits to be
    // deleted, the other only after it is gone.
    EXPECT_TRUE(::PostMessage(frame, WMU_TEST_FIRST, 1, 0));
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(::PostMessage(frame, WMU_TEST_FIRST, 1, 0)) << "not deleted yet";
    wxTheApp->ProcessIdle(); // deletes it

    EXPECT_FALSE(::PostMessage(dead, WMU_TEST_FIRST, 2, 0));
    EXPECT_EQ(PostMessageW(deadHandle, WMU_TEST_FIRST, 3, 0), 0);
    // Never windows of ours at all.
    int notAWindow = 0;
    EXPECT_EQ(PostMessageW(nullptr, WMU_TEST_FIRST, 4, 0), 0);
    // A non-null pointer is not enough: the address of a local int has to be refused like null.
    EXPECT_EQ(PostMessageW(&notAWindow, WMU_TEST_FIRST, 5, 0), 0);
    // A real, living window is refused too when it does not derive from ui::MessageTarget.
    auto* plain = new wxFrame(nullptr, wxID_ANY, "not a message target");
    EXPECT_FALSE(::PostMessage(plain, WMU_TEST_FIRST, 6, 0));
    plain->Destroy();

    // A live window posted after all this still gets its message, and only that one.
    auto* other = new MessageTestFrame;
    EXPECT_TRUE(::PostMessage(other, WMU_TEST_FIRST, 7, 0));
    ASSERT_TRUE(ui::test::PumpUntil([] { return !Calls().empty(); }));
    // One more round after the first arrival, so that a stray message still queued would show up
    // in the count. The list has not been cleared since the test began, so a size of one also
    // proves that neither post accepted by the first frame reached its handler.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].wParam, 7u);
    other->Destroy();
}

TEST_F(Messages, TheCameraLibraryFindsPostMessageWInTheProgram)
{
    using PostFn = int (*)(void*, unsigned, std::uintptr_t, std::intptr_t);
    // RTLD_DEFAULT searches the symbols visible to the whole process, so this finds the function
    // only if the program exports it under its plain, unmangled name.
    auto found = reinterpret_cast<PostFn>(dlsym(RTLD_DEFAULT, "PostMessageW"));
    ASSERT_NE(found, nullptr) << "PostMessageW is not exported from the program";
    auto* frame = new MessageTestFrame;
    EXPECT_NE(found(frame->GetSafeHwnd(), WMU_TEST_SECOND, 42, 43), 0);
    ASSERT_TRUE(ui::test::PumpUntil([] { return !Calls().empty(); }));
    EXPECT_STREQ(Calls()[0].handler, "frame.second");
    EXPECT_EQ(Calls()[0].lParam, 43);
    frame->Destroy();
}

TEST_F(Messages, SendingFromAWorkerThreadIsRefused)
{
    auto* frame = new MessageTestFrame;
    // Starts at -1 so that the 0 expected below must come from the refused call.
    LRESULT result = -1;
    // The failure is raised on the worker thread, and the plain macro catches only those of the
    // current one. The join belongs inside the block so that the failure has happened before the
    // macro stops listening.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            std::thread worker([&] { result = ::SendMessage(frame, WMU_TEST_FIRST, 0, 0); });
            worker.join();
        },
        "user-interface thread");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Calls().empty());
    frame->Destroy();
}
