// The in-place editors of the option tree. An item names its editor (and a spin control or
// "..." button beside it) by class descriptor; subclasses change style, range, caption,
// filter or browse dialog by overriding the virtual operations and naming their own
// descriptor, whose base is the class they derive from.
#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <array>

#include "dialogs/TreeOptions.h"

#define TREE_EDITOR_CLASS()                                                                                            \
public:                                                                                                                \
    static const TreeEditorClass ClassInfo;                                                                            \
    const TreeEditorClass* GetEditorClass() const override { return &ClassInfo; }

// What every editor knows: its tree and the edited item.
class TreeEditorLinks {
public:
    virtual ~TreeEditorLinks() = default;
    virtual const TreeEditorClass* GetEditorClass() const = 0;
    CTreeOptionsView* tree = nullptr;
    HTREEITEM item = nullptr;
};

class CTreeOptionsCombo : public wxComboBox, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    ~CTreeOptionsCombo() override;
    // A drop-down list by default (a read-only combo).
    virtual long GetComboStyle() const { return wxCB_READONLY; }
    virtual int GetDropHeight() const { return 100; }
    CTreeOptionsBrowseButton* button = nullptr;
    bool Make(const wxRect& rect, const wxString& value);

private:
    void OnKillFocus(wxFocusEvent& event);
    bool m_pushed = false;
};

// The combo's edit field: GTK gives it no window of its own, so it is the handler that the
// combo pushes to see the field's keys.
class CTreeOptionsComboEdit : public wxEvtHandler {
public:
    explicit CTreeOptionsComboEdit(CTreeOptionsCombo* owner);
    static const TreeEditorClass ClassInfo;

private:
    CTreeOptionsCombo* m_owner;
};

class CTreeOptionsEdit : public wxTextCtrl, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    // wx style bits: wxTE_MULTILINE makes the editor a pop-up multi-line window.
    virtual long GetEditStyle() const { return 0; }
    virtual int GetEditHeight(int labelHeight) const { return std::max(labelHeight, 20); }
    virtual void BrowseForFolder(const wxString& text);
    virtual void BrowseForFile(const wxString& text);
    virtual wxString GetBrowseCaption() const { return {}; }
    virtual wxString GetFileBrowseCaption() const { return {}; }
    virtual wxString GetFileFilter() const { return "All Files (*.*)|*.*"; }
    // The value up to its first carriage return followed by "...", else the whole value.
    virtual std::wstring DisplayText(const std::wstring& value) const;
    bool Make(wxWindow* parent, const wxRect& rect, const wxString& value);

    CTreeOptionsBrowseButton* button = nullptr;
    CMultiLineEditFrameWnd* frame = nullptr;
    bool browsing = false;

protected:
    virtual bool ReportsChanges() const { return false; }
    bool m_creating = false;

private:
    void OnChar(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnText(wxCommandEvent& event);
};

// Edits that tell the tree's parent about every change of their text.
class CTreeOptionsEditEx : public CTreeOptionsEdit {
    TREE_EDITOR_CLASS()
protected:
    bool ReportsChanges() const override { return true; }
};

// Digits only.
class CTreeOptionsNumEdit : public CTreeOptionsEditEx {
    TREE_EDITOR_CLASS()
public:
    long GetEditStyle() const override { return 0; }
    CTreeOptionsNumEdit();
};

class CTreeOptionsSpinCtrl : public wxSpinButton, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    virtual void GetRange(int& low, int& high) const
    {
        low = 0;
        high = 100;
    }
    CTreeOptionsEdit* buddy = nullptr;
    bool Make(const wxRect& editorRect);

private:
    void OnSpin(wxSpinEvent& event);
    void OnKillFocus(wxFocusEvent& event);
};

class CTreeOptionsBrowseButton : public wxButton, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    virtual wxString GetCaption() const { return "..."; }
    // The text width of four blanks and the caption on the tree (20 without a tree).
    virtual int GetButtonWidth() const;
    virtual void BrowseForColour();
    // The colour dialog, opened full on `colour`; true with the choice on OK.
    virtual bool ChooseColour(wxColour& colour);
    virtual void BrowseForFont();
    virtual void BrowseCustom() {}
    bool Make(const wxRect& rect);

    wxColour colour;
    wxFont font;
    CTreeOptionsEdit* edit = nullptr;
    CTreeOptionsCombo* combo = nullptr;
    CMultiLineEditFrameWnd* frame = nullptr;

private:
    void OnClicked(wxCommandEvent& event);
    void OnKillFocus(wxFocusEvent& event);
};

class CTreeOptionsDateCtrl : public wxDatePickerCtrl, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    // The user locale's short date.
    virtual std::wstring FormatDate(const wxDateTime& date) const;
    virtual long GetDateCtrlStyle() const { return wxDP_DEFAULT | wxDP_DROPDOWN; }
    virtual bool IsOwnPopup(wxWindow* window) const;
    bool Make(const wxRect& rect, const wxDateTime& value);
    wxDateTime lastDate;

private:
    void OnChar(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
};

// Four fields of 0..255; an address counts only when all four are filled.
class CTreeOptionsIPAddressCtrl : public wxPanel, public TreeEditorLinks {
    TREE_EDITOR_CLASS()
public:
    // "%d.%d.%d.%d", most significant byte first.
    virtual std::wstring FormatAddress(std::uint32_t address) const;
    virtual long GetIPAddressCtrlStyle() const { return 0; }
    virtual bool IsOwnChild(wxWindow* window) const;
    bool Make(const wxRect& rect, std::uint32_t address);
    // The number of filled fields; the address holds them (empty fields 0).
    int GetAddress(std::uint32_t& address) const;
    void SetAddress(std::uint32_t address);
    wxTextCtrl* Field(int i) const { return m_fields[i]; }

private:
    void OnFieldChar(wxKeyEvent& event);
    void OnFieldKillFocus(wxFocusEvent& event);
    std::array<wxTextCtrl*, 4> m_fields{};
};

class CTreeOptionsFileDialog : public wxFileDialog {
public:
    using wxFileDialog::wxFileDialog;
};

// The pop-up tool window that holds a multi-line editor; it owns the edit.
class CMultiLineEditFrameWnd : public wxFrame {
public:
    CMultiLineEditFrameWnd(wxWindow* tree, const wxRect& screenRect);
    CTreeOptionsEdit* edit = nullptr;
};
