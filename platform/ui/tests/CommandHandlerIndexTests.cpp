/*
 * Checks that a command handler index finds the same handlers for menu and update events, in the
 * same order and with the same outcome, as wx's own dispatch. A handler object passes each Bind to
 * its index, which either takes the entry into its table or leaves it with wx. The first test
 * sends the same events to a plain and to an indexed handler and compares what they did. The
 * others cover the border between table and toolkit: overlapping ids are refused with an
 * exception, and methods of another handler object stay with wx.
 */
#include <gtest/gtest.h>

#include <wx/event.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/CommandHandlerIndex.h"

namespace {

// Holds the index as a member and feeds it through OnDynamicBind, so tests bind with the ordinary
// Bind calls.
class IndexedHandler final : public wxEvtHandler {
public:
    ui::CommandHandlerIndex index{*this};

private:
    // wx asks this before it stores a new entry and drops the entry on false, so the result of
    // Take decides which side keeps the handler.
    bool OnDynamicBind(wxDynamicEventTableEntry& entry) override { return index.Take(entry); }
};

// Derives from wxEvtHandler because wx then keeps track of bindings to its methods and removes
// them when it is destroyed.
class Sink final : public wxEvtHandler {
public:
    explicit Sink(std::vector<std::string>& log) : m_log(log) {}
    void OnMenu(wxCommandEvent&) { m_log.push_back("sink"); }

private:
    std::vector<std::string>& m_log;
};

// The same handlers on any handler object; each writes its name to the log.
void BindAll(wxEvtHandler& h, std::vector<std::string>& log)
{
    // The handlers keep a reference to the log, so the tests declare the log before the handler
    // object and it outlives them.
    h.Bind(
        wxEVT_MENU, [&log](wxCommandEvent&) { log.push_back("menu 10"); }, 10);
    // Two update rules of one id: the later one passes the event on to the earlier.
    h.Bind(
        wxEVT_UPDATE_UI,
        [&log](wxUpdateUIEvent& e) {
            log.push_back("update 11 first");
            e.Enable(false);
        },
        11);
    // wx tries the handler bound last first. This one skips, so the first rule runs too and the
    // event ends up both checked and disabled.
    h.Bind(
        wxEVT_UPDATE_UI,
        [&log](wxUpdateUIEvent& e) {
            log.push_back("update 11 second");
            e.Check(true);
            e.Skip();
        },
        11);
    // Two menu handlers of one id: the later one takes it and the earlier never runs.
    h.Bind(
        wxEVT_MENU, [&log](wxCommandEvent&) { log.push_back("menu 12 first"); }, 12);
    h.Bind(
        wxEVT_MENU, [&log](wxCommandEvent&) { log.push_back("menu 12 second"); }, 12);
    // Nothing else is bound to this id, so after the skip the event counts as not processed
    // although a handler ran.
    h.Bind(
        wxEVT_MENU,
        [&log](wxCommandEvent& e) {
            log.push_back("menu 13 skips");
            e.Skip();
        },
        13);
    h.Bind(
        wxEVT_MENU, [&log](wxCommandEvent& e) { log.push_back("range " + std::to_string(e.GetId())); }, 100, 110);
    h.Bind(wxEVT_BUTTON, [&log](wxCommandEvent& e) { log.push_back("button " + std::to_string(e.GetId())); });
}

// The two set flags tell whether a rule touched the state at all, which the values alone cannot: a
// false may also be the default. For other events all four stay false.
struct Outcome {
    bool processed = false;
    std::vector<std::string> log;
    bool enabled = false, setEnabled = false, checked = false, setChecked = false;
};

// The log must be the one the object's handlers write to. It is cleared first, so the outcome
// holds the calls of this event alone.
Outcome Send(wxEvtHandler& h, std::vector<std::string>& log, wxEventType type, int id)
{
    log.clear();
    Outcome out;
    if (type == wxEVT_UPDATE_UI) {
        wxUpdateUIEvent e(id);
        out.processed = h.ProcessEvent(e);
        out.setEnabled = e.GetSetEnabled();
        out.enabled = e.GetEnabled();
        out.setChecked = e.GetSetChecked();
        out.checked = e.GetChecked();
    } else {
        wxCommandEvent e(type, id);
        out.processed = h.ProcessEvent(e);
    }
    out.log = log;
    return out;
}

TEST(CommandHandlerIndex, EveryIdReachesItsOwnHandlersAsTheToolkitWouldCallThem)
{
    std::vector<std::string> plainLog, indexedLog;
    wxEvtHandler plain;
    IndexedHandler indexed;
    BindAll(plain, plainLog);
    BindAll(indexed, indexedLog);
    // The one-id handlers of menu and update events sit in the table; ranges stay with the toolkit.
    EXPECT_EQ(indexed.index.HandlerCount(wxEVT_MENU, 10), 1u);
    // Both handlers of an id are kept in the table, also where the earlier one never gets its
    // turn, as with menu id 12.
    EXPECT_EQ(indexed.index.HandlerCount(wxEVT_UPDATE_UI, 11), 2u);
    EXPECT_EQ(indexed.index.HandlerCount(wxEVT_MENU, 12), 2u);
    EXPECT_EQ(indexed.index.HandlerCount(wxEVT_MENU, 105), 0u);

    // Ids are also sent with the event type they are not bound for: 10 has no update rule and 11
    // no menu handler, so a table that mixed the types up would show here. 105 lies in the range
    // 100 to 110, and 999 is not bound at all.
    const struct {
        wxEventType type;
        int id;
        bool processed;
        std::vector<std::string> log;
    } rows[] = {
        {wxEVT_MENU, 10, true, {"menu 10"}},
        {wxEVT_UPDATE_UI, 11, true, {"update 11 second", "update 11 first"}},
        {wxEVT_MENU, 12, true, {"menu 12 second"}},
        {wxEVT_MENU, 13, false, {"menu 13 skips"}},
        {wxEVT_MENU, 105, true, {"range 105"}},
        {wxEVT_MENU, 999, false, {}},
        {wxEVT_UPDATE_UI, 10, false, {}},
        {wxEVT_MENU, 11, false, {}},
        {wxEVT_BUTTON, 10, true, {"button 10"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.id));
        const Outcome want = Send(plain, plainLog, row.type, row.id);
        const Outcome got = Send(indexed, indexedLog, row.type, row.id);
        // The toolkit's own dispatch is the reference; the rows pin what it does.
        EXPECT_EQ(want.processed, row.processed);
        // A change in the toolkit's own order would fail here, apart from a fault in the index,
        // which fails in the comparisons below.
        EXPECT_EQ(want.log, row.log);
        EXPECT_EQ(got.processed, want.processed);
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.setEnabled, want.setEnabled);
        EXPECT_EQ(got.enabled, want.enabled);
        EXPECT_EQ(got.setChecked, want.setChecked);
        EXPECT_EQ(got.checked, want.checked);
    }
}

