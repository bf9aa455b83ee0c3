/*
 * Works out which panes a status mode shows and how wide they are, and runs the bar that displays
 * them. StatusLayout turns a table per mode into pixel widths, and SetPanes installs such a list
 * as the fields of the bar. Texts, progress and icons are then addressed by pane id, which is
 * looked up in the current list on each call, so a pane the layout lacks is simply passed over.
 * Progress bars and icons are child windows laid over their fields and placed again on a resize.
 * Clicks on the bar or on an overlay meet in DoubleClick and RightClick, which pass them to the
 * parent window.
 */
#include "shell/StatusBarEx.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "shell/ShellHelpers.h"
#include "ui/Messages.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "view/CameraSideBar.h"
#include "win/WinTypes.h"

namespace {

// How a pane's width is found in a layout.
enum class Rule { Fixed, Sample, Share, Unit, Calibration, Temperature, Per1024, IconText };
struct PaneRule {
    int id;
    Rule rule;
    // Read for Fixed, Share, Per1024 and IconText; the rows of the other rules carry 0 here.
    int value;    // the fixed width, the share or the k of k/1024
    int icon = 0; // the icon resource shown before the text, 0 for none
};

// Builds a long specimen text whose measured width becomes the width of the pane. The words come
// from ShellText, so the width follows whatever it returns. An id without a specimen gives an
// empty text, which leaves a Sample pane with little more than its padding.
wxString SampleText(int id)
{
    switch (id) {
    case 154:
        return wxString::Format("%d %s %d", 99999, ShellText("ids_mul"), 99999);
    case 152:
        return wxString::Format("%s: 9999.9%%", ShellText("ids_zoom"));
    case 156:
        return wxString::Format("%s: %d %s %d", ShellText("ids_selection"), 99999, ShellText("ids_mul"), 99999);
    case 179:
        // The pointer's position comes before a 16-bit pixel's three values.
        return "99999, 99999: 65535, 65535, 65535";
    case 159:
        return "99999 / 99999";
    case 173:
        return wxString::Format("%s: 999.9; %s: 99999999", ShellText("ids_framerate"), ShellText("ids_frame"));
    case 147:
        return wxString::Format("%d %s %d", 9999, ShellText("ids_mul"), 9999);
    case 151:
        // The live stitching's quality word, kept beside the tracking state's icon.
        return ShellText("ids_quality");
    default:
        return wxString();
    }
}

struct LayoutTable {
    std::vector<PaneRule> panes;
    // Their sum is the divisor for the Share rows, so widths of panes that are measured count here
    // too. Tables without Share rows leave it empty.
    std::vector<int> base; // the base widths the shares divide
};

// The rows stand in the order of the fields, from left to right. The astronomy flag changes the
// table in modes 1 and 2 only, and a mode outside 1 to 6 gets a single fixed pane.
LayoutTable TableOf(int mode, bool astronomy)
{
    switch (mode) {
    case 1:
        if (astronomy)
            return {{{149, Rule::Share, 200},
                     {154, Rule::Sample, 0},
                     {152, Rule::Sample, 0, 348},
                     {156, Rule::Sample, 0},
                     {179, Rule::Sample, 0},
                     {159, Rule::Sample, 0},
                     {158, Rule::Share, 120}},
                    {200, 120, 120, 120, 120, 120, 120}};
        return {{{149, Rule::Share, 200},
                 {154, Rule::Sample, 0},
                 {152, Rule::Sample, 0, 348},
                 {156, Rule::Sample, 0},
                 {179, Rule::Sample, 0},
                 {cmd::UnitPane, Rule::Unit, 0, 222},
                 {158, Rule::Share, 240}},
                {200, 120, 120, 180, 140, 120, 240}};
    case 2:
        if (astronomy)
            return {{{140, Rule::Share, 300},
                     {cmd::ExposurePane, Rule::Share, 200},
                     {173, Rule::Sample, 0},
                     {147, Rule::Sample, 0},
                     {cmd::TemperaturePane, Rule::Temperature, 0, 198}},
                    {300, 200, 260, 100, 100}};
        return {{{140, Rule::Share, 200},
                 {cmd::ExposurePane, Rule::Share, 180},
                 {173, Rule::Sample, 0},
                 {147, Rule::Sample, 0},
                 {cmd::CalibrationPane, Rule::Calibration, 0, 222},
                 {cmd::TemperaturePane, Rule::Temperature, 0, 198},
                 {cmd::UnitPane, Rule::Unit, 0}},
                {200, 180, 200, 80, 150, 70, 170}};
    case 3:
        return {{{141, Rule::Per1024, 120}, {144, Rule::Per1024, 200}, {142, Rule::Per1024, 180, 408}}, {}};
    case 4:
        return {{{169, Rule::Fixed, 256, 408}}, {}};
    case 5:
        return {{{154, Rule::Per1024, 240}, {151, Rule::IconText, 40}, {152, Rule::Per1024, 120, 348}}, {}};
    case 6:
        return {{{154, Rule::Per1024, 240}, {152, Rule::Per1024, 120, 348}}, {}};
    default:
        return {{{122, Rule::Fixed, 200, 101}}, {}};
    }
}
} // namespace

