/*
 * Builds a property grid over the shared drawing defaults and copies its values back when the page
 * is applied. The constructor makes one group for each entry in a table of shape kinds, then
 * groups for the scale bar, text and arrow. Each row is stored with a function that writes its
 * value to a setting and, optionally, one that puts a factory value into the row. Edits and the
 * Defaults button change only the grid; settings change in OnApply. The stored functions hold
 * references to the settings, which must therefore outlive the page.
 */
#include "measure/PropPage.h"

#include "lingrel/Lingrel.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/PropertyItems.h"
#include "measure/Text.h"
#include "ui/ScreenDpi.h"

#include <wx/button.h>
#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr COLORREF AutomaticFill = 0xC0C0C0;
// A COLORREF holds blue, green and red from the high byte to the low one, so 0x0000FF is red.
constexpr COLORREF AutomaticText = 0x0000FF;
constexpr COLORREF AutomaticBackground = 0xFFFFFF;

// Describes one group of the page. The flags decide which optional rows the constructor adds, so a
// kind can gain or lose its fill or second line here without touching the loop, except for the
// arrow rows, which go by position in the table.
struct KindGroup {
    const char* name;  // key, or the first key of "%s (%s)"
    const char* extra; // second key of "%s (%s)", or null
    int style;         // index into KindStyles
    // Selects the list of label choices and is also needed to translate between list positions and
    // label modes. It is separate from the style index.
    int labelKind;
    COLORREF automatic;
    // A label mode, not a position in the combo; LabelIndex converts it when Defaults is pressed.
    int factoryMode;
    bool fill;
    bool second;
    bool secondReset; // Defaults resets the second line (only the four-line kind)
};

// Groups 0..16 in their fixed order.
const KindGroup KindGroups[17] = {
    {"ids_point", nullptr, StylePoint, 0, 0xFF3E00, 1, false, false, false},
    {"ids_line", nullptr, StyleLine, 2, 0x0000FF, 2, false, false, false},
    {"ids_lined", nullptr, StyleLine3P, 2, 0x0000FF, 2, false, false, false},
    {"ids_line", "ids_multicon", StyleLineMulti, 19, 0x0000FF, 13, false, false, false},
    {"ids_parallel", nullptr, StyleParallel, 8, 0xC000FF, 4, false, true, false},
    {"ids_line4", nullptr, StyleParallel4, 14, 0x800080, 4, false, true, true},
    {"ids_vertical", nullptr, StyleVertical, 9, 0x008000, 2, false, true, false},
    {"ids_angle", nullptr, StyleAngle, 1, 0x00FFFF, 8, false, false, false},
    {"ids_rect", nullptr, StyleRectangle, 3, 0x805000, 9, true, false, false},
    {"ids_circle", nullptr, StyleCircle, 10, 0x00C0C0, 7, true, false, false},
    {"ids_arc", nullptr, StyleArc, 11, 0x00FFD2, 3, false, false, false},
    {"ids_annulus", nullptr, StyleAnnulus, 12, 0x00C0C0, 7, true, false, false},
    {"ids_twocircles", nullptr, StyleTwoCircle, 13, 0x00C027, 4, true, false, false},
    {"ids_ellipse", nullptr, StyleEllipse, 5, 0x0042FF, 9, true, false, false},
    {"ids_polygon", nullptr, StylePoly, 6, 0x508000, 9, true, false, false},
    {"ids_curve", "ids_randomcon", StyleCurve1, 16, 0x508000, 2, false, false, false},
    {"ids_curve", "ids_multicon", StyleCurve2, 17, 0x508000, 16, false, false, false},
};

wxString GroupName(const char* key, const char* extra)
{
    if (!extra) return wxString(MeasureString(key));
    // The "ss" argument matches the two wide strings passed to FormatWide. With the fallback
    // format, names A and B become "A (B)".
    const std::wstring format = CheckedFormatString("ids_unitandabbr", L"ss", L"%s (%s)");
    return wxString(FormatWide(format.c_str(), MeasureString(key).c_str(), MeasureString(extra).c_str()));
}

