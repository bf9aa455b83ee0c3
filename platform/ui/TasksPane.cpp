/*
 * Lays out, paints and operates a scrolling column of collapsible groups, whose tasks are either
 * lines of text that send a command or embedded windows. RecalcLayout is the centre: it gives each
 * caption and task a rectangle in unscrolled coordinates, and painting, hit testing and window
 * placement all read those rectangles. Adding or removing groups and tasks changes only the lists,
 * so a layout has to follow before the change shows properly. Client coordinates are converted at
 * the edges, on mouse input and when child windows are moved. Clicks either toggle a group or send
 * a menu event to the command target.
 */
#include "ui/TasksPane.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>

#include <algorithm>

#include "ui/PaneMenu.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"

namespace ui {

TasksPane::TasksPane() { Init(); }

TasksPane::TasksPane(wxWindow* parent, int id)
{
    Init();
    Create(parent, id);
}

// Both constructors call this first, so the row heights are set before Create binds the size
// handler, whose layout uses them.
void TasksPane::Init()
{
    m_captionHeight = ScaleByDpiX(22);
    m_lineHeight = ScaleByDpiX(18);
}

bool TasksPane::Create(wxWindow* parent, int id)
{
    if (!wxScrolledWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // No horizontal scrolling, and 8 pixels to a vertical unit; RecalcLayout converts between the
    // two when it restores the offset.
    SetScrollRate(0, 8);
    SetBackgroundColour(GetSkinBackColor());
    Bind(wxEVT_PAINT, &TasksPane::OnPaint, this);
    Bind(wxEVT_LEFT_UP, &TasksPane::OnLeftUp, this);
    Bind(wxEVT_RIGHT_UP, &TasksPane::OnRightUp, this);
    Bind(wxEVT_MOTION, &TasksPane::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        // No motion event comes from outside the pane, so the highlight has to be cleared here.
        m_hot = {-1, -1};
        Refresh();
    });
    Bind(wxEVT_SIZE, &TasksPane::OnSize, this);
    for (const wxEventTypeTag<wxScrollWinEvent>& type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &TasksPane::OnScroll, this);
    return true;
}

// Only stores the values; the rectangles change with the next RecalcLayout.
void TasksPane::SetMargins(int vertical, int horizontal, int groupSpace)
{
    m_marginV = vertical;
    m_marginH = horizontal;
    m_groupSpace = groupSpace;
}

int TasksPane::AddGroup(const wxString& caption, int icon, bool collapsed)
{
    Group g;
    g.caption = caption;
    g.icon = icon;
    g.collapsed = collapsed;
    m_groups.push_back(std::move(g));
    return GetGroupCount() - 1;
}

// Detaches a task from its window. A window that MadeWindow does not accept is only forgotten,
// neither hidden nor destroyed. Otherwise autoDestroy decides: the window is destroyed, or it is
// hidden and left to its owner, since without a task nothing would place it any more.
void TasksPane::DropTaskWindow(Task& task)
{
    if (!MadeWindow(task)) {
        task.window = nullptr;
        return;
    }
    if (task.autoDestroy)
        task.window->Destroy();
    else
        task.window->Hide();
    task.window = nullptr;
}

void TasksPane::RemoveGroup(int group)
{
    if (!ValidGroup(group)) return;
    for (Task& t : m_groups[group].tasks) DropTaskWindow(t);
    // The groups after this one move down by one, so indices a caller has kept for them no longer
    // fit.
    m_groups.erase(m_groups.begin() + group);
}

wxString TasksPane::GetGroupCaption(int group) const
{
    return ValidGroup(group) ? m_groups[group].caption : wxString();
}
int TasksPane::GetGroupIcon(int group) const { return ValidGroup(group) ? m_groups[group].icon : -1; }

// Returns the index within the group, or -1 for an unknown group. A task with command 0 is plain
// text: it is neither highlighted nor clickable.
int TasksPane::AddTask(int group, const wxString& text, int icon, int command)
{
    if (!ValidGroup(group)) return -1;
    Task t;
    t.text = text;
    t.icon = icon;
    t.command = command;
    m_groups[group].tasks.push_back(t);
    return static_cast<int>(m_groups[group].tasks.size()) - 1;
}

namespace {
// Controls that turn a wheel step into a new value: in the pane a wheel step over one of them
// scrolls the pane instead, so that scrolling past a slider never moves it.
bool TakesWheelSteps(wxWindow* w)
{
    return dynamic_cast<wxSlider*>(w) || dynamic_cast<wxSpinCtrl*>(w) || dynamic_cast<wxSpinCtrlDouble*>(w) ||
           dynamic_cast<wxSpinButton*>(w) || dynamic_cast<wxChoice*>(w) || dynamic_cast<wxComboBox*>(w);
}
} // namespace

void TasksPane::ScrollOnWheel(wxWindow* window)
{
    if (TakesWheelSteps(window))
        window->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
            // The handler works on a copy and does not skip the original event, so the control
            // beneath never sees the wheel step.
            wxMouseEvent step(e);
            HandleOnMouseWheel(step);
        });
    // Compound controls hold the wheel-taking parts as children. Only children that exist now are
    // reached, which is why RecalcLayout calls this again once a maker has filled a window.
    for (wxWindow* child : window->GetChildren()) ScrollOnWheel(child);
}

