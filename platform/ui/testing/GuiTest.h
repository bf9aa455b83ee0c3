// Helpers for GUI tests (linked through platform_ui_testmain, which starts wx once per test
// executable under the test display).
#pragma once

#include <functional>

#include "ui/MessageBox.h"

class wxWindow;
class wxDialog;

namespace ui::test {

// Runs the event loop's work (native events, queued wx events, idle processing such as
// deleting destroyed top-level windows) until `done` is true or `timeoutMs` milliseconds
// have passed (five times that in the sanitizer builds). Returns `done()`'s last answer.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// A user's click on the radio button `id` of `parent`: it becomes checked and its command
// event reaches the handlers.
void PickRadio(wxWindow* parent, int id);

// Answers every message box with `answer` (or with what `handler` says) for its lifetime and
// counts the boxes; the handler that was installed before comes back afterwards.
class ScopedMessageBoxAnswer {
public:
    explicit ScopedMessageBoxAnswer(int answer);
    explicit ScopedMessageBoxAnswer(MessageBoxHandler handler);
    ~ScopedMessageBoxAnswer();
    ScopedMessageBoxAnswer(const ScopedMessageBoxAnswer&) = delete;
    ScopedMessageBoxAnswer& operator=(const ScopedMessageBoxAnswer&) = delete;

    int Count() const { return m_count; }
    // The last box asked (empty text and flags 0 before the first).
    const MessageBoxRequest& Last() const { return m_last; }

private:
    MessageBoxHandler m_previous;
    int m_count = 0;
    MessageBoxRequest m_last{nullptr, {}, {}, 0};
};

// Answers every modal dialog of its lifetime in place of the user: `answer` gets the dialog,
// made but not shown, and returns what ShowModal is to return (wxID_NONE lets the dialog run
// as usual). Counts the dialogs answered.
class ScopedModalAnswer {
public:
    explicit ScopedModalAnswer(std::function<int(wxDialog& dialog)> answer);
    ~ScopedModalAnswer();
    ScopedModalAnswer(const ScopedModalAnswer&) = delete;
    ScopedModalAnswer& operator=(const ScopedModalAnswer&) = delete;

    int Count() const;

private:
    class Hook;
    Hook* m_hook;
};

} // namespace ui::test
