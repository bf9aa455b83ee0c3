/*
 * Shows a folder's images as a scrolling grid of thumbnails in one MDI child frame and runs
 * selection, sorting, file commands, and drag and drop on them. The items live in the shared
 * BrowseList, which a loader fills with thumbnails and reports on through ThumbnailsLoaded
 * messages. Code that reorders or rebuilds the list first sets LoaderState to 2, then takes
 * BrowseLock, edits, calls Relayout to give items their cells, and ends with RestartLoader. Menu
 * items and keys both arrive at Command, which asks CommandEnabled first. Cells and mouse points
 * are kept in unscrolled coordinates.
 */
#include "shell/BrowseView.h"
#include "res/CommandIds.h"
#include "shell/BrowseJobs.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/FoldersPane.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellFiles.h"
#include "ui/MessageBox.h"

// Set by the view's constructor and cleared by its destructor; null while no browser is open.
CBrowseView* TheBrowseView = nullptr;
// Set by ShowBrowseFrame after the frame has been created in full, so it is still null while
// Create runs.
CBrowseFrame* TheBrowseFrame = nullptr;

namespace {

// Both timers reach OnTimer through one table entry, which tells them apart by these ids.
constexpr int CheckTimerId = 1, PurgeTimerId = 2;

// The border that centres a 96-pixel picture box in a large cell: a cell 110 pixels wide would
// give (110 - 96) / 2 = 7.
int LargeMargin() { return (ThumbnailSizes[0] - 96) / 2; }
// The same for the 32-pixel box of a small cell, measured on the cell's height because the label
// stands beside the picture.
int SmallMargin() { return (ThumbnailSizes[2] - 32) / 2; }

// The part after the last slash: "/a/b.tif" gives "b.tif". A path without a slash is returned
// whole.
wxString FileNameOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return wxString(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// Keeps the trailing slash, so "/a/b.tif" gives "/a/"; a path without a slash gives an empty
// string. NameText compares two of these results to see whether a link and its target share a
// folder.
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A RECT's right and bottom lie just outside it, while wxRect's GetRight and GetBottom name the
// last pixel inside, hence the + 1. A band at x 10 with width 5 ends at 14, so a cell starting at
// 15 does not touch it.
bool Intersects(const RECT& r, const wxRect& band)
{
    return r.left < band.GetRight() + 1 && band.GetLeft() < r.right && r.top < band.GetBottom() + 1 &&
           band.GetTop() < r.bottom;
}

// The ascending order of the sort keys; ties by path in UTF-16 code units (code points
// order the same way except across surrogates, which no path comparison here relies on).
bool SortBefore(const BrowseItem& a, const BrowseItem& b, int key)
{
    // An item without thumbnail data counts as 0 x 0 and so comes first in ascending order by
    // size, width or height.
    auto facts = [](const BrowseItem& item) {
        auto t = item.Thumbs();
        return t ? std::pair<long long, long long>(t->imageWidth, t->imageHeight)
                 : std::pair<long long, long long>(0, 0);
    };
    switch (key) {
    case 1: {
        const int ta = GetBrowseTypeIndex(a), tb = GetBrowseTypeIndex(b);
        if (ta != tb) return ta < tb;
        break;
    }
    // Size here is the pixel area, not the file's length: 100 x 500 (50000) comes before 200 x 300
    // (60000). Equal areas go by width, then by path.
    case 2: {
        const auto [wa, ha] = facts(a);
        const auto [wb, hb] = facts(b);
        if (wa * ha != wb * hb) return wa * ha < wb * hb;
        if (wa != wb) return wa < wb;
        break;
    }
    case 3: {
        const auto [wa, ha] = facts(a);
        const auto [wb, hb] = facts(b);
        if (wa != wb) return wa < wb;
        if (ha != hb) return ha < hb;
        break;
    }
    case 4: {
        const auto [wa, ha] = facts(a);
        const auto [wb, hb] = facts(b);
        if (ha != hb) return ha < hb;
        if (wa != wb) return wa < wb;
        break;
    }
    default:
        break;
    }
    // Key 0 comes straight here; the other keys come here on a tie, so items with different paths
    // have a definite order.
    return a.path < b.path;
}

} // namespace

// ---- frame ----

CBrowseFrame::CBrowseFrame() : ui::MessageTarget(this) {}

// The global is cleared only if it names this frame, because a frame whose Create failed is
// deleted without ever having been stored there. The main frame is told by a posted message,
// handled after the destructor has finished.
CBrowseFrame::~CBrowseFrame()
{
    if (TheBrowseFrame == this) TheBrowseFrame = nullptr;
    if (TheScopeApp->MainFrame()) ui::Post(TheScopeApp->MainFrame(), ChildClosed{});
}

// Returns false before the view exists if the child window cannot be made; ShowBrowseFrame then
// deletes the frame.
bool CBrowseFrame::Create(wxAuiMDIParentFrame* parent)
{
    if (!wxAuiMDIChildFrame::Create(parent, wxID_ANY, wxString(lingrel_string("ids_browse")))) return false;
    SetTitle(wxString(lingrel_string("ids_browse")));
    m_view = new CBrowseView(this);
    Bind(wxEVT_ACTIVATE, &CBrowseFrame::OnActivate, this);
    Bind(wxEVT_SIZE, &CBrowseFrame::OnSizeEvent, this);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, cmd::BrowserClose);
    // The tab activated this frame while it was being made, before the handler above could hear
    // it: without this the status bar keeps the previous window's panes (a live window's).
    if (parent->GetActiveChild() == this) {
        // Sends the missed activation through the normal handler, so that the main frame gets
        // FrameActive just as on a later change of tab.
        wxActivateEvent activated(wxEVT_ACTIVATE, true, GetId());
        activated.SetEventObject(this);
        ProcessWindowEvent(activated);
    }
    return true;
}

// Tells the main frame of both gaining and losing activation, with 1 or 0, under the browser's
// status mode.
void CBrowseFrame::OnActivate(wxActivateEvent& event)
{
    if (TheScopeApp->MainFrame())
        ui::Send(TheScopeApp->MainFrame(), FrameActive{StatusModeBrowse, event.GetActive() ? 1 : 0});
    if (event.GetActive()) BrowserViewActivated();
    event.Skip();
}

