/*
 * Runs a modal sheet of four filter pages over the picture that a PictureEdit holds, with a live
 * preview and its own undo. Page values travel from the settings through Load into the fields and
 * on into the controls; leaving a page or applying brings them back through UpdateData and Store.
 * The preview filters a cropped copy, while Apply and OK filter the picture itself and commit one
 * undo step. Pages and preview find the sheet through CFilterSheet::Open(), so one sheet is open
 * at a time, and its slot and edit must be set before it runs.
 */
#include "analysis/FilterSheet.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "analysis/FilterPages.h"
#include "analysis/KernelPage.h"
#include "app/ImageHelpers.h"
#include "imageops/DibGeometry.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/PdViewAccess.h"
#include "document/PictureEdit.h"
#include "view/ScopeView.h"

using namespace filtersheet;

namespace {
// Set by the sheet's constructor and cleared by its destructor. Callers of Open() test for null
// because pages can outlive this pointer briefly during destruction.
CFilterSheet* OpenSheet = nullptr;
// The steps recorded while the sheet is open.
int AppliedCount = 0;
} // namespace

// ---- Settings --------------------------------------------------------------------------

bool filtersheet::ValuePresent(const wchar_t* subKey, const wchar_t* name, DWORD& value)
{
    constexpr DWORD Missing = 0xFFFFFFFFu;
    // A stored 0xFFFFFFFF reads the same as a missing value: ask twice with two fallbacks.
    const DWORD a = ReadPdSettingsDword(subKey, name, Missing);
    // For a missing value the reads give 0xFFFFFFFF and then 0, so the result is false. For a
    // stored 0xFFFFFFFF both reads give 0xFFFFFFFF, and the value counts as present.
    if (a == Missing && ReadPdSettingsDword(subKey, name, 0) != Missing) return false;
    value = a;
    return true;
}

// Only a stored value is clamped; the fallback comes back as given. With a range of 0 to 3, a
// stored 7 gives 3, and a stored 0xFFFFFFFF turns into -1 and gives 0.
int filtersheet::ReadValue(const wchar_t* subKey, const wchar_t* name, int fallback, int min, int max)
{
    DWORD stored = 0;
    if (!ValuePresent(subKey, name, stored)) return fallback;
    return std::clamp(static_cast<int>(stored), min, max);
}

