/*
 * Keeps a tree of options as a model and shows it through a separate wxTreeCtrl that mirrors it.
 * Changes are made in the model, which then tells the view, if there is one, to redraw the item;
 * the model also works with no view attached. Clicks and the space key travel the other way,
 * through ToggleByUser, which changes the model and then notifies the view's parent. An edited
 * value is kept in the item's text behind a separator, and the exchange functions at the end copy
 * values between this tree and a dialog's variables. The view must drop an item before the model
 * frees it, since its map and its tree items hold plain pointers to the nodes.
 */
#include "dialogs/TreeOptions.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "dialogs/TreeOptionsEditors.h"
#include "ui/DlgItems.h"
#include "ui/ListCtrlCy.h"

// ---------------------------------------------------------------------------------------
// The model

CTreeOptionsCtrl::CTreeOptionsCtrl() = default;

CTreeOptionsCtrl::~CTreeOptionsCtrl()
{
    // The view draws and edits this model, so it goes first: a page holding the model as a
    // member loses it before its window base destroys the page's children, the view among them.
    delete m_view; // its destructor closes the editors and clears m_view
}

// Top-level items have m_root as their parent. A null item, or m_root itself, gives the top-level
// list.
std::vector<std::unique_ptr<OptionTreeItem>>& CTreeOptionsCtrl::Siblings(HTREEITEM item)
{
    return item && item->parent ? item->parent->children : m_root.children;
}

// The owner's list holds the node through a unique_ptr, and the returned handle is a plain pointer
// that is valid until the item is deleted. With siblings A, B, C and `after` set to A, the new
// item lands at index 1. If `after` is not among the siblings the item is appended.
HTREEITEM CTreeOptionsCtrl::InsertItem(const std::wstring& text, int image, int selectedImage, HTREEITEM parent,
                                       HTREEITEM after)
{
    OptionTreeItem* owner = parent ? parent : &m_root;
    auto node = std::make_unique<OptionTreeItem>();
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    node->parent = owner;
    HTREEITEM item = node.get();
    auto& list = owner->children;
    auto at = list.end();
    if (after != TVI_LAST) {
        at = std::find_if(list.begin(), list.end(), [after](const auto& p) { return p.get() == after; });
        if (at != list.end()) ++at;
    }
    list.insert(at, std::move(node));
    // The node must be in the list by now, because AddMirror looks up its position among its
    // siblings.
    if (m_view) m_view->AddMirror(item);
    return item;
}

// A null item asks for the first top-level item.
HTREEITEM CTreeOptionsCtrl::GetChildItem(HTREEITEM item) const
{
    const OptionTreeItem* owner = item ? item : &m_root;
    return owner->children.empty() ? nullptr : owner->children.front().get();
}

HTREEITEM CTreeOptionsCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item || !item->parent) return nullptr;
    const auto& list = item->parent->children;
    // Written as i + 1 < size so that an empty list does not wrap around; the last item has no
    // next one and falls through to null.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].get() == item) return list[i + 1].get();
    return nullptr;
}

void CTreeOptionsCtrl::SetItemText(HTREEITEM item, const std::wstring& text)
{
    if (!item) return;
    item->text = text;
    Changed(item);
}

void CTreeOptionsCtrl::Expand(HTREEITEM item)
{
    if (!item) return;
    // The flag is kept even without a view, and AddMirror opens the row from it when a view is
    // made later.
    item->expanded = true;
    if (m_view && m_view->IdOf(item).IsOk()) m_view->wxTreeCtrl::Expand(m_view->IdOf(item));
}

void CTreeOptionsCtrl::Removing(HTREEITEM item)
{
    if (m_view) m_view->Removing(item);
}

void CTreeOptionsCtrl::DeleteItem(HTREEITEM item)
{
    if (!item || !item->parent) return;
    // The view goes first, as it walks the item's children to forget them. The erase below then
    // frees the node together with its data and its whole subtree.
    Removing(item);
    auto& list = item->parent->children;
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; }), list.end());
}

// Takes the last top-level item each time, so no remaining entry has to shift.
void CTreeOptionsCtrl::DeleteAllItems()
{
    while (!m_root.children.empty()) DeleteItem(m_root.children.back().get());
}

void CTreeOptionsCtrl::Changed(HTREEITEM item)
{
    if (m_view) m_view->Refresh(item);
}

// Gives null for an item without data or of another kind; the check and radio methods turn that
// into a false result and change nothing.
OptionItemData* CTreeOptionsCtrl::DataOfKind(HTREEITEM item, OptionItemKind kind) const
{
    OptionItemData* data = GetItemData(item);
    return data && data->kind == kind ? data : nullptr;
}

HTREEITEM CTreeOptionsCtrl::InsertGroup(const std::wstring& text, int image, HTREEITEM parent)
{
    HTREEITEM item = InsertItem(text, image, image, parent);
    item->data = std::make_unique<OptionItemData>();
    item->data->kind = OptionItemKind::Group;
    return item;
}

