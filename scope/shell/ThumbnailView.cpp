/*
 * Shows the open still images as a grid of thumbnails in a tab of the main frame, and runs
 * commands on the windows behind the selected ones. The list is filled when the view is made, and
 * RefreshViewItem keeps it in step as views change or close. Mouse input sets the selection flags,
 * draws a rubber band or starts a file drag, and CommandEnabled and Command work from those flags.
 * UpdateScrollSizes sets the column count from which GetItemRect places the cells for painting,
 * hit testing and the band, so it has to run after a change of the list or the width.
 */
#include "shell/ThumbnailView.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "compose/ComposeEntries.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/BrowseJobs.h"
#include "shell/BrowseView.h"
#include "shell/MainDropTarget.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/ScopeApp.h"
#include "shell/ShellFiles.h"
#include "ui/Launcher.h"
#include "ui/MessageBox.h"
#include "view/ComposeInput.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewExport.h"
#include "view/ViewFile.h"
#include "view/ViewPrint.h"
#include "win/Profile.h"

// The view enters itself here in its constructor, the frame only once ShowThumbnailFrame has
// created it. Each is cleared by its destructor, so null means there is no browser.
CThumbnailView* TheThumbnailView = nullptr;
CThumbnailFrame* TheThumbnailFrame = nullptr;

namespace {

// A window qualifies by its mode and by having a picture, so a still window that is empty stays
// out of the grid until a refresh finds an image in it.
bool Listed(const CScopeView* view)
{
    const int mode = view->Mode();
    return (mode == ViewModeImage || mode == ViewModeStitch || mode == ViewModeEdf) && view->HasImage() &&
           view->Document().Image();
}

// The drawn size: images larger than the box shrink to fit it, others keep their size.
wxSize DrawnSize(ConstPackedDib image, int box)
{
    const int w = image->biWidth, h = image->biHeight;
    if (w <= box && h <= box) return {w, h};
    // The larger ratio fits both sides: 1024 x 512 in a box of 128 gives 8 and so 128 x 64. For
    // 2000 x 5 the ratio is 15.625 and the height would round down to 0, which the lower limit of
    // 1 prevents.
    const double s = std::max(static_cast<double>(w) / box, static_cast<double>(h) / box);
    return {std::max(1, static_cast<int>(w / s)), std::max(1, static_cast<int>(h / s))};
}

// The configured external application (preferences), empty for none.
std::wstring ExternalApplicationPath() { return TheAppHost->Profile().GetProfileString(L"Settings", L"External", L""); }

// Drops act as on the main frame, except a drag that started in this browser.
class CThumbnailDropTarget : public CMainDropTarget {
public:
    CThumbnailDropTarget(CMainFrame* frame, CThumbnailView* view) : CMainDropTarget(frame), m_view(view) {}
    // Entering takes the same path as moving, so the test for a drag from this browser applies
    // from the first event on.
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override { return OnDragOver(x, y, def); }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override
    {
        return m_view->DragFromHere() ? wxDragNone : CMainDropTarget::OnDragOver(x, y, def);
    }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override
    {
        // The drop itself is refused as well, so files dragged out of the grid and let go over it
        // do not reach the main frame's handling.
        return m_view->DragFromHere() ? wxDragNone : CMainDropTarget::OnData(x, y, def);
    }

private:
    CThumbnailView* m_view;
};

} // namespace

