/*
 * Lets the user edit the count options and hands them back through public fields. A constructor
 * fills the fields, from the profile or from given values, and Build makes the controls, copies
 * the fields into them and binds the events last. While the dialog is open the edits live in the
 * controls; Accept moves them into the fields and writes the profile when OK is pressed. Limits
 * are typed in the current unit and converted on the way in, with the typed text kept beside the
 * number so that it can be shown again unchanged.
 */
#include "analysis/CountOptionsDlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "analysis/DialogLayout.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {
// Takes the first name the unit has: its own abbreviation, then a translated one looked up by key,
// then the full name. A slot outside the table counts as slot 0.
std::wstring CountUnitAbbreviation(int slot)
{
    if (slot < 0 || slot >= UnitSlotCount) slot = 0;
    const UnitEntry& e = UnitTable[slot];
    const auto wide = [](const char16_t* s, int n) {
        std::wstring out;
        // Stops at a zero or after n units, so a text that fills its field without a closing zero
        // is still read within bounds.
        for (int i = 0; i < n && s[i]; ++i) out.push_back(static_cast<wchar_t>(s[i]));
        return out;
    };
    if (e.abbreviation[0]) return wide(e.abbreviation, 16);
    if (e.abbreviationKey[0]) {
        std::string key;
        for (int i = 0; i < 16 && e.abbreviationKey[i]; ++i) key.push_back(static_cast<char>(e.abbreviationKey[i]));
        return lingrel_string(key.c_str());
    }
    return wide(e.name, 64);
}

// 0.0 stands for no usable unit; callers test for a factor above 0 before dividing by it.
double CountUnitFactor()
{
    return CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? UnitTable[CurrentUnit].factor : 0.0;
}

// The order of the keys carries meaning: an entry's position is the value that Build selects and
// Accept stores, so reordering them would change what saved settings mean.
wxChoice* CountChoice(wxWindow* parent, int id, std::initializer_list<const char*> keys)
{
    auto* choice = new wxChoice(parent, id);
    for (const char* key : keys) choice->Append(wxString(lingrel_string(key)));
    return choice;
}
} // namespace

CCountOptionsDlg::CCountOptionsDlg(wxWindow* parent, double resolution)
    : wxDialog(parent, wxID_ANY, "Options"), m_resolution(resolution)
{
    const CountDialogValues v = LoadCountOptions();
    outlineStyle = v.outline;
    withHoles = v.holes;
    shape = v.shape;
    // CountDialogValues keeps the outline colour under the name labelColor, and Values puts it
    // back there. The colour of the labels themselves travels in settings.labelColor.
    outlineColor = v.labelColor;
    settings = v.settings;
    Build();
}

CCountOptionsDlg::CCountOptionsDlg(wxWindow* parent, double resolution, COLORREF outline, int style, int holes,
                                   int approximation, const CountSettings& given)
    : wxDialog(parent, wxID_ANY, "Options"), outlineStyle(CountClamp3(style)), withHoles(holes),
      shape(CountClamp3(approximation)), outlineColor(outline), settings(given), confirmChanges(true),
      m_resolution(resolution)
{
    // These two arrive inside the copied record, so they are clamped here and not in the
    // initializer list. Build uses them as positions in three-entry choices.
    settings.labelMethod = CountClamp3(settings.labelMethod);
    settings.labelType = CountClamp3(settings.labelType);
    Build();
}