HTREEITEM CTreeOptionsCtrl::InsertCheckBox(const std::wstring& text, HTREEITEM parent, bool checked, HTREEITEM after,
                                           std::intptr_t userValue)
{
    HTREEITEM item = InsertItem(text, 0, 0, parent, after);
    item->data = std::make_unique<OptionItemData>();
    item->data->kind = OptionItemKind::CheckBox;
    item->data->userValue = userValue;
    // InsertItem has already drawn the row without data, so the redraw in SetCheck is what brings
    // up the box picture.
    SetCheck(item, checked);
    return item;
}

HTREEITEM CTreeOptionsCtrl::InsertRadioButton(const std::wstring& text, HTREEITEM parent, bool selected)
{
    HTREEITEM item = InsertItem(text, 0, 0, parent);
    item->data = std::make_unique<OptionItemData>();
    item->data->kind = OptionItemKind::Radio;
    Changed(item);
    // Needs the kind set above, since SelectRadio refuses other items. It also clears the radios
    // inserted earlier under the same parent.
    if (selected) SelectRadio(item);
    return item;
}

// Replaces any data the item had, so its check state, colour and user value are lost. AddEditBox
// and AddEditBoxWithSpin build on this and then narrow the kind.
bool CTreeOptionsCtrl::AddEditor(HTREEITEM item, const TreeEditorClass* editorClass)
{
    if (!item) return false;
    item->data = std::make_unique<OptionItemData>();
    item->data->editorClass = editorClass;
    item->data->kind = OptionItemKind::Editor;
    Changed(item);
    return true;
}

bool CTreeOptionsCtrl::AddEditBox(HTREEITEM item, const TreeEditorClass* editClass)
{
    if (!AddEditor(item, editClass)) return false;
    item->data->kind = OptionItemKind::EditBox;
    return true;
}

bool CTreeOptionsCtrl::AddEditBoxWithSpin(HTREEITEM item, const TreeEditorClass* editClass,
                                          const TreeEditorClass* spinClass)
{
    if (!AddEditBox(item, editClass)) return false;
    item->data->buddyClass = spinClass;
    item->data->kind = OptionItemKind::EditSpin;
    item->data->userValue = 0;
    return true;
}

// The first separator divides label from value, so a value may contain the separator but a label
// must not. With ": " as the separator, "Gain: 100" gives "100"; text without a separator gives an
// empty string.
std::wstring CTreeOptionsCtrl::GetEditText(HTREEITEM item) const
{
    if (!item) return {};
    const auto at = item->text.find(m_separator);
    return at == std::wstring::npos ? std::wstring() : item->text.substr(at + m_separator.size());
}

// Keeps the label and replaces what follows it: "Gain: 100" with the value "250" becomes "Gain:
// 250". Text without a separator is taken as the label as a whole.
void CTreeOptionsCtrl::SetEditText(HTREEITEM item, const std::wstring& value)
{
    if (!item) return;
    const auto at = item->text.find(m_separator);
    const std::wstring label = at == std::wstring::npos ? item->text : item->text.substr(0, at);
    SetItemText(item, label + m_separator + value);
}

// The result tells whether there was an item, not whether a value was removed.
bool CTreeOptionsCtrl::StripValueText(HTREEITEM item)
{
    if (!item) return false;
    const auto at = item->text.find(m_separator);
    if (at != std::wstring::npos) SetItemText(item, item->text.substr(0, at));
    return true;
}

// Red, green and blue as two hexadecimal digits each, so pure red gives "&FF0000". That is seven
// characters and the terminator, well inside the buffer.
std::wstring CTreeOptionsCtrl::ColourText(const wxColour& colour)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"&%02X%02X%02X", colour.Red(), colour.Green(), colour.Blue());
    return text;
}

bool CTreeOptionsCtrl::SetColour(HTREEITEM item, const wxColour& colour)
{
    OptionItemData* data = GetItemData(item);
    if (!data) return false;
    // Stored before the text is set, because setting the text redraws the row and PictureOf then
    // reads the colour from the data.
    data->colour = colour;
    SetEditText(item, ColourText(colour));
    return true;
}

bool CTreeOptionsCtrl::SetFont(HTREEITEM item, const wxFont& font)
{
    OptionItemData* data = GetItemData(item);
    if (!data) return false;
    data->font = font;
    // An invalid font leaves the value empty but is still stored.
    SetEditText(item, font.IsOk() ? font.GetFaceName().ToStdWstring() : std::wstring());
    return true;
}

namespace {

// The formatting of the item's own editor class, through a scratch object of it.
template <class Editor, class Format> std::wstring FormatByClass(const OptionItemData& data, Format format)
{
    Editor fallback;
    std::unique_ptr<wxWindow> scratch;
    Editor* editor = &fallback;
    // The item's own class is used only if it derives from Editor and can create an object;
    // otherwise the plain Editor formats the value. The scratch object lasts until the text has
    // been built.
    if (data.editorClass && data.editorClass->create && data.editorClass->IsDerivedFrom(&Editor::ClassInfo)) {
        scratch.reset(data.editorClass->create());
        if (auto* own = dynamic_cast<Editor*>(scratch.get())) editor = own;
    }
    return format(*editor);
}

} // namespace

