// What the dialog tests share: the fixed naming clock, and driving a modal dialog by its
// controls' ids as the user would.
#pragma once

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <ctime>
#include <functional>

#include "app/tests/QuietApplication.h"
#include "ui/DlgItems.h"

namespace dialogtest {

// 15:45:01 on 20 January 2019.
inline std::tm FixedNamingTime()
{
    std::tm t{};
    t.tm_year = 119;
    t.tm_mon = 0;
    t.tm_mday = 20;
    t.tm_hour = 15;
    t.tm_min = 45;
    t.tm_sec = 1;
    return t;
}

// Runs the dialog modally; `drive` acts while it runs, then Cancel ends it when it is
// still open.
inline int RunDialog(wxDialog& dialog, const std::function<void()>& drive)
{
    wxTheApp->CallAfter([&] {
        drive();
        wxTheApp->CallAfter([&] {
            if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
        });
    });
    return dialog.ShowModal();
}

// A click as the control sends it (a check box flips first).
inline void Click(wxWindow* dialog, int id)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (!control) return;
    const bool box = dynamic_cast<wxCheckBox*>(control) != nullptr;
    if (box) CheckDlgButton(dialog, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    wxCommandEvent event(box ? wxEVT_CHECKBOX : wxEVT_BUTTON, control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

// A choice as the user picks it.
inline void Choose(wxWindow* dialog, int id, int index)
{
    auto* choice = dynamic_cast<wxChoice*>(GetDlgItem(dialog, id));
    if (!choice) return;
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}

} // namespace dialogtest