// Creates the subkey when it does not exist yet. A failure is silent, so the next ReadValue simply
// yields the old value or its fallback.
void filtersheet::WriteValue(const wchar_t* subKey, const wchar_t* name, int value)
{
    if (!PdSettingsKey) return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(PdSettingsKey, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD stored = static_cast<DWORD>(value);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
    RegCloseKey(key);
}

// Builds the controls as children of owner, but the returned sizer belongs to nobody until the
// caller adds it to another one. The range binds only the spin button: the edit accepts any text,
// and ExchangeInt checks it later.
wxSizer* EditWithSpin(wxWindow* owner, const wxString& label, int labelId, int editId, int spinId, int min, int max)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(owner, labelId, label, wxDefaultPosition, wxSize(70, -1)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* edit = new wxTextCtrl(owner, editId, "", wxDefaultPosition, wxSize(60, -1));
    auto* spin = new wxSpinButton(owner, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spin->SetRange(min, max);
    // The spin follows the edit's number and writes its position back into the edit.
    spin->Bind(wxEVT_SPIN, [edit, spin](wxSpinEvent& event) {
        // SetValue, unlike ChangeValue, raises wxEVT_TEXT, so a spin click marks the page as
        // changed just as typing does.
        edit->SetValue(wxString::Format("%d", event.GetPosition()));
        spin->SetValue(event.GetPosition());
    });
    edit->Bind(wxEVT_TEXT, [edit, spin](wxCommandEvent& event) {
        long value = 0;
        // Text that is half typed or out of range leaves the spin where it was. With a range of 1
        // to 10, typing 25 moves it to 2 and then keeps it there.
        if (edit->GetValue().ToLong(&value) && value >= spin->GetMin() && value <= spin->GetMax())
            spin->SetValue(static_cast<int>(value));
        // Without Skip the event would stop here and never reach the page's own wxEVT_TEXT
        // handler, which marks the page as changed.
        event.Skip();
    });
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

// ---- Pages -----------------------------------------------------------------------------

CFilterPage::CFilterPage(wxWindow* parent, int index, const char* dialogKey, const char* titleKey, const char* undoKey)
    : wxPanel(parent, wxID_ANY), m_index(index), m_dialogKey(dialogKey), m_undoKey(undoKey)
{
    SetName(wxString(lingrel_string(titleKey)));
    // Any command of the page's controls marks it changed; the handlers still run.
    auto mark = [this](wxCommandEvent& event) {
        // Controls that raise events while OnInitDialog fills them must not count as a user's
        // change, so the flag is tested first.
        if (m_initialised) SetModified(true);
        event.Skip();
    };
    Bind(wxEVT_BUTTON, mark);
    Bind(wxEVT_RADIOBUTTON, mark);
    Bind(wxEVT_CHECKBOX, mark);
    Bind(wxEVT_TEXT, mark);
    Bind(wxEVT_LISTBOX, mark);
    Bind(wxEVT_LISTBOX_DCLICK, mark);
}

// Builds the controls on the first visit only. The flag is set last, after creation and
// translation, so that events from both are ignored by the marking handler.
void CFilterPage::EnsureInitialised()
{
    if (m_initialised) return;
    OnInitDialog();
    lingrel_dialog(this, m_dialogKey);
    m_initialised = true;
}

// Only true has an effect: it enables Apply and records that there is something new to filter.
// OnApply clears the record itself.
void CFilterPage::SetModified(bool modified)
{
    if (modified) m_commandSinceApply = true;
    if (modified)
        if (CFilterSheet* sheet = CFilterSheet::Open()) sheet->EnableApply(true);
}

bool CFilterPage::OnSetActive()
{
    // OnApply compares this stored index with its own to decide which page filters, and
    // RunFilterSheet reopens the sheet on it.
    WriteValue(Share, L"CurrentPage", m_index);
    m_origin = wxPoint(0, 0);
    // The order matters: Load fills the fields, and UpdateData(false) then copies them into the
    // controls.
    Load();
    UpdateVisibility();
    UpdateData(false);
    InvalidatePreview();
    return true;
}

bool CFilterPage::OnKillActive()
{
    // A refused value returns false, which keeps the user on this page, and nothing is stored.
    if (!UpdateData(true)) return false;
    Store();
    return true;
}

bool CFilterPage::OnApply(bool ok)
{
    DWORD current = 0;
    // ApplyPages asks every initialised page in turn; those that are not the current one agree
    // here without filtering.
    if (ValuePresent(Share, L"CurrentPage", current) && static_cast<int>(current) != m_index) return true;
    if (!UpdateData(true)) return false;
    // OK after an Apply with no change since would filter the image a second time.
    if (!ok || m_commandSinceApply) {
        m_commandSinceApply = false;
        CFilterSheet* sheet = CFilterSheet::Open();
        // A step is committed and counted only when the filter reports success, so the count
        // matches the steps that OnUndo may drop.
        if (ApplyCurrentFilter() && sheet) {
            sheet->m_edit->Commit(lingrel_string(m_undoKey));
            ++AppliedCount;
        }
    }
    if (CFilterSheet* sheet = CFilterSheet::Open()) sheet->UpdateUndoButton();
    return true;
}

void CFilterPage::AddPreview(wxSizer* sizer)
{
    m_preview = new CFilterPreview(this, Preview, wxSize(200, 160));
    sizer->Add(m_preview, 0, wxALL, 6);
}

void CFilterPage::InvalidatePreview()
{
    if (m_preview) m_preview->Refresh(true);
}

// With save false the field goes into the edit, otherwise the edit goes into the field. On a
// refusal the field keeps its previous value, the user gets a message and the focus returns to the
// edit.
bool CFilterPage::ExchangeInt(bool save, int editId, int& value, int min, int max)
{
    if (!save) {
        // ChangeValue raises no wxEVT_TEXT, so showing a loaded value does not mark the page as
        // changed.
        if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(this, editId)))
            edit->ChangeValue(wxString::Format("%d", value));
        return true;
    }
    // The focus that the message and the refused edit take makes other edits lose it, whose
    // handlers exchange again: they wait until this message is answered.
    if (m_exchanging) return false;
    BOOL translated = FALSE;
    const int read = static_cast<int>(GetDlgItemInt(this, editId, &translated, TRUE));
    if (!translated || read < min || read > max) {
        m_exchanging = true;
        // A translation with other conversions than two integers would break the format.
        const std::wstring format =
            CheckedFormatString("ids_intminmax", L"dd", L"Please enter an integer between %d and %d.");
        ui::MessageBox(this, wxString::Format(wxString(format), min, max), wxString(), MB_OK | MB_ICONWARNING);
        if (wxWindow* edit = GetDlgItem(this, editId)) edit->SetFocus();
        m_exchanging = false;
        return false;
    }
    value = read;
    return true;
}

// ---- Preview ---------------------------------------------------------------------------

CFilterPreview::CFilterPreview(CFilterPage* page, int id, const wxSize& size)
    : wxWindow(page, id, wxDefaultPosition, size, wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE), m_page(page)
{
    SetMinSize(size);
    SetCursor(wxCursor(wxCURSOR_HAND));
    // The paint handler clears and draws the whole window itself, so the system need not erase the
    // background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // RenderCrop hands over ownership of the crop, and the conversion yields a second buffer;
        // each is freed here once it is no longer needed.
        PackedDib crop = RenderCrop();
        if (!crop) return;
        PackedDib flat = ConvertPackedDibTo24Bit(crop);
        std::free(crop);
        if (!flat) return;
        const int w = flat->biWidth, h = flat->biHeight;
        wxImage picture(w, h, false);
        unsigned char* out = picture.GetData();
        for (int y = 0; y < h; ++y) {
            // DIB rows are stored bottom up and wxImage rows run top down: with h = 160, y = 0
            // reads stored row 159. The inner loop also swaps the DIB's blue, green, red order
            // into red, green, blue.
            const BYTE* row = DibStoredRow(flat, h - 1 - y);
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
            }
        }
        std::free(flat);
        dc.DrawBitmap(wxBitmap(picture), 0, 0);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftDown(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLeftUp(e.GetPosition()); });
    // wxWidgets requires a window that captures the mouse to handle this event. Dropping the drag
    // makes a later button release do nothing.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

