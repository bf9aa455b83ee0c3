/*
 * Keeps a text control holding one number within a range, and lets a spin button step that number
 * by fractions. A typed character is applied first and checked afterwards; if the text is then no
 * number or out of range, the earlier value is written back. Numbers set from code go through
 * SetValue, which refuses what the range excludes and formats the rest. The spin button stores no
 * number of its own: it forwards to its buddy edit, and has no value to step when the buddy is not
 * a CNumEdit.
 */
#include "analysis/NumEdit.h"

#include <wx/spinbutt.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/MessageBox.h"

namespace {

// The number a whole text holds, as "%f" reads it: blanks around it and a leading sign are
// allowed, anything else after the digits is not.
bool ParseNumber(const wxString& text, float& value)
{
    std::string s = text.ToStdString(wxConvUTF8);
    std::size_t begin = s.find_first_not_of(" \t");
    std::size_t end = s.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    std::string_view body(s.data() + begin, end - begin + 1);
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars takes a minus itself but no plus, so the sign is stripped first and a second one
    // refused here; otherwise "--5" would read as 5.
    if (body.empty() || body.front() == '+' || body.front() == '-') return false;
    double number = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), number, std::chars_format::general);
    // Unread text means garbage: "1e" parses as 1 with the e left over, so it fails.
    if (ptr != body.data() + body.size()) return false;
    if (ec == std::errc::result_out_of_range)
        number = HUGE_VAL; // out of range, not garbage
    else if (ec != std::errc())
        return false;
    if (std::isnan(number)) return false;
    value = static_cast<float>(negative ? -number : number);
    return true;
}

} // namespace

CNumEdit::CNumEdit(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style)
    : wxTextCtrl(parent, id, "", position, size, style)
{
    Bind(wxEVT_CHAR, &CNumEdit::OnChar, this);
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        m_swallowKey = 0;
        event.Skip();
    });
}

void CNumEdit::StepValue(int n)
{
    // Clamped here because SetValue ignores an out-of-range number: at 9 with step 3 and maximum
    // 10, one step gives 12 and shows 10.
    float v = GetValue() + static_cast<float>(n) * m_step;
    if (v > m_max)
        v = m_max;
    else if (v < m_min)
        v = m_min;
    SetValue(v);
}

int CNumEdit::CheckText(const wxString& text)
{
    int code = Valid;
    float value = 0;
    if (text == "+" || text == "-")
        code = LoneSign;
    else if (!ParseNumber(text, value))
        code = NotANumber;
    else if (value > m_max || value < m_min)
        code = OutOfRange;
    if (m_showErrors && (code == OutOfRange || code == NotANumber)) {
        wxString message;
        message += code == OutOfRange ? "Given value is out of range.\n" : "Characters must be a number.\n";
        ui::MessageBox(this, message, wxString(), MB_ICONERROR);
    }
    return code;
}

int CNumEdit::CheckWindowText() { return CheckText(wxTextCtrl::GetValue()); }

int CNumEdit::SetValue(float x)
{
    if (x > m_max || x < m_min) return 0;
    wxString format;
    FormatNumber(format, x);
    wxTextCtrl::SetValue(wxString::Format(format, static_cast<double>(x)));
    return 1;
}

float CNumEdit::GetValue()
{
    // An out-of-range text also yields the minimum: 500 in a 0..100 edit reads as 0. With
    // m_showErrors set, merely reading a bad text brings up the message box.
    if (CheckWindowText() != Valid) return m_min;
    float value = 0;
    ParseNumber(wxTextCtrl::GetValue(), value);
    return value;
}

wxString& CNumEdit::FormatNumber(wxString& out, float x)
{
    char shortest[64];
    // %G keeps six significant digits and drops trailing zeros, so the float 0.1 counts as one
    // decimal. After 0.25 m_decimals is 2, and 0.5 is then shown as 0.50.
    std::snprintf(shortest, sizeof shortest, "%G", static_cast<double>(x));
    if (const char* dot = std::strchr(shortest, '.')) {
        std::size_t count = std::strlen(dot + 1);
        if (count > m_decimals) m_decimals = static_cast<unsigned char>(count);
    }
    out = wxString::Format("%%.%df", static_cast<int>(m_decimals));
    return out;
}