int TasksPane::AddWindow(int group, wxWindow* window, int height, bool autoDestroy, std::intptr_t userData)
{
    if (!ValidGroup(group) || !window) return -1;
    ScrollOnWheel(window);
    Task t;
    t.window = window;
    t.height = height;
    t.autoDestroy = autoDestroy;
    t.userData = userData;
    m_groups[group].tasks.push_back(t);
    return static_cast<int>(m_groups[group].tasks.size()) - 1;
}

// For a window whose contents are made late: the maker runs in the first layout that finds the
// group expanded and returns the height. Only its address is kept, so the maker has to live until
// then.
int TasksPane::AddWindow(int group, wxWindow* window, TaskWindowMaker& maker, std::intptr_t userData)
{
    if (!ValidGroup(group) || !window) return -1;
    Task t;
    t.window = window;
    t.maker = &maker;
    t.userData = userData;
    m_groups[group].tasks.push_back(t);
    return static_cast<int>(m_groups[group].tasks.size()) - 1;
}

void TasksPane::RemoveAllTasks(int group)
{
    if (!ValidGroup(group)) return;
    for (Task& t : m_groups[group].tasks) DropTaskWindow(t);
    m_groups[group].tasks.clear();
}

int TasksPane::GetTaskCount(int group) const
{
    return ValidGroup(group) ? static_cast<int>(m_groups[group].tasks.size()) : 0;
}

namespace {
// One lookup for const and non-const group lists, giving null for any index out of range. The
// pointer is good only until the group or task list changes.
template <class G> auto* TaskOf(G& groups, int group, int task)
{
    const bool ok = group >= 0 && group < static_cast<int>(groups.size()) && task >= 0 &&
                    task < static_cast<int>(groups[group].tasks.size());
    return ok ? &groups[group].tasks[task] : nullptr;
}
} // namespace

wxString TasksPane::GetTaskText(int group, int task) const
{
    const auto* t = TaskOf(m_groups, group, task);
    return t ? t->text : wxString();
}

int TasksPane::GetTaskCommand(int group, int task) const
{
    const auto* t = TaskOf(m_groups, group, task);
    return t ? t->command : 0;
}

int TasksPane::GetTaskIcon(int group, int task) const
{
    const auto* t = TaskOf(m_groups, group, task);
    return t ? t->icon : -1;
}

// Looks at the first task alone, so a window added after a line of text is not found here.
wxWindow* TasksPane::GetGroupWindow(int group) const
{
    const auto* t = TaskOf(m_groups, group, 0);
    return t ? t->window : nullptr;
}

std::intptr_t TasksPane::GetGroupUserData(int group) const
{
    const auto* t = TaskOf(m_groups, group, 0);
    return t && t->window ? t->userData : 0;
}

void TasksPane::SetTaskTextColors(int group, int task, const wxColour& normal, const wxColour& highlighted)
{
    if (auto* t = TaskOf(m_groups, group, task)) {
        t->normal = normal;
        t->highlighted = highlighted;
    }
}

