/*
 * Shared base for the control groups of the camera pane: it creates a group, keeps its controls
 * anchored as the pane changes width, and gives derived groups access to the camera or network
 * session. CreateGroup has to run first and builds the controls; InitGroup then records their
 * rectangles as the template layout and refreshes from the device. From then on a change of width
 * leads from OnSize to Relayout, which works from those recorded rectangles. Session state is read
 * through pointers supplied at construction, so each call sees the current session.
 */
#include "camera/CameraBaseDlg.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "camera/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "res/Icons.h"
#include "ui/DlgItems.h"
#include "ui/ScreenDpi.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

// Both axes use the horizontal scale, so a template keeps its proportions even if the two screen
// resolutions differ.
wxPoint TemplatePoint(int x, int y) { return {ScaleByDpiX(x), ScaleByDpiX(y)}; }
wxSize TemplateSize(int w, int h) { return {ScaleByDpiX(w), ScaleByDpiX(h)}; }

wxSlider* TemplateSlider(wxWindow* parent, int id, int value, int min, int max, int x, int y, int width)
{
    return new wxSlider(parent, id, value, min, max, TemplatePoint(x, y), wxSize(ScaleByDpiX(width), wxDefaultCoord),
                        wxSL_HORIZONTAL);
}

// Null when the id is missing or belongs to another kind of control; the callers below rely on
// that to skip it.
wxSlider* SliderOf(const wxWindow* group, int id) { return dynamic_cast<wxSlider*>(group->FindWindow(id)); }

int WidenToText(wxWindow* window, int rightLimit)
{
    if (!window) return 0;
    const wxRect r = window->GetRect();
    // Grows towards the best size but not past rightLimit, and never shrinks. At x = 10, width 40,
    // best width 90 and limit 80, the width becomes 70 and the returned right edge is 80.
    const int width = std::max(r.width, std::min(window->GetBestSize().x, rightLimit - r.x));
    window->SetSize(width, r.height);
    return r.x + width;
}

int SliderPosition(const wxWindow* group, int id)
{
    const wxSlider* s = SliderOf(group, id);
    // A missing slider also reads as 0, so callers cannot tell it from a slider standing at 0.
    return s ? s->GetValue() : 0;
}

void ShowSliderValue(wxWindow* group, int slider, int text, int value)
{
    if (wxSlider* s = SliderOf(group, slider)) s->SetValue(value);
    // The text shows the value passed in, not the slider's position, so it is right even when the
    // slider is absent.
    SetDlgItemInt(group, text, static_cast<UINT>(value), TRUE);
}