// The caller owns the menu. Its ids pass through ShellCommandId, and the view's handlers turn them
// back with CommandOfShellId. Astronomy mode leaves out the quick save, the clipboard items, the
// selection items and everything that combines or exports images.
wxMenu* BuildThumbnailContextMenu(bool astronomy)
{
    auto* menu = new wxMenu;
    auto item = [menu](int id, const char* text) { menu->Append(ShellCommandId(id), text); };
    if (!astronomy) item(cmd::QuickSave, "&Quick Save...\tCtrl+Q");
    item(cmd::BatchSave, "&Batch Save...");
    menu->AppendSeparator();
    item(cmd::ThumbnailClose, "&Close");
    item(cmd::ThumbnailCloseOthers, "Close Ot&hers");
    item(cmd::EditDelete, "&Delete\tDelete");
    menu->AppendSeparator();
    if (!astronomy) {
        item(cmd::EditCopy, "&Copy\tCtrl+C");
        item(cmd::EditCut, "Cu&t\tCtrl+X");
        item(cmd::CopyFullPath, "Copy Full &Path");
        menu->AppendSeparator();
    }
    item(cmd::FileProperties, "&File Properties...");
    item(cmd::BrowseFolder, "&Browse Containing Folder");
    item(cmd::OpenFolder, "&Open Containing Folder");
    if (!astronomy) {
        menu->AppendSeparator();
        item(cmd::SelectAll, "Select &All");
        item(cmd::SelectNone, "Select &None");
        menu->AppendSeparator();
        item(cmd::Stitch, "S&titch...\tShift+T");
        item(cmd::Hdr, "&High Dynamic Range (HDR)...");
        item(cmd::Edf, "ED&F...\tShift+F");
        item(cmd::ColorComposite, "Color &Composite...");
        item(cmd::ExternalApplication, "Externa&l Application\tF7");
        item(cmd::WordReport, "Microsoft &Word Report...\tF10");
    }
    lingrel_menu(menu);
    return menu;
}

// The copy is null until PaintItem has reduced a deep image, and free accepts null.
TThumbnail::~TThumbnail() { std::free(cached); }

// ---- frame ----

CThumbnailFrame::CThumbnailFrame() : ui::MessageTarget(this) {}

CThumbnailFrame::~CThumbnailFrame()
{
    // A frame whose creation failed was never entered in the global, so the comparison keeps its
    // deletion from clearing someone else's entry.
    if (TheThumbnailFrame == this) TheThumbnailFrame = nullptr;
    if (wxWindow* main = JobMainWindow()) ui::Post(main, ChildClosed{});
}

bool CThumbnailFrame::Create(wxAuiMDIParentFrame* parent)
{
    const wxString title(lingrel_string("ids_thumbnail"));
    if (!wxAuiMDIChildFrame::Create(parent, wxID_ANY, title)) return false;
    SetTitle(title);
    m_view = new CThumbnailView(this);
    Bind(wxEVT_ACTIVATE, [](wxActivateEvent& event) {
        // The main window is looked up at each event, and without one the message is left out.
        // Losing the activation is reported too, with 0.
        if (wxWindow* main = JobMainWindow())
            ui::Send(main, FrameActive{StatusModeThumbnails, event.GetActive() ? 1 : 0});
        event.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // The view is not held by a sizer, so the frame has to fit it to the client area itself.
        if (m_view) m_view->SetSize(GetClientSize());
        event.Skip();
    });
    // As for the file browser: the tab's activation came before the handler above.
    if (parent->GetActiveChild() == this) {
        // Runs the handler bound above through an event made by hand, so the main frame hears of a
        // tab that was active before the binding.
        wxActivateEvent activated(wxEVT_ACTIVATE, true, GetId());
        activated.SetEventObject(this);
        ProcessWindowEvent(activated);
    }
    return true;
}

// Keeps to one browser: a second request brings the existing tab forward and counts as success.
bool ShowThumbnailFrame(wxAuiMDIParentFrame* main)
{
    if (TheThumbnailFrame) {
        TheThumbnailFrame->Activate();
        return true;
    }
    if (!main) return false;
    auto* frame = new CThumbnailFrame();
    if (!frame->Create(main)) {
        // A frame that could not be created has no window to close, so it is deleted directly.
        delete frame;
        return false;
    }
    // Set before the frame is shown and activated, so that code run by the activation already
    // finds it.
    TheThumbnailFrame = frame;
    frame->Show();
    frame->Activate();
    return true;
}

