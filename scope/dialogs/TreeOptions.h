// The option tree: a tree whose items are options (groups with an icon, check boxes, radio
// buttons, and value items edited in place beside their label). The items and their states
// live in CTreeOptionsCtrl, which needs no window; CTreeOptionsView shows them in a wxTreeCtrl,
// draws the check and radio pictures through the platform renderer as the items' pictures,
// takes the clicks and keys and holds the in-place editors.
#pragma once

#include <wx/colour.h>
#include <wx/datetime.h>
#include <wx/font.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Messages.h"
#include "ui/TypedMessages.h"

class wxImageList;
class wxComboBox;
class wxSpinButton;
class CTreeOptionsView;
class CTreeOptionsCombo;
class CTreeOptionsEdit;
class CTreeOptionsSpinCtrl;
class CTreeOptionsBrowseButton;
class CTreeOptionsDateCtrl;
class CTreeOptionsIPAddressCtrl;
class CMultiLineEditFrameWnd;

// The tree's own messages: put the focus into the first editor; build the focused item's
// editor again.
struct FocusTreeEditor {};
struct ReopenTreeEditor {};

// The editors are chosen by class, so an owner can subclass one to change its style, range,
// caption, filter or browse dialog. A descriptor names a class, its base and how to make an
// object of it (not yet created as a window).
struct TreeEditorClass {
    const char* name;
    const TreeEditorClass* base;
    wxWindow* (*create)(); // null: the class is not creatable by its descriptor
    bool IsDerivedFrom(const TreeEditorClass* other) const
    {
        for (const TreeEditorClass* c = this; c; c = c->base)
            if (c == other) return true;
        return false;
    }
};

enum class OptionItemKind : int {
    None = 0,
    Group = 1,
    EditSpin = 2,
    FileBrowse = 3,
    FolderBrowse = 4,
    Colour = 5,
    Font = 6,
    CheckBox = 7,
    Radio = 8,
    Editor = 9,
    EditBox = 10,
    CustomBrowse = 13
};

struct OptionItemData {
    const TreeEditorClass* editorClass = nullptr;
    const TreeEditorClass* buddyClass = nullptr;
    OptionItemKind kind = OptionItemKind::None;
    std::intptr_t userValue = 0;
    wxColour colour{0, 0, 0};
    wxFont font;
    wxDateTime date; // invalid: none
    std::uint32_t address = 0;
    bool showColour = true;
    bool enabled = true;
    bool checked = false;
    bool partial = false;
    std::wstring valueText;
};

struct OptionTreeItem;
using HTREEITEM = OptionTreeItem*;
inline constexpr HTREEITEM TVI_ROOT = nullptr;
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0));

struct OptionTreeItem {
    std::wstring text;
    int image = -1;
    int selectedImage = -1;
    bool expanded = false;
    OptionTreeItem* parent = nullptr;
    std::vector<std::unique_ptr<OptionTreeItem>> children;
    std::unique_ptr<OptionItemData> data;
};

// Sent to the tree's parent when an option changed.
struct TreeOptionsNotify {
    wxWindow* tree;
    UINT id;
    UINT code; // 0: a check box or radio button changed; 0x300: an edit's text changed
    HTREEITEM item;
};

// The option items and their states. Every operation given an item of the wrong kind, or
// without a record, answers false and changes nothing.
class CTreeOptionsCtrl {
public:
    CTreeOptionsCtrl();
    virtual ~CTreeOptionsCtrl();
    CTreeOptionsCtrl(const CTreeOptionsCtrl&) = delete;
    CTreeOptionsCtrl& operator=(const CTreeOptionsCtrl&) = delete;

    // Items.
    HTREEITEM InsertItem(const std::wstring& text, int image, int selectedImage, HTREEITEM parent,
                         HTREEITEM after = TVI_LAST);
    HTREEITEM GetParentItem(HTREEITEM item) const { return item ? item->parent : nullptr; }
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetRootItem() const { return GetChildItem(TVI_ROOT); }
    bool ItemHasChildren(HTREEITEM item) const { return item && !item->children.empty(); }
    std::wstring GetItemText(HTREEITEM item) const { return item ? item->text : std::wstring(); }
    void SetItemText(HTREEITEM item, const std::wstring& text);
    OptionItemData* GetItemData(HTREEITEM item) const { return item ? item->data.get() : nullptr; }
    void Expand(HTREEITEM item);
    void DeleteItem(HTREEITEM item);
    void DeleteAllItems();
    // Top-level items and their subtrees in order (what a view shows).
    const std::vector<std::unique_ptr<OptionTreeItem>>& Roots() const { return m_root.children; }

