// Private messages as types. A message kind is a plain struct; what it carries is held by
// value (a big block as a std::unique_ptr member), so whatever happens to a posted message
// its payload is destroyed exactly once, by its own destructor:
//
//   struct ProgressUpdate { int percent; };
//   struct ImageReady { std::unique_ptr<PackedDib> image; };
//
//   class CProgressWnd : public wxFrame, public ui::MessageTarget {
//   public:
//       CProgressWnd() : wxFrame(...), ui::MessageTarget(this) {}
//   private:
//       void OnProgress(const ProgressUpdate& update);
//       wxDECLARE_EVENT_TABLE();
//   };
//   wxBEGIN_EVENT_TABLE(CProgressWnd, wxFrame)
//       EVT_MESSAGE(ProgressUpdate, CProgressWnd::OnProgress)
//   wxEND_EVENT_TABLE()
//
//   ui::Post(progressWnd, ProgressUpdate{50});           // any thread; delivered on the UI thread
//   ui::Send(progressWnd, ProgressUpdate{50});           // UI thread; runs the handler now
//   ui::BindMessage<ProgressUpdate>(window, [](const ProgressUpdate&) { ... }); // at run time
//
// Each kind is one wx event type of its own, so EVT_MESSAGE entries sit in a class's
// ordinary event table, are inherited and replaced like its other entries, and a message
// never reaches a handler written for another kind. Messages go to the window itself and
// never travel up to its parents.
//
// Posting shares the queue and the liveness check of the numbered messages (ui/Messages.h):
// the target must be a live ui::MessageTarget, messages arrive in the order they were posted
// (numbered and typed alike), and a message whose window went before it could be delivered
// is dropped. Post returns false when the target is not a live MessageTarget (or wx is not
// running); the payload is then already destroyed. A dropped message's payload is destroyed
// on the user-interface thread when the loop reaches it. Nothing else happens in either case:
// a sender that needs to know its block came back keeps its own handle on it (a shared_ptr,
// say) instead of asking the message.
//
// A handler takes `const Kind&` and returns void or a value convertible to LRESULT; Send
// returns that value (0 from a void handler, and 0 when the window has no handler of that
// kind). A handler that must hand more back than one number does so through a pointer member
// of the payload that the sender points at its own variable: Send runs the handler before it
// returns, so the variable is still there. A block the receiver takes over is a `mutable`
// std::unique_ptr member, which the handler releases; left in the payload, it goes with it.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "ui/Messages.h"

