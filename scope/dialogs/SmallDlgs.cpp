/*
 * Asks for small pieces of input in modal dialogs: the answer to a save prompt, a resolution, a
 * DPI value, a video watermark and a URL. The constructors create the controls under fixed ids,
 * and the handlers find them again by id, so a control must exist before code that reads it runs.
 * In the resolution, DPI and watermark dialogs, OK runs Accept, which checks the fields, stores
 * the result in members and returns false when it refuses the input. The URL dialog takes its text
 * unchecked, and the save prompt reports through ProcessSaveAnswer.
 */
#include "dialogs/SmallDlgs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>

#include "dialogs/CalibrationDlgs.h"
#include "dialogs/CalibrationFiles.h"
#include "dialogs/DialogParts.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/ScopeView.h"
#include "win/Profile.h"

namespace {
// The smallest positive normal double; CResDlg::Accept treats a result from 0 up to this as zero.
constexpr double DoubleMin = 2.2250738585072014e-308;

// Moves the focus to the field at fault before the message opens. If the control is missing, the
// message still appears.
void Refuse(wxWindow* owner, int focus, const char* key, UINT icon)
{
    if (wxWindow* control = GetDlgItem(owner, focus)) control->SetFocus();
    ui::MessageBoxKey(owner, key, icon);
}

// Gives null when the id is missing or belongs to another kind of control. Callers use the result
// unchecked, so they must pass the id of an existing text field.
wxTextCtrl* Edit(wxWindow* owner, int id) { return dynamic_cast<wxTextCtrl*>(GetDlgItem(owner, id)); }
} // namespace

// ---- save prompt --------------------------------------------------------------------------

CPromptSaveDlg::CPromptSaveDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Save Files")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "File has been modified. Do you want to save changes?"), 0, wxALL,
               FromDIP(12));
    // Ties each button id to the number stored as the answer; the two are independent, so a
    // changed id leaves the answers as they are.
    const struct {
        int id, answer;
        const char* label;
    } buttons[] = {{Yes, 1, "&Yes"},           {No, 2, "&No"},
                   {CancelAll, 3, "Cancel"},   {YesToAll, 4, "Yes to &All"},
                   {NoToAll, 5, "No &to All"}, {BatchSave, 6, "&Batch Save"}};
    auto* grid = new wxGridSizer(2, 3, FromDIP(6), FromDIP(6));
    for (const auto& b : buttons) {
        grid->Add(new wxButton(this, b.id, b.label), 0, wxEXPAND);
        // The handler runs long after this loop and its table are gone, so it captures a copy of
        // the number, not a reference to the entry.
        const int answer = b.answer;
        Bind(
            wxEVT_BUTTON,
            [this, answer](wxCommandEvent&) {
                // All six buttons end the dialog with wxID_OK, Cancel included, so the caller has
                // to read the answer and not the modal result.
                ProcessSaveAnswer = answer;
                EndModal(wxID_OK);
            },
            b.id);
    }
    sizer->Add(grid, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_PROMTSAVE");
    // Makes the Esc key press the Cancel button, so closing that way also records answer 3.
    SetEscapeId(CancelAll);
}

// ---- resolution ---------------------------------------------------------------------------

CResDlg::CResDlg(wxWindow* parent, win::Profile& profile, double resolution, const MagnificationRecords* magnifications)
    : wxDialog(parent, wxID_ANY, "Resolution"), m_profile(profile), m_resolution(resolution),
      m_magnifications(magnifications)
{
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Magnification:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* magnification = new wxChoice(this, Magnifications);
    grid->Add(magnification, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, Label, "px /"), 0, wxALIGN_CENTER_VERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxTextCtrl(this, Value, wxString(), wxDefaultPosition, FromDIP(wxSize(110, -1))), 1);
    auto* units = new wxChoice(this, Units);
    row->Add(units, 1, wxLEFT, FromDIP(6));
    grid->Add(row, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_RES");

    // The stored index is clamped because the profile may hold a number outside the list. Without
    // units nothing is selected, and ShowValue then leaves the field empty.
    const int count = FillLengthUnits(units);
    const int stored = static_cast<int>(m_profile.GetProfileInt(L"Settings", L"ResDlgCombo", 4));
    if (count > 0) units->SetSelection(std::clamp(stored, 0, count - 1));
    ShowValue();
    // The custom entry takes index 0, so record i sits at index i + 1 and MagnificationChosen
    // subtracts one again. The records end at the first empty name or at Capacity.
    magnification->Append(lingrel_string("ids_colorcustom"));
    if (m_magnifications)
        for (int i = 0; i < MagnificationRecords::Capacity && m_magnifications->entries[i].name[0]; ++i)
            magnification->Append(wxString(U16ToWide(m_magnifications->entries[i].name, 32)));
    magnification->SetSelection(0);
    SetDlgItemText(this, Label, wxString::Format("%s /", lingrel_string("ids_px")));
    // OK stays disabled until the user types, chooses a unit or picks a magnification record.
    EnableDlgItem(this, wxID_OK, FALSE);

    units->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UnitChosen(); });
    magnification->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { MagnificationChosen(); });
    // ShowValue fills the field with ChangeValue, which sends no text event, so a value shown by
    // the dialog does not count as typed.
    Edit(this, Value)->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        m_typed = true;
        EnableDlgItem(this, wxID_OK, TRUE);
    });
    EndOnAccept(this, [this] { return Accept(); });
}

