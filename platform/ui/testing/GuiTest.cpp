/*
 * Lets a test act as the user: it pumps the wx event loop until a condition holds, answers message
 * boxes and modal dialogs, and clicks radio buttons. The two answer classes work by lifetime,
 * putting their handler or hook in place on construction and taking it out on destruction.
 */
#include "ui/testing/GuiTest.h"

#include <wx/radiobut.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <chrono>
#include <thread>

#include "ui/SkinRadio.h"

namespace ui::test {

namespace {
// The sanitizer builds run the same work several times slower. A deadline here only bounds
// how long a failing wait takes, so it stretches with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDeadlineScale = 5;
#else
constexpr int kDeadlineScale = 1;
#endif
} // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The default 5000 ms becomes 25 seconds when the scale is 5.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) * kDeadlineScale;
    while (!done()) {
        // Asks once more, as the condition may have come true since the loop's check.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        wxTheApp->ProcessPendingEvents();
        // With true, a call made while another yield is running returns quietly instead of
        // asserting.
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
    // The lambda keeps `this`, so the object must stay at its address while installed. Nested
    // objects have to end in reverse order for the right handler to come back.
    m_previous = SetMessageBoxHandler([this, handler = std::move(handler)](const MessageBoxRequest& request) {
        ++m_count;
        m_last = request;
        return handler(request);
    });
}

ScopedMessageBoxAnswer::~ScopedMessageBoxAnswer() { SetMessageBoxHandler(std::move(m_previous)); }

void PickRadio(wxWindow* parent, int id)
{
    wxWindow* radio = parent->FindWindow(id);
    if (auto* skinned = dynamic_cast<CVisualManagerRadioButton*>(radio))
        skinned->SetValue(true);
    else
        static_cast<wxRadioButton*>(radio)->SetValue(true);
    // SetValue sends no event, so the one a real click would cause is made by hand.
    wxCommandEvent e(wxEVT_RADIOBUTTON, id);
    e.SetEventObject(radio);
    radio->ProcessWindowEvent(e);
}

class ScopedModalAnswer::Hook : public wxModalDialogHook {
public:
    // Registers itself; the base class destructor unregisters it, so deleting the hook is enough
    // to end the answering.
    explicit Hook(std::function<int(wxDialog&)> answer) : m_answer(std::move(answer)) { Register(); }
    int count = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        // Counted before the answer is known, so a dialog that is then left to run counts too.
        ++count;
        return m_answer(*dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog&)> m_answer;
};

ScopedModalAnswer::ScopedModalAnswer(std::function<int(wxDialog& dialog)> answer) : m_hook(new Hook(std::move(answer)))
{
}
ScopedModalAnswer::~ScopedModalAnswer() { delete m_hook; }
int ScopedModalAnswer::Count() const { return m_hook->count; }

} // namespace ui::test
