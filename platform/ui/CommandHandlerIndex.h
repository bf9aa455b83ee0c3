// The command and update handlers of a window that carries hundreds of commands, found by
// command id in one table.
//
// The toolkit keeps every handler bound to a window in one list and walks that list, entry by
// entry, for every event that reaches the window: a main frame with a few hundred commands
// then compares a few hundred entries for each update event of each toolbar button on every
// idle pass, and again for every other event that passes through it. A window owning an index
// hands it the toolkit's bind hook:
//
//   class CFrame : public wxFrame {
//       ui::CommandHandlerIndex m_handlers{*this};   // first member: it sees every later Bind
//       bool OnDynamicBind(wxDynamicEventTableEntry& entry) override { return m_handlers.Take(entry); }
//   };
//
// Its code binds each command's handlers as usual, one id each. A handler of one id for a menu
// command or an update event goes into the table; the window keeps one entry of its own per
// event type in the toolkit's list, which finds the id's handlers in the table and runs them
// as the toolkit would have: the latest bound first, the next only when one skips the event,
// and the event passed on unhandled when none takes it. Handlers over a range of ids, handlers
// carrying user data and handlers of another window (which the toolkit unbinds when that
// window dies) stay in the toolkit's list.
//
// Order matters only between handlers that can answer the same event; so a handler left in the
// toolkit's list that covers an id the table holds (for the same event type) is refused with an
// exception when it is bound, whichever came first. Handlers in the table stay bound for the
// window's lifetime: Unbind does not reach them.
#pragma once

#include <wx/event.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ui {

class CommandHandlerIndex {
public:
    explicit CommandHandlerIndex(wxEvtHandler& owner);
    ~CommandHandlerIndex();
    CommandHandlerIndex(const CommandHandlerIndex&) = delete;
    CommandHandlerIndex& operator=(const CommandHandlerIndex&) = delete;

    // The owner's OnDynamicBind: false when the table took the handler (the toolkit then keeps
    // no entry of it), true when it stays in the toolkit's list.
    bool Take(wxDynamicEventTableEntry& entry);

    // Handlers the table holds for this event type and id.
    std::size_t HandlerCount(wxEventType type, int id) const;

private:
    struct Span {
        int first;
        int last;
    };
    struct Kind {
        std::unordered_map<int, std::vector<std::unique_ptr<wxEventFunctor>>> handlers;
        // What of this type stays in the toolkit's list, for the overlap check.
        std::vector<Span> kept;
    };

    Kind* KindOf(wxEventType type);
    const Kind* KindOf(wxEventType type) const;
    void Dispatch(wxEvent& event);

    wxEvtHandler& m_owner;
    Kind m_menu;
    Kind m_update;
    bool m_bindingOwn = false;
};

} // namespace ui
