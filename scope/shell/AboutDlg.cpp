/*
 * Builds the About box in two passes: the constructor creates the controls, most of them with
 * empty labels, and OnInitDialog then fills them by id from a bundle of texts. The filling needs
 * the controls, the link and the sizer in place, so it runs last. Ctrl+C reads the labels back
 * from the controls, so the copied text follows what was set there. The menu handler gathers fresh
 * texts from the application each time the command runs.
 */
#include "shell/AboutDlg.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/ScopeApp.h"
#include "shell/Updater.h"
#include "ui/DlgItems.h"

namespace {

// The link as the box is built, before the installation's texts.
const wchar_t* const DefaultAboutLink = L"https://www.brennomar.com";

std::wstring AboutText(const char* key) { return lingrel_string(key); }

// Only the exact lower-case codes "r" and "tm" give a sign. Other values, an empty one included,
// give an empty string, so callers can append the result without a check.
std::wstring MarkSign(const std::wstring& mark)
{
    if (mark == L"r") return AboutText("ids_rchar");
    if (mark == L"tm") return AboutText("ids_tmchar");
    return {};
}

// Chosen when the program is compiled, so it names the build's target and not the machine it runs
// on.
const wchar_t* BuildArchitecture()
{
#if defined(__x86_64__)
    return L"x86_64";
#elif defined(__aarch64__)
    return L"aarch64";
#elif defined(__i386__)
    return L"x86";
#else
    return L"unknown";
#endif
}

// The year of the build date ("Jan 20 2019"); a fixed one when the compiler gives none.
std::wstring BuildYear()
{
    const std::string date = __DATE__;
    if (date.size() >= 4) {
        const std::string year = date.substr(date.size() - 4);
        if (year.find_first_not_of("0123456789") == std::string::npos) return std::wstring(year.begin(), year.end());
    }
    return L"2026";
}

// Widens byte by byte, which holds for ASCII text such as the build date and time; it does not
// decode UTF-8.
std::wstring Widen(const char* text)
{
    const std::string s(text);
    return std::wstring(s.begin(), s.end());
}

} // namespace

AboutBoxTexts AboutTextsFromApp()
{
    AboutBoxTexts texts;
    texts.install = TheScopeApp->Installation();
    texts.makerName = TheScopeApp->MakerNameText();
    texts.productName = TheScopeApp->ProductName();
    texts.versionText = TheScopeApp->VersionText();
    return texts;
}

CAboutDlg::CAboutDlg(wxWindow* parent, const AboutBoxTexts& texts) : wxDialog(parent, 134, "About")
{
    const int gap = FromDIP(6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Adds an empty label under the given id; OnInitDialog later finds it by that id. The border
    // is put at the left, right and, by default, the bottom.
    auto line = [&](int id, int border = wxBOTTOM) {
        auto* text = new wxStaticText(this, id, wxString());
        sizer->Add(text, 0, wxLEFT | wxRIGHT | border, border ? gap : 0);
        return text;
    };
    auto* title = line(IDC_TITLE);
    title->SetFont(title->GetFont().Bold());
    line(IDC_COPYRIGHT);
    line(IDC_VERSION);
    line(IDC_COMPATIBLE);
    line(IDC_BUILD);
    // Telephone and e-mail go as one block: without them the link moves up by their span.
    auto* contact = new wxBoxSizer(wxVERTICAL);
    contact->Add(new wxStaticText(this, IDC_TELEPHONE, wxString()));
    contact->Add(new wxStaticText(this, IDC_EMAIL, wxString()), 0, wxTOP, gap);
    sizer->Add(contact, 0, wxLEFT | wxRIGHT, gap);
    m_link = new wxHyperlinkCtrl(this, IDC_LINK, DefaultAboutLink, DefaultAboutLink);
    sizer->Add(m_link, 0, wxLEFT | wxRIGHT | wxTOP | wxBOTTOM, gap);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, IDC_UPGRADE, "Software upgrade"), 0, wxRIGHT, gap);
    buttons->Add(new wxButton(this, wxID_OK, "OK"));
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, gap);
    // The outer sizer adds 12 DIP around the content, on top of the 6 DIP the inner items already
    // keep at the sides.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(sizer, 1, wxALL | wxEXPAND, 2 * gap);
    SetSizer(margin);

    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { bmupdate_check(); }, IDC_UPGRADE);
    // The char hook reaches the dialog before the focused child handles the key, so Ctrl+C works
    // while a button or the link has the focus.
    Bind(wxEVT_CHAR_HOOK, &CAboutDlg::OnCharHook, this);
    OnInitDialog(texts);
}