// The handler takes its event as auto&, so one template serves every event type; these handlers
// are bound but never called.
template <class Tag> void BindId(wxEvtHandler& h, const Tag& type, int id)
{
    h.Bind(
        type, [](auto&) {}, id);
}
template <class Tag> void BindRange(wxEvtHandler& h, const Tag& type, int first, int last)
{
    h.Bind(
        type, [](auto&) {}, first, last);
}
template <class Tag> void BindEvery(wxEvtHandler& h, const Tag& type)
{
    h.Bind(type, [](auto&) {});
}

TEST(CommandHandlerIndex, AHandlerLeftWithTheToolkitOverAnIdOfTheTableIsRefused)
{
    // The order of the two binds makes no difference, the event type does. Ranges include both
    // ends: id 40 clashes with 40 to 60, while 61 lies just outside.
    const struct {
        const char* name;
        std::function<void(wxEvtHandler&)> bind;
        bool refused;
    } rows[] = {
        {"id, then a range over it",
         [](wxEvtHandler& h) {
             BindId(h, wxEVT_MENU, 50);
             BindRange(h, wxEVT_MENU, 40, 60);
         },
         true},
        {"range, then an id inside it",
         [](wxEvtHandler& h) {
             BindRange(h, wxEVT_UPDATE_UI, 40, 60);
             BindId(h, wxEVT_UPDATE_UI, 40);
         },
         true},
        {"every id, then one id",
         [](wxEvtHandler& h) {
             BindEvery(h, wxEVT_MENU);
             BindId(h, wxEVT_MENU, 7);
         },
         true},
        {"one id, then every id",
         [](wxEvtHandler& h) {
             BindId(h, wxEVT_UPDATE_UI, 7);
             BindEvery(h, wxEVT_UPDATE_UI);
         },
         true},
        {"a range beside the id",
         [](wxEvtHandler& h) {
             BindId(h, wxEVT_MENU, 61);
             BindRange(h, wxEVT_MENU, 40, 60);
         },
         false},
        {"a range over the id for the other event type",
         [](wxEvtHandler& h) {
             BindId(h, wxEVT_MENU, 50);
             BindRange(h, wxEVT_UPDATE_UI, 40, 60);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so that binds of an earlier row cannot cause the clash.
        IndexedHandler h;
        bool refused = false;
        // The exception comes out of Bind itself. A row only says that one of its two binds was
        // refused, not which.
        try {
            row.bind(h);
        } catch (const std::logic_error&) {
            refused = true;
        }
        EXPECT_EQ(refused, row.refused);
    }
}

TEST(CommandHandlerIndex, AnotherHandlersMethodStaysWhereTheToolkitUnbindsItWhenThatHandlerDies)
{
    std::vector<std::string> log;
    IndexedHandler indexed;
    auto sink = std::make_unique<Sink>(log);
    // The method belongs to another object, which may die before the one it is bound on.
    indexed.Bind(wxEVT_MENU, &Sink::OnMenu, sink.get(), 20);
    EXPECT_EQ(indexed.index.HandlerCount(wxEVT_MENU, 20), 0u);
    wxCommandEvent first(wxEVT_MENU, 20);
    EXPECT_TRUE(indexed.ProcessEvent(first));
    EXPECT_EQ(log, std::vector<std::string>{"sink"});
    // The sink's destructor makes wx drop the binding. An entry held in the table would still
    // point at the deleted object when the second event arrives.
    sink.reset();
    log.clear();
    wxCommandEvent second(wxEVT_MENU, 20);
    EXPECT_FALSE(indexed.ProcessEvent(second));
    EXPECT_TRUE(log.empty());
}

} // namespace
