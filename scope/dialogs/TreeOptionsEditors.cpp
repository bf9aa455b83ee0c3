/*
 * Runs the in-place editors of the option tree, from opening one over an item's row to writing its
 * value back. CreateEditor builds the editor from the item's class descriptor, links it to tree
 * and item, and places it with any spin or button beside it. When the focus leaves that group, the
 * kill-focus handlers queue a close, which first commits to the model and then destroys the
 * windows. That order matters, because DestroyEditors clears the pointers and the edited item that
 * CommitEditor reads. A button click goes to Browse on the tree, which picks the dialog by the
 * item's kind.
 */
#include "dialogs/TreeOptionsEditors.h"

#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/fontdlg.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

#include "lingrel/Lingrel.h"

// The factory only constructs the object; its window comes later, when Make calls Create. Each
// class therefore needs a default constructor, and an object that never got a window must be
// deleted rather than destroyed.
#define TREE_EDITOR_DESCRIPTOR(cls, base)                                                                              \
    const TreeEditorClass cls::ClassInfo = {#cls, base, []() -> wxWindow* { return new cls; }};

// The second argument is the descriptor of the class derived from, or null for a root. It must
// match the C++ base, because CreateEditor chooses a role by descriptor and then casts to the C++
// class: CTreeOptionsNumEdit reaches CTreeOptionsEdit by way of CTreeOptionsEditEx.
TREE_EDITOR_DESCRIPTOR(CTreeOptionsCombo, nullptr)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsEdit, nullptr)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsEditEx, &CTreeOptionsEdit::ClassInfo)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsNumEdit, &CTreeOptionsEditEx::ClassInfo)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsSpinCtrl, nullptr)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsBrowseButton, nullptr)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsDateCtrl, nullptr)
TREE_EDITOR_DESCRIPTOR(CTreeOptionsIPAddressCtrl, nullptr)
// The combo's key handler is made by its combo, not by descriptor.
const TreeEditorClass CTreeOptionsComboEdit::ClassInfo = {"CTreeOptionsComboEdit", nullptr, nullptr};

namespace {

enum : int { ComboId = 100, EditId = 101, SpinId = 102, ButtonId = 103, DateId = 105, IpId = 106 };

// The window itself counts as within, and a null window gives false. The climb goes through
// top-level windows too, so a field in the multi-line pop-up, whose parent is the tree, counts as
// within the tree.
bool IsWithin(wxWindow* window, const wxWindow* ancestor)
{
    for (wxWindow* w = window; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

// Editors lose the focus while their windows are torn down; closing waits until the event is
// done, and closes only the editor that was open when the focus left.
void CloseLater(CTreeOptionsView* tree)
{
    if (!tree) return;
    HTREEITEM edited = tree->EditedItem();
    wxWindow* first = tree->FirstEditor();
    wxWindow* button = tree->browse;
    // The captured window pointers are only compared, never followed, since those windows may be
    // gone when this runs. If another item has been opened meanwhile, or the editor is already
    // closed, the comparison fails and nothing is committed twice.
    tree->CallAfter([tree, edited, first, button] {
        if (tree->EditedItem() == edited && edited && tree->FirstEditor() == first && tree->browse == button)
            tree->CommitAndCloseEditor();
    });
}

// Tab moves on to the "..." button when there is one, else back to the tree.
void TabOn(wxKeyEvent& event, CTreeOptionsView* tree, bool toButton)
{
    // A character hook that doesn't skip swallows the key, so everything but Tab has to be passed
    // on or the field could not be typed in.
    if (event.GetKeyCode() != WXK_TAB || !tree) {
        event.Skip();
        return;
    }
    // Moving the focus is all that is needed here: the editor's kill-focus handler ignores a move
    // to its own button and queues the commit for a move to the tree.
    if (toButton && tree->browse)
        tree->browse->SetFocus();
    else
        tree->SetFocus();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Combo

bool CTreeOptionsCombo::Make(const wxRect& rect, const wxString& value)
{
    const long style = GetComboStyle();
    // Only the width of the rectangle is used; height -1 leaves the combo at its natural height,
    // which PlaceBrowseButton later reads back to size the button.
    if (!Create(tree, ComboId, wxEmptyString, rect.GetPosition(), wxSize(rect.width, -1), 0, nullptr, style))
        return false;
    if (style & wxCB_READONLY)
        SetStringSelection(value);
    else
        SetValue(value);
    // A pushed handler sees events before the combo does. It must be popped again before the
    // window's base destructor runs, and m_pushed tells the destructor whether Make got this far.
    PushEventHandler(new CTreeOptionsComboEdit(this));
    m_pushed = true;
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsCombo::OnKillFocus, this);
    return true;
}

CTreeOptionsCombo::~CTreeOptionsCombo()
{
    // Passing true also deletes the handler, which ends its use of m_owner together with the
    // combo.
    if (m_pushed) PopEventHandler(true);
}

CTreeOptionsComboEdit::CTreeOptionsComboEdit(CTreeOptionsCombo* owner) : m_owner(owner)
{
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) { TabOn(event, m_owner->tree, true); });
}

void CTreeOptionsCombo::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    // This is the window that gains the focus, and it can be null, for instance when the focus
    // goes to another application; null counts as leaving the combo.
    wxWindow* to = event.GetWindow();
    if (to && ((button && to == button) || IsWithin(to, this))) return;
    CloseLater(tree);
}

