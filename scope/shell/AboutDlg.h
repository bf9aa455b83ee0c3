// The About box: product title, version and build, copyright, supported system, optional
// telephone and e-mail lines, the maker's web link, and "Software upgrade" while the updater
// holds a verified newer setup. Ctrl+C copies its texts.
#pragma once

#include <wx/dialog.h>

#include <string>

#include "res/CommandIds.h"
#include "shell/AppStartup.h"

class wxHyperlinkCtrl;

// What the box shows, as start-up read it.
struct AboutBoxTexts {
    InstallationSettings install;
    std::wstring makerName;
    std::wstring productName;
    std::wstring versionText;
};
// From the running application (empty texts without one).
AboutBoxTexts AboutTextsFromApp();

class CAboutDlg : public wxDialog {
public:
    enum {
        IDC_TITLE = 1141,
        IDC_COPYRIGHT = 1182,
        IDC_VERSION = 1192,
        IDC_COMPATIBLE = 1202,
        IDC_BUILD = 1177,
        IDC_TELEPHONE = 1178,
        IDC_EMAIL = 1327,
        IDC_LINK = 1138,
        IDC_UPGRADE = 1092,
    };
    CAboutDlg(wxWindow* parent, const AboutBoxTexts& texts);

    // Title, copyright, version, build and link, each with "\r\n", empty ones left out.
    std::wstring ClipboardText() const;

private:
    void OnInitDialog(const AboutBoxTexts& texts);
    void OnCharHook(wxKeyEvent& event);

    wxHyperlinkCtrl* m_link = nullptr;
};

// Command cmd::AppAbout of the main frame: the box, modal.
void InstallAboutCommand(wxWindow* frame);
