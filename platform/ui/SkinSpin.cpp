/*
 * Implements an up-down control whose value lives in the object itself, not in a native widget.
 * Mouse presses, timer ticks and arrow keys all go through Step, which handles the range, the veto
 * and the events; SetValue and SetRange change the value silently. The held half is kept as +1, -1
 * or 0, and those same signs serve as the step direction, the choice of rectangle and the pressed
 * look. A hold lasts from the press until Release, which stops the timer and gives the mouse back.
 */
#include "ui/SkinSpin.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/SkinPaint.h"

namespace {
// A held half steps once at the press, again after this delay and then at the repeat rate.
constexpr int FirstRepeatMs = 400;
constexpr int RepeatMs = 60;
} // namespace

CVisualManagerSpinButtonCtrl::CVisualManagerSpinButtonCtrl(wxWindow* parent, int id, const wxPoint& position,
                                                           const wxSize& size, long style)
    : m_repeat(this)
{
    // The window is made here rather than in the initialiser list, and any border the caller asked
    // for is replaced by none, so that the two halves fill the whole control.
    Create(parent, id, position, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (!IsEnabled() || m_pressed) return;
        m_pressed = HalfAt(e.GetPosition());
        if (AcceptsFocus()) SetFocus();
        // With the mouse captured, a release outside the control still arrives here and ends the
        // hold.
        CaptureMouse();
        Refresh();
        Step(m_pressed);
        m_repeat.StartOnce(FirstRepeatMs);
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        // The second click of a double click is one more step, as it is on the platform's.
        if (IsEnabled() && !m_pressed) Step(HalfAt(e.GetPosition()));
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { Release(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Release(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // The handlers called by the press's own step may already have ended the hold before the
        // timer was started; such a late tick does nothing.
        if (!m_pressed) return;
        Step(m_pressed);
        // The first tick comes from a one-shot timer, which is idle by now, so the repeating one
        // starts here; later ticks find it running. A held half thus steps at about 0, 400, 460
        // and 520 ms.
        if (!m_repeat.IsRunning()) m_repeat.Start(RepeatMs);
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        const int step = key == WXK_UP || key == WXK_RIGHT ? 1 : key == WXK_DOWN || key == WXK_LEFT ? -1 : 0;
        if (!HasFlag(wxSP_ARROW_KEYS) || step == 0) {
            e.Skip();
            return;
        }
        Step(step);
    });
    SetInitialSize(size);
}

CVisualManagerSpinButtonCtrl::~CVisualManagerSpinButtonCtrl() { m_repeat.Stop(); }

void CVisualManagerSpinButtonCtrl::Release()
{
    m_repeat.Stop();
    // When the capture was lost there is nothing left to release, and wxWidgets does not accept a
    // release without a capture.
    if (HasCapture()) ReleaseMouse();
    if (m_pressed == 0) return;
    m_pressed = 0;
    Refresh();
}

// No repaint is needed, as the value itself is not drawn.
void CVisualManagerSpinButtonCtrl::SetValue(int value) { m_value = std::clamp(value, m_min, m_max); }

void CVisualManagerSpinButtonCtrl::SetRange(int minimum, int maximum)
{
    // A reversed range collapses to its minimum: 10 and 5 become 10 to 10. This also keeps the
    // bounds in order, which std::clamp requires.
    wxSpinButtonBase::SetRange(minimum, std::max(minimum, maximum));
    m_value = std::clamp(m_value, m_min, m_max);
}

void CVisualManagerSpinButtonCtrl::Step(int direction)
{
    if (direction == 0) return;
    int next = m_value + (direction > 0 ? 1 : -1);
    if (next > m_max || next < m_min) {
        if (!HasFlag(wxSP_WRAP)) return;
        // In a range of 0 to 10, a step up from 10 gives 11 and wraps to 0; a step down from 0
        // wraps to 10.
        next = next > m_max ? m_min : m_max;
    }
    wxSpinEvent ask(direction > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    ask.SetEventObject(this);
    ask.SetPosition(next);
    // Without a handler the step counts as allowed. The value is stored between the two events, so
    // a handler of this one still reads the old value and a handler of wxEVT_SPIN the new one.
    if (HandleWindowEvent(ask) && !ask.IsAllowed()) return;
    m_value = next;
    wxSpinEvent spin(wxEVT_SPIN, GetId());
    spin.SetEventObject(this);
    spin.SetPosition(next);
    HandleWindowEvent(spin);
}

wxRect CVisualManagerSpinButtonCtrl::HalfRect(int half) const
{
    const wxSize size = GetClientSize();
    if (IsVertical()) {
        const int top = size.y / 2;
        // The second half takes the odd pixel, so no gap is left: a height of 25 splits into 12
        // and 13.
        return half > 0 ? wxRect(0, 0, size.x, top) : wxRect(0, top, size.x, size.y - top);
    }
    const int left = size.x / 2;
    return half > 0 ? wxRect(left, 0, size.x - left, size.y) : wxRect(0, 0, left, size.y);
}

// Everything outside the increasing half gives -1, even a point outside the control; 0 is never
// returned, because it stands for no half held.
int CVisualManagerSpinButtonCtrl::HalfAt(const wxPoint& point) const { return HalfRect(+1).Contains(point) ? +1 : -1; }

wxSize CVisualManagerSpinButtonCtrl::DoGetBestSize() const
{
    const int thin = ScaleByDpiX(16);
    const int thick = ScaleByDpiX(24);
    return IsVertical() ? wxSize(thin, thick) : wxSize(thick, thin);
}

void CVisualManagerSpinButtonCtrl::Draw(wxDC& dc)
{
    const bool black = ui::SkinIsBlack();
    const bool enabled = IsEnabled();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetSkinBackColor()));
    dc.DrawRectangle(wxRect(GetClientSize()));
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    for (int half : {+1, -1}) {
        const wxRect r = HalfRect(half);
        const bool down = m_pressed == half;
        if (black) {
            // The face of the skin, a little lighter while held, framed in its separator.
            const ui::SkinPalette& p = ui::CurrentSkinPalette();
            const wxColour face = GetSkinBackColor();
            dc.SetBrush(wxBrush(down ? face.ChangeLightness(130) : face));
            dc.SetPen(wxPen(p.separator.IsOk() ? p.separator : GetSkinTextColor()));
            dc.DrawRectangle(r);
        } else {
            int flags = down ? int(wxCONTROL_PRESSED) : 0;
            if (!enabled) flags |= wxCONTROL_DISABLED;
            wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        }
        const wxColour ink = !enabled ? grey
                             : black  ? GetSkinTextColor()
                                      : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        const int direction = IsVertical() ? (half > 0 ? wxUP : wxDOWN) : (half > 0 ? wxRIGHT : wxLEFT);
        // The margin is a fifth of the smaller side, at least 2 pixels: a half of 16 by 12 leaves
        // 12 by 8 for the arrow.
        ui::DrawSkinArrow(dc, wxRect(r).Deflate(std::max(2, std::min(r.width, r.height) / 5)), direction, ink);
    }
}