// ---------------------------------------------------------------------------------------
// Edits

std::wstring CTreeOptionsEdit::DisplayText(const std::wstring& value) const
{
    // A line feed cuts the text as well as a carriage return: "one\r\ntwo" becomes "one...", and a
    // value that begins with a line break becomes just "...". CommitEditor shows this in the row
    // while the full text is kept in the item's valueText.
    const auto end = value.find_first_of(L"\r\n");
    return end == std::wstring::npos ? value : value.substr(0, end) + L"...";
}

bool CTreeOptionsEdit::Make(wxWindow* parent, const wxRect& rect, const wxString& value)
{
    m_creating = true;
    const long style = GetEditStyle();
    // A single-line edit gets a sunken border of its own; a multi-line one goes without, as the
    // frame around it already has a simple border.
    const bool ok = Create(parent, EditId, value, rect.GetPosition(), rect.GetSize(),
                           style | (style & wxTE_MULTILINE ? 0 : wxBORDER_SUNKEN));
    m_creating = false;
    if (!ok) return false;
    // A multi-line edit scrolls with a bar that GTK draws no shorter than its own least
    // length: the pop-up edit is at least that tall (over the rows below it) where the row's
    // height would leave the bar less than nothing.
    if (style & wxTE_MULTILINE) {
        // The preferred size needs the native widget, so this can only follow a successful Create.
        // With a row of 20 and a least height of 46, the edit becomes 46 tall, and CreateEditor
        // then fits the frame to it.
        const int least = GTKGetPreferredSize(GetHandle()).y;
        if (GetSize().y < least) SetSize(wxSize(rect.width, least));
    }
    // Handlers are bound last, so neither the initial value nor the resize above reaches them.
    Bind(wxEVT_CHAR_HOOK, &CTreeOptionsEdit::OnChar, this);
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsEdit::OnKillFocus, this);
    Bind(wxEVT_TEXT, &CTreeOptionsEdit::OnText, this);
    return true;
}

void CTreeOptionsEdit::OnChar(wxKeyEvent& event)
{
    // Multi-line edits keep Tab for themselves: no key is diverted to the button or the tree.
    if (GetWindowStyle() & wxTE_MULTILINE) {
        event.Skip();
        return;
    }
    TabOn(event, tree, true);
}

void CTreeOptionsEdit::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    if (frame) return; // the pop-up closes with the tree's editors
    // The button needs the edit alive after taking the focus, because Browse reads the edit's text
    // and writes the chosen path into it.
    if (button && event.GetWindow() == button) return;
    CloseLater(tree);
}

void CTreeOptionsEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    // Only classes whose ReportsChanges returns true notify the parent; the plain edit stays
    // silent.
    if (ReportsChanges() && !m_creating && tree) tree->Model().NotifyParent(0x300, item);
}

