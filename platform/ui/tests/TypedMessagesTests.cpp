/*
 * Sends and posts messages whose kind is a C++ type and checks which handler gets them. ui::Send
 * runs the handler before it returns and hands back its result, while ui::Post leaves the payload
 * for the event loop, so those tests must pump. The table handlers of the two frames write into
 * one log, Calls(), which the fixture empties before each test; handlers bound at run time write
 * into locals instead.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"
#include "ui/testing/MessageKindTests.h"

namespace {

struct Step {
    int number = 0;
};
// The unique_ptr makes this kind move-only, so a copy of the payload anywhere on its way would not
// compile.
struct Block {
    std::unique_ptr<std::vector<int>> values;
};
struct Unhandled {
    int number = 0;
};
// Hands more than a number back through a variable of the sender's.
struct Question {
    int asked = 0;
    // Points at a variable of the sender's, which is sound with Send because the handler has run
    // before Send returns; a posted Question could outlive the variable.
    std::string* answer = nullptr;
};

struct Received {
    std::string handler;
    int value;
    std::thread::id thread;
};

// One log for the whole process, built on first use; entries stay until SetUp clears them.
std::vector<Received>& Calls()
{
    static std::vector<Received> calls;
    return calls;
}

void Record(const char* handler, int value) { Calls().push_back({handler, value, std::this_thread::get_id()}); }

// clang-format off
class TypedTestFrame : public wxFrame, public ui::MessageTarget {
public:
    TypedTestFrame() : wxFrame(nullptr, wxID_ANY, "typed messages"), ui::MessageTarget(this) {}

    // The added 100, against 200 in the derived frame, shows in Send's result which handler
    // answered: Step{7} gives 107.
    LRESULT OnStep(const Step& step) { Record("frame.step", step.number); return 100 + step.number; }
    // A null pointer is logged as -1, which keeps a payload that lost its vector apart from an
    // empty vector, logged as 0.
    void OnBlock(const Block& block) { Record("frame.block", block.values ? static_cast<int>(block.values->size()) : -1); }
    void OnQuestion(const Question& question) { *question.answer = "answer to " + std::to_string(question.asked); }

private:
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(TypedTestFrame, wxFrame)
    EVT_MESSAGE(Step, TypedTestFrame::OnStep)
    EVT_MESSAGE(Block, TypedTestFrame::OnBlock)
    EVT_MESSAGE(Question, TypedTestFrame::OnQuestion)
wxEND_EVENT_TABLE()

// Inherits the block handler and replaces the step handler.
class TypedTestDerivedFrame : public TypedTestFrame {
public:
    // Not an override: the name differs, and only the derived event table puts it in place of
    // OnStep.
    LRESULT OnStepAgain(const Step& step) { Record("derived.step", step.number); return 200 + step.number; }

private:
    wxDECLARE_EVENT_TABLE();
};

// Naming TypedTestFrame as the base lets the search go on into its table for kinds not listed
// here. With wxFrame instead, Block would find no handler.
wxBEGIN_EVENT_TABLE(TypedTestDerivedFrame, TypedTestFrame)
    EVT_MESSAGE(Step, TypedTestDerivedFrame::OnStepAgain)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace

class TypedMessages : public ::testing::Test {
protected:
    void SetUp() override { Calls().clear(); }
    // Destroy() on a top-level window only schedules the deletion; idle processing carries it out,
    // so no frame lives on into the next test.
    void TearDown() override { wxTheApp->ProcessIdle(); }
};

TEST_F(TypedMessages, EachKindReachesOnlyItsOwnHandlerAndSendReturnsTheResult)
{
    auto* frame = new TypedTestFrame;
    auto* derived = new TypedTestDerivedFrame;
    auto* plain = new wxFrame(nullptr, wxID_ANY, "no handlers");

    EXPECT_EQ(ui::Send(frame, Step{7}), 107);
    EXPECT_EQ(ui::Send(derived, Step{8}), 208); // replaced
    Block block{std::make_unique<std::vector<int>>(4, 1)};
    EXPECT_EQ(ui::Send(derived, block), 0); // inherited; a void handler gives 0
    ASSERT_TRUE(block.values) << "Send took what the sender still owns";
    EXPECT_EQ(ui::Send(frame, Unhandled{9}), 0); // no handler of that kind
    EXPECT_EQ(ui::Send(plain, Step{10}), 0);     // need not be a message target

    std::string answer;
    ui::Send(frame, Question{11, &answer});
    EXPECT_EQ(answer, "answer to 11");

    // The sends of Unhandled and to the plain frame must leave no entry, and Question writes to
    // its answer only. The size is asserted first because the loop indexes Calls() by the expected
    // length.
    const std::vector<std::pair<std::string, int>> expected{{"frame.step", 7}, {"derived.step", 8}, {"frame.block", 4}};
    ASSERT_EQ(Calls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Calls()[i].handler, expected[i].first) << i;
        EXPECT_EQ(Calls()[i].value, expected[i].second) << i;
    }
    frame->Destroy();
    derived->Destroy();
    plain->Destroy();
}

TEST_F(TypedMessages, ARunTimeHandlerRunsInPlaceOfTheTablesAndGetsThePostedPayload)
{
    auto* frame = new TypedTestFrame;
    std::vector<int> seen;
    // wxWidgets tries handlers bound at run time before the static tables, and this one does not
    // skip, so OnBlock stays silent.
    ui::BindMessage<Block>(frame, [&](const Block& block) { seen = *block.values; });
    ui::BindMessage<Unhandled>(frame, [&](const Unhandled& u) { return u.number * 2; });

    EXPECT_TRUE(ui::Post(frame, Block{std::make_unique<std::vector<int>>(std::vector<int>{3, 1, 4})}));
    ASSERT_TRUE(ui::test::PumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(ui::Send(frame, Unhandled{21}), 42);
    EXPECT_TRUE(Calls().empty()) << "the table's block handler ran as well";
    frame->Destroy();
}

TEST_F(TypedMessages, AnObserverThatSkipsLetsTheWindowsOwnHandlerRunAfterIt)
{
    auto* frame = new TypedTestFrame;
    std::vector<std::string> order;
    // Binding to the tag gives the handler the event itself, which is what makes Skip() possible.
    // The result 104 is then the table handler's, 100 + 4.
    frame->Bind(ui::MessageTag<Step>(), [&](ui::TypedMessageEvent<Step>& event) {
        order.push_back("observer " + std::to_string(event.Payload().number));
        event.Skip();
    });
    EXPECT_EQ(ui::Send(frame, Step{4}), 104);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].handler, "frame.step");
    EXPECT_EQ(order, (std::vector<std::string>{"observer 4"}));
    frame->Destroy();
}

TEST_F(TypedMessages, PostingToWhatIsNoLiveTargetReturnsFalse)
{
    // Has to rise by one for each payload even when the post is refused: to 1 after the plain
    // frame, to 2 after the null target.
    int destroyed = 0;
    using Payload = ui::test::Counted<Step>;
    auto* plain = new wxFrame(nullptr, wxID_ANY, "not a message target");
    EXPECT_FALSE(ui::Post(plain, Payload(&destroyed)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(ui::Post(nullptr, Payload(&destroyed)));
    EXPECT_EQ(destroyed, 2);
    plain->Destroy();
    // Would run anything the refused posts had queued after all; the count must still be 2.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(TypedMessages, SendingFromAWorkerThreadIsRefused)
{
    auto* frame = new TypedTestFrame;
    // Starts at -1 so that the 0 expected below can only come from the refused Send.
    LRESULT result = -1;
    // The failure is raised on the worker, which the plain EXPECT_NONFATAL_FAILURE would not
    // catch. The join belongs inside the statement, so that the failure has happened before the
    // macro looks for it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            std::thread worker([&] { result = ui::Send(frame, Step{1}); });
            worker.join();
        },
        "user-interface thread");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Calls().empty());
    frame->Destroy();
}

// The mechanism's own life tests, over a kind with a block and a kind by value.
using TestMessageKinds = ::testing::Types<Step, Block>;
INSTANTIATE_TYPED_TEST_SUITE_P(Test, MessageKindLife, TestMessageKinds);
