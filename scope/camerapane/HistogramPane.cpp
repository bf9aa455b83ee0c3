/*
 * Shows live camera histograms. A callback on the camera thread copies the counts into a block and
 * posts it to the pane, whose handler swaps the vectors into the control and repaints. The block
 * then returns through the message's deleter to a mutex-guarded spare slot, ready for the next
 * histogram. The pane registers the callback while it is shown, not paused and attached to a
 * camera of kind 1, and clears it when hidden or paused. Counts become pixels at paint time, so a
 * new scale or size needs no new data.
 */
#include "camerapane/HistogramPane.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/HistogramGraph.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

// The low five bits are the depth: 8 gives 256 bins, 12 gives 4096 and 16 gives 65536. Callers
// take 0 as the sign to drop the histogram.
unsigned LiveHistogramBins(std::uint32_t code)
{
    const unsigned depth = code & 31;
    return depth >= 8 && depth <= 16 ? 1u << depth : 0;
}

// Code 12 means three channels of 4096 four-byte counts, 49152 bytes; with the grey bit set it is
// one channel, 16384 bytes. A depth out of range makes the product 0.
std::size_t LiveHistogramBytes(std::uint32_t code)
{
    const std::size_t n = LiveHistogramBins(code);
    return (code & LiveHistogramGrey ? 1 : 3) * n * sizeof(std::uint32_t);
}

namespace {
// The block the pane last let go of, holding the counts the control showed before: the next
// histogram is copied into its vectors, which have the size already, so a frame's histogram
// neither allocates nor touches fresh pages (three blocks of 256 KiB made and freed each frame
// went back to the system and came again as new pages).
std::mutex g_spareMutex;
std::unique_ptr<LiveHistogramCounts> g_spare;

// At most one block is kept. If the slot is taken, the extra block is freed when the parameter
// goes out of scope.
void KeepSpare(std::unique_ptr<LiveHistogramCounts> block)
{
    std::lock_guard<std::mutex> lock(g_spareMutex);
    if (!g_spare) g_spare = std::move(block);
}
} // namespace

// Runs on whichever thread drops the message, hence the lock in KeepSpare. A unique_ptr does not
// call its deleter for null, so the message that empties the control leaves the spare alone.
void KeepHistogramSpare::operator()(LiveHistogramCounts* block) const
{
    KeepSpare(std::unique_ptr<LiveHistogramCounts>(block));
}

void LiveHistogramCallback(const std::uint32_t* counts, std::uint32_t code, void* paneWindow)
{
    auto* pane = static_cast<wxWindow*>(paneWindow);
    // Null counts travel as a message too, so that the control is emptied on the pane's own
    // thread.
    if (!counts) {
        ui::Post(pane, LiveHistogram{});
        return;
    }
    const unsigned n = LiveHistogramBins(code);
    if (n == 0) return;
    const int used = code & LiveHistogramGrey ? 1 : 3;
    std::unique_ptr<LiveHistogramCounts> block;
    {
        // The lock covers just the taking of the block; the copy of up to 768 KiB below runs
        // without it. From here the block belongs to this call alone.
        std::lock_guard<std::mutex> lock(g_spareMutex);
        block = std::move(g_spare);
    }
    try {
        if (!block) block = std::make_unique<LiveHistogramCounts>();
        // The channels lie one after another in the source, so with n = 4096 channel 1 starts at
        // count 4096. Both assign and clear keep the capacity a vector has, which is what makes
        // the reuse pay.
        for (int i = 0; i < 3; ++i) {
            if (i < used)
                block->channels[i].assign(counts + std::size_t(i) * n, counts + std::size_t(i + 1) * n);
            else
                block->channels[i].clear();
        }
    } catch (const std::bad_alloc&) {
        // This histogram is skipped, and the block is freed instead of becoming the spare, because
        // it still has the ordinary deleter. The next call starts with a new one.
        return;
    }
    // A pane that is gone takes nothing: the block comes back as the spare.
    ui::Post(pane, LiveHistogram{decltype(LiveHistogram::counts)(block.release()), code});
}

// ---- the control ----------------------------------------------------------------------------------

