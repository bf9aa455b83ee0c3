/*
 * Builds three small modal dialogs and the provider that runs them for the shapes. For each
 * request the provider constructs a dialog, copies the caller's value into its public field and
 * calls ShowModal, which fills the controls from that field, so the field has to be set first. The
 * OK handler writes the field back, in the two length dialogs only after a check, and the provider
 * hands it on when the result is wxID_OK.
 */
#include "measure/ShapeDialogs.h"

#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "measure/Scalebar.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

namespace {

wxSizer* ButtonRow(wxDialog* dialog) { return dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL); }

// Call this last in a constructor's layout: the fit measures the controls already in the content
// sizer. The content takes the spare height and the button row keeps its own.
void FinishLayout(wxDialog* dialog, wxSizer* content)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(content, 1, wxEXPAND | wxALL, 10);
    sizer->Add(ButtonRow(dialog), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog->SetSizerAndFit(sizer);
}

// EndModal may be called only while the dialog runs modally; otherwise just the return code is
// recorded.
void EndOk(wxDialog* dialog)
{
    if (dialog->IsModal())
        dialog->EndModal(wxID_OK);
    else
        dialog->SetReturnCode(wxID_OK);
}

} // namespace

// ---- CTextDlg ----

CTextDlg::CTextDlg(wxWindow* parent)
    : wxDialog(parent, 523, "Text", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    edit = new wxTextCtrl(this, 1048, wxString(), wxDefaultPosition, wxSize(ScaleByDpiX(320), ScaleByDpiX(120)),
                          wxTE_MULTILINE);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(edit, 1, wxEXPAND);
    FinishLayout(this, content);
    // The event is not skipped, so wxDialog's own OK handling does not run as well and EndOk alone
    // ends the dialog.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            Text = edit->GetValue().ToStdWstring();
            EndOk(this);
        },
        wxID_OK);
}

int CTextDlg::ShowModal()
{
    lingrel_dialog(this, "IDD_TEXT");
    edit->ChangeValue(wxString(Text));
    edit->SetFocus();
    edit->SetInsertionPointEnd();
    edit->ShowPosition(edit->GetLastPosition());
    return wxDialog::ShowModal();
}

// ---- CScalebarpxdlg ----

