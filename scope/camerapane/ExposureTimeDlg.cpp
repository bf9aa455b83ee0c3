/*
 * Lets the user type an exact exposure time and hands it back once it lies within the given
 * limits. Each constructor builds its fields and then calls Finish, which adds the buttons and
 * ties OK to the virtual Accept. Accept reads the fields and stores m_result, and the dialog
 * closes only when it returns true. RunExposureTimeDialog picks the class by the maximum and
 * copies m_result out after OK. The dialogs it picks count in microseconds, whereas
 * CExposureTimeFbsDlg takes and returns whole milliseconds.
 */
#include "camerapane/ExposureTimeDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/ExposureTime.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

namespace {
// While this is null the dialogs run their real modal loop; once set, it serves each later
// ShowModal until it is replaced.
ExposureDialogRunner Runner = nullptr;

// A whole text read as a finite decimal number (strtod's forms, blanks around allowed).
bool ReadNumber(const wxString& text, double* value)
{
    // The copy must outlive the parsing, as begin and end point into it.
    const std::string s = text.ToStdString();
    const char* begin = s.c_str();
    char* end = nullptr;
    *value = std::strtod(begin, &end);
    // strtod leaves end at the start when it could read no number at all.
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Text left after the number refuses the whole input, so "12abc" is not read as 12. strtod
    // also understands "inf" and "nan", which isfinite turns away.
    return *end == 0 && std::isfinite(*value);
}

// Digits only, which shuts out the signs, points and exponents that ReadNumber would take. An
// empty text passes the loop but is refused by ReadNumber, so callers deal with it beforehand.
bool ReadUnsigned(const wxString& text, double* value)
{
    for (wxUniChar c : text)
        if (c < '0' || c > '9') return false;
    return ReadNumber(text, value);
}

wxString RangeText(std::uint32_t min, std::uint32_t max)
{
    return wxString::Format("%s: [%s, %s]", lingrel_string("ids_range"), wxString(FormatExposureTime(min)),
                            wxString(FormatExposureTime(max)));
}

// Places a field on the dialogs' common top row. A maxLength of 0 leaves the length unlimited.
wxTextCtrl* Edit(wxWindow* parent, int id, int x, int width, int maxLength, long style = 0)
{
    auto* edit = new wxTextCtrl(parent, id, "", TemplatePoint(x, 8), TemplateSize(width, 22), style);
    if (maxLength) edit->SetMaxLength(maxLength);
    return edit;
}
} // namespace

// Writes *value only when the answer is Accepted, so a caller can keep its earlier time otherwise.
// Empty and Invalid are told apart because Accept has a different message for each. Both limits
// are themselves accepted.
ExposureTextResult ParseExposureMilliseconds(const wxString& raw, std::uint32_t min, std::uint32_t max,
                                             std::uint32_t* value)
{
    wxString text = raw;
    text.Trim(true).Trim(false);
    if (text.empty()) return ExposureTextResult::Empty;
    double number = 0;
    if (!ReadNumber(text, &number)) return ExposureTextResult::Invalid;
    // The range is checked on the number itself: a negative, huge or non-finite value never
    // reaches the conversion.
    // The nearest microsecond: "1.001" is 1000.9999... once multiplied.
    const double us = std::round(number * 1000.0);
    // A finite text can still become infinite when multiplied, such as "1e306"; it then fails the
    // upper comparison and counts as out of range.
    if (!(us >= min && us <= max)) return ExposureTextResult::OutOfRange;
    *value = static_cast<std::uint32_t>(us);
    return ExposureTextResult::Accepted;
}

void SetExposureDialogRunner(ExposureDialogRunner runner) { Runner = runner; }

CExposureTimeDlgBase::CExposureTimeDlgBase(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start,
                                           int resource)
    : wxDialog(parent, resource, "Exposure Time"), m_min(min), m_max(max), m_start(start)
{
}

// The qualified call reaches wxDialog's own version; a plain ShowModal() would call this override
// again.
int CExposureTimeDlgBase::ShowModal() { return Runner ? Runner(*this) : wxDialog::ShowModal(); }