void AddColourRow(wxWindow* parent, int slider, int text, const char* label, int y, int min, int max)
{
    new wxStaticText(parent, wxID_ANY, label, TemplatePoint(6, y + 10), TemplateSize(40, 14));
    TemplateSlider(parent, slider, 0, min, max, 46, y, 110);
    // A fixed width with right alignment keeps the digits in place as the number changes length;
    // label, slider and number meet at x = 46 and 156.
    new wxStaticText(parent, text, "0", TemplatePoint(156, y + 10), TemplateSize(38, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
}

// Only the pointers are copied. What they point to must outlive the group, and changes made there
// are seen without telling it.
CCameraBaseDlg::CCameraBaseDlg(const CameraPanePointers& p)
    : ui::MessageTarget(this), m_sessionKind(p.sessionKind), m_session(p.session), m_camera(p.camera),
      m_cameraState(p.cameraState), m_colorMode(p.colorMode), m_netInfo(p.netInfo), m_model(p.model),
      m_attachFlags(p.attachFlags), m_formatType(p.formatType)
{
}

bool CCameraBaseDlg::CreateGroup(wxWindow* parent, int resource)
{
    const wxSize extent = TemplateExtent();
    if (!CVisualManagerDialog::Create(parent, resource, wxDefaultPosition, TemplateSize(extent.x, extent.y)))
        return false;
    m_resource = resource;
    Bind(wxEVT_SIZE, &CCameraBaseDlg::OnSize, this);
    Bind(wxEVT_SHOW, &CCameraBaseDlg::OnShowWindow, this);
    // Size events that arrive while the controls are being built do nothing, because OnSize waits
    // for InitGroup to set m_initialised.
    BuildControls();
    return true;
}

void CCameraBaseDlg::InitGroup(const char* key)
{
    if (key) lingrel_dialog(this, key);
    m_initialRect = wxRect(GetClientSize());
    m_lastWidth = m_initialRect.width;
    for (LayoutEntry& e : m_layout) {
        wxWindow* control = FindWindow(e.id);
        // Only direct children get a rectangle, since GetRect is relative to the parent. Others
        // keep an empty one and Relayout skips them, as it does entries added after this call.
        e.rect = control && control->GetParent() == this ? control->GetRect() : wxRect();
    }
    m_initialised = true;
    RefreshFromDevice();
}

void CCameraBaseDlg::RefreshOnDlgUpdate()
{
    // Each call binds one more handler, so call this once per group or a single message refreshes
    // it repeatedly.
    Bind(
        ui::wxEVT_WMU,
        [this](ui::MessageEvent& e) {
            RefreshFromDevice();
            e.SetResult(0);
        },
        WMU_CAMERA_DLG_UPDATE);
}

void CCameraBaseDlg::AddLayoutEntries(const Pair* pairs, int count)
{
    for (int i = 0; i < count; ++i) m_layout.push_back(LayoutEntry{pairs[i].id, pairs[i].anchor, wxRect()});
}

LayoutEntry CCameraBaseDlg::FindLayoutEntry(int id) const
{
    for (const LayoutEntry& e : m_layout)
        if (e.id == id) return e;
    // An unknown id gives a default entry. The result is a copy, so changing it does not affect
    // the layout; LayoutEntryOf is for that.
    return {};
}

LayoutEntry* CCameraBaseDlg::LayoutEntryOf(int id)
{
    for (LayoutEntry& e : m_layout)
        if (e.id == id) return &e;
    return nullptr;
}

void CCameraBaseDlg::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (!m_initialised) return;
    const int width = GetClientSize().x;
    // No anchor depends on the height, so a change of height alone needs no new layout.
    if (width == m_lastWidth) return;
    m_lastWidth = width;
    Relayout();
}

void CCameraBaseDlg::Relayout()
{
    const int L = 0, R = GetClientSize().x;
    const int L0 = m_initialRect.x, R0 = m_initialRect.GetRight() + 1;
    // Everything is measured from the template, so repeated resizing adds up no rounding errors.
    // From 200 to 260 wide, g is 60 and the centre c is 130; a stretched control from 10 to 110
    // becomes 160 wide.
    const int W = R - L, W0 = R0 - L0, g = R - R0, c = L + W / 2;
    Freeze();
    for (const LayoutEntry& e : m_layout) {
        wxWindow* control = FindWindow(e.id);
        if (!control || control->GetParent() != this || e.rect.IsEmpty()) continue;
        const int l = e.rect.x, t = e.rect.y, r = e.rect.GetRight() + 1, b = e.rect.GetBottom() + 1;
        // A pane narrower than the template must not give a control a negative width.
        auto size = [&](int w, int h) { control->SetSize(std::max(w, 0), h); };
        auto place = [&](int x, int y, int w, int h) { control->SetSize(x, y, std::max(w, 0), h); };
        switch (e.anchor) {
        case LAYOUT_STRETCH:
            size(r - l + g, b - t);
            break;
        case LAYOUT_MOVE_RIGHT:
            control->Move(l + g, t);
            break;
        case LAYOUT_CENTRE:
            // The same as (R - width) / 2: a control 100 wide in a pane of 260 goes to x = 80.
            control->Move((l + R - r - L) / 2, t);
            break;
        case LAYOUT_LEFT_HALF:
            size(r - l + W / 2 - W0 / 2, b - t);
            break;
        case LAYOUT_RIGHT_HALF: {
            // The left edge moves by half the growth and the right edge by all of it: from 200 to
            // 260, a control at 105 to 195 becomes 135 to 255.
            const int x = l + W / 2 - W0 / 2;
            place(x, t, r + g - x, b - t);
            break;
        }
        case LAYOUT_RIGHT_FROM_CENTRE:
            // The left edge may not cross the centre. With g = 60 and c = 130, a control at 60 to
            // 190 would start at 120, so it starts at 130 and is 120 wide.
            if (l + g < c)
                place(c, t, r + g - c, b - t);
            else
                place(l + g, t, r - l, b - t);
            break;
        case LAYOUT_MOVE_RIGHT_SIZED:
            // Restores the template size as well, where LAYOUT_MOVE_RIGHT leaves whatever size the
            // control has now.
            place(l + g, t, r - l, b - t);
            break;
        default:
            break;
        }
    }
    Thaw();
    Refresh(true);
}

void CCameraBaseDlg::OnShowWindow(wxShowEvent& event)
{
    event.Skip();
    if (event.IsShown()) return;
    // A hidden group keeps no keyboard focus: it moves to the pane.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
        if (w == this) {
            if (GetParent()) GetParent()->SetFocus();
            break;
        }
}

IZarvix* CCameraBaseDlg::NativeCamera() const
{
    // The same handle slot serves camera and network sessions, so the kind must be checked before
    // the cast. The result can still be null when no camera is open.
    return *m_sessionKind == SessionKindCamera ? static_cast<IZarvix*>(*m_camera) : nullptr;
}

const NetParamEntry* CCameraBaseDlg::NetParam(int id) const
{
    if (id < 0 || id >= QUENNET_PARA_COUNT) return nullptr;
    return &m_netInfo->params[id];
}

bool CCameraBaseDlg::NetParamAvailable(int id) const
{
    const NetParamEntry* e = NetParam(id);
    // Equal limits still count as available; only a reversed range or a set notHandled rules the
    // parameter out.
    return e && e->notHandled == 0 && e->minimum <= e->maximum;
}

bool CCameraBaseDlg::NetGet(int id, int* value) const
{
    // Needs a network session, an open handle, a pane and the loaded function. If one is missing,
    // `value` is left untouched, so callers must test the result.
    if (*m_sessionKind != SessionKindNetwork || !*m_camera || !m_pane || !m_pane->NetCalls().getPara) return false;
    return m_pane->NetCalls().getPara(static_cast<HQUENNET>(*m_camera), id, value) >= 0;
}

void CCameraBaseDlg::NetPut(int id, int value) const
{
    // The same conditions as NetGet, but a missing one or a failed call passes silently.
    if (*m_sessionKind != SessionKindNetwork || !*m_camera || !m_pane || !m_pane->NetCalls().putPara) return;
    m_pane->NetCalls().putPara(static_cast<HQUENNET>(*m_camera), id, value);
}

void CCameraBaseDlg::ShowCaptureButtons(int snapId, int recordId, bool recording)
{
    if (auto* snap = dynamic_cast<wxButton*>(FindWindow(snapId))) {
        snap->SetBitmap(ResourceIcon(457));
        snap->SetBitmapDisabled(ResourceIcon(460));
    }
    if (auto* record = dynamic_cast<wxButton*>(FindWindow(recordId))) {
        // The button shows what a click would do next, so a running recording shows Stop. Each
        // disabled icon's id is the normal one plus 3.
        record->SetLabel(recording ? "Stop" : "Record");
        record->SetBitmap(ResourceIcon(recording ? 456 : 455));
        record->SetBitmapDisabled(ResourceIcon(recording ? 459 : 458));
    }
}
