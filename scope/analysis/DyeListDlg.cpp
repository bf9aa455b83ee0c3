/*
 * Edits the user's dye list: one dye is picked in the combo, its wavelengths and colour are
 * changed, and the whole list is written back. The records stay in m_dyes in load order, and
 * m_order maps each combo position to a record. Values travel from the record to the members by
 * ShowValues and on to the controls by Refresh2; they return by ReadControls and then StoreShown,
 * after which SaveDyes writes the file. m_bModified marks changes to the shown dye that are not
 * yet stored, and the handlers that leave that dye check it first.
 */
#include "analysis/DyeListDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "analysis/SelectColorDlg.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/MessageBox.h"

namespace {

// Counts for the life of the program, so reopening the dialog goes on from the last number instead
// of starting again at 1.
int s_proposal = 0;

// The name dialog of a new dye.
bool AskDyeName(wxWindow* parent, wxString& name)
{
    wxDialog dialog(parent, wxID_ANY, "New Dye");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* edit = new wxTextCtrl(&dialog, 1031, name, wxDefaultPosition, wxSize(260, -1));
    top->Add(edit, 0, wxEXPAND | wxALL, 8);
    top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    lingrel_dialog(&dialog, "IDD_DIALOG_NEW_DYE");
    dialog.CentreOnParent();
    if (dialog.ShowModal() != wxID_OK) return false;
    name = edit->GetValue();
    return true;
}

wxString RgbLine(COLORREF c)
{
    return wxString::Format("%s: %03d, %s: %03d, %s: %03d", lingrel_string("ids_red"), GetRValue(c),
                            lingrel_string("ids_green"), GetGValue(c), lingrel_string("ids_blue"), GetBValue(c));
}

// A whole decimal integer, blanks around it allowed.
bool ParseWhole(const wxString& text, long& out)
{
    // The whole text must be a number: \"500 nm\" stops at the blank and is refused. An
    // overflowing number is clamped by strtol and left to the caller's range check.
    const std::string s = text.Strip(wxString::both).ToStdString();
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return end && !*end;
}
} // namespace

wxString CDialogDyeList::NextProposal() { return wxString::Format("New Dye %d", ++s_proposal); }

CDialogDyeList::CDialogDyeList(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Edit Dye List")
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(new wxStaticText(this, wxID_STATIC, "Name:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_combo = new wxChoice(this, NameCombo, wxDefaultPosition, wxSize(220, -1));
    nameRow->Add(m_combo, 1);
    body->Add(nameRow, 0, wxEXPAND | wxBOTTOM, 6);
    auto* waves = new wxFlexGridSizer(3, 4, 4);
    // edit is a reference to the member, assigned before the handlers below capture it; they copy
    // the pointer, so a capture made earlier would hold null.
    auto wave = [this, waves](const char* label, int editId, int spinId, wxTextCtrl*& edit) {
        waves->Add(new wxStaticText(this, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL);
        edit = new wxTextCtrl(this, editId, "", wxDefaultPosition, wxSize(70, -1));
        waves->Add(edit);
        auto* spin = new wxSpinButton(this, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        spin->SetRange(300, 800);
        waves->Add(spin);
        spin->Bind(wxEVT_SPIN, [this, edit](wxSpinEvent& e) {
            edit->ChangeValue(wxString::Format("%d", e.GetPosition()));
            m_bModified = true;
            Refresh2();
        });
        edit->Bind(wxEVT_KILL_FOCUS, [this, editId](wxFocusEvent& e) {
            e.Skip();
            // Deferred until the focus change is over, because OnEditDone can open a message box,
            // which would move the focus again in the middle of it.
            CallAfter([this, editId] { OnEditDone(editId == Excitation); });
        });
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // Typing only enables the buttons; m_bModified is settled when the field loses focus.
            // Before m_bReady is set the two buttons may not exist yet.
            if (m_bReady) FindWindow(SaveButton)->Enable(), FindWindow(ResetButton)->Enable();
        });
    };
    wave("Excitation (nm):", Excitation, ExcitationSpin, m_excitation);
    wave("Emission (nm):", Emission, EmissionSpin, m_emission);
    body->Add(waves, 0, wxBOTTOM, 6);
    m_strip = new CGradient(this, Strip, wxDefaultPosition, wxSize(360, 14));
    body->Add(m_strip, 0, wxEXPAND);
    m_hue = new wxSlider(this, Hue, 0, 0, 359, wxDefaultPosition, wxSize(360, -1));
    body->Add(m_hue, 0, wxEXPAND | wxBOTTOM, 6);
    auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
    m_color = new CExtraColorButton(this, ColorButton, wxDefaultPosition, wxSize(40, 24));
    colourRow->Add(m_color, 0, wxRIGHT, 6);
    colourRow->Add(new wxTextCtrl(this, RgbText, "", wxDefaultPosition, wxSize(260, -1), wxTE_READONLY), 1);
    body->Add(colourRow, 0, wxEXPAND | wxBOTTOM, 6);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (auto [id, text] : {std::pair{NewButton, "New..."},
                            {DeleteButton, "Delete"},
                            {SaveButton, "Save"},
                            {ResetButton, "Reset"},
                            {ReloadButton, "Reload All"}})
        buttons->Add(new wxButton(this, id, text), 0, wxRIGHT, 4);
    body->Add(buttons);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND | wxALL, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    // The single standard button serves as Close, and its handler below goes through OnClose so
    // that pending changes are asked about.
    FindWindow(wxID_OK)->SetLabel("Close");
    lingrel_dialog(this, "IDD_DIALOG_DYE_LIST");
    CentreOnParent();

    m_combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelChange(m_combo->GetSelection()); });
    m_hue->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnHue(m_hue->GetValue()); });
    m_color->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxColourData data;
        data.SetChooseFull(true);
        data.SetColour(wxColour(GetRValue(m_crColor), GetGValue(m_crColor), GetBValue(m_crColor)));
        wxColourDialog dialog(this, &data);
        if (dialog.ShowModal() != wxID_OK) return;
        const wxColour c = dialog.GetColourData().GetColour();
        OnColorChosen(RGB(c.Red(), c.Green(), c.Blue()));
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); }, NewButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, DeleteButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); }, SaveButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, ResetButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReloadAll(); }, ReloadButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); }, wxID_OK);

    // Set once all controls exist and before Refresh2, which otherwise would leave Save and Reset
    // enabled.
    m_bReady = true;
    LoadDyes(false);
    Refresh2();
}

