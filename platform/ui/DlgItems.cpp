/*
 * Finds a dialog's controls by id in the wx window tree and reads or changes each according to its
 * class. The functions that take a dialog and an id reach the control through GetDlgItem, then try
 * dynamic_casts in order until one fits, so the order of the casts matters where one class derives
 * from another. The number functions are built on the text functions and add only parsing and
 * formatting. No state is kept here between calls; it all lives in the controls.
 */
#include "ui/DlgItems.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gdicmn.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/window.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include "ui/SkinComboBox.h"
#include "ui/SkinRadio.h"

namespace {

// A radio button can only be checked: unchecking one reports failure unless it was unchecked.
template <class Radio> BOOL CheckRadio(Radio* radio, UINT check)
{
    if (check != BST_UNCHECKED) {
        radio->SetValue(true);
        return TRUE;
    }
    return radio->GetValue() ? FALSE : TRUE;
}

wxWindow* FindControlBelow(wxWindow* dialog, int id)
{
    // Breadth first: a control right on the dialog wins over one deeper down.
    std::deque<wxWindow*> pending(dialog->GetChildren().begin(), dialog->GetChildren().end());
    while (!pending.empty()) {
        wxWindow* w = pending.front();
        pending.pop_front();
        // Skipping a top-level window drops its whole subtree too, since its children never enter
        // the queue. An owned window's controls may reuse the dialog's ids.
        if (w->IsTopLevel()) continue;
        if (w->GetId() == id) return w;
        // Children join at the back, so a whole level is searched before the next one; among
        // siblings the order of the child list decides.
        pending.insert(pending.end(), w->GetChildren().begin(), w->GetChildren().end());
    }
    return nullptr;
}

// Decimal text as Windows' dialog helpers read it: blanks around, optional sign, digits.
bool ParseDlgInt(const wxString& text, bool isSigned, UINT& value)
{
    // In UTF-8 a digit of another script becomes bytes outside '0' to '9', which the loop below
    // refuses.
    const std::string s = text.ToStdString(wxConvUTF8);
    size_t i = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    // Empty or blank text ends here, so `core` holds at least one character and core[0] can be
    // read.
    if (i == std::string::npos) return false;
    const std::string core = s.substr(i, last - i + 1);
    const bool negative = !core.empty() && core[0] == '-';
    const size_t digitsAt = (core[0] == '-' || core[0] == '+') ? 1 : 0;
    // Unsigned text may not carry even a '+'. A sign alone fails as well: for "-" digitsAt is 1
    // and so is the size.
    if ((digitsAt == 1 && !isSigned) || digitsAt >= core.size()) return false;
    for (size_t k = digitsAt; k < core.size(); ++k)
        if (core[k] < '0' || core[k] > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    const long long parsed = std::strtoll(core.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    if (isSigned) {
        if (parsed < INT_MIN || parsed > INT_MAX) return false;
        // A negative number travels as its 32-bit pattern: "-1" comes back as 4294967295, and the
        // caller casts it to int again.
        value = static_cast<UINT>(static_cast<int>(parsed));
    } else {
        // 4294967295 still passes, 4294967296 does not. "-0" is refused for its sign, though its
        // value would fit.
        if (negative || parsed > static_cast<long long>(UINT_MAX)) return false;
        value = static_cast<UINT>(parsed);
    }
    return true;
}

} // namespace

wxWindow* GetDlgItem(wxWindow* dialog, int id)
{
    if (!dialog) return nullptr;
    // The exact id goes first, so a control that really carries IDOK or IDCANCEL wins over a stock
    // button.
    if (wxWindow* found = FindControlBelow(dialog, id)) return found;
    if (id == IDOK) return FindControlBelow(dialog, wxID_OK);
    if (id == IDCANCEL) return FindControlBelow(dialog, wxID_CANCEL);
    return nullptr;
}

wxString GetDlgItemText(wxWindow* dialog, int id)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (!control) return wxString();
    if (auto* entry = dynamic_cast<wxTextEntry*>(control)) return entry->GetValue();
    if (auto* spin = dynamic_cast<wxSpinCtrlBase*>(control)) return spin->GetTextValue();
    if (auto* choice = dynamic_cast<wxChoice*>(control)) return choice->GetStringSelection();
    if (auto* combo = dynamic_cast<CVisualManagerComboBox*>(control)) return combo->GetStringSelection();
    return control->GetLabel();
}

BOOL SetDlgItemText(wxWindow* dialog, int id, const wxString& text)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    // wxTextCtrl must be tested before wxTextEntry, which is one of its bases: the later branch
    // uses ChangeValue, and a single-line edit would lose its change event.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
        // Windows tells the dialog that a single-line edit changed (EN_CHANGE), not a multi-line one.
        if (edit->IsMultiLine())
            edit->ChangeValue(text);
        else
            edit->SetValue(text);
    } else if (auto* spin = dynamic_cast<wxSpinCtrlBase*>(control)) {
        spin->SetValue(text);
    } else if (auto* entry = dynamic_cast<wxTextEntry*>(control)) {
        entry->ChangeValue(text);
    } else {
        control->SetLabel(text);
    }
    return TRUE;
}

