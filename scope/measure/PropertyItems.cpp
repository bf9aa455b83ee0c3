/*
 * Supplies the rows of the property grids with names, option lists and three row classes. An
 * option's value is its position in its list, so LabelChoices, LabelIndex and LabelModeAt must
 * keep the same order: the kind's modes first, "none" last. The line-style and arrow rows are
 * number lists that paint a sample for each option. The colour row keeps its automatic choice in
 * two places, the value and the "Automatic" attribute, and IsAutomatic needs both to agree. Its
 * button opens a pop-up whose choice comes back through ChooseFromPopup.
 */
#include "measure/PropertyItems.h"

#include "measure/MeasureSamples.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/PropertyPane.h"
#include "measure/Shape.h"
#include "ui/ColorButton.h"
#include "ui/ScreenDpi.h"

#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>

namespace {

// The row classes pass an empty value array beside these labels, so wx gives each option its
// position as value: "3" stands for 3.
wxArrayString NumberChoices(int count)
{
    wxArrayString labels;
    for (int i = 0; i < count; ++i) labels.Add(wxString::Format("%d", i));
    return labels;
}

COLORREF WindowColour() { return RefFromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)); }

} // namespace

// The translated name of an item type; "%s1"/"%s2" of the arrow name for the two ends.
wxString PropertyItemName(int type)
{
    static const char* const keys[27] = {
        "ids_lsize",    "ids_linewidth",  "ids_linecolor",  "ids_linestyle",  "ids_fill",       "ids_fillcolor",
        "ids_arrow",    "ids_arrow",      "ids_font",       "ids_textcolor",  "ids_textalign",  "ids_lframe",
        "ids_mline",    "ids_mlinewidth", "ids_mlinecolor", "ids_mlinestyle", "ids_edittext",   "ids_labeltype",
        "ids_fontsize", "ids_sheet5",     "ids_lbkclr",     "ids_ltrans",     "ids_fontweight", "ids_name",
        "ids_arrow",    "ids_arrow",      "ids_rotate"};
    // The range test has to come before the lookup, since keys has just the entries 0..26.
    if (type < 0 || type > 26) return wxString();
    wxString name(MeasureString(keys[type]));
    // Types 6 and 7 share one key, and the digit tells the two ends apart. Types 24 and 25 use
    // that key too but get no digit.
    if (type == 6) name += "1";
    if (type == 7) name += "2";
    return name;
}

// The largest value of a kind is one less than this count: 1 for kind 1, 2 for kind 2 and 5 for
// the rest.
int ArrowOptionCount(int kind) { return kind == 1 ? 2 : kind == 2 ? 3 : 6; }

wxPGChoices ComboChoices(int type)
{
    wxPGChoices choices;
    if (type == 10) {
        for (const char* key : {"ids_textleft", "ids_toolbarcenter", "ids_textright"}) choices.Add(MeasureString(key));
    } else if (type == 22) {
        for (const char* key : {"ids_fontweightnormal", "ids_fontweightbold", "ids_fontweightheavy"})
            choices.Add(MeasureString(key));
    } else {
        const wxString degree(MeasureString("ids_anglesym1"));
        // No values are given, so wx numbers the options by position: 270 degrees is stored as 3,
        // not as 270.
        for (int angle : {0, 90, 180, 270}) choices.Add(wxString::Format("%d", angle) + degree);
    }
    return choices;
}

// The label-type options: the kind's modes, then "none".
wxPGChoices LabelChoices(int kind)
{
    wxPGChoices choices;
    const LabelModeList modes = GetAcceptedLabelModes(kind);
    // The remainder keeps the caption index below 20 whatever the mode is.
    for (int i = 0; i < modes.count; ++i) choices.Add(wxString(LabelModeCaptions[modes.modes[i] % 20]), i);
    choices.Add(wxString(LabelModeCaptions[0]), modes.count);
    return choices;
}

// Mode 0 is answered before the search because "none" is not in the kind's list but sits behind
// it. With three modes it gives 3.
int LabelIndex(int kind, int mode)
{
    const LabelModeList modes = GetAcceptedLabelModes(kind);
    if (mode == 0) return modes.count;
    for (int i = 0; i < modes.count; ++i)
        if (modes.modes[i] == mode) return i;
    return 0;
}

int LabelModeAt(int kind, long index)
{
    const LabelModeList modes = GetAcceptedLabelModes(kind);
    // This test must precede the lookup, as modes.count is one past the last mode. With three
    // modes, index 3 gives 0, index 1 gives modes[1] and index 7 gives modes[0].
    if (index == modes.count) return 0;
    if (index < 0 || index > modes.count) return modes.count > 0 ? modes.modes[0] : 0;
    return modes.modes[index];
}

CMFCPropertyGridPropertyLineStyle::CMFCPropertyGridPropertyLineStyle(const wxString& label, int value)
    : wxEnumProperty(label, wxPG_LABEL, NumberChoices(5), wxArrayInt(), value)
{
}