void CTreeOptionsEdit::BrowseForFolder(const wxString& text)
{
    wxDirDialog dialog(tree, GetBrowseCaption(), text, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // The path goes into the edit only, and reaches the item when the editor is committed. Cancel
    // leaves the text as it was.
    if (dialog.ShowModal() == wxID_OK) SetValue(dialog.GetPath());
}

void CTreeOptionsEdit::BrowseForFile(const wxString& text)
{
    CTreeOptionsFileDialog dialog(tree, GetFileBrowseCaption(), wxEmptyString, text, GetFileFilter(), wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK) SetValue(dialog.GetPath());
}

CTreeOptionsNumEdit::CTreeOptionsNumEdit() { SetValidator(wxTextValidator(wxFILTER_DIGITS)); }

// ---------------------------------------------------------------------------------------
// Spin

bool CTreeOptionsSpinCtrl::Make(const wxRect& editorRect)
{
    if (!Create(tree, SpinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS)) return false;
    int low = 0, high = 100;
    // Subclasses set their limits by overriding this call; the same low and high also bound the
    // starting value below.
    GetRange(low, high);
    SetRange(low, high);
    // The spin takes the right end of its edit.
    const int width = std::min(GetBestSize().x, editorRect.width / 2);
    // GetRight is the last pixel inside the rectangle, hence the + 1. For an editor at x 100, 80
    // wide, and a best width of 30, the spin covers 150 to 179 and the edit shrinks to 50. The
    // width is capped at half the editor, so the edit keeps at least the other half.
    SetSize(editorRect.GetRight() + 1 - width, editorRect.y, width, editorRect.height);
    if (buddy) {
        buddy->SetSize(editorRect.width - width, -1);
        long value = 0;
        // Text that isn't a number leaves the spin's position alone. "250" in a range of 0 to 100
        // puts the spin at 100, while the edit goes on showing 250 until the first step.
        if (buddy->GetValue().ToLong(&value)) SetValue(std::clamp<int>(static_cast<int>(value), low, high));
    }
    Bind(wxEVT_SPIN, &CTreeOptionsSpinCtrl::OnSpin, this);
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsSpinCtrl::OnKillFocus, this);
    return true;
}

void CTreeOptionsSpinCtrl::OnSpin(wxSpinEvent& event)
{
    // SetValue, unlike ChangeValue, raises a text event, so an edit that reports changes also
    // reports each step of the spin.
    if (buddy) buddy->SetValue(wxString::Format("%d", event.GetPosition()));
}

void CTreeOptionsSpinCtrl::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    if (buddy && event.GetWindow() == buddy) return;
    CloseLater(tree);
}

// ---------------------------------------------------------------------------------------
// Browse button

int CTreeOptionsBrowseButton::GetButtonWidth() const
{
    if (!tree) return 20;
    // Measured on the tree and in its font, because CreateEditor asks for the width before the
    // button has a window of its own.
    wxClientDC dc(tree);
    dc.SetFont(tree->GetFont());
    return dc.GetTextExtent("    ").x + dc.GetTextExtent(GetCaption()).x;
}

bool CTreeOptionsBrowseButton::Make(const wxRect& rect)
{
    if (!Create(tree, ButtonId, GetCaption(), rect.GetPosition(), rect.GetSize(), wxBU_EXACTFIT)) return false;
    Bind(wxEVT_BUTTON, &CTreeOptionsBrowseButton::OnClicked, this);
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsBrowseButton::OnKillFocus, this);
    return true;
}

void CTreeOptionsBrowseButton::OnClicked(wxCommandEvent&)
{
    // The button doesn't know what it opens; the tree decides from the kind of the focused item.
    if (tree) tree->Browse();
}

void CTreeOptionsBrowseButton::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    wxWindow* to = event.GetWindow();
    // At most one of edit and combo is set by PlaceBrowseButton. The browsing flag covers the time
    // a file or folder dialog is up: the dialog takes the focus, and without the flag the edit
    // would be closed beneath it.
    if (edit) {
        if (to == edit || edit->browsing) return;
    } else if (combo) {
        if (to && IsWithin(to, combo)) return;
    } else {
        return; // colour, font and multi-line buttons stay
    }
    CloseLater(tree);
}