// A returned 0 can be the number itself or a failure; only `translated` tells them apart, and it
// may be null when the caller does not care.
UINT GetDlgItemInt(wxWindow* dialog, int id, BOOL* translated, BOOL isSigned)
{
    UINT value = 0;
    const bool ok = GetDlgItem(dialog, id) && ParseDlgInt(GetDlgItemText(dialog, id), isSigned != FALSE, value);
    if (translated) *translated = ok ? TRUE : FALSE;
    return ok ? value : 0;
}

BOOL SetDlgItemInt(wxWindow* dialog, int id, UINT value, BOOL isSigned)
{
    // The same bits give different text: 4294967295 is written as "-1" when signed and as
    // "4294967295" otherwise.
    const wxString text = isSigned ? wxString::Format("%d", static_cast<int>(value)) : wxString::Format("%u", value);
    return SetDlgItemText(dialog, id, text);
}

BOOL EnableWindow(wxWindow* window, BOOL enable)
{
    if (!window) return FALSE;
    // Read before the change, and from the window's own flag: IsEnabled would also report a window
    // as disabled because its parent is.
    const BOOL wasDisabled = window->IsThisEnabled() ? FALSE : TRUE;
    window->Enable(enable != FALSE);
    return wasDisabled;
}

BOOL EnableDlgItem(wxWindow* dialog, int id, BOOL enable)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    EnableWindow(control, enable);
    return TRUE;
}

BOOL ShowDlgItem(wxWindow* dialog, int id, BOOL show)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    // IsShown gives the control's own flag, so a control in a hidden box can still count as
    // visible here.
    const BOOL wasVisible = control->IsShown() ? TRUE : FALSE;
    control->Show(show != FALSE);
    // A titled box with no control showing in it would tell the user nothing, and a sizer
    // leaves an empty box less height than GTK needs to draw its frame and title: the box
    // shows while a control in it shows.
    if (auto* box = dynamic_cast<wxStaticBox*>(control->GetParent()); box && box != dialog) {
        // Looked at after the control itself has changed. With two controls in the box, hiding the
        // first leaves the box shown and hiding the second hides it. Only direct children of the
        // box count.
        const wxWindowList& inside = box->GetChildren();
        box->Show(std::any_of(inside.begin(), inside.end(), [](const wxWindow* w) { return w->IsShown(); }));
    }
    return wasVisible;
}

BOOL CheckDlgButton(wxWindow* dialog, int id, UINT check)
{
    wxWindow* control = GetDlgItem(dialog, id);
    // A missing control needs no test of its own: dynamic_cast of null gives null, every branch is
    // passed over and the result is FALSE.
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        if (check == BST_INDETERMINATE) {
            // A two-state box has no third state to take, so it is left as it was.
            if (!box->Is3State()) return FALSE;
            box->Set3StateValue(wxCHK_UNDETERMINED);
        } else {
            // Any nonzero value other than BST_INDETERMINATE checks the box.
            box->SetValue(check != BST_UNCHECKED);
        }
        return TRUE;
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(control)) return CheckRadio(radio, check);
    if (auto* radio = dynamic_cast<CVisualManagerRadioButton*>(control)) return CheckRadio(radio, check);
    if (auto* toggle = dynamic_cast<wxToggleButton*>(control)) {
        toggle->SetValue(check != BST_UNCHECKED);
        return TRUE;
    }
    return FALSE;
}

UINT IsDlgButtonChecked(wxWindow* dialog, int id)
{
    wxWindow* control = GetDlgItem(dialog, id);
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
        switch (box->Get3StateValue()) {
        case wxCHK_CHECKED:
            return BST_CHECKED;
        case wxCHK_UNDETERMINED:
            return BST_INDETERMINATE;
        default:
            return BST_UNCHECKED;
        }
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(control)) return radio->GetValue() ? BST_CHECKED : BST_UNCHECKED;
    if (auto* radio = dynamic_cast<CVisualManagerRadioButton*>(control))
        return radio->GetValue() ? BST_CHECKED : BST_UNCHECKED;
    if (auto* toggle = dynamic_cast<wxToggleButton*>(control)) return toggle->GetValue() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

void WidenEditToText(wxTextCtrl* edit, const wxString& text)
{
    if (!edit) return;
    // Before the edit is first shown the toolkit knows its frame but not yet all of its inner
    // margins: two characters of room cover them.
    const int needed = edit->GetSizeFromTextSize(edit->GetTextExtent(text).x).x + 2 * edit->GetCharWidth();
    // The cap keeps a very long path from pushing the dialog off the screen: on a display 1920
    // wide, a text needing 1500 gets 1280.
    const int width = std::min(needed, wxGetDisplaySize().x * 2 / 3);
    const wxSize minimum = edit->GetMinSize();
    // Only a width above both the present minimum and the present size is applied; the minimum
    // height is passed back unchanged.
    if (width > std::max(minimum.x, edit->GetSize().x)) edit->SetMinSize(wxSize(width, minimum.y));
}

int WidthForContents(wxWindow* control)
{
    const wxSize minimum = control->GetMinSize();
    // The minimum is lifted only while measuring and put back below, so the control must not be
    // null but is otherwise left as it was.
    control->SetMinSize(wxDefaultSize);
    // wx caches the best size; without this the call below could return the width measured under
    // the old minimum.
    control->InvalidateBestSize();
    const int width = control->GetBestSize().x;
    control->SetMinSize(minimum);
    // Drops the size measured without the minimum, so that the next layout does not work from it.
    control->InvalidateBestSize();
    return width;
}
