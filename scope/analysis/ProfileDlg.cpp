/*
 * Shows the samples under a view's profile line in a graph and hands them on as a picture, text or
 * a workbook. Refresh2 pulls the samples and their maximum from the bound view through
 * ForwardProfileSource, and SetProfileSamples splits them into the graph's four series. The two
 * exports read the samples back from the graph, so they write what it holds without asking the
 * view again. The single window is made by ShowFor and stays in s_profile until its destructor
 * runs.
 */
#include "analysis/ProfileDlg.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "analysis/Graph.h"
#include "analysis/SmallDlgs.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureExport.h"
#include "office/Workbook.h"
#include "res/CommandIds.h"
#include "ui/ColorDialog.h"
#include "ui/Messages.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "win/Trace.h"
#include "win/Utf8.h"

namespace {
// Set by ShowFor and cleared by the destructor. Closing the window only hides it, so the pointer
// stays valid across a close.
CProfileDlg* s_profile = nullptr;

// A small toolbar picture: the command's short sign on the button face.
wxBitmap ToolPicture(const char* sign)
{
    wxBitmap bitmap(20, 20);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(wxFont(wxFontInfo(7)));
    dc.SetTextForeground(*wxBLACK);
    const wxSize extent = dc.GetTextExtent(sign);
    dc.DrawText(sign, (20 - extent.x) / 2, (20 - extent.y) / 2);
    // A bitmap still selected into a DC must not be used elsewhere, so it is let go before it is
    // returned.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// One toolbar button: ToolPicture draws the sign on its face, and the prefix plus the text looked
// up by key makes its tip, so the X and Y zooms can share one pair of strings.
struct ToolEntry {
    int id;
    const char* sign;
    const char* prefix;
    const char* key;
};
constexpr ToolEntry Tools[] = {
    {cmd::ProfileXZoomIn, "X+", "X ", "ids_zoomin"},        {cmd::ProfileXZoomOut, "X-", "X ", "ids_zoomout"},
    {cmd::ProfileYZoomIn, "Y+", "Y ", "ids_zoomin"},        {cmd::ProfileYZoomOut, "Y-", "Y ", "ids_zoomout"},
    {cmd::ProfileCopy, "Cp", "", "ids_urtoolbarcopy"},      {cmd::ProfileSaveAs, "Sv", "", "ids_saveas"},
    {cmd::ProfileBackground, "Bg", "", "ids_background"},   {cmd::ProfileExport, "Tx", "", "ids_export"},
    {cmd::ProfileCapture, "Ca", "", "ids_capture"},         {cmd::ProfileBestFit, "Fit", "", "ids_pdbestfit"},
    {cmd::ProfileExportExcel, "Xl", "", "ids_exportexcel"},
};

class DialogProfileChoosers final : public ProfileChoosers {
public:
    std::wstring AskPath(wxWindow* parent, bool textExport) override;
    bool AskChannels(wxWindow* parent, bool channels[4]) override;
} dialogChoosers;

std::wstring DialogProfileChoosers::AskPath(wxWindow* parent, bool textExport)
{
    wxFileDialog dialog(parent, wxEmptyString, wxEmptyString, textExport ? "profile.txt" : "profile.png",
                        textExport ? "Text File (*.txt)|*.txt"
                                   : "PNG Files (*.png)|*.png|Bitmap Files(*.bmp)|*.bmp|All Files (*.*)|*.*",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // Cancel becomes an empty path, on which the callers stop before writing anything.
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath().ToStdWstring();
}

bool DialogProfileChoosers::AskChannels(wxWindow* parent, bool channels[4])
{
    CChannelDlg dialog(parent);
    if (dialog.ShowModal() != wxID_OK) return false;
    // The caller's array is touched only after OK; ProfileText reads it in the order red, green,
    // blue, luminance.
    for (int i = 0; i < 4; ++i) channels[i] = dialog.flags[i];
    return true;
}
} // namespace

// constinit makes the compiler refuse a run-time initialiser, so the reference is already in place
// when other files' static constructors run.
constinit win::HostRef<ProfileChoosers> TheProfileChoosers("ProfileChoosers", &dialogChoosers);

int ProfileLuminance(const COLORREF16& s, int maximum)
{
    // The fraction is cut off, not rounded: red 10, green 20, blue 30 give 2.99 + 11.74 + 3.42 =
    // 18.15, so 18. The weights add up to 1, so the cap can only take effect when a channel is
    // itself above the maximum.
    const int l = static_cast<int>(s.green * 0.587 + s.red * 0.299 + s.blue * 0.114);
    return std::min(maximum, l);
}

int SetProfileSamples(CGraphBase* graph, const COLORREF16* samples, int count, int maximum)
{
    // A missing graph or a negative count gives 0, the same answer as a graph that did not reset
    // its view.
    if (!graph || count < 0) return 0;
    // A count the graph cannot hold leaves it as it was (its SetData refuses it).
    if (count > GraphMaxSamples) return graph->SetData(nullptr, nullptr, nullptr, nullptr, count, maximum);
    // One block holds the four series end to end: with a count of 3, red takes 0 to 2, green 3 to
    // 5, blue 6 to 8 and luminance 9 to 11.
    std::vector<int> series(static_cast<std::size_t>(count) * 4);
    int* red = series.data();
    int* green = red + count;
    int* blue = green + count;
    int* luminance = blue + count;
    for (int i = 0; i < count; ++i) {
        const COLORREF16& s = samples[i];
        red[i] = s.red, green[i] = s.green, blue[i] = s.blue;
        // Not capped at the maximum here, unlike ProfileLuminance, which the exports use.
        luminance[i] = static_cast<std::uint16_t>(s.green * 0.587 + s.red * 0.299 + s.blue * 0.114);
    }
    return graph->SetData(red, green, blue, luminance, count, maximum);
}

std::string ProfileText(const std::vector<COLORREF16>& samples, int maximum, const bool channels[4])
{
    std::string out;
    // Room enough for any 32-bit int: at most 11 characters with the sign, and the terminator.
    char number[16];
    for (const COLORREF16& s : samples) {
        const int values[4] = {s.red, s.green, s.blue, ProfileLuminance(s, maximum)};
        // Marks the first chosen channel, not the first column, so leaving red out gives no
        // leading tab. A sample 10, 20, 30 with red and luminance chosen becomes "10", a tab and
        // "18"; with no channel chosen each sample still gives an empty line.
        bool first = true;
        for (int c = 0; c < 4; ++c) {
            if (!channels[c]) continue;
            if (!first) out += '\t';
            std::snprintf(number, sizeof number, "%d", values[c]);
            out += number;
            first = false;
        }
        out += "\r\n";
    }
    return out;
}

bool WriteProfileWorkbook(const std::filesystem::path& path, const std::vector<COLORREF16>& samples, int maximum,
                          std::string& error)
{
    office::Workbook book(path.string());
    // A sheet is asked for only from a book that opened, so one null test covers both failures.
    office::Worksheet* sheet = book.IsOpen() ? book.AddSheet() : nullptr;
    if (!sheet) {
        error = "the workbook could not be made";
        return false;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const COLORREF16& s = samples[i];
        const int row = static_cast<int>(i);
        sheet->WriteNumber(row, 0, s.red);
        sheet->WriteNumber(row, 1, s.green);
        sheet->WriteNumber(row, 2, s.blue);
        sheet->WriteNumber(row, 3, ProfileLuminance(s, maximum));
    }
    // The cell writes are not checked one by one; the first error the book kept is looked at once,
    // after the loop.
    if (!book.FirstError().empty()) {
        error = book.FirstError();
        return false;
    }
    return book.Close(error);
}

CProfileDlg* CProfileDlg::Instance() { return s_profile; }

void CProfileDlg::DestroyInstance()
{
    // s_profile is not cleared here but by the destructor. wx deletes top-level windows later,
    // from its idle handling, so Instance can still return the window for a while.
    if (s_profile) s_profile->Destroy();
}

CProfileDlg::CProfileDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Profile", wxDefaultPosition, wxSize(520, 320),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    for (const ToolEntry& t : Tools) {
        const wxString tip = wxString(t.prefix) + lingrel_string(t.key);
        m_toolbar->AddTool(t.id, tip, ToolPicture(t.sign), tip);
        if (t.id == cmd::ProfileYZoomOut || t.id == cmd::ProfileCapture) m_toolbar->AddSeparator();
    }
    // The tools added above show up only after Realize, so it has to follow the loop.
    m_toolbar->Realize();
    top->Add(m_toolbar, 0, wxEXPAND);
    m_graph = new CGraphImpl(this, Graph, wxDefaultPosition, wxSize(500, 260));
    top->Add(m_graph, 1, wxEXPAND);
    SetSizer(top);
    SetMinSize(wxSize(320, 200));
    lingrel_dialog(this, "IDD_PROFILE");
    Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
    // The event is handled without Skip, so wx's own close handling does not run and the graph
    // survives for the next ShowFor.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
    Bind(
        ui::wxEVT_WMU, [this](ui::MessageEvent&) { Refresh2(); }, static_cast<int>(WMU_PROFILE_REFRESH));
    Bind(
        ui::wxEVT_WMU, [this](ui::MessageEvent&) { UpdateToolbar(); }, static_cast<int>(WMU_PROFILE_TOOLBAR));
    // No view is bound yet, so this returns at once; the call after it is what gives the buttons
    // their first state.
    Refresh2();
    UpdateToolbar();
    CentreOnParent();
}

