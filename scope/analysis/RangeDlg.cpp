/*
 * Lets the user pick levels from 0 to 255 on a histogram, as a low and high pair or as one
 * threshold, with edits, spins and draggable markers kept in step. HistogramPlot converts between
 * levels and pixels and draws the curves; CPlotCtrlBase renders it off screen and lets the derived
 * control add its markers. Typed values pass from EditChanged to the control's TakeValue, dragged
 * ones start in MouseMove; both store the result in the shared parameter block and then call its
 * callback. The controls write back to the edits with ChangeValue, which sends no text event, so
 * an update does not come round again.
 */
#include "analysis/RangeDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/ScreenDpi.h"

namespace {

wxFont LabelFont()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(8);
    font.SetWeight(wxFONTWEIGHT_LIGHT);
    return font;
}

// An edit's text as a value 0..255; -1 when it is not one.
int EditValue(wxWindow* dialog, int id)
{
    BOOL ok = FALSE;
    const int value = static_cast<int>(GetDlgItemInt(dialog, id, &ok, TRUE));
    // "300" parses but is out of range, so it gives -1 just as text that is no number does;
    // EditChanged then puts the old value back.
    return ok && value >= 0 && value <= 255 ? value : -1;
}

// A spin beside an edit: its arrows write the edit (whose change event does the rest).
wxSpinButton* AddSpin(wxWindow* dialog, int spinId, int editId, int value)
{
    auto* spin = new wxSpinButton(dialog, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // The range is set before the value, because a new wxSpinButton runs from 0 to 100 and a level
    // such as 200 would not fit.
    spin->SetRange(0, 255);
    spin->SetValue(value);
    spin->Bind(wxEVT_SPIN, [dialog, editId](wxSpinEvent& e) { SetDlgItemInt(dialog, editId, e.GetPosition()); });
    return spin;
}

void SyncSpin(wxWindow* dialog, int spinId, int value)
{
    // An id that is missing or is not a spin button is passed over silently.
    if (auto* spin = dynamic_cast<wxSpinButton*>(GetDlgItem(dialog, spinId))) spin->SetValue(value);
}
} // namespace

// Cutting off the fraction gives a pixel to the level at or left of it: with xs = 2, a pointer 101
// pixels right of plot.x is 50.5 and so level 50.
int HistogramPlot::Value(int x) const { return ClampLevel(static_cast<int>((x - plot.x) / xs)); }

void HistogramPlot::Layout(wxSize client)
{
    const int left = ScaleByDpiX(72), top = ScaleByDpiX(6), bottom = ScaleByDpiX(20), right = ScaleByDpiX(16);
    // The left margin holds the count labels and the bottom one the ticks and level labels. A
    // window smaller than its margins gives an empty plot, not a negative size.
    plot = wxRect(left, top, std::max(0, client.x - left - right), std::max(0, client.y - top - bottom));
    // 256 levels have 255 steps between them, so level 0 lies on the left edge and level 255 one
    // pixel past GetRight(). A plot 510 pixels wide has 2 pixels a step.
    xs = plot.width / 255.0;
}