void InstallThumbnailBrowser(wxWindow* mainFrame)
{
    // The main window is asked for when the command runs, not captured when the handler is bound.
    mainFrame->Bind(
        wxEVT_MENU, [](wxCommandEvent&) { ShowThumbnailFrame(TheAppHost->MainWindow()); }, cmd::ImageBrowser);
    mainFrame->Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::ImageBrowser);
}

// ---- view ----

CThumbnailView::CThumbnailView(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize(),
                       wxVSCROLL | wxHSCROLL | wxBORDER_SIMPLE)
{
    TheThumbnailView = this;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    const int dpi = wxScreenDC().GetPPI().x;
    // Sizes are given for 96 dpi and scaled: at 144 dpi the box becomes 192 pixels and the margin
    // 6.
    m_box = MulDiv(128, dpi, 96);
    m_margin = MulDiv(4, dpi, 96);
    m_label = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPixelSize().y + m_margin;
    // A font that reports no usable pixel height would leave no room for the names, so a height of
    // 16 is taken instead.
    if (m_label <= m_margin) m_label = 16 + m_margin;
    // One scroll unit is one pixel, so the virtual size set later is in pixels too.
    SetScrollRate(1, 1);
    for (CScopeView* view : OpenStillViews())
        if (Listed(view)) m_items.push_back(std::make_shared<TThumbnail>(view));
    Bind(wxEVT_PAINT, &CThumbnailView::OnPaint, this);
    Bind(wxEVT_SIZE, &CThumbnailView::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CThumbnailView::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CThumbnailView::OnMouse, this);
    Bind(wxEVT_MOTION, &CThumbnailView::OnMouse, this);
    Bind(wxEVT_RIGHT_UP, &CThumbnailView::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CThumbnailView::OnMouse, this);
    // Bound without an id, so the view gets every menu command that reaches it. Command does
    // nothing for those that CommandEnabled refuses.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { Command(CommandOfShellId(event.GetId())); });
    Bind(wxEVT_UPDATE_UI,
         [this](wxUpdateUIEvent& event) { event.Enable(CommandEnabled(CommandOfShellId(event.GetId()))); });
    // The window takes over the drop target and deletes it. Without a main frame to pass drops to,
    // none is set.
    if (CMainFrame* main = TheScopeApp->MainFrame()) SetDropTarget(new CThumbnailDropTarget(main, this));
    // The count pane follows the selection while the image browser is the active window.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        // Skipped first, so that other idle handling goes on even when the handler returns early.
        event.Skip();
        CMainFrame* main = TheScopeApp->MainFrame();
        if (!main || !TheThumbnailFrame || main->GetActiveChild() != TheThumbnailFrame) return;
        const std::wstring count = CountText().ToStdWstring();
        // Idle events come often; the comparison keeps an unchanged count from being set again
        // each time.
        if (main->Status().PaneText(169) != count) main->Status().SetPaneText(169, count);
    });
    UpdateScrollSizes();
}

CThumbnailView::~CThumbnailView()
{
    if (TheThumbnailView == this) TheThumbnailView = nullptr;
}

// Takes the view that changed, or null when one has closed. An entry already in the grid is
// repainted, a view that now qualifies is added at the end, and in both cases entries of closed
// views are removed.
void CThumbnailView::RefreshViewItem(CScopeView* view)
{
    // Entries of views that closed go first (a closing view reports itself as null).
    const auto& open = OpenStillViews();
    const std::size_t before = m_items.size();
    // Only the pointers are compared. A closed view may no longer exist, so nothing may be read
    // through the entry's pointer before this step.
    std::erase_if(m_items,
                  [&](const auto& item) { return std::find(open.begin(), open.end(), item->view) == open.end(); });
    if (view) {
        auto found =
            std::find_if(m_items.begin(), m_items.end(), [view](const auto& item) { return item->view == view; });
        if (found != m_items.end()) {
            // The reduced copy shows the old picture. Without it the next paint starts again from
            // the document's image.
            std::free((*found)->cached);
            (*found)->cached = nullptr;
            const wxRect cell = GetItemRect(static_cast<std::size_t>(found - m_items.begin()));
            // Cells are kept in the coordinates of the whole scrolled area, while the repaint
            // wants those of the window.
            RefreshRect(wxRect(CalcScrolledPosition(cell.GetTopLeft()), cell.GetSize()));
            // With no entry removed, every cell is still in its place and one repaint is enough.
            // Otherwise the later cells have moved up and the whole grid is laid out again.
            if (before == m_items.size()) return;
        } else if (Listed(view)) {
            m_items.push_back(std::make_shared<TThumbnail>(view));
        }
    }
    UpdateScrollSizes();
}