    // Insertion and values.
    HTREEITEM InsertGroup(const std::wstring& text, int image, HTREEITEM parent = TVI_ROOT);
    HTREEITEM InsertCheckBox(const std::wstring& text, HTREEITEM parent, bool checked = true,
                             HTREEITEM after = TVI_LAST, std::intptr_t userValue = 0);
    HTREEITEM InsertRadioButton(const std::wstring& text, HTREEITEM parent, bool selected = true);
    bool AddEditor(HTREEITEM item, const TreeEditorClass* editorClass);
    bool AddEditBox(HTREEITEM item, const TreeEditorClass* editClass);
    bool AddEditBoxWithSpin(HTREEITEM item, const TreeEditorClass* editClass, const TreeEditorClass* spinClass);
    std::wstring GetEditText(HTREEITEM item) const;
    void SetEditText(HTREEITEM item, const std::wstring& value);
    bool SetColour(HTREEITEM item, const wxColour& colour);
    bool SetFont(HTREEITEM item, const wxFont& font);
    bool SetDateTime(HTREEITEM item, const wxDateTime& date);
    bool SetIPAddress(HTREEITEM item, std::uint32_t address);
    void NotifyParent(UINT code, HTREEITEM item);
    const std::wstring& Separator() const { return m_separator; }

    // The operations an owner may override.
    virtual void ClearAll();
    virtual bool SetCheckInverted(HTREEITEM item, bool checked);
    virtual bool GetCheck(HTREEITEM item, bool& checked) const;
    virtual bool SelectRadio(HTREEITEM item);
    virtual bool SelectRadioIndex(HTREEITEM parent, int index);
    virtual bool IsRadioSelected(HTREEITEM item, bool& selected) const;
    // Fails when no radio button of the group is selected (index and item untouched).
    virtual bool GetRadioIndex(HTREEITEM parent, int& index, HTREEITEM& item) const;
    virtual bool SetChildrenEnabled(HTREEITEM item, bool enabled);
    virtual bool SetCheckEnabled(HTREEITEM item, bool enabled);
    virtual bool SetRadioEnabled(HTREEITEM item, bool enabled);
    virtual bool GetRadioEnabled(HTREEITEM item, bool& enabled) const;
    virtual bool GetCheckEnabled(HTREEITEM item, bool& enabled) const;
    virtual HTREEITEM CopyItem(HTREEITEM item, HTREEITEM newParent, HTREEITEM after = TVI_LAST);
    virtual HTREEITEM CopyBranch(HTREEITEM item, HTREEITEM newParent, HTREEITEM after = TVI_LAST);
    // The editor operations act on the view's editors; without a view there are none.
    virtual void CommitAndCloseEditor();
    virtual void DestroyEditors();
    virtual bool StripValueText(HTREEITEM item);
    virtual void CreateEditor(HTREEITEM item);
    virtual void CommitEditor(HTREEITEM item);
    virtual bool SetCheck(HTREEITEM item, bool checked);
    virtual bool SetCheckRecursive(HTREEITEM item, bool previous);
    virtual bool SetCheckPartial(HTREEITEM item, bool partial);
    virtual bool GetRadioPartial(HTREEITEM item, bool& partial) const;
    virtual void FreeItemData(HTREEITEM item);
    // The rectangle shrunk to the size and centred on each axis where it is larger.
    static wxRect CenterRect(const wxRect& rect, const wxSize& size);

    // What the user does: a counted click on the item's picture, or Space on it. True when
    // the item was an enabled check box or radio button.
    bool ToggleByUser(HTREEITEM item);

    CTreeOptionsView* View() const { return m_view; }
    bool IsClearing() const { return m_clearing; }

    // Value texts.
    static std::wstring ColourText(const wxColour& colour);

private:
    friend class CTreeOptionsView;
    OptionItemData* DataOfKind(HTREEITEM item, OptionItemKind kind) const;
    void Changed(HTREEITEM item);
    void Removing(HTREEITEM item);
    std::vector<std::unique_ptr<OptionTreeItem>>& Siblings(HTREEITEM item);

    OptionTreeItem m_root;
    CTreeOptionsView* m_view = nullptr;
    std::wstring m_separator = L": ";
    bool m_clearing = false;
};

