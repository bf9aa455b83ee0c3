/*
 * Shows a camera's live histogram and lets the user set the level range that goes with it.
 * RefreshFromDevice reads grey or colour, fills the channel list and level edits, then installs
 * the callbacks. Histograms arrive through HistogramCallback, wait in the hand-over and reach the
 * graph when the posted message is handled. Typed values, spin buttons, the buttons and the graph
 * change the range in the camera, and RefreshLevels reads it back, so the camera holds the range
 * and the edits only mirror it. The channel number in m_graph is shared by nearly all of this: 0
 * to 2 are single colours, 3 is grey and 4 is the three colours together.
 */
#include "camerapane/CameraHistogramDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/NotifyingEdits.h"
#include "ui/SkinComboBox.h"
#include "ui/SkinSpin.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {
// A camera value that is not a finite number counts as 0.
void CopyTable(float* to, const float* from)
{
    // A null table is written as 256 zeros, so a slot never keeps values of the histogram before
    // it.
    for (int i = 0; i < 256; ++i) to[i] = from && std::isfinite(from[i]) ? from[i] : 0.0f;
}
} // namespace

bool HistogramHandOver::Put(const float* grey, const float* red, const float* green, const float* blue)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The slots run grey, red, green, blue; this is not the channel numbering of the level range,
    // where grey is 3.
    CopyTable(m_slot[0], grey);
    CopyTable(m_slot[1], red);
    CopyTable(m_slot[2], green);
    CopyTable(m_slot[3], blue);
    // Read before the flag is set: of two calls with no Take between them the first answers true
    // and the second false, so one message is posted and it finds the second histogram.
    const bool tell = !m_pending;
    m_pending = true;
    return tell;
}

bool HistogramHandOver::Take(float out[4][256])
{
    std::lock_guard<std::mutex> hold(m_lock);
    // With nothing waiting, `out` is left untouched, so the caller must look at the answer before
    // using it.
    if (!m_pending) return false;
    // The size comes from m_slot because `out` is only a pointer here; its own sizeof would not
    // give the table size.
    std::memcpy(out, m_slot, sizeof(m_slot));
    m_pending = false;
    return true;
}

CCameraHistogramDlg::CCameraHistogramDlg(const CameraPanePointers& p, win::Profile* profile)
    : CCameraBaseDlg(p), m_profile(profile)
{
    static const Pair layout[] = {{1060, 1}, {1106, 32},  {1072, 32},  {1054, 32}, {1035, 64}, {1039, 2},
                                  {1041, 2}, {1141, 128}, {1177, 128}, {1149, 2},  {1167, 2}};
    AddLayoutEntries(layout);
}

CCameraHistogramDlg::~CCameraHistogramDlg()
{
    // No delivery may reach a group that is gone.
    if (IZarvix* cam = NativeCamera()) {
        void* out = nullptr;
        if (cam->QueryInterface(IID_IZarvixInternal, &out) >= 0 && out) {
            static_cast<IZarvixInternal*>(out)->GetHistogramEx(nullptr, nullptr, 0);
            // A successful QueryInterface hands over a reference, which has to be given back on
            // each use.
            static_cast<IZarvixInternal*>(out)->Release();
        }
        cam->put_ChromeCallback(nullptr, nullptr);
    }
}