// The argument is both the starting colour and the result; it is left unchanged when the dialog is
// cancelled.
bool CTreeOptionsBrowseButton::ChooseColour(wxColour& chosen)
{
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(chosen);
    wxColourDialog dialog(tree, &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.GetColourData().GetColour();
    return true;
}

void CTreeOptionsBrowseButton::BrowseForColour()
{
    if (!ChooseColour(colour)) return;
    HTREEITEM caret = tree->ItemOf(tree->GetFocusedItem());
    tree->Model().SetColour(caret, colour);
    // Reopening is posted rather than done here: CreateEditor begins by destroying the open
    // editors, this button among them, and its click is still being handled.
    ui::Post(tree, ReopenTreeEditor{});
}

void CTreeOptionsBrowseButton::BrowseForFont()
{
    wxFontData data;
    data.SetInitialFont(font);
    data.EnableEffects(true);
    wxFontDialog dialog(tree, data);
    if (dialog.ShowModal() != wxID_OK) return;
    font = dialog.GetFontData().GetChosenFont();
    // CommitEditor has no branch for fonts, so the choice must go to the model here or it would be
    // lost.
    tree->Model().SetFont(tree->ItemOf(tree->GetFocusedItem()), font);
    ui::Post(tree, ReopenTreeEditor{});
}

// ---------------------------------------------------------------------------------------
// Date and IP address

std::wstring CTreeOptionsDateCtrl::FormatDate(const wxDateTime& date) const
{
    // An invalid date gives an empty string, which keeps wxDateTime's formatting from being called
    // on it.
    return date.IsValid() ? date.FormatDate().ToStdWstring() : std::wstring();
}

bool CTreeOptionsDateCtrl::IsOwnPopup(wxWindow* window) const
{
    if (!window) return false;
    // The drop-down calendar is a pop-up window owned by the control.
    for (wxWindow* w = window; w; w = w->GetParent())
        if (w == this) return true;
    return false;
}

bool CTreeOptionsDateCtrl::Make(const wxRect& rect, const wxDateTime& value)
{
    // The picker is given today's date when the item has no valid one.
    if (!Create(tree, DateId, value.IsValid() ? value : wxDateTime::Today(), rect.GetPosition(), rect.GetSize(),
                GetDateCtrlStyle()))
        return false;
    // Keeps the item's own date, valid or not. CommitEditor falls back on it when the picker
    // returns no valid date.
    lastDate = value;
    Bind(wxEVT_CHAR_HOOK, &CTreeOptionsDateCtrl::OnChar, this);
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsDateCtrl::OnKillFocus, this);
    return true;
}

// Tab goes straight back to the tree, which in turn queues the commit through OnKillFocus.
void CTreeOptionsDateCtrl::OnChar(wxKeyEvent& event) { TabOn(event, tree, false); }

void CTreeOptionsDateCtrl::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    if (IsOwnPopup(event.GetWindow())) return;
    CloseLater(tree);
}

std::wstring CTreeOptionsIPAddressCtrl::FormatAddress(std::uint32_t address) const
{
    return wxString::Format("%d.%d.%d.%d", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
                            address & 255)
        .ToStdWstring();
}

bool CTreeOptionsIPAddressCtrl::IsOwnChild(wxWindow* window) const { return window && IsWithin(window, this); }

bool CTreeOptionsIPAddressCtrl::Make(const wxRect& rect, std::uint32_t address)
{
    if (!Create(tree, IpId, rect.GetPosition(), rect.GetSize(), GetIPAddressCtrlStyle() | wxTAB_TRAVERSAL))
        return false;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                     wxTextValidator(wxFILTER_DIGITS));
        // Three digits still allow values up to 999; GetAddress limits them to 255 on reading.
        m_fields[i]->SetMaxLength(3);
        // The focus rests in the fields, not in the panel, so keys and focus changes have to be
        // watched on each of them.
        m_fields[i]->Bind(wxEVT_CHAR_HOOK, &CTreeOptionsIPAddressCtrl::OnFieldChar, this);
        m_fields[i]->Bind(wxEVT_KILL_FOCUS, &CTreeOptionsIPAddressCtrl::OnFieldKillFocus, this);
        row->Add(m_fields[i], 1, wxEXPAND);
        if (i < 3) row->Add(new wxStaticText(this, wxID_ANY, "."), 0, wxALIGN_CENTER_VERTICAL);
    }
    SetSizer(row);
    // The panel already got its size in Create, before the sizer existed, so the fields are laid
    // out explicitly.
    Layout();
    SetAddress(address);
    return true;
}