// Rebuilds the sorted view without moving the records. With \"b\" and \"A\" loaded in that order,
// m_order becomes 1, 0 and combo position 0 shows record 1. Call it after each change to the
// number of dyes, as m_order is stale until then.
void CDialogDyeList::FillCombo(int select)
{
    m_order.clear();
    for (std::size_t i = 0; i < m_dyes.size(); ++i) m_order.push_back(static_cast<int>(i));
    // Stable, so names that differ only in case keep their order in m_dyes.
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) {
        return wxString(m_dyes[static_cast<std::size_t>(a)].name)
                   .CmpNoCase(wxString(m_dyes[static_cast<std::size_t>(b)].name)) < 0;
    });
    m_combo->Clear();
    for (int i : m_order) m_combo->Append(wxString(m_dyes[static_cast<std::size_t>(i)].name));
    // The wanted position is clamped to the list, and -1 stands for an empty one; the other
    // methods test for it before they index m_order.
    m_nSel = m_order.empty() ? -1 : std::clamp(select, 0, static_cast<int>(m_order.size()) - 1);
    m_combo->SetSelection(m_nSel);
}

// Tries the user's copy first and the default only if that cannot be opened, so a user's copy that
// opens but lists no dyes gives an empty list. With defaultsOnly the user's copy is passed over.
bool CDialogDyeList::LoadDyes(bool defaultsOnly)
{
    const auto user = DyeUserPath(), fallback = DyeDefaultPath();
    if (fallback.empty() && (defaultsOnly || user.empty())) return false;
    std::string header;
    // Read into locals first, so that a failed load leaves the current list and header as they
    // were.
    std::vector<DyeRecord> dyes;
    bool opened = !defaultsOnly && !user.empty() && ReadDyeFile(user, DyeReadRule::Editor, header, dyes);
    if (!opened) opened = ReadDyeFile(fallback, DyeReadRule::Editor, header, dyes);
    if (!opened) {
        ui::MessageBoxKey(this, "ids_extraopenfail", MB_OK);
        return false;
    }
    m_header = header;
    m_dyes = std::move(dyes);
    FillCombo(0);
    if (m_nSel >= 0) ShowValues();
    m_bModified = false;
    return true;
}

