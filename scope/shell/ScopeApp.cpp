#include "shell/ScopeApp.h"

#include <csignal>

#include "shell/MainFrame.h"

wxString CScopeApp::ProductName(bool astronomyMode) { return astronomyMode ? "Kelvaro" : "Pellimo"; }

const wxString& CScopeApp::MakerName()
{
    static const wxString maker("Brennomar");
    return maker;
}

bool CScopeApp::OnInit()
{
    if (!wxApp::OnInit()) return false;
    SetVendorName(MakerName());
    SetAppName(ProductName(m_astronomyMode));

    // A session logout or `kill` ends the program the way closing its window does,
    // so settings are written back rather than lost.
    SetSignalHandler(SIGTERM, [](int) {
        if (auto* app = dynamic_cast<CScopeApp*>(wxTheApp)) app->OnTerminateSignal();
    });

    m_mainFrame = new CMainFrame(ProductName(m_astronomyMode));
    SetTopWindow(m_mainFrame);
    m_mainFrame->Show();
    return true;
}

void CScopeApp::OnTerminateSignal()
{
    if (m_mainFrame) m_mainFrame->Close(true);
}

int CScopeApp::OnExit()
{
    m_mainFrame = nullptr;
    return wxApp::OnExit();
}
