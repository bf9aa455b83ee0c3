/*
 * Drives a wizard dialog: it owns a list of pages, builds the window of a page when it is first
 * needed and shows one at a time. A button press runs from the bound handler through Move or
 * PressFinish to the active page's own answer, and then to SetActivePage or End. The active index,
 * button flags and result are the shared state: pages set the flags, Move and PressFinish refuse a
 * disabled button, and DoModal hands back the result that End stored. Pages have to be added
 * before DoModal, which fails on an empty sheet.
 */
#include "ui/WizardSheet.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>

win::HostRef<WizardRunner> TheWizardRunner("WizardRunner");

// ShowModal's value is dropped because End has already stored the result in the sheet; the 0 makes
// DoModal read it from there.
int ModalWizardRunner::Run(CWizardSheet& sheet)
{
    sheet.ShowModal();
    return 0;
}

void InstallWizardRunner()
{
    // Static, because TheWizardRunner is given the address and uses it after this function has
    // returned.
    static ModalWizardRunner runner;
    TheWizardRunner.Set(&runner);
}

CWizardPage::CWizardPage(int templateId, const wxString& title) : m_templateId(templateId), m_title(title) {}

// Does nothing until AddPage has set the sheet, so a call from a page's constructor has no effect.
void CWizardPage::SetWizardButtons(DWORD flags)
{
    if (m_sheet) m_sheet->SetWizardButtons(flags);
}

CWizardSheet::CWizardSheet(wxWindow* parent, const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* header = new wxStaticText(this, wxID_ANY, wxString());
    header->SetFont(header->GetFont().Bold());
    m_header = header;
    m_pageArea = new wxPanel(this, wxID_ANY);
    m_pageArea->SetSizer(new wxBoxSizer(wxVERTICAL));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, ID_WIZBACK, "< &Back"), 0, wxRIGHT, FromDIP(2));
    buttons->Add(new wxButton(this, ID_WIZNEXT, "&Next >"), 0, wxRIGHT, FromDIP(8));
    buttons->Add(new wxButton(this, ID_WIZFINISH, "Finish"), 0, wxRIGHT, FromDIP(8));
    buttons->Add(new wxButton(this, wxID_CANCEL), 0);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_header, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, FromDIP(10));
    sizer->Add(m_pageArea, 1, wxALL | wxEXPAND, FromDIP(10));
    sizer->Add(new wxStaticLine(this), 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(10));
    sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(10));
    SetSizerAndFit(sizer);
    // Turns off wxDialog's own Escape handling; the key hook bound below sends Escape to
    // PressCancel instead.
    SetEscapeId(wxID_NONE);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PressBack(); }, ID_WIZBACK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PressNext(); }, ID_WIZNEXT);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PressFinish(); }, ID_WIZFINISH);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); }, wxID_CANCEL);
    // The event is neither skipped nor followed by Destroy, so closing the window only ends or
    // hides the wizard and the sheet object stays valid for its owner.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { PressCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            PressCancel();
        else
            event.Skip();
    });
    // Needs the buttons to exist, as it looks them up by id. Back, Next and Finish stay disabled
    // until a page sets its flags.
    SetWizardButtons(0);
}

// A page that was never created has no parent window, so only this loop frees it. Deleting a
// created page detaches it from the page area, so the base class does not delete it a second time.
CWizardSheet::~CWizardSheet()
{
    // Pages hold pointers into the derived sheet's fields; they go before the window tree.
    for (CWizardPage* page : m_pages) delete page;
    m_pages.clear();
}

void CWizardSheet::AddPage(CWizardPage* page)
{
    if (!page) return;
    page->m_sheet = this;
    m_pages.push_back(page);
}

CWizardPage* CWizardSheet::GetPage(int index) const
{
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return m_pages[static_cast<std::size_t>(index)];
}

// Null before the first page is shown, since m_active is then -1.
CWizardPage* CWizardSheet::GetActivePage() const { return GetPage(m_active); }

// With duplicate ids the page added first wins. The -1 for an unknown id is rejected by GetPage,
// so Move then stays on the page.
int CWizardSheet::PageIndexById(int templateId) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<std::size_t>(i)]->TemplateId() == templateId) return i;
    return -1;
}