void CTreeOptionsIPAddressCtrl::SetAddress(std::uint32_t address)
{
    // The shifts are 24, 16, 8 and 0, so 0x01020304 fills the fields with 1, 2, 3 and 4.
    // ChangeValue raises no text event.
    for (int i = 0; i < 4; ++i)
        if (m_fields[i]) m_fields[i]->ChangeValue(wxString::Format("%u", (address >> (24 - 8 * i)) & 255));
}

int CTreeOptionsIPAddressCtrl::GetAddress(std::uint32_t& address) const
{
    address = 0;
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned long value = 0;
        const wxString text = m_fields[i] ? m_fields[i]->GetValue() : wxString();
        // An empty or unreadable field adds nothing and isn't counted. Fields of 1, 2, empty and
        // 300 return 3 with the address 0x010200FF, and CommitEditor refuses it because the count
        // isn't 4.
        if (!text.empty() && text.ToULong(&value)) {
            ++filled;
            address |= static_cast<std::uint32_t>(std::min(value, 255UL)) << (24 - 8 * i);
        }
    }
    return filled;
}

void CTreeOptionsIPAddressCtrl::OnFieldChar(wxKeyEvent& event)
{
    // Tab leaves the control unless it moves between its own fields.
    if (event.GetKeyCode() == WXK_TAB && tree && event.GetEventObject() == m_fields[3] && !event.ShiftDown()) {
        tree->SetFocus();
        return;
    }
    event.Skip();
}

void CTreeOptionsIPAddressCtrl::OnFieldKillFocus(wxFocusEvent& event)
{
    event.Skip();
    // Moving from one field to another stays inside the control and must not close it.
    if (IsOwnChild(event.GetWindow())) return;
    CloseLater(tree);
}

// ---------------------------------------------------------------------------------------
// Multi-line pop-up

CMultiLineEditFrameWnd::CMultiLineEditFrameWnd(wxWindow* tree, const wxRect& screenRect)
    : wxFrame(tree, wxID_ANY, wxEmptyString, screenRect.GetPosition(), screenRect.GetSize(),
              wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_SIMPLE)
{
    // CreateEditor and Browse set the focus on the frame, which hands it on to the edit. The edit
    // is null until CreateEditor links it and again once DestroyEditors lets go of the frame.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        if (edit) edit->SetFocus();
    });
}

// ---------------------------------------------------------------------------------------
// The tree's editor life cycle

