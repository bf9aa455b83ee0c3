// Edits that tell their parent when the user is done: Return (and, for CFocusEdit, leaving
// the edit) sends or posts a private message to the parent.
#pragma once

#include <wx/textctrl.h>

#include "win/WinTypes.h"

class CMFCEditWithReturn : public wxTextCtrl {
public:
    CMFCEditWithReturn(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style = 0);
    // Sent to the parent on Return.
    UINT m_nReturnMessage = 0;
    // What a Return key does (the key event calls it).
    void OnReturn();
};

constexpr UINT WMU_LIVESTACK_EDIT_DONE = 0x400 + 150;

class CFocusEdit : public wxTextCtrl {
public:
    CFocusEdit(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style = 0);
    void Done();
};
