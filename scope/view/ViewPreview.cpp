#include "view/ViewPreview.h"

#include <wx/dc.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <string>

#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "view/ViewPrint.h"

namespace {
// The framework's own texts, kept where a translation has none.
struct BarButton {
    int command;
    const char* key; // null: the one/two-page button, whose text follows the state
    const char* text;
};
constexpr BarButton BarButtons[7] = {
    {cmd::PreviewPrint, "ids_ppprint", "&Print..."}, {cmd::PreviewNext, "ids_ppnext", "&Next Page"},
    {cmd::PreviewPrev, "ids_ppprev", "Pre&v Page"},  {cmd::PreviewNumPage, nullptr, "&Two Page"},
    {cmd::PreviewZoomIn, "ids_zoomin", "Zoom &In"},  {cmd::PreviewZoomOut, "ids_zoomout", "Zoom &Out"},
    {cmd::PreviewClose, "ids_close", "&Close"}};
constexpr int ButtonWidth = 90, ButtonGap = 4, PolishExtra = 48, PageGap = 16;

wxString Text(const char* key, const char* fallback)
{
    const wchar_t* text = lingrel_string(key);
    return text && *text ? wxString(text) : wxString(fallback);
}

std::wstring LanguageId()
{
    const LingrelLanguage* language = lingrel_current();
    return language && language->id ? std::wstring(language->id) : std::wstring(L"en");
}
} // namespace

wxString PreviewPageDescription(int page, int pagesShown)
{
    const wxString forms = lingrel_string("ids_pagedesc");
    const int feed = forms.Find('\n');
    if (feed == wxNOT_FOUND) return wxString();
    wxString text = pagesShown <= 1 ? wxString::Format(forms.Left(feed), page)
                                    : wxString::Format(forms.Mid(feed + 1), page, page + pagesShown - 1);
    return text.Left(80);
}

CPrintPreview2::CPrintPreview2(wxPrintout* preview, wxPrintout* printing, wxPrintDialogData* data)
    : wxPrintPreview(preview, printing, data)
{
}

int CPrintPreview2::PagesShown() const
{
    if (m_zoomState != 0) return 1;
    return std::clamp(GetMaxPage() - GetCurrentPage() + 1, 1, m_zoomOutPages);
}

void CPrintPreview2::SetZoomOutPages(int pages)
{
    m_zoomOutPages = std::clamp(pages, 1, MaxPagesAtOnce);
    if (m_zoomState == 0) SetZoom(FitZoom());
    Redraw();
}

void CPrintPreview2::Redraw()
{
    RenderPage(GetCurrentPage());
    if (GetCanvas()) GetCanvas()->Refresh();
    ShowState();
}

void CPrintPreview2::ShowState()
{
    OnDisplayPageNumber(GetCurrentPage(), PagesShown());
    // The page count is known once the first page has rendered, and the program need not
    // go idle after that (a preview opened by key and left alone): the bar is set here.
    if (auto* frame = dynamic_cast<CPreviewFrame2*>(GetFrame()))
        if (CPreviewControlBar2* bar = frame->Bar()) bar->UpdateButtons();
}

wxSize CPrintPreview2::PaperAt(int zoom) const
{
    // The preview shows the printer's page at the screen's resolution, scaled by the zoom.
    wxPrintout* printout = GetPrintout();
    if (!printout) return wxSize();
    int w = 0, h = 0, printerX = 0, printerY = 0, screenX = 0, screenY = 0;
    printout->GetPageSizePixels(&w, &h);
    printout->GetPPIPrinter(&printerX, &printerY);
    printout->GetPPIScreen(&screenX, &screenY);
    if (printerX <= 0 || printerY <= 0) return wxSize();
    return wxSize(static_cast<int>(static_cast<double>(w) * screenX / printerX * zoom / 100),
                  static_cast<int>(static_cast<double>(h) * screenY / printerY * zoom / 100));
}

int CPrintPreview2::FitZoom()
{
    wxPreviewCanvas* canvas = GetCanvas();
    const wxSize paper = PaperAt(100);
    if (!canvas || paper.x <= 0 || paper.y <= 0) return GetZoom();
    const wxSize room = canvas->GetClientSize();
    const int pages = m_zoomOutPages;
    const double byWidth = (room.x - (pages + 1) * PageGap) * 100.0 / (pages * paper.x);
    const double byHeight = (room.y - 2 * PageGap) * 100.0 / paper.y;
    return std::clamp(static_cast<int>(std::min(byWidth, byHeight)), 10, 100);
}

void CPrintPreview2::SetZoomState(int state)
{
    m_zoomState = std::clamp(state, 0, 2);
    SetZoom(m_zoomState == 0 ? FitZoom() : m_zoomState == 1 ? 100 : 200);
    Redraw();
}

bool CPrintPreview2::Step(int direction)
{
    const int shown = PagesShown();
    const int page = GetCurrentPage() + (direction > 0 ? shown : -std::max(m_zoomState == 0 ? m_zoomOutPages : 1, 1));
    const int target = std::clamp(page, std::max(GetMinPage(), 1), std::max(GetMaxPage(), 1));
    if (target == GetCurrentPage() || !SetCurrentPage(target)) return false;
    // Rendered now, not when the canvas next goes idle.
    Redraw();
    return true;
}

bool CPrintPreview2::Print(bool interactive)
{
    if (!interactive) return wxPrintPreview::Print(false);
    wxPrintout* printout = GetPrintoutForPrinting();
    return printout && PrintThroughDialog(GetFrame(), *printout);
}

