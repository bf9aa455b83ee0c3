/*
 * Counts how often each level occurs in an image and shows the result as a bar chart with
 * readouts. CHisGraph::Count fills the tables once, when the dialog passes its image on; drawing
 * and readouts then work from those tables. Mouse events on the chart become levels through
 * LevelAt, and the chart calls its parent dialog to show a single level or a dragged range. The
 * dialog keeps the chart and the colour strip on the same channel.
 */
#include "analysis/HisDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "analysis/ImagePaint.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"

// Scales so that the largest count fills the height: 500 of a maximum of 1000 in 158 pixels gives
// 79. The division rounds down, so a small count can give no bar at all. The 64-bit product leaves
// room for large images, and a maximum of 0 gives 0.
int HistogramBarHeight(std::int64_t count, int height, std::int64_t maximum)
{
    return maximum > 0 ? static_cast<int>(count * height / maximum) : 0;
}

double HistogramPercent(std::int64_t count, std::int64_t total)
{
    return total > 0 ? static_cast<double>(count) * 100.0 / static_cast<double>(total) : 0;
}

namespace {
// The histogram cursor: a small bar chart with a vertical hair line.
wxCursor HistogramCursor()
{
    // XPM data: 16 by 16 pixels, three colours, one character per pixel. The hot spot set below,
    // column 7 and row 6, is the single white pixel where the two hair lines cross.
    static const char* const lines[] = {
        "16 16 3 1",        "  c None",         ". c #000000",      "x c #FFFFFF",       "       .        ",
        "       .        ", "       .        ", "       .        ", "       .        ",  "       .        ",
        ".......x....... ", "       .        ", "       .        ", "   .   .        ",  "   . . .   .    ",
        " . . . . . .    ", " . . . . . . .  ", " . . . . . . .  ", " ..............  ", "                "};
    wxImage image{wxBitmap(lines).ConvertToImage()};
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 7);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 6);
    return wxCursor(image);
}
} // namespace