void CTreeOptionsView::CreateEditor(HTREEITEM item)
{
    OptionItemData* data = item ? item->data.get() : nullptr;
    // Returning here leaves an editor that is already open untouched. A descriptor without a
    // factory, such as the one of CTreeOptionsComboEdit, can't open anything.
    if (!data || !data->editorClass || !data->editorClass->create) return;
    // This discards without committing, so a value still being edited has to be committed
    // beforehand. It also resets m_edited, so the new item can only be stored after it.
    DestroyEditors();
    m_edited = item;
    m_editorFont = GetFont();
    const TreeEditorClass* cls = data->editorClass;
    const wxTreeItemId id = IdOf(item);
    if (!id.IsOk()) return;

    wxString value;
    enum { None, Combo, Edit, Date, Ip, Button } role = None;
    if (cls->IsDerivedFrom(&CTreeOptionsCombo::ClassInfo))
        role = Combo;
    else if (cls->IsDerivedFrom(&CTreeOptionsEdit::ClassInfo))
        role = Edit;
    else if (cls->IsDerivedFrom(&CTreeOptionsDateCtrl::ClassInfo))
        role = Date;
    else if (cls->IsDerivedFrom(&CTreeOptionsIPAddressCtrl::ClassInfo))
        role = Ip;
    else if (cls->IsDerivedFrom(&CTreeOptionsBrowseButton::ClassInfo))
        role = Button;
    if (role == None) return;

    // The links must be set before Make and GetButtonWidth, which use the tree as parent window
    // and for measuring.
    auto made = [&](const TreeEditorClass* c) {
        wxWindow* w = c->create();
        if (auto* links = dynamic_cast<TreeEditorLinks*>(w)) {
            links->tree = this;
            links->item = item;
        }
        return w;
    };
    if (role != Button) {
        // The value is read before the item's text is stripped. The label is measured further
        // down, after the strip, so the editor starts where the shortened label ends.
        value = m_model.GetEditText(item);
        m_model.StripValueText(item);
        wxWindow* w = made(cls);
        // One of these four at most is set; CommitEditor relies on that to know which value to
        // read.
        combo = role == Combo ? dynamic_cast<CTreeOptionsCombo*>(w) : nullptr;
        edit = role == Edit ? dynamic_cast<CTreeOptionsEdit*>(w) : nullptr;
        date = role == Date ? dynamic_cast<CTreeOptionsDateCtrl*>(w) : nullptr;
        ipAddress = role == Ip ? dynamic_cast<CTreeOptionsIPAddressCtrl*>(w) : nullptr;
    } else {
        browse = dynamic_cast<CTreeOptionsBrowseButton*>(made(cls));
        if (browse && data->kind == OptionItemKind::Colour) browse->colour = data->colour;
        if (browse && data->kind == OptionItemKind::Font) browse->font = data->font;
    }
    // The companion may be a spin or a button. Anything else is deleted straight away, as it has
    // no window yet and nothing would own it.
    if (data->buddyClass && data->buddyClass->create) {
        wxWindow* w = made(data->buddyClass);
        if (auto* s = dynamic_cast<CTreeOptionsSpinCtrl*>(w))
            spin = s;
        else if (auto* b = dynamic_cast<CTreeOptionsBrowseButton*>(w))
            browse = b;
        else
            delete w;
    }

    // Geometry.
    wxRect label;
    // A row that is scrolled out of view or cut off at the bottom is brought into view first, and
    // then measured again because it has moved.
    if (!GetBoundingRect(id, label, true) || label.GetBottom() > GetClientSize().y) {
        EnsureVisible(id);
        GetBoundingRect(id, label, true);
    }
    wxRect row;
    GetBoundingRect(id, row, false);
    // The row is widened to the whole client area, so its right end is the edge that editors and
    // buttons line up with.
    row.x = 0;
    row.width = GetClientSize().x;
    wxRect editor(label.GetRight() + 3, label.y, 0, 0);
    const int buttonWidth = browse ? browse->GetButtonWidth() : 0;

    wxWindow* opened = nullptr;
    if (combo) {
        // Room for the button is left at the right. In a client width of 300 with a 30-pixel
        // button and the editor at x 120, the editor gets 299 + 1 - 30 - 120 = 150 pixels and ends
        // at 269; the button starts at 270. A very long label still leaves 10 pixels.
        editor.width = std::max(10, row.GetRight() + 1 - buttonWidth - editor.x);
        editor.height = combo->GetDropHeight();
        if (combo->Make(editor, value)) {
            combo->SetFont(m_editorFont);
            opened = combo;
        }
    } else if (edit) {
        editor.width = std::max(10, row.GetRight() + 1 - buttonWidth - editor.x);
        editor.height = edit->GetEditHeight(label.height);
        if (edit->GetEditStyle() & wxTE_MULTILINE) {
            // The pop-up is a top-level window, so its position must be in screen coordinates.
            const wxRect screen(ClientToScreen(editor.GetPosition()), editor.GetSize());
            multiLine = new CMultiLineEditFrameWnd(this, screen);
            // The edit gets the full valueText, not value, which for this kind of item may be the
            // one-line text cut by DisplayText; committing that would lose the remaining lines.
            if (edit->Make(multiLine, wxRect(wxPoint(0, 0), editor.GetSize()), data->valueText)) {
                // Make may have enlarged the edit beyond the requested height, so the frame
                // follows the edit's real size.
                multiLine->SetClientSize(edit->GetSize());
                edit->frame = multiLine;
                multiLine->edit = edit;
                edit->SetFont(m_editorFont);
                multiLine->ShowWithoutActivating();
                opened = multiLine;
            }
            edit = nullptr; // only the frame holds it
        } else if (edit->Make(this, editor, value)) {
            edit->SetFont(m_editorFont);
            opened = edit;
        }
    } else if (date) {
        editor.width = std::max(10, row.GetRight() + 1 - editor.x);
        editor.height = row.height;
        if (date->Make(editor, data->date)) opened = date;
    } else if (ipAddress) {
        editor.width = std::max(10, row.GetRight() + 1 - editor.x);
        editor.height = row.height;
        if (ipAddress->Make(editor, data->address)) opened = ipAddress;
    } else if (browse) {
        PlaceBrowseButton(cls, row, label);
    }
    if (focusEditorOnOpen && opened) opened->SetFocus();

    // The spin is placed once the edit has its window, since it takes its place from the edit's
    // rectangle and then narrows it.
    if (spin) PlaceSpin(data->buddyClass, row, label, editor);
    if (browse && role != Button) {
        // On failure browse is reset to null, so the links set below become null as well instead
        // of pointing at a deleted button.
        PlaceBrowseButton(data->buddyClass, row, label);
        if (multiLine && multiLine->edit)
            multiLine->edit->button = browse;
        else if (edit)
            edit->button = browse;
        else if (combo)
            combo->button = browse;
    }
}

