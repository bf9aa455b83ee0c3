/*
 * Lets the user pick images of equal size for fusing. The lists object keeps the offered and the
 * selected images, and the dialog hands it an admission test that measures an entry against the
 * first selected one. An Add click that meets a misfit gets the refused entry back and names it in
 * a message.
 */
#include "compose/HdrDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/MessageBox.h"

namespace {

bool SameSize(ConstPackedDib a, ConstPackedDib b)
{
    if (!a || !b) return false;
    // Heights are compared with their sign, so a 640 x 480 image stored top-down (-480) does not
    // match one stored bottom-up (480).
    return a->biWidth == b->biWidth && a->biHeight == b->biHeight;
}

} // namespace

std::wstring ImageSizeNotSameText(const std::wstring& name)
{
    const std::wstring format =
        CheckedFormatString("ids_imagesizenotsame", L"s", L"The images do not have the same size:\n%s");
    return wxString::Format(wxString(format), wxString(name)).ToStdWstring();
}

CHdrDlg::CHdrDlg(wxWindow* parent, const std::vector<ComposeInputItem>& items)
    : wxDialog(parent, 1363, "High Dynamic Range (HDR)"), lists(items)
{
    // The first selected image fixes the size every further one must have.
    lists.admit = [this](const ComposeImageEntry& entry) {
        return lists.selected.empty() || SameSize(entry.image, lists.selected.front().image);
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(lists.Create(this, [this] { UpdateButtons(); }), 1, wxEXPAND | wxALL, FromDIP(4));
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK));
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    SetSizerAndFit(sizer);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(false); }, IDC_COMPOSE_ADD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(true); }, IDC_COMPOSE_ADDALL);
    lingrel_dialog(this, "IDD_HDR");
    lists.UpdateButtons();
}

CHdrDlg::~CHdrDlg() { DestroyMembers(); }

int CHdrDlg::DoModal() { return ShowModal() == wxID_OK ? IDOK : IDCANCEL; }

void CHdrDlg::DestroyMembers() { lists.DestroyMembers(); }

void CHdrDlg::OnAdd(bool all)
{
    if (const ComposeImageEntry* refused = lists.Add(all))
        ui::MessageBox(this, ImageSizeNotSameText(refused->name), wxString(), all ? MB_OK : MB_ICONINFORMATION);
}

void CHdrDlg::UpdateButtons()
{
    // Fusing takes at least two images. The lists receive this callback before the OK button is
    // made, so the lookup may find nothing.
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(lists.selected.size() >= 2);
}