void CCameraHistogramDlg::BuildControls()
{
    m_graph = new CHistogramGraph(this, IDC_HIST_GRAPH, TemplatePoint(4, 4), TemplateSize(192, 110), this);
    m_channel = new CVisualManagerComboBox(this, IDC_HIST_CHANNEL, TemplatePoint(4, 118), TemplateSize(94, 24));
    m_scale = new CVisualManagerComboBox(this, IDC_HIST_SCALE, TemplatePoint(4, 146), TemplateSize(94, 24));
    m_scale->Append(wxString(lingrel_string("ids_linear")));
    m_scale->Append(wxString(lingrel_string("ids_log")));
    // Without a profile or a stored value the scale is linear; any value other than 0 selects the
    // logarithmic one.
    const int type = m_profile ? static_cast<int>(m_profile->GetProfileInt(L"CameraHistogram", L"Type", 0)) : 0;
    m_scale->SetSelection(type ? 1 : 0);
    m_graph->linear = type == 0;
    // Each level edit is as wide as its largest level needs and ends at its spin button; its
    // label takes the room left of it.
    const int spinLeft = TemplatePoint(180, 0).x;
    for (int i = 0; i < 2; ++i) {
        const int y = 118 + 28 * i;
        auto* edit = new CMFCEditWithReturn(this, i ? IDC_HIST_RIGHT : IDC_HIST_LEFT, TemplatePoint(142, y),
                                            TemplateSize(36, 22));
        const int width = std::max(edit->GetSize().x, edit->GetSizeFromTextSize(edit->GetTextExtent("255").x).x);
        // The right edge stays at the spin button, so a wider edit grows to the left and the label
        // below gets what remains.
        edit->SetSize(spinLeft - width, edit->GetPosition().y, width, edit->GetSize().y);
        const int labelLeft = TemplatePoint(100, 0).x;
        new wxStaticText(this, i ? 1177 : 1141, i ? "Right:" : "Left:", wxPoint(labelLeft, TemplatePoint(0, y + 4).y),
                         wxSize(spinLeft - width - labelLeft, TemplateSize(0, 14).y));
        edit->SetMaxLength(3);
        edit->m_notifyReturn = true;
        auto* spin = new CVisualManagerSpinButtonCtrl(this, i ? IDC_HIST_RIGHT_SPIN : IDC_HIST_LEFT_SPIN,
                                                      wxPoint(spinLeft, TemplatePoint(0, y).y), TemplateSize(16, 22),
                                                      wxSP_VERTICAL);
        spin->SetRange(0, 255);
        const int editId = edit->GetId();
        spin->Bind(wxEVT_SPIN, [this, editId, i](wxSpinEvent& e) {
            // The value must be in the edit first, because OnLevelEntered reads it from there and
            // not from the event.
            SetDlgItemInt(this, editId, static_cast<UINT>(e.GetPosition()), FALSE);
            OnLevelEntered(i == 0);
        });
    }
    new wxButton(this, IDC_HIST_DEFAULTS, "Defaults", TemplatePoint(4, 174), TemplateSize(94, 22));
    new wxButton(this, IDC_HIST_AUTO, "Auto", TemplatePoint(104, 174), TemplateSize(90, 22));
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (IZarvix* cam = NativeCamera()) {
                std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
                cam->put_LevelRange(low, high);
                RefreshLevels();
                m_graph->Refresh(false);
            }
        },
        IDC_HIST_DEFAULTS);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (IZarvix* cam = NativeCamera()) {
                cam->LevelRangeAuto();
                RefreshLevels();
                m_graph->Refresh(false);
            }
        },
        IDC_HIST_AUTO);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnChannelChanged(); }, IDC_HIST_CHANNEL);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnScaleChanged(); }, IDC_HIST_SCALE);
    ui::BindMessage<EditReturned>(this, [this](const EditReturned& returned) {
        if (returned.id == IDC_HIST_LEFT || returned.id == IDC_HIST_RIGHT) OnLevelEntered(returned.id == IDC_HIST_LEFT);
    });
    ui::BindMessage<CameraHistogramReady>(this, [this](const CameraHistogramReady&) { OnHistogramReady(); });
    ui::BindMessage<CameraChromeChanged>(this, [this](const CameraChromeChanged&) {
        // The message is posted, so the camera may be gone by the time it is handled, and
        // ReadChrome uses the camera without a check of its own.
        if (!Native()) return;
        ReadChrome();
        m_graph->ClearTables();
        FillChannels();
        RefreshLevels();
        m_graph->Refresh(false);
    });
}

void CCameraHistogramDlg::HistogramCallback(const float* grey, const float* red, const float* green, const float* blue,
                                            void* group)
{
    auto* self = static_cast<CCameraHistogramDlg*>(group);
    // Runs on the camera's thread, so it touches only the locked hand-over and posts; the graph is
    // left to OnHistogramReady.
    if (self->m_handOver.Put(grey, red, green, blue)) ui::Post(self, CameraHistogramReady{});
}

