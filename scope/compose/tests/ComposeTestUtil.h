// A user's clicks and list choices on the composition dialogs.
#pragma once

#include <gtest/gtest.h>

#include <wx/listbox.h>

#include <vector>

#include "app/tests/QuietApplication.h"
#include "ui/DlgItems.h"

namespace composetest {

// A failed ASSERT ends only this helper, not the calling test. The handler has run by the time it
// returns.
inline void Click(wxWindow* parent, int id)
{
    wxWindow* button = GetDlgItem(parent, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->IsEnabled()) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

inline void SelectOnly(wxListBox* list, const std::vector<int>& indices)
{
    // wxNOT_FOUND clears the old selection. Selecting in code sends no event, so one is sent by
    // hand afterwards.
    list->SetSelection(wxNOT_FOUND);
    for (int i : indices) list->SetSelection(i);
    wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
}

} // namespace composetest
