/*
 * Maps the frame's scattered timer ids to array slots and runs one lazily made, repeating timer in
 * each; an unknown id is ignored, or reported as not running.
 */
#include "view/FrameTimers.h"

#include <wx/timer.h>

#include "view/ScopeFrame.h"

namespace {
// Timers 62..65 and the series timers 3 and 66 in one array.
int TimerSlot(int id)
{
    if (id >= 62 && id <= 65) return id - 62;
    if (id == 3) return 4;
    if (id == 66) return 5;
    return -1;
}
} // namespace

CFrameTimers::CFrameTimers(CScopeFrame& frame) : m_frame(frame) {}

// Defined here because destroying the unique_ptr members needs the complete wxTimer, which the
// header only declares.
CFrameTimers::~CFrameTimers() = default;

void CFrameTimers::Start(int id, int ms)
{
    const int slot = TimerSlot(id);
    if (slot < 0) return;
    auto& timer = m_timers[slot];
    if (!timer) {
        timer = std::make_unique<wxTimer>(&m_frame, id);
        CScopeFrame* frame = &m_frame;
        // Bound only when the timer is made; binding at each start would run OnFrameTimer several
        // times per tick.
        m_frame.Bind(
            wxEVT_TIMER, [frame, id](wxTimerEvent&) { frame->OnFrameTimer(id); }, id);
    }
    // Starting a running timer restarts it with the new interval.
    timer->Start(ms);
}

void CFrameTimers::Stop(int id)
{
    const int slot = TimerSlot(id);
    if (slot >= 0 && m_timers[slot]) m_timers[slot]->Stop();
}

void CFrameTimers::StopAll()
{
    for (auto& timer : m_timers)
        if (timer) timer->Stop();
}

bool CFrameTimers::Running(int id) const
{
    const int slot = TimerSlot(id);
    if (slot < 0) return false;
    const auto& timer = m_timers[slot];
    return timer && timer->IsRunning();
}