wxSize CMFCPropertyGridPropertyLineStyle::OnMeasureImage(int) const { return wxSize(ScaleByDpiX(40), -1); }

void CMFCPropertyGridPropertyLineStyle::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data)
{
    // m_choiceItem is the option being drawn in the open list. It is negative when the row's own
    // cell is painted, and then the current value is drawn.
    const int style = data.m_choiceItem >= 0 ? data.m_choiceItem : static_cast<int>(GetValue().GetLong());
    DrawLineStyleSample(RGB(0, 0, 0), dc, WindowColour(), style, rect);
}

// The kind sets the length of the list and is kept for painting, where the same number can need
// another sample: value 0 of kind 1 draws sample 1.
CMFCPropertyGridPropertyLineArrow::CMFCPropertyGridPropertyLineArrow(const wxString& label, int kind, int value)
    : wxEnumProperty(label, wxPG_LABEL, NumberChoices(ArrowOptionCount(kind)), wxArrayInt(), value), m_kind(kind)
{
}

wxSize CMFCPropertyGridPropertyLineArrow::OnMeasureImage(int) const { return wxSize(ScaleByDpiX(40), -1); }

void CMFCPropertyGridPropertyLineArrow::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data)
{
    const int value = data.m_choiceItem >= 0 ? data.m_choiceItem : static_cast<int>(GetValue().GetLong());
    DrawArrowSample(dc, rect, RGB(0, 0, 0), WindowColour(), ArrowSampleStyle(m_kind, value));
}

CMFCPropertyGridColorProperty2::CMFCPropertyGridColorProperty2(const wxString& label, COLORREF value,
                                                               COLORREF automatic)
    : wxColourProperty(label, wxPG_LABEL, ColourFromRef(value)), m_automatic(automatic)
{
}

void CMFCPropertyGridColorProperty2::SelectAutomatic()
{
    // The automatic choice is the automatic colour marked as such; an edit replaces both.
    wxVariant v;
    v << ColourFromRef(m_automatic);
    SetValue(v);
    SetAttribute("Automatic", true);
}

// The attribute alone is not enough: a colour typed into the row changes the value and leaves the
// attribute set, so the colour must still match too.
bool CMFCPropertyGridColorProperty2::IsAutomatic() const
{
    if (!GetAttributeAsLong("Automatic", 0)) return false;
    wxColour c;
    c << GetValue();
    return c.IsOk() && RefFromColour(c) == m_automatic;
}

COLORREF CMFCPropertyGridColorProperty2::GetColorRef() const
{
    if (IsAutomatic()) return m_automatic;
    wxColour c;
    c << GetValue();
    return c.IsOk() ? RefFromColour(c) : m_automatic;
}

void CMFCPropertyGridColorProperty2::SetColorRef(COLORREF value)
{
    // Writing back the colour the row already shows keeps its automatic choice.
    if (value == GetColorRef()) return;
    wxVariant v;
    v << ColourFromRef(value);
    SetValue(v);
    // After this the row holds an ordinary choice, even if the new colour happens to equal the
    // automatic one.
    SetAttribute("Automatic", false);
}

const wxPGEditor* CMFCPropertyGridColorProperty2::DoGetEditorClass() const { return wxPGEditor_TextCtrlAndButton; }

bool CMFCPropertyGridColorProperty2::OnEvent(wxPropertyGrid* grid, wxWindow*, wxEvent& event)
{
    if (event.GetEventType() != wxEVT_BUTTON) return false;
    auto* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    ColorPopupChoices choices;
    choices.automaticLabel = wxString(MeasureString("ids_default"));
    // "Other..." runs the bar's colour dialog, ours unless the row asks for the system's.
    choices.otherLabel = wxString(MeasureString("ids_colorbuttonother"));
    // The callback keeps plain pointers to the row and the grid, so both must still exist when a
    // colour is chosen.
    choices.chosen = [this, grid](const wxColour& c, bool automatic) { ChooseFromPopup(grid, c, automatic); };
    choices.current = ColourFromRef(GetColorRef());
    auto* popup = new CMFCColorPopupMenuEx(grid, std::move(choices));
    wxWindow* anchor = button ? button : grid;
    popup->PopupBelow(wxRect(anchor->ClientToScreen(wxPoint(0, 0)), anchor->GetSize()));
    // False tells the grid that this event changed no value; ChooseFromPopup makes the change
    // itself.
    return false;
}

void CMFCPropertyGridColorProperty2::ChooseFromPopup(wxPropertyGrid* grid, const wxColour& colour, bool automatic)
{
    // Set before the value, because ChangePropertyValue runs the change handlers and IsAutomatic
    // must already answer for the new choice there.
    SetAttribute("Automatic", automatic);
    wxVariant v;
    v << (automatic ? ColourFromRef(m_automatic) : colour);
    // Through the grid, so that the change reaches its owner as a user's edit.
    if (grid)
        grid->ChangePropertyValue(this, v);
    else
        SetValue(v);
}
