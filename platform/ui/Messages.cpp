#include "ui/Messages.h"

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <mutex>
#include <unordered_map>

namespace ui {

wxDEFINE_EVENT(wxEVT_WMU, MessageEvent);

MessageEvent::MessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
    : wxEvent(static_cast<int>(message), wxEVT_WMU), m_wParam(wParam), m_lParam(lParam)
{
}

namespace {

// The windows that may receive posted messages. Each registration gets a new serial, so a
// message posted to a window that died cannot reach a new window built at the same address.
struct LiveTargets {
    std::mutex mutex;
    std::unordered_map<const void*, std::uint64_t> serials;
    std::uint64_t nextSerial = 1;
    std::unordered_map<UINT, void (*)(WPARAM, LPARAM)> undelivered;
};

// Never destroyed: threads may still post while the process exits.
LiveTargets& Targets()
{
    static auto* targets = new LiveTargets;
    return *targets;
}

// A message on its way: who it is for, and which life of that address.
class PostedMessageEvent : public wxEvent {
public:
    PostedMessageEvent(const void* target, std::uint64_t serial, UINT message, WPARAM wParam, LPARAM lParam);
    wxEvent* Clone() const override { return new PostedMessageEvent(*this); }
    // Thread messages, not user input: a wxYieldFor that lets only input through keeps them.
    wxEventCategory GetEventCategory() const override { return wxEVT_CATEGORY_THREAD; }

    const void* target;
    std::uint64_t serial;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

wxDEFINE_EVENT(wxEVT_WMU_POSTED, PostedMessageEvent);

PostedMessageEvent::PostedMessageEvent(const void* to, std::uint64_t life, UINT msg, WPARAM w, LPARAM l)
    : wxEvent(0, wxEVT_WMU_POSTED), target(to), serial(life), message(msg), wParam(w), lParam(l)
{
}

// Receives every posted message on the user-interface thread (one queue, so messages keep
// the order they were posted in) and hands it to its window if that window still lives.
class PostedMessageSink : public wxEvtHandler {
public:
    PostedMessageSink() { Bind(wxEVT_WMU_POSTED, &PostedMessageSink::Deliver, this); }

private:
    void Deliver(PostedMessageEvent& posted)
    {
        void (*undelivered)(WPARAM, LPARAM) = nullptr;
        bool gone = false;
        {
            auto& targets = Targets();
            std::lock_guard lock(targets.mutex);
            const auto handler = targets.undelivered.find(posted.message);
            if (handler != targets.undelivered.end()) undelivered = handler->second;
            auto it = targets.serials.find(posted.target);
            gone = it == targets.serials.end() || it->second != posted.serial;
        }
        if (gone) {
            if (undelivered) undelivered(posted.wParam, posted.lParam);
            return;
        }
        // Windows are destroyed on this thread only, so it stays alive until the handler returns.
        auto* window = static_cast<wxWindow*>(const_cast<void*>(posted.target));
        // A destroyed top-level window lingers until idle time; on Windows it would be gone.
        for (wxWindow* w = window; w; w = w->IsTopLevel() ? nullptr : w->GetParent())
            if (w->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(w)) {
                if (undelivered) undelivered(posted.wParam, posted.lParam);
                return;
            }
        MessageEvent event(posted.message, posted.wParam, posted.lParam);
        event.SetEventObject(window);
        window->HandleWindowEvent(event);
    }
};

// Made by the first registration (on the user-interface thread), before anything can post.
PostedMessageSink*& Sink()
{
    static PostedMessageSink* sink = nullptr;
    return sink;
}

BOOL PostToTarget(const void* target, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!target || !wxTheApp) return FALSE;
    auto& targets = Targets();
    // Queued under the lock, so the target cannot be unregistered in between; its serial
    // decides at delivery whether it is still the same window.
    std::lock_guard lock(targets.mutex);
    auto it = targets.serials.find(target);
    if (it == targets.serials.end() || !Sink()) return FALSE;
    wxQueueEvent(Sink(), new PostedMessageEvent(target, it->second, message, wParam, lParam));
    return TRUE;
}

} // namespace

MessageTarget::MessageTarget(wxWindow* self) : m_self(self)
{
    wxASSERT_MSG(self, "a message target needs its window");
    auto& targets = Targets();
    std::lock_guard lock(targets.mutex);
    if (!Sink()) Sink() = new PostedMessageSink; // lives as long as the process, like the registry
    targets.serials[static_cast<const void*>(self)] = targets.nextSerial++;
}

MessageTarget::~MessageTarget()
{
    auto& targets = Targets();
    std::lock_guard lock(targets.mutex);
    targets.serials.erase(static_cast<const void*>(m_self));
}

BOOL MessageTarget::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_self, message, wParam, lParam);
}

LRESULT MessageTarget::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_self, message, wParam, lParam);
}

HWND MessageTarget::GetSafeHwnd() const { return ToHwnd(m_self); }

} // namespace ui

BOOL PostMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ui::PostToTarget(static_cast<const void*>(window), message, wParam, lParam);
}

LRESULT SendMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    wxCHECK_MSG(wxIsMainThread(), 0, "SendMessage only on the user-interface thread; other threads post");
    if (!window) return 0;
    ui::MessageEvent event(message, wParam, lParam);
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
    return event.GetResult();
}

void ui::SetUndeliveredMessageHandler(UINT message, void (*handler)(WPARAM wParam, LPARAM lParam))
{
    auto& targets = Targets();
    std::lock_guard lock(targets.mutex);
    if (handler)
        targets.undelivered[message] = handler;
    else
        targets.undelivered.erase(message);
}

extern "C" int PostMessageW(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ui::PostToTarget(window, message, wParam, lParam);
}
