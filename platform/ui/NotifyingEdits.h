// Edits that tell their parent when the user is done: Return (and, for CFocusEdit, leaving
// the edit) sends or posts a message to the parent, with the edit's id.
#pragma once

#include <wx/textctrl.h>

#include "win/WinTypes.h"

// Sent to the parent of a CMFCEditWithReturn that asks for it, on Return.
struct EditReturned {
    int id = 0;
};
// Posted to the parent of a CFocusEdit on Return and when the edit loses the focus.
struct FocusEditDone {
    int id = 0;
};

class CMFCEditWithReturn : public wxTextCtrl {
public:
    CMFCEditWithReturn(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style = 0);
    // Whether Return sends EditReturned to the parent.
    bool m_notifyReturn = false;
    // What a Return key does (the key event calls it).
    void OnReturn();
};

class CFocusEdit : public wxTextCtrl {
public:
    CFocusEdit(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style = 0);
    void Done();
};
