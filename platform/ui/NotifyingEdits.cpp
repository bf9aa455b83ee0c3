/*
 * Both edits add wxTE_PROCESS_ENTER to the caller's style, so that Return raises wxEVT_TEXT_ENTER,
 * and turn that event into a typed message to the parent.
 */
#include "ui/NotifyingEdits.h"

#include "ui/TypedMessages.h"

CMFCEditWithReturn::CMFCEditWithReturn(wxWindow* parent, int id, const wxPoint& position, const wxSize& size,
                                       long style)
    : wxTextCtrl(parent, id, "", position, size, style | wxTE_PROCESS_ENTER)
{
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnReturn(); });
}

void CMFCEditWithReturn::OnReturn()
{
    if (GetParent() && m_notifyReturn) ui::Send(GetParent(), EditReturned{GetId()});
}

CFocusEdit::CFocusEdit(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style)
    : wxTextCtrl(parent, id, "", position, size, style | wxTE_PROCESS_ENTER)
{
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Done(); });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // Lets the control's own focus handling run as well.
        e.Skip();
        Done();
    });
}

void CFocusEdit::Done()
{
    // Return and then leaving the edit posts two messages.
    if (GetParent()) ui::Post(GetParent(), FocusEditDone{GetId()});
}