// Must come last in a constructor, after the fields exist. Accept is virtual but runs only on a
// click, when the derived object is complete.
void CExposureTimeDlgBase::Finish()
{
    auto* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The fields sit at their template places; the spacer keeps their room above the buttons.
    const wxSize room = TemplateSize(340, 62);
    sizer->Add(room.x, room.y);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizerAndFit(sizer);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The handler does not skip the event, so wxDialog's own OK handling does not run and
            // a refused text leaves the dialog open.
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
    lingrel_dialog(this, "IDD_EXPOSURETIME");
    lingrel_dlgtext(this, L"us", "ids_us");
}

void CExposureTimeDlgBase::OutOfRange()
{
    wxString format = lingrel_string("ids_exptimeoutofrange");
    // Passing false replaces just the first "%s" found, so the minimum takes the first placeholder
    // and the maximum takes the next. The text must therefore name them in that order.
    format.Replace("%s", wxString(FormatExposureTime(m_min)), false);
    format.Replace("%s", wxString(FormatExposureTime(m_max)), false);
    ui::MessageBox(this, format, wxString(), MB_OK | MB_ICONINFORMATION);
}

CExposureTimeDlg::CExposureTimeDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start)
    : CExposureTimeDlgBase(parent, min, max, start, 135), m_spin(start)
{
    Edit(this, IDC_EXPTIME_MS, 8, 100, 0, wxTE_RIGHT);
    auto* spin =
        new wxSpinButton(this, IDC_EXPTIME_MS_SPIN, TemplatePoint(110, 8), TemplateSize(18, 22), wxSP_VERTICAL);
    // The arrows serve only as up and down signals: their events are vetoed, so the control stays
    // at 0 with room on both sides. The real position is m_spin, which counts microseconds and
    // could far exceed this range.
    spin->SetRange(-1000, 1000);
    new wxStaticText(this, wxID_ANY, "ms", TemplatePoint(132, 12), TemplateSize(20, 14));
    new wxStaticText(this, IDC_EXPTIME_RANGE,
                     wxString::Format(wxString::Format("%s: [%%.3f, %%.3f] ms", lingrel_string("ids_range")),
                                      min / 1000.0, max / 1000.0),
                     TemplatePoint(8, 40), TemplateSize(280, 14));
    SetDlgItemText(this, IDC_EXPTIME_MS, wxString::Format("%.3f", start / 1000.0));
    spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
        e.Veto();
        Spin(+1);
    });
    spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
        e.Veto();
        Spin(-1);
    });
    // A valid typed time moves the spin to it.
    Bind(
        wxEVT_TEXT,
        [this](wxCommandEvent&) {
            // Text that is not accepted leaves m_spin alone, so the arrows go on from the last
            // valid time. Typing "2.5" within the limits sets 2500, and the up arrow then shows
            // "2.501".
            std::uint32_t v = 0;
            if (ParseExposureMilliseconds(GetDlgItemText(this, IDC_EXPTIME_MS), m_min, m_max, &v) ==
                ExposureTextResult::Accepted)
                m_spin = v;
        },
        IDC_EXPTIME_MS);
    Finish();
}

void CExposureTimeDlg::Spin(int direction)
{
    // At a limit the position stays put, but the field is still rewritten below, which replaces
    // any unusable text in it.
    if (direction > 0 && m_spin < m_max) ++m_spin;
    if (direction < 0 && m_spin > m_min) --m_spin;
    SetDlgItemText(this, IDC_EXPTIME_MS, wxString::Format("%.3f", m_spin / 1000.0));
}

bool CExposureTimeDlg::Accept()
{
    std::uint32_t v = 0;
    switch (ParseExposureMilliseconds(GetDlgItemText(this, IDC_EXPTIME_MS), m_min, m_max, &v)) {
    case ExposureTextResult::Accepted:
        // Stored here alone, so m_result changes only together with a true answer.
        m_result = v;
        return true;
    case ExposureTextResult::Empty:
        FindWindow(IDC_EXPTIME_MS)->SetFocus();
        ui::MessageBoxKey(this, "ids_exptimeempty", MB_OK | MB_ICONINFORMATION);
        return false;
    case ExposureTextResult::Invalid:
        FindWindow(IDC_EXPTIME_MS)->SetFocus();
        ui::MessageBoxKey(this, "ids_exptimeinvalid", MB_OK | MB_ICONINFORMATION);
        return false;
    case ExposureTextResult::OutOfRange:
        FindWindow(IDC_EXPTIME_MS)->SetFocus();
        OutOfRange();
        return false;
    }
    // Each enumerator returns above; this is reached only by a value outside the enumeration.
    return false;
}