// Writes the dyes in combo order, always to the user's copy, even when they were loaded from the
// default. The records in memory are not reordered, so m_order stays valid.
bool CDialogDyeList::SaveDyes()
{
    std::vector<DyeRecord> sorted;
    for (int i : m_order) sorted.push_back(m_dyes[static_cast<std::size_t>(i)]);
    const auto path = DyeUserPath();
    if (path.empty() || !WriteDyeFile(path, m_header, sorted)) {
        ui::MessageBoxKey(this, "ids_extraopenfail", MB_OK);
        return false;
    }
    return true;
}

// Fills the members only; Refresh2 must follow to bring them to the controls.
void CDialogDyeList::ShowValues()
{
    if (m_nSel < 0 || m_nSel >= static_cast<int>(m_order.size())) return;
    const DyeRecord& d = m_dyes[static_cast<std::size_t>(m_order[static_cast<std::size_t>(m_nSel)])];
    m_nExcitation = d.excitation;
    m_nEmission = d.emission;
    m_crColor = d.color;
}

// The reverse of ShowValues: it writes to the record m_nSel points to, so it must run before the
// selection moves.
void CDialogDyeList::StoreShown()
{
    if (m_nSel < 0 || m_nSel >= static_cast<int>(m_order.size())) return;
    DyeRecord& d = m_dyes[static_cast<std::size_t>(m_order[static_cast<std::size_t>(m_nSel)])];
    d.excitation = m_nExcitation;
    d.emission = m_nEmission;
    d.color = m_crColor;
}

bool CDialogDyeList::ReadControls()
{
    // Excitation is taken first and stays taken if emission is then refused, so a false result
    // does not mean both members are unchanged.
    for (auto [edit, member] : {std::pair{m_excitation, &m_nExcitation}, {m_emission, &m_nEmission}}) {
        long value = 0;
        if (!ParseWhole(edit->GetValue(), value) || value < 300 || value > 800) {
            // A translation is a format only when it holds exactly the two integers.
            const std::wstring format =
                CheckedFormatString("ids_intminmax", L"dd", L"Please enter an integer between %d and %d.");
            ui::MessageBox(this, wxString::Format(wxString(format), 300, 800), wxString(), MB_ICONWARNING);
            return false;
        }
        *member = static_cast<int>(value);
    }
    return true;
}

// Brings the controls in line with the members. ChangeValue sends no text event, so the handler
// that enables Save and Reset does not run from here.
void CDialogDyeList::Refresh2()
{
    COLORREF colours[360];
    m_strip->GetColors(colours);
    // The slider only shows the nearest strip colour; m_crColor itself stays exact, so a colour
    // from the colour dialog is not rounded to the strip.
    m_nHue = NearestColorIndex(colours, 360, m_crColor);
    m_hue->SetValue(m_nHue);
    m_color->m_crColor = m_crColor;
    m_color->Refresh();
    static_cast<wxTextCtrl*>(FindWindow(RgbText))->ChangeValue(RgbLine(m_crColor));
    m_excitation->ChangeValue(wxString::Format("%d", m_nExcitation));
    m_emission->ChangeValue(wxString::Format("%d", m_nEmission));
    if (m_bReady) {
        FindWindow(SaveButton)->Enable(m_bModified);
        FindWindow(ResetButton)->Enable(m_bModified);
    }
}

void CDialogDyeList::OnSelChange(int selection)
{
    // The combo already shows the new entry here while m_nSel still names the old one, which is
    // the record StoreShown has to write.
    const int previous = m_nSel;
    if (selection != previous && m_bModified) {
        m_bModified = false;
        const int answer = ui::MessageBoxKey(this, "ids_extrasaveit", MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            // Cancel puts the combo back on the dye still being edited and marks its changes as
            // pending again.
            m_combo->SetSelection(previous);
            m_bModified = true;
            return;
        }
        if (answer == IDYES && ReadControls()) {
            StoreShown();
            SaveDyes();
        }
    }
    m_nSel = selection;
    ShowValues();
    Refresh2();
}

void CDialogDyeList::OnEditDone(bool excitation)
{
    // Taken before ReadControls overwrites the member: it is both the value to compare with and
    // the one put back when the text is refused.
    const int remembered = std::clamp(excitation ? m_nExcitation : m_nEmission, 300, 800);
    if (ReadControls()) {
        m_bModified = (excitation ? m_nExcitation : m_nEmission) != remembered;
    } else {
        (excitation ? m_nExcitation : m_nEmission) = remembered;
        m_bModified = false;
    }
    Refresh2();
}

void CDialogDyeList::OnHue(int position)
{
    COLORREF colours[360];
    m_strip->GetColors(colours);
    // The slider position is the index into the 360 strip colours.
    m_crColor = colours[std::clamp(position, 0, 359)];
    m_bModified = true;
    Refresh2();
}