wxColour TasksPane::GetTaskTextColor(int group, int task, bool highlighted) const
{
    const auto* t = TaskOf(m_groups, group, task);
    if (!t) return {};
    const wxColour& c = highlighted ? t->highlighted : t->normal;
    // A colour that was never set is invalid and falls through to the defaults below.
    if (c.IsOk()) return c;
    // The platform's hot-track blue is for light faces; on the black style's dark face a light
    // blue keeps the task under the pointer readable.
    if (highlighted)
        return ui::SkinIsBlack() ? wxColour(160, 210, 255) : wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
    return GetSkinTextColor();
}

bool TasksPane::IsGroupCollapsed(int group) const { return ValidGroup(group) && m_groups[group].collapsed; }

void TasksPane::CollapseGroup(int group, bool collapse)
{
    if (!ValidGroup(group) || m_groups[group].collapsed == collapse) return;
    m_groups[group].collapsed = collapse;
    RecalcLayout();
}

void TasksPane::CollapseAll(bool collapse)
{
    // Sets all the flags first and lays out once, instead of once for each group as CollapseGroup
    // would.
    for (Group& g : m_groups) g.collapsed = collapse;
    RecalcLayout();
}

// The unscrolled position of the window's top edge is the number of pixels scrolled: 6 units of 8
// pixels give 48.
int TasksPane::ScrollOffset() const
{
    int x = 0, y = 0;
    CalcUnscrolledPosition(0, 0, &x, &y);
    return y;
}

// Until the first layout has stored a width, it is worked out from the client area by the same
// formula.
int TasksPane::TaskWidth() const { return m_taskWidth ? m_taskWidth : std::max(GetClientSize().x - 2 * m_marginH, 1); }

void TasksPane::RecalcLayout()
{
    // Read before anything changes, because setting the virtual size below can move the scroll
    // position.
    const int offset = ScrollOffset();
    const int width = std::max(GetClientSize().x - 2 * m_marginH, 1);
    // Stored before the makers run, so that TaskWidth already gives them the new width. It is at
    // least 1, even in a pane narrower than its margins.
    m_taskWidth = width;
    // Runs down the pane in unscrolled pixels. With a margin of 10, a group space of 5, captions
    // of 22 and lines of 18, a first group with two lines has its caption at 10 and its lines at
    // 32 and 50; the second caption follows at 73.
    int y = m_marginV;
    for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
        Group& g = m_groups[gi];
        if (gi > 0) y += m_groupSpace;
        g.caption_rect = wxRect(m_marginH, y, width, m_captionHeight);
        y += m_captionHeight;
        for (Task& t : g.tasks) {
            if (t.maker && !g.collapsed) {
                t.height = t.maker->MakeTaskWindow(t.window);
                // Clearing the maker keeps it from running again in later layouts. A group that
                // stays collapsed never pays for its contents.
                t.maker = nullptr;
                ScrollOnWheel(t.window);
            }
            const int h = t.window ? t.height : m_lineHeight;
            // Tasks of a collapsed group get a height of zero and do not advance y, so the next
            // group follows directly below the caption.
            t.rect = wxRect(m_marginH, y, width, g.collapsed ? 0 : h);
            if (!g.collapsed) y += h;
            if (!MadeWindow(t)) continue;
            if (g.collapsed) {
                if (t.window->IsShown()) t.window->Hide();
            } else {
                // Child windows are placed in client coordinates: a task at 200 in a pane scrolled
                // by 48 goes to 152.
                const wxPoint at = CalcScrolledPosition(t.rect.GetPosition());
                t.window->SetSize(at.x, at.y, t.rect.width, t.rect.height);
                if (!t.window->IsShown()) t.window->Show();
            }
        }
    }
    y += m_marginV;
    SetVirtualSize(GetClientSize().x, y);
    // The offset stays where it was, as far as the new height allows.
    int units = 1;
    GetScrollPixelsPerUnit(nullptr, &units);
    // Scroll counts in units, so 48 pixels at 8 a unit become 6; the -1 leaves the horizontal
    // position alone.
    if (units > 0) Scroll(-1, offset / units);
    // The windows follow the kept offset.
    PlaceShownWindows();
    Refresh();
}