void CBrowseFrame::OnSizeEvent(wxSizeEvent& event)
{
    if (m_view) m_view->SetSize(GetClientSize());
    event.Skip();
}

// Keeps to a single browser: an open one is brought forward, otherwise a frame is made. False
// means there is no main frame or the child window could not be created.
bool ShowBrowseFrame()
{
    if (TheBrowseFrame) {
        TheBrowseFrame->Activate();
        return true;
    }
    CMainFrame* main = TheScopeApp->MainFrame();
    if (!main) return false;
    auto* frame = new CBrowseFrame();
    if (!frame->Create(main)) {
        delete frame;
        return false;
    }
    // Stored only after Create has succeeded, so a failed attempt leaves the pointer null and the
    // next call tries again.
    TheBrowseFrame = frame;
    frame->Show();
    frame->Activate();
    return true;
}

// Walks the whole list at each call; no running count is kept, so code that changes the flags has
// nothing else to update.
int CountSelectedBrowseItems()
{
    int n = 0;
    for (const auto& item : BrowseList)
        if (item->flags.load() & BrowseSelected) ++n;
    return n;
}

// ---- view ----

namespace {
// Files dragged over the browser go into its folder: copied, moved or linked by the keys held.
class CBrowseDropTarget : public wxDropTarget {
public:
    // The base class takes ownership of the data object.
    explicit CBrowseDropTarget(CBrowseView* view) : wxDropTarget(new wxFileDataObject), m_view(view) {}
    // The effect is worked out again on each move, so pressing or releasing a modifier key during
    // the drag changes the cursor. The action the framework suggests is not used.
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override { return Effect(); }
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override { return OnDragOver(x, y, def); }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override
    {
        // The keys are read once at the drop, and this one result both chooses the operation and
        // is reported back to the drag's source.
        const wxDragResult effect = Effect();
        if (effect == wxDragNone || !GetData()) return wxDragNone;
        const auto files =
            shellfiles::ExistingLocalFiles(static_cast<wxFileDataObject*>(GetDataObject())->GetFilenames());
        const std::uint32_t code = effect == wxDragCopy   ? shellfiles::EffectCopy
                                   : effect == wxDragMove ? shellfiles::EffectMove
                                                          : shellfiles::EffectLink;
        // Done after the drag has ended, as the posted message of the files' change.
        CBrowseView* view = m_view;
        // The lambda holds its own copy of the file list, as the data object may be refilled by a
        // later drag before the call runs.
        view->CallAfter([view, files, code] { view->DropFiles(files, code); });
        return effect;
    }

private:
    wxDragResult Effect()
    {
        // The choice depends on whether a folder is open, whether the data is file names, whether
        // the drag began in this view and which modifier keys are down. A code outside the three
        // known effects refuses the drop.
        const std::uint32_t effect = shellfiles::BrowseDropEffect(
            !BrowseFolder.empty(), GetMatchingPair() == wxDF_FILENAME, m_view->DragFromHere(),
            wxGetKeyState(WXK_CONTROL), wxGetKeyState(WXK_SHIFT), wxGetKeyState(WXK_ALT));
        return effect == shellfiles::EffectCopy   ? wxDragCopy
               : effect == shellfiles::EffectMove ? wxDragMove
               : effect == shellfiles::EffectLink ? wxDragLink
                                                  : wxDragNone;
    }
    CBrowseView* m_view;
};
} // namespace

// The timer entry takes wxID_ANY and so serves both timers. The constructor that follows gives the
// canvas wxWANTS_CHARS, so that navigation keys reach OnKey.
wxBEGIN_EVENT_TABLE(CBrowseView, wxScrolledCanvas) EVT_PAINT(CBrowseView::OnPaint) EVT_SIZE(CBrowseView::OnSize)
    EVT_MOUSE_EVENTS(CBrowseView::OnMouse) EVT_KEY_DOWN(CBrowseView::OnKey) EVT_TIMER(wxID_ANY, CBrowseView::OnTimer)
        EVT_SCROLLWIN(CBrowseView::OnScrollWin) EVT_MESSAGE(ChangeCurrentFolder, CBrowseView::OnChangeFolder)
            EVT_MESSAGE(ThumbnailsLoaded, CBrowseView::OnThumbnailsLoaded) wxEND_EVENT_TABLE()

                CBrowseView::CBrowseView(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize(),
                       wxVSCROLL | wxHSCROLL | wxBORDER_NONE | wxWANTS_CHARS),
      ui::MessageTarget(this), m_checkTimer(this, CheckTimerId), m_purgeTimer(this, PurgeTimerId)
{
    TheBrowseView = this;
    // Required by wxAutoBufferedPaintDC in OnPaint, which fills the whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // One scroll unit is one pixel. RestartLoader, FollowScroll and OnKey rely on this when they
    // mix GetViewStart and Scroll with cell heights; another rate would make their row numbers
    // wrong.
    SetScrollRate(1, 1);
    SetVirtualSize(0, 0);
    Bind(wxEVT_MENU, &CBrowseView::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CBrowseView::OnMenuUpdate, this);
    Bind(wxEVT_IDLE, &CBrowseView::OnIdleEvent, this);
    // The check starts at 2 seconds, and Relayout lengthens it for long lists. The purge timer
    // below runs every 5 minutes.
    m_timerInterval = 2000;
    m_checkTimer.Start(m_timerInterval);
    m_purgeTimer.Start(300000);
    m_ready = true;
    // Published late, when the view's timers and handlers are in place.
    BrowseViewWindow.store(this);
    // The window owns the drop target from here on.
    SetDropTarget(new CBrowseDropTarget(this));
    // Posted rather than called, so the first folder scan happens after construction has finished.
    ui::Post(this, ChangeCurrentFolder{});
}

// Withdraws the window pointer and sets LoaderState to 2 before the items are destroyed; keep that
// order when adding to this.
CBrowseView::~CBrowseView()
{
    BrowseViewWindow.store(nullptr);
    LoaderState.store(2);
    ClearBrowseList();
    AllThumbnailsLoaded.store(0);
    if (TheBrowseView == this) TheBrowseView = nullptr;
}

