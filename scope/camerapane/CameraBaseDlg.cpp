#include "camerapane/CameraBaseDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "res/Icons.h"
#include "ui/DlgItems.h"
#include "ui/ScreenDpi.h"
#include "ui/SkinComboBox.h"
#include "ui/SkinGroupBox.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

wxPoint TemplatePoint(int x, int y) { return {ScaleByDpiX(x), ScaleByDpiX(y)}; }
wxSize TemplateSize(int w, int h) { return {ScaleByDpiX(w), ScaleByDpiX(h)}; }

wxSlider* TemplateSlider(wxWindow* parent, int id, int value, int min, int max, int x, int y, int width)
{
    return new wxSlider(parent, id, value, min, max, TemplatePoint(x, y), wxSize(ScaleByDpiX(width), wxDefaultCoord),
                        wxSL_HORIZONTAL);
}

wxSlider* SliderOf(const wxWindow* group, int id) { return dynamic_cast<wxSlider*>(group->FindWindow(id)); }

int WidenToText(wxWindow* window, int rightLimit)
{
    if (!window) return 0;
    const wxRect r = window->GetRect();
    const int width = std::max(r.width, std::min(window->GetBestSize().x, rightLimit - r.x));
    window->SetSize(width, r.height);
    return r.x + width;
}

int SliderPosition(const wxWindow* group, int id)
{
    const wxSlider* s = SliderOf(group, id);
    return s ? s->GetValue() : 0;
}

void ShowSliderValue(wxWindow* group, int slider, int text, int value)
{
    if (wxSlider* s = SliderOf(group, slider)) s->SetValue(value);
    SetDlgItemInt(group, text, static_cast<UINT>(value), TRUE);
}

void AddColourRow(wxWindow* parent, int slider, int text, const char* label, int y, int min, int max)
{
    new wxStaticText(parent, wxID_ANY, label, TemplatePoint(6, y + 10), TemplateSize(40, 14));
    TemplateSlider(parent, slider, 0, min, max, 46, y, 110);
    new wxStaticText(parent, text, "0", TemplatePoint(156, y + 10), TemplateSize(38, 14),
                     wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
}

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
        e.rect = control && control->GetParent() == this ? control->GetRect() : wxRect();
    }
    m_initialised = true;
    RefreshFromDevice();
}

void CCameraBaseDlg::RefreshOnDlgUpdate()
{
    ui::BindMessage<CameraDlgUpdate>(this, [this](const CameraDlgUpdate&) { RefreshFromDevice(); });
}

void CCameraBaseDlg::AddLayoutEntries(const Pair* pairs, int count)
{
    for (int i = 0; i < count; ++i) m_layout.push_back(LayoutEntry{pairs[i].id, pairs[i].anchor, wxRect()});
}

LayoutEntry CCameraBaseDlg::FindLayoutEntry(int id) const
{
    for (const LayoutEntry& e : m_layout)
        if (e.id == id) return e;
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
    if (width == m_lastWidth) return;
    m_lastWidth = width;
    Relayout();
    if (m_textsFitted) FitTexts();
}

void CCameraBaseDlg::Relayout()
{
    const int L = 0, R = GetClientSize().x;
    const int L0 = m_initialRect.x, R0 = m_initialRect.GetRight() + 1;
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
            control->Move((l + R - r - L) / 2, t);
            break;
        case LAYOUT_LEFT_HALF:
            size(r - l + W / 2 - W0 / 2, b - t);
            break;
        case LAYOUT_RIGHT_HALF: {
            const int x = l + W / 2 - W0 / 2;
            place(x, t, r + g - x, b - t);
            break;
        }
        case LAYOUT_RIGHT_FROM_CENTRE:
            if (l + g < c)
                place(c, t, r + g - c, b - t);
            else
                place(l + g, t, r - l, b - t);
            break;
        case LAYOUT_MOVE_RIGHT_SIZED:
            place(l + g, t, r - l, b - t);
            break;
        default:
            break;
        }
    }
    Thaw();
    Refresh(true);
}

namespace {

// A control that shows its text on one line beside its neighbours: labels that do not wrap
// and are not aligned to a right edge or centred, buttons, check boxes and radio buttons.
bool IsLineOfText(wxWindow* w)
{
    auto* control = dynamic_cast<wxControl*>(w);
    if (!control || control->GetLabelText().empty()) return false;
    if (auto* label = dynamic_cast<wxStaticText*>(w)) {
        if (label->HasFlag(wxALIGN_RIGHT | wxALIGN_CENTRE_HORIZONTAL)) return false;
        wxClientDC dc(label);
        dc.SetFont(label->GetFont());
        return label->GetLabelText().Find('\n') == wxNOT_FOUND && label->GetSize().y < 2 * dc.GetCharHeight();
    }
    return dynamic_cast<wxAnyButton*>(w) || dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w) ||
           dynamic_cast<CVisualManagerRadioButton*>(w) || dynamic_cast<CVisualManagerCheckBoxButton*>(w);
}

// The width a control can shrink to and still serve: a slider keeps a track to drag along, a
// box of choices room for its choices (the group's layout widens both with the pane); other
// controls (an edit holds a value that needs its width) give up nothing.
int SmallestWidth(wxWindow* w)
{
    if (dynamic_cast<wxSlider*>(w) || dynamic_cast<wxChoice*>(w) || dynamic_cast<wxComboBox*>(w) ||
        dynamic_cast<CVisualManagerComboBox*>(w))
        return w->FromDIP(60);
    return w->GetSize().x;
}