CProfileDlg::~CProfileDlg()
{
    if (s_profile == this) s_profile = nullptr;
}

// The weak reference turns null when the view is destroyed, and dynamic_cast passes that null on,
// so callers test the result instead of keeping a pointer of their own.
CScopeView* CProfileDlg::BoundView() const { return dynamic_cast<CScopeView*>(m_view.get()); }

void CProfileDlg::ShowFor(CScopeView* view)
{
    if (!s_profile) s_profile = new CProfileDlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    s_profile->Show();
    s_profile->m_view = view;
    // Must come after m_view is set, since Refresh2 reads its view from there. The same window
    // moves from view to view this way.
    s_profile->Refresh2();
}

void CProfileDlg::RefreshIfShowing(CScopeView* view)
{
    if (s_profile && s_profile->BoundView() == view && s_profile->IsShown()) s_profile->Refresh2();
}

void CProfileDlg::Refresh2()
{
    CScopeView* view = BoundView();
    // Without a living view the graph keeps what it last showed.
    if (!view) return;
    std::vector<COLORREF16> samples;
    // A maximum of 0 means the view has no profile to give; the graph is then handed an empty set
    // below.
    const std::uint16_t maximum = ForwardProfileSource(view, &samples);
    if (maximum) {
        if (SetProfileSamples(m_graph, samples.data(), static_cast<int>(samples.size()), maximum) == 1) UpdateToolbar();
        UpdateToolbar();
        return;
    }
    m_graph->SetData(nullptr, nullptr, nullptr, nullptr, 0, 0);
    m_graph->Refresh(false);
    UpdateToolbar();
}