void CCameraHistogramDlg::ChromeCallback(void* groupWindow)
{
    ui::Post(static_cast<wxWindow*>(groupWindow), CameraChromeChanged{});
}

LRESULT CCameraHistogramDlg::OnHistogramReady()
{
    float tables[4][256];
    if (m_handOver.Take(tables)) m_graph->SetData(tables);
    return 0;
}

int CCameraHistogramDlg::GetLimits(std::uint16_t low[4], std::uint16_t high[4])
{
    IZarvix* cam = NativeCamera();
    return cam && cam->get_LevelRange(low, high) >= 0 ? 1 : 0;
}

int CCameraHistogramDlg::SetLimits(std::uint16_t low[4], std::uint16_t high[4])
{
    IZarvix* cam = NativeCamera();
    if (!cam || cam->put_LevelRange(low, high) < 0) return 0;
    RefreshLevels();
    return 1;
}

void CCameraHistogramDlg::OnDeviceAttached()
{
    // Taken off until RefreshFromDevice has read the state of the new camera and installs it
    // again.
    if (IZarvix* cam = NativeCamera()) cam->put_ChromeCallback(nullptr, nullptr);
}

void CCameraHistogramDlg::ReadChrome()
{
    int grey = 0;
    // With this flag unset the camera is not asked and grey is taken; a failed read counts as
    // colour. The flag may be set only while there is a native camera.
    if (*m_colorMode) {
        if (NativeCamera()->get_Chrome(&grey) < 0) grey = 0;
    } else {
        grey = 1;
    }
    m_graph->grey = grey != 0;
    // A single colour chosen before is dropped here: the view returns to grey or to all three.
    // FillChannels and RefreshLevels depend on this number, so they come after.
    m_graph->channel = grey ? 3 : 4;
}

void CCameraHistogramDlg::FillChannels()
{
    m_channel->Clear();
    if (m_graph->grey) {
        m_channel->Append(wxString(lingrel_string("ids_gray")));
        m_channel->SetSelection(0);
        return;
    }
    // The order matters: the first three items sit at their channel numbers, and the fourth stands
    // for channel 4, as 3 is taken by grey.
    for (const char* key : {"ids_blue", "ids_green", "ids_red", "ids_rgb"})
        m_channel->Append(wxString(lingrel_string(key)));
    m_channel->SetSelection(m_graph->channel == 4 ? 3 : m_graph->channel);
}

void CCameraHistogramDlg::RefreshLevels()
{
    std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    if (!GetLimits(low, high)) return;
    const int c = m_graph->channel;
    // For the three colours together the widest span is shown: lows 10, 20, 5 and highs 200, 250,
    // 240 give 5 and 250.
    const unsigned left = c == 4 ? std::min({low[0], low[1], low[2]}) : low[c];
    const unsigned right = c == 4 ? std::max({high[0], high[1], high[2]}) : high[c];
    // Rewritten only when they differ, so a caret in the edit stays.
    for (const auto& [id, v] : {std::pair<int, unsigned>{IDC_HIST_LEFT, left}, {IDC_HIST_RIGHT, right}})
        if (GetDlgItemText(this, id) != wxString::Format("%u", v)) SetDlgItemInt(this, id, v, FALSE);
}

void CCameraHistogramDlg::RefreshFromDevice()
{
    const bool native = Native();
    for (int id : {IDC_HIST_LEFT, IDC_HIST_RIGHT, IDC_HIST_LEFT_SPIN, IDC_HIST_RIGHT_SPIN, IDC_HIST_DEFAULTS,
                   IDC_HIST_AUTO, IDC_HIST_CHANNEL, IDC_HIST_SCALE})
        EnableDlgItem(this, id, native);
    if (!native) {
        m_graph->active = false;
        m_graph->Refresh(false);
        return;
    }
    m_graph->active = true;
    ReadChrome();
    m_graph->ClearTables();
    FillChannels();
    RefreshLevels();
    NativeCamera()->put_ChromeCallback(&ChromeCallback, GetSafeHwnd());
    RearmHistogram();
}