bool CTreeOptionsCtrl::SetDateTime(HTREEITEM item, const wxDateTime& date)
{
    OptionItemData* data = GetItemData(item);
    if (!data) return false;
    data->date = date;
    SetEditText(item, FormatByClass<CTreeOptionsDateCtrl>(
                          *data, [&](const CTreeOptionsDateCtrl& e) { return e.FormatDate(date); }));
    return true;
}

bool CTreeOptionsCtrl::SetIPAddress(HTREEITEM item, std::uint32_t address)
{
    OptionItemData* data = GetItemData(item);
    if (!data) return false;
    data->address = address;
    SetEditText(item, FormatByClass<CTreeOptionsIPAddressCtrl>(
                          *data, [&](const CTreeOptionsIPAddressCtrl& e) { return e.FormatAddress(address); }));
    return true;
}

// Does nothing without a view or when the view has no parent. ToggleByUser calls it after the
// change, so the receiver can read the new state from the model.
void CTreeOptionsCtrl::NotifyParent(UINT code, HTREEITEM item)
{
    if (!m_view || !m_view->GetParent()) return;
    TreeOptionsNotify notify{m_view, static_cast<UINT>(m_view->GetId()), code, item};
    ui::Send(m_view->GetParent(), notify);
}

void CTreeOptionsCtrl::ClearAll()
{
    // Deleting rows can move the view's selection. While this flag is set OnSelChanged returns
    // early, so no editor is opened on an item that is about to go.
    m_clearing = true;
    if (m_view) m_view->DestroyEditors();
    FreeItemData(GetRootItem());
    m_clearing = false;
    DeleteAllItems();
}

// Frees the item, the siblings after it and everything below them. Given the first top-level item,
// it empties the tree.
void CTreeOptionsCtrl::FreeItemData(HTREEITEM item)
{
    std::vector<HTREEITEM> run;
    // The run is collected before anything is deleted, because the next sibling can't be found
    // from an item that is already gone.
    for (HTREEITEM i = item; i; i = GetNextSiblingItem(i)) run.push_back(i);
    for (HTREEITEM i : run) {
        if (ItemHasChildren(i)) FreeItemData(GetChildItem(i));
        i->data.reset();
        DeleteItem(i);
    }
}

// Changes this box alone and leaves its partial mark, which wins over the checked state in the
// picture. SetCheckRecursive also looks after the children and the parent.
bool CTreeOptionsCtrl::SetCheck(HTREEITEM item, bool checked)
{
    OptionItemData* data = DataOfKind(item, OptionItemKind::CheckBox);
    if (!data) return false;
    data->checked = checked;
    Changed(item);
    return true;
}

bool CTreeOptionsCtrl::GetCheck(HTREEITEM item, bool& checked) const
{
    const OptionItemData* data = DataOfKind(item, OptionItemKind::CheckBox);
    if (!data) return false;
    checked = data->checked;
    return true;
}

bool CTreeOptionsCtrl::SetCheckPartial(HTREEITEM item, bool partial)
{
    OptionItemData* data = DataOfKind(item, OptionItemKind::CheckBox);
    if (!data) return false;
    data->partial = partial;
    Changed(item);
    return true;
}

bool CTreeOptionsCtrl::GetRadioPartial(HTREEITEM item, bool& partial) const
{
    const OptionItemData* data = DataOfKind(item, OptionItemKind::Radio);
    if (!data) return false;
    partial = data->partial;
    return true;
}

// Takes the state before the change and sets its opposite, so passing true unchecks the item. The
// new state goes to the direct children that are check boxes, and the parent is worked out again;
// deeper levels and grandparents are not touched.
bool CTreeOptionsCtrl::SetCheckRecursive(HTREEITEM item, bool previous)
{
    const bool result = SetCheck(item, !previous);
    if (!result) return false;
    // Its children now all agree, so the box is no longer partial.
    item->data->partial = false;
    Changed(item);
    for (auto& child : item->children)
        if (OptionItemData* data = DataOfKind(child.get(), OptionItemKind::CheckBox)) {
            data->checked = !previous;
            Changed(child.get());
        }
    HTREEITEM parent = item->parent;
    // The parent is checked if any of its check boxes is, and partial if they differ. Children on,
    // off, on give a checked, partial parent; all off gives an unchecked one without the mark. The
    // root node is no check box and is left out.
    if (parent != &m_root && DataOfKind(parent, OptionItemKind::CheckBox)) {
        bool any = false, all = true;
        for (auto& child : parent->children)
            if (const OptionItemData* data = DataOfKind(child.get(), OptionItemKind::CheckBox)) {
                any = any || data->checked;
                all = all && data->checked;
            }
        SetCheck(parent, any);
        SetCheckPartial(parent, any && !all);
    }
    return result;
}