bool CPrintPreview2::PaintPage(wxPreviewCanvas* canvas, wxDC& dc)
{
    const int shown = PagesShown();
    const int current = GetCurrentPage();
    bool ok = true;
    if (shown < 2) {
        ok = wxPrintPreview::PaintPage(canvas, dc);
    } else {
        // The base draws the current page in the middle: two draws half a page and a gap
        // to each side, the following page first so that the current one is left rendered.
        const int shift = (PaperAt(GetZoom()).x + PageGap) / 2;
        const wxPoint origin = dc.GetDeviceOrigin();
        RenderPage(current + 1);
        dc.SetDeviceOrigin(origin.x + shift, origin.y);
        ok = wxPrintPreview::PaintPage(canvas, dc);
        RenderPage(current);
        dc.SetDeviceOrigin(origin.x - shift, origin.y);
        ok = wxPrintPreview::PaintPage(canvas, dc) && ok;
        dc.SetDeviceOrigin(origin.x, origin.y);
    }
    ShowState();
    return ok;
}

void CPrintPreview2::OnDisplayPageNumber(int page, int pagesShown)
{
    const wxString text = PreviewPageDescription(page, pagesShown);
    auto* frame = dynamic_cast<wxFrame*>(GetFrame());
    if (text.empty() || !frame) return;
    if (wxStatusBar* bar = frame->GetStatusBar()) bar->SetStatusText(text);
}

CPreviewControlBar2::CPreviewControlBar2(CPrintPreview2* preview, wxWindow* parent)
    : wxPreviewControlBar(preview, 0, parent), m_preview(preview)
{
}

void CPreviewControlBar2::CreateButtons()
{
    const bool translate = LanguageId() != L"en";
    const bool polish = LanguageId() == L"pl";
    int x = ButtonGap;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const BarButton& b = BarButtons[i];
        wxString label = b.text;
        if (translate && b.key) label = Text(b.key, b.text);
        // Polish texts are longer: each button is wider, so the n-th one moves n times as far.
        const int width = ButtonWidth + (polish ? PolishExtra : 0);
        auto* button = new wxButton(this, ShellCommandId(b.command), label, wxPoint(x, ButtonGap), wxSize(width, -1));
        x += width + ButtonGap;
        button->Bind(wxEVT_BUTTON, [this, command = b.command](wxCommandEvent&) { OnCommand(command); });
        m_buttons[i] = button;
    }
    const int height = m_buttons[0]->GetSize().y + 2 * ButtonGap;
    SetMinSize(wxSize(x, height));
    SetSize(wxSize(x, height));
    UpdateButtons();
}

wxButton* CPreviewControlBar2::Button(int command) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (BarButtons[i].command == command) return m_buttons[i];
    return nullptr;
}

void CPreviewControlBar2::UpdateButtons()
{
    if (!m_buttons[0]) return;
    const bool zoomedOut = m_preview->ZoomState() == 0;
    // The button offers the other state.
    const int pages = zoomedOut ? m_preview->PagesShown() : m_preview->ZoomOutPages();
    wxButton* numPage = Button(cmd::PreviewNumPage);
    const wxString text = pages == 1 ? Text("ids_pptwop", "&Two Page") : Text("ids_pponep", "&One Page");
    if (numPage->GetLabel() != text) numPage->SetLabel(text);
    numPage->Enable(zoomedOut && CPrintPreview2::MaxPagesAtOnce != 1 &&
                    (m_preview->GetMaxPage() > 1 || m_preview->PagesShown() > 1));
    Button(cmd::PreviewNext)->Enable(m_preview->GetCurrentPage() + m_preview->PagesShown() <= m_preview->GetMaxPage());
    Button(cmd::PreviewPrev)->Enable(m_preview->GetCurrentPage() > std::max(m_preview->GetMinPage(), 1));
    Button(cmd::PreviewZoomIn)->Enable(m_preview->ZoomState() < 2);
    Button(cmd::PreviewZoomOut)->Enable(m_preview->ZoomState() > 0);
}

void CPreviewControlBar2::OnCommand(int command)
{
    switch (command) {
    case cmd::PreviewPrint:
        m_preview->Print(true);
        break;
    case cmd::PreviewNext:
    case cmd::PreviewPrev:
        m_preview->Step(command == cmd::PreviewNext ? 1 : -1);
        break;
    case cmd::PreviewNumPage:
        m_preview->SetZoomOutPages(m_preview->ZoomOutPages() == 1 ? 2 : 1);
        break;
    case cmd::PreviewZoomIn:
    case cmd::PreviewZoomOut:
        m_preview->SetZoomState(m_preview->ZoomState() + (command == cmd::PreviewZoomIn ? 1 : -1));
        break;
    case cmd::PreviewClose:
        GetParent()->Close();
        return;
    }
    UpdateButtons();
}

CPreviewFrame2::CPreviewFrame2(CPrintPreview2* preview, wxWindow* parent, const wxString& title)
    : wxPreviewFrame(preview, parent, title, wxDefaultPosition, wxSize(900, 700)), m_preview(preview)
{
    // Zoomed out, the pages stay whole when the frame is shown or changes size (after the
    // new layout).
    auto refit = [this] {
        CallAfter([this] {
            if (m_preview->ZoomState() == 0) m_preview->SetZoomState(0);
        });
    };
    Bind(wxEVT_SIZE, [refit](wxSizeEvent& e) {
        e.Skip();
        refit();
    });
    Bind(wxEVT_SHOW, [refit](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown()) refit();
    });
}

// Only a close gives back the windows the preview disabled; destroyed with its parent (the
// program ending under it) it would leave them disabled and its disabler lost.
CPreviewFrame2::~CPreviewFrame2()
{
    delete m_windowDisabler;
    m_windowDisabler = nullptr;
}

void CPreviewFrame2::CreateControlBar()
{
    m_controlBar = new CPreviewControlBar2(m_preview, this);
    m_controlBar->CreateButtons();
}