// In ThumbnailSizes the large cell is stored as width, height at 0 and 1, but the small one as
// height, width at 2 and 3.
int CBrowseView::CellWidth() const { return BrowseOptions.largeMode ? ThumbnailSizes[0] : ThumbnailSizes[3]; }
int CBrowseView::CellHeight() const { return BrowseOptions.largeMode ? ThumbnailSizes[1] : ThumbnailSizes[2]; }

// The index must be valid. The result is in unscrolled coordinates and is current only for the
// icon mode in use at the last Relayout.
RECT CBrowseView::CellOf(std::size_t index) const
{
    return BrowseOptions.largeMode ? BrowseList[index]->largeRect : BrowseList[index]->smallRect;
}

void CBrowseView::OnChangeFolder(const ChangeCurrentFolder&) { ChangeFolder(); }

// Takes the folder selected in the folders pane. Without a pane or a selection the folder name
// becomes empty, and Rescan then empties the view.
void CBrowseView::ChangeFolder()
{
    CMainFrame* main = TheScopeApp->MainFrame();
    auto* pane = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr;
    std::wstring folder;
    if (pane && pane->GetSelectedFolder(folder)) {
        std::error_code error;
        // The error_code form does not throw, and its result is not looked at: the browser shows
        // the folder even if it cannot become the working directory.
        std::filesystem::current_path(folder, error);
        BrowseFolder = folder;
    } else {
        BrowseFolder.clear();
    }
    Rescan();
}

// Rebuilds the list from disk. With no folder it clears everything and leaves the loader
// unstarted; otherwise the lock taken here is held through scan, sort and layout and is released
// inside RestartLoader.
void CBrowseView::Rescan()
{
    LoaderState.store(2);
    if (BrowseFolder.empty()) {
        ClearBrowseList();
        Relayout();
        AllThumbnailsLoaded.store(0);
        return;
    }
    std::unique_lock<std::mutex> hold(BrowseLock);
    ScanBrowseFolder();
    // Keys 0 and 1, path and type, can be sorted at once. Size, width and height need the image
    // dimensions, so for them OnThumbnailsLoaded sorts when loading has finished.
    if (BrowseOptions.sortBy < 2) SortItems(true);
    Relayout();
    RestartLoader(hold);
    m_ready = true;
}

// The last step after a change to the list. The caller must pass the lock held: unlocking a
// unique_lock that owns nothing throws.
void CBrowseView::RestartLoader(std::unique_lock<std::mutex>& hold)
{
    AllThumbnailsLoaded.store(0);
    const int y = GetViewStart().y;
    // The first item of the topmost visible row, so that loading begins with what the user sees.
    // With 5 columns, 120-pixel cells and a scroll position of 250, 250 / 120 is row 2 and the
    // index is 10. The max guards against dividing by zero.
    LoaderStartIndex.store(m_columns * (y / std::max(1, CellHeight())));
    // Released before the wake, so that the woken thread does not at once wait for a lock this
    // thread still holds.
    hold.unlock();
    LoaderState.store(1);
    LoaderWake.Set();
}

// Works out columns and rows for the present window size and icon mode and gives each item its
// cell. It must run after a change to the list's order or length, because painting and hit tests
// read the stored cells.
void CBrowseView::Relayout()
{
    const int count = static_cast<int>(BrowseList.size());
    // Integer division makes steps: fewer than 1000 items give 2000 ms, 1000 to 1999 give 3000,
    // and from 2000 on the limit of 4000 holds.
    const int interval = std::min(count / 1000 * 1000 + 2000, 4000);
    // Started again only when the interval differs, because Start begins the countdown anew and
    // frequent layouts would keep putting the check off.
    if (interval != m_timerInterval) {
        m_timerInterval = interval;
        m_checkTimer.Start(interval);
    }
    if (count == 0) {
        m_columns = m_rows = 0;
        SetVirtualSize(0, 0);
        Refresh();
        return;
    }
    const int cw = CellWidth(), ch = CellHeight();
    const wxSize client = GetClientSize();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    // The client width leaves out a scroll bar that is showing. Adding it back makes the result
    // independent of whether the bar is there now, so the layout does not flip between two states.
    int available = client.GetWidth() + (HasScrollbar(wxVERTICAL) ? scrollBar : 0);
    m_columns = std::max(1, available / cw);
    // Rounds up: 11 items in 4 columns need 3 rows.
    m_rows = (count + m_columns - 1) / m_columns;
    // The rows do not fit, so a vertical bar will appear; the columns are counted again with its
    // width taken off.
    if (m_rows * ch > client.GetHeight()) {
        m_columns = std::max(1, (available - scrollBar) / cw);
        m_rows = (count + m_columns - 1) / m_columns;
    }
    SetVirtualSize(m_columns * cw, m_rows * ch);
    for (int i = 0; i < count; ++i) {
        // Cells run left to right, then down. With 4 columns of 110 x 130 cells, item 6 is in
        // column 2 of row 1: left 220, top 130, right 330, bottom 260.
        const RECT cell{(i % m_columns) * cw, (i / m_columns) * ch, (i % m_columns + 1) * cw, (i / m_columns + 1) * ch};
        // Only the current mode's rectangle is set, which is why a switch between large and small
        // icons has to lay out again.
        if (BrowseOptions.largeMode)
            BrowseList[static_cast<std::size_t>(i)]->largeRect = cell;
        else
            BrowseList[static_cast<std::size_t>(i)]->smallRect = cell;
    }
    Refresh();
}

// Sorts by the saved key and direction and tells whether the order really changed, by comparing
// the item pointers before and after. Callers use this to avoid a needless layout. Callers here
// hold BrowseLock, since the list's elements move.
bool CBrowseView::SortItems(bool)
{
    std::vector<BrowseItem*> before;
    for (const auto& item : BrowseList) before.push_back(item.get());
    const int key = BrowseOptions.sortBy;
    const bool descending = BrowseOptions.sortMode == 1;
    std::sort(BrowseList.begin(), BrowseList.end(), [key, descending](const auto& a, const auto& b) {
        // Descending swaps the arguments instead of negating the result; a negated test would call
        // equal items "before" each other, which std::sort does not allow.
        return descending ? SortBefore(*b, *a, key) : SortBefore(*a, *b, key);
    });
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != BrowseList[i].get()) return true;
    return false;
}

