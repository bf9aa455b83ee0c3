/*
 * Selects pixels by a low and a high limit on each of three channels, RGB or HSV, set against a
 * histogram. The edits, the spin buttons and SetLimits all change the shared low and high arrays;
 * Apply then passes them to the engine, which paints the selection into the view's image. The
 * arrays follow the channel list, blue or hue first, while the engine's words run the other way,
 * hence the many 2 - i indexes. Closing by Finish or CloseForView undoes the painting before the
 * view is let go.
 */
#include "analysis/CountHistogramDlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>

#include "analysis/CountOptionsDlg.h"
#include "analysis/CountWindows.h"
#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/Messages.h"
#include "ui/NotifyingEdits.h"
#include "ui/TypedMessages.h"
#include "view/ScopeView.h"
#include "win/Profile.h"

namespace {
int HistogramProfileInt(const wchar_t* key, int fallback)
{
    return static_cast<int>(CountProfile().GetProfileInt(L"CountHistogramDlg", key, fallback));
}

// Writes "%u" of the value only when the control shows another text, so that the caret of
// an edit being typed in does not jump.
void SetHistogramItemUIntIfChanged(wxWindow* dialog, int id, unsigned value)
{
    const wxString text = wxString::Format("%u", value);
    if (GetDlgItemText(dialog, id) != text) SetDlgItemText(dialog, id, text);
}
} // namespace

CCountHistogramDlg::CCountHistogramDlg(CScopeView* view, bool rgbMode, PackedDib image,
                                       const CountHistogramInit* existing)
    : wxDialog(view, wxID_ANY, "Histogram"), rgb(rgbMode), m_view(view)
{
    m_tool.dialog = this;
    if (existing) {
        // The mode of the existing count overrides the rgbMode argument.
        rgb = existing->rgb;
        m_engine = existing->engine;
        for (int c = 0; c < 3; ++c) {
            // Reverses the engine's order and clamps before narrowing to 16 bits: limits 10, 20,
            // 30 arrive as low[0] = 30, low[1] = 20, low[2] = 10, and -1 becomes 0 instead of
            // 65535.
            low[c] = static_cast<std::uint16_t>(std::clamp(existing->low[2 - c], 0, 255));
            high[c] = static_cast<std::uint16_t>(std::clamp(existing->high[2 - c], 0, 255));
        }
        values = existing->values;
        values.outline = CountClamp3(values.outline);
        values.shape = CountClamp3(values.shape);
        values.settings.labelMethod = CountClamp3(values.settings.labelMethod);
    } else {
        values = LoadCountOptions();
        // LoadCountOptions does not set the preview colour, so it comes from this dialog's own
        // section, in time for Build to use it.
        values.secondColor = static_cast<COLORREF>(HistogramProfileInt(L"zcolor", static_cast<int>(RGB(0, 255, 0))));
        m_engine = IpexCountCreate(image, rgb ? CountRgbRanges : CountHsvRanges);
        m_ownsEngine = true;
    }
    Build(existing != nullptr);
    // Build has just set the box from the profile; an existing count replaces that with its own
    // state. The graph copies the box last, so it follows whichever won.
    if (existing) CheckDlgButton(this, ShowAll, existing->showAll ? BST_CHECKED : BST_UNCHECKED);
    graph->showAll = IsDlgButtonChecked(this, ShowAll) == BST_CHECKED;
}

CCountHistogramDlg::~CCountHistogramDlg()
{
    // An engine passed in through existing leaves m_ownsEngine at the value it had before, so only
    // one created here is marked for freeing.
    if (m_ownsEngine) IpexCountFree(m_engine);
}

