#include "win/Events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "win/Clock.h"

namespace {

// A thread blocked in a wait; it is woken only by the events it waits on.
struct Waiter {
    std::condition_variable changed;
};

struct EventObject {
    bool manualReset = false;
    bool signalled = false;
    // The waits blocked on this event now. A transport signals an event for every block it
    // reads; waking every blocked thread of the process for each (one condition for all
    // events) cost the streaming threads dozens of needless wake-ups a frame.
    std::vector<Waiter*> waiters;
};

// One lock for every event: a wait on several events needs to see all of them change under
// one lock, and events are few.
struct EventTable {
    std::mutex lock;
    std::unordered_set<EventObject*> live;
};

// The table itself is never destroyed: static destructors of callers may still set, wait on
// or close events after every other object of the program or library is gone. It lives in
// static storage rather than on the heap, so unloading the library leaves nothing of it behind.
alignas(EventTable) unsigned char tableStorage[sizeof(EventTable)];

EventTable& Events()
{
    static EventTable* table = new (tableStorage) EventTable;
    return *table;
}

// Gives back what the table holds when the library is unloaded (or the program ends): the
// events never closed and the set's own memory. Made before every other static object of the
// binary, it is destroyed after all of them. While a thread still waits on an event (a thread
// left running at exit) everything is left as it is. A handle used after this is unknown.
struct EventTableReclaim {
    EventTableReclaim() { Events(); }
    ~EventTableReclaim()
    {
        EventTable& t = Events();
        std::lock_guard<std::mutex> g(t.lock);
        for (EventObject* ev : t.live)
            if (!ev->waiters.empty()) return;
        for (EventObject* ev : t.live) delete ev;
        std::unordered_set<EventObject*>().swap(t.live);
    }
    EventTableReclaim(const EventTableReclaim&) = delete;
    EventTableReclaim& operator=(const EventTableReclaim&) = delete;
};
EventTableReclaim reclaim __attribute__((init_priority(101)));

HANDLE MakeEvent(BOOL manualReset, BOOL initialState)
{
    auto* ev = new EventObject;
    ev->manualReset = manualReset != FALSE;
    ev->signalled = initialState != FALSE;
    EventTable& t = Events();
    std::lock_guard<std::mutex> g(t.lock);
    t.live.insert(ev);
    return ev;
}

// Checks the wait condition with the table locked; consumes auto-reset events that end it.
bool TryFinishWait(EventTable& t, DWORD count, const HANDLE* handles, bool waitAll, DWORD& result)
{
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            if (!static_cast<EventObject*>(handles[i])->signalled) return false;
        for (DWORD i = 0; i < count; ++i) {
            auto* ev = static_cast<EventObject*>(handles[i]);
            if (!ev->manualReset) ev->signalled = false;
        }
        result = WAIT_OBJECT_0;
        return true;
    }
    (void)t;
    for (DWORD i = 0; i < count; ++i) {
        auto* ev = static_cast<EventObject*>(handles[i]);
        if (ev->signalled) {
            if (!ev->manualReset) ev->signalled = false;
            result = WAIT_OBJECT_0 + i;
            return true;
        }
    }
    return false;
}

} // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const wchar_t*)
{
    return MakeEvent(manualReset, initialState);
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*)
{
    return MakeEvent(manualReset, initialState);
}

BOOL SetEvent(HANDLE event)
{
    EventTable& t = Events();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.live.find(static_cast<EventObject*>(event));
        if (it == t.live.end()) return FALSE;
        (*it)->signalled = true;
        for (Waiter* w : (*it)->waiters) w->changed.notify_all();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    EventTable& t = Events();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(static_cast<EventObject*>(event));
    if (it == t.live.end()) return FALSE;
    (*it)->signalled = false;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    EventTable& t = Events();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.live.find(static_cast<EventObject*>(handle));
    if (it == t.live.end()) return FALSE;
    delete *it;
    t.live.erase(it);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return WAIT_FAILED;
    EventTable& t = Events();
    std::unique_lock<std::mutex> lk(t.lock);
    for (DWORD i = 0; i < count; ++i)
        if (!t.live.count(static_cast<EventObject*>(handles[i]))) return WAIT_FAILED;
    DWORD result = WAIT_FAILED;
    if (TryFinishWait(t, count, handles, waitAll != FALSE, result)) return result;
    if (milliseconds == 0) return WAIT_TIMEOUT;

    win::Clock& clock = win::CurrentClock();
    if (milliseconds != INFINITE && clock.IsVirtual()) {
        lk.unlock();
        clock.SleepMs(milliseconds);
        return WAIT_TIMEOUT;
    }
    Waiter me;
    for (DWORD i = 0; i < count; ++i) static_cast<EventObject*>(handles[i])->waiters.push_back(&me);
    const auto finished = [&] { return TryFinishWait(t, count, handles, waitAll != FALSE, result); };
    bool done = true;
    if (milliseconds == INFINITE) {
        me.changed.wait(lk, finished);
    } else {
        done = me.changed.wait_until(lk, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                                     finished);
    }
    // Still under the lock; a handle closed during the wait has no list left to leave.
    for (DWORD i = 0; i < count; ++i) {
        auto* ev = static_cast<EventObject*>(handles[i]);
        if (!t.live.count(ev)) continue;
        auto& list = ev->waiters;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == &me) {
                list.erase(it);
                break;
            }
        }
    }
    return done ? result : WAIT_TIMEOUT;
}

namespace win {
bool IsEvent(HANDLE handle)
{
    EventTable& t = Events();
    std::lock_guard<std::mutex> g(t.lock);
    return t.live.count(static_cast<EventObject*>(handle)) != 0;
}
} // namespace win