bool CTreeOptionsView::PlaceSpin(const TreeEditorClass* spinClass, const wxRect&, const wxRect&, const wxRect& editor)
{
    if (!spin || !spinClass || !spinClass->IsDerivedFrom(&CTreeOptionsSpinCtrl::ClassInfo)) return false;
    // The buddy is null when the editor isn't a single-line edit; the spin then uses the computed
    // rectangle and has no text to update.
    spin->buddy = edit;
    if (!spin->Make(edit ? edit->GetRect() : editor)) {
        delete spin;
        spin = nullptr;
        return false;
    }
    return true;
}

bool CTreeOptionsView::PlaceBrowseButton(const TreeEditorClass* buttonClass, const wxRect& row, const wxRect& label)
{
    if (!browse || !buttonClass || !buttonClass->IsDerivedFrom(&CTreeOptionsBrowseButton::ClassInfo)) return false;
    const int width = browse->GetButtonWidth();
    wxRect r(row.GetRight() + 1 - width, label.y, width, label.height);
    if (multiLine) {
        r.y = row.y;
        r.height = row.height;
        browse->frame = multiLine;
    } else if (edit) {
        r.y = row.y;
        // The button reaches from the top of the row to the bottom of the edit: a row at y 40 and
        // an edit whose last pixel is 61 give 62 - 40 = 22.
        r.height = edit->GetRect().GetBottom() + 1 - row.y;
        browse->edit = edit;
    } else if (combo) {
        r.y = row.y;
        r.height = std::max(row.height, combo->GetSize().y);
        browse->combo = combo;
    }
    if (!browse->Make(r)) {
        delete browse;
        browse = nullptr;
        return false;
    }
    browse->SetFont(m_editorFont);
    return true;
}

void CTreeOptionsView::CommitEditor(HTREEITEM)
{
    // The argument is ignored in favour of the edited item, because the tree's focus may already
    // be on another row when the commit runs.
    HTREEITEM item = m_edited;
    if (!item) return;
    OptionItemData* data = item->data.get();
    if (combo) {
        m_model.SetEditText(item, combo->GetValue().ToStdWstring());
    } else if (edit) {
        m_model.SetEditText(item, edit->GetValue().ToStdWstring());
    } else if (multiLine && multiLine->edit) {
        const std::wstring text = multiLine->edit->GetValue().ToStdWstring();
        // The item keeps every line here, while the row shows only the shortened form.
        if (data) data->valueText = text;
        m_model.SetEditText(item, multiLine->edit->DisplayText(text));
    } else if (date) {
        const wxDateTime chosen = date->GetValue();
        if (chosen.IsValid()) date->lastDate = chosen;
        m_model.SetDateTime(item, date->lastDate);
    } else if (ipAddress && data) {
        std::uint32_t address = 0;
        // Not all four fields: the item keeps its old address, and its text comes back.
        m_model.SetIPAddress(item, ipAddress->GetAddress(address) == 4 ? address : data->address);
    } else if (browse && data && data->kind == OptionItemKind::Colour) {
        m_model.SetColour(item, browse->colour);
    }
}

