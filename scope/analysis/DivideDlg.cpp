/*
 * Asks for one number and turns it into either a count of divisions or a line spacing in metres.
 * The constructor fills the unit list, whose first entry stands for the plain count, and
 * TextChanged keeps OK disabled while the field is blank. OK runs Accept, which lets the dialog
 * close only once m_nCount or m_dSpacing holds a value in range; otherwise Refuse shows a message
 * and leaves the dialog open.
 */
#include "analysis/DivideDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "analysis/DialogLayout.h"
#include "app/AppGlobals.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"

CDivideDlg::CDivideDlg(wxWindow* parent, bool noUnits) : wxDialog(parent, wxID_ANY, "Divide"), m_bNoUnits(noUnits)
{
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    m_edit = new wxTextCtrl(this, Value, "", wxDefaultPosition, wxSize(120, -1));
    m_unit = new wxChoice(this, Unit);
    // The unit list stays empty and hidden in this mode, so the caller must pass noUnits as true;
    // otherwise Accept would find no selection.
    if (AstronomyMode) {
        body->AddStretchSpacer();
        body->Add(m_edit, 0, wxALIGN_CENTER_VERTICAL);
        body->AddStretchSpacer();
        m_unit->Hide();
    } else {
        body->Add(m_edit, 1, wxRIGHT, 6);
        body->Add(m_unit);
    }
    if (AstronomyMode || m_bNoUnits) m_edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    if (!AstronomyMode) {
        // A list position is a table index; the list ends before the first unit not in use.
        for (int i = 0; i < UnitSlotCount && UnitTable[i].used; ++i) {
            const UnitEntry& u = UnitTable[i];
            const std::u16string name(u.name), abbreviation(u.abbreviation);
            m_unit->Append(wxString::Format("%s (%s)", wxString(std::wstring(name.begin(), name.end())),
                                            wxString(std::wstring(abbreviation.begin(), abbreviation.end()))));
            if (m_bNoUnits) break;
        }
        const int count = static_cast<int>(m_unit->GetCount());
        // A current unit beyond the filled list falls back to entry 0: with 3 entries, a
        // CurrentUnit of 4 selects 0.
        m_unit->SetSelection(m_bNoUnits || CurrentUnit < 0 || CurrentUnit >= count ? 0 : CurrentUnit);
    }
    FinishDialogLayout(this, body, "IDD_DIVIDE");
    m_edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { TextChanged(); });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
    // Must follow FinishDialogLayout, which creates the OK button that TextChanged looks up.
    TextChanged();
}

void CDivideDlg::TextChanged() { FindWindow(wxID_OK)->Enable(!m_edit->GetValue().Strip(wxString::both).empty()); }

bool CDivideDlg::Refuse(const char* key)
{
    m_edit->SetFocus();
    ui::MessageBoxKey(this, key, MB_ICONERROR);
    return false;
}

bool CDivideDlg::Accept()
{
    int unit = 0;
    if (!m_bNoUnits) {
        unit = m_unit->GetSelection();
        if (unit < 0) {
            FindWindow(wxID_OK)->Disable();
            return false;
        }
        m_bCount = unit == 0;
    }
    const std::string text = m_edit->GetValue().Strip(wxString::both).ToStdString();
    if (text.empty()) return Refuse("ids_inputv");
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    if (m_bCount) {
        const long value = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end) return Refuse("ids_inputv");
        if (errno == ERANGE || value < 2 || value > INT16_MAX) return Refuse("ids_outofrange");
        m_nCount = static_cast<int>(value);
        return true;
    }
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end) return Refuse("ids_inputv");
    const double factor = UnitTable[unit].factor;
    // The factor counts units per metre: 5 with a factor of 1000 gives 0.005.
    const double spacing = factor > 0 ? value / factor : value;
    // The negated tests also refuse NaN, which strtod can return, besides zero and negative
    // spacings.
    if (!(spacing < 3.4028234663852886e38) || !(spacing > 1.1754943508222875e-38)) return Refuse("ids_outofrange");
    m_dSpacing = spacing;
    return true;
}