void CProfileDlg::UpdateToolbar()
{
    // Axis 1 is X and axis 0 is Y, here and in RunCommand.
    m_toolbar->EnableTool(cmd::ProfileXZoomIn, m_graph->CanZoomIn(1));
    m_toolbar->EnableTool(cmd::ProfileXZoomOut, m_graph->CanZoomOut(1));
    m_toolbar->EnableTool(cmd::ProfileYZoomIn, m_graph->CanZoomIn(0));
    m_toolbar->EnableTool(cmd::ProfileYZoomOut, m_graph->CanZoomOut(0));
    // These three need samples. Copy, capture, save and background are left enabled, with or
    // without data.
    for (int id : {cmd::ProfileExport, cmd::ProfileBestFit, cmd::ProfileExportExcel})
        m_toolbar->EnableTool(id, m_graph->HasData());
}

void CProfileDlg::RunCommand(int id)
{
    switch (id) {
    case cmd::ProfileXZoomIn:
    case cmd::ProfileXZoomOut:
    case cmd::ProfileYZoomIn:
    case cmd::ProfileYZoomOut:
    case cmd::ProfileBestFit:
        if (id == cmd::ProfileXZoomIn) m_graph->ZoomIn(1);
        if (id == cmd::ProfileXZoomOut) m_graph->ZoomOut(1);
        if (id == cmd::ProfileYZoomIn) m_graph->ZoomIn(0);
        if (id == cmd::ProfileYZoomOut) m_graph->ZoomOut(0);
        if (id == cmd::ProfileBestFit) m_graph->ZoomToFit();
        // The buttons are set at once, and the posted WMU_PROFILE_TOOLBAR has them set again when
        // the message is handled.
        UpdateToolbar();
        ::PostMessage(this, WMU_PROFILE_TOOLBAR, 0, 0);
        return;
    case cmd::ProfileCopy:
    case cmd::ProfileCapture: {
        // The graph's own drawing: a screen read of a window can be covered or stale here.
        PackedDib picture = m_graph->RenderToDib();
        if (!picture) return;
        if (id == cmd::ProfileCopy)
            PdCopyToClipboard(picture, this, 0, 0, picture->biWidth, picture->biHeight);
        else
            OpenImageCopy(picture, 0);
        // The block from RenderToDib belongs to the caller and comes from the C heap, so it is
        // freed here after either use.
        std::free(picture);
        return;
    }
    case cmd::ProfileSaveAs: {
        // The path is asked for first, so a cancel costs no rendering.
        const std::wstring path = TheProfileChoosers->AskPath(this, false);
        if (path.empty()) return;
        PackedDib picture = m_graph->RenderToDib();
        if (!picture) return;
        ImageInfo info{};
        Graviel_Save(path.c_str(), picture, &info);
        std::free(picture);
        return;
    }
    case cmd::ProfileBackground: {
        // A COLORREF packs its channels with red in the lowest byte, so it is taken apart for
        // wxColour here and put together again with RGB below.
        const COLORREF back = m_graph->GetBackColor();
        CMFCColorDialogEx dialog(this, wxColour(GetRValue(back), GetGValue(back), GetBValue(back)));
        if (dialog.ShowModal() != wxID_OK) return;
        const wxColour c = dialog.GetColor();
        m_graph->SetBackColor(RGB(c.Red(), c.Green(), c.Blue()));
        m_graph->Refresh(false);
        return;
    }
    case cmd::ProfileExport:
        ExportText();
        return;
    case cmd::ProfileExportExcel:
        ExportWorkbook();
        return;
    default:
        return;
    }
}