namespace ui {

// The wx event type of a message kind. Made on first use, which is on the user-interface
// thread (or while static event tables are built): posting from another thread does not ask
// for it, only delivering does.
template <class T> const wxEventType& MessageType()
{
    static const wxEventType type = wxNewEventType();
    return type;
}

// The event a handler of kind T is called through. It points at the payload, which lives
// (in the sender's frame for Send, in the queued message for Post) while the handlers run.
template <class T> class TypedMessageEvent : public wxEvent {
public:
    explicit TypedMessageEvent(const T& payload) : wxEvent(0, MessageType<T>()), m_payload(&payload) {}

    const T& Payload() const { return *m_payload; }
    LRESULT GetResult() const { return m_result; }
    void SetResult(LRESULT result) { m_result = result; }

    wxEvent* Clone() const override { return new TypedMessageEvent(*this); }

private:
    const T* m_payload;
    LRESULT m_result = 0;
};

// The tag to Bind a handler of the event itself, which sees the payload (Payload()) and may
// Skip the event so that the window's own handlers of the kind still run after it, as an
// observer does.
template <class T> wxEventTypeTag<TypedMessageEvent<T>> MessageTag()
{
    return wxEventTypeTag<TypedMessageEvent<T>>(MessageType<T>());
}

namespace detail {

// Calls a handler with the event's payload and keeps what it returns as the result.
template <class T, class F> void CallHandler(F& handler, TypedMessageEvent<T>& event)
{
    using Result = std::invoke_result_t<F&, const T&>;
    if constexpr (std::is_void_v<Result>)
        handler(event.Payload());
    else
        event.SetResult(static_cast<LRESULT>(handler(event.Payload())));
}

template <class T> void Dispatch(wxWindow* target, TypedMessageEvent<T>& event)
{
    event.SetEventObject(target);
    target->HandleWindowEvent(event);
}

// A message on its way; owned by the queue. Destroying it destroys what it carries.
class QueuedMessage {
public:
    virtual ~QueuedMessage() = default;
    // On the user-interface thread, the target alive.
    virtual void Deliver(wxWindow* target) = 0;
};

template <class T> class QueuedPayload final : public QueuedMessage {
public:
    explicit QueuedPayload(T&& payload) : m_payload(std::move(payload)) {}
    void Deliver(wxWindow* target) override
    {
        TypedMessageEvent<T> event(m_payload);
        Dispatch(target, event);
    }

private:
    T m_payload;
};

// Queues the message for the window if it is a live MessageTarget; destroys it otherwise.
bool Enqueue(wxWindow* target, std::unique_ptr<QueuedMessage> message);

// Adapts a handler method `R Class::OnX(const T&)` to a wx event table entry.
template <class Class, class T, class R> class TypedMessageFunctor final : public wxEventFunctor {
public:
    using Method = R (Class::*)(const T&);
    explicit TypedMessageFunctor(Method method) : m_method(method) {}

    void operator()(wxEvtHandler* handler, wxEvent& event) override
    {
        auto* self = static_cast<Class*>(handler);
        auto call = [&](const T& payload) { return (self->*m_method)(payload); };
        CallHandler<T>(call, static_cast<TypedMessageEvent<T>&>(event));
    }
    bool IsMatching(const wxEventFunctor&) const override { return false; } // table entries are never unbound

private:
    Method m_method;
};

template <class T, class Class, class R> wxEventFunctor* NewTypedMessageFunctor(R (Class::*method)(const T&))
{
    return new TypedMessageFunctor<Class, T, R>(method);
}

} // namespace detail

// Queues `payload` for `target`; safe from any thread. False (and the payload destroyed)
// when the target is not a live MessageTarget.
template <class T> bool Post(wxWindow* target, T payload)
{
    static_assert(std::is_class_v<T>, "a message kind is a struct");
    return detail::Enqueue(target, std::make_unique<detail::QueuedPayload<T>>(std::move(payload)));
}

// Runs the target's handler of kind T now and returns its result (0 when it has none or
// returns void). Only on the user-interface thread; the target must be alive (it need not be
// a MessageTarget).
template <class T> LRESULT Send(wxWindow* target, const T& payload)
{
    static_assert(std::is_class_v<T>, "a message kind is a struct");
    wxCHECK_MSG(wxIsMainThread(), 0, "Send only on the user-interface thread; other threads post");
    if (!target) return 0;
    TypedMessageEvent<T> event(payload);
    detail::Dispatch(target, event);
    return event.GetResult();
}

// Binds `handler` (callable with `const T&`, returning void or a value convertible to
// LRESULT) to the messages of kind T that reach `window`, for the window's lifetime. A
// run-time handler runs before the window's event table entries of that kind and hides them.
template <class T, class F> void BindMessage(wxWindow* window, F handler)
{
    window->Bind(MessageTag<T>(), [handler = std::move(handler)](TypedMessageEvent<T>& event) mutable {
        detail::CallHandler<T>(handler, event);
    });
}

} // namespace ui

// An event table entry: EVT_MESSAGE(ProgressUpdate, CProgressWnd::OnProgress)
#define EVT_MESSAGE(Kind, method)                                                                                      \
    wxEventTableEntry(ui::MessageType<Kind>(), wxID_ANY, wxID_ANY, ui::detail::NewTypedMessageFunctor<Kind>(&method),  \
                      nullptr),