long IntOf(wxPGProperty* p) { return p->GetValue().GetLong(); }
// Both limits are inclusive. With limits 0 and 8, an entry of 12 is stored as 8, while the row
// itself is not rewritten.
std::int32_t Clamped(wxPGProperty* p, long lo, long hi)
{
    return static_cast<std::int32_t>(std::clamp(IntOf(p), lo, hi));
}
bool BoolOf(wxPGProperty* p) { return p->GetValue().GetBool(); }
// The cast is unchecked, so this and Automatic may only be given rows made as colour properties.
COLORREF ColourOf(wxPGProperty* p) { return static_cast<CMFCPropertyGridColorProperty2*>(p)->GetColorRef(); }
void Automatic(wxPGProperty* p) { static_cast<CMFCPropertyGridColorProperty2*>(p)->SelectAutomatic(); }
void SetInt(wxPGProperty* p, long v) { p->SetValue(v); }
// A combo's chosen option; 2 when none matches.
std::int32_t OptionOf(wxPGProperty* p)
{
    const long v = IntOf(p);
    // Also an unchecked cast: only enum rows may come here. The upper limit is taken from the
    // row's own choices.
    auto* e = static_cast<wxEnumProperty*>(p);
    return v >= 0 && v < static_cast<long>(e->GetChoices().GetCount()) ? static_cast<std::int32_t>(v) : 2;
}

// The factory text font: the menu font's pixel height, weight 400, the module's face.
LOGFONTW FactoryTextFont()
{
    LOGFONTW lf{};
    const wxFont menu = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // A negative LOGFONT height asks for a character height in pixels, and 0 would mean a default
    // size, so the menu height is held to at least 1. A 15 pixel menu font gives -15; without a
    // usable font the result is -16.
    lf.lfHeight = menu.IsOk() ? -std::max(menu.GetPixelSize().y, 1) : -16;
    lf.lfWeight = 400;
    lf.lfCharSet = 1; // DEFAULT_CHARSET
    std::memcpy(lf.lfFaceName, TextDefaults.logfont.lfFaceName, sizeof lf.lfFaceName);
    return lf;
}

} // namespace