bool CNumEdit::ApplyTypedChar(const wxKeyEvent& event)
{
    if (event.ControlDown() || event.AltDown()) return false;
    int key = event.GetKeyCode();
    long from = 0, to = 0;
    GetSelection(&from, &to);
    if (key == WXK_BACK) {
        if (from == to) {
            if (from == 0) return true; // nothing before the caret: the text stays
            --from;
        }
        Remove(from, to);
        return true;
    }
    wxChar typed = event.GetUnicodeKey();
    if (typed == WXK_NONE || typed < 0x20 || typed == 0x7f) return false;
    Replace(from, to, wxString(typed));
    return true;
}

void CNumEdit::OnChar(wxKeyEvent& event)
{
    int key = event.GetKeyCode();
    if (m_swallowKey != 0 && key == m_swallowKey) return; // the refused key's auto-repeat
    m_swallowKey = 0;
    if (event.GetUnicodeKey() == ' ') return;
    // Read before the text changes, since this is what a refusal restores. For a lone sign it is
    // the range's minimum.
    float previous = GetValue();
    if (!ApplyTypedChar(event)) {
        event.Skip();
        return;
    }
    switch (CheckWindowText()) {
    case Valid: {
        wxString format;
        // Called only to widen m_decimals: typing 1.25 raises them to 2 while the text stays as
        // typed.
        FormatNumber(format, GetValue());
        break;
    }
    case OutOfRange:
    case NotANumber:
        SetValue(previous);
        // GTK's scroll to a position also moves the caret there, so it comes first.
        ShowPosition(GetLastPosition());
        // -1, -1 selects the whole text, so the next character replaces it. That is why the held
        // key is swallowed: with 99 and a maximum of 100, a third 9 is refused, and its repeat
        // would otherwise leave a single 9.
        SetSelection(-1, -1);
        m_swallowKey = key;
        break;
    default: // a sign still being typed
        break;
    }
}

CNumSpinCtrl::CNumSpinCtrl(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, long style)
    : wxSpinButton(parent, id, position, size, style)
{
    // Windows' up-down control moves its position by one per click; the step is ours.
    // The events carry the position after the click.
    Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& event) { OnDeltaPos(event.GetPosition() - 1, 1); });
    Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& event) { OnDeltaPos(event.GetPosition() + 1, -1); });
}

CNumEdit* CNumSpinCtrl::NumBuddy() const { return dynamic_cast<CNumEdit*>(m_buddy); }

void CNumSpinCtrl::SetStep(float step)
{
    if (CNumEdit* edit = NumBuddy()) edit->SetStep(step);
}

float CNumSpinCtrl::GetStep()
{
    CNumEdit* edit = NumBuddy();
    return edit ? edit->GetStep() : 0.0f;
}

void CNumSpinCtrl::SetBuddy(wxWindow* edit)
{
    m_buddy = edit;
    // SetValue ignores 0 when the edit's range excludes it, and the edit then keeps its text.
    if (CNumEdit* numEdit = NumBuddy()) numEdit->SetValue(0.0f);
}

void CNumSpinCtrl::GetRange(float& min, float& max)
{
    min = max = 0;
    if (CNumEdit* edit = NumBuddy()) edit->GetRange(min, max);
}

void CNumSpinCtrl::SetRange(float min, float max)
{
    // The button keeps 0..1000 whatever range is asked for; min and max go to the edit.
    wxSpinButton::SetRange(0, 1000);
    if (CNumEdit* edit = NumBuddy()) edit->SetRange(min, max);
}

float CNumSpinCtrl::GetValue()
{
    CNumEdit* edit = NumBuddy();
    return edit ? edit->GetValue() : 0.0f;
}

void CNumSpinCtrl::SetValue(float x)
{
    if (CNumEdit* edit = NumBuddy()) {
        wxSpinButton::SetValue(50);
        edit->SetValue(x);
    }
}

// `pos` is the position before the click: up from 999 reaches 1000 and down from 1 reaches 0, so
// both go back to 50. The value is worked out apart from it: 0.9 plus a step of 0.25 with maximum
// 1 becomes 1. An invalid text counts as the minimum, so stepping starts there.
void CNumSpinCtrl::OnDeltaPos(int pos, int delta)
{
    CNumEdit* edit = NumBuddy();
    if (!edit) return;
    // GTK disables an arrow at its end of the range, so a click that reaches either end
    // re-centres too.
    if (delta >= pos || pos >= 1000 - delta || pos + delta <= 0) wxSpinButton::SetValue(50);
    float min = 0, max = 0;
    edit->GetRange(min, max);
    float v = edit->GetValue() + static_cast<float>(delta) * edit->GetStep();
    if (v > max)
        v = max;
    else if (v < min)
        v = min;
    edit->SetValue(v);
}