bool CWizardSheet::SetActivePage(int index)
{
    CWizardPage* page = GetPage(index);
    if (!page) return false;
    if (CWizardPage* old = GetActivePage(); old && old != page) old->Hide();
    MakePage(page);
    // Set before OnSetActive, so that a page asking the sheet for its active page or index there
    // gets itself.
    m_active = index;
    page->Show();
    m_header->SetLabel(page->Title());
    m_pageArea->Layout();
    Layout();
    page->OnSetActive();
    return true;
}

void CWizardSheet::MakePage(CWizardPage* page)
{
    if (page->m_created) return;
    page->Create(m_pageArea, wxID_ANY);
    // Set before OnInitDialog, so that a page which leads back here from that call is not created
    // twice.
    page->m_created = true;
    page->OnInitDialog();
    m_pageArea->GetSizer()->Add(page, 1, wxEXPAND);
    // The sheet keeps the size of its largest page, so it does not jump between pages.
    const wxSize best = page->GetBestSize();
    const wxSize now = m_pageArea->GetMinSize();
    // Each axis grows on its own: an area of 300x200 and a page of 250x260 give 300x260.
    m_pageArea->SetMinSize(wxSize(std::max(best.x, now.x), std::max(best.y, now.y)));
    GetSizer()->SetSizeHints(this);
}

void CWizardSheet::MakeEveryPage()
{
    for (CWizardPage* page : m_pages) {
        MakePage(page);
        // Sizers skip hidden windows, so only the active page takes up room. Before the first page
        // is active, this hides them all.
        if (page != GetActivePage()) page->Hide();
    }
    m_pageArea->Layout();
}

void CWizardSheet::SetWizardButtons(DWORD flags)
{
    m_buttons = flags;
    FindWindow(ID_WIZBACK)->Enable((flags & PSWIZB_BACK) != 0);
    FindWindow(ID_WIZNEXT)->Enable((flags & PSWIZB_NEXT) != 0);
    FindWindow(ID_WIZFINISH)->Enable((flags & PSWIZB_FINISH) != 0);
    // Next wins when both flags are set: flags 6 (2 + 4) enable Next and Finish, and Enter presses
    // Next. With neither flag the default button stays as it was.
    if (flags & PSWIZB_NEXT)
        SetDefaultItem(FindWindow(ID_WIZNEXT));
    else if (flags & PSWIZB_FINISH)
        SetDefaultItem(FindWindow(ID_WIZFINISH));
}

bool CWizardSheet::Move(bool forward)
{
    CWizardPage* page = GetActivePage();
    if (!page || !FindWindow(forward ? ID_WIZNEXT : ID_WIZBACK)->IsEnabled()) return false;
    const int answer = forward ? page->OnWizardNext() : page->OnWizardBack();
    if (answer == -1) return false;
    // On page 0 an answer of 0 to Back gives target -1, and on the last of three pages Next gives
    // 3. GetPage refuses both, before OnKillActive is asked.
    const int target = answer == 0 ? m_active + (forward ? 1 : -1) : PageIndexById(answer);
    if (!GetPage(target)) return false;
    if (!page->OnKillActive()) return false;
    return SetActivePage(target);
}

bool CWizardSheet::PressNext() { return Move(true); }

bool CWizardSheet::PressBack() { return Move(false); }

bool CWizardSheet::PressFinish()
{
    CWizardPage* page = GetActivePage();
    // The order matters: the page is asked only when Finish is enabled, so its OnWizardFinish may
    // do the final work.
    if (!page || !FindWindow(ID_WIZFINISH)->IsEnabled() || !page->OnWizardFinish()) return false;
    End(ID_WIZFINISH);
    return true;
}

void CWizardSheet::PressCancel() { End(IDCANCEL); }

void CWizardSheet::End(int result)
{
    // Stored in both cases, since a runner that shows no modal loop leaves only this for DoModal
    // to read.
    m_result = result;
    if (IsModal())
        EndModal(result);
    else
        Hide();
}

int CWizardSheet::DoModal()
{
    // Clears the result of an earlier run. The active page is not reset, so a second run continues
    // on the page last shown.
    m_result = 0;
    if (m_active < 0 && !SetActivePage(0)) return IDCANCEL;
    const int answer = TheWizardRunner->Run(*this);
    // A runner's non-zero answer wins. After Finish under the modal runner the answer is 0 and
    // m_result is 12325, which is returned.
    return answer ? answer : (m_result ? m_result : IDCANCEL);
}