// SetCheckRecursive wants the previous state, so the wanted one is negated here: checked true
// passes false, and the item ends up checked.
bool CTreeOptionsCtrl::SetCheckInverted(HTREEITEM item, bool checked) { return SetCheckRecursive(item, !checked); }

// Selects one radio and clears the others in its group. The walk starts at the parent's first
// child and stops at the first item that is not a radio, so a group has to stand at the head of
// its parent's children.
bool CTreeOptionsCtrl::SelectRadio(HTREEITEM item)
{
    if (!DataOfKind(item, OptionItemKind::Radio)) return false;
    for (auto& child : item->parent->children) {
        OptionItemData* data = DataOfKind(child.get(), OptionItemKind::Radio);
        if (!data) break;
        data->checked = child.get() == item;
        Changed(child.get());
    }
    return true;
}

// Uses the same leading run of radios, counted from 0. An index outside the run, such as -1,
// matches none and clears the whole group. The result is true even when there are no radios.
bool CTreeOptionsCtrl::SelectRadioIndex(HTREEITEM parent, int index)
{
    int position = 0;
    for (auto& child : (parent ? parent : &m_root)->children) {
        OptionItemData* data = DataOfKind(child.get(), OptionItemKind::Radio);
        if (!data) break;
        data->checked = position++ == index;
        Changed(child.get());
    }
    return true;
}

bool CTreeOptionsCtrl::IsRadioSelected(HTREEITEM item, bool& selected) const
{
    const OptionItemData* data = DataOfKind(item, OptionItemKind::Radio);
    if (!data) return false;
    selected = data->checked;
    return true;
}

// On false, index and item keep what the caller put in them, so a default set beforehand survives
// when nothing is selected.
bool CTreeOptionsCtrl::GetRadioIndex(HTREEITEM parent, int& index, HTREEITEM& item) const
{
    int position = 0;
    for (auto& child : (parent ? parent : &m_root)->children) {
        const OptionItemData* data = DataOfKind(child.get(), OptionItemKind::Radio);
        if (!data) break;
        if (data->checked) {
            index = position;
            item = child.get();
            return true;
        }
        ++position;
    }
    return false;
}

// Reaches the direct children that have data. The item itself and the deeper levels keep their
// state.
bool CTreeOptionsCtrl::SetChildrenEnabled(HTREEITEM item, bool enabled)
{
    if (!item) return false;
    for (auto& child : item->children)
        if (child->data) {
            child->data->enabled = enabled;
            Changed(child.get());
        }
    return true;
}

bool CTreeOptionsCtrl::SetCheckEnabled(HTREEITEM item, bool enabled)
{
    OptionItemData* data = DataOfKind(item, OptionItemKind::CheckBox);
    if (!data) return false;
    data->enabled = enabled;
    Changed(item);
    return true;
}

bool CTreeOptionsCtrl::SetRadioEnabled(HTREEITEM item, bool enabled)
{
    OptionItemData* data = DataOfKind(item, OptionItemKind::Radio);
    if (!data) return false;
    data->enabled = enabled;
    Changed(item);
    return true;
}

bool CTreeOptionsCtrl::GetRadioEnabled(HTREEITEM item, bool& enabled) const
{
    const OptionItemData* data = DataOfKind(item, OptionItemKind::Radio);
    if (!data) return false;
    enabled = data->enabled;
    return true;
}

bool CTreeOptionsCtrl::GetCheckEnabled(HTREEITEM item, bool& enabled) const
{
    const OptionItemData* data = DataOfKind(item, OptionItemKind::CheckBox);
    if (!data) return false;
    enabled = data->enabled;
    return true;
}

// The copy gets its own data object, so later changes to one item do not show in the other. The
// redraw is needed because the row was inserted before the data was attached. The expanded flag is
// not carried over.
HTREEITEM CTreeOptionsCtrl::CopyItem(HTREEITEM item, HTREEITEM newParent, HTREEITEM after)
{
    if (!item) return nullptr;
    HTREEITEM copy = InsertItem(item->text, item->image, item->selectedImage, newParent, after);
    if (item->data) {
        copy->data = std::make_unique<OptionItemData>(*item->data);
        Changed(copy);
    }
    return copy;
}

// Copies the item first and then its children under the new copy, level by level. The child
// pointers are gathered before the recursion, so that no list is being iterated while items are
// inserted.
HTREEITEM CTreeOptionsCtrl::CopyBranch(HTREEITEM item, HTREEITEM newParent, HTREEITEM after)
{
    HTREEITEM copy = CopyItem(item, newParent, after);
    if (!copy) return nullptr;
    std::vector<HTREEITEM> children;
    for (auto& child : item->children) children.push_back(child.get());
    for (HTREEITEM child : children) CopyBranch(child, copy);
    return copy;
}

void CTreeOptionsCtrl::CommitAndCloseEditor()
{
    if (m_view) m_view->CommitAndCloseEditor();
}

void CTreeOptionsCtrl::DestroyEditors()
{
    if (m_view) m_view->DestroyEditors();
}

