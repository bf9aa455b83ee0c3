// Doubles that stand in for a user at the name dialog and the wizards, and for the buses that
// keep the computer awake. Each puts itself in place for its lifetime.
#pragma once

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <functional>
#include <utility>
#include <vector>

#include "ui/KeepAwake.h"
#include "ui/NameDlg.h"
#include "ui/WizardSheet.h"

namespace ui::test {

// Types the next queued name into the name dialog and presses OK; with the queue empty it
// presses Cancel.
struct TypedNames final : NameDlgRunner {
    int Run(CNameDlg& dialog) override
    {
        ++runs;
        if (names.empty()) return wxID_CANCEL;
        static_cast<wxTextCtrl*>(dialog.FindWindow(IDC_NAME_EDIT))->SetValue(names.front());
        names.erase(names.begin());
        return dialog.Accept() ? wxID_OK : wxID_CANCEL;
    }
    std::vector<wxString> names;
    int runs = 0;
    win::HostRef<NameDlgRunner>::Scoped scoped{TheNameDlgRunner, this};
};

// Runs each wizard by the test's script (the buttons a user presses). A wizard started
// without a script fails the test and is cancelled.
struct ScriptedWizard final : WizardRunner {
    int Run(CWizardSheet& sheet) override
    {
        ++runs;
        if (!script) {
            ADD_FAILURE() << "a wizard ran that the test did not expect";
            return IDCANCEL;
        }
        return script(sheet);
    }
    std::function<int(CWizardSheet&)> script;
    int runs = 0;
    win::HostRef<WizardRunner>::Scoped scoped{TheWizardRunner, this};
};

// Records each request to hold (system, screen) in place of the buses.
struct SeenAwakeRequests final : AwakeInhibitors {
    void Hold(bool system, bool screen) override { seen.emplace_back(system, screen); }
    std::vector<std::pair<bool, bool>> seen;
    win::HostRef<AwakeInhibitors>::Scoped scoped{TheAwakeInhibitors, this};
};

} // namespace ui::test