std::vector<StatusPaneSpec> StatusLayout(int mode, const StatusLayoutInputs& in)
{
    const LayoutTable table = TableOf(mode, in.astronomy);
    const int sum = std::accumulate(table.base.begin(), table.base.end(), 0);
    std::vector<StatusPaneSpec> out;
    for (const PaneRule& p : table.panes) {
        int width = 0;
        switch (p.rule) {
        case Rule::Fixed:
            width = p.value;
            break;
        case Rule::Sample:
            // The padding is added to the measured text; without a measure function the padding
            // alone remains.
            width = ShellDpi(24) + (in.measure ? in.measure(SampleText(p.id)) : 0);
            break;
        case Rule::Share:
            // In mode 1 without astronomy the base widths add up to 1120, so on a 1920 pixel
            // screen the share 200 gives 1920 * 200 / 1120 = 342. The test for a zero sum keeps an
            // empty base from dividing by zero.
            width = sum ? in.screenWidth * p.value / sum : p.value;
            break;
        case Rule::Per1024:
            // A value of 240 on a 1920 pixel screen gives 1920 * 240 / 1024 = 450. The
            // multiplication comes first, as the integer division would otherwise round the
            // fraction away.
            width = in.screenWidth * p.value / 1024;
            break;
        case Rule::IconText:
            // Its share of the screen, and never less than its icon and its text whole.
            width = std::max(in.screenWidth * p.value / 1024,
                             ShellDpi(16) + ShellDpi(24) + (in.measure ? in.measure(SampleText(p.id)) : 0));
            break;
        case Rule::Unit:
            width = in.unitRule;
            break;
        case Rule::Calibration:
            width = in.calibrationRule;
            break;
        case Rule::Temperature:
            width = in.temperatureRule;
            break;
        }
        out.push_back({p.id, width, p.icon});
    }
    return out;
}

// DoubleClick does not call this. It queues an event that carries the pane's own id, and the step
// from pane to command is left to the event's handler.
int StatusPaneDoubleClickCommand(int pane)
{
    switch (pane) {
    case 149:
        return cmd::FileProperties;
    case 154:
        return cmd::ImageSize;
    case 152:
        return cmd::ActualSize;
    case 158:
        return cmd::Resolution;
    case cmd::UnitPane:
        return cmd::LengthUnitCustomize;
    case cmd::CalibrationPane:
        return cmd::Magnification;
    case 173:
        return cmd::Diagnose;
    case cmd::ReadoutPane:
        return cmd::RotateWatermarkToZero;
    default:
        return 0;
    }
}

// The resource numbers do not follow the states: 1 takes 176, 2 takes 178, and every other value,
// 3 included, takes 177.
wxBitmap StitchQualityIcon(int state)
{
    // Good, fair and poor tracking.
    const int resource = state == 1 ? 176 : state == 2 ? 178 : 177;
    return ResourceIcon(resource).GetBitmap(wxSize(ShellDpi(16), ShellDpi(16)));
}

// A bar under a pane's text, the text drawn over it in one centred line.
class CStatusBarEx::ProgressPane : public wxWindow {
public:
    explicit ProgressPane(wxWindow* parent) : wxWindow(parent, wxID_ANY)
    {
        // With this style the toolkit does not erase the background, so the paint handler has to
        // fill the whole client area before it draws anything else.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            const wxSize s = GetClientSize();
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, 0, s.x, s.y);
            // The black skin draws its progress in a mid grey.
            dc.SetBrush(wxBrush(ui::SkinIsBlack() ? wxColour(120, 120, 120)
                                                  : wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            // A pane 200 pixels wide at 45 percent fills 90 of them. SetPaneProgress keeps the
            // value between 0 and 100, so the bar stays within the pane.
            dc.DrawRectangle(0, 0, s.x * percent / 100, s.y);
            dc.SetFont(GetParent()->GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
            dc.DrawLabel(text, wxRect(0, 0, s.x, s.y), wxALIGN_CENTER);
        });
        // Clicks reach the bar below.
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
            // The event's position is relative to this overlay; adding the overlay's own position
            // gives the bar's client coordinates, which PaneAt expects. The cast holds because
            // OverlayFor makes each overlay with the bar as its parent.
            static_cast<CStatusBarEx*>(GetParent())->DoubleClick(GetPosition() + e.GetPosition());
        });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
            // Both chords are passed as false, so a right-click on an overlay leads only to the
            // menu request, whatever keys are held.
            static_cast<CStatusBarEx*>(GetParent())->RightClick(GetPosition() + e.GetPosition(), false, false);
        });
    }
    int id = 0;
    int percent = 0;
    wxString text;
};

