#include "shell/MainFrame.h"

CMainFrame::CMainFrame(const wxString& title)
    : wxAuiMDIParentFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 768))
{
    m_dockManager.SetManagedWindow(this);
    m_dockManager.Update();
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

CMainFrame::~CMainFrame()
{
    // The manager must let go of the frame before the frame's windows are destroyed.
    m_dockManager.UnInit();
}

void CMainFrame::OnClose(wxCloseEvent& event) { event.Skip(); }