// Mode 1 draws only the first histogram, mode 4 all four. The result says whether curves were
// drawn; Render adds markers only then. The background is painted in either case.
bool HistogramPlot::Draw(wxDC& dc, wxSize client, int mode, const int* const histograms[4]) const
{
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, client.x, client.y);
    if (mode != 1 && mode != 4) return false;
    const int used = mode == 1 ? 1 : 4;
    // One maximum for all curves used, so their heights can be compared.
    long long max = 0;
    for (int h = 0; h < used; ++h)
        for (int v = 0; v < 256; ++v) max = std::max<long long>(max, histograms[h][v]);
    // Four empty histograms leave the background alone; a single empty one still gets its axes and
    // a flat line.
    if (mode == 4 && max == 0) return false;
    dc.SetFont(LabelFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The widest level label below the axis is three digits, so this size serves for all of them.
    const wxSize label = dc.GetTextExtent("100");
    const int six = ScaleByDpiX(6), band = ScaleByDpiX(72), q = plot.height / 4;
    const int bottom = plot.GetBottom() + 1;
    for (int i = 0; i <= 4; ++i) {
        // The last tick uses the bottom edge itself, because the division drops up to 3 pixels: a
        // height of 154 gives q = 38, and four of those reach only 152.
        const int y = i == 4 ? bottom : plot.y + i * q;
        dc.DrawLine(plot.x, y, plot.x - six, y);
        // Stays empty for ticks 1 and 3, which get a line but no label.
        wxString text;
        if (i == 0) text = wxString::Format("%lld", max);
        if (i == 2) text = wxString::Format("%lld", max / 2);
        if (i == 4) text = "0";
        if (!text.empty())
            dc.DrawLabel(text, wxRect(plot.x - band, y - label.y / 2, band - six, label.y),
                         wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    }
    for (int v = 0; v <= 250; v += 50) dc.DrawLine(X(v), bottom, X(v), bottom + six);
    for (int v = 0; v <= 200; v += 100)
        dc.DrawLabel(wxString::Format("%d", v), wxRect(X(v) - label.x / 2, bottom + six, label.x, ScaleByDpiX(14)),
                     wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
    static const wxColour pens[4] = {*wxBLACK, wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};
    for (int h = 0; h < used; ++h) {
        // A single luminance curve is drawn in red; among four it is the black one, followed by
        // red, green and blue.
        dc.SetPen(wxPen(mode == 1 ? pens[1] : pens[h]));
        wxPoint line[256];
        // A maximum of 0 gives scale 0 instead of a division by zero. With a height of 154 and a
        // maximum of 2000, a count of 500 comes to 38.5 and is drawn 38 pixels above the bottom.
        const double scale = max > 0 ? static_cast<double>(plot.height) / static_cast<double>(max) : 0;
        for (int v = 0; v < 256; ++v) line[v] = wxPoint(X(v), bottom - static_cast<int>(histograms[h][v] * scale));
        dc.DrawLines(256, line);
    }
    return true;
}

// Draws a level as two lines computed from the pixels under them, so they show on light and dark
// ground. Where the pen's channel is 0 the pixel's channel is inverted, where it is 255 it stays:
// the green pen turns white into green and black into magenta. A second pass over the same pixels
// restores them, so two markers must not share a column.
void DrawNotXorMarker(wxImage& image, const HistogramPlot& plot, int v)
{
    const int top = plot.plot.y, bottom = plot.plot.GetBottom() + 1 + ScaleByDpiX(16);
    unsigned char* data = image.GetData();
    const int w = image.GetWidth(), h = image.GetHeight();
    // NOT-XOR with a pen of colour c: every channel becomes ~(dst ^ c).
    auto line = [&](int x, const unsigned char pen[3]) {
        // A column outside the picture is dropped, which also covers markers at the plot's ends.
        if (x < 0 || x >= w) return;
        for (int y = std::max(0, top); y < std::min(h, bottom); ++y) {
            // wxImage keeps its rows top down without padding, three bytes to a pixel.
            unsigned char* p = data + (static_cast<std::size_t>(y) * w + x) * 3;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(~(p[c] ^ pen[c]));
        }
    };
    static const unsigned char green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    // The lines stand 2 pixels left and 1 pixel right of the level, so the curve at the level
    // itself stays visible.
    line(plot.X(v) - 2, green);
    line(plot.X(v) + 1, blue);
}

CPlotCtrlBase::CPlotCtrlBase(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(ScaleByDpiX(520), ScaleByDpiX(180)))
{
    // wx then does not erase the background before painting; the paint handler covers the whole
    // client area in one go, which avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxImage picture = Render();
        if (picture.IsOk()) dc.DrawBitmap(wxBitmap(picture), 0, 0);
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // Laid out here as well as in Render, so the mouse handlers measure against the new size
        // before the next paint.
        m_plot.Layout(GetClientSize());
        Refresh(false);
        e.Skip();
    });
    m_plot.Layout(GetClientSize());
}