void CBrowseView::OnSize(wxSizeEvent& event)
{
    Relayout();
    event.Skip();
}

// Draws the cells that meet the visible area, each with its selection, picture and label, and then
// the selection band on top.
void CBrowseView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // Shifts the origin by the scroll position, so that everything below can be drawn in the
    // cells' unscrolled coordinates.
    DoPrepareDC(dc);
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    if (BrowseList.empty()) return;
    int vx = 0, vy = 0;
    CalcUnscrolledPosition(0, 0, &vx, &vy);
    const wxRect visible(vx, vy, GetClientSize().GetWidth(), GetClientSize().GetHeight());
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const bool large = BrowseOptions.largeMode != 0;
    const int margin = large ? LargeMargin() : SmallMargin();
    // A large cell is as much taller than it is wide as its label needs.
    const int labelHeight = ThumbnailSizes[1] - ThumbnailSizes[0];
    for (std::size_t i = 0; i < BrowseList.size(); ++i) {
        const BrowseItem& item = *BrowseList[i];
        const RECT cell = large ? item.largeRect : item.smallRect;
        if (!Intersects(cell, visible)) continue;
        const bool selected = item.flags.load() & BrowseSelected;
        if (selected) {
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            // The highlight covers the cell without its margins, the same area HitTest accepts as
            // a hit.
            dc.DrawRectangle(cell.left + margin, cell.top + margin, cell.right - cell.left - 2 * margin,
                             cell.bottom - cell.top - 2 * margin);
        }
        dc.SetTextForeground(
            wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
        // This copy keeps the pixels alive until the cell is drawn, even if the item is given new
        // thumbnails meanwhile.
        const std::shared_ptr<const BrowseThumbs> thumbs = item.Thumbs();
        const std::vector<std::uint8_t>* rows = nullptr;
        int tw = 0, th = 0, box = large ? 96 : 32;
        if (thumbs) {
            rows = large ? &thumbs->large : &thumbs->small;
            tw = large ? thumbs->largeWidth : thumbs->smallWidth;
            th = large ? thumbs->largeHeight : thumbs->smallHeight;
        }
        if (rows && !rows->empty() && tw > 0 && th > 0) {
            wxImage picture(tw, th);
            unsigned char* out = picture.GetData();
            // Rows of a 24-bit DIB are padded to 4 bytes: 50 pixels are 150 bytes of colour but
            // take 152.
            const std::size_t stride = DibRowStride(tw, 24);
            for (int y = 0; y < th; ++y) {
                // The DIB is stored bottom row first and wxImage top row first, so output row 0
                // reads row th - 1.
                const std::uint8_t* in = rows->data() + stride * static_cast<std::size_t>(th - 1 - y);
                for (int x = 0; x < tw; ++x, out += 3) {
                    // DIB pixels are blue, green, red; wxImage wants red, green, blue.
                    out[0] = in[x * 3 + 2];
                    out[1] = in[x * 3 + 1];
                    out[2] = in[x * 3];
                }
            }
            // Centres a picture smaller than its box: one 64 pixels high in the 96-pixel box
            // starts 16 pixels down.
            const int left = cell.left + margin + (box - tw) / 2;
            const int top = cell.top + margin + (box - th) / 2;
            dc.DrawBitmap(wxBitmap(picture), left, top);
        }
        const wxString label = FileNameOf(item.path);
        if (large) {
            const wxRect labelRect(cell.left + margin, cell.bottom - margin - labelHeight,
                                   cell.right - cell.left - 2 * margin, labelHeight);
            const wxString shown = wxControl::Ellipsize(label, dc, wxELLIPSIZE_END, labelRect.GetWidth());
            dc.DrawLabel(shown, labelRect, wxALIGN_CENTER);
        } else {
            // The label starts after the margin, the 32-pixel box and a second margin, and stops
            // one margin short of the cell's right edge.
            const wxRect labelRect(cell.left + 2 * margin + 32, cell.top,
                                   cell.right - margin - (cell.left + 2 * margin + 32), cell.bottom - cell.top);
            const wxString shown = wxControl::Ellipsize(label, dc, wxELLIPSIZE_END, labelRect.GetWidth());
            dc.DrawLabel(shown, labelRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        }
    }
    // The clamped form is for drawing only; selection uses the true corner.
    if (m_banding) DrawRubberBand(dc, BandRect(true));
}

// Spans the two points in whichever direction the mouse went. Both end pixels are included, so
// equal points give a 1 x 1 rectangle, which LeftUp relies on to recognise a click.
wxRect RubberBandRect(const wxScrolledCanvas& view, wxPoint anchor, wxPoint corner, bool clamped)
{
    if (clamped) {
        int vx = 0, vy = 0;
        view.CalcUnscrolledPosition(0, 0, &vx, &vy);
        const wxSize client = view.GetClientSize();
        // Keeps the moving edge in view when the mouse leaves the window: in an 800-pixel client
        // with no scrolling, 950 becomes 799. The inner max keeps the upper bound from falling
        // below 1, as std::clamp needs ordered bounds.
        corner.x = std::clamp(corner.x - vx, 1, std::max(1, client.GetWidth() - 1)) + vx;
        corner.y = std::clamp(corner.y - vy, 1, std::max(1, client.GetHeight() - 1)) + vy;
    }
    return wxRect(anchor, corner);
}

void DrawRubberBand(wxDC& dc, const wxRect& band)
{
    // Drawn in the paint road, over the cells.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(band);
}

// True once the mouse has moved more than the system's drag distance on either axis; smaller
// movements during a click do not start a drag.
bool BeyondDragRect(wxPoint start, wxPoint now)
{
    return std::abs(now.x - start.x) > wxSystemSettings::GetMetric(wxSYS_DRAG_X) ||
           std::abs(now.y - start.y) > wxSystemSettings::GetMetric(wxSYS_DRAG_Y);
}

wxRect CBrowseView::BandRect(bool clamped) const { return RubberBandRect(*this, m_anchor, m_corner, clamped); }

// An index past the end is ignored, since a thumbnail message may be handled after the list has
// become shorter.
void CBrowseView::RefreshCell(std::size_t index)
{
    if (index >= BrowseList.size()) return;
    const RECT cell = CellOf(index);
    int x = 0, y = 0;
    // Cells are stored unscrolled, whereas RefreshRect wants window coordinates.
    CalcScrolledPosition(cell.left, cell.top, &x, &y);
    RefreshRect(wxRect(x, y, cell.right - cell.left, cell.bottom - cell.top), false);
}

// Expects an unscrolled point and returns the item's index or -1. Margins count as empty space,
// which leaves room between cells to begin a selection band.
int CBrowseView::HitTest(wxPoint p) const
{
    const int margin = BrowseOptions.largeMode ? LargeMargin() : SmallMargin();
    for (std::size_t i = 0; i < BrowseList.size(); ++i) {
        const RECT c = CellOf(i);
        if (p.x >= c.left + margin && p.x < c.right - margin && p.y >= c.top + margin && p.y < c.bottom - margin)
            return static_cast<int>(i);
    }
    return -1;
}

// On an item this settles the selection and prepares a file drag; on empty space it starts a
// selection band and captures the mouse.
void CBrowseView::LeftDown(wxPoint p, bool ctrl)
{
    const int hit = HitTest(p);
    if (hit >= 0) {
        BrowseItem& item = *BrowseList[static_cast<std::size_t>(hit)];
        // Pressing an item that is already selected keeps the whole selection, so that several
        // files can be dragged together. With Ctrl the item is deselected instead and no drag is
        // prepared.
        if (item.flags.load() & BrowseSelected) {
            if (ctrl) {
                item.flags.fetch_and(~BrowseSelected);
                RefreshCell(static_cast<std::size_t>(hit));
                return;
            }
        } else {
            // fetch_and returns the flags as they were, so only cells that really lose their
            // selection are repainted.
            if (!ctrl)
                for (std::size_t i = 0; i < BrowseList.size(); ++i)
                    if (BrowseList[i]->flags.fetch_and(~BrowseSelected) & BrowseSelected) RefreshCell(i);
            item.flags.fetch_or(BrowseSelected);
            RefreshCell(static_cast<std::size_t>(hit));
        }
        // No drag yet: OnMouse starts it when the pointer leaves the drag distance around this
        // point.
        m_dragPending = true;
        m_dragStart = p;
        return;
    }
    m_banding = true;
    m_anchor = m_corner = p;
    if (!HasCapture()) CaptureMouse();
}

// Selects each cell the band touches. Without Ctrl, cells outside it are deselected; with Ctrl
// they are left alone, so earlier selections stay, and so do cells the band has touched and left
// again.
void CBrowseView::DragTo(wxPoint p, bool ctrl)
{
    if (!m_banding) return;
    m_corner = p;
    const wxRect band = BandRect(false);
    for (std::size_t i = 0; i < BrowseList.size(); ++i) {
        const bool inside = Intersects(CellOf(i), band);
        if (inside)
            BrowseList[i]->flags.fetch_or(BrowseSelected);
        else if (!ctrl)
            BrowseList[i]->flags.fetch_and(~BrowseSelected);
    }
    Refresh(false);
}

// Does nothing unless a band was started, so releasing the button over a pressed item leaves the
// selection as LeftDown made it.
void CBrowseView::LeftUp(wxPoint p, bool ctrl)
{
    if (!m_banding) return;
    if (HasCapture()) ReleaseMouse();
    m_corner = p;
    m_banding = false;
    const wxRect band = BandRect(false);
    // Press and release on the same pixel give a 1 x 1 band and count as a click, which on empty
    // space without Ctrl clears the selection.
    if (band.GetWidth() > 1 || band.GetHeight() > 1) {
        DragTo(p, ctrl);
    } else {
        const int hit = HitTest(p);
        for (std::size_t i = 0; i < BrowseList.size(); ++i) {
            if (static_cast<int>(i) == hit) {
                if (ctrl)
                    BrowseList[i]->flags.fetch_xor(BrowseSelected);
                else
                    BrowseList[i]->flags.fetch_or(BrowseSelected);
            } else if (!ctrl) {
                BrowseList[i]->flags.fetch_and(~BrowseSelected);
            }
        }
    }
    Refresh(false);
}

// Runs before the context menu opens. A right click on a selected item keeps the selection, so the
// menu acts on all of it; elsewhere the item under the pointer is selected and, without Ctrl, the
// others are dropped.
void CBrowseView::RightUp(wxPoint p, bool ctrl)
{
    const int hit = HitTest(p);
    if (hit < 0 || !(BrowseList[static_cast<std::size_t>(hit)]->flags.load() & BrowseSelected)) {
        for (std::size_t i = 0; i < BrowseList.size(); ++i) {
            if (static_cast<int>(i) == hit)
                BrowseList[i]->flags.fetch_or(BrowseSelected);
            else if (!ctrl)
                BrowseList[i]->flags.fetch_and(~BrowseSelected);
        }
        Refresh(false);
    }
}

void CBrowseView::OpenSelected()
{
    for (const auto& item : BrowseList)
        if (item->flags.load() & BrowseSelected) BrowserOpenPath(item->ImagePath());
}

namespace {

// Moves one file to the trash; without a trash on its file system the user may remove it
// instead. False when the file stays (declined or failed; failures are shown).
bool TrashFile(wxWindow* owner, const std::wstring& path)
{
    const std::string native = std::filesystem::path(path).native();
    GFile* file = g_file_new_for_path(native.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) return true;
    // Only a file system that has no trash leads to the offer to remove the file; other failures
    // are shown and the file stays.
    const bool noTrash = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED;
    // The text is copied before the error that owns it is freed.
    const wxString message = error ? wxString::FromUTF8(error->message) : wxString();
    if (error) g_error_free(error);
    if (!noTrash) {
        ui::MessageBox(owner, message, wxString(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const wxString question = wxString::Format(wxString(lingrel_string("ids_browsenotrash")), FileNameOf(path));
    if (ui::MessageBox(owner, question, wxString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    std::error_code removeError;
    if (std::filesystem::remove(std::filesystem::path(path), removeError)) return true;
    ShowLastErrorMessage(removeError.value(), owner);
    return false;
}

} // namespace

// Asks once for the whole selection, then takes the files in turn and stops at the first one that
// fails or that the user declines. The list is brought up to date afterwards in either case.
void CBrowseView::DeleteSelected(bool permanent)
{
    const std::vector<std::wstring> paths = SelectedPaths();
    if (paths.empty()) return;
    const wxString question =
        wxString::Format(wxString(lingrel_string(permanent ? "ids_browsedeleteperm" : "ids_browsedelete")),
                         static_cast<int>(paths.size()));
    if (ui::MessageBox(this, question, wxString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    for (const std::wstring& path : paths) {
        if (permanent) {
            std::error_code error;
            // remove also returns false when the file is already gone, but then without an error,
            // and the loop goes on.
            if (!std::filesystem::remove(std::filesystem::path(path), error) && error) {
                ShowLastErrorMessage(error.value(), this);
                break;
            }
        } else if (!TrashFile(this, path)) {
            break;
        }
    }
    // The lock is taken only now, after the questions, so it is not held while a message box waits
    // for the user.
    LoaderState.store(2);
    std::unique_lock<std::mutex> hold(BrowseLock);
    std::erase_if(BrowseList, [](const std::unique_ptr<BrowseItem>& item) {
        struct stat st {};
        // The disk decides which entries go: after a stop halfway, the files still there stay in
        // the list. lstat looks at a link itself, so a link whose target is missing still counts
        // as present.
        return (item->flags.load() & BrowseSelected) && ::lstat(std::filesystem::path(item->path).c_str(), &st) != 0;
    });
    Relayout();
    RestartLoader(hold);
}

std::vector<std::wstring> CBrowseView::SelectedPaths() const
{
    std::vector<std::wstring> paths;
    for (const auto& item : BrowseList)
        if (item->flags.load() & BrowseSelected) paths.push_back(item->path);
    return paths;
}

// Links are made one by one until a call returns 0; copies and moves go out as a single transfer.
// An effect other than exactly EffectMove is carried out as a copy.
void CBrowseView::DropFiles(const std::vector<std::wstring>& files, std::uint32_t effect)
{
    if (BrowseFolder.empty() || files.empty()) return;
    if (effect & shellfiles::EffectLink) {
        for (const std::wstring& file : files)
            if (shellfiles::CreateShortcutInFolder(this, file, BrowseFolder) == 0) break;
    } else {
        shellfiles::TransferFiles(this, files, BrowseFolder, effect == shellfiles::EffectMove);
    }
}

void CBrowseView::PasteFiles(bool shortcuts)
{
    std::vector<std::wstring> files;
    std::uint32_t effect = 0;
    if (BrowseFolder.empty() || !shellfiles::ReadClipboardFiles(files, effect)) return;
    if (shortcuts) {
        // Shortcuts are made only when the clipboard's effect includes EffectCopy; otherwise
        // nothing happens.
        if (effect & shellfiles::EffectCopy) DropFiles(files, shellfiles::EffectLink);
        return;
    }
    const bool move = effect & shellfiles::EffectMove;
    // The clipboard is emptied only after a move that succeeded, since its paths are then out of
    // date. After a failure the user can paste again.
    if (shellfiles::TransferFiles(this, files, BrowseFolder, move) && move) shellfiles::EmptyClipboard();
}

void CBrowseView::OnMouse(wxMouseEvent& event)
{
    int x = 0, y = 0;
    // Hit tests, bands and the drag distance all use this unscrolled point; the context menu
    // further down takes the window position instead.
    CalcUnscrolledPosition(event.GetX(), event.GetY(), &x, &y);
    const wxPoint p(x, y);
    const bool ctrl = event.ControlDown();
    if (event.LeftDClick()) {
        // A double click opens the file only if it is the single selected one, so a leftover
        // multiple selection is not opened by accident.
        if (CountSelectedBrowseItems() == 1) OpenSelected();
    } else if (event.LeftDown()) {
        SetFocus();
        LeftDown(p, ctrl);
    } else if (event.Dragging() && event.LeftIsDown()) {
        if (m_dragPending && BeyondDragRect(m_dragStart, p)) {
            // Cleared before DragFiles, so that later movement with the button down does not start
            // a second drag.
            m_dragPending = false;
            shellfiles::DragFiles(this, SelectedPaths(), m_dragFromHere);
        }
        DragTo(p, ctrl);
    } else if (event.LeftUp()) {
        m_dragPending = false;
        LeftUp(p, ctrl);
    } else if (event.RightUp()) {
        RightUp(p, ctrl);
        ShowContextMenu(event.GetPosition());
    } else {
        event.Skip();
    }
}

void CBrowseView::OnKey(wxKeyEvent& event)
{
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    const wxSize client = GetClientSize();
    // A key runs its menu item's command on the road choosing the item takes, and nothing while
    // the item's rule greys it.
    if (const int command =
            BrowseShortcutCommand(event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown())) {
        // A disabled chord still ends here and is not passed on as an ordinary key.
        if (CommandEnabled(command)) {
            wxCommandEvent run(wxEVT_MENU, ShellCommandId(command));
            run.SetEventObject(this);
            ProcessWindowEvent(run);
        }
        return;
    }
    switch (event.GetKeyCode()) {
    case WXK_PAGEUP:
        // Positions are pixels, because the scroll rate is 1.
        Scroll(x, std::max(0, y - client.GetHeight()));
        break;
    case WXK_PAGEDOWN:
        Scroll(x, y + client.GetHeight());
        break;
    case WXK_HOME:
        // Home and End move sideways to the left and right edges and keep the vertical position.
        Scroll(0, y);
        break;
    case WXK_END:
        Scroll(GetVirtualSize().GetWidth(), y);
        break;
    case WXK_UP:
        // An arrow key moves by a tenth of a cell: 13 pixels for a cell 130 high.
        Scroll(x, std::max(0, y - CellHeight() / 10));
        break;
    case WXK_DOWN:
        Scroll(x, y + CellHeight() / 10);
        break;
    default:
        event.Skip();
        return;
    }
    // Reached by the scrolling keys alone; the default case has returned. The loader is told here
    // directly instead of through OnScrollWin.
    FollowScroll();
}

void CBrowseView::OnScrollWin(wxScrollWinEvent& event)
{
    event.Skip();
    // The skipped event scrolls the window after this handler returns, so the new position can be
    // read only in a later call.
    CallAfter([this] { FollowScroll(); });
}

// Points the loader at the first visible row after scrolling, using the same sum as RestartLoader.
// It does nothing once all thumbnails are loaded or while the first index is unchanged. The list
// itself is not altered, so no lock is taken.
void CBrowseView::FollowScroll()
{
    if (AllThumbnailsLoaded.load()) return;
    const int first = std::max(0, m_columns * (GetViewStart().y / std::max(1, CellHeight())));
    if (first != LoaderStartIndex.load()) {
        LoaderState.store(3);
        LoaderStartIndex.store(first);
        LoaderWake.Set();
    }
}

// A message for one cell repaints that cell. Otherwise, with a sort key of 2 or more and loading
// complete, the dimensions are known and the sort that Rescan put off is done. The loader is not
// restarted, since nothing is left to load.
void CBrowseView::OnThumbnailsLoaded(const ThumbnailsLoaded& loaded)
{
    if (loaded.oneCell) {
        RefreshCell(loaded.index);
        return;
    }
    if (!m_ready) return;
    if (BrowseOptions.sortBy >= 2 && AllThumbnailsLoaded.load()) {
        LoaderState.store(2);
        std::unique_lock<std::mutex> hold(BrowseLock);
        if (SortItems(true)) Relayout();
    }
}

void CBrowseView::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() == PurgeTimerId) {
        static std::minstd_rand random(std::random_device{}());
        // Purges one of 256 cache buckets, picked at random, per tick, which spreads the work over
        // time.
        PurgeThumbCacheBucket(static_cast<int>(random() % 256));
        return;
    }
    PeriodicCheck();
}

// Compares the list with the disk. It waits until all thumbnails are loaded, so it does not
// interrupt loading, and it always restarts the loader at the end, which clears
// AllThumbnailsLoaded until the next pass is through.
void CBrowseView::PeriodicCheck()
{
    if (!m_ready || !AllThumbnailsLoaded.load() || BrowseFolder.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    LoaderState.store(2);
    std::unique_lock<std::mutex> hold(BrowseLock);
    bool removed = false, changed = false;
    for (std::size_t i = 0; i < BrowseList.size();) {
        const int result = CheckBrowseItem(*BrowseList[i]);
        // Result 1 drops the item and i then already names the next one, so it advances only when
        // nothing was erased. Result 2 asks for a repaint.
        if (result == 1) {
            BrowseList.erase(BrowseList.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            continue;
        }
        changed = changed || result == 2;
        ++i;
    }
    // If checking the known items took 2 seconds or more, the search for new files is left out
    // this time, so the window is not held up further. Removals are still laid out.
    const bool quick = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000);
    if ((quick && ScanNewBrowseFiles(BrowseFolder)) || removed) {
        Relayout();
        // Lets the user pick the current sort key again, which Command would otherwise ignore as
        // no change.
        m_resort = true;
    } else if (changed) {
        Refresh(false);
    }
    RestartLoader(hold);
}

// One selected item gives its position counted from 1, such as "3/40"; otherwise the number
// selected and the total, such as "5, 40".
wxString CBrowseView::CountText() const
{
    const int total = static_cast<int>(BrowseList.size());
    const int selected = CountSelectedBrowseItems();
    if (selected == 1)
        for (int i = 0; i < total; ++i)
            if (BrowseList[static_cast<std::size_t>(i)]->flags.load() & BrowseSelected)
                return wxString::Format("%d/%d", i + 1, total);
    return wxString::Format("%d, %d", selected, total);
}

wxString CBrowseView::NameText() const
{
    if (CountSelectedBrowseItems() != 1) return wxString();
    for (const auto& item : BrowseList) {
        if (!(item->flags.load() & BrowseSelected)) continue;
        wxString text = FileNameOf(item->path);
        if (!item->target.empty()) {
            text += " --> ";
            // A target in the link's own folder is shown by name alone: "x.tif --> y.tif". One in
            // another folder is shown with its full path.
            text += FolderOf(item->target) == FolderOf(item->path) ? FileNameOf(item->target) : wxString(item->target);
        }
        return text;
    }
    return wxString();
}

// Describes the selection when all its images agree in size and depth. Differing images or no
// selection give an empty text, and an item not yet loaded, if reached first, gives "Waiting...".
wxString CBrowseView::ImageText() const
{
    std::shared_ptr<const BrowseThumbs> first;
    for (const auto& item : BrowseList) {
        if (!(item->flags.load() & BrowseSelected)) continue;
        if (!(item->flags.load() & BrowseLoaded)) return "Waiting...";
        auto t = item->Thumbs();
        const int w = t ? t->imageWidth : 0, h = t ? t->imageHeight : 0, b = t ? t->imageBits : 0;
        if (!first) {
            // An item loaded without thumbnail data gets an empty record here, so that the items
            // after it still have something to be compared with.
            first = t ? t : std::make_shared<BrowseThumbs>();
            continue;
        }
        if (w != first->imageWidth || h != first->imageHeight || b != first->imageBits) return wxString();
    }
    if (!first) return wxString();
    return wxString::Format("%d bpp  %d x %d", first->imageBits, first->imageWidth, first->imageHeight);
}

// The one rule for menu greying, key chords and Command itself, so the three cannot disagree.
// Commands not listed are enabled.
bool CBrowseView::CommandEnabled(int id) const
{
    const int selected = CountSelectedBrowseItems();
    switch (id) {
    case cmd::BrowserOpen:
    case cmd::EditDelete:
        return selected > 0;
    case cmd::BrowserSortName:
    case cmd::BrowserSortType:
    case cmd::BrowserSortSize:
    case cmd::BrowserSortWidth:
    case cmd::BrowserSortHeight:
    case cmd::BrowserAscending:
    case cmd::BrowserDescending:
        // Sorting waits for all thumbnails, as three of the keys need every image's dimensions.
        return AllThumbnailsLoaded.load() != 0;
    case cmd::SelectNone:
        return selected > 0;
    case cmd::BrowserProperties:
        return selected == 1;
    case cmd::Stitch:
    case cmd::Hdr:
    case cmd::Edf:
    case cmd::ColorComposite:
        return BrowseJobEnabled(id);
    case cmd::EditCut:
    case cmd::EditCopy:
        return selected > 0;
    case cmd::EditPaste:
        return !BrowseFolder.empty() && shellfiles::ClipboardHasFiles();
    // The file list is read only to learn the effect, which must include EffectLink.
    case cmd::EditPasteShortcut: {
        std::vector<std::wstring> files;
        std::uint32_t effect = 0;
        return !BrowseFolder.empty() && shellfiles::ReadClipboardFiles(files, effect) &&
               (effect & shellfiles::EffectLink);
    }
    default:
        return true;
    }
}

void CBrowseView::Command(int id)
{
    // Checked again because the state may have changed since the menu was drawn.
    if (!CommandEnabled(id)) return;
    switch (id) {
    case cmd::BrowserOpen:
        OpenSelected();
        break;
    case cmd::Stitch:
    case cmd::Hdr:
    case cmd::Edf:
    case cmd::ColorComposite:
        RunBrowseJob(id, this);
        break;
    case cmd::EditDelete:
        // Shift is read when the command runs, so Shift+Delete and choosing Delete with Shift held
        // both delete permanently.
        DeleteSelected(wxGetKeyState(WXK_SHIFT));
        break;
    case cmd::BrowserSortName:
    case cmd::BrowserSortType:
    case cmd::BrowserSortSize:
    case cmd::BrowserSortWidth:
    case cmd::BrowserSortHeight: {
        // Relies on the five sort ids being consecutive in this order: name, type, size, width and
        // height become 0 to 4, the keys SortBefore expects.
        const int key = id - cmd::BrowserSortName;
        // Choosing the current key again does nothing unless PeriodicCheck has changed the list
        // since the last sort.
        if (key == BrowseOptions.sortBy && !m_resort) break;
        BrowseOptions.sortBy = key;
        m_resort = false;
        LoaderState.store(2);
        std::unique_lock<std::mutex> hold(BrowseLock);
        SortItems(true);
        Relayout();
        RestartLoader(hold);
        break;
    }
    case cmd::BrowserAscending:
    case cmd::BrowserDescending: {
        // 0 for ascending and 1 for descending, the value SortItems tests; the two ids must stay
        // adjacent.
        const int mode = id - cmd::BrowserAscending;
        if (mode == BrowseOptions.sortMode) break;
        BrowseOptions.sortMode = mode;
        LoaderState.store(2);
        std::unique_lock<std::mutex> hold(BrowseLock);
        if (SortItems(true)) Relayout();
        RestartLoader(hold);
        break;
    }
    case cmd::BrowserLargeIcons:
    case cmd::BrowserSmallIcons:
        BrowseOptions.largeMode = id == cmd::BrowserLargeIcons ? 1 : 0;
        // The other mode's cell rectangles may be out of date, so they are computed before the
        // next paint.
        Relayout();
        break;
    case cmd::BrowserRefresh:
        Rescan();
        break;
    case cmd::BrowserClearCache:
        ClearThumbCache();
        break;
    case cmd::BrowserProperties:
        ShowProperties();
        break;
    case cmd::EditCut:
    case cmd::EditCopy:
        shellfiles::PutFilesOnClipboard(SelectedPaths(),
                                        id == cmd::EditCut ? shellfiles::ClipboardCut : shellfiles::ClipboardCopy);
        break;
    case cmd::EditPaste:
    case cmd::EditPasteShortcut:
        PasteFiles(id == cmd::EditPasteShortcut);
        break;
    case cmd::SelectAll:
        for (const auto& item : BrowseList) item->flags.fetch_or(BrowseSelected);
        Refresh(false);
        break;
    case cmd::SelectNone:
        for (const auto& item : BrowseList) item->flags.fetch_and(~BrowseSelected);
        Refresh(false);
        break;
    default:
        break;
    }
}

namespace {
// Menu item ids back to command numbers (framework numbers were moved by ShellCommandId).
int BrowseCommandOf(int menuId)
{
    const int command = CommandOfShellId(menuId);
    return command >= cmd::ProgramFirst && command < cmd::ProgramEnd ? command
           : command >= 0xE000 && command < 0x10000                  ? command
                                                                     : 0;
}
} // namespace

void CBrowseView::OnMenu(wxCommandEvent& event)
{
    if (const int command = BrowseCommandOf(event.GetId()))
        Command(command);
    else
        event.Skip();
}

void CBrowseView::OnMenuUpdate(wxUpdateUIEvent& event)
{
    const int id = BrowseCommandOf(event.GetId());
    if (id == 0) {
        event.Skip();
        return;
    }
    // The enabled state comes from the same rule the keys use; the checks below mark the current
    // sort key, direction and icon mode.
    event.Enable(CommandEnabled(id));
    // The subtraction is the one Command uses to get the key, so the mark follows the saved
    // option.
    if (id >= cmd::BrowserSortName && id <= cmd::BrowserSortHeight)
        event.Check(id - cmd::BrowserSortName == BrowseOptions.sortBy);
    if (id == cmd::BrowserAscending || id == cmd::BrowserDescending)
        event.Check(id - cmd::BrowserAscending == BrowseOptions.sortMode);
    if (id == cmd::BrowserLargeIcons || id == cmd::BrowserSmallIcons)
        event.Check((id == cmd::BrowserLargeIcons) == (BrowseOptions.largeMode != 0));
}