void CProfileDlg::ExportText()
{
    std::vector<COLORREF16> samples;
    int maximum = 0;
    m_graph->GetSamples(samples, &maximum);
    if (samples.empty()) return;
    // Starting values only: the chooser overwrites them on OK, and a cancel in either question
    // leaves no file.
    bool channels[4] = {true, true, true, true};
    if (!TheProfileChoosers->AskChannels(this, channels)) return;
    const std::wstring path = TheProfileChoosers->AskPath(this, true);
    if (path.empty()) return;
    // Binary mode keeps the CR LF pairs of ProfileText as they are; a translating text mode would
    // turn them into CR CR LF. An existing file is replaced.
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << ProfileText(samples, maximum, channels);
}

void CProfileDlg::ExportWorkbook()
{
    std::vector<COLORREF16> samples;
    int maximum = 0;
    m_graph->GetSamples(samples, &maximum);
    if (samples.empty()) return;
    wxBusyCursor wait;
    std::filesystem::path path;
    // The descriptor only shows that the file could be made; it is closed before the workbook is
    // written through the path.
    const int fd = CreateReportFile(".xlsx", path);
    if (fd < 0) {
        OutputDebugStringA("profile workbook: no report file");
        return;
    }
    ::close(fd);
    std::string error;
    if (!WriteProfileWorkbook(path, samples, maximum, error)) {
        OutputDebugStringA(("profile workbook: " + error).c_str());
        return;
    }
    // A failed launch leaves only a trace line, and the finished workbook stays on disk.
    if (!TheDocumentLauncher->Launch(path.string(), false))
        OutputDebugStringA(("profile workbook: nothing opened " + path.string()).c_str());
}
