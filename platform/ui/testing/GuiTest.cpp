#include "ui/testing/GuiTest.h"

#include <wx/app.h>

#include <chrono>
#include <thread>

namespace ui::test {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        // Events from other threads arrive on their own time: do not spin a core meanwhile.
        if (!done() && !wxTheApp->HasPendingEvents()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ScopedMessageBoxAnswer::ScopedMessageBoxAnswer(int answer)
    : ScopedMessageBoxAnswer(MessageBoxHandler([answer](const MessageBoxRequest&) { return answer; }))
{
}

ScopedMessageBoxAnswer::ScopedMessageBoxAnswer(MessageBoxHandler handler)
{
    m_previous = SetMessageBoxHandler([this, handler = std::move(handler)](const MessageBoxRequest& request) {
        ++m_count;
        m_last = request;
        return handler(request);
    });
}

ScopedMessageBoxAnswer::~ScopedMessageBoxAnswer() { SetMessageBoxHandler(std::move(m_previous)); }

} // namespace ui::test