CExposureTimeMDlg::CExposureTimeMDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start,
                                     bool withHours)
    : CExposureTimeDlgBase(parent, min, max, start, withHours ? 1377 : 1378), m_hours(withHours)
{
    const ExposureParts parts = SplitExposureTime(start);
    struct Field {
        int edit, spin, length;
        const char* unit;
        std::uint32_t value;
    };
    std::vector<Field> fields;
    // Without hours their controls are not created at all, so SpinRange and Accept must treat that
    // field by the same m_hours flag.
    if (m_hours) fields.push_back({IDC_EXPTIME_H, IDC_EXPTIME_H_SPIN, 6, "h", parts.h});
    fields.push_back({IDC_EXPTIME_M, IDC_EXPTIME_M_SPIN, 6, "m", parts.m});
    fields.push_back({IDC_EXPTIME_S, IDC_EXPTIME_S_SPIN, 6, "s", parts.s});
    fields.push_back({IDC_EXPTIME_MS, IDC_EXPTIME_MS_SPIN, 6, "ms", parts.ms});
    fields.push_back({IDC_EXPTIME_US, IDC_EXPTIME_US_SPIN, 3, "us", parts.us});
    int x = 8;
    for (const Field& f : fields) {
        // Each field uses 64 template units (edit, spin, unit text) and the next starts 68 further
        // on: five fields begin at 8, 76, 144, 212 and 280.
        Edit(this, f.edit, x, 34, f.length, f.edit == IDC_EXPTIME_US ? wxTE_RIGHT : 0);
        auto* spin = new wxSpinButton(this, f.spin, TemplatePoint(x + 34, 8), TemplateSize(14, 22), wxSP_VERTICAL);
        int low = 0, high = 0;
        SpinRange(f.spin, &low, &high);
        spin->SetRange(low, high);
        // The spin is held to its range while the edit gets the unclamped part of the start time.
        // std::clamp needs low <= high, so for the hours the minimum must not exceed the maximum.
        spin->SetValue(std::clamp(static_cast<int>(f.value), low, high));
        // Copied for the handler, which outlives both the loop variable and the vector.
        const int edit = f.edit;
        spin->Bind(wxEVT_SPIN, [this, edit](wxSpinEvent& e) { SetDlgItemInt(this, edit, e.GetPosition(), FALSE); });
        new wxStaticText(this, wxID_ANY, f.unit, TemplatePoint(x + 50, 12), TemplateSize(14, 14));
        SetDlgItemInt(this, f.edit, f.value, FALSE);
        x += 68;
    }
    new wxStaticText(this, IDC_EXPTIME_RANGE, RangeText(min, max), TemplatePoint(8, 40), TemplateSize(330, 14));
    Finish();
}

void CExposureTimeMDlg::SpinRange(int spinId, int* low, int* high) const
{
    *low = 0;
    switch (spinId) {
    case IDC_EXPTIME_US_SPIN:
    case IDC_EXPTIME_MS_SPIN:
        *high = 999;
        break;
    case IDC_EXPTIME_S_SPIN:
        *high = 59;
        break;
    // With a maximum of 2m30s the minutes stop at 2. The spins limit each field by itself, so they
    // can still reach 2m59s; Accept checks the sum.
    case IDC_EXPTIME_M_SPIN:
        *high = m_hours ? 59 : static_cast<int>(SplitExposureTime(m_max).m);
        break;
    case IDC_EXPTIME_H_SPIN:
        *low = static_cast<int>(SplitExposureTime(m_min).h);
        *high = static_cast<int>(SplitExposureTime(m_max).h);
        break;
    default:
        *high = 0;
    }
}