void CResDlg::ShowValue()
{
    const int unit = dynamic_cast<wxChoice*>(GetDlgItem(this, Units))->GetSelection();
    if (unit == wxNOT_FOUND) return;
    // The choice list starts at the second row of UnitTable, hence the + 1, which Accept must
    // match. With a factor of 1000, a resolution of 2500 is divided to 2.5 here and multiplied
    // back in Accept.
    Edit(this, Value)->ChangeValue(wxString(FormatWide(ValueFormat(0), m_resolution / UnitTable[unit + 1].factor)));
    // The field now mirrors m_resolution, so a later change of unit may convert it.
    m_typed = false;
}

void CResDlg::UnitChosen()
{
    // A number the user typed is meant in the unit chosen next; only a value the dialog
    // showed itself is converted to the new unit.
    if (!m_typed) ShowValue();
    // Choosing a unit enables OK even when the number was not touched, so the same resolution can
    // be confirmed in another unit.
    EnableDlgItem(this, wxID_OK, dynamic_cast<wxChoice*>(GetDlgItem(this, Units))->GetSelection() != wxNOT_FOUND);
}

void CResDlg::MagnificationChosen()
{
    const int k = dynamic_cast<wxChoice*>(GetDlgItem(this, Magnifications))->GetSelection();
    // Index 0 (custom) and "nothing selected" (-1) both go to the else branch.
    if (k >= 1 && m_magnifications && k <= MagnificationRecords::Capacity) {
        // Replaces m_resolution before OK is pressed. Accept later reads the text field again, so
        // the final value of a record also comes from the digits shown.
        m_resolution = m_magnifications->entries[k - 1].resolution;
        ShowValue();
        EnableDlgItem(this, wxID_OK, TRUE);
        EnableDlgItem(this, Value, FALSE);
    } else {
        // Going back to custom unlocks the field but leaves the last record's value in it as a
        // starting point.
        EnableDlgItem(this, Value, TRUE);
    }
}

bool CResDlg::Accept()
{
    const int unit = dynamic_cast<wxChoice*>(GetDlgItem(this, Units))->GetSelection();
    if (unit == wxNOT_FOUND) {
        EnableDlgItem(this, wxID_OK, FALSE);
        return false;
    }
    double number = 0;
    if (!ParseWholeNumber(TrimmedText(GetDlgItemText(this, Value).ToStdWstring()), number)) {
        Refuse(this, Value, "ids_inputv", MB_ICONERROR);
        return false;
    }
    // The typed number is in the chosen unit; the factor brings it to the unit m_resolution is
    // kept in.
    double r = number * UnitTable[unit + 1].factor;
    // 0 means "no calibration"; a negative resolution is no resolution at all.
    if (r < 0) {
        Refuse(this, Value, "ids_outofrange", MB_ICONERROR);
        return false;
    }
    // Zero has to be caught before the next test, whose lower limit would refuse it.
    if (r <= DoubleMin) {
        r = 0;
    } else if (r >= FloatMax || r <= FloatMin) {
        // Both limits are themselves refused, so a non-zero result lies strictly between FloatMin
        // and FloatMax.
        Refuse(this, Value, "ids_outofrange", MB_ICONERROR);
        return false;
    }
    // Reached after all checks, so refused input leaves the unit setting untouched. The profile
    // gets the index in the choice list, which the constructor reads back.
    m_resolution = r;
    m_profile.WriteProfileInt(L"Settings", L"ResDlgCombo", unit);
    return true;
}

// ---- DPI ----------------------------------------------------------------------------------

CDpiDlg::CDpiDlg(wxWindow* parent, int dpi) : wxDialog(parent, wxID_ANY, "DPI"), m_dpi(dpi)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "DPI:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    // The field starts at 0 here and gets the real value below, once the layout is done.
    row->Add(NumberWithSpin(this, Value, Spin, 0, INT_MAX, 0));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 0, wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_DPI");
    SetDlgItemInt(this, Value, static_cast<UINT>(dpi), TRUE);
    // The spin button's range begins at 0, so a negative DPI is shown in the text while the button
    // rests at 0.
    if (auto* spin = dynamic_cast<wxSpinButton*>(GetDlgItem(this, Spin))) spin->SetValue(std::max(dpi, 0));
    EndOnAccept(this, [this] { return Accept(); });
}