void CCountHistogramDlg::Build(bool existing)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* lowEdit = new CMFCEditWithReturn(this, LowEdit, wxDefaultPosition, wxSize(50, -1));
    // Makes the edit send EditReturned, the message through which typed limits reach TypedLimit.
    lowEdit->m_notifyReturn = true;
    lowEdit->SetMaxLength(3);
    auto* highEdit = new CMFCEditWithReturn(this, HighEdit, wxDefaultPosition, wxSize(50, -1));
    highEdit->m_notifyReturn = true;
    highEdit->SetMaxLength(3);
    auto* lowSpin = new wxSpinButton(this, LowSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    auto* highSpin = new wxSpinButton(this, HighSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    lowSpin->SetRange(0, 255);
    highSpin->SetRange(0, 255);
    auto* choice = new wxChoice(this, Channel);
    if (rgb)
        for (const char* key : {"ids_blue", "ids_green", "ids_red"}) choice->Append(wxString(lingrel_string(key)));
    else
        for (const char* key : {"ids_hue", "ids_sat", "ids_counthisv"}) choice->Append(wxString(lingrel_string(key)));
    row->Add(choice, 0, wxRIGHT, 6);
    row->Add(lowEdit, 0);
    row->Add(lowSpin, 0, wxRIGHT, 6);
    row->Add(highEdit, 0);
    row->Add(highSpin, 0, wxRIGHT, 6);
    row->Add(new wxCheckBox(this, ShowAll, "Show All"), 0, wxALIGN_CENTER_VERTICAL);
    graph = new CHistogramGraph(this, Graph, wxDefaultPosition, wxSize(300, 150), this);
    top->Add(graph, 1, wxEXPAND | wxALL, 8);
    top->Add(row, 0, wxLEFT | wxRIGHT, 8);
    top->Add(new wxStaticText(this, Readout, "", wxDefaultPosition, wxSize(160, -1)), 0, wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_preview = new CColorButton(this, PreviewColor, wxColour(0, 255, 0), 8);
    buttons->Add(m_preview, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, Options, "Options..."), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
    top->Add(buttons, 0, wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_HISTORGRAM");
    m_preview->SetColor(CountColour(values.secondColor));

    float tables[4][256] = {};
    float histograms[768] = {};
    std::int32_t peaks[3] = {0, 0, 0};
    if (rgb)
        IpexCountRgbHistograms(m_engine, histograms, peaks);
    else
        IpexCountHsvHistograms(m_engine, histograms, peaks);
    // The three histograms lie end to end, 256 floats each, and go to tables 1 to 3; for t = 1,
    // entries 256 to 511 land in tables[2]. Table 0 stays all zero.
    for (int t = 0; t < 3; ++t) std::memcpy(tables[t + 1], histograms + 256 * t, sizeof(tables[0]));
    // A new count takes its upper limits from the numbers returned with the histograms, again in
    // reverse order. An existing count keeps the limits it came with.
    if (!existing)
        for (int c = 0; c < 3; ++c) high[c] = static_cast<std::uint16_t>(std::clamp(peaks[2 - c], 0, 255));
    graph->active = true;
    graph->SetData(tables);
    // RGB and HSV remember their channel under separate keys. The clamp matters because channel
    // indexes low and high in Apply.
    channel = CountClamp3(HistogramProfileInt(rgb ? L"RgbChannel" : L"HsvChannel", 0));
    graph->channel = channel;
    choice->SetSelection(channel);
    Apply();
    CheckDlgButton(this, ShowAll, HistogramProfileInt(L"ShowAll", 1) ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(this, Readout, wxString::Format("%s: ", rgb ? "RGB" : "HSV"));
    // A reopened count has nothing to confirm until a limit, the colour or an option changes; a
    // new one can be accepted as it stands.
    if (existing) EnableDlgItem(this, IDOK, FALSE);

    ui::BindMessage<EditReturned>(this, [this](const EditReturned& returned) {
        if (returned.id == LowEdit || returned.id == HighEdit) TypedLimit(returned.id == LowEdit);
    });
    Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        const bool lowSide = e.GetId() == LowSpin;
        // The text is written first because TypedLimit reads the number from the edit, not from
        // the event.
        SetDlgItemText(this, lowSide ? LowEdit : HighEdit, wxString::Format("%d", e.GetPosition()));
        TypedLimit(lowSide);
    });
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent& e) { SelectChannel(e.GetSelection()); }, Channel);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent& e) {
            graph->showAll = e.IsChecked();
            graph->Refresh(false);
        },
        ShowAll);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case PreviewColor:
            if (e.GetClientData()) {
                // The colour is stored before Apply, which takes it from values and not from the
                // button.
                values.secondColor = CountColorref(m_preview->GetColor());
                EnableDlgItem(this, IDOK, TRUE);
                Apply();
            }
            e.Skip();
            return;
        case Options:
            RunOptions();
            return;
        case wxID_OK:
            Confirm();
            return;
        case wxID_CANCEL:
            CancelDialog();
            return;
        default:
            e.Skip();
        }
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelDialog(); });
}