void CDialogDyeList::OnColorChosen(COLORREF colour)
{
    m_crColor = colour;
    m_bModified = true;
    Refresh2();
}

void CDialogDyeList::OnNew()
{
    // Pending changes are settled first, because adding a dye rebuilds the list and moves the
    // selection away from the one they belong to.
    if (m_bModified) {
        if (!ReadControls()) return;
        if (m_nSel < 0) return;
        if (ui::MessageBoxKey(this, "ids_extrasaveit", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            StoreShown();
            SaveDyes();
        } else {
            // Answering No reloads the stored values over the edited ones.
            ShowValues();
        }
        m_bModified = false;
        Refresh2();
    }
    for (;;) {
        // Each round draws a fresh number: if \"New Dye 3\" is refused, the next prompt offers
        // \"New Dye 4\".
        wxString name = NextProposal();
        if (!AskDyeName(this, name)) return;
        // The file keeps 198 bytes of a name: a longer one would not read back whole.
        if (name.length() > 200 || DyeNameBytes(name.ToStdWstring()) > DyeNameMaxBytes) {
            ui::MessageBoxKey(this, "ids_extranametoolong", MB_OK);
            continue;
        }
        // The search ignores case, so \"dapi\" is refused when \"DAPI\" is listed.
        if (m_combo->FindString(name, false) != wxNOT_FOUND) {
            ui::MessageBoxKey(this, "ids_extradyeexist", MB_OK);
            continue;
        }
        DyeRecord d;
        d.name = name.ToStdWstring();
        m_dyes.push_back(d);
        FillCombo(0);
        // The new record is the last in m_dyes, but the sort may put it anywhere. With 6 dyes it
        // has index 5; if m_order[1] is 5, position 1 is selected.
        for (std::size_t i = 0; i < m_order.size(); ++i)
            if (m_order[i] == static_cast<int>(m_dyes.size()) - 1) m_nSel = static_cast<int>(i);
        m_combo->SetSelection(m_nSel);
        ShowValues();
        SaveDyes();
        m_bModified = false;
        Refresh2();
        return;
    }
}

void CDialogDyeList::OnDelete()
{
    if (m_nSel < 0) return;
    if (ui::MessageBoxKey(this, "ids_extradeleteitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const int removed = m_order[static_cast<std::size_t>(m_nSel)];
    // Erasing shifts the later records down by one, so m_order must be rebuilt by FillCombo before
    // SaveDyes walks it.
    m_dyes.erase(m_dyes.begin() + removed);
    const int position = m_nSel;
    // Keeping the position selects the dye that followed; after deleting the last of 5, position 4
    // is clamped to 3.
    FillCombo(position);
    SaveDyes();
    m_bModified = false;
    if (m_nSel >= 0) ShowValues();
    Refresh2();
}

void CDialogDyeList::OnSave()
{
    // The fields are checked before the question, so a value out of range is reported without
    // asking to save.
    if (m_nSel < 0 || !m_bModified || !ReadControls()) return;
    if (ui::MessageBoxKey(this, "ids_extrasavedata", MB_YESNO) != IDYES) return;
    StoreShown();
    SaveDyes();
    m_bModified = false;
    Refresh2();
}

void CDialogDyeList::OnReset()
{
    if (m_nSel < 0 || !m_bModified) return;
    // Goes back to the record in memory; the file is not read again.
    ShowValues();
    m_bModified = false;
    Refresh2();
}

void CDialogDyeList::OnReloadAll()
{
    if (ui::MessageBoxKey(this, "ids_extrareloaddata", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Replaces the whole list by the default one, and SaveDyes then writes it over the user's
    // copy. If the default cannot be loaded, both the list and the user's copy stay as they are.
    if (!LoadDyes(true)) return;
    SaveDyes();
    Refresh2();
}

void CDialogDyeList::OnClose()
{
    // Only changes to the shown dye can be pending here, as adding and deleting write the list at
    // once.
    if (m_bModified && ReadControls() &&
        ui::MessageBoxKey(this, "ids_extrasaveit", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        StoreShown();
        SaveDyes();
    }
    EndModal(wxID_OK);
}

// Returns no result: the dialog saves by itself, so a caller that needs the edited list has to
// read the file again.
void RunDyeListDialog(wxWindow* parent)
{
    CDialogDyeList dialog(parent);
    dialog.ShowModal();
}