// Returns a filtered copy of the visible part, which the caller must free, or null when there is
// nothing to show. The picture in the slot stays untouched, and the crop is returned even if
// Filter reports 0.
PackedDib CFilterPreview::RenderCrop() const
{
    CFilterSheet* sheet = CFilterSheet::Open();
    if (!sheet || !sheet->m_slot || !*sheet->m_slot) return nullptr;
    ConstPackedDib image = *sheet->m_slot;
    const wxSize client = GetClientSize();
    const int w = std::min(client.x, static_cast<int>(image->biWidth));
    const int h = std::min(client.y, static_cast<int>(image->biHeight));
    if (w <= 0 || h <= 0) return nullptr;
    PackedDib crop = DibCopyRect(image, m_page->m_origin.x, m_page->m_origin.y, w, h);
    if (crop) m_page->Filter(crop);
    return crop;
}

void CFilterPreview::OnLeftDown(const wxPoint& point)
{
    m_dragStart = point;
    m_dragging = true;
    if (!HasCapture()) CaptureMouse();
}

void CFilterPreview::OnLeftUp(const wxPoint& point)
{
    const bool held = m_dragging;
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
    CFilterSheet* sheet = CFilterSheet::Open();
    if (!held || point == m_dragStart || !sheet || !sheet->m_slot || !*sheet->m_slot) return;
    const int iw = (*sheet->m_slot)->biWidth, ih = (*sheet->m_slot)->biHeight;
    const wxSize size = GetSize();
    // An axis on which the whole image fits into the window does not scroll.
    const int dx = size.x < iw ? point.x - m_dragStart.x : 0;
    const int dy = size.y < ih ? point.y - m_dragStart.y : 0;
    if (dx == 0 && dy == 0) return;
    // The picture follows the mouse; the crop stays inside the image.
    wxPoint& o = m_page->m_origin;
    // With a window 200 wide, an image 500 wide and an origin of 250, dragging 100 to the left
    // gives 350; 350 + 200 exceeds 500, so the origin becomes 300. RenderCrop relies on this limit
    // to stay inside the image.
    o.x -= dx;
    if (o.x > 0 && o.x + size.x > iw) o.x = iw - size.x;
    if (o.x <= 0) o.x = 0;
    o.y -= dy;
    if (o.y > 0 && o.y + size.y > ih) o.y = ih - size.y;
    if (o.y <= 0) o.y = 0;
    Refresh(true);
}