// Works out each position from the stored rectangle, so it can be repeated without harm, unlike
// ScrollWindow, which adds a step to where the windows are.
void TasksPane::PlaceShownWindows()
{
    for (Group& g : m_groups)
        for (Task& t : g.tasks)
            if (MadeWindow(t) && !g.collapsed) t.window->Move(CalcScrolledPosition(t.rect.GetPosition()));
}

// The toolkit's own scroll shifts the allocation of every child window by the step, the hidden
// windows of collapsed groups too, and GTK refuses an allocation for a hidden widget (one
// complaint per hidden window and step). The pane has few windows and repaints itself whole:
// it shifts the shown ones alone. (By the step, not to the offset: the scroll bar's road has
// stored the new offset when it gets here, the program's Scroll stores it afterwards.)
void TasksPane::ScrollWindow(int dx, int dy, const wxRect*)
{
    for (Group& g : m_groups)
        for (Task& t : g.tasks)
            if (MadeWindow(t) && !g.collapsed) t.window->Move(t.window->GetPosition() + wxPoint(dx, dy));
    Refresh();
}

// The result is in client coordinates and can have a negative y when the caption is scrolled out
// above.
wxRect TasksPane::CaptionRect(int group) const
{
    if (!ValidGroup(group)) return {};
    wxRect r = m_groups[group].caption_rect;
    r.SetPosition(CalcScrolledPosition(r.GetPosition()));
    return r;
}

wxRect TasksPane::TaskRect(int group, int task) const
{
    const auto* t = TaskOf(m_groups, group, task);
    if (!t) return {};
    wxRect r = t->rect;
    r.SetPosition(CalcScrolledPosition(r.GetPosition()));
    return r;
}

void TasksPane::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Shifts the drawing origin by the scroll offset, so the stored unscrolled rectangles can be
    // drawn as they are.
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(GetSkinBackColor()));
    dc.Clear();
    // The group rows: the skin's dark caption face in black style, else the button face.
    const ui::SkinPalette& skin = ui::CurrentSkinPalette();
    const wxColour captionBack = ui::SkinIsBlack() && skin.captionFace.IsOk()
                                     ? skin.captionFace
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
        const Group& g = m_groups[gi];
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(wxBrush(captionBack));
        dc.DrawRectangle(g.caption_rect);
        // A caption height of 22 gives a square of 16, with 3 pixels above and below it.
        const int arrow = m_captionHeight - 6;
        wxRendererNative::Get().DrawTreeItemButton(
            this, dc, wxRect(g.caption_rect.GetRight() - arrow - 2, g.caption_rect.y + 3, arrow, arrow),
            g.collapsed ? 0 : int(wxCONTROL_EXPANDED));
        dc.SetTextForeground(GetSkinTextColor());
        dc.SetFont(GetFont().Bold());
        int captionX = g.caption_rect.x + 6;
        if (const auto picture = m_pictures.find(g.icon); picture != m_pictures.end() && picture->second.IsOk()) {
            // At a caption height of 22 the picture is 16 pixels square and starts 3 below the
            // row's top; the text then begins 26 pixels from the row's left edge instead of 6.
            const int side = std::min(16, m_captionHeight - 4);
            dc.DrawBitmap(picture->second.GetBitmap(wxSize(side, side)), captionX,
                          g.caption_rect.y + (m_captionHeight - side) / 2, true);
            captionX += side + 4;
        }
        dc.DrawText(g.caption, captionX, g.caption_rect.y + (m_captionHeight - dc.GetCharHeight()) / 2);
        if (g.collapsed) continue;
        // Back from the bold caption font; it has to be chosen before GetCharHeight, which
        // measures the current font and centres the line.
        dc.SetFont(GetFont());
        for (std::size_t ti = 0; ti < g.tasks.size(); ++ti) {
            const Task& t = g.tasks[ti];
            // Embedded windows paint themselves.
            if (t.window || t.text.empty()) continue;
            const bool hot = m_hot == wxPoint(static_cast<int>(gi), static_cast<int>(ti));
            dc.SetTextForeground(GetTaskTextColor(static_cast<int>(gi), static_cast<int>(ti), hot));
            dc.DrawText(t.text, t.rect.x + 10, t.rect.y + (t.rect.height - dc.GetCharHeight()) / 2);
        }
    }
}