wxImage CPlotCtrlBase::Render()
{
    const wxSize client = GetClientSize();
    // A window without area gives an invalid image, which the paint handler tests for.
    if (client.x <= 0 || client.y <= 0) return wxImage();
    m_plot.Layout(client);
    wxBitmap buffer(client);
    bool drawn = false;
    {
        // The inner block ends the DC's life, and with it its hold on the bitmap, before the
        // bitmap is converted.
        wxMemoryDC dc(buffer);
        const int* histograms[4];
        Histograms(histograms);
        drawn = m_plot.Draw(dc, client, m_mode, histograms);
    }
    wxImage image = buffer.ConvertToImage();
    // The markers work on RGB bytes, so they come after the conversion.
    if (drawn) Markers(image);
    return image;
}

CRangeCtrl::CRangeCtrl(wxWindow* parent, int id, RangeParams* params) : CPlotCtrlBase(parent, id), m_params(params)
{
    m_mode = params->grey ? 1 : 4;
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { MouseDown(e.GetPosition()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { MouseMove(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { MouseUp(); });
    // The capture is already gone here, so only the drag is ended; releasing the mouse again would
    // be an error.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_kind = 0; });
}

void CRangeCtrl::Histograms(const int* out[4]) const
{
    // The order matches the pens in Draw. The pointers lead into the parameter block, which
    // therefore has to outlive the control.
    out[0] = m_params->luminance, out[1] = m_params->red, out[2] = m_params->green, out[3] = m_params->blue;
}

void CRangeCtrl::Markers(wxImage& image) const
{
    DrawNotXorMarker(image, m_plot, m_low);
    // Equal ends would draw the same lines twice and cancel them out, so the second marker moves
    // one level on. This shift is only for drawing; m_high keeps its value.
    DrawNotXorMarker(image, m_plot, m_low == m_high ? m_high + 1 : m_high);
}

void CRangeCtrl::WriteEdits()
{
    // ChangeValue raises no wxEVT_TEXT, so EditChanged is not entered from here.
    if (m_lowEdit) m_lowEdit->ChangeValue(wxString::Format("%d", m_low));
    if (m_highEdit) m_highEdit->ChangeValue(wxString::Format("%d", m_high));
    if (wxWindow* dialog = GetParent()) {
        SyncSpin(dialog, CRangeDlg::LowSpin, m_low);
        SyncSpin(dialog, CRangeDlg::HighSpin, m_high);
    }
}

void CRangeCtrl::Changed()
{
    // The pair is stored before the callback runs, since the callback gets nothing but the block.
    m_params->low = m_low;
    m_params->high = m_high;
    if (m_params->change) m_params->change(m_params);
}

void CRangeCtrl::TakeValue(int which, int value)
{
    int& target = which == 0 ? m_low : m_high;
    // An unchanged value ends here, without a repaint or a callback.
    if (target == value) return;
    target = value;
    // Keeps low at or below high. With 50 and 100, typing 120 as low gives 120 and 100, which are
    // swapped to 100 and 120, and both edits are rewritten to match.
    if (m_high < m_low) {
        std::swap(m_low, m_high);
        WriteEdits();
    }
    Repaint();
    Changed();
}

void CRangeCtrl::MouseDown(wxPoint p)
{
    if (m_mode != 1 && m_mode != 4) return;
    // A press is ignored while any window of the program holds the mouse.
    if (wxWindow::GetCapture()) return;
    const bool inPlot = p.y >= m_plot.plot.y && p.y <= m_plot.plot.GetBottom();
    auto near = [&](int v) { return inPlot && p.x >= m_plot.X(v) - 4 && p.x <= m_plot.X(v) + 4; };
    m_kind = 0;
    // Low is tested first, so it wins when both markers are within reach.
    if (near(m_low)) {
        m_kind = 1;
    } else if (near(m_high)) {
        m_kind = 2;
    } else {
        if (m_high < m_low) std::swap(m_low, m_high);
        if (p.x > m_plot.X(m_low) && p.x < m_plot.X(m_high)) {
            m_kind = 3;
            // A drag of the whole pair is measured from this starting point and not from the last
            // move, so rounding does not add up.
            m_startX = p.x, m_startLow = m_low, m_startHigh = m_high;
        }
    }
    // Captured so that moves and the release still arrive when the pointer leaves the control.
    if (m_kind) CaptureMouse();
}

void CRangeCtrl::MouseMove(wxPoint p)
{
    if (m_mode != 1 && m_mode != 4) return;
    // Without a drag the move only chooses the cursor for what a press here would take hold of.
    if (!m_kind) {
        const bool zone = std::abs(p.x - m_plot.X(m_low)) <= 4 || std::abs(p.x - m_plot.X(m_high)) <= 4;
        const bool between = p.x > m_plot.X(std::min(m_low, m_high)) && p.x < m_plot.X(std::max(m_low, m_high));
        SetCursor(wxCursor(zone ? wxCURSOR_SIZEWE : between ? wxCURSOR_SIZING : wxCURSOR_ARROW));
        return;
    }
    const int low = m_low, high = m_high;
    // The pointer is held inside the plot in software, as a clipped cursor would be.
    const int x = std::clamp(p.x, m_plot.plot.x, m_plot.plot.GetRight() + 1);
    if (m_kind == 1) {
        // The clamp above lets x reach one pixel past GetRight(), without which 255 could not be
        // dragged to: for a width of 510, 509 / 2 is cut to 254, and 510 / 2 is 255.
        m_low = m_plot.Value(x);
        // When the dragged end passes the other, the pair is swapped and the drag goes over to the
        // other end, so the pointer keeps the marker it holds. Low 50 dragged past high 100 to 120
        // leaves 100 and 120, now dragging high.
        if (m_high < m_low) std::swap(m_low, m_high), m_kind = 2;
    } else if (m_kind == 2) {
        m_high = m_plot.Value(x);
        if (m_high < m_low) std::swap(m_low, m_high), m_kind = 1;
    } else {
        // The shift is limited as a whole, so the pair keeps its width at the ends: 100 to 200 can
        // move down by at most 100 and up by at most 55.
        const int d = std::clamp(static_cast<int>((p.x - m_startX) / m_plot.xs), -m_startLow, 255 - m_startHigh);
        m_low = m_startLow + d;
        m_high = m_startHigh + d;
    }
    // Moves within the same level end here, so the callback runs only for a real change.
    if (low == m_low && high == m_high) return;
    Repaint();
    Changed();
    WriteEdits();
}

void CRangeCtrl::MouseUp()
{
    // wx allows ReleaseMouse only to the window that has the capture, which may have been lost
    // meanwhile.
    if (m_kind && HasCapture()) ReleaseMouse();
    m_kind = 0;
}

CRangeDlg::CRangeDlg(wxWindow* parent, RangeParams* params)
    : wxDialog(parent, wxID_ANY, "Range", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_params(params)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto edit = [&](int id, int spinId, const char* label, int value) {
        row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        auto* e = new wxTextCtrl(this, id, wxString::Format("%d", value), wxDefaultPosition, wxSize(56, -1));
        e->SetMaxLength(3);
        row->Add(e, 0, wxALIGN_CENTER_VERTICAL);
        row->Add(AddSpin(this, spinId, id, value), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
        return e;
    };
    wxTextCtrl* low = edit(LowEdit, LowSpin, "Low:", params->low);
    wxTextCtrl* high = edit(HighEdit, HighSpin, "High:", params->high);
    for (auto [id, label] :
         {std::pair<int, const char*>{Update, "Update"}, {Reset, "Reset"}, {BestFit, "Best Fit"}, {Invert, "Invert"}})
        row->Add(new wxButton(this, id, label), 0, wxRIGHT, 4);
    top->Add(row, 0, wxALL, 8);
    m_control = new CRangeCtrl(this, Control, params);
    top->Add(m_control, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_RANGE");
    // A button whose callback was not given is hidden; the click handlers test for it again.
    if (!params->bestFit) ShowDlgItem(this, BestFit, FALSE);
    if (!params->invert) ShowDlgItem(this, Invert, FALSE);
    m_control->SetEdits(low, high);
    m_control->SetValues(params->low, params->high);
    m_control->Refresh(false);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { EditChanged(0); }, LowEdit);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { EditChanged(1); }, HighEdit);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // A range that is already full needs no new preview. Otherwise the control and edits
            // are set first, and the change callback runs once for both ends.
            if (m_control->Low() == 0 && m_control->High() == 255) return;
            m_control->SetValues(0, 255);
            m_control->WriteEdits();
            m_control->Refresh(false);
            m_params->low = 0, m_params->high = 255;
            if (m_params->change) m_params->change(m_params);
        },
        Reset);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (!m_params->bestFit) return;
            // The callback leaves its pair in the parameter block, from where the control and
            // edits take it. The change callback is not called here.
            m_params->bestFit(m_params);
            m_control->SetValues(m_params->low, m_params->high);
            m_control->WriteEdits();
            m_control->Refresh(false);
        },
        BestFit);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (m_params->invert) m_params->invert(m_params);
        },
        Invert);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (m_params->update) m_params->update(m_params);
        },
        Update);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Cancel has no such handler, and after it the block still holds the last previewed
            // pair, so the caller must go by the modal result.
            m_params->low = m_control->Low(), m_params->high = m_control->High();
            EndModal(wxID_OK);
        },
        wxID_OK);
    CentreOnParent();
    // Set last, so that text events raised while the dialog is being built do not reach the
    // control.
    m_initialised = true;
}