// A pane's icon with the pane's text after it, over the pane's field.
class CStatusBarEx::IconPane : public wxWindow {
public:
    explicit IconPane(wxWindow* parent) : wxWindow(parent, wxID_ANY)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            const wxSize s = GetClientSize();
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, 0, s.x, s.y);
            const int gap = 2;
            if (icon.IsOk()) dc.DrawBitmap(icon, gap, (s.y - icon.GetHeight()) / 2, true);
            dc.SetFont(GetParent()->GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
            // A 16 pixel icon puts the text at 2 + 16 + 2 = 20; without an icon the text starts at
            // 2.
            const int left = gap + (icon.IsOk() ? icon.GetWidth() + gap : 0);
            // The lower limit of 0 keeps the width from going negative in a pane narrower than its
            // icon.
            dc.DrawLabel(text, wxRect(left, 0, std::max(0, s.x - left), s.y), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        });
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
            static_cast<CStatusBarEx*>(GetParent())->DoubleClick(GetPosition() + e.GetPosition());
        });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
            static_cast<CStatusBarEx*>(GetParent())->RightClick(GetPosition() + e.GetPosition(), false, false);
        });
    }
    int id = 0;
    wxBitmap icon;
    wxString text;
};

CStatusBarEx::CStatusBarEx(wxWindow* parent, int id) : wxStatusBar(parent, id)
{
    Bind(wxEVT_SIZE, &CStatusBarEx::OnSizeEvent, this);
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { DoubleClick(e.GetPosition()); });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
        // Ctrl+Shift+Alt opens the factory settings, Ctrl+Alt the vendor requests.
        const bool ctrl = wxGetKeyState(WXK_CONTROL), alt = wxGetKeyState(WXK_ALT), shift = wxGetKeyState(WXK_SHIFT);
        // The two chords exclude each other, since the second one asks for Shift to be up.
        RightClick(e.GetPosition(), ctrl && alt && shift, ctrl && alt && !shift);
    });
}

// The overlays are child windows, which the toolkit destroys with the bar, so the lists of
// pointers need no cleanup here.
CStatusBarEx::~CStatusBarEx() = default;

void CStatusBarEx::SetPanes(const std::vector<StatusPaneSpec>& panes, bool stretchFirst)
{
    // The overlays belong to the old layout. They go together with their list entries, so no
    // pointer to a destroyed window stays behind, and progress and icons have to be set again
    // after a new layout.
    for (ProgressPane* p : m_progress) p->Destroy();
    m_progress.clear();
    for (IconPane* p : m_icons) p->Destroy();
    m_icons.clear();
    m_panes = panes;
    std::vector<int> widths, styles;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        // The toolkit reads a width of -1 as one part of the space that the fixed fields leave.
        // The computed width of the first pane then stays in m_panes only.
        widths.push_back(i == 0 && stretchFirst ? -1 : panes[i].width);
        styles.push_back(wxSB_RAISED);
    }
    // The field count has to be set before the styles, because the toolkit expects one style for
    // each existing field.
    SetFieldsCount(static_cast<int>(panes.size()), widths.data());
    SetStatusStyles(static_cast<int>(styles.size()), styles.data());
    // A new layout starts with empty panes, also where it has as many as the old one.
    for (std::size_t i = 0; i < panes.size(); ++i) SetStatusText(wxString(), static_cast<int>(i));
}

void CStatusBarEx::DoUpdateStatusText(int number)
{
    // The toolkit has stored the text before it calls this, so marking the field's rectangle for
    // the next paint is enough.
    wxRect rect;
    if (GetFieldRect(number, rect)) RefreshRect(rect);
}

// SetPanes builds the fields from this same list, so a position in it is also the field number.
int CStatusBarEx::IndexOf(int id) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id) return static_cast<int>(i);
    return -1;
}

// An overlay hides its field and paints its own copy of the text, so both copies are updated. Each
// is compared first, and an unchanged text causes no repaint.
void CStatusBarEx::SetPaneText(int id, const wxString& text)
{
    const int index = IndexOf(id);
    if (index < 0) return;
    if (GetStatusText(index) != text) SetStatusText(text, index);
    for (ProgressPane* p : m_progress)
        if (p->id == id && p->text != text) {
            p->text = text;
            p->Refresh();
        }
    for (IconPane* p : m_icons)
        if (p->id == id && p->text != text) {
            p->text = text;
            p->Refresh();
        }
}