CHisGraph::CHisGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size)
{
    SetCursor(HistogramCursor());
    BindImagePaint(this, [this] { return Render(); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { MouseMove(e.GetPosition(), e.LeftIsDown()); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { LeftUp(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

void CHisGraph::SetImage(ConstPackedDib image)
{
    Count(image, histogram, cumulative, maximum);
    Refresh(false);
}

// Fills four tables in the order red, green, blue, luminance. A null image, or a depth other than
// 1, 4, 8 or 24 bits, leaves all of them at zero, which the chart shows as no bars.
void CHisGraph::Count(ConstPackedDib image, int histogram[4][256], int cumulative[4][256], int maximum[4])
{
    for (int c = 0; c < 4; ++c) std::fill(histogram[c], histogram[c] + 256, 0);
    const int bits = image ? image->biBitCount : 0;
    // The luminance is the integer part of 0.36 R + 0.53 G + 0.11 B; the three products come
    // from tables (the same products, added in the same order).
    static const auto weights = [] {
        // The factors add up to 1, so the result stays within 0..255. For 200, 100, 50 the sum is
        // 72 + 53 + 5.5 = 130.5, which counts as level 130. Because the fraction is cut off, a
        // tiny rounding difference near a whole number could move a pixel to another level, so the
        // order of the additions matters.
        std::array<std::array<double, 256>, 3> w{};
        for (int v = 0; v < 256; ++v) w[0][v] = 0.36 * v, w[1][v] = 0.53 * v, w[2][v] = 0.11 * v;
        return w;
    }();
    auto luminance = [](int r, int g, int b) {
        return static_cast<int>(weights[0][r] + weights[1][g] + weights[2][b]);
    };
    if (bits == 24) {
        for (int r = 0; r < image->biHeight; ++r) {
            // The row address is fetched anew for each row because stored rows are padded to four
            // bytes: 5 pixels take 15 bytes but occupy 16. Within a pixel blue comes first.
            const BYTE* row = DibStoredRow(image, r);
            for (int x = 0; x < image->biWidth; ++x, row += 3) {
                const int b = row[0], g = row[1], rd = row[2];
                ++histogram[0][rd], ++histogram[1][g], ++histogram[2][b];
                ++histogram[3][luminance(rd, g, b)];
            }
        }
    } else if (bits == 1 || bits == 4 || bits == 8) {
        // Palette images: count the indices, then weigh each table entry once.
        const RGBQUAD* table = DibColorTable(image);
        // The table may hold fewer colours than the depth allows. Pixels whose index lies beyond
        // it are counted as black further down instead of reading past the table.
        const int entries = std::min<int>(DibColorCount(image), 1 << bits);
        std::int64_t indexCount[256] = {};
        for (int r = 0; r < image->biHeight; ++r) {
            const BYTE* row = DibStoredRow(image, r);
            for (int x = 0; x < image->biWidth; ++x) {
                int index = 0;
                if (bits == 8) index = row[x];
                // The left pixel of a pair sits in the high four bits.
                if (bits == 4) index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 -
                // 2 = 5.
                if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
                ++indexCount[index];
            }
        }
        for (int i = 0; i < 256; ++i) {
            if (!indexCount[i]) continue;
            const RGBQUAD q = i < entries ? table[i] : RGBQUAD{0, 0, 0, 0};
            const int n = static_cast<int>(indexCount[i]);
            // Adds instead of assigning, since several palette entries can share the same level.
            histogram[0][q.rgbRed] += n, histogram[1][q.rgbGreen] += n, histogram[2][q.rgbBlue] += n;
            histogram[3][luminance(q.rgbRed, q.rgbGreen, q.rgbBlue)] += n;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int sum = 0;
        maximum[c] = 0;
        for (int i = 0; i < 256; ++i) {
            sum += histogram[c][i];
            // The running sum includes level i itself, so the last entry is the number of pixels
            // counted. ShowRange relies on this.
            cumulative[c][i] = sum;
            maximum[c] = std::max(maximum[c], histogram[c][i]);
        }
    }
}

// Converts a chart x to a level, leaving the two border pixels out of the width. With 256 columns,
// x = 128 gives 127.5 and so 127. The clamp matters during a drag, when the captured mouse can
// report positions outside the window; callers use the result directly as a table index.
int CHisGraph::LevelAt(int x) const
{
    const int w = GetClientSize().x - 2;
    if (w <= 0) return 0;
    return std::clamp(static_cast<int>(static_cast<double>(x) / w * 255), 0, 255);
}

// Builds the whole picture in memory: the one-pixel edge and background, then the bars, then the
// drag band on top. The band has to come last because it inverts what is already there.
wxImage CHisGraph::Render() const
{
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return wxImage();
    wxImage image(size.x, size.y, false);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const bool topLeft = x == 0 || y == 0, bottomRight = x == size.x - 1 || y == size.y - 1;
            const wxColour& c = topLeft ? shadow : bottomRight ? light : face;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
        }
    const int w = size.x - 2, h = size.y - 2;
    const int* bars = Selected();
    const int max = SelectedMaximum();
    if (max > 0)
        for (int i = 0; i < w; ++i) {
            // Spreads the 256 levels over the columns inside the border. With 256 columns each
            // shows one level; a narrower chart skips some and a wider one repeats some.
            const int level = std::min(255, static_cast<int>(static_cast<double>(i) / w * 256));
            const int bar = std::min(h, HistogramBarHeight(bars[level], h, max));
            for (int y = 0; y < bar; ++y) image.SetRGB(1 + i, size.y - 2 - y, 0, 0, 0);
        }
    // A negative bandFrom means no band. The ends are sorted because a drag may go left, and
    // clamped because the loop writes straight into the pixel data. Both ends are included, so a
    // plain click marks one column, and inverting keeps the bars readable.
    if (bandFrom >= 0) {
        const int from = std::clamp(std::min(bandFrom, bandTo), 0, size.x - 1);
        const int to = std::clamp(std::max(bandFrom, bandTo), 0, size.x - 1);
        unsigned char* data = image.GetData();
        for (int y = 0; y < size.y; ++y)
            for (int x = from; x <= to; ++x) {
                unsigned char* p = data + (static_cast<std::size_t>(y) * size.x + x) * 3;
                p[0] = static_cast<unsigned char>(~p[0]), p[1] = static_cast<unsigned char>(~p[1]),
                p[2] = static_cast<unsigned char>(~p[2]);
            }
    }
    return image;
}

// Without a drag this only reports the level under the pointer. During a drag it stretches the
// band and passes the range to the dialog. With a parent of another type the cast gives null and
// the chart still draws its band.
void CHisGraph::MouseMove(wxPoint p, bool left)
{
    auto* dialog = dynamic_cast<CHisDlg*>(GetParent());
    if (!left || !m_dragging) {
        if (dialog) dialog->ShowHover(LevelAt(p.x));
        return;
    }
    const int x = std::clamp(p.x, 0, GetClientSize().x - 2);
    bandTo = x;
    anchorX = x;
    Refresh(false);
    if (!dialog) return;
    const int level = LevelAt(x);
    // Keeps low at or below high whichever way the drag goes: with the anchor at 100, moving to
    // level 60 gives 60..100.
    if (level < dialog->anchor) {
        dialog->low = level;
        dialog->high = dialog->anchor;
    } else {
        dialog->low = dialog->anchor;
        dialog->high = level;
    }
    dialog->ShowRange(dialog->low, dialog->high);
}

// The press fixes the anchor that later moves measure from, and starts with a range of a single
// level. Capturing the mouse lets the drag go on outside the chart.
void CHisGraph::LeftDown(wxPoint p)
{
    if (!HasCapture()) CaptureMouse();
    m_dragging = true;
    anchorX = p.x;
    bandFrom = bandTo = p.x;
    Refresh(false);
    if (auto* dialog = dynamic_cast<CHisDlg*>(GetParent())) {
        const int level = LevelAt(p.x);
        dialog->anchor = dialog->low = dialog->high = level;
        dialog->ShowRange(level, level);
    }
}

// The selection lasts only while the button is down: the readouts are cleared and -1 removes the
// band. The capture is released only if held, as the library demands.
void CHisGraph::LeftUp()
{
    if (auto* dialog = dynamic_cast<CHisDlg*>(GetParent())) dialog->ClearReadouts();
    if (HasCapture()) ReleaseMouse();
    m_dragging = false;
    bandFrom = bandTo = -1;
    Refresh(false);
}

CRefGraph::CRefGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, id, position, size)
{
    BindImagePaint(this, [this] { return Render(GetClientSize()); });
}

// Draws the strip of levels for the chosen channel: 1 is a red ramp, 2 green, 3 blue, and other
// values give grey. Where no column fits inside the border the loop does not run, so there is no
// division by zero.
wxImage CRefGraph::Render(wxSize size) const
{
    if (size.x <= 0 || size.y <= 0) return wxImage();
    wxImage image(size.x, size.y, false);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const wxColour& c = x == 0 || y == 0 ? shadow : light;
            image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
        }
    const int w = size.x - 2, h = size.y - 2;
    for (int x = 0; x < w; ++x) {
        // Scales columns to levels as the bar chart does, so at equal widths a shade lies under
        // the bar of its level.
        const auto level = static_cast<unsigned char>(std::clamp(x * 256 / w, 0, 255));
        const unsigned char r = channel == 1 ? level : channel == 2 || channel == 3 ? 0 : level;
        const unsigned char g = channel == 2 ? level : channel == 1 || channel == 3 ? 0 : level;
        const unsigned char b = channel == 3 ? level : channel == 1 || channel == 2 ? 0 : level;
        for (int y = 0; y < h; ++y) image.SetRGB(1 + x, 1 + y, r, g, b);
    }
    return image;
}

CHisDlg::CHisDlg(wxWindow* parent, ConstPackedDib image) : wxDialog(parent, wxID_ANY, "Histogram"), m_image(image)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* channelRow = new wxBoxSizer(wxHORIZONTAL);
    channelRow->Add(new wxStaticText(this, wxID_ANY, "Channel"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* choice = new wxChoice(this, Channel);
    // The position in this list is the channel number, with luminosity at 0. Count stores
    // luminance at index 3 instead, so the two numberings must not be mixed.
    for (const char* key : {"ids_pdluminosity", "ids_red", "ids_green", "ids_blue"})
        choice->Append(wxString(lingrel_string(key)));
    choice->SetSelection(0);
    channelRow->Add(choice);
    top->Add(channelRow, 0, wxALL, 8);
    // A width of 258 leaves 256 columns between the one-pixel edges, one for each level; the strip
    // below has the same width so that the two line up.
    m_graph = new CHisGraph(this, Graph, wxDefaultPosition, wxSize(258, 160));
    top->Add(m_graph, 0, wxLEFT | wxRIGHT, 8);
    m_strip = new CRefGraph(this, Strip, wxDefaultPosition, wxSize(258, 12));
    top->Add(m_strip, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* readouts = new wxFlexGridSizer(4, 4, 12);
    for (auto [label, id] : {std::pair<const char*, int>{"Level:", Level},
                             {"Count:", Count},
                             {"Pixels:", Pixels},
                             {"Percentile:", Percentile}}) {
        readouts->Add(new wxStaticText(this, wxID_ANY, label));
        readouts->Add(new wxStaticText(this, id, wxString(), wxDefaultPosition, wxSize(90, -1)));
    }
    top->Add(readouts, 0, wxALL, 8);
    // Escape presses this button, and a desktop without window decorations still offers a way out.
    top->Add(new wxButton(this, wxID_CANCEL, wxString(lingrel_string("ids_close"))), 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_HISTOGRAM");
    m_graph->SetImage(image);
    // Widened before multiplying so that the pixel count of a large image does not overflow. It is
    // the base of the percentages.
    m_total = image ? static_cast<std::int64_t>(image->biWidth) * image->biHeight : 0;
    SetDlgItemText(this, Pixels, wxString::Format("%lld", static_cast<long long>(m_total)));
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent& e) { SelectChannel(e.GetInt()); }, Channel);
    // Mouse moves over the chart go to the chart and are not passed up, so this runs when the
    // pointer is over the dialog's own surface and removes the last hover values.
    Bind(wxEVT_MOTION, [this](wxMouseEvent&) { ClearReadouts(); });
    SetEscapeId(wxID_CANCEL);
    CentreOnParent();
}

// Ignores numbers outside 0..3 and a repeated choice. The readouts are cleared because they belong
// to the channel shown before.
void CHisDlg::SelectChannel(int channel)
{
    if (channel < 0 || channel > 3 || channel == m_graph->channel) return;
    m_graph->channel = channel;
    m_strip->channel = channel;
    ClearReadouts();
    m_graph->Refresh(false);
    m_strip->Refresh(false);
}

// The level indexes the tables without a check, so it must be within 0..255, as LevelAt ensures.
// The percentile is the share of pixels at or below the level: 250 of 1000 gives 25.00 %.
void CHisDlg::ShowHover(int level)
{
    SetDlgItemText(this, Level, wxString::Format("%d", level));
    SetDlgItemText(this, Count, wxString::Format("%d", m_graph->Selected()[level]));
    SetDlgItemText(this, Percentile,
                   wxString::Format("%.2f %%", HistogramPercent(m_graph->SelectedCumulative()[level], m_total)));
}

void CHisDlg::ShowRange(int from, int to)
{
    const int* cumulative = m_graph->SelectedCumulative();
    // The cumulative difference leaves out level from itself, so its own count is added back. With
    // counts 5, 7, 9 the sums are 5, 12, 21, and the range 1..2 gives 21 - 12 + 7 = 16, that is 7
    // + 9. Equal ends give the count of that one level.
    const std::int64_t count = static_cast<std::int64_t>(cumulative[to]) - cumulative[from] + m_graph->Selected()[from];
    SetDlgItemText(this, Count, wxString::Format("%lld", static_cast<long long>(count < 0 ? -count : count)));
    SetDlgItemText(this, Level, wxString::Format("%d...%d", from, to));
    SetDlgItemText(this, Percentile, wxString::Format("%.2f %%", HistogramPercent(count, m_total)));
}

// Leaves the pixel total standing, since it belongs to the image and is written only once, in the
// constructor.
void CHisDlg::ClearReadouts()
{
    for (int id : {Level, Count, Percentile}) SetDlgItemText(this, id, wxString());
}