void CThumbnailView::UpdateScrollSizes()
{
    const int cellW = m_box + 2 * m_margin, cellH = m_box + 2 * m_margin + m_label;
    // At least one column is kept even in a very narrow window, because GetItemRect divides by
    // this number.
    m_columns = std::max(1, GetClientSize().x / cellW);
    // Rounds up, so a last row that is only partly filled counts: 7 entries in 3 columns give (7 +
    // 2) / 3 = 3 rows.
    const int rows = static_cast<int>((m_items.size() + m_columns - 1) / m_columns);
    SetVirtualSize(m_columns * cellW, rows * cellH);
    Refresh();
}

// Cells fill the rows from left to right, in unscrolled coordinates. With 5 columns, index 7 is in
// column 2 of row 1; at a cell width of 136 it starts at x = 272.
wxRect CThumbnailView::GetItemRect(std::size_t index) const
{
    const int cellW = m_box + 2 * m_margin, cellH = m_box + 2 * m_margin + m_label;
    return wxRect(static_cast<int>(index % m_columns) * cellW, static_cast<int>(index / m_columns) * cellH, cellW,
                  cellH);
}

// The margin around a thumbnail does not count as a hit, so a band can be started between two
// entries. The strip with the name does count. Outside of all entries the result is -1.
int CThumbnailView::HitTest(wxPoint client) const
{
    const wxPoint p = CalcUnscrolledPosition(client);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (GetItemRect(i).Deflate(m_margin).Contains(p)) return static_cast<int>(i);
    return -1;
}

void CThumbnailView::Select(TThumbnail& item)
{
    // An entry that is already selected keeps the order number it got first, so selecting it again
    // does not move it to the end.
    if (item.Selected()) return;
    item.flags |= 1;
    item.order = ++m_selectionCounter;
}

int CThumbnailView::SelectedCount() const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const auto& i) { return i->Selected(); }));
}

void CThumbnailView::LeftDown(wxPoint client, bool ctrl)
{
    const int hit = HitTest(client);
    if (hit < 0) {
        if (!ctrl)
            for (auto& item : m_items) item->flags &= ~1u;
        m_banding = true;
        // Both corners are kept in unscrolled coordinates, so the band stays with the thumbnails
        // when the view scrolls.
        m_anchor = m_corner = CalcUnscrolledPosition(client);
        // With the capture the view also gets the release when the pointer has left the window.
        if (!HasCapture()) CaptureMouse();
    } else {
        // Ctrl adds to the selection and never removes; a plain click on an unselected
        // entry makes it the only one.
        if (!ctrl && !m_items[hit]->Selected())
            for (auto& item : m_items) item->flags &= ~1u;
        // A plain click on an entry that is already selected leaves the others selected, so that
        // several files can be dragged together.
        Select(*m_items[hit]);
        // The drag does not start yet. OnMouse waits until the pointer has moved far enough from
        // this point, so a small slip during a click starts nothing.
        m_dragPending = true;
        m_dragStart = client;
    }
    Refresh();
}

wxRect CThumbnailView::BandRect(bool clamped) const { return RubberBandRect(*this, m_anchor, m_corner, clamped); }