// ---- Sheet -----------------------------------------------------------------------------

CFilterSheet::CFilterSheet(wxWindow* parent, const wxString& title)
{
    Create(parent, wxID_ANY, title);
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    wxBookCtrlBase* book = GetBookCtrl();
    // The order gives the tab index that Activate and ApplyCurrentFilter use. It must agree with
    // the index each page stores as CurrentPage, and a new page also needs the limits of 3 and 4
    // below changed.
    m_pages = {new CEnhancePage(book), new CEdgePage(book), new CMorPage(book), new CKerPage(book)};
    for (CFilterPage* page : m_pages) book->AddPage(page, page->GetName());
    OpenSheet = this;
    ::AppliedCount = 0;

    // Undo sits at the left of the buttons, as large as OK.
    wxWindow* ok = FindWindow(wxID_OK);
    m_undo = new wxButton(this, UndoButton, wxString(lingrel_string("ids_pdundo")), wxDefaultPosition, ok->GetSize());
    if (wxSizer* buttons = ok->GetContainingSizer()) {
        buttons->Insert(0, m_undo, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 0);
        buttons->InsertStretchSpacer(1);
    }
    m_undo->Enable(false);
    EnableApply(true);
    LayoutDialog();

    // Bound after the pages were added, so events from AddPage cannot activate a page early.
    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
        if (m_current >= 0 && !Page(m_current)->OnKillActive()) e.Veto();
    });
    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        // Book events travel up to parent windows, so those of a book nested inside a page are
        // ignored.
        if (e.GetEventObject() == GetBookCtrl()) Activate(e.GetSelection());
    });
    // These handlers do not call Skip, so the dialog's default button handling does not close it
    // and a page can refuse OK.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnApplyNow(); }, wxID_APPLY);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnUndo(); }, UndoButton);
}

CFilterSheet::~CFilterSheet()
{
    // A page that goes stores its fields (those of its last exchange that passed).
    for (CFilterPage* page : m_pages)
        if (page->Initialised()) page->Store();
    // The pages are child windows and are destroyed after this body, when Open() already returns
    // null.
    if (OpenSheet == this) OpenSheet = nullptr;
    ::AppliedCount = 0;
}

CFilterSheet* CFilterSheet::Open() { return OpenSheet; }

int CFilterSheet::AppliedCount() const { return OpenSheet == this ? ::AppliedCount : m_appliedAtClose; }

int CFilterSheet::ActiveIndex() const { return m_current; }

// Makes a page current, building its controls at the first visit. The sheet only grows: at 400 x
// 300 with a need of 380 x 350 it becomes 400 x 350.
void CFilterSheet::Activate(int index)
{
    if (index < 0 || index >= 4) return;
    m_current = index;
    CFilterPage* page = Page(index);
    if (!page->Initialised()) {
        page->EnsureInitialised();
        // The sheet was sized before this page had controls.
        GetBookCtrl()->InvalidateBestSize();
        InvalidateBestSize();
        const wxSize need = GetBestSize(), now = GetSize();
        if (need.x > now.x || need.y > now.y) SetSize(wxSize(std::max(need.x, now.x), std::max(need.y, now.y)));
        Layout();
    }
    page->OnSetActive();
}