CPropPage::CPropPage(wxWindow* parent) : COptionPage(parent, 546)
{
    grid = new wxPropertyGrid(this, 1548, wxDefaultPosition, wxSize(ScaleByDpiX(360), ScaleByDpiX(320)),
                              wxPG_SPLITTER_AUTO_CENTER | wxPG_DEFAULT_STYLE);
    auto* defaults = new wxButton(this, 1092, "&Defaults");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 6);
    sizer->Add(defaults, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_PROP");
    defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
    // An edit only marks the page as modified. The settings keep their old values until OnApply
    // runs.
    grid->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent&) { SetModified(); });

    auto addGroup = [this](const wxString& name) {
        // Both vectors grow together, so the returned index is valid in each. The internal names
        // g0, g1 and so on keep categories apart even where their visible names match.
        m_groups.push_back(grid->Append(new wxPropertyCategory(name, wxString::Format("g%zu", m_groups.size()))));
        m_rows.emplace_back();
        return static_cast<int>(m_groups.size()) - 1;
    };
    auto colourRow = [](int type, COLORREF value, COLORREF automatic) {
        return new CMFCPropertyGridColorProperty2(PropertyItemName(type), value, automatic);
    };
    // The stroke rows (width, colour, style) of a pen.
    auto addStroke = [&](int g, LOGPEN& pen, COLORREF automatic, int widthType, int colourType, int styleType,
                         bool reset) {
        // The closure refers to the LOGPEN that was passed in and runs long after this helper
        // returns, so callers must pass a pen from the settings, never a local copy. A null reset
        // makes Defaults leave the row alone.
        Add(
            g, new wxIntProperty(PropertyItemName(widthType), wxPG_LABEL, pen.lopnWidth.x),
            [&pen](wxPGProperty* p) { pen.lopnWidth.x = Clamped(p, 0, 8); },
            reset ? std::function<void(wxPGProperty*)>([](wxPGProperty* p) { SetInt(p, 0); }) : nullptr);
        Add(
            g, colourRow(colourType, pen.lopnColor, automatic),
            [&pen](wxPGProperty* p) { pen.lopnColor = ColourOf(p); },
            reset ? std::function<void(wxPGProperty*)>(Automatic) : nullptr);
        // The style is limited to 0..4 both when shown and when stored, so a stored 7 appears as 4
        // and is saved as 4 on the next apply.
        Add(
            g, new CMFCPropertyGridPropertyLineStyle(PropertyItemName(styleType), std::clamp<int>(pen.lopnStyle, 0, 4)),
            [&pen](wxPGProperty* p) { pen.lopnStyle = static_cast<UINT>(Clamped(p, 0, 4)); },
            reset ? std::function<void(wxPGProperty*)>([](wxPGProperty* p) { SetInt(p, 0); }) : nullptr);
    };
    auto addFill = [&](int g, std::int32_t& on, COLORREF& colour) {
        // The switch and the colour are separate rows, so turning the fill off keeps the chosen
        // colour. Defaults switches the fill off and selects the automatic colour.
        Add(
            g, new wxBoolProperty(PropertyItemName(4), wxPG_LABEL, on != 0),
            [&on](wxPGProperty* p) { on = BoolOf(p) ? 1 : 0; }, [](wxPGProperty* p) { p->SetValue(false); });
        Add(
            g, colourRow(5, colour, AutomaticFill), [&colour](wxPGProperty* p) { colour = ColourOf(p); }, Automatic);
    };
    auto addArrow = [&](int g, int type, int kind, std::int32_t& value) {
        // The number of options depends on the arrow kind, so the last valid index is the count
        // less one: with 5 options a stored 9 is shown as 4.
        Add(
            g,
            new CMFCPropertyGridPropertyLineArrow(PropertyItemName(type), kind,
                                                  std::clamp(value, 0, ArrowOptionCount(kind) - 1)),
            [&value, kind](wxPGProperty* p) { value = Clamped(p, 0, ArrowOptionCount(kind) - 1); },
            [](wxPGProperty* p) { SetInt(p, 0); });
    };

    for (int i = 0; i < 17; ++i) {
        const KindGroup& kg = KindGroups[i];
        // A reference into the shared table, not a copy, because the closures below write through
        // it when the page is applied.
        KindStyle& k = KindStyles[kg.style];
        const int g = addGroup(GroupName(kg.name, kg.extra));
        wxPGChoices labels = LabelChoices(kg.labelKind);
        // The closures capture kind and factory by value, since these locals are gone once the
        // loop pass ends.
        const int kind = kg.labelKind;
        const int factory = kg.factoryMode;
        // The row holds a position in the choice list while the setting holds a label mode, so
        // LabelIndex converts on the way in and LabelModeAt on the way out. The mode is stored in
        // 8 bits and has to fit 0..255.
        Add(
            g, new wxEnumProperty(PropertyItemName(17), wxPG_LABEL, labels, LabelIndex(kind, k.label)),
            [&k, kind](wxPGProperty* p) { k.label = static_cast<std::uint8_t>(LabelModeAt(kind, IntOf(p))); },
            [kind, factory](wxPGProperty* p) { SetInt(p, LabelIndex(kind, factory)); });
        // The point group has a size and a colour but no stroke rows, so it leaves the loop pass
        // early. The size is kept within 2..16 and Defaults sets 8.
        if (i == 0) {
            Add(
                g, new wxIntProperty(PropertyItemName(0), wxPG_LABEL, PointLen),
                [](wxPGProperty* p) { PointLen = Clamped(p, 2, 16); }, [](wxPGProperty* p) { SetInt(p, 8); });
            Add(
                g, colourRow(2, k.logpen.lopnColor, kg.automatic),
                [&k](wxPGProperty* p) { k.logpen.lopnColor = ColourOf(p); }, Automatic);
            continue;
        }
        addStroke(g, k.logpen, kg.automatic, 1, 2, 3, true);
        // The arrow rows are tied to positions 1 and 2 of KindGroups. Reordering that table would
        // attach them to other kinds.
        if (i == 1) {
            addArrow(g, 6, 0, LineArrow1);
            addArrow(g, 7, 0, LineArrow2);
        } else if (i == 2) {
            addArrow(g, 24, 2, Line3PArrow);
        }
        if (kg.fill) addFill(g, k.bBrush, k.logbrush.lbColor);
        // The second line gets an on/off row followed by its own three stroke rows. Unless
        // secondReset is set, Defaults leaves all four untouched.
        if (kg.second) {
            const bool reset = kg.secondReset;
            Add(
                g, new wxBoolProperty(PropertyItemName(12), wxPG_LABEL, k.blogpenx != 0),
                [&k](wxPGProperty* p) { k.blogpenx = BoolOf(p) ? 1 : 0; },
                reset ? std::function<void(wxPGProperty*)>([](wxPGProperty* p) { p->SetValue(true); }) : nullptr);
            addStroke(g, k.logpenx, kg.automatic, 13, 14, 15, reset);
            // Replaces the reset of the last row added, which is the style row from addStroke, so
            // the second line returns to style 2 instead of 0. Any row added between the two calls
            // would receive this reset by mistake.
            if (reset) m_rows[static_cast<std::size_t>(g)].back().reset = [](wxPGProperty* p) { SetInt(p, 2); };
        }
    }

    // 17: scale bar.
    ScalebarSettings& sb = ScalebarDefaults;
    int g = addGroup(wxString(MeasureString("ids_scalebar")));
    // The scale bar does not use addStroke: its width runs from 2 to 64 with a factory value of 8,
    // and it has no style row.
    Add(
        g, new wxIntProperty(PropertyItemName(1), wxPG_LABEL, sb.logpen.lopnWidth.x),
        [&sb](wxPGProperty* p) { sb.logpen.lopnWidth.x = Clamped(p, 2, 64); }, [](wxPGProperty* p) { SetInt(p, 8); });
    Add(
        g, colourRow(2, sb.logpen.lopnColor, 0x0000FF), [&sb](wxPGProperty* p) { sb.logpen.lopnColor = ColourOf(p); },
        Automatic);
    // The factory size is asked for when Defaults is pressed, not when the page is built.
    Add(
        g, new wxIntProperty(PropertyItemName(18), wxPG_LABEL, sb.fontSize),
        [&sb](wxPGProperty* p) { sb.fontSize = Clamped(p, 4, 144); },
        [](wxPGProperty* p) { SetInt(p, DefaultFontSize()); });
    wxPGChoices weights = ComboChoices(22);
    // The setting is a position in the weight list, 0..2, not a numeric font weight such as 400.
    Add(
        g, new wxEnumProperty(PropertyItemName(22), wxPG_LABEL, weights, std::clamp(sb.fnWeight, 0, 2)),
        [&sb](wxPGProperty* p) { sb.fnWeight = OptionOf(p); }, [](wxPGProperty* p) { SetInt(p, 0); });
    Add(
        g, colourRow(9, sb.color, AutomaticText), [&sb](wxPGProperty* p) { sb.color = ColourOf(p); }, Automatic);
    Add(
        g, new wxBoolProperty(PropertyItemName(21), wxPG_LABEL, sb.bkMode != 0),
        [&sb](wxPGProperty* p) { sb.bkMode = BoolOf(p) ? 1 : 0; }, [](wxPGProperty* p) { p->SetValue(true); });
    Add(
        g, colourRow(20, sb.bkColor, AutomaticBackground), [&sb](wxPGProperty* p) { sb.bkColor = ColourOf(p); },
        Automatic);
    wxPGChoices rotations = ComboChoices(26);
    // The rotation is stored as a position in the list, 0..3, not as an angle.
    Add(
        g, new wxEnumProperty(PropertyItemName(26), wxPG_LABEL, rotations, std::clamp(sb.rotate, 0, 3)),
        [&sb](wxPGProperty* p) { sb.rotate = Clamped(p, 0, 3); }, [](wxPGProperty* p) { SetInt(p, 0); });

    // 18: text.
    TextSettings& t = TextDefaults;
    g = addGroup(wxString(MeasureString("ids_text")));
    Add(
        g, new wxBoolProperty(PropertyItemName(11), wxPG_LABEL, t.bPen != 0),
        [&t](wxPGProperty* p) { t.bPen = BoolOf(p) ? 1 : 0; }, [](wxPGProperty* p) { p->SetValue(false); });
    addStroke(g, t.logpen, 0x800000, 1, 2, 3, true);
    addFill(g, t.bBrush, t.logbrush.lbColor);
    // The stored height may be negative, so its sign is dropped for building the displayed font; a
    // height of 0 is shown as 16.
    const int fontHeight = std::abs(t.logfont.lfHeight) > 0 ? std::abs(t.logfont.lfHeight) : 16;
    Add(
        g, new wxFontProperty(PropertyItemName(8), wxPG_LABEL, FontFromLogFont(t.logfont, fontHeight)),
        [&t](wxPGProperty* p) {
            wxFont font;
            font << p->GetValue();
            // An unusable font leaves the stored one exactly as it was.
            if (!font.IsOk()) return;
            // Starting from the stored font preserves the fields this row does not edit, such as
            // the character set.
            LOGFONTW lf = t.logfont;
            const int pixels = font.GetPixelSize().y;
            // The height goes back in its negative form, so 20 pixels become -20. A pixel size of
            // 0 keeps the previous height.
            if (pixels > 0) lf.lfHeight = -pixels;
            lf.lfWeight = font.GetNumericWeight();
            // Only the italic style counts; a slanted font is stored as upright.
            lf.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
            WideToU16(font.GetFaceName().ToStdWstring(), lf.lfFaceName, LF_FACESIZE);
            t.logfont = lf;
        },
        [](wxPGProperty* p) {
            const LOGFONTW lf = FactoryTextFont();
            wxVariant v;
            // FactoryTextFont always returns a negative height, so negating it gives the positive
            // pixel size.
            v << FontFromLogFont(lf, -lf.lfHeight);
            p->SetValue(v);
        });
    Add(
        g, colourRow(9, t.color, AutomaticText), [&t](wxPGProperty* p) { t.color = ColourOf(p); }, Automatic);
    wxPGChoices alignments = ComboChoices(10);
    // A stored value outside 0..2 is clamped for display. Defaults selects option 1, whereas
    // OptionOf falls back to 2.
    Add(
        g, new wxEnumProperty(PropertyItemName(10), wxPG_LABEL, alignments, std::clamp(t.format, 0, 2)),
        [&t](wxPGProperty* p) { t.format = OptionOf(p); }, [](wxPGProperty* p) { SetInt(p, 1); });

    // 19: arrow.
    KindStyle& arrow = KindStyles[StyleArrow];
    g = addGroup(wxString(MeasureString("ids_arrow")));
    Add(
        g, new wxIntProperty(PropertyItemName(1), wxPG_LABEL, arrow.logpen.lopnWidth.x),
        [&arrow](wxPGProperty* p) { arrow.logpen.lopnWidth.x = Clamped(p, 0, 8); },
        [](wxPGProperty* p) { SetInt(p, 0); });
    Add(
        g, colourRow(2, arrow.logpen.lopnColor, 0x0000FF),
        [&arrow](wxPGProperty* p) { arrow.logpen.lopnColor = ColourOf(p); }, Automatic);
    addArrow(g, 24, 1, ArrowArrow);
    // wxPropertyGrid fits the splitter to the labels present, so this comes after the last row.
    grid->SetSplitterLeft();
}