void CCameraHistogramDlg::RearmHistogram()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    const CCameraPane* pane = Pane();
    const int index = pane ? pane->State().HistogramIndex : -1;
    // Mode 3 needs the group present and open in the pane; without a pane the index is -1, which
    // ends the test before the pane is used. Otherwise mode 0 goes out with a null callback, which
    // stops deliveries to a collapsed group.
    const int mode = index > 0 && index < pane->GetGroupCount() && !pane->IsGroupCollapsed(index) ? 3 : 0;
    void* out = nullptr;
    if (cam->QueryInterface(IID_IZarvixInternal, &out) < 0 || !out) return;
    static_cast<IZarvixInternal*>(out)->GetHistogramEx(mode ? &HistogramCallback : nullptr, mode ? this : nullptr,
                                                       mode);
    static_cast<IZarvixInternal*>(out)->Release();
    m_armedMode = mode;
}

void CCameraHistogramDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // Either of the two lowest bits re-arms the histogram; a change with bits 4 alone is ignored.
    if (*m_camera && (bits & 3)) RearmHistogram();
}

void CCameraHistogramDlg::OnChannelChanged()
{
    const int selection = m_channel->GetSelection();
    if (m_graph->grey) {
        m_graph->channel = 3;
    } else if (selection >= 0) {
        m_graph->channel = selection < 3 ? selection : 4;
        IZarvix* cam = NativeCamera();
        std::uint16_t low[4], high[4];
        // Choosing all three also changes the camera: each colour gets the common span, so lows
        // 10, 20, 5 all become 5. The grey entry goes back as it was read.
        if (selection == 3 && cam && cam->get_LevelRange(low, high) >= 0) {
            const std::uint16_t lo = std::min({low[0], low[1], low[2]});
            const std::uint16_t hi = std::max({high[0], high[1], high[2]});
            for (int c = 0; c < 3; ++c) {
                low[c] = lo;
                high[c] = hi;
            }
            cam->put_LevelRange(low, high);
        }
    }
    RefreshLevels();
    m_graph->Refresh(false);
}

void CCameraHistogramDlg::OnScaleChanged()
{
    const int selection = m_scale->GetSelection();
    if (m_profile) m_profile->WriteProfileInt(L"CameraHistogram", L"Type", selection);
    m_graph->linear = selection == 0;
    Refresh();
}

void CCameraHistogramDlg::OnLevelEntered(bool left)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    BOOL ok = FALSE;
    const UINT typed = GetDlgItemInt(this, left ? IDC_HIST_LEFT : IDC_HIST_RIGHT, &ok, FALSE);
    if (!ok) return;
    // Larger numbers are cut to the top level, so 300 counts as 255; text that is no number was
    // dropped above.
    const auto v = static_cast<std::uint16_t>(std::min<UINT>(typed, 255));
    std::uint16_t low[4], high[4];
    if (cam->get_LevelRange(low, high) < 0) return;
    std::uint16_t oldLow[4], oldHigh[4];
    std::memcpy(oldLow, low, sizeof(low));
    std::memcpy(oldHigh, high, sizeof(high));
    const int c = m_graph->channel;
    if (c == 4) {
        // The typed value and the opposite end are put in order, so the ends may cross: Left 220
        // against a right end of 200 gives 200 to 220 for all three colours.
        const std::uint16_t other = left ? std::max({high[0], high[1], high[2]}) : std::min({low[0], low[1], low[2]});
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(v, other);
            high[i] = std::max(v, other);
        }
    } else if (left) {
        low[c] = v;
        // A left value beyond the right end swaps the two: 180 typed into 20 to 150 gives 150 to
        // 180. The old copy supplies the end that moves over.
        if (v > high[c]) {
            low[c] = oldHigh[c];
            high[c] = v;
        }
    } else {
        high[c] = v;
        if (v < low[c]) {
            high[c] = oldLow[c];
            low[c] = v;
        }
    }
    cam->put_LevelRange(low, high);
    // Reads the range back, so the edits show the swapped or cut values, or the former ones if the
    // camera refused.
    RefreshLevels();
    if (std::memcmp(low, oldLow, sizeof(low)) || std::memcmp(high, oldHigh, sizeof(high))) m_graph->Refresh(false);
}
