#include "ui/Messages.h"

#include "ui/TypedMessages.h"

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <memory>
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
};

// Never destroyed: threads may still post while the process exits.
LiveTargets& Targets()
{
    static auto* targets = new LiveTargets;
    return *targets;
}

// A message on its way: who it is for, which life of that address, and the message itself.
class PostedMessageEvent : public wxEvent {
public:
    PostedMessageEvent(const void* target, std::uint64_t serial, std::shared_ptr<detail::QueuedMessage> message);
    wxEvent* Clone() const override { return new PostedMessageEvent(*this); }
    // Thread messages, not user input: a wxYieldFor that lets only input through keeps them.
    wxEventCategory GetEventCategory() const override { return wxEVT_CATEGORY_THREAD; }

    const void* target;
    std::uint64_t serial;
    // Owned by the queue: what the message carries goes with the event, delivered or not.
    std::shared_ptr<detail::QueuedMessage> message;
};

wxDEFINE_EVENT(wxEVT_WMU_POSTED, PostedMessageEvent);

PostedMessageEvent::PostedMessageEvent(const void* to, std::uint64_t life, std::shared_ptr<detail::QueuedMessage> what)
    : wxEvent(0, wxEVT_WMU_POSTED), target(to), serial(life), message(std::move(what))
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
        bool gone = false;
        {
            auto& targets = Targets();
            std::lock_guard lock(targets.mutex);
            auto it = targets.serials.find(posted.target);
            gone = it == targets.serials.end() || it->second != posted.serial;
        }
        if (gone) return;
        // Windows are destroyed on this thread only, so it stays alive until the handler returns.
        auto* window = static_cast<wxWindow*>(const_cast<void*>(posted.target));
        // A destroyed top-level window lingers until idle time; on Windows it would be gone.
        for (wxWindow* w = window; w; w = w->IsTopLevel() ? nullptr : w->GetParent())
            if (w->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(w)) return;
        posted.message->Deliver(window);
    }
};

// Made by the first registration (on the user-interface thread), before anything can post.
PostedMessageSink*& Sink()
{
    static PostedMessageSink* sink = nullptr;
    return sink;
}

bool PostToTarget(const void* target, std::unique_ptr<detail::QueuedMessage> message)
{
    if (!target || !wxTheApp) return false;
    auto& targets = Targets();
    // Queued under the lock, so the target cannot be unregistered in between; its serial
    // decides at delivery whether it is still the same window.
    std::unique_lock lock(targets.mutex);
    auto it = targets.serials.find(target);
    if (it == targets.serials.end() || !Sink()) {
        lock.unlock(); // what the message carries is destroyed outside the lock
        message.reset();
        return false;
    }
    wxQueueEvent(Sink(), new PostedMessageEvent(target, it->second, std::move(message)));
    return true;
}

// A numbered message: its values, handed to the window's EVT_WMU handler.
class NumberedMessage final : public detail::QueuedMessage {
public:
    NumberedMessage(UINT message, WPARAM wParam, LPARAM lParam) : m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    void Deliver(wxWindow* window) override
    {
        MessageEvent event(m_message, m_wParam, m_lParam);
        event.SetEventObject(window);
        window->HandleWindowEvent(event);
    }

private:
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

BOOL PostToTarget(const void* target, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostToTarget(target, std::make_unique<NumberedMessage>(message, wParam, lParam)) ? TRUE : FALSE;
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

bool detail::Enqueue(wxWindow* target, std::unique_ptr<QueuedMessage> message)
{
    return PostToTarget(static_cast<const void*>(target), std::move(message));
}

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

extern "C" int PostMessageW(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return ui::PostToTarget(window, message, wParam, lParam);
}