CHistogramCtrl::CHistogramCtrl(wxWindow* parent, int id, bool isLinear)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      linear(isLinear)
{
    // Tells wxWidgets not to erase the background first, which would flicker at live rates; Render
    // fills the whole bitmap itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    textBand = HistogramTextBand(this);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxBitmap picture = Render(GetClientSize());
        if (picture.IsOk()) dc.DrawBitmap(picture, 0, 0);
    });
}

bool CHistogramCtrl::SetData(const void* block, std::uint32_t code)
{
    // Empty channels are the state for "no histogram": Render then paints the plain background
    // without axis, curves or frame.
    if (!block) {
        for (auto& c : channels) c.clear();
        Refresh(true);
        return true;
    }
    const unsigned n = LiveHistogramBins(code);
    if (n == 0) return false;
    const auto* counts = static_cast<const std::uint32_t*>(block);
    const int used = code & LiveHistogramGrey ? 1 : 3;
    for (int i = 0; i < 3; ++i) {
        if (i < used)
            channels[i].assign(counts + std::size_t(i) * n, counts + std::size_t(i + 1) * n);
        else
            channels[i].clear();
    }
    Refresh(true);
    return true;
}

// Swapping costs the same for 256 bins as for 65536. It leaves the former counts in the caller's
// block, whose vectors then serve the next histogram.
void CHistogramCtrl::TakeData(LiveHistogramCounts& counts)
{
    for (int i = 0; i < 3; ++i) channels[i].swap(counts.channels[i]);
    Refresh(true);
}