void CTreeOptionsCtrl::CreateEditor(HTREEITEM item)
{
    if (m_view) m_view->CreateEditor(item);
}

void CTreeOptionsCtrl::CommitEditor(HTREEITEM item)
{
    if (m_view) m_view->CommitEditor(item);
}

wxRect CTreeOptionsCtrl::CenterRect(const wxRect& rect, const wxSize& size) { return CenterRectToSize(rect, size); }

// A true result means the input was used up; OnChar relies on that to swallow the space key.
// Disabled items and other kinds return false, without a notice to the parent.
bool CTreeOptionsCtrl::ToggleByUser(HTREEITEM item)
{
    OptionItemData* data = GetItemData(item);
    if (!data || !data->enabled) return false;
    if (data->kind == OptionItemKind::CheckBox) {
        // The current state is passed as the previous one, which flips the box.
        SetCheckRecursive(item, data->checked);
        NotifyParent(0, item);
        return true;
    }
    if (data->kind == OptionItemKind::Radio) {
        // A radio that is already selected stays so, but the parent is notified all the same.
        if (!data->checked) SelectRadio(item);
        NotifyParent(0, item);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The view

namespace {

constexpr int PictureSize = 16;

// The way back from a wxTreeCtrl row to its model item. The tree control owns and deletes this
// link; the item still belongs to the model.
class ItemLink : public wxTreeItemData {
public:
    explicit ItemLink(HTREEITEM item) : item(item) {}
    HTREEITEM item;
};

} // namespace

wxBEGIN_EVENT_TABLE(CTreeOptionsView, wxTreeCtrl) EVT_MESSAGE(FocusTreeEditor, CTreeOptionsView::OnFocusEditor)
    EVT_MESSAGE(ReopenTreeEditor, CTreeOptionsView::OnReopenEditor) wxEND_EVENT_TABLE()

        CTreeOptionsView::CTreeOptionsView(wxWindow* parent, int id, CTreeOptionsCtrl& model)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN |
                     wxWANTS_CHARS),
      ui::MessageTarget(this), m_model(model)
{
    // Attached before Rebuild below, so that changes in the model reach this view from the start.
    m_model.m_view = this;
    m_images = std::make_unique<wxImageList>(PictureSize, PictureSize, true, 8);
    MakeStatePictures();
    // SetImageList does not take ownership, so m_images must outlive its use by the control; the
    // destructor detaches it.
    SetImageList(m_images.get());
    // The hidden root stands for the model's m_root. It carries no link, so ItemOf gives null for
    // it.
    AddRoot(wxEmptyString);
    Bind(wxEVT_LEFT_DOWN, &CTreeOptionsView::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CTreeOptionsView::OnClick, this);
    Bind(wxEVT_CHAR, &CTreeOptionsView::OnChar, this);
    Bind(wxEVT_KEY_DOWN, &CTreeOptionsView::OnKeyDown, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &CTreeOptionsView::OnSelChanged, this);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CTreeOptionsView::OnExpanding, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSING, &CTreeOptionsView::OnExpanding, this);
    Bind(wxEVT_MOUSEWHEEL, &CTreeOptionsView::OnWheel, this);
    Bind(wxEVT_KILL_FOCUS, &CTreeOptionsView::OnKillFocus, this);
    for (auto type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &CTreeOptionsView::OnScrolled, this);
    Rebuild();
}

// Sets the minimum width so that the widest visible row fits, and keeps the minimum height. With a
// minimum of 200, a right edge of 260, a scroll bar of 17, a border of 4 and a margin of 4, the
// width becomes 285.
void CTreeOptionsView::SizeToItems(int minimum)
{
    // The best size lays the items out, which the rectangles below read.
    int right = std::max(GetBestSize().x, 0);
    std::vector<wxTreeItemId> stack{GetRootItem()};
    while (!stack.empty()) {
        const wxTreeItemId item = stack.back();
        stack.pop_back();
        wxRect r;
        if (item != GetRootItem() && GetBoundingRect(item, r, true)) {
            int x = 0;
            // The rectangle is relative to the scrolled client area; without this a view scrolled
            // sideways would measure too small.
            CalcUnscrolledPosition(r.x, 0, &x, nullptr);
            right = std::max(right, x + r.width);
        }
        // Only open branches are followed, as closed ones have no rows on screen. The hidden root
        // counts as open.
        if (item == GetRootItem() || IsExpanded(item)) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = GetFirstChild(item, cookie); c.IsOk(); c = GetNextChild(item, cookie))
                stack.push_back(c);
        }
    }
    const int border = GetSize().x - GetClientSize().x;
    SetMinSize(wxSize(std::max(minimum, right + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) +
                                            std::max(border, 0) + FromDIP(4)),
                      GetMinSize().y));
}