void CRangeDlg::EditChanged(int which)
{
    if (!m_initialised) return;
    const int id = which == 0 ? LowEdit : HighEdit;
    const int value = EditValue(this, id);
    const int current = which == 0 ? m_control->Low() : m_control->High();
    // An emptied or unusable edit goes straight back to the control's value.
    if (value < 0) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(this, id)))
            edit->ChangeValue(wxString::Format("%d", current));
        return;
    }
    // The spin has to be set before TakeValue: if that swaps the pair it rewrites both spins, and
    // setting this one afterwards would put the unswapped value back.
    SyncSpin(this, which == 0 ? LowSpin : HighSpin, value);
    m_control->TakeValue(which, value);
}

CThresholdCtrl::CThresholdCtrl(wxWindow* parent, int id, ThresholdParams* params)
    : CPlotCtrlBase(parent, id), m_params(params)
{
    // The flag is the reverse of the range block's grey: color chooses the four curves here.
    m_mode = params->color ? 4 : 1;
    m_threshold = params->threshold;
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { MouseDown(e.GetPosition()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { MouseMove(e.GetPosition()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { MouseUp(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

void CThresholdCtrl::Histograms(const int* out[4]) const
{
    out[0] = m_params->luminance, out[1] = m_params->red, out[2] = m_params->green, out[3] = m_params->blue;
}

void CThresholdCtrl::Markers(wxImage& image) const { DrawNotXorMarker(image, m_plot, m_threshold); }

void CThresholdCtrl::TakeValue(int value)
{
    if (value == m_threshold) return;
    m_threshold = value;
    Repaint();
    // Stored before apply runs, which reads the threshold from the block. Typing and dragging both
    // come through here.
    m_params->threshold = value;
    if (m_params->apply) m_params->apply(m_params);
}

void CThresholdCtrl::MouseDown(wxPoint p)
{
    if ((m_mode != 1 && m_mode != 4) || wxWindow::GetCapture()) return;
    const bool inPlot = p.y >= m_plot.plot.y && p.y <= m_plot.plot.GetBottom();
    // Only a press within 4 pixels of the marker starts a drag; a click elsewhere does not move
    // the threshold.
    if (inPlot && std::abs(p.x - m_plot.X(m_threshold)) <= 4) {
        m_dragging = true;
        CaptureMouse();
    }
}

void CThresholdCtrl::MouseMove(wxPoint p)
{
    if (m_mode != 1 && m_mode != 4) return;
    if (!m_dragging) {
        SetCursor(wxCursor(std::abs(p.x - m_plot.X(m_threshold)) <= 4 ? wxCURSOR_SIZEWE : wxCURSOR_ARROW));
        return;
    }
    const int t = m_plot.Value(std::clamp(p.x, m_plot.plot.x, m_plot.plot.GetRight() + 1));
    if (t == m_threshold) return;
    TakeValue(t);
    // TakeValue leaves the edit and spin alone, so a drag has to bring them up to date itself.
    if (m_edit) m_edit->ChangeValue(wxString::Format("%d", t));
    if (GetParent()) SyncSpin(GetParent(), CThresholdDlg::Spin, t);
}

void CThresholdCtrl::MouseUp()
{
    if (m_dragging && HasCapture()) ReleaseMouse();
    m_dragging = false;
}

CThresholdDlg::CThresholdDlg(wxWindow* parent, ThresholdParams* params)
    : wxDialog(parent, wxID_ANY, "Binary", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_params(params)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Threshold:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* edit =
        new wxTextCtrl(this, Edit, wxString::Format("%d", params->threshold), wxDefaultPosition, wxSize(56, -1));
    edit->SetMaxLength(3);
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(AddSpin(this, Spin, Edit, params->threshold), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    row->Add(new wxButton(this, BestFit, "Best Fit"));
    top->Add(row, 0, wxALL, 8);
    m_control = new CThresholdCtrl(this, Control, params);
    top->Add(m_control, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    SetMinSize(wxSize(550, 160));
    lingrel_dialog(this, "IDD_THRESHOLD");
    if (!params->automatic) ShowDlgItem(this, BestFit, FALSE);
    m_control->SetEdit(edit);
    m_control->Refresh(false);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { EditChanged(); }, Edit);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { TakeBestFit(); }, BestFit);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Makes the control's value the final one in the block before the dialog closes.
            m_params->threshold = m_control->Threshold();
            EndModal(wxID_OK);
        },
        wxID_OK);
    CentreOnParent();
    m_initialised = true;
    // The dialog opens at the automatic threshold, already shown in the view.
    TakeBestFit();
}

void CThresholdDlg::TakeBestFit()
{
    if (!m_params->automatic) return;
    // The callback puts its threshold into the block, and the control, edit and spin are then set
    // from there. This does not go through TakeValue, so apply is not called on top of it.
    m_params->automatic(m_params);
    m_control->SetThreshold(m_params->threshold);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(this, Edit)))
        edit->ChangeValue(wxString::Format("%d", m_params->threshold));
    SyncSpin(this, Spin, m_params->threshold);
    m_control->Refresh(false);
}

void CThresholdDlg::EditChanged()
{
    if (!m_initialised) return;
    const int value = EditValue(this, Edit);
    // Restoring the old text with ChangeValue sends no event, so this method is not entered a
    // second time.
    if (value < 0) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(this, Edit)))
            edit->ChangeValue(wxString::Format("%d", m_control->Threshold()));
        return;
    }
    SyncSpin(this, Spin, value);
    m_control->TakeValue(value);
}
