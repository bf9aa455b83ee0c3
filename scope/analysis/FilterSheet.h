// The filter sheet: four pages (enhancement, edges, morphology, user kernels) that filter the
// view's image in place. Apply (and OK) applies the filter of the page activated last and
// records one undo step; the sheet's Undo button takes back the steps applied while it is
// open. Every page keeps its choices under the image dialogs' settings key, and the apply
// routine and the previews read them from there.
#pragma once

#include <wx/propdlg.h>

#include <array>
#include <functional>

#include "win/PackedDib.h"
#include "win/WinTypes.h"

class CScopeView;
class PictureEdit;
class CFilterPreview;
class wxButton;
class wxSpinButton;
class wxTextCtrl;

// Values under the dialogs' key: read with their default (and clamped), written by
// creating the sub-key; failures to open or write are ignored.
namespace filtersheet {
int ReadValue(const wchar_t* subKey, const wchar_t* name, int fallback, int min, int max);
bool ValuePresent(const wchar_t* subKey, const wchar_t* name, DWORD& value);
void WriteValue(const wchar_t* subKey, const wchar_t* name, int value);
constexpr const wchar_t* Share = L"Share_Data";
constexpr int UndoButton = 8192, Preview = 1068;
} // namespace filtersheet

// A page of the sheet: built on its first activation (as the platform's sheet does), and
// the protocol the sheet drives.
class CFilterPage : public wxPanel {
public:
    CFilterPage(wxWindow* parent, int index, const char* dialogKey, const char* titleKey, const char* undoKey);

    int Index() const { return m_index; }
    const char* UndoKey() const { return m_undoKey; }
    bool Initialised() const { return m_initialised; }
    // Builds the controls once.
    void EnsureInitialised();

    virtual bool OnSetActive();
    virtual bool OnKillActive();
    // OK or Apply on the sheet, for every initialised page. `ok`: the sheet is closing.
    virtual bool OnApply(bool ok);
    // The fields from the controls (save) or into them; false (after the message) when a
    // value is out of its range.
    virtual bool UpdateData(bool save) = 0;
    virtual void Load() = 0;
    virtual void Store() = 0;
    virtual void UpdateVisibility() {}
    // The page's filter on an image in place (the whole image or a preview crop), with the
    // values the apply routine uses; nonzero when it changed.
    virtual int Filter(PackedDib image) = 0;

    // Marks the page changed (enables Apply): any command of its controls does.
    void SetModified(bool modified = true);
    bool HasCommandSinceApply() const { return m_commandSinceApply; }

    // The preview's crop origin (top-left, from the image's top row).
    wxPoint m_origin{0, 0};
    CFilterPreview* m_preview = nullptr;

protected:
    virtual void OnInitDialog() = 0;
    // The preview, the handlers of the page's own controls and the validated edits.
    void AddPreview(wxSizer* sizer);
    bool ExchangeInt(bool save, int editId, int& value, int min, int max);
    void InvalidatePreview();

    int m_index;
    const char* m_dialogKey;
    const char* m_undoKey;
    bool m_initialised = false;
    bool m_commandSinceApply = true;
    bool m_exchanging = false;
};

class CFilterSheet : public wxPropertySheetDialog {
public:
    CFilterSheet(wxWindow* parent, const wxString& title);
    ~CFilterSheet() override;

    // Set by the host before DoModal: the copy the filters work on, and its edit, which
    // commits each applied filter to the view's document.
    PackedDibSlot m_slot = nullptr;
    PictureEdit* m_edit = nullptr;

    void SetActivePage(int index);
    int DoModal();
    int ActiveIndex() const;
    CFilterPage* Page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
    int AppliedCount() const;

    // The buttons, as their clicks call them. OnOK and OnApplyNow return false when the
    // current page refused to be left (a value out of range).
    bool OnOK();
    bool OnApplyNow();
    void OnCancel();
    void OnUndo();
    void UpdateUndoButton();
    void EnableApply(bool enable);

    // The sheet that is open (null when none).
    static CFilterSheet* Open();

private:
    bool ApplyPages(bool ok);
    void Activate(int index);

    std::array<CFilterPage*, 4> m_pages{};
    wxButton* m_undo = nullptr;
    int m_current = -1;
    int m_appliedAtClose = 0;
};

// Applies the active page's filter to the open sheet's image; nonzero when it changed.
int ApplyCurrentFilter();

// The Filter command on a view: the sheet on the view's image; true when the view is to
// show a change (OK, or steps were applied).
bool RunFilterSheet(CScopeView* view, PictureEdit& edit);

// The sheet's preview of a page: the page's filter on the crop at the page's origin;
// dragging pans the crop over the image.
class CFilterPreview : public wxWindow {
public:
    CFilterPreview(CFilterPage* page, int id, const wxSize& size);
    // The crop the preview shows, filtered (null without an image); the caller frees it.
    PackedDib RenderCrop() const;
    void OnLeftDown(const wxPoint& point);
    void OnLeftUp(const wxPoint& point);

private:
    CFilterPage* m_page;
    wxPoint m_dragStart;
    bool m_dragging = false;
};

// An integer edit with its spin beside it (ids of both), the spin writing into the edit.
wxSizer* EditWithSpin(wxWindow* owner, const wxString& label, int labelId, int editId, int spinId, int min, int max);
