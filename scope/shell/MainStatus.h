// The main frame's status bar as the program fills it: the layout of a status mode (0 idle,
// 1 image, 2 live, 4 thumbnails, 5 stitching, 6 EDF), the pane texts by pane id, progress
// and the stitching quality icon, the panes that follow the active window, and the menus
// and double clicks of its panes. The frame holds one; the bar window is the frame's.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include <map>
#include <string>

#include "res/CommandIds.h"
#include "win/WinTypes.h"

class CMainFrame;
class CStatusBarEx;
class ScopeAppState;
struct StatusBarMenu;
struct FramePosition;

class CMainStatus {
public:
    CMainStatus(CMainFrame& frame, ScopeAppState& app) : m_frame(frame), m_app(app) {}
    CMainStatus(const CMainStatus&) = delete;
    CMainStatus& operator=(const CMainStatus&) = delete;

    // The bar on the frame, in the idle layout (pane 122 with the title).
    CStatusBarEx* CreateBar();
    CStatusBarEx* StatusBarEx() const { return m_statusBar; }
    int StatusMode() const { return m_statusMode; }

    // Pane texts by pane id.
    void SetPaneText(int id, const std::wstring& text);
    std::wstring PaneText(int id) const;
    void SetPaneProgress(int id, int percent);
    // The live stitching quality icon of pane 151 (tracking state 0-3; others as 0), shown
    // only in the stitching layout.
    void SetStatusIcon(int index);
    // A status-mode message (0 idle ... 6 EDF) with its wParam.
    void ApplyStatusMode(int mode, WPARAM wParam);
    // The last child went: the idle layout.
    void ShowIdleLayout();
    void RebuildStatusPanes();
    // The temperature unit setting changed.
    void OnTemperatureUnitChanged();
    // The panes that follow the active view and the camera window (idle time).
    void UpdateFollowingPanes();
    LRESULT OnStatusBarMenu(const StatusBarMenu& message);
    void OnPaneDoubleClick(int pane);
    void OnFramePosition(const FramePosition& position);
    const wxString& FramePositionText() const { return m_framePosition; }

private:
    // Pane cmd::CalibrationPane for a calibration index (-1: none).
    wxString CalibrationPaneText(int index) const;
    // Pane 159 for a zero-based frame index of a count.
    static wxString FramePositionText(int index, int count);

    CMainFrame& m_frame;
    ScopeAppState& m_app;
    CStatusBarEx* m_statusBar = nullptr;
    int m_statusMode = 0;
    std::map<int, std::wstring> m_paneTexts;
    wxString m_framePosition;
    // The stitching layout's icons by tracking state (entry 0 none) and the one shown.
    wxBitmap m_stitchIcons[4];
    int m_stitchIconCurrent = 0;
};