CTreeOptionsView::~CTreeOptionsView()
{
    DestroyEditors();
    // Cleared only if the model still points to this view, so that another view attached since
    // then is not cut off.
    if (m_model.m_view == this) m_model.m_view = nullptr;
    // The image list is a member and is freed before the wxTreeCtrl base, which must not keep a
    // pointer to it.
    SetImageList(nullptr);
}

// Appends the nine state pictures behind whatever the list already holds and remembers where they
// start. After three owner pictures they begin at index 3, and a selected radio (state 6) is at 9.
// PictureOf counts on this order.
void CTreeOptionsView::MakeStatePictures()
{
    m_stateBase = m_images->GetImageCount();
    const wxSize box = GetCheckBoxSize(this);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    // Check boxes: unchecked, checked, unchecked disabled, checked disabled, partial; then radio
    // buttons in the first four states.
    for (int state = 0; state < 9; ++state) {
        const bool radio = state >= 5;
        const int s = radio ? state - 5 : state;
        wxBitmap bitmap(PictureSize, PictureSize, 24);
        {
            // The inner block ends the memory DC before the bitmap is added to the list, since a
            // bitmap should not be used while a DC has it selected.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(s == 4 ? face : window));
            dc.Clear();
            const wxRect cell(0, 0, PictureSize, PictureSize);
            // A native box larger than the cell, as on a high-resolution screen, is drawn at the
            // cell's size.
            const wxRect r = CenterRectToSize(cell, wxSize(std::min(box.x, PictureSize), std::min(box.y, PictureSize)));
            int flags = 0;
            // The partial state is drawn as a checked box and told apart by the button-face
            // background behind it.
            if (s == 1 || s == 3 || s == 4) flags |= wxCONTROL_CHECKED;
            if (s == 2 || s == 3) flags |= wxCONTROL_DISABLED;
            if (radio)
                wxRendererNative::Get().DrawRadioBitmap(this, dc, r, flags);
            else
                wxRendererNative::Get().DrawCheckBox(this, dc, r, flags);
        }
        m_images->Add(bitmap);
    }
}

void CTreeOptionsView::SetOwnerImages(const wxImageList& images)
{
    m_images = std::make_unique<wxImageList>(PictureSize, PictureSize, true, 8);
    // The owner's pictures go in first, so the image numbers stored in the items are their indices
    // in the given list.
    for (int i = 0; i < images.GetImageCount(); ++i) m_images->Add(images.GetBitmap(i));
    // The cached numbers point into the old list and would pick wrong pictures in the new one.
    m_colourPictures.clear();
    MakeStatePictures();
    SetImageList(m_images.get());
    // The state pictures may have moved to other indices, so each mirrored row has to be given its
    // picture again.
    for (auto& [item, id] : m_ids) Refresh(item);
}

// Adds a picture the first time a colour is asked for and reuses it afterwards, so redrawing a row
// does not make the list grow.
int CTreeOptionsView::ColourPicture(const wxColour& colour)
{
    const std::uint32_t key = colour.GetRGB();
    auto found = m_colourPictures.find(key);
    if (found != m_colourPictures.end()) return found->second;
    wxBitmap bitmap(PictureSize, PictureSize, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(colour));
        dc.Clear();
    }
    const int index = m_images->Add(bitmap);
    m_colourPictures[key] = index;
    return index;
}

int CTreeOptionsView::PictureOf(HTREEITEM item) const
{
    const OptionItemData* data = item ? item->data.get() : nullptr;
    if (data && (data->kind == OptionItemKind::CheckBox || data->kind == OptionItemKind::Radio)) {
        // Checked counts 1 and disabled 2, so a checked, disabled box is state 3; a partial box is
        // state 4 whether enabled or not. Radios have no partial picture: their states 0 to 3
        // become 5 to 8.
        int state = data->kind == OptionItemKind::CheckBox && data->partial
                        ? 4
                        : (data->checked ? 1 : 0) + (data->enabled ? 0 : 2);
        return StatePictureIndex(data->kind == OptionItemKind::Radio ? 5 + state % 4 : state);
    }
    if (data && data->kind == OptionItemKind::Colour && data->showColour)
        return const_cast<CTreeOptionsView*>(this)->ColourPicture(data->colour);
    return item ? item->image : -1;
}

wxTreeItemId CTreeOptionsView::IdOf(HTREEITEM item) const
{
    auto found = m_ids.find(item);
    return found == m_ids.end() ? wxTreeItemId() : found->second;
}

HTREEITEM CTreeOptionsView::ItemOf(const wxTreeItemId& id) const
{
    if (!id.IsOk()) return nullptr;
    auto* link = dynamic_cast<ItemLink*>(GetItemData(id));
    return link ? link->item : nullptr;
}

