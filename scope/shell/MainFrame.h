// The main window: an MDI parent frame whose docking panes are laid out by AUI.
#pragma once

#include <wx/aui/aui.h>
#include <wx/aui/tabmdi.h>

class CMainFrame : public wxAuiMDIParentFrame {
public:
    explicit CMainFrame(const wxString& title);
    ~CMainFrame() override;

    wxAuiManager& DockManager() { return m_dockManager; }

private:
    void OnClose(wxCloseEvent& event);

    wxAuiManager m_dockManager;
};