// Ticks exist for the even depths 8 to 16. An odd depth such as 9 (512 bins) gets an axis without
// tick values.
std::vector<unsigned> CHistogramCtrl::AxisTicks(unsigned n)
{
    switch (n) {
    case 256:
        return {50, 100, 150, 200};
    case 1024:
        return {200, 400, 600, 800};
    case 4096:
        return {500, 1000, 1500, 2000, 2500, 3000, 3500};
    case 16384:
        return {2500, 5000, 7500, 10000, 12500, 15000};
    case 65536:
        return {10'000, 20'000, 30'000, 40'000, 50'000};
    default:
        return {};
    }
}

wxBitmap CHistogramCtrl::Render(const wxSize& size) const
{
    const int W = size.x, H = size.y - textBand;
    // Also keeps a zero or negative size away from the bitmap constructor.
    if (W <= 0 || H <= 0) return wxNullBitmap;
    wxBitmap bitmap(W, size.y, 24);
    wxMemoryDC dc(bitmap);
    const wxColour back = GetSkinBackColor(), text = GetSkinTextColor();
    dc.SetBrush(wxBrush(back));
    dc.SetPen(wxPen(back));
    dc.DrawRectangle(0, 0, W, size.y);
    if (!channels[0].empty()) {
        const wxRect area(0, 0, W, H);
        const unsigned n = static_cast<unsigned>(channels[0].size());
        const std::vector<unsigned> ticks = AxisTicks(n);
        DrawHistogramAxis(dc, area, size.y, ticks.data(), static_cast<int>(ticks.size()), n, n - 1);
        if (W >= ScaleByDpiX(16)) {
            // An empty second channel marks a grey histogram, whose single curve takes the text
            // colour instead of red.
            const bool grey = channels[1].empty();
            static const wxColour colours[3] = {wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};
            std::vector<wxPoint> points(n);
            std::vector<double> logs;
            for (int i = 0; i < 3 && !channels[i].empty(); ++i) {
                const std::vector<std::uint32_t>& c = channels[i];
                // The axis and the point array are sized by channel 0, so a channel of another
                // length cannot be drawn against them.
                if (c.size() != n) continue;
                bool drawn = false;
                if (linear) {
                    const std::uint32_t M = *std::max_element(c.begin(), c.end());
                    // A channel without any counts draws no curve, which also avoids dividing by
                    // zero.
                    if (M > 0) {
                        for (unsigned k = 0; k < n; ++k) {
                            // Scales to the channel's own peak, rounded to nearest: with H = 100,
                            // M = 200 and a count of 50, y is 5100 / 200 = 25 and the point lands
                            // on row 74. The product needs 64 bits, since a count can fill 32 bits
                            // on its own.
                            const long long y = (static_cast<long long>(H) * c[k] + M / 2) / M;
                            points[k] = wxPoint(static_cast<int>((static_cast<long long>(k) * W + n / 2) / n),
                                                H - static_cast<int>(y) - 1);
                        }
                        drawn = true;
                    }
                } else {
                    logs.resize(n);
                    double M = 0;
                    for (unsigned k = 0; k < n; ++k) {
                        // Counts of 0 and 1 both become 0, which keeps log10(0), minus infinity,
                        // out of the scaling. A channel with no count above 1 therefore has M = 0
                        // and draws no curve on this scale.
                        logs[k] = c[k] > 1 ? std::log10(static_cast<double>(c[k])) : 0.0;
                        M = std::max(M, logs[k]);
                    }
                    if (M > 0) {
                        // Height is the share of the largest logarithm: with a peak of 1000 (M =
                        // 3), H = 90 and a count of 10, the point lands on row 90 - 30 - 1 = 59.
                        for (unsigned k = 0; k < n; ++k)
                            points[k] = wxPoint(static_cast<int>((static_cast<long long>(k) * W + n / 2) / n),
                                                static_cast<int>(H - logs[k] * H / M - 1));
                        drawn = true;
                    }
                }
                if (!drawn) continue;
                dc.SetPen(wxPen(grey ? text : colours[i]));
                dc.DrawLines(static_cast<int>(n), points.data());
            }
        }
        // The frame comes last so that the curves do not cover it; the transparent brush keeps its
        // interior from wiping them out.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(text));
        dc.DrawRectangle(area);
    }
    // The bitmap has to leave the memory DC before it is handed out for drawing elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// ---- the toolbar ----------------------------------------------------------------------------------

namespace {
// The 16 x 16 glyphs of the three tools, drawn in the text colour on a transparent ground.
wxBitmap ToolGlyph(int command)
{
    wxImage image(16, 16);
    image.InitAlpha();
    // Every pixel starts fully transparent; set() makes the glyph's own pixels opaque and ignores
    // coordinates outside the image.
    std::memset(image.GetAlpha(), 0, 16 * 16);
    auto set = [&](int x, int y) {
        if (x < 0 || x > 15 || y < 0 || y > 15) return;
        image.SetRGB(x, y, 32, 32, 32);
        image.SetAlpha(x, y, 255);
    };
    if (command == cmd::HistogramPanePause) {
        for (int y = 3; y <= 12; ++y)
            for (int x : {4, 5, 6, 9, 10, 11}) set(x, y);
    } else if (command == cmd::HistogramPaneLinear) {
        for (int k = 0; k < 12; ++k) set(2 + k, 13 - k);
    } else {
        // The curve climbs from row 13 at x = 2, where log2(1) is 0, to row 2 at x = 13, where
        // log2(12) * 3.2 is cut to 11.
        for (int x = 2; x < 14; ++x) set(x, 13 - static_cast<int>(std::log2(x - 1.0) * 3.2));
    }
    return wxBitmap(image);
}
} // namespace

CHistogramPaneToolBar::CHistogramPaneToolBar(wxWindow* parent, int id)
    : wxToolBar(parent, id, wxDefaultPosition, wxDefaultSize, wxTB_VERTICAL | wxTB_FLAT | wxTB_NODIVIDER)
{
    SetToolBitmapSize(wxSize(16, 16));
    AddCheckTool(cmd::HistogramPanePause, wxString(), ToolGlyph(cmd::HistogramPanePause), wxNullBitmap,
                 wxString(lingrel_string("ids_pause")));
    AddSeparator();
    AddCheckTool(cmd::HistogramPaneLinear, wxString(), ToolGlyph(cmd::HistogramPaneLinear), wxNullBitmap,
                 wxString(lingrel_string("ids_linear")));
    AddCheckTool(cmd::HistogramPaneLog, wxString(), ToolGlyph(cmd::HistogramPaneLog), wxNullBitmap,
                 wxString(lingrel_string("ids_log")));
    // wxToolBar needs this call after tools are added, or they do not appear.
    Realize();
}

// ---- the pane -------------------------------------------------------------------------------------

CHistogramPane::CHistogramPane(wxWindow* parent, int id, win::Profile& profile)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(400, 160)), ui::MessageTarget(this), m_profile(profile)
{
    m_toolBar = new CHistogramPaneToolBar(this, wxID_ANY);
    // Without a stored setting the scale is logarithmic. The control must exist before SyncTools,
    // which reads the scale from it.
    m_control = new CHistogramCtrl(this, 1, m_profile.GetProfileInt(L"Histogram", L"Linear", 0) != 0);
    SyncTools();
    // A window starts visible; the docking manager hides a hidden pane, which reports it.
    m_shown = IsShown();
    Bind(
        wxEVT_TOOL, [this](wxCommandEvent&) { SetPaused(!m_paused); }, cmd::HistogramPanePause);
    Bind(
        wxEVT_TOOL, [this](wxCommandEvent&) { SetLinear(true); }, cmd::HistogramPaneLinear);
    Bind(
        wxEVT_TOOL, [this](wxCommandEvent&) { SetLinear(false); }, cmd::HistogramPaneLog);
    ui::BindMessage<LiveHistogram>(this, [this](const LiveHistogram& histogram) { OnLiveHistogram(histogram); });
    // Hiding the pane stops the histograms at the camera, and showing it starts them again unless
    // it is paused. Skip lets other handlers see the event.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        m_shown = e.IsShown();
        ApplyCallback();
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // Draws a one-pixel border just outside the control, in the margin that AdjustLayout
        // leaves free. GetRect returns a copy, so inflating it does not move the control.
        wxRect r = m_control->GetRect();
        dc.DrawRectangle(r.Inflate(1));
    });
    AdjustLayout();
}