void CThumbnailView::DragTo(wxPoint client, bool ctrl)
{
    if (!m_banding) return;
    m_corner = CalcUnscrolledPosition(client);
    const wxRect band = BandRect(false);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // The whole cell counts here, margin included, unlike in HitTest. Without Ctrl the
        // selection follows the band exactly, so entries it has left are dropped again; with Ctrl
        // entries are only added.
        if (GetItemRect(i).Intersects(band))
            Select(*m_items[i]);
        else if (!ctrl)
            m_items[i]->flags &= ~1u;
    }
    Refresh(false);
}

void CThumbnailView::LeftUp(wxPoint client, bool ctrl)
{
    if (!m_banding) return;
    if (HasCapture()) ReleaseMouse();
    // Takes in the last position while m_banding is still set, since DragTo does nothing without
    // it.
    DragTo(client, ctrl);
    m_banding = false;
    Refresh(false);
}

// The paths come in the order of the grid, not of the selection. Images without a file are left
// out, so the list can be shorter than the selection or empty.
std::vector<std::wstring> CThumbnailView::BuildDropFiles() const
{
    std::vector<std::wstring> paths;
    for (const auto& item : m_items)
        if (item->Selected() && item->view->Document().HasFileName() && !item->view->Document().Path().empty())
            paths.push_back(item->view->Document().Path());
    return paths;
}

void CThumbnailView::StartDrag() { shellfiles::DragFiles(this, BuildDropFiles(), m_dragFromHere); }

// Null when nothing or more than one entry is selected, so commands for a single window need just
// this one test.
CScopeView* CThumbnailView::OnlySelected() const
{
    if (SelectedCount() != 1) return nullptr;
    for (const auto& item : m_items)
        if (item->Selected()) return item->view;
    return nullptr;
}

void CThumbnailView::RightUp(wxPoint client)
{
    const int hit = HitTest(client);
    // A right-click on a selected entry keeps the selection, so the menu applies to all of it. On
    // an unselected entry it acts like a plain click and makes that entry the only one.
    if (SelectedCount() == 0 || hit < 0 || !m_items[hit]->Selected()) LeftDown(client, false);
}

wxString CThumbnailView::CountText() const
{
    return wxString::Format("%u/%u", SelectedCount(), unsigned(m_items.size()));
}

std::vector<CScopeView*> CThumbnailView::Inputs() const
{
    // With nothing selected, all entries are taken. ComposeInputViews then has the last word on
    // the list, so the commands count its result and not the selection.
    const bool selectedOnly = SelectedCount() > 0;
    std::vector<CScopeView*> views;
    for (const auto& item : m_items)
        if (!selectedOnly || item->Selected()) views.push_back(item->view);
    return ComposeInputViews(views);
}

namespace {
// The Word report's images: the selected windows that show a still image.
template <typename Items> std::vector<CScopeView*> ReportViews(const Items& items)
{
    std::vector<CScopeView*> views;
    for (const auto& item : items)
        if (item->Selected() && Listed(item->view)) views.push_back(item->view);
    return views;
}
} // namespace