// Registers a row in the grid and in m_rows, keeping creation order. The grid owns the property
// and Row only points to it. The apply function is required, because OnApply calls it without a
// check; reset may be null. The row number in the name is read before the push, so the first row
// of group 3 is g3r0.
void CPropPage::Add(int group, wxPGProperty* property, std::function<void(wxPGProperty*)> apply,
                    std::function<void(wxPGProperty*)> reset)
{
    // wxPG finds rows by name: every row gets its own.
    property->SetName(wxString::Format("g%dr%zu", group, m_rows[static_cast<std::size_t>(group)].size()));
    grid->AppendIn(m_groups[static_cast<std::size_t>(group)], property);
    m_rows[static_cast<std::size_t>(group)].push_back(Row{property, std::move(apply), std::move(reset)});
}

// An index outside the groups gives an empty list. The returned pointers still belong to the grid
// and must not be deleted.
std::vector<wxPGProperty*> CPropPage::Rows(int group) const
{
    std::vector<wxPGProperty*> rows;
    if (group < 0 || group >= static_cast<int>(m_rows.size())) return rows;
    for (const Row& r : m_rows[static_cast<std::size_t>(group)]) rows.push_back(r.property);
    return rows;
}

bool CPropPage::OnApply()
{
    // Every row is written, edited or not, so a setting that was out of range when the page opened
    // is also stored with its clamped value.
    for (const auto& group : m_rows)
        for (const Row& r : group) r.apply(r.property);
    SetModified(false);
    return true;
}

void CPropPage::OnDefaults()
{
    for (const auto& group : m_rows)
        for (const Row& r : group)
            if (r.reset) r.reset(r.property);
    // The resets set values on the properties directly, so the grid is repainted as a whole.
    // Values set from code do not raise the grid's change event either, which is why SetModified
    // is called by hand.
    grid->Refresh();
    SetModified();
}