// Copies all four entries, though the channels use only 0 to 2, so that SetLimits can compare and
// store whole arrays.
int CCountHistogramDlg::GetLimits(std::uint16_t outLow[4], std::uint16_t outHigh[4])
{
    std::copy(low, low + 4, outLow);
    std::copy(high, high + 4, outHigh);
    return 1;
}

int CCountHistogramDlg::SetLimits(std::uint16_t newLow[4], std::uint16_t newHigh[4])
{
    // Unchanged limits return early, which spares the engine call and the repaint and leaves OK as
    // it is.
    if (std::equal(newLow, newLow + 4, low) && std::equal(newHigh, newHigh + 4, high)) return 1;
    std::copy(newLow, newLow + 4, low);
    std::copy(newHigh, newHigh + 4, high);
    EnableDlgItem(this, IDOK, TRUE);
    Apply();
    return 1;
}

// Brings the edits and the view's picture in line with the limits. The edits come first, so they
// are right even when there is no view to paint.
void CCountHistogramDlg::Apply()
{
    SetHistogramItemUIntIfChanged(this, LowEdit, low[channel]);
    SetHistogramItemUIntIfChanged(this, HighEdit, high[channel]);
    if (!m_view) return;
    CountParams p{};
    for (int i = 0; i < 3; ++i) {
        p.channel[i] = low[2 - i];
        // The engine takes a start and a width, not two ends: blue limits 40 and 100 are low[0]
        // and high[0] and become channel[2] = 40 and spread[2] = 60.
        p.spread[i] = static_cast<std::int32_t>(high[2 - i]) - static_cast<std::int32_t>(low[2 - i]);
    }
    p.selectionColor[0] = GetBValue(values.secondColor);
    p.selectionColor[1] = GetGValue(values.secondColor);
    p.selectionColor[2] = GetRValue(values.secondColor);
    IpexCountSelectChannelRanges(m_engine, m_view->Document().Image(), p);
    CountRefreshViewDisplay(m_view);
}

void CCountHistogramDlg::TypedLimit(bool lowEdit)
{
    BOOL ok = FALSE;
    const UINT typed = GetDlgItemInt(this, lowEdit ? LowEdit : HighEdit, &ok, FALSE);
    if (!ok) return;
    // Limited before the cast: 999 fits the three characters of the edit and becomes 255.
    const auto value = static_cast<std::uint16_t>(std::min<UINT>(typed, 255));
    std::uint16_t newLow[4], newHigh[4];
    GetLimits(newLow, newHigh);
    std::uint16_t& lo = newLow[channel];
    std::uint16_t& hi = newHigh[channel];
    if (lowEdit) {
        lo = value;
        // A low limit typed above the high one swaps roles with it, so the range stays ordered:
        // with 50 to 100 in force, typing 120 gives 100 to 120. The high side mirrors this, where
        // typing 30 gives 30 to 50.
        if (value > hi) lo = hi, hi = value;
    } else {
        hi = value;
        if (value < lo) hi = lo, lo = value;
    }
    // Worked out before SetLimits, which overwrites the arrays it is compared with.
    const bool changed = !std::equal(newLow, newLow + 4, low) || !std::equal(newHigh, newHigh + 4, high);
    SetLimits(newLow, newHigh);
    // A clamped value that changed no limit still shows the level in force.
    SetHistogramItemUIntIfChanged(this, LowEdit, low[channel]);
    SetHistogramItemUIntIfChanged(this, HighEdit, high[channel]);
    if (changed) graph->Refresh(false);
}