// The lines a label wraps into at its width: at each line break and, within a paragraph,
// before the word that would pass the width.
int WrappedLines(wxStaticText* label, int width)
{
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    int lines = 0;
    for (const wxString& paragraph : wxSplit(label->GetLabelText(), '\n')) {
        ++lines;
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ')) {
            const wxString longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && dc.GetTextExtent(longer).x > width) {
                ++lines;
                line = word;
            } else {
                line = longer;
            }
        }
    }
    return lines;
}

bool IsBox(const wxWindow* w)
{
    return dynamic_cast<const wxStaticBox*>(w) || dynamic_cast<const CVisualManagerGroupBox*>(w);
}

// Where a control on the group's row may end: before the nearest control beside it to the
// right, inside the box it sits in, or at the group's margin.
int RightLimit(const wxWindow* group, const wxWindow* control, wxWindow** neighbour)
{
    const wxRect r = control->GetRect();
    int limit = group->GetClientSize().x - group->FromDIP(4);
    *neighbour = nullptr;
    for (wxWindow* other : group->GetChildren()) {
        if (other == control || other->IsTopLevel()) continue;
        const wxRect o = other->GetRect();
        if (o.y >= r.GetBottom() + 1 || o.GetBottom() + 1 <= r.y) continue;
        if (IsBox(other) && o.Contains(r.GetTopLeft())) {
            limit = std::min(limit, o.GetRight() + 1 - group->FromDIP(6));
        } else if (o.x > r.x && o.x < limit) {
            limit = o.x;
            *neighbour = other;
        }
    }
    return limit;
}

} // namespace

// The templates give each text the room its English words need in another toolkit's font;
// translations and this toolkit's fonts need more. A text control too narrow for its text
// takes the free room to its right, up to the control beside it, the box it sits in or the
// group's margin. Where that is not enough and the control beside it can give up width (a
// slider, a box of choices, an edit), that control and every other that starts where it
// starts begin later by what is missing and still end where they ended, so a column stays a
// column. Called again after a change of width, a text takes the room it now has, never less
// than the template gave it.
void CCameraBaseDlg::FitTexts()
{
    const bool first = !m_textsFitted;
    if (first) {
        m_textsFitted = true;
        for (wxWindow* child : GetChildren())
            if (IsLineOfText(child)) m_textWidths.emplace_back(child, child->GetSize().x);
        for (const auto& [control, width] : m_textWidths) {
            wxWindow* neighbour = nullptr;
            const int missing =
                control->GetPosition().x + WidthForContents(control) - RightLimit(this, control, &neighbour);
            if (missing <= 0 || !neighbour) continue;
            const int column = neighbour->GetPosition().x;
            std::vector<wxWindow*> columnControls;
            for (wxWindow* other : GetChildren())
                if (other->GetPosition().x == column) columnControls.push_back(other);
            if (!std::all_of(columnControls.begin(), columnControls.end(),
                             [missing](wxWindow* w) { return w->GetSize().x - missing >= SmallestWidth(w); }))
                continue;
            for (wxWindow* other : columnControls) {
                const wxRect o = other->GetRect();
                other->SetSize(o.x + missing, o.y, std::max(o.width - missing, 0), o.height);
                if (LayoutEntry* e = LayoutEntryOf(other->GetId()); e && !e->rect.IsEmpty() && e->rect.x == column) {
                    e->rect.x += missing;
                    e->rect.width = std::max(e->rect.width - missing, 0);
                }
            }
        }
    }
    for (const auto& [control, templateWidth] : m_textWidths) {
        const LayoutEntry e = FindLayoutEntry(control->GetId());
        // A control the layout sizes has the width the layout gave it; the others start again
        // from the template's.
        const bool sized = e.anchor != 0 && e.anchor != LAYOUT_MOVE_RIGHT && e.anchor != LAYOUT_CENTRE;
        const int base = sized ? control->GetSize().x : templateWidth;
        wxWindow* neighbour = nullptr;
        const int room = RightLimit(this, control, &neighbour) - control->GetPosition().x;
        const int width = std::max(base, std::min(WidthForContents(control), room));
        if (width != control->GetSize().x) control->SetSize(width, control->GetSize().y);
    }
    // A wrapped text is as tall as its lines at its width. The first time the group grows to
    // hold it (the pane then gives the group that height); later it grows only within the group.
    for (wxWindow* child : GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (!label || label->GetLabelText().empty() || IsLineOfText(label)) continue;
        wxClientDC dc(label);
        dc.SetFont(label->GetFont());
        const wxRect r = label->GetRect();
        int height = WrappedLines(label, r.width) * dc.GetCharHeight();
        if (first) {
            height = std::max(height, r.height);
            if (r.y + height > GetClientSize().y) SetClientSize(GetClientSize().x, r.y + height + FromDIP(2));
        } else {
            height = std::min(height, GetClientSize().y - r.y);
        }
        if (height != r.height) label->SetSize(r.width, height);
    }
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
    return e && e->notHandled == 0 && e->minimum <= e->maximum;
}

bool CCameraBaseDlg::NetGet(int id, int* value) const
{
    if (*m_sessionKind != SessionKindNetwork || !*m_camera || !m_pane || !m_pane->NetCalls().getPara) return false;
    return m_pane->NetCalls().getPara(static_cast<HQUENNET>(*m_camera), id, value) >= 0;
}

void CCameraBaseDlg::NetPut(int id, int value) const
{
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
        record->SetLabel(recording ? "Stop" : "Record");
        record->SetBitmap(ResourceIcon(recording ? 456 : 455));
        record->SetBitmapDisabled(ResourceIcon(recording ? 459 : 458));
    }
}
