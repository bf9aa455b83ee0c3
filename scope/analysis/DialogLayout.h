// The end of building one of this module's dialogs in code: its body above the OK and
// Cancel buttons, sized to fit, translated under its key and centred on its parent.
#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>

#include "lingrel/Lingrel.h"

inline void FinishDialogLayout(wxDialog* dialog, wxSizer* body, const char* key)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND | wxALL, 8);
    top->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    dialog->SetSizerAndFit(top);
    lingrel_dialog(dialog, key);
    dialog->CentreOnParent();
}