// The window of an option tree. Check boxes and radio buttons show their state, colour items
// their colour, as the item's picture; the owner's image list supplies the group icons.
class CTreeOptionsView : public wxTreeCtrl, public ui::MessageTarget {
public:
    CTreeOptionsView(wxWindow* parent, int id, CTreeOptionsCtrl& model);
    ~CTreeOptionsView() override;

    CTreeOptionsCtrl& Model() const { return m_model; }
    // The owner's pictures (group icons, picture 0 and 1); the view appends its own.
    void SetOwnerImages(const wxImageList& images);

    wxTreeItemId IdOf(HTREEITEM item) const;
    HTREEITEM ItemOf(const wxTreeItemId& id) const;
    // Which picture the item shows now (an index into the view's image list).
    int PictureOf(HTREEITEM item) const;
    // The picture's index for a state: check boxes 0..4 (unchecked, checked, unchecked
    // disabled, checked disabled, partial), radio buttons 5..8 (the first four states).
    int StatePictureIndex(int state) const { return m_stateBase + state; }
    // A smallest width at which every item of the open branches shows whole beside the
    // vertical scroll bar (at least `minimum`).
    void SizeToItems(int minimum);

    // Clicks count only on the picture (default); false: anywhere on the row.
    bool toggleOnPictureOnly = true;
    bool focusEditorOnOpen = false;

    // Editors.
    void CreateEditor(HTREEITEM item);
    void CommitEditor(HTREEITEM item);
    void DestroyEditors();
    void CommitAndCloseEditor();
    void OnEditorFocusLost(wxWindow* window);
    bool PlaceSpin(const TreeEditorClass* spinClass, const wxRect& row, const wxRect& label, const wxRect& editor);
    bool PlaceBrowseButton(const TreeEditorClass* buttonClass, const wxRect& row, const wxRect& label);
    HTREEITEM EditedItem() const { return m_edited; }
    CTreeOptionsCombo* combo = nullptr;
    CTreeOptionsEdit* edit = nullptr;
    CMultiLineEditFrameWnd* multiLine = nullptr;
    CTreeOptionsSpinCtrl* spin = nullptr;
    CTreeOptionsBrowseButton* browse = nullptr;
    CTreeOptionsDateCtrl* date = nullptr;
    CTreeOptionsIPAddressCtrl* ipAddress = nullptr;
    const wxFont& EditorFont() const { return m_editorFont; }
    // Browsing for the caret item (the "..." button's click).
    void Browse();
    // The first open editor window among combo, multi-line window, edit, date, IP.
    wxWindow* FirstEditor() const;

    // Handlers, reachable by tests as the events reach them.
    void OnLeftDown(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSelChanged(wxTreeEvent& event);

private:
    friend class CTreeOptionsCtrl;
    void Rebuild();
    void AddMirror(HTREEITEM item);
    void Refresh(HTREEITEM item);
    void Removing(HTREEITEM item);
    int ColourPicture(const wxColour& colour);
    void MakeStatePictures();
    void OnScrolled(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnExpanding(wxTreeEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnFocusEditor(const FocusTreeEditor&);
    void OnReopenEditor(const ReopenTreeEditor&);

    CTreeOptionsCtrl& m_model;
    std::unique_ptr<wxImageList> m_images;
    int m_stateBase = 0;
    std::map<std::uint32_t, int> m_colourPictures;
    std::map<HTREEITEM, wxTreeItemId> m_ids;
    HTREEITEM m_edited = nullptr;
    wxFont m_editorFont;
    wxDECLARE_EVENT_TABLE();
};

// Value exchange of a dialog that holds an option tree as control 1187. `saving` reads the
// tree into the value, loading puts the value into the tree.
struct TreeExchange {
    wxWindow* dialog;
    bool saving;
};
void DDX_TreeCheck(const TreeExchange& dx, HTREEITEM item, bool& value);
void DDX_TreeRadio(const TreeExchange& dx, HTREEITEM parent, int& index);
void DDX_TreeEditInt(const TreeExchange& dx, HTREEITEM item, int& value);
void DDX_TreeEditText(const TreeExchange& dx, HTREEITEM item, std::wstring& value);
// The tree of the dialog's control 1187 (null when there is none).
CTreeOptionsCtrl* FindOptionTree(wxWindow* dialog);
// The C library's wide-string-to-integer reading: leading blanks, a sign, digits; 0 when none.
int TreeTextToInt(const std::wstring& text);