// Called directly by the constructor. Translation comes first so that the composed texts set after
// it are the ones that stand, and sizing comes last because it depends on the final labels.
void CAboutDlg::OnInitDialog(const AboutBoxTexts& texts)
{
    const InstallationSettings& install = texts.install;
    const std::wstring& maker = texts.makerName;
    const std::wstring& product = texts.productName;
    // 1. Translation of the built texts.
    lingrel_dialog(this, "IDD_ABOUTBOX");
    // 2. Build line.
    SetDlgItemText(this, IDC_BUILD, AboutText("ids_built") + L": " + Widen(__DATE__) + L" " + Widen(__TIME__));
    // 3. Title line.
    std::wstring title;
    // A configured title is taken as it is, with no mark added. Otherwise the maker is left out
    // when either name contains the other: maker "North" with product "North View" gives "North
    // View", while product "View" gives "North View" put together from both, each name followed by
    // its own mark. An empty maker counts as contained, so no leading space appears.
    if (!install.AboutTitle.empty())
        title = install.AboutTitle;
    else if (product.find(maker) != std::wstring::npos || maker.find(product) != std::wstring::npos)
        title = product + MarkSign(install.ProductMark);
    else
        title = maker + MarkSign(install.MakerMark) + L" " + product + MarkSign(install.ProductMark);
    SetDlgItemText(this, IDC_TITLE, title);
    // 4. Caption; Japanese puts the names first.
    const std::wstring about = AboutText("ids_about");
    std::wstring names;
    // The custom caption needs both the flag and a text; with the flag alone the choice falls
    // through to the maker and product names.
    if (install.CustomTitle && !install.CustomTitleText.empty())
        names = install.CustomTitleText;
    else if (install.MakerInTitle)
        names = maker + L" " + product;
    else
        names = product;
    const LingrelLanguage* language = lingrel_current();
    // Without a current language, or with one that has no id, the caption keeps the order "about"
    // and then the names.
    const bool japanese = language && language->id && std::wstring(language->id) == L"ja";
    SetTitle(japanese ? names + L" " + about : about + L" " + names);
    // 5. Link.
    if (install.AboutLinkText == L"0" || install.AboutLink == L"0") {
        m_link->Hide();
    } else if (install.AboutLink.empty()) {
        if (!install.AboutLinkText.empty()) m_link->SetLabel(install.AboutLinkText);
    } else if (!install.AboutLinkText.empty()) {
        m_link->SetURL(install.AboutLink);
        m_link->SetLabel(install.AboutLinkText);
    }
    // The label may have changed, so the cached best size is dropped before the control is
    // measured again.
    m_link->InvalidateBestSize();
    m_link->SetSize(m_link->GetBestSize());
    // 6-8. Version, compatibility, copyright.
    SetDlgItemText(this, IDC_VERSION,
                   AboutText("ids_version") + L": " + BuildArchitecture() + L", " + texts.versionText);
    SetDlgItemText(this, IDC_COMPATIBLE, AboutText("ids_compatible") + L": Linux");
    SetDlgItemText(this, IDC_COPYRIGHT, AboutText("ids_copyright") + L" \u00A9 2005-" + BuildYear() + L" " + maker);
    // 10. Upgrade button.
    ShowDlgItem(this, IDC_UPGRADE, bmupdate_ready());
    // 9. Telephone and e-mail: both or neither; the box shrinks by their span.
    SetDlgItemText(this, IDC_TELEPHONE, AboutText("ids_tel") + L": " + install.Telephone);
    SetDlgItemText(this, IDC_EMAIL, AboutText("ids_email") + L": " + install.Email);
    // Fits the dialog to its content and makes that size the minimum. The layout gives the
    // controls their real positions, which the span below is measured from.
    GetSizer()->SetSizeHints(this);
    Layout();
    if (install.Telephone.empty() || install.Email.empty()) {
        wxWindow* telephone = GetDlgItem(this, IDC_TELEPHONE);
        wxWindow* email = GetDlgItem(this, IDC_EMAIL);
        // GetBottom is the last row inside the rectangle, hence the + 1. With the telephone at y
        // 100, the e-mail at y 122 and both 16 high, this is 137 + 1 - 100 = 38, the two lines and
        // the gap between them. It is measured before the controls are hidden.
        const int span = email->GetRect().GetBottom() + 1 - telephone->GetRect().GetTop();
        const wxSize client = GetClientSize();
        telephone->Hide();
        email->Hide();
        // The minimum set by SetSizeHints is still the full height, so it has to be lowered before
        // the smaller client size can take effect.
        SetMinClientSize(wxSize(client.x, client.y - span));
        SetClientSize(client.x, client.y - span);
        Layout();
    }
}

std::wstring CAboutDlg::ClipboardText() const
{
    std::wstring text;
    for (int id : {IDC_TITLE, IDC_COPYRIGHT, IDC_VERSION, IDC_BUILD, IDC_LINK}) {
        // A control that is not found counts as an empty line and is left out.
        const wxWindow* control = FindWindow(id);
        const std::wstring line = control ? control->GetLabel().ToStdWstring() : std::wstring();
        if (!line.empty()) text += line + L"\r\n";
    }
    return text;
}

void CAboutDlg::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Control must be the only modifier, so Ctrl+Shift+C is not taken. Other keys are skipped on,
    // which keeps Escape, Enter and Tab working in the dialog.
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'C' || key == 'c')) {
        CopyTextToClipboard(ClipboardText(), this);
        return;
    }
    event.Skip();
}

void InstallAboutCommand(wxWindow* frame)
{
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            // The box lives on the stack and is destroyed when the modal loop ends, so nothing of
            // it is kept between two openings.
            CAboutDlg dialog(frame, AboutTextsFromApp());
            dialog.ShowModal();
        },
        ShellCommandId(cmd::AppAbout));
}