// Adds the row for an item and then for its subtree. An item whose parent has no row yet is
// skipped. Top-level items go under the hidden root, which is what the test on the parent's parent
// finds out.
void CTreeOptionsView::AddMirror(HTREEITEM item)
{
    const wxTreeItemId parent = item->parent && item->parent->parent ? IdOf(item->parent) : GetRootItem();
    if (!parent.IsOk()) return;
    const auto& siblings = item->parent->children;
    std::size_t position = 0;
    while (position < siblings.size() && siblings[position].get() != item) ++position;
    const wxTreeItemId id = wxTreeCtrl::InsertItem(parent, position, item->text, -1, -1, new ItemLink(item));
    // Entered before the next two steps: Refresh finds the row through this map, and the children
    // find their parent's row in it.
    m_ids[item] = id;
    Refresh(item);
    for (auto& child : item->children) AddMirror(child.get());
    // Done after the children are added, so that there is something to open.
    if (item->expanded) wxTreeCtrl::Expand(id);
}

void CTreeOptionsView::Rebuild()
{
    DestroyEditors();
    m_ids.clear();
    DeleteChildren(GetRootItem());
    for (auto& item : m_model.Roots()) AddMirror(item.get());
}

// Brings text, pictures and colour of one row in line with the model. An item without a row is
// ignored, so the model may call this at any time.
void CTreeOptionsView::Refresh(HTREEITEM item)
{
    const wxTreeItemId id = IdOf(item);
    if (!id.IsOk()) return;
    if (GetItemText(id) != wxString(item->text)) SetItemText(id, item->text);
    const int picture = PictureOf(item);
    SetItemImage(id, picture, wxTreeItemIcon_Normal);
    // An item with data keeps its state picture when selected; a plain one changes to its own
    // selected image.
    SetItemImage(id, item->data ? picture : item->selectedImage, wxTreeItemIcon_Selected);
    const bool disabled = item->data && !item->data->enabled;
    // The null colour puts back the default text colour once the item is enabled again.
    SetItemTextColour(id, disabled ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT) : wxNullColour);
}

void CTreeOptionsView::Removing(HTREEITEM item)
{
    if (m_edited == item) DestroyEditors();
    // Looked up before the loop removes the entry. Deleting the row also deletes the rows below
    // it, so the entries of the whole subtree have to leave the map.
    const wxTreeItemId id = IdOf(item);
    std::vector<HTREEITEM> stack{item};
    while (!stack.empty()) {
        HTREEITEM i = stack.back();
        stack.pop_back();
        m_ids.erase(i);
        for (auto& child : i->children) stack.push_back(child.get());
    }
    if (id.IsOk()) Delete(id);
}

void CTreeOptionsView::OnLeftDown(wxMouseEvent& event)
{
    int flags = 0;
    const wxTreeItemId id = HitTest(event.GetPosition(), flags);
    // The expand button is in neither set of flags, so opening a branch does not toggle its box.
    // With toggleOnPictureOnly set, a click on the label only selects the row.
    const bool counted =
        toggleOnPictureOnly
            ? (flags & wxTREE_HITTEST_ONITEMICON) != 0
            : (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMINDENT |
                        wxTREE_HITTEST_ONITEMRIGHT | wxTREE_HITTEST_ONITEMSTATEICON)) != 0;
    if (id.IsOk() && counted) m_model.ToggleByUser(ItemOf(id));
    // Passed on so that the tree still selects the row, which can open its editor through
    // OnSelChanged.
    event.Skip();
}

void CTreeOptionsView::OnClick(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    const wxTreeItemId id = HitTest(event.GetPosition(), flags);
    HTREEITEM item = ItemOf(id);
    // Serves a click on a row that is already selected but whose editor was closed, for instance
    // by scrolling; no selection change comes then. An editor that is open is left alone.
    if (!item || !item->data || !item->data->editorClass || m_edited) return;
    if (!(flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMSTATEICON))) return;
    CreateEditor(item);
    // Posted so that the focus moves after this click has been handled.
    if (focusEditorOnOpen) ui::Post(this, FocusTreeEditor{});
}

void CTreeOptionsView::OnChar(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_SPACE && m_model.ToggleByUser(ItemOf(GetFocusedItem()))) return;
    event.Skip();
}

// The right arrow moves the focus from the tree into the open editor, chosen by the class of the
// focused item's editor. The key is then used up, even if that editor is not shown; in other cases
// the tree gets it.
void CTreeOptionsView::OnKeyDown(wxKeyEvent& event)
{
    HTREEITEM item = ItemOf(GetFocusedItem());
    if (event.GetKeyCode() != WXK_RIGHT || !m_edited || !item || !item->data || !item->data->editorClass) {
        event.Skip();
        return;
    }
    const TreeEditorClass* cls = item->data->editorClass;
    wxWindow* target = nullptr;
    if (cls->IsDerivedFrom(&CTreeOptionsCombo::ClassInfo))
        target = combo;
    else if (cls->IsDerivedFrom(&CTreeOptionsEdit::ClassInfo))
        target = multiLine ? static_cast<wxWindow*>(multiLine) : edit;
    else if (cls->IsDerivedFrom(&CTreeOptionsDateCtrl::ClassInfo))
        target = date;
    else if (cls->IsDerivedFrom(&CTreeOptionsIPAddressCtrl::ClassInfo))
        target = ipAddress;
    else if (cls->IsDerivedFrom(&CTreeOptionsBrowseButton::ClassInfo))
        target = browse;
    if (target && target->IsShown()) target->SetFocus();
}