// Answers the menu's update events and is asked again by Command before it acts, so the cases
// there can rely on the conditions set here.
bool CThumbnailView::CommandEnabled(int id) const
{
    const int selected = SelectedCount();
    switch (id) {
    case cmd::ThumbnailClose:
    case cmd::EditDelete:
    case cmd::SelectNone:
        return selected > 0;
    case cmd::ThumbnailCloseOthers:
        // One unselected entry is enough. With nothing selected the whole list counts as the
        // others.
        return selected < static_cast<int>(m_items.size());
    case cmd::SelectAll:
        return !m_items.empty();
    case cmd::CopyFullPath:
        // The first selected entry decides, and only if it is the only one.
        for (const auto& item : m_items)
            if (item->Selected()) return selected == 1 && !item->view->Document().Path().empty();
        return false;
    case cmd::ExternalApplication:
        return selected == 1 && !ExternalApplicationPath().empty();
    case cmd::Stitch:
        return Inputs().size() > 1;
    case cmd::Hdr:
        return Inputs().size() > 1;
    case cmd::Edf: {
        // Counts the 24-bit images, over the whole grid when nothing is selected. Two are needed,
        // so one 24-bit image among several deep ones does not enable the command.
        int wide = 0;
        for (const auto& item : m_items)
            if ((selected == 0 || item->Selected()) && item->view->Document().Image() &&
                item->view->Document().Image()->biBitCount == 24)
                ++wide;
        return wide > 1;
    }
    case cmd::QuickSave:
    case cmd::BatchSave:
        // One suitable image in the selection is enough; the rest of the selection does not
        // disable the command.
        for (const auto& item : m_items)
            if (item->Selected() &&
                (id == cmd::QuickSave ? item->view->Document().CanSave() : DocumentNeedsSaving(item->view->Document())))
                return true;
        return false;
    case cmd::FileProperties:
    case cmd::BrowseFolder:
    case cmd::OpenFolder: {
        // The window's own command, for the one selected window with a file.
        CScopeView* view = OnlySelected();
        // The window's answer counts only if it also reports that it knows the command.
        bool handled = false;
        return view && view->Document().HasFileName() && view->CommandEnabled(id, &handled) && handled;
    }
    case cmd::EditCopy:
    case cmd::EditCut:
        // Copy and cut work on files, so a selection of untitled images alone leaves them
        // disabled.
        return !BuildDropFiles().empty();
    case cmd::ColorComposite: {
        if (TheColorCompositeHost->ColorCompositeIsOpen()) return false;
        // Only the first selected entry is judged here; ColorComposite sorts out the others when
        // it collects its inputs.
        for (const auto& item : m_items)
            if (item->Selected()) return !item->view->Document().ComposeMark() && IsTrueColorOrGray(item->view);
        return false;
    }
    case cmd::WordReport:
        return !ReportViews(m_items).empty();
    default:
        return false;
    }
}

void CThumbnailView::ColorComposite()
{
    std::vector<ColorCompositeInput> inputs;
    ConstPackedDib first = nullptr;
    for (const auto& item : m_items) {
        CScopeView* view = item->view;
        ConstPackedDib image = view->Document().Image();
        if (!item->Selected() || !view->HasImage() || !IsTrueColorOrGray(view)) continue;
        if (!first) first = image;
        // The first usable image sets the size. After one of 1920 x 1080, a selected image of 1024
        // x 768 is left out and gets no mark.
        if (image->biWidth != first->biWidth || image->biHeight != first->biHeight) continue;
        // While the mark is set, CommandEnabled refuses the command if this image is the first one
        // selected.
        view->Document().SetComposeMark(true);
        // An untitled image has no path, so its number serves as the name.
        const std::wstring name = view->Document().Path().empty() ? std::to_wstring(view->Document().UntitledNumber())
                                                                  : std::wstring(view->Document().Path());
        inputs.push_back({name, view->Document().Image(), view->Document().Info().resolution});
    }
    if (!inputs.empty()) TheColorCompositeHost->ColorCompositeOpen(JobMainWindow() ? JobMainWindow() : this, inputs);
}