// Adds up the fields in microseconds. A part may exceed its usual size or have decimals, except
// for the microseconds: 1 minute and 30.5 seconds give 90500000. An empty field counts as 0.
bool CExposureTimeMDlg::Accept()
{
    struct Field {
        int id;
        double scale;
    };
    // The order decides which of several unreadable fields gets the focus and the message, since
    // the loop stops at the first.
    std::vector<Field> order = {{IDC_EXPTIME_US, 1.0}, {IDC_EXPTIME_MS, 1000.0}};
    if (m_hours) order.push_back({IDC_EXPTIME_H, 3600.0 * 1000 * 1000});
    order.push_back({IDC_EXPTIME_M, 60.0 * 1000 * 1000});
    order.push_back({IDC_EXPTIME_S, 1000.0 * 1000});
    double total = 0;
    for (const Field& f : order) {
        wxString text = GetDlgItemText(this, f.id);
        text.Trim(true).Trim(false);
        double v = 0;
        if (!text.empty() && !(f.id == IDC_EXPTIME_US ? ReadUnsigned(text, &v) : ReadNumber(text, &v))) {
            FindWindow(f.id)->SetFocus();
            ui::MessageBoxKey(this, "ids_exptimeinvalid", MB_OK | MB_ICONINFORMATION);
            return false;
        }
        total += v * f.scale;
    }
    // Checked as a number first: a negative or too large sum is refused, never converted.
    const double t = std::round(total);
    // With a minimum above 0 this also catches the case where all fields are empty.
    if (!(t >= m_min && t <= m_max)) {
        OutOfRange();
        return false;
    }
    m_result = static_cast<std::uint32_t>(t);
    return true;
}

// Leaves *result untouched unless the dialog ends with OK. For example a maximum of 15 s opens the
// milliseconds dialog, 10 minutes the one with minutes, and 4000000000 µs (1h6m40s) the one with
// hours.
bool RunExposureTimeDialog(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start,
                           std::uint32_t* result)
{
    std::unique_ptr<CExposureTimeDlgBase> dialog;
    switch (ExposureDialogKind(max)) {
    case 2:
        dialog = std::make_unique<CExposureTimeHDlg>(parent, min, max, start);
        break;
    case 1:
        dialog = std::make_unique<CExposureTimeMDlg>(parent, min, max, start);
        break;
    default:
        dialog = std::make_unique<CExposureTimeDlg>(parent, min, max, start);
        break;
    }
    if (dialog->ShowModal() != wxID_OK) return false;
    *result = dialog->m_result;
    return true;
}

// The limits and the start are whole milliseconds here and are shown unscaled. std::max keeps the
// bounds of std::clamp in order even if the maximum is below the minimum.
CExposureTimeFbsDlg::CExposureTimeFbsDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start)
    : CExposureTimeDlgBase(parent, min, max, start, 1374), m_position(std::clamp(start, min, std::max(min, max)))
{
    Edit(this, IDC_EXPTIME_MS, 8, 100, 0, wxTE_RIGHT);
    auto* spin =
        new wxSpinButton(this, IDC_EXPTIME_MS_SPIN, TemplatePoint(110, 8), TemplateSize(18, 22), wxSP_VERTICAL);
    spin->SetRange(-1000, 1000);
    new wxStaticText(this, wxID_ANY, "ms", TemplatePoint(132, 12), TemplateSize(20, 14));
    new wxStaticText(this, IDC_EXPTIME_RANGE,
                     wxString::Format("%s: [%u, %u] ms", lingrel_string("ids_range"), min, max), TemplatePoint(8, 40),
                     TemplateSize(280, 14));
    SetDlgItemText(this, IDC_EXPTIME_MS, wxString::Format("%u", start));
    spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
        e.Veto();
        Spin(1);
    });
    spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
        e.Veto();
        Spin(-1);
    });
    Finish();
}

// Does not refuse: with limits 10 to 500 and position 40, typing "900" and pressing OK returns 40.
bool CExposureTimeFbsDlg::Accept()
{
    // A text the spin cannot take leaves its last valid position.
    wxString text = GetDlgItemText(this, IDC_EXPTIME_MS);
    text.Trim(true).Trim(false);
    unsigned long value = 0;
    if (!text.empty() && text.ToULong(&value) && value >= m_min && value <= m_max)
        m_position = static_cast<std::uint32_t>(value);
    m_result = m_position;
    return true;
}

void CExposureTimeFbsDlg::Spin(int direction)
{
    // Takes over a typed number before stepping, so typing 120 and pressing up gives 121. It also
    // sets m_result, which OK sets anew.
    Accept();
    // Signed and wider than the position: one step down from 0 gives -1, which fails the range
    // test, where an unsigned value would wrap round to a huge one.
    const std::int64_t next = static_cast<std::int64_t>(m_position) + direction;
    if (next >= m_min && next <= m_max) m_position = static_cast<std::uint32_t>(next);
    SetDlgItemText(this, IDC_EXPTIME_MS, wxString::Format("%u", m_position));
}
