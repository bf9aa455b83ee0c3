// A dialog's controls by their numeric control ids, the way the application's dialog code
// reaches them. Dialogs are built in code with sizers and give every control its id
// (the wx id is that number); a control may sit anywhere below the dialog (inside a static
// box or a panel), but not inside another top-level window.
//
// The setters raise the notifications Windows raises for the same call, and no others:
// setting an edit's text (single-line wxTextCtrl) sends wxEVT_TEXT as Windows sends
// EN_CHANGE; a multi-line edit, a combo box's text, a spin control, a check box or a radio
// button change silently, as their Windows counterparts do.
#pragma once

#include <wx/string.h>

#include "ui/UiTypes.h"

class wxWindow;
class wxTextCtrl;

// The control with this id below `dialog`, the nearest one first; null when none. IDOK and
// IDCANCEL also find wx's stock wxID_OK and wxID_CANCEL buttons.
wxWindow* GetDlgItem(wxWindow* dialog, int id);

// The text of the control: an edit's or combo box's contents, a choice's selected string,
// any other control's label (with its '&'). Empty when there is no such control.
wxString GetDlgItemText(wxWindow* dialog, int id);
// FALSE when there is no such control.
BOOL SetDlgItemText(wxWindow* dialog, int id, const wxString& text);

// The control's text as a decimal number: blanks around it are allowed, nothing else;
// a sign only when `isSigned`; values outside 32 bits fail. On failure returns 0 and sets
// *translated to FALSE.
UINT GetDlgItemInt(wxWindow* dialog, int id, BOOL* translated = nullptr, BOOL isSigned = TRUE);
// Writes `value` as decimal text (as a signed number when `isSigned`).
BOOL SetDlgItemInt(wxWindow* dialog, int id, UINT value, BOOL isSigned = TRUE);

// Enables or disables a window; returns nonzero when it was disabled before (as Windows).
BOOL EnableWindow(wxWindow* window, BOOL enable);
// The same by control id; FALSE when there is no such control.
BOOL EnableDlgItem(wxWindow* dialog, int id, BOOL enable);
// Shows or hides a control; returns nonzero when it was visible before. The dialog is not
// laid out again, so the other controls keep their places (as on Windows). A static box
// whose controls are all hidden hides with the last of them and shows with the first again.
BOOL ShowDlgItem(wxWindow* dialog, int id, BOOL show);

// Check boxes (two- and three-state), radio buttons and toggle buttons. Checking a radio
// button clears the others of its group. GTK cannot clear a radio button by itself:
// BST_UNCHECKED on a checked radio button changes nothing and returns FALSE.
BOOL CheckDlgButton(wxWindow* dialog, int id, UINT check);
// BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE; BST_UNCHECKED for other controls.
UINT IsDlgButtonChecked(wxWindow* dialog, int id);

// Widens an edit's smallest size so that `text` shows whole in it (up to two thirds of the
// screen's width); never narrows it. For a field whose contents are known when it opens (a
// folder, a sample path), before its dialog is laid out.
void WidenEditToText(wxTextCtrl* edit, const wxString& text);
// The width a control needs for its contents alone: its best size without the smallest size
// that creating it at a given size left it.
int WidthForContents(wxWindow* control);