void CThumbnailView::Command(int id)
{
    if (!CommandEnabled(id)) return;
    switch (id) {
    case cmd::ThumbnailClose:
    case cmd::ThumbnailCloseOthers: {
        const bool selected = id == cmd::ThumbnailClose;
        // The closing is put off until this loop is done. A closed window makes RefreshViewItem
        // remove its entry, which must not happen while the list is being walked.
        for (const auto& item : m_items)
            if (item->Selected() == selected)
                if (wxWindow* frame = item->view->Frame())
                    frame->GetEventHandler()->CallAfter([frame] { frame->Close(); });
        break;
    }
    case cmd::EditDelete:
        // Closes the windows; their files stay.
        if (ui::MessageBoxKey(this, "ids_deleteitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        // The close message is posted for the same reason, as the list must not change during the
        // loop.
        for (const auto& item : m_items)
            if (item->Selected() && item->view->Frame()) ui::Post(item->view->Frame(), CloseFrame{});
        break;
    case cmd::SelectNone:
        for (auto& item : m_items) item->flags &= ~1u;
        Refresh();
        break;
    case cmd::SelectAll:
        for (auto& item : m_items) Select(*item);
        Refresh();
        break;
    case cmd::CopyFullPath:
        for (const auto& item : m_items)
            if (item->Selected()) CopyTextToClipboard(item->view->Document().Path(), this);
        break;
    case cmd::ExternalApplication:
        for (const auto& item : m_items) {
            CScopeView* view = item->view;
            if (!item->Selected()) continue;
            const int mode = view->Mode();
            if (mode != ViewModeImage && mode != ViewModeStitch && mode != ViewModeEdf) break;
            // Saved first, since the other program reads the file and not the image in memory. If
            // there is still no path afterwards, nothing is launched.
            view->Document().QuickSave();
            if (!view->Document().Path().empty() &&
                !ui::LaunchProgram(ExternalApplicationPath(), {view->Document().Path()}))
                ShowLastErrorMessage(errno, this);
            break;
        }
        break;
    case cmd::Stitch:
        RunImageStitch(this, Inputs());
        break;
    case cmd::WordReport: {
        std::vector<PackedDib> pictures;
        std::vector<MeasureRowTable> tables;
        for (CScopeView* view : ReportViews(m_items)) {
            if (PackedDib picture = CViewExport(*view).RenderWithOverlays(nullptr, nullptr))
                pictures.push_back(picture);
            // The measurements are collected even when the picture could not be rendered, so the
            // report can have rows without a picture.
            view->Document().CollectMeasurementRows(tables);
        }
        TheViewImageHost->WordReport(std::move(pictures), tables);
        break;
    }
    case cmd::Hdr: {
        const std::vector<CScopeView*> views = Inputs();
        std::vector<ConstPackedDib> images;
        // These pointers still belong to the documents; only the fused result has to be freed
        // here.
        for (CScopeView* view : views) images.push_back(view->Document().Image());
        PackedDib result;
        {
            // The inner block ends the busy cursor before a failure message is shown.
            wxBusyCursor wait;
            result = TheHdrFusionHost->IpexHdrFuse(images.data(), static_cast<unsigned>(images.size()));
        }
        if (!result) {
            ui::MessageBoxKey(this, "ids_hdrfail", MB_ICONERROR);
            return;
        }
        // Made from every window, the result keeps the last one's resolution.
        const double resolution = SelectedCount() == 0 ? views.back()->Document().Info().resolution : 0;
        // When the image cannot be opened, the result has found no new owner and is freed here.
        if (!OpenImageWithInfo(result, nullptr, nullptr, 0, resolution, 0, 0)) std::free(result);
        break;
    }
    case cmd::Edf:
        RunImageEdf(this, Inputs(), 2);
        break;
    case cmd::QuickSave:
        for (const auto& item : m_items)
            if (item->Selected()) item->view->Document().QuickSave();
        break;
    case cmd::BatchSave: {
        std::vector<CScopeView*> views;
        for (const auto& item : m_items)
            if (item->Selected()) views.push_back(item->view);
        SaveModifiedViews(views, BatchSaveFor::Keeping);
        break;
    }
    case cmd::FileProperties:
    case cmd::BrowseFolder:
    case cmd::OpenFolder:
        if (CScopeView* view = OnlySelected()) view->RunCommand(id);
        break;
    case cmd::EditCopy:
    case cmd::EditCut:
        // Cutting puts the same paths on the clipboard and differs only in the flag; the windows
        // stay open.
        shellfiles::PutFilesOnClipboard(BuildDropFiles(),
                                        id == cmd::EditCut ? shellfiles::ClipboardCut : shellfiles::ClipboardCopy);
        break;
    case cmd::ColorComposite:
        ColorComposite();
        break;
    default:
        break;
    }
}

void CThumbnailView::PaintItem(wxDC& dc, TThumbnail& item, const wxRect& cell)
{
    ConstPackedDib image = item.cached ? item.cached : item.view->Document().Image();
    if (!image) return;
    // A reduced copy already fits the box, so its own size comes back unchanged and it is drawn
    // without scaling.
    const wxSize size = DrawnSize(image, m_box);
    if (!item.cached && DibIsDeep(image->biBitCount)) {
        // Deep images are reduced once to 24 bits at the drawn size, until their next change.
        if (PackedDib wide = PackedDibTo24Bit(image)) {
            PackedDib small = DibAllocate(size.x, size.y, 24);
            // The reduced copy is kept only if the resize succeeds. The 24-bit image of full size
            // is an intermediate step and is freed either way.
            if (small && IpexResize(wide, small) == 0) {
                item.cached = small;
            } else {
                std::free(small);
            }
            std::free(wide);
        }
        // If the reduction failed, the cell stays without a picture, and the next paint tries
        // again.
        if (!item.cached) return;
        image = item.cached;
    }
    // Centres the picture in its box. At 96 dpi a picture of 128 x 64 starts 4 + (128 - 64) / 2 =
    // 36 pixels below the top of its cell.
    const int x = cell.x + m_margin + (m_box - size.x) / 2, y = cell.y + m_margin + (m_box - size.y) / 2;
    const RECT destination{x, y, x + size.x, y + size.y};
    const RECT source{0, 0, image->biWidth, image->biHeight};
    DrawPackedDib(image, dc, destination, source);
}

void CThumbnailView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // Shifts the drawing by the scroll position, so everything below can use the unscrolled
    // coordinates from GetItemRect.
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        TThumbnail& item = *m_items[i];
        wxRect cell = GetItemRect(i);
        if (item.Selected()) {
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            // Drawn before the picture and the name, as it lies behind both.
            dc.DrawRectangle(cell.Deflate(m_margin));
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        }
        PaintItem(dc, item, cell);
        const wxString name = wxFileName(item.view->Document().Path()).GetFullName();
        // An untitled image has no path and so no name; its strip stays empty.
        if (!name.empty()) {
            const wxRect strip(cell.x, cell.y + m_margin + m_box, cell.width, m_label);
            dc.DrawLabel(wxControl::Ellipsize(name, dc, wxELLIPSIZE_END, strip.width), strip, wxALIGN_CENTER);
        }
    }
    // The band comes last, so that no thumbnail covers it.
    if (m_banding) DrawRubberBand(dc, BandRect(true));
}