void CTreeOptionsView::DestroyEditors()
{
    // Forget them first: their windows lose the focus while they go.
    CMultiLineEditFrameWnd* frame = multiLine;
    // A multi-line edit isn't in this list: it is a child of the frame and goes with it.
    wxWindow* windows[] = {combo, edit, spin, browse, date, ipAddress};
    multiLine = nullptr;
    combo = nullptr;
    edit = nullptr;
    spin = nullptr;
    browse = nullptr;
    date = nullptr;
    ipAddress = nullptr;
    // Tested while the windows still exist. The focus returns to the tree only if it was in one of
    // the tree's descendants, so closing doesn't take it away from an unrelated window.
    const bool hadFocus =
        m_edited && wxWindow::FindFocus() && wxWindow::FindFocus() != this && IsWithin(wxWindow::FindFocus(), this);
    m_edited = nullptr;
    if (frame) {
        // A frame's Destroy is deferred, so it can still receive a focus event; the cleared
        // pointer keeps its handler from using the edit.
        frame->edit = nullptr;
        frame->Destroy();
    }
    for (wxWindow* w : windows)
        if (w) {
            // An object that never became a window is only deleted.
            if (w->GetHandle())
                w->Destroy();
            else
                delete w;
        }
    if (hadFocus) SetFocus();
}

void CTreeOptionsView::CommitAndCloseEditor()
{
    CommitEditor(ItemOf(GetFocusedItem()));
    DestroyEditors();
}

void CTreeOptionsView::OnEditorFocusLost(wxWindow* window)
{
    if (!m_edited || !window || window == this) return;
    // With a multi-line editor open, edit is null and the frame stands in for it, so a window
    // inside the pop-up also counts as part of the editor.
    for (wxWindow* editor :
         {static_cast<wxWindow*>(combo), static_cast<wxWindow*>(edit), static_cast<wxWindow*>(multiLine),
          static_cast<wxWindow*>(date), static_cast<wxWindow*>(ipAddress), static_cast<wxWindow*>(browse)})
        if (editor && IsWithin(window, editor)) return;
    if (spin && window == spin) return;
    CloseLater(this);
}

void CTreeOptionsView::Browse()
{
    HTREEITEM item = ItemOf(GetFocusedItem());
    OptionItemData* data = item ? item->data.get() : nullptr;
    if (!data || !data->editorClass) return;
    const TreeEditorClass* cls = data->editorClass;
    if (cls->IsDerivedFrom(&CTreeOptionsEdit::ClassInfo)) {
        // For a multi-line item the button only puts the focus back into the pop-up.
        if (multiLine) {
            multiLine->SetFocus();
            return;
        }
        if (!edit) return;
        if (data->kind == OptionItemKind::FileBrowse || data->kind == OptionItemKind::FolderBrowse) {
            // Set before the modal dialog takes the focus from the button, whose OnKillFocus
            // checks it.
            edit->browsing = true;
            if (data->kind == OptionItemKind::FileBrowse)
                edit->BrowseForFile(edit->GetValue());
            else
                edit->BrowseForFolder(edit->GetValue());
            // Checked again because events run while the dialog is open and may have closed the
            // editor.
            if (edit) edit->browsing = false;
        } else if (data->kind == OptionItemKind::CustomBrowse && browse) {
            browse->BrowseCustom();
        }
    } else if (cls->IsDerivedFrom(&CTreeOptionsCombo::ClassInfo)) {
        if (data->kind == OptionItemKind::CustomBrowse && browse) browse->BrowseCustom();
    } else if (browse) {
        if (data->kind == OptionItemKind::Colour)
            browse->BrowseForColour();
        else if (data->kind == OptionItemKind::Font)
            browse->BrowseForFont();
        else if (data->kind == OptionItemKind::CustomBrowse)
            browse->BrowseCustom();
    }
}