void CFilterSheet::SetActivePage(int index)
{
    index = std::clamp(index, 0, 3);
    if (m_current == index) return;
    // The current page may refuse to be left (a value out of its range).
    if (m_current >= 0 && !Page(m_current)->OnKillActive()) return;
    // ChangeSelection sends no page events, unlike SetSelection, so leaving the old page and
    // activating the new one are done by hand here.
    GetBookCtrl()->ChangeSelection(index);
    Activate(index);
}

int CFilterSheet::DoModal()
{
    if (m_current < 0) SetActivePage(0);
    const int result = ShowModal();
    m_appliedAtClose = ::AppliedCount;
    return result;
}

void CFilterSheet::EnableApply(bool enable)
{
    if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable(enable);
}

void CFilterSheet::UpdateUndoButton()
{
    if (m_undo) m_undo->Enable(::AppliedCount != 0);
}

// The current page is checked and stored first, then each page visited so far is applied. Pages
// never shown have no controls to read and are skipped. The first refusal stops the run, and the
// sheet stays open.
bool CFilterSheet::ApplyPages(bool ok)
{
    if (m_current >= 0 && !Page(m_current)->OnKillActive()) return false;
    for (CFilterPage* page : m_pages)
        if (page->Initialised() && !page->OnApply(ok)) return false;
    return true;
}

bool CFilterSheet::OnApplyNow()
{
    if (!ApplyPages(false)) return false;
    // Windows' sheet disables Apply once its pages applied; the first command enables it.
    EnableApply(false);
    return true;
}

bool CFilterSheet::OnOK()
{
    if (!ApplyPages(true)) return false;
    m_appliedAtClose = ::AppliedCount;
    if (IsModal()) EndModal(wxID_OK);
    return true;
}

// Cancel only closes the sheet; steps already applied stay in the document.
void CFilterSheet::OnCancel()
{
    m_appliedAtClose = ::AppliedCount;
    if (IsModal()) EndModal(wxID_CANCEL);
}

void CFilterSheet::OnUndo()
{
    // The count covers this sheet's own steps, so undo here cannot reach steps recorded before it
    // opened.
    if (::AppliedCount == 0) return;
    m_edit->Document().DropLastStep();
    m_edit->Reset();
    --::AppliedCount;
    UpdateUndoButton();
    if (m_current >= 0 && Page(m_current)->m_preview) Page(m_current)->m_preview->Refresh(true);
}

// Filters the picture in the slot in place, with the active page's settings. Without an image, or
// at a depth other than 8 or 24 bits, it returns 0 and OnApply commits nothing.
int ApplyCurrentFilter()
{
    CFilterSheet* sheet = CFilterSheet::Open();
    if (!sheet || !sheet->m_slot || !*sheet->m_slot) return 0;
    PackedDib image = *sheet->m_slot;
    if (image->biBitCount != 8 && image->biBitCount != 24) return 0;
    const int index = sheet->ActiveIndex();
    if (index < 0 || index > 3) return 0;
    const int result = sheet->Page(index)->Filter(image);
    if (!result) return 0;
    return result;
}

// Returns true after OK or when applied steps remain: two Applies and then Cancel give true, while
// two Applies, two Undos and Cancel give false.
bool RunFilterSheet(CScopeView* view, PictureEdit& edit)
{
    if (!view || !edit.Copy()) return false;
    CFilterSheet sheet(view, wxString(lingrel_string("ids_pdfilters")));
    // Slot and edit are set before a page is activated, because the preview reads the slot, and
    // applying and undoing use the edit.
    sheet.m_slot = edit.Slot();
    sheet.m_edit = &edit;
    sheet.SetActivePage(filtersheet::ReadValue(Share, L"CurrentPage", 0, 0, 3));
    const int result = sheet.DoModal();
    return result == wxID_OK || sheet.AppliedCount() != 0;
}
