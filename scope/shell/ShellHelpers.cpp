/*
 * Builds fonts, texts, lengths and one dialog for the main frame. CreateWindowsDialog does most of
 * the work: it lists the notebook's MDI children, lays out the controls with English labels,
 * replaces those from the language table where needed, and then binds the buttons to the children
 * or the parent frame. The numeric control ids tie these stages together. The small functions at
 * the end turn keys, lengths and UTF-16 texts into what the toolkit takes.
 */
#include "shell/ShellHelpers.h"

#include <wx/aui/tabmdi.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

wxFont* CreateUiFont(int height, int escapement, int* angleOut)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk()) return nullptr;
    // The sign is dropped, so -12 and 12 both mean 12 pixels; 0 keeps the system font's own size.
    // Width 0 lets the toolkit choose the matching width.
    if (height) font.SetPixelSize(wxSize(0, height < 0 ? -height : height));
    // Written even when the angle is 0, but left untouched if the function has already returned
    // null, so callers should check the font first.
    if (angleOut) *angleOut = escapement;
    return new wxFont(font);
}

wxDialog* CreateWindowsDialog(wxWindow* frame)
{
    // Null for any other kind of frame. The dialog is still built then, with an empty list, and
    // the tile and cascade buttons do nothing.
    auto* parent = dynamic_cast<wxAuiMDIParentFrame*>(frame);
    auto* dlg = new wxDialog(frame, wxID_ANY, "Windows", wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    // Extended selection lets several windows be picked at once for the buttons that act on a
    // group.
    auto* list = new wxListBox(dlg, 16919, wxDefaultPosition, wxSize(300, 200), 0, nullptr, wxLB_EXTENDED);
    std::vector<wxAuiMDIChildFrame*> children;
    if (parent && parent->GetNotebook())
        for (std::size_t i = 0; i < parent->GetNotebook()->GetPageCount(); ++i)
            if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(parent->GetNotebook()->GetPage(i))) {
                children.push_back(child);
                list->Append(child->GetTitle());
            }
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // An id here must match the one used in the translate calls and in the Bind calls below; a
    // mismatch gives a button that stays English or does nothing. OK has no handler of its own,
    // since wxDialog closes itself on wxID_OK.
    const std::pair<int, const char*> ids[] = {
        {16920, "&Activate"},        {wxID_OK, "OK"},     {16921, "&Save"},
        {16922, "&Close Window(s)"}, {16926, "Casca&de"}, {16924, "Tile &Horizontally"},
        {16928, "Tile &Vertically"}, {16925, "&Minimize"}};
    for (auto [id, label] : ids) buttons->Add(new wxButton(dlg, id, label), 0, wxEXPAND | wxBOTTOM, 4);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(dlg, wxID_STATIC, "&Select Window:"), 0, wxBOTTOM, 4);
    left->Add(list, 1, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(left, 1, wxEXPAND | wxALL, 8);
    top->Add(buttons, 0, wxALL, 8);
    dlg->SetSizerAndFit(top);

    const LingrelLanguage* language = lingrel_current();
    // With no current language, or with English, the labels written above stay as they are.
    if (language && language->id && std::wstring_view(language->id) != L"en") {
        auto translate = [dlg](int id, const char* key) {
            const wxString text(lingrel_string(key));
            // A missing translation keeps the English label instead of blanking the control.
            if (text.empty()) return;
            if (wxWindow* w = dlg->FindWindow(id)) w->SetLabel(text);
        };
        const wxString title(lingrel_string("ids_wmdtitle"));
        if (!title.empty()) dlg->SetTitle(title);
        translate(wxID_STATIC, "ids_wmdselwin");
        translate(16920, "ids_wmdactivate");
        translate(wxID_OK, "ids_ok");
        translate(16921, "ids_wmdsave");
        translate(16922, "ids_wmdclose");
        translate(16926, "ids_wmdcasc");
        translate(16924, "ids_wmdtileh");
        translate(16928, "ids_wmdtilev");
        translate(16925, "ids_wmdmini");
        // Translated labels differ in width from the English ones the dialog was first fitted to,
        // so it is laid out and sized again.
        dlg->Layout();
        dlg->Fit();
    }
    auto selected = [list, children] {
        wxArrayInt picks;
        list->GetSelections(picks);
        std::vector<wxAuiMDIChildFrame*> out;
        for (int i : picks) out.push_back(children[static_cast<std::size_t>(i)]);
        return out;
    };
    // Only the first of several picked windows is activated, and with none picked the dialog
    // simply closes. EndModal requires that the caller showed the dialog with ShowModal.
    dlg->Bind(
        wxEVT_BUTTON,
        [selected, dlg](wxCommandEvent&) {
            auto picks = selected();
            if (!picks.empty()) picks.front()->Activate();
            dlg->EndModal(wxID_OK);
        },
        16920);
    dlg->Bind(
        wxEVT_BUTTON,
        [selected, list](wxCommandEvent&) {
            for (auto* child : selected()) child->Close();
            for (int i = static_cast<int>(list->GetCount()) - 1; i >= 0; --i)
                if (list->IsSelected(i)) list->Delete(static_cast<unsigned>(i));
        },
        16922);
    dlg->Bind(
        wxEVT_BUTTON,
        [parent](wxCommandEvent&) {
            if (parent) parent->Tile(wxHORIZONTAL);
        },
        16924);
    dlg->Bind(
        wxEVT_BUTTON,
        [parent](wxCommandEvent&) {
            if (parent) parent->Tile(wxVERTICAL);
        },
        16928);
    dlg->Bind(
        wxEVT_BUTTON,
        [parent](wxCommandEvent&) {
            if (parent) parent->Cascade();
        },
        16926);
    dlg->Bind(
        wxEVT_BUTTON,
        [selected](wxCommandEvent&) {
            for (auto* child : selected()) child->Iconize(true);
        },
        16925);
    // Save: the selected window's view saves itself.
    dlg->Bind(
        wxEVT_BUTTON,
        [selected](wxCommandEvent&) {
            // Children that are not scope frames have no document to save and are passed over.
            for (auto* child : selected())
                if (auto* frame = dynamic_cast<CScopeFrame*>(child)) frame->View()->Document().Save();
        },
        16921);
    return dlg;
}

wxString ShellText(const char* key) { return wxString(lingrel_string(key)); }

// 96 DPI is the unscaled case: a length of 8 stays 8 there and becomes 8 * 120 / 96 = 10 at 120
// DPI.
int ShellDpi(int length) { return MulDiv(length, ScreenDpiX, 96); }

// The text must end with a zero unit, which stops the loop; a null pointer gives an empty string.
wxString Utf16Text(const char16_t* text)
{
    wxString out;
    for (; text && *text; ++text) out << static_cast<wchar_t>(*text);
    return out;
}
