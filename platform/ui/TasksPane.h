// A scrolled pane of collapsible task groups: each group has a caption and an icon and holds
// text tasks (a line that sends a command when clicked; an empty line is a spacer) or a window
// task (a child window of a given height with user data). A click on a caption collapses or
// expands that group; the scroll offset is kept across such changes.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/colour.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <map>
#include <vector>

class wxMenu;

namespace ui {

// Makes a group's window the pane was handed before it was made (see TasksPane::AddWindow).
class TaskWindowMaker {
public:
    virtual ~TaskWindowMaker() = default;
    // Makes `window` a child of the pane, hidden, and answers the height it is shown at.
    virtual int MakeTaskWindow(wxWindow* window) = 0;
};

class TasksPane : public wxScrolledWindow {
public:
    TasksPane();
    TasksPane(wxWindow* parent, int id);
    bool Create(wxWindow* parent, int id);

    // Vertical and horizontal margins and the vertical space between groups (pixels).
    void SetMargins(int vertical, int horizontal, int groupSpace);
    // Text tasks that send commands go to this window as wxEVT_MENU (default: the top-level
    // window of the pane).
    void SetCommandTarget(wxWindow* target) { m_commandTarget = target; }

    // A group is added expanded unless `collapsed` (then a window it is given waits to be made
    // until the group opens).
    int AddGroup(const wxString& caption, int icon, bool collapsed = false);
    // The picture a group's icon number stands for, drawn before its caption (a number
    // without a picture draws none).
    void SetIconPicture(int icon, const wxBitmapBundle& picture) { m_pictures[icon] = picture; }
    void RemoveGroup(int group);
    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    wxString GetGroupCaption(int group) const;
    int GetGroupIcon(int group) const;

    // A text task; command 0 is none. Returns the task's index in its group.
    int AddTask(int group, const wxString& text, int icon, int command);
    // The window becomes the group's task; it is hidden while the group is collapsed. With
    // autoDestroy false the pane only hides it when the group goes.
    int AddWindow(int group, wxWindow* window, int height, bool autoDestroy, std::intptr_t userData);
    // A window that is not made yet: `maker` makes it the first time its group is laid out
    // expanded, so a pane of many collapsed groups costs only their captions until one opens.
    // The pane never destroys such a window; its owner does. Until made, it is the group's
    // window for GetGroupWindow and its user data is the group's.
    int AddWindow(int group, wxWindow* window, TaskWindowMaker& maker, std::intptr_t userData);
    void RemoveAllTasks(int group);
    int GetTaskCount(int group) const;
    wxString GetTaskText(int group, int task) const;
    int GetTaskCommand(int group, int task) const;
    int GetTaskIcon(int group, int task) const;
    // The first task's window and user data (null / 0 when the first task is text).
    wxWindow* GetGroupWindow(int group) const;
    std::intptr_t GetGroupUserData(int group) const;
    void SetTaskTextColors(int group, int task, const wxColour& normal, const wxColour& highlighted);
    wxColour GetTaskTextColor(int group, int task, bool highlighted) const;

    bool IsGroupCollapsed(int group) const;
    void CollapseGroup(int group, bool collapse = true);
    void CollapseAll(bool collapse = true);

    // Places captions, tasks and windows and sets the scrolled height.
    void RecalcLayout();
    int ScrollOffset() const;
    // The width the pane gave its task windows when it last laid them out (before that, the
    // width it would give them).
    int TaskWidth() const;

    // The caption rectangle of a group in client coordinates (empty when there is none).
    wxRect CaptionRect(int group) const;
    wxRect TaskRect(int group, int task) const;

    // The pane's save hook: true when saved.
    virtual bool SaveState() { return true; }
    // The options menu: the pane adds its items (false: no menu), and carries out a chosen
    // command (true when handled).
    virtual bool AddPaneMenuItems(wxMenu* menu);
    virtual bool OnPaneMenuCommand(int command);
    // The options menu as the right button opens it (nullptr: the pane offers none), and the
    // road of a command chosen from it: the docking items move the pane, the rest are the
    // pane's.
    wxMenu* CreateOptionsMenu();
    void RunOptionsCommand(int command);
    // Opens the options menu at `where` (client coordinates).
    void ShowOptionsMenu(const wxPoint& where);
    // A click at `where` (client coordinates), as the mouse gives it: toggles a caption's
    // group or runs a text task's command.
    void ClickAt(const wxPoint& where);

protected:
    // After a click was handled (captions toggled, commands sent).
    virtual void OnAfterClick() {}
    // After the pane scrolled to a new offset.
    virtual void OnScrolled() {}

    // The pane's scrolling: the shown task windows are moved to the new offset and the pane is
    // repainted (see the definition for why not the toolkit's scroll).
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;

private:
    // Places the windows of the expanded groups at the current scroll offset.
    void PlaceShownWindows();
    // A wheel step over a control of a task window scrolls the pane.
    void ScrollOnWheel(wxWindow* window);
    struct Task {
        wxString text;
        int icon = -1;
        int command = 0;
        wxWindow* window = nullptr;
        TaskWindowMaker* maker = nullptr; // set while the window waits to be made
        int height = 0;
        bool autoDestroy = false;
        std::intptr_t userData = 0;
        wxColour normal, highlighted;
        wxRect rect; // unscrolled
    };
    struct Group {
        wxString caption;
        int icon = -1;
        bool collapsed = false;
        std::vector<Task> tasks;
        wxRect caption_rect; // unscrolled
    };
    void Init();
    bool ValidGroup(int group) const { return group >= 0 && group < GetGroupCount(); }
    void OnPaint(wxPaintEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void DropTaskWindow(Task& task);
    // The window of a task that has one made (null for a text task or one waiting to be made).
    static wxWindow* MadeWindow(const Task& task) { return task.maker ? nullptr : task.window; }

    std::vector<Group> m_groups;
    int m_taskWidth = 0; // the width of the last layout
    std::map<int, wxBitmapBundle> m_pictures;
    int m_marginV = 2;
    int m_marginH = 2;
    int m_groupSpace = 4;
    int m_captionHeight = 22;
    int m_lineHeight = 18;
    wxWindow* m_commandTarget = nullptr;
    wxPoint m_hot{-1, -1}; // group, task under the mouse
};

} // namespace ui
