// The application object: start-up, the product's identity, shutdown.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

class CMainFrame;

class CScopeApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    // "Kelvaro" in astronomy mode, "Pellimo" otherwise.
    static wxString ProductName(bool astronomyMode);
    static const wxString& MakerName();

    bool IsAstronomyMode() const { return m_astronomyMode; }
    CMainFrame* MainFrame() const { return m_mainFrame; }

private:
    void OnTerminateSignal();

    bool m_astronomyMode = false;
    CMainFrame* m_mainFrame = nullptr;
};

wxDECLARE_APP(CScopeApp);