void CThumbnailView::OnSize(wxSizeEvent& event)
{
    // A new width can change the number of columns, which moves the cells, so the grid is laid out
    // again and not just repainted.
    UpdateScrollSizes();
    event.Skip();
}

void CThumbnailView::OnMouse(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    if (event.LeftDClick()) {
        const int hit = HitTest(p);
        if (hit >= 0)
            if (auto* frame = m_items[hit]->view->Frame()) frame->Activate();
    } else if (event.LeftDown()) {
        SetFocus();
        LeftDown(p, event.ControlDown());
    } else if (event.Dragging() && event.LeftIsDown()) {
        if (m_dragPending && BeyondDragRect(m_dragStart, p)) {
            // Cleared before the drag starts, so that further movement with the button down does
            // not start a second one.
            m_dragPending = false;
            StartDrag();
        }
        // Does nothing unless a band is open, so a press on an entry does not change the selection
        // while the pointer moves.
        DragTo(p, event.ControlDown());
    } else if (event.LeftUp()) {
        m_dragPending = false;
        LeftUp(p, event.ControlDown());
    } else if (event.RightUp()) {
        // The selection is settled before the menu opens, so its commands apply to the entry under
        // the pointer.
        RightUp(p);
        // PopupMenu does not take the menu over and returns once it is dismissed, so the pointer
        // can delete it at the end of this block.
        std::unique_ptr<wxMenu> menu(BuildThumbnailContextMenu(AstronomyMode));
        PopupMenu(menu.get(), p);
    }
}