// A camera still delivering meanwhile posts to a window that is gone: the post fails and the
// callback keeps its block for the next histogram. The camera itself may be gone already, so it is not called here.
CHistogramPane::~CHistogramPane() = default;

// With a client area of 400 x 160 and a toolbar 24 wide, the control starts at (25, 1) and
// measures 374 x 158. The maximum with 0 keeps a very small pane from passing negative sizes.
void CHistogramPane::AdjustLayout()
{
    const wxSize client = GetClientSize();
    const int toolWidth = m_toolBar->GetBestSize().x;
    m_toolBar->SetSize(0, 0, toolWidth, client.y);
    m_control->SetSize(toolWidth + 1, 1, std::max(client.x - toolWidth - 2, 0), std::max(client.y - 2, 0));
    Refresh();
}

// Brings the camera in line with the shown and paused flags, so it has to run after either flag or
// the camera changes. A session of another kind, or without a camera, is left alone.
void CHistogramPane::ApplyCallback()
{
    if (m_kind != 1 || !m_camera) return;
    if (m_shown && !m_paused)
        m_camera->put_LiveHistogramCallback(&LiveHistogramCallback, GetSafeHwnd());
    else
        m_camera->put_LiveHistogramCallback(nullptr, nullptr);
}

void CHistogramPane::AttachCamera(void* camera, int kind)
{
    m_camera = static_cast<IZarvix*>(camera);
    m_kind = kind;
    // Without a camera of kind 1 the old curves are cleared at once. With one, they stay until its
    // first histogram replaces them.
    if (kind != 1 || !m_camera)
        m_control->SetData(nullptr, 0);
    else
        ApplyCallback();
}

void CHistogramPane::SetPaused(bool paused)
{
    m_paused = paused;
    ApplyCallback();
    SyncTools();
}

// The counts stay as they are, so switching works on a paused histogram too. The choice is stored
// at once for the next start.
void CHistogramPane::SetLinear(bool linear)
{
    m_control->linear = linear;
    m_profile.WriteProfileInt(L"Histogram", L"Linear", linear ? 1 : 0);
    SyncTools();
    m_control->Refresh();
}

// These are check tools that flip on each click, so a click on the active scale would switch its
// button off. Setting all three from the real state makes Linear and Log behave as a pair.
void CHistogramPane::SyncTools()
{
    m_toolBar->ToggleTool(cmd::HistogramPanePause, m_paused);
    m_toolBar->ToggleTool(cmd::HistogramPaneLinear, m_control->linear);
    m_toolBar->ToggleTool(cmd::HistogramPaneLog, !m_control->linear);
}

void CHistogramPane::OnLiveHistogram(const LiveHistogram& histogram)
{
    // A histogram the camera thread posted just before the pause is dropped: paused, the shown
    // one stays as it was. The block (with the control's former counts) goes back as the spare
    // with the message.
    if (m_camera && !m_paused) {
        if (histogram.counts)
            m_control->TakeData(*histogram.counts);
        else
            m_control->SetData(nullptr, 0);
    }
}
