// The file browser: the thumbnails of the folder chosen in the folders pane, in one MDI
// child frame (at most one exists).
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ui/Messages.h"
#include "ui/TabChildFrame.h"
#include "ui/TypedMessages.h"

struct ThumbnailsLoaded;
// To the browser view: the folders pane's current folder changed.
struct ChangeCurrentFolder {};

class CBrowseView;

class wxMenu;
// The view's context menu (428 in microscope mode, 469 in astronomy mode, which has no HDR,
// EDF or Color Composite), translated. Framework numbers go through ShellCommandId.
wxMenu* BuildBrowseContextMenu(bool astronomy);
// The command a key chord runs in the view, 0 for none.
int BrowseShortcutCommand(int keyCode, bool ctrl, bool shift, bool alt);
// Status-bar panes the browser fills while it is active: name, count, image.
namespace browsepane {
constexpr int Name = 141, Count = 142, Image = 144;
}

class wxDC;
// The rubber band of both browsers from its anchor to its corner (document coordinates);
// clamped, the far corner is kept inside the client area, as the band is drawn.
wxRect RubberBandRect(const wxScrolledCanvas& view, wxPoint anchor, wxPoint corner, bool clamped);
void DrawRubberBand(wxDC& dc, const wxRect& band);
// Whether the mouse left the system's drag rectangle around the press.
bool BeyondDragRect(wxPoint start, wxPoint now);

class CBrowseFrame : public ui::TabChildFrame, public ui::MessageTarget {
public:
    CBrowseFrame();
    ~CBrowseFrame() override;
    bool Create(wxAuiMDIParentFrame* parent);
    CBrowseView* View() const { return m_view; }

private:
    void OnActivate(wxActivateEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    CBrowseView* m_view = nullptr;
};

class CBrowseView : public wxScrolledCanvas, public ui::MessageTarget {
public:
    explicit CBrowseView(wxWindow* parent);
    ~CBrowseView() override;

    // Folder change: takes the folders pane's folder (or `folder` when given) and rescans.
    void ChangeFolder();
    void Rescan();
    // The browse lock is held on entry and released here.
    void RestartLoader(std::unique_lock<std::mutex>& hold);
    void Relayout();
    // True when the order changed.
    bool SortItems(bool force);
    int Columns() const { return m_columns; }
    int TimerInterval() const { return m_timerInterval; }
    bool ResortPending() const { return m_resort; }
    // The periodic check of timer 1.
    void PeriodicCheck();
    // The three status texts.
    wxString CountText() const;
    wxString NameText() const;
    wxString ImageText() const;
    // Entry under a point in document coordinates, -1 for none.
    int HitTest(wxPoint document) const;
    // Mouse rules in document coordinates (the handlers and tests call them).
    void LeftDown(wxPoint document, bool ctrl);
    void DragTo(wxPoint document, bool ctrl);
    void LeftUp(wxPoint document, bool ctrl);
    void RightUp(wxPoint document, bool ctrl);
    void OpenSelected();
    // Moves the selected files to the trash (or removes them) after one question; the list
    // then follows the file system.
    void DeleteSelected(bool permanent);
    // The file-properties dialog of the one selected entry.
    void ShowProperties();
    // Hands the three status texts to the main frame when they changed.
    void PushStatusTexts();
    void Command(int id);
    bool CommandEnabled(int id) const;
    // The selected entries' own paths (the clipboard and drag data).
    std::vector<std::wstring> SelectedPaths() const;
    // Files dropped with an effect (1 copy, 2 move, 4 link) into the shown folder.
    void DropFiles(const std::vector<std::wstring>& files, std::uint32_t effect);
    void PasteFiles(bool shortcuts);
    // True while a drag started here runs.
    bool DragFromHere() const { return m_dragFromHere; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnScrollWin(wxScrollWinEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnMenuUpdate(wxUpdateUIEvent& event);
    void OnIdleEvent(wxIdleEvent& event);
    void ShowContextMenu(wxPoint client);
    void OnChangeFolder(const ChangeCurrentFolder&);
    void OnThumbnailsLoaded(const ThumbnailsLoaded& loaded);
    RECT CellOf(std::size_t index) const;
    void RefreshCell(std::size_t index);
    void FollowScroll();
    int CellWidth() const;
    int CellHeight() const;
    wxRect BandRect(bool clamped) const;

    wxTimer m_checkTimer, m_purgeTimer;
    int m_columns = 0, m_rows = 0;
    int m_timerInterval = 0;
    bool m_ready = false;
    bool m_resort = false;
    bool m_banding = false;
    // A left press on a selected entry: the drag starts once the mouse leaves the system's
    // drag rectangle around it.
    bool m_dragPending = false, m_dragFromHere = false;
    wxPoint m_dragStart;
    wxPoint m_anchor, m_corner;
    wxString m_statusShown[3];

    wxDECLARE_EVENT_TABLE();
};

// The one browser view and frame, null when none.
extern CBrowseView* TheBrowseView;
extern CBrowseFrame* TheBrowseFrame;
// Activates the browser frame or makes it; false when it cannot be made.
bool ShowBrowseFrame();
int CountSelectedBrowseItems();