bool CDpiDlg::Accept()
{
    BOOL number = FALSE;
    const UINT typed = GetDlgItemInt(this, Value, &number, FALSE);
    // Above the spin's range the number would turn negative: refused as well.
    if (!number || typed > static_cast<UINT>(INT_MAX)) {
        Refuse(this, Value, "ids_integerinvalid", MB_ICONINFORMATION);
        return false;
    }
    // The check above keeps this cast from wrapping: 2147483647 passes and 2147483648 is refused.
    m_dpi = static_cast<int>(typed);
    return true;
}

// ---- watermark ----------------------------------------------------------------------------

CWatermarkDlg::CWatermarkDlg(wxWindow* parent, win::Profile& profile, StrovidSession* session, int transparency)
    : wxDialog(parent, wxID_ANY, "Video Watermark"), m_profile(profile), m_session(session),
      m_transparency(std::clamp(transparency, 0, 100))
{
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Image File:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
    pathRow->Add(new wxTextCtrl(this, PathEdit, wxString(), wxDefaultPosition, FromDIP(wxSize(240, -1))), 1);
    pathRow->Add(new wxButton(this, Browse, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0, wxLEFT,
                 FromDIP(4));
    grid->Add(pathRow, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Transparency (%):"), 0, wxALIGN_CENTER_VERTICAL);
    // m_transparency was clamped to 0..100 in the initializer list, so the cast to unsigned cannot
    // wrap.
    grid->Add(NumberWithSpin(this, TransparencyEdit, Spin, 0, 100, static_cast<unsigned>(m_transparency)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(new wxStaticText(this, wxID_ANY,
                                "Use Shift + Up/Down/Left/Right arrow key to move the watermark.\r\nUse Shift + Ctrl + "
                                "Left/Right arrow key to rotate the watermark."),
               0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_WATERMARK");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxFileDialog dialog(this, wxString(), wxString(), wxString(),
                                "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
            // The path is just copied into the field; the file is opened in Accept, which handles
            // a typed path the same way.
            if (dialog.ShowModal() == wxID_OK) SetDlgItemText(this, PathEdit, dialog.GetPath());
        },
        Browse);
    EndOnAccept(this, [this] { return Accept(); });
}

bool CWatermarkDlg::Accept()
{
    const std::wstring path = TrimmedText(GetDlgItemText(this, PathEdit).ToStdWstring());
    BOOL number = FALSE;
    const UINT transparency = GetDlgItemInt(this, TransparencyEdit, &number, FALSE);
    // Tested before the file is opened, so a refusal here has no image to free.
    if (!number || transparency > 100) {
        Refuse(this, TransparencyEdit, "ids_watermarkdlgtrans", MB_ICONINFORMATION);
        return false;
    }
    // Stored before the image is checked: if the file is then refused, the member already has the
    // new percentage while the session and the profile keep the old one.
    m_transparency = static_cast<int>(transparency);
    PackedDib image = nullptr;
    // An empty path is accepted and leaves `image` null, and the session then receives the
    // transparency with a null image.
    if (!path.empty()) {
        ImageInfo info{};
        image = Graviel_Open(path.c_str(), &info);
        if (!image) {
            ui::MessageBox(this, wxString::Format("%s: %s", lingrel_string("ids_erropenfile"), wxString(path)),
                           wxString(), MB_ICONINFORMATION);
            return false;
        }
        if (image->biBitCount != 24) {
            // This return skips the release at the end of the method, so the image has to be freed
            // here.
            Graviel_Free(image);
            ui::MessageBoxKey(this, "ids_watermarkdlg24bit", MB_ICONINFORMATION);
            return false;
        }
    }
    // Strovid copies what it needs before the image is freed.
    if (m_session) strovid_set_water(m_session, static_cast<unsigned>(m_transparency) & 0xFF, image);
    if (image) Graviel_Free(image);
    // Renaming this key would leave values already stored under it behind.
    m_profile.WriteProfileInt(L"Water", L"Transparnet", m_transparency);
    return true;
}

// ---- open URL -----------------------------------------------------------------------------

COpenurlDlg::COpenurlDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Open Url")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "URL:"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(new wxTextCtrl(this, AddressEdit, wxString(), wxDefaultPosition, FromDIP(wxSize(360, -1))), 0,
               wxEXPAND | wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    // Binds OK directly because Accept has nothing to refuse: an empty address also closes the
    // dialog with wxID_OK, and the caller has to deal with it.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The address must be read before the dialog ends, so that m_address is filled when
            // ShowModal returns.
            Accept();
            EndModal(wxID_OK);
        },
        wxID_OK);
}

// Trims the text but does not check that it is a URL.
void COpenurlDlg::Accept() { m_address = TrimmedText(GetDlgItemText(this, AddressEdit).ToStdWstring()); }