// The order matters: controls first, then captions and values, then the event handlers, and m_live
// at the very end.
void CCountOptionsDlg::Build()
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* objects = new wxStaticBoxSizer(wxVERTICAL, this, "Object");
    wxWindow* ob = objects->GetStaticBox();
    auto* og = new wxFlexGridSizer(2, 4, 4);
    og->Add(new wxStaticText(ob, wxID_ANY, "Approximation:"), 0, wxALIGN_CENTER_VERTICAL);
    og->Add(CountChoice(ob, Approximation, {"ids_objcountappnone", "ids_objcountappcircle", "ids_objcountappellipse"}),
            1, wxEXPAND);
    og->Add(new wxStaticText(ob, wxID_ANY, "Style:"), 0, wxALIGN_CENTER_VERTICAL);
    og->Add(CountChoice(ob, Style, {"ids_objcountosoutline", "ids_objcountosfilled", "ids_objcountosnone"}), 1,
            wxEXPAND);
    og->Add(new wxCheckBox(ob, WithHoles, "With holes"), 0, wxALIGN_CENTER_VERTICAL);
    m_outline = new CColorButton(ob, OutlineColor, wxColour(255, 0, 0), 8);
    og->Add(m_outline);
    objects->Add(og, 0, wxEXPAND | wxALL, 4);
    body->Add(objects, 0, wxEXPAND);

    auto* labels = new wxStaticBoxSizer(wxVERTICAL, this, "Label");
    wxWindow* lb = labels->GetStaticBox();
    auto* lg = new wxFlexGridSizer(2, 4, 4);
    lg->Add(new wxStaticText(lb, wxID_ANY, "Method:"), 0, wxALIGN_CENTER_VERTICAL);
    lg->Add(CountChoice(lb, Method, {"ids_xor", "ids_true", "ids_false"}), 1, wxEXPAND);
    lg->Add(new wxStaticText(lb, wxID_ANY, "Type:"), 0, wxALIGN_CENTER_VERTICAL);
    lg->Add(CountChoice(lb, Type, {"ids_index", "ids_sheet4", "ids_perimeter"}), 1, wxEXPAND);
    // Fills the caption cell of the third row, so that the colour button lands in the second
    // column under the choices.
    lg->AddSpacer(1);
    m_label = new CColorButton(lb, LabelColor, wxColour(255, 0, 0), 8);
    lg->Add(m_label);
    labels->Add(lg, 0, wxEXPAND | wxALL, 4);
    body->Add(labels, 0, wxEXPAND | wxTOP, 6);

    auto* filter = new wxStaticBoxSizer(wxVERTICAL, this, "Filter");
    wxWindow* fb = filter->GetStaticBox();
    auto* fg = new wxFlexGridSizer(5, 4, 4);
    // One pass makes one row of the five-column grid: check box, then caption and edit for the
    // minimum, then the same for the maximum.
    for (auto [check, lo, hi] :
         {std::tuple{Area, AreaMin, AreaMax}, std::tuple{Perimeter, PerimeterMin, PerimeterMax}}) {
        fg->Add(new wxCheckBox(fb, check, check == Area ? "Area" : "Perimeter"), 0, wxALIGN_CENTER_VERTICAL);
        fg->Add(new wxStaticText(fb, wxID_ANY, "Minimum:"), 0, wxALIGN_CENTER_VERTICAL);
        fg->Add(new wxTextCtrl(fb, lo, ""), 1, wxEXPAND);
        fg->Add(new wxStaticText(fb, wxID_ANY, "Maximum:"), 0, wxALIGN_CENTER_VERTICAL);
        fg->Add(new wxTextCtrl(fb, hi, ""), 1, wxEXPAND);
    }
    filter->Add(fg, 0, wxEXPAND | wxALL, 4);
    body->Add(filter, 0, wxEXPAND | wxTOP, 6);
    FinishDialogLayout(this, body, "IDD_COUNT_OPTIONS");

    // Captions with the unit: the calibrated one, else unit 0's.
    const bool calibrated = m_resolution > 0 && CountUnitFactor() > 0;
    // Accept uses the same test for calibrated, so the unit shown here is the one in which the
    // limits are converted. The two must change together.
    const std::wstring unit = CountUnitAbbreviation(calibrated ? CurrentUnit : 0);
    wxString area;
    if (calibrated)
        area.Printf("%s (%s%s)", lingrel_string("ids_sheet4"), unit, lingrel_string("ids_square"));
    else
        area.Printf("%s (%s)", lingrel_string("ids_sheet4"), unit);
    SetDlgItemText(this, Area, area);
    SetDlgItemText(this, Perimeter, wxString::Format("%s (%s)", lingrel_string("ids_perimeter"), unit));
    // The captions just set may be longer than the texts the layout was made with.
    Fit();

    CheckDlgButton(this, WithHoles, withHoles ? BST_CHECKED : BST_UNCHECKED);
    // The four choices take the fields directly as positions. The second constructor clamps them;
    // the first takes them as LoadCountOptions returns them.
    static_cast<wxChoice*>(GetDlgItem(this, Style))->SetSelection(outlineStyle);
    static_cast<wxChoice*>(GetDlgItem(this, Approximation))->SetSelection(shape);
    static_cast<wxChoice*>(GetDlgItem(this, Method))->SetSelection(settings.labelMethod);
    static_cast<wxChoice*>(GetDlgItem(this, Type))->SetSelection(settings.labelType);
    m_outline->SetColor(CountColour(outlineColor));
    m_label->SetColor(CountColour(settings.labelColor));
    EnableDlgItem(this, OutlineColor, outlineStyle != CountOutlineNone);
    UpdateLabelControls(settings.labelMethod);
    CheckDlgButton(this, Area, settings.areaOn ? BST_CHECKED : BST_UNCHECKED);
    // Limits of a filter that is off are not shown. Its edits stay empty and disabled, so ticking
    // it later without typing gives open limits.
    if (settings.areaOn) {
        SetDlgItemText(this, AreaMin, settings.areaMinText);
        SetDlgItemText(this, AreaMax, settings.areaMaxText);
    }
    EnableDlgItem(this, AreaMin, settings.areaOn != 0);
    EnableDlgItem(this, AreaMax, settings.areaOn != 0);
    CheckDlgButton(this, Perimeter, settings.perimeterOn ? BST_CHECKED : BST_UNCHECKED);
    if (settings.perimeterOn) {
        SetDlgItemText(this, PerimeterMin, settings.perimeterMinText);
        SetDlgItemText(this, PerimeterMax, settings.perimeterMaxText);
    }
    EnableDlgItem(this, PerimeterMin, settings.perimeterOn != 0);
    EnableDlgItem(this, PerimeterMax, settings.perimeterOn != 0);
    // Changed enables OK again, and nothing disables it afterwards, even if the user returns to
    // the starting values.
    if (confirmChanges) EnableDlgItem(this, IDOK, FALSE);

    // Command events rise from the controls to the dialog, so one handler for an event type serves
    // all of them and the id tells them apart. Binding after the controls are filled keeps that
    // filling from counting as a change.
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        if (e.GetId() == Method) UpdateLabelControls(e.GetSelection());
        if (e.GetId() == Style) EnableDlgItem(this, OutlineColor, e.GetSelection() != CountOutlineNone);
        Changed();
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == Area || e.GetId() == Perimeter) {
            const bool on = e.IsChecked();
            EnableDlgItem(this, e.GetId() == Area ? AreaMin : PerimeterMin, on);
            EnableDlgItem(this, e.GetId() == Area ? AreaMax : PerimeterMax, on);
        }
        Changed();
    });
    // Every limit edit counts as a change, the perimeter ones like the area ones.
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Changed(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == OutlineColor || e.GetId() == LabelColor) {
            if (e.GetClientData()) Changed(); // a colour was chosen (the button's own click opens its pop-up)
            e.Skip();
            return;
        }
        if (e.GetId() == wxID_OK) {
            // When Accept refuses, the event is not skipped either, so the default OK handling
            // cannot close the dialog with a bad limit in it.
            if (Accept()) EndModal(wxID_OK);
            return;
        }
        // Other buttons, Cancel among them, go on to the default handling of wxDialog.
        e.Skip();
    });
    // Put over its parent again once on screen: from its second showing on, a window manager
    // placed it at the screen's corner, whatever position it had asked for before.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        if (e.IsShown())
            CallAfter([this] {
                // The call runs later from the event loop, and the dialog may have been hidden by
                // then.
                if (IsShown()) CentreOnParent();
            });
        e.Skip();
    });
    m_live = true;
}