wxString CStatusBarEx::PaneText(int id) const
{
    const int index = IndexOf(id);
    return index < 0 ? wxString() : GetStatusText(index);
}

// Both kinds of overlay share this; a pane type needs an id, a text and a constructor that takes
// the parent. The list is searched even when the layout lacks the pane, so that an overlay left
// over for it can still be dropped.
template <class Pane> Pane* CStatusBarEx::OverlayFor(std::vector<Pane*>& overlays, int id, bool keep)
{
    const int index = IndexOf(id);
    auto it = std::find_if(overlays.begin(), overlays.end(), [id](Pane* p) { return p->id == id; });
    if (!keep || index < 0) {
        if (it != overlays.end()) {
            (*it)->Destroy();
            overlays.erase(it);
        }
        return nullptr;
    }
    if (it != overlays.end()) return *it;
    Pane* pane = new Pane(this);
    pane->id = id;
    pane->text = GetStatusText(index);
    overlays.push_back(pane);
    // The new overlay has to be in its list by now, because PlaceOverlays sizes only the listed
    // ones.
    PlaceOverlays();
    return pane;
}

void CStatusBarEx::SetPaneProgress(int id, int percent)
{
    ProgressPane* pane = OverlayFor(m_progress, id, percent >= 0);
    if (!pane) return;
    // Values above 100 would draw the bar wider than its pane. Negative ones never get here, as
    // OverlayFor returned null for them.
    percent = std::min(percent, 100);
    if (pane->percent != percent) {
        pane->percent = percent;
        pane->Refresh();
    }
}

int CStatusBarEx::PaneProgress(int id) const
{
    for (const ProgressPane* p : m_progress)
        if (p->id == id) return p->percent;
    return -1;
}

void CStatusBarEx::SetPaneIcon(int id, const wxBitmap& icon)
{
    IconPane* pane = OverlayFor(m_icons, id, icon.IsOk());
    if (!pane) return;
    pane->icon = icon;
    pane->Refresh();
}

wxBitmap CStatusBarEx::PaneIcon(int id) const
{
    for (const IconPane* p : m_icons)
        if (p->id == id) return p->icon;
    return wxBitmap();
}

// The answer 0 means no pane, so a pane with id 0 could not be told from a miss by the callers.
int CStatusBarEx::PaneAt(const wxPoint& point) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        wxRect r;
        if (GetFieldRect(static_cast<int>(i), r) && r.Contains(point)) return m_panes[i].id;
    }
    return 0;
}

void CStatusBarEx::RightClick(const wxPoint& point, bool factoryChord, bool vendorChord)
{
    // This chord works anywhere on the bar, ahead of the search for a pane, and ends without a
    // menu request. The callback runs only when the dialog reports a value other than 0.
    if (factoryChord) {
        const int changed = TheCameraSideBar->ShowFactoryDialog();
        if (changed && onFactoryDone) onFactoryDone(changed);
        return;
    }
    // There is no return here: the menu request below still follows when the point lies in a pane.
    if (vendorChord && cameraLive && cameraLive()) TheCameraSideBar->ShowVendorRequestDialog();
    const int pane = PaneAt(point);
    if (!pane) return;
    wxWindow* owner = GetParent();
    if (owner) ui::Post(owner, StatusBarMenu{pane, point.x, point.y});
}

void CStatusBarEx::DoubleClick(const wxPoint& point)
{
    const int pane = PaneAt(point);
    if (!pane || !GetParent()) return;
    // The pane's id serves as the command id. The event is queued as a copy, so the local one may
    // go out of scope before the parent handles it.
    wxCommandEvent event(wxEVT_MENU, pane);
    event.SetEventObject(this);
    GetParent()->GetEventHandler()->AddPendingEvent(event);
}

void CStatusBarEx::PlaceOverlays()
{
    for (ProgressPane* p : m_progress) {
        wxRect r;
        const int index = IndexOf(p->id);
        // One pixel is left free on each side, so the overlay does not cover the edge of the
        // field. An overlay without a field keeps its old place.
        if (index >= 0 && GetFieldRect(index, r)) p->SetSize(r.Deflate(1));
    }
    for (IconPane* p : m_icons) {
        wxRect r;
        const int index = IndexOf(p->id);
        if (index >= 0 && GetFieldRect(index, r)) p->SetSize(r.Deflate(1));
    }
}

void CStatusBarEx::OnSizeEvent(wxSizeEvent& event)
{
    PlaceOverlays();
    // Lets the toolkit's own size handling run as well.
    event.Skip();
}
