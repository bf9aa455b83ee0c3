#include "ui/CommandHandlerIndex.h"

#include <stdexcept>
#include <string>

namespace ui {

namespace {
bool Covers(int first, int last, int id) { return first == wxID_ANY || (id >= first && id <= last); }

// The ids a toolkit entry answers, as a closed range: one id, a range, or every id.
void EntrySpan(const wxDynamicEventTableEntry& entry, int& first, int& last)
{
    if (entry.m_id == wxID_ANY) {
        first = last = wxID_ANY;
    } else if (entry.m_lastId == wxID_ANY) {
        first = last = entry.m_id;
    } else {
        first = entry.m_id;
        last = entry.m_lastId;
    }
}

// The toolkit makes the entry for each bind and deletes it itself only when the hook returns;
// an exception out of the hook leaves it with nobody, so it goes here, handler and data with it.
[[noreturn]] void RefuseOverlap(wxDynamicEventTableEntry& entry, int id)
{
    delete entry.m_callbackUserData; // the toolkit deletes an entry's data apart from the entry
    delete &entry;
    throw std::logic_error("a handler that stays in the toolkit's list and one in the command table answer the "
                           "same event of command " +
                           std::to_string(id) + ": their order would change");
}
} // namespace

CommandHandlerIndex::CommandHandlerIndex(wxEvtHandler& owner) : m_owner(owner)
{
    m_bindingOwn = true;
    m_owner.Bind(wxEVT_MENU, &CommandHandlerIndex::Dispatch, this);
    m_owner.Bind(wxEVT_UPDATE_UI, &CommandHandlerIndex::Dispatch, this);
    m_bindingOwn = false;
}

CommandHandlerIndex::~CommandHandlerIndex()
{
    m_owner.Unbind(wxEVT_MENU, &CommandHandlerIndex::Dispatch, this);
    m_owner.Unbind(wxEVT_UPDATE_UI, &CommandHandlerIndex::Dispatch, this);
}

CommandHandlerIndex::Kind* CommandHandlerIndex::KindOf(wxEventType type)
{
    if (type == wxEVT_MENU) return &m_menu;
    if (type == wxEVT_UPDATE_UI) return &m_update;
    return nullptr;
}

const CommandHandlerIndex::Kind* CommandHandlerIndex::KindOf(wxEventType type) const
{
    return const_cast<CommandHandlerIndex*>(this)->KindOf(type);
}

bool CommandHandlerIndex::Take(wxDynamicEventTableEntry& entry)
{
    if (m_bindingOwn) return true;
    Kind* kind = KindOf(entry.m_eventType);
    if (!kind) return true;
    int first = 0, last = 0;
    EntrySpan(entry, first, last);
    // A handler of another window must stay where the toolkit unbinds it when that window dies.
    const wxEvtHandler* sink = entry.m_fn ? entry.m_fn->GetEvtHandler() : nullptr;
    const bool indexed = entry.m_id != wxID_ANY && entry.m_lastId == wxID_ANY && !entry.m_callbackUserData &&
                         entry.m_fn && (!sink || sink == &m_owner);
    if (!indexed) {
        for (const auto& [id, handlers] : kind->handlers)
            if (!handlers.empty() && Covers(first, last, id)) RefuseOverlap(entry, id);
        kind->kept.push_back({first, last});
        return true;
    }
    for (const Span& span : kind->kept)
        if (Covers(span.first, span.last, entry.m_id)) RefuseOverlap(entry, entry.m_id);
    kind->handlers[entry.m_id].emplace_back(entry.m_fn);
    entry.m_fn = nullptr; // the table owns it now; the toolkit deletes the empty entry
    return false;
}

std::size_t CommandHandlerIndex::HandlerCount(wxEventType type, int id) const
{
    const Kind* kind = KindOf(type);
    if (!kind) return 0;
    const auto found = kind->handlers.find(id);
    return found == kind->handlers.end() ? 0 : found->second.size();
}

void CommandHandlerIndex::Dispatch(wxEvent& event)
{
    const Kind* kind = KindOf(event.GetEventType());
    const auto found = kind->handlers.find(event.GetId());
    if (found == kind->handlers.end()) {
        event.Skip();
        return;
    }
    // The toolkit's own order: the latest bound first, the next only when one skips. A handler
    // may bind another while it runs, so the list is read by position.
    const std::vector<std::unique_ptr<wxEventFunctor>>& handlers = found->second;
    for (std::size_t i = handlers.size(); i-- > 0;) {
        event.Skip(false);
        (*handlers[i])(&m_owner, event);
        if (!event.GetSkipped()) return;
    }
}

} // namespace ui