// Colour and type apply to one label method only. The method is passed in because
// settings.labelMethod keeps its old value until Accept, while the choice already shows the new
// one.
void CCountOptionsDlg::UpdateLabelControls(int method)
{
    EnableDlgItem(this, LabelColor, method == CountLabelColor);
    EnableDlgItem(this, Type, method == CountLabelColor);
}

void CCountOptionsDlg::Changed()
{
    if (m_live && confirmChanges) EnableDlgItem(this, IDOK, TRUE);
}

// Reads one limit and multiplies it by factor; a factor of 0 leaves the number as typed. The text
// is stored before it is checked, but value changes only on success. On failure the focus goes to
// the faulty edit before the message appears.
bool CCountOptionsDlg::ReadLimit(int id, bool maximum, double factor, double& value, std::wstring& text)
{
    const wxString typed = GetDlgItemText(this, id);
    text = typed.ToStdWstring();
    double parsed = 0;
    if (!ParseCountLimit(typed, maximum, parsed)) {
        if (wxWindow* edit = GetDlgItem(this, id)) edit->SetFocus();
        ui::MessageBoxKey(this, "ids_inputv", MB_OK | MB_ICONERROR);
        return false;
    }
    // Trims both ends, so a text of blanks counts as empty too.
    wxString trimmed = typed;
    trimmed.Trim(true).Trim(false);
    // An empty text is the open limit itself, never converted.
    value = !trimmed.empty() && factor > 0 ? parsed * factor : parsed;
    return true;
}