void CCountHistogramDlg::SelectChannel(int index)
{
    // Also drops the -1 that a choice reports when nothing is selected.
    if (index < 0 || index > 2) return;
    channel = index;
    graph->channel = index;
    CountProfile().WriteProfileInt(L"CountHistogramDlg", rgb ? L"RgbChannel" : L"HsvChannel", index);
    // The limits themselves do not change here; the call is needed to show those of the new
    // channel in the edits.
    Apply();
    graph->Refresh(false);
}

void CCountHistogramDlg::ShowPixelValue(std::uint32_t value)
{
    const char* name = rgb ? "RGB" : "HSV";
    if (value >= 0x1000000u) {
        SetDlgItemText(this, Readout, wxString::Format("%s: ", name));
        return;
    }
    // RGB pixels carry red in the low byte, HSV pixels carry hue in the third, so the print order
    // differs: 0x0A141E reads as RGB 30, 20, 10 but as HSV 10, 20, 30.
    const unsigned b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF;
    if (rgb)
        SetDlgItemText(this, Readout, wxString::Format("RGB: %u, %u, %u", b0, b1, b2));
    else
        SetDlgItemText(this, Readout, wxString::Format("HSV: %u, %u, %u", b2, b1, b0));
}

void CCountHistogramDlg::RunOptions()
{
    if (RunCountToolOptions(this, m_view, values, optionsOpen)) EnableDlgItem(this, IDOK, TRUE);
}

void CCountHistogramDlg::Confirm()
{
    win::Profile& p = CountProfile();
    // Show All and the colour are saved on OK only, unlike the channel, which SelectChannel saves
    // at once.
    p.WriteProfileInt(L"CountHistogramDlg", L"ShowAll", IsDlgButtonChecked(this, ShowAll) == BST_CHECKED);
    p.WriteProfileInt(L"CountHistogramDlg", L"zcolor", static_cast<int>(CountColorref(m_preview->GetColor())));
    confirmed = true;
    Finish();
}

void CCountHistogramDlg::CancelDialog() { Finish(); }

// Selects the full range 0 to 255 on all three channels, which brings the source pixels back. The
// widths must be set, since a width of 0 would mean level 0 alone.
void CCountHistogramDlg::RestoreSource()
{
    if (!m_view) return;
    CountParams p{};
    for (int i = 0; i < 3; ++i) p.spread[i] = 255;
    IpexCountSelectChannelRanges(m_engine, m_view->Document().Image(), p);
}

void CCountHistogramDlg::Finish()
{
    // Later closes stop here, so the view is told of the end only once.
    if (m_finished) return;
    m_finished = true;
    if (CScopeView* view = m_view) {
        // The picture is restored and redrawn before the view hears the result, so the preview is
        // gone when it goes on.
        RestoreSource();
        CountRefreshViewDisplay(view);
        view->Counting().EndCountHistogramDlg(confirmed);
        m_view = nullptr;
    }
    wxDialog::Destroy();
}

// Closes without calling EndCountHistogramDlg or redrawing. The source is restored while m_view is
// still set, and m_finished then turns a later Finish into a no-op.
void CCountHistogramDlg::CloseForView()
{
    if (!m_finished) RestoreSource();
    m_view = nullptr;
    m_finished = true;
    wxDialog::Destroy();
}

// Gives the lower and upper corner of the selected ranges in the engine's order: low limits 10,
// 20, 30 come out in first as 30, 20, 10.
void CCountHistogramDlg::ToolHandle::SelectionPoints(std::int32_t first[3], std::int32_t second[3]) const
{
    for (int i = 0; i < 3; ++i) {
        first[i] = dialog->low[2 - i];
        second[i] = dialog->high[2 - i];
    }
}