void TasksPane::ClickAt(const wxPoint& where)
{
    // The rectangles are unscrolled, so the click is converted once here and compared directly.
    const wxPoint at = CalcUnscrolledPosition(where);
    for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
        Group& g = m_groups[gi];
        if (g.caption_rect.Contains(at)) {
            CollapseGroup(static_cast<int>(gi), !g.collapsed);
            // The toggle has just laid out the pane again, so the remaining rectangles no longer
            // match what was clicked.
            break;
        }
        if (g.collapsed) continue;
        for (const Task& t : g.tasks)
            if (!t.window && t.command && t.rect.Contains(at)) {
                // Without an explicit target the command goes to the top-level window that holds
                // the pane.
                wxWindow* target = m_commandTarget ? m_commandTarget : wxGetTopLevelParent(this);
                if (target) {
                    wxCommandEvent command(wxEVT_MENU, t.command);
                    command.SetEventObject(this);
                    target->GetEventHandler()->ProcessEvent(command);
                }
                break;
            }
    }
    // Runs after every click, including one that hit neither a caption nor a task.
    OnAfterClick();
}

void TasksPane::OnLeftUp(wxMouseEvent& event) { ClickAt(event.GetPosition()); }

void TasksPane::OnRightUp(wxMouseEvent& event) { ShowOptionsMenu(event.GetPosition()); }

void TasksPane::OnMotion(wxMouseEvent& event)
{
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    wxPoint hot(-1, -1);
    // The x of the result turns non-negative at the first hit, which ends the outer loop as well.
    for (std::size_t gi = 0; gi < m_groups.size() && hot.x < 0; ++gi)
        for (std::size_t ti = 0; ti < m_groups[gi].tasks.size(); ++ti)
            if (!m_groups[gi].collapsed && m_groups[gi].tasks[ti].command && m_groups[gi].tasks[ti].rect.Contains(at)) {
                hot = wxPoint(static_cast<int>(gi), static_cast<int>(ti));
                break;
            }
    // Repaints only when the highlighted task changes, not at each mouse movement.
    if (hot != m_hot) {
        m_hot = hot;
        Refresh();
    }
    event.Skip();
}

void TasksPane::OnSize(wxSizeEvent& event)
{
    // The row width follows the client width, so each resize needs a full layout.
    RecalcLayout();
    event.Skip();
}

void TasksPane::OnScroll(wxScrollWinEvent& event)
{
    const int before = ScrollOffset();
    HandleOnScroll(event);
    // Only a real movement is reported: a line up at the very top leaves the offset as it was, and
    // OnScrolled is not called.
    if (ScrollOffset() != before) OnScrolled();
}

bool TasksPane::AddPaneMenuItems(wxMenu* menu) { return LocalizePaneMenu(menu); }

bool TasksPane::OnPaneMenuCommand(int) { return false; }

// The caller owns the returned menu. A false result from AddPaneMenuItems means no menu at all: it
// is deleted and null is returned.
wxMenu* TasksPane::CreateOptionsMenu()
{
    wxMenu* menu = CreatePaneMenu(InFloatingPane(this));
    if (AddPaneMenuItems(menu)) return menu;
    delete menu;
    return nullptr;
}

void TasksPane::RunOptionsCommand(int command)
{
    // wxID_NONE is the answer when the user closes the menu without choosing. The shared pane
    // commands are tried first, and only what they leave over reaches OnPaneMenuCommand.
    if (command == wxID_NONE || RunPaneMenuCommand(this, command)) return;
    OnPaneMenuCommand(command);
}

void TasksPane::ShowOptionsMenu(const wxPoint& where)
{
    wxMenu* menu = CreateOptionsMenu();
    if (!menu) return;
    const int chosen = GetPopupMenuSelectionFromUser(*menu, where);
    // The choice is a plain number, so the menu can go before the command runs.
    delete menu;
    RunOptionsCommand(chosen);
}

} // namespace ui
