// Answers strovid's dialogs in place of a user for its lifetime: each dialog, built but not
// shown, goes to the test's answer, which fills its controls and returns wxID_OK or
// wxID_CANCEL. A dialog that comes without an answer fails the test and is cancelled.
#pragma once

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <functional>
#include <utility>

#include "strovid/Dialogs.h"

namespace strovid::test {

struct AnsweredDialogs final : DialogRunner {
    AnsweredDialogs() = default;
    explicit AnsweredDialogs(std::function<int(wxDialog&)> a) : answer(std::move(a)) {}
    int Run(wxDialog& dialog) override
    {
        ++runs;
        if (!answer) {
            ADD_FAILURE() << "a dialog of the capture layer came that the test did not expect";
            return wxID_CANCEL;
        }
        return answer(dialog);
    }
    void Answer(std::function<int(wxDialog&)> a) { answer = std::move(a); }
    std::function<int(wxDialog&)> answer;
    int runs = 0;
    win::HostRef<DialogRunner>::Scoped scoped{TheDialogRunner, this};
};

} // namespace strovid::test