// The limits come first because they alone can fail: the profile is written after all of them have
// passed. On false, settings may already hold the limits read before the bad one.
bool CCountOptionsDlg::Accept()
{
    const double unitFactor = CountUnitFactor();
    const bool calibrated = m_resolution > 0 && unitFactor > 0;
    // The inverse of the scale the result list uses. With resolution 1000 and factor 100 it is 10:
    // a typed perimeter of 5 is stored as 50, and a typed area of 5, taking the factor twice, as
    // 500.
    const double linear = calibrated ? m_resolution / unitFactor : 0.0;
    settings.areaOn = IsDlgButtonChecked(this, Area) == BST_CHECKED;
    // A filter that is off keeps its former limits and texts in settings; areaOn tells whether
    // they count.
    if (settings.areaOn) {
        if (!ReadLimit(AreaMin, false, linear * linear, settings.areaMin, settings.areaMinText)) return false;
        if (!ReadLimit(AreaMax, true, linear * linear, settings.areaMax, settings.areaMaxText)) return false;
    }
    settings.perimeterOn = IsDlgButtonChecked(this, Perimeter) == BST_CHECKED;
    if (settings.perimeterOn) {
        if (!ReadLimit(PerimeterMin, false, linear, settings.perimeterMin, settings.perimeterMinText)) return false;
        if (!ReadLimit(PerimeterMax, true, linear, settings.perimeterMax, settings.perimeterMaxText)) return false;
    }
    // GetSelection gives -1 when nothing is selected, so the result passes through CountClamp3
    // before it is stored.
    const auto selection = [this](int id) {
        return CountClamp3(static_cast<wxChoice*>(GetDlgItem(this, id))->GetSelection());
    };
    outlineStyle = selection(Style);
    shape = selection(Approximation);
    settings.labelMethod = selection(Method);
    settings.labelType = selection(Type);
    settings.labelColor = CountColorref(m_label->GetColor());
    outlineColor = CountColorref(m_outline->GetColor());
    withHoles = IsDlgButtonChecked(this, WithHoles) == BST_CHECKED;
    // Both kinds of dialog write here, so changing an existing count also sets the starting values
    // of the next new one. Of the filters, the on and off states are saved but not the limits.
    win::Profile& p = CountProfile();
    p.WriteProfileInt(L"CountOptions", L"os", outlineStyle);
    p.WriteProfileInt(L"CountOptions", L"shape", shape);
    p.WriteProfileInt(L"CountOptions", L"label", settings.labelMethod);
    p.WriteProfileInt(L"CountOptions", L"labeltype", settings.labelType);
    p.WriteProfileInt(L"CountOptions", L"color", static_cast<int>(settings.labelColor));
    p.WriteProfileInt(L"CountOptions", L"ocolor", static_cast<int>(outlineColor));
    p.WriteProfileInt(L"CountOptions", L"withholes", withHoles ? 1 : 0);
    p.WriteProfileInt(L"CountOptions", L"area", settings.areaOn ? 1 : 0);
    p.WriteProfileInt(L"CountOptions", L"perimeter", settings.perimeterOn ? 1 : 0);
    return true;
}

// Built from the fields, not the controls, so edits show up here only after Accept.
CountDialogValues CCountOptionsDlg::Values(COLORREF preview) const
{
    CountDialogValues v;
    v.labelColor = outlineColor;
    v.outline = outlineStyle;
    v.holes = withHoles;
    v.shape = shape;
    v.secondColor = preview;
    v.settings = settings;
    return v;
}