CScalebarpxdlg::CScalebarpxdlg(wxWindow* parent) : wxDialog(parent, 1361, "Scale Bar")
{
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    edit = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, wxSize(ScaleByDpiX(100), -1));
    auto* spin = new wxSpinButton(this, 1149, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spin->SetRange(10, 10000);
    spin->Bind(wxEVT_SPIN, [this, spin](wxSpinEvent&) { edit->SetValue(wxString::Format("%d", spin->GetValue())); });
    content->Add(edit, 1, wxALIGN_CENTER_VERTICAL);
    content->Add(spin, 0, wxEXPAND);
    FinishLayout(this, content);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

int CScalebarpxdlg::ShowModal()
{
    lingrel_dialog(this, "IDD_SCALEBARPX");
    edit->ChangeValue(wxString::Format("%d", Length));
    return wxDialog::ShowModal();
}

bool CScalebarpxdlg::OnOK()
{
    unsigned long v = 0;
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    // The minus sign is refused by hand because the unsigned conversion accepts it and wraps: with
    // a 32-bit long, -4294967286 would come out as 10 and pass the range check.
    if (!text.empty() && text[0] != '-' && text.ToCULong(&v) && v >= 10 && v <= 10000) {
        Length = static_cast<int>(v);
        EndOk(this);
        return true;
    }
    edit->SetFocus();
    // "dd" stands for the two integer arguments passed to FormatWide below; the three have to stay
    // in step.
    const std::wstring format =
        CheckedFormatString("ids_intminmax", L"dd", L"Please enter an integer between %d and %d.");
    ui::MessageBox(this, wxString(FormatWide(format.c_str(), 10, 10000)), wxString(), MB_OK | MB_ICONWARNING);
    return false;
}

// ---- CScalebarlenDlg ----

CScalebarlenDlg::CScalebarlenDlg(wxWindow* parent) : wxDialog(parent, 547, "Scale Bar")
{
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    edit = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, wxSize(ScaleByDpiX(100), -1));
    combo = new wxChoice(this, 1143, wxDefaultPosition, wxSize(ScaleByDpiX(160), -1));
    content->Add(edit, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    content->Add(combo, 0, wxALIGN_CENTER_VERTICAL);
    FinishLayout(this, content);
    edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnInputChanged(); });
    combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnInputChanged(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

void CScalebarlenDlg::OnInitDialog()
{
    lingrel_dialog(this, "IDD_SCALEBARLEN");
    combo->Clear();
    const std::wstring format = CheckedFormatString("ids_unitandabbr", L"ss", L"%s (%s)");
    // Slot 0 is left out and the loop stops at the first unused slot instead of skipping it, so a
    // combo position is always the unit minus 1: unit 3 sits at position 2. OnOK relies on this to
    // get back to the unit.
    for (int u = 1; u < UnitSlotCount && UnitTable[u].used; ++u)
        combo->Append(wxString(FormatWide(format.c_str(), U16ToWide(UnitTable[u].name, 64).c_str(),
                                          U16ToWide(UnitTable[u].abbreviation, 16).c_str())));
    std::wstring text;
    // A current unit of 0 or one beyond the list leaves no choice selected and the edit empty.
    if (CurrentUnit >= 1 && CurrentUnit - 1 < static_cast<int>(combo->GetCount())) {
        combo->SetSelection(CurrentUnit - 1);
        if (Length > 0) FormatScaleBarNumber(text, Length);
    }
    edit->ChangeValue(wxString(text));
    // ChangeValue sends no text event, so OnInputChanged does not run and the button is set here.
    // Text is present only when a unit was selected too.
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(!text.empty());
}

int CScalebarlenDlg::ShowModal()
{
    OnInitDialog();
    return wxDialog::ShowModal();
}

// Enables OK once a unit is chosen and the edit holds more than blanks; whether that is a number
// is left to OnOK.
void CScalebarlenDlg::OnInputChanged()
{
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->Enable(combo->GetSelection() != wxNOT_FOUND && !text.empty());
}

bool CScalebarlenDlg::OnOK()
{
    const int position = combo->GetSelection();
    if (position == wxNOT_FOUND) return false;
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    // The number is read with "." whatever the locale says, and must be read whole.
    double value = 0;
    const int unit = position + 1;
    if (!text.empty() && text.ToCDouble(&value) && unit < UnitSlotCount && UnitTable[unit].factor > 0) {
        // The factor counts units per metre: 2.5 in a unit of factor 1000 gives 0.0025 metres. The
        // test for a factor above 0 keeps this division valid.
        const double metres = value / UnitTable[unit].factor;
        // Zero and negative entries fail here and get the same message as unreadable text, with
        // Length unchanged.
        if (metres > MeasureEpsilon) {
            Length = metres;
            EndOk(this);
            return true;
        }
    }
    edit->SetFocus();
    ui::MessageBoxKey(this, "ids_inputv", MB_OK | MB_ICONWARNING);
    return false;
}

// ---- The provider ----

bool ShapeDialogProvider::EditText(wxWindow* parent, std::wstring& text)
{
    CTextDlg dialog(parent);
    dialog.Text = text;
    // Leaving before the copy keeps the caller's text as it was on Cancel.
    if (dialog.ShowModal() != wxID_OK) return false;
    text = dialog.Text;
    return true;
}

bool ShapeDialogProvider::AskPixelLength(wxWindow* parent, int& pixels)
{
    CScalebarpxdlg dialog(parent);
    dialog.Length = pixels;
    if (dialog.ShowModal() != wxID_OK) return false;
    pixels = dialog.Length;
    return true;
}

bool ShapeDialogProvider::AskMetricLength(wxWindow* parent, double& metres)
{
    CScalebarlenDlg dialog(parent);
    dialog.Length = metres;
    if (dialog.ShowModal() != wxID_OK) return false;
    metres = dialog.Length;
    return true;
}

void InstallShapeDialogs()
{
    // Static because the provider's address is handed out and has to outlive this call.
    static ShapeDialogProvider provider;
    MeasureDialogs.Set(&provider);
}