void CTreeOptionsView::OnSelChanged(wxTreeEvent& event)
{
    event.Skip();
    if (m_model.IsClearing()) return;
    // The old value is committed before the new row's editor is created, as the editor pointers
    // are shared by the whole view.
    if (m_edited) CommitAndCloseEditor();
    m_edited = nullptr;
    HTREEITEM item = ItemOf(event.GetItem());
    if (item && item->data && item->data->editorClass) CreateEditor(item);
}

// Opening or closing a branch moves the rows below it, and an editor lies over its row, so it is
// committed and closed first. Scrolling and the mouse wheel are handled the same way.
void CTreeOptionsView::OnExpanding(wxTreeEvent& event)
{
    if (m_edited) CommitAndCloseEditor();
    event.Skip();
}

void CTreeOptionsView::OnScrolled(wxScrollWinEvent& event)
{
    if (m_edited) CommitAndCloseEditor();
    event.Skip();
}

void CTreeOptionsView::OnWheel(wxMouseEvent& event)
{
    if (m_edited) CommitAndCloseEditor();
    event.Skip();
}

void CTreeOptionsView::OnKillFocus(wxFocusEvent& event)
{
    // In a kill-focus event GetWindow is the window that receives the focus; it can be null, for
    // instance when another program takes it.
    OnEditorFocusLost(event.GetWindow());
    event.Skip();
}

void CTreeOptionsView::OnFocusEditor(const FocusTreeEditor&)
{
    if (wxWindow* w = FirstEditor()) w->SetFocus();
}

void CTreeOptionsView::OnReopenEditor(const ReopenTreeEditor&)
{
    HTREEITEM item = ItemOf(GetFocusedItem());
    // Committed first, because the typed value is lost with the editor once it is destroyed.
    CommitEditor(item);
    DestroyEditors();
    if (item) CreateEditor(item);
}

// The multi-line edit is preferred to the single-line one. A browse button does not count, so an
// item with nothing else gives null and the focus stays where it is.
wxWindow* CTreeOptionsView::FirstEditor() const
{
    if (combo) return combo;
    if (multiLine) return multiLine;
    if (edit) return edit;
    if (date) return date;
    if (ipAddress) return ipAddress;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Value exchange

CTreeOptionsCtrl* FindOptionTree(wxWindow* dialog)
{
    // The cast gives null both for a missing control and for one of another class; the exchange
    // functions then leave the variable and the tree alone.
    auto* view = dynamic_cast<CTreeOptionsView*>(GetDlgItem(dialog, 1187));
    return view ? &view->Model() : nullptr;
}

// Reads leading white space, one sign and digits, and stops at the first other character: " -12px"
// gives -12, while an empty text or "abc" gives 0.
int TreeTextToInt(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capping inside the loop keeps a long run of digits from overflowing. The cap is
        // 2147483648: negated it is exactly the smallest int, and the clamp at the end lowers the
        // positive case to 2147483647.
        if (value > 0x80000000LL) value = 0x80000000LL; // saturate as the C library does
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// When saving, an item that is not a check box leaves value unchanged. Loading also sets the
// item's check box children and updates its parent, so a parent has to be loaded before its
// children or it overwrites them.
void DDX_TreeCheck(const TreeExchange& dx, HTREEITEM item, bool& value)
{
    CTreeOptionsCtrl* tree = FindOptionTree(dx.dialog);
    if (!tree) return;
    if (dx.saving)
        tree->GetCheck(item, value);
    else
        tree->SetCheckInverted(item, value);
}

// With no radio selected, saving leaves index as it was. Loading an index outside the group clears
// the selection.
void DDX_TreeRadio(const TreeExchange& dx, HTREEITEM parent, int& index)
{
    CTreeOptionsCtrl* tree = FindOptionTree(dx.dialog);
    if (!tree) return;
    if (dx.saving) {
        HTREEITEM selected = nullptr;
        tree->GetRadioIndex(parent, index, selected);
    } else {
        tree->SelectRadioIndex(parent, index);
    }
}

// Saving turns an empty or non-numeric value into 0. No range is checked here beyond that of int.
void DDX_TreeEditInt(const TreeExchange& dx, HTREEITEM item, int& value)
{
    CTreeOptionsCtrl* tree = FindOptionTree(dx.dialog);
    if (!tree) return;
    if (dx.saving)
        value = TreeTextToInt(tree->GetEditText(item));
    else
        tree->SetEditText(item, std::to_wstring(value));
}

// The text is taken as it stands behind the separator, with no trimming.
void DDX_TreeEditText(const TreeExchange& dx, HTREEITEM item, std::wstring& value)
{
    CTreeOptionsCtrl* tree = FindOptionTree(dx.dialog);
    if (!tree) return;
    if (dx.saving)
        value = tree->GetEditText(item);
    else
        tree->SetEditText(item, value);
}
