/*
 * Shows the selected shape, or the measurements of two selected shapes, as rows in three groups,
 * and carries edits back to the shape. CPropertyPane turns layer events into one of the list's
 * refresh calls. The list then fetches new MeasureResults, compares their structure with m_cache,
 * and either rewrites the group's rows in place or rebuilds them. Each row's tag names its group
 * and its index in the matching m_cache vector, so rows and cache have to be replaced together.
 * Edits return through OnChanged, which uses the tag to find the cached entry, while row buttons
 * queue messages for OnButtonMessage.
 */
#include "measure/PropertyPane.h"

#include "measure/PropertyItems.h"

#include "measure/Layer.h"
#include "measure/LayerPane.h"
#include "measure/MeasureSamples.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Shape.h"
#include "measure/ShapePainter.h"
#include "ui/ScreenDpi.h"

#include <wx/dcclient.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>

// Set by the pane's constructor and cleared by its destructor, so it is null while no pane exists.
CPropertyPane* PropertyPaneWindow = nullptr;

// ButtonProperty queues these four messages to the grid, and CPropertyList binds them all to
// OnButtonMessage.
wxDEFINE_EVENT(MSG_PROPERTY_EDITDLG, wxCommandEvent);
wxDEFINE_EVENT(MSG_PROPERTY_EDITNAME, wxCommandEvent);
wxDEFINE_EVENT(MSG_PROPERTY_SEGLENGTH, wxCommandEvent);
wxDEFINE_EVENT(MSG_PROPERTY_SEGANGLE, wxCommandEvent);

namespace {

// The top four bits of a tag name the group and the other 28 the index: PropertyTagPoint | 2
// masked with TagIndexMask gives 2, the third entry of m_cache.points.
constexpr unsigned TagGroupMask = 0xF0000000;
constexpr unsigned TagIndexMask = 0x0FFFFFFF;

// The client data is the tag itself stored in the pointer's bits, not an address, so it must not
// be dereferenced or freed.
unsigned TagOf(const wxPGProperty* p)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p->GetClientData()));
}
void SetTag(wxPGProperty* p, unsigned tag)
{
    p->SetClientData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(tag)));
}
// Only coordinate rows carry this attribute; other rows answer 0.
int RoleOf(const wxPGProperty* p) { return p->GetAttributeAsLong("CoordinateRole", 0); }

// These seven tests do not overlap. Together they cover the types 0..26 except 8 (font) and 17
// (label mode), which are compared by number. BuildAppearance makes a colour row of whatever no
// earlier branch takes, so a new type needs a place in one of them.
bool IsIntegerType(int t) { return t == 0 || t == 1 || t == 13 || t == 18; }
bool IsStyleType(int t) { return t == 3 || t == 15; }
bool IsArrowType(int t) { return t == 6 || t == 7 || t == 24 || t == 25; }
bool IsBoolType(int t) { return t == 4 || t == 11 || t == 12 || t == 21; }
bool IsComboType(int t) { return t == 10 || t == 22 || t == 26; }
bool IsTextType(int t) { return t == 16 || t == 19 || t == 23; }
bool IsColourType(int t) { return t == 2 || t == 5 || t == 9 || t == 14 || t == 20; }

// Types 6 and 7 fall to kind 0 with six options, while 24 has two options and 25 has three.
int ArrowKindOf(int type) { return type == 24 ? 1 : type == 25 ? 2 : 0; }
// A text row whose button posts a message to the grid instead of editing in place.
class ButtonProperty : public wxStringProperty {
public:
    ButtonProperty(const wxString& label, const wxString& value, const wxEventTypeTag<wxCommandEvent>& message)
        : wxStringProperty(label, wxPG_LABEL, value), m_message(message)
    {
    }
    const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
    bool OnEvent(wxPropertyGrid* grid, wxWindow*, wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_BUTTON) return false;
        // QueueEvent takes ownership of the message and delivers it later, so a dialog opens after
        // the grid has finished with the button event.
        auto* message = new wxCommandEvent(m_message);
        message->SetClientData(this);
        grid->GetEventHandler()->QueueEvent(message);
        return false;
    }

private:
    wxEventTypeTag<wxCommandEvent> m_message;
};

} // namespace

// Kind 1 has no option for sample 0: its values 0 and 1 draw the samples 1 and 2. The other kinds
// use the value as it is.
int ArrowSampleStyle(int kind, int value) { return kind == 1 ? value + 1 : value; }

// Writes a value only if its type suits the row; otherwise it returns false and the row keeps what
// it had. For choice rows the value is a position in the list.
bool SetRowValue(wxPGProperty* row, const wxVariant& value)
{
    if (!row) return false;
    // The colour rows are choice rows in wx; they take colours only.
    if (dynamic_cast<wxSystemColourProperty*>(row)) {
        if (value.GetType() != "wxColour") return false;
        row->SetValue(value);
        return true;
    }
    if (auto* choices = dynamic_cast<wxEnumProperty*>(row)) {
        if (value.GetType() != "long") return false;
        const long index = value.GetLong();
        // A position outside the list is refused, not clamped: 5 in a list of five options leaves
        // the row unchanged.
        if (index < 0 || index >= static_cast<long>(choices->GetChoices().GetCount())) return false;
        row->SetValue(wxVariant(choices->GetChoices().GetValue(static_cast<unsigned>(index))));
        return true;
    }
    // A row that has no value yet accepts any type; after that the type must stay the same.
    if (row->GetValue().IsNull() || row->GetValue().GetType() == value.GetType()) {
        row->SetValue(value);
        return true;
    }
    return false;
}

namespace {

COLORREF RowColour(wxPGProperty* row)
{
    // Our own colour row is asked first because it resolves the automatic choice. Other rows give
    // their value, or 0 when it holds no valid colour.
    if (auto* colour = dynamic_cast<CMFCPropertyGridColorProperty2*>(row)) return colour->GetColorRef();
    wxColour c;
    c << row->GetValue();
    return c.IsOk() ? RefFromColour(c) : 0;
}

} // namespace

// ---- CPropertyList ----

CPropertyList::CPropertyList(wxWindow* parent)
    : wxPropertyGrid(parent, 1, wxDefaultPosition, wxDefaultSize, wxPG_SPLITTER_AUTO_CENTER | wxPG_DEFAULT_STYLE)
{
    // Registration is needed once per process, not per grid. It provides the spin control that
    // BuildAppearance sets on the integer rows.
    static bool editors = false;
    if (!editors) {
        wxPropertyGrid::RegisterAdditionalEditors();
        editors = true;
    }
    // The order is fixed: 0 is appearance, 1 calculation and 2 coordinates, and the Build methods,
    // RemoveChildren and FindTagged use these numbers. The names "group0" to "group2" cannot clash
    // with the "row" names from UniqueName.
    for (int i = 0; i < 3; ++i) {
        static const char* const keys[3] = {"ids_appearance", "ids_calculation", "ids_coordinates"};
        m_groups[i] = Append(new wxPropertyCategory(wxString(MeasureString(keys[i])), wxString::Format("group%d", i)));
    }
    Bind(wxEVT_PG_CHANGED, &CPropertyList::OnChanged, this);
    Bind(MSG_PROPERTY_EDITDLG, &CPropertyList::OnButtonMessage, this);
    Bind(MSG_PROPERTY_EDITNAME, &CPropertyList::OnButtonMessage, this);
    Bind(MSG_PROPERTY_SEGLENGTH, &CPropertyList::OnButtonMessage, this);
    Bind(MSG_PROPERTY_SEGANGLE, &CPropertyList::OnButtonMessage, this);
}

CPropertyList::~CPropertyList() = default;

wxString CPropertyList::UniqueName()
{
    // wxPG finds rows by name: two rows may share a label but never a name.
    return wxString::Format("row%u", ++m_serial);
}

// Finds the nth row with this tag, or null. The rows of one coordinate entry share a tag and
// differ by position: X and Y are 0 and 1 for a single point, and number, X and Y are 0, 1 and 2
// for a point list.
wxPGProperty* CPropertyList::FindTagged(unsigned tag, int nth) const
{
    const int group = (tag & TagGroupMask) == PropertyTagItem ? 0 : (tag & TagGroupMask) == PropertyTagPoint ? 2 : 1;
    wxPGProperty* parent = m_groups[group];
    for (unsigned i = 0; i < parent->GetChildCount(); ++i) {
        wxPGProperty* child = parent->Item(i);
        // nth is counted down only on a matching tag, because the right side of && is skipped
        // otherwise.
        if (TagOf(child) == tag && nth-- == 0) return child;
    }
    return nullptr;
}

// Deletes the rows but keeps the category, so m_groups stays valid. Pointers to the rows are dead
// afterwards.
void CPropertyList::RemoveChildren(int group)
{
    wxPGProperty* parent = m_groups[group];
    while (parent->GetChildCount() > 0) DeleteProperty(parent->Item(parent->GetChildCount() - 1));
}

// Touches neither m_cache nor the shown shapes, so a caller has to go on to show a selection or
// call ForgetShown.
void CPropertyList::ClearGroups()
{
    for (int i = 0; i < 3; ++i) RemoveChildren(i);
}

// With these pointers null, the next SyncToSelection cannot return early and builds the rows anew,
// even for the same selection.
void CPropertyList::ForgetShown()
{
    m_shape = nullptr;
    m_pairA = m_pairB = nullptr;
}

void CPropertyList::ClearCache()
{
    m_cache.propertyItems.clear();
    m_cache.points.clear();
    m_cache.rows.clear();
}

void CPropertyList::SyncToSelection()
{
    // Closes the open editor without validating its text, before the row it belongs to may be
    // deleted.
    ClearSelection(false);
    CLayerSet* set = ActiveLayerSet;
    CShapeSelection* selection = set ? set->selection : nullptr;
    const int count = selection ? selection->GetCount() : 0;
    Shape* first = count > 0 ? selection->shapes.front() : nullptr;
    Shape* second = count == 2 ? *std::next(selection->shapes.begin()) : nullptr;
    // The same selection keeps its rows, so changed values of a shown shape have to come through
    // the Refresh methods. For a pair the order counts: A, B followed by B, A is rebuilt.
    if (m_shape && count == 1 && first == m_shape) return;
    if (m_pairA && count == 2 && first == m_pairA && second == m_pairB) return;
    ClearGroups();
    if (count == 1) {
        ShowShape(first);
    } else if (count == 2) {
        ShowShapePair(first, second);
    } else {
        // Nothing selected, or more than two shapes, leaves the grid without rows.
        ForgetShown();
        ClearCache();
    }
    Refresh();
}

// Expects empty groups, as the Build methods only append.
void CPropertyList::ShowShape(Shape* shape)
{
    m_shape = shape;
    m_pairA = m_pairB = nullptr;
    MeasureResults results(7);
    if (shape && shape->AddResultRows(&results)) {
        BuildAppearance(results);
        BuildCalculation(results);
        BuildCoordinates(results);
    }
    // Taken over after building, since the Build methods read from results; from here on the row
    // tags index into m_cache.
    m_cache = std::move(results);
    Refresh();
}

void CPropertyList::ShowShapePair(Shape* a, Shape* b)
{
    // With m_shape null the edit and button handlers do nothing, so the rows of a pair are for
    // display only.
    m_shape = nullptr;
    m_pairA = a;
    m_pairB = b;
    MeasureResults results(4);
    if (MeasureShapePair(&results, a, b)) BuildCalculation(results);
    m_cache.propertyItems.clear();
    m_cache.points.clear();
    m_cache.rows = std::move(results.rows);
    Refresh();
}

void CPropertyList::BuildAppearance(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.propertyItems.size(); ++i) {
        const PropertyItem& item = results.propertyItems[i];
        const int type = item.id;
        // A skipped item still uses up its index: if the second of three is skipped, the rows
        // carry the indexes 0 and 2 and still match m_cache.
        if (type < 0 || type > 26) continue;
        // The meaning of the words depends on the type. Integer and combo types hold value,
        // minimum and maximum, colours hold the colour and its automatic colour, and type 17 holds
        // the kind and the mode. For type 8 the words are a whole LOGFONTW.
        const std::int32_t* w = item.payload.words;
        const wxString name = PropertyItemName(type);
        wxPGProperty* row = nullptr;
        if (IsIntegerType(type)) {
            row = new wxIntProperty(name, wxPG_LABEL, w[0]);
        } else if (IsStyleType(type)) {
            row = new CMFCPropertyGridPropertyLineStyle(name, std::clamp(w[0], 0, 4));
        } else if (IsArrowType(type)) {
            const int kind = ArrowKindOf(type);
            row = new CMFCPropertyGridPropertyLineArrow(name, kind, std::clamp(w[0], 0, ArrowOptionCount(kind) - 1));
        } else if (IsBoolType(type)) {
            row = new wxBoolProperty(name, wxPG_LABEL, w[0] != 0);
        } else if (type == 8) {
            LOGFONTW lf;
            std::memcpy(&lf, item.payload.words, sizeof(LOGFONTW));
            // The height is used as the point size without its sign: -12 gives 12, and 0 is raised
            // to 1. ApplyAppearanceEdit writes it back the same way, as the negative point size.
            wxFont font(
                wxFontInfo(std::max(std::abs(lf.lfHeight), 1)).FaceName(wxString(U16ToWide(lf.lfFaceName, 32))));
            row = new wxFontProperty(name, wxPG_LABEL, font);
        } else if (IsComboType(type)) {
            wxPGChoices choices = ComboChoices(type);
            // std::max keeps the upper bound from falling below the lower one, which std::clamp
            // does not allow. The remainder then keeps the index inside the list: 5 with bounds
            // 0..3 and four rotations gives 3.
            row =
                new wxEnumProperty(name, wxPG_LABEL, choices,
                                   std::clamp(w[0], w[1], std::max(w[1], w[2])) % static_cast<int>(choices.GetCount()));
        } else if (IsTextType(type)) {
            row = new ButtonProperty(name, wxString(ShortenText(U16ToWide(item.payload.text, 46), false)),
                                     type == 23 ? MSG_PROPERTY_EDITNAME : MSG_PROPERTY_EDITDLG);
        } else if (type == 17) {
            wxPGChoices choices = LabelChoices(w[0]);
            row = new wxEnumProperty(name, wxPG_LABEL, choices, LabelIndex(w[0], w[1]));
        } else {
            row = new CMFCPropertyGridColorProperty2(name, static_cast<COLORREF>(w[0]), static_cast<COLORREF>(w[1]));
        }
        SetTag(row, PropertyTagItem | static_cast<unsigned>(i));
        // Named before it joins the grid, because wxPG_LABEL has made the label its name and
        // labels can repeat.
        row->SetName(UniqueName());
        AppendIn(m_groups[0], row);
        if (IsIntegerType(type)) SetPropertyEditor(row, wxPGEditor_SpinCtrl);
    }
    if (m_groups[0]->GetChildCount() > 0) Expand(m_groups[0]);
}

void CPropertyList::BuildCalculation(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.rows.size(); ++i) {
        const ResultRow& r = results.rows[i];
        wxPGProperty* row = nullptr;
        if (r.kind == ColSegmentLengths)
            row = new ButtonProperty(r.name, r.value, MSG_PROPERTY_SEGLENGTH);
        else if (r.kind == ColVertexAngles)
            row = new ButtonProperty(r.name, r.value, MSG_PROPERTY_SEGANGLE);
        else
            row = new wxStringProperty(r.name, wxPG_LABEL, r.value);
        // The tag lets UpdateCalculation find the row again; OnChanged has no branch for this
        // group.
        SetTag(row, PropertyTagRow | static_cast<unsigned>(i));
        row->SetName(UniqueName());
        AppendIn(m_groups[1], row);
        // Read-only, but the buttons of the two list rows still answer.
        if (r.kind != ColSegmentLengths && r.kind != ColVertexAngles) row->ChangeFlag(wxPG_PROP_READONLY, true);
    }
    if (m_groups[1]->GetChildCount() > 0) Expand(m_groups[1]);
}

void CPropertyList::BuildCoordinates(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.points.size(); ++i) {
        const ResultPoint& p = results.points[i];
        const unsigned tag = PropertyTagPoint | static_cast<unsigned>(i);
        // The rows of one entry get the same tag, so the order of the add calls is what
        // UpdateCoordinates and ApplyCoordinateEdit rely on when they ask FindTagged for a
        // position.
        auto add = [&](const wxString& name, int value, int role) {
            wxPGProperty* row = new wxIntProperty(name, wxPG_LABEL, value);
            SetTag(row, tag);
            row->SetName(UniqueName());
            row->SetAttribute("CoordinateRole", role);
            AppendIn(m_groups[2], row);
        };
        if (p.kind == 0) {
            const wxString label(p.label);
            add(label.empty() ? wxString("X") : label + ".X", p.x, RoleX);
            add(label.empty() ? wxString("Y") : label + ".Y", p.y, RoleY);
        } else if (p.kind == 1 && !p.points.empty()) {
            // A point list shows one point at a time. The number row counts from 1 and is the only
            // record of which point that is, so it starts at 1 with the values of points[0].
            add(wxString(MeasureString("ids_lnum")), 1, RoleNumber);
            add("X", p.points[0].x, RoleX);
            add("Y", p.points[0].y, RoleY);
        }
    }
    if (m_groups[2]->GetChildCount() > 0) Expand(m_groups[2]);
}

// Rewrites rows in place, so the item types must match those the rows were built from. SetValue
// sends no change event, so nothing here comes back through OnChanged as an edit.
void CPropertyList::UpdateAppearance(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.propertyItems.size(); ++i) {
        const PropertyItem& item = results.propertyItems[i];
        wxPGProperty* row = FindTagged(PropertyTagItem | static_cast<unsigned>(i));
        if (!row) continue;
        const int type = item.id;
        const std::int32_t* w = item.payload.words;
        // Choice rows go through SetRowValue, which refuses a value outside the list, where
        // BuildAppearance would clamp it.
        if (IsIntegerType(type))
            row->SetValue(wxVariant(static_cast<long>(w[0])));
        else if (IsStyleType(type) || IsArrowType(type))
            SetRowValue(row, wxVariant(static_cast<long>(w[0])));
        else if (IsComboType(type))
            SetRowValue(row, wxVariant(static_cast<long>(std::clamp(w[0], w[1], std::max(w[1], w[2])))));
        else if (IsBoolType(type))
            row->SetValue(wxVariant(w[0] != 0));
        else if (IsTextType(type))
            row->SetValue(wxString(ShortenText(U16ToWide(item.payload.text, 46), false)));
        else if (type == 17)
            SetRowValue(row, wxVariant(static_cast<long>(LabelIndex(w[0], w[1]))));
        else if (IsColourType(type))
            if (auto* colour = dynamic_cast<CMFCPropertyGridColorProperty2*>(row))
                colour->SetColorRef(static_cast<COLORREF>(w[0]));
    }
}

void CPropertyList::UpdateCalculation(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.rows.size(); ++i) {
        wxPGProperty* row = FindTagged(PropertyTagRow | static_cast<unsigned>(i));
        if (!row) continue;
        // Label and value are written only when they differ, so unchanged rows are left alone.
        if (row->GetLabel() != wxString(results.rows[i].name)) row->SetLabel(results.rows[i].name);
        if (row->GetValueAsString() != wxString(results.rows[i].value)) row->SetValue(wxString(results.rows[i].value));
    }
}

void CPropertyList::UpdateCoordinates(const MeasureResults& results)
{
    for (std::size_t i = 0; i < results.points.size(); ++i) {
        const ResultPoint& p = results.points[i];
        const unsigned tag = PropertyTagPoint | static_cast<unsigned>(i);
        if (p.kind == 0) {
            if (wxPGProperty* x = FindTagged(tag, 0)) x->SetValue(static_cast<long>(p.x));
            if (wxPGProperty* y = FindTagged(tag, 1)) y->SetValue(static_cast<long>(p.y));
        } else if (p.kind == 1 && !p.points.empty()) {
            wxPGProperty* number = FindTagged(tag, 0);
            if (!number) continue;
            // The user's chosen point survives the update as long as it exists. If the number is 5
            // and the list shrinks to three points, it becomes 3 and X and Y show points[2].
            const long n = std::clamp<long>(number->GetValue().GetLong(), 1, static_cast<long>(p.points.size()));
            number->SetValue(n);
            if (wxPGProperty* x = FindTagged(tag, 1)) x->SetValue(static_cast<long>(p.points[n - 1].x));
            if (wxPGProperty* y = FindTagged(tag, 2)) y->SetValue(static_cast<long>(p.points[n - 1].y));
        }
    }
}

namespace {

// Same count and kinds of coordinate entries (a point list may change its length).
bool SamePointStructure(const std::vector<ResultPoint>& a, const std::vector<ResultPoint>& b)
{
    if (a.size() != b.size()) return false;
    // An empty point list has no rows and a filled one has three, so a change between the two
    // counts as another structure.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || (a[i].kind == 1 && a[i].points.empty() != b[i].points.empty())) return false;
    return true;
}

// Names and values may differ, since UpdateCalculation rewrites them. The kind may not, as it
// decides whether a row has a button.
bool SameRowStructure(const std::vector<ResultRow>& a, const std::vector<ResultRow>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind) return false;
    return true;
}

// The type decides the class of the row, so only equal types in equal order allow an update in
// place.
bool SameItemTypes(const std::vector<PropertyItem>& a, const std::vector<PropertyItem>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id) return false;
    return true;
}

} // namespace

void CPropertyList::TakeRows(MeasureResults& results)
{
    // Another count or kind of rows rebuilds the group; the same rows are rewritten in place.
    if (!SameRowStructure(results.rows, m_cache.rows)) {
        RemoveChildren(1);
        BuildCalculation(results);
    } else {
        UpdateCalculation(results);
    }
    // Must follow the comparison above, which needs the rows currently shown. Afterwards results
    // no longer holds any rows the caller could use.
    m_cache.rows = std::move(results.rows);
}

// Refreshes coordinates and calculation but leaves the appearance rows alone. With nothing shown
// it only repaints.
void CPropertyList::RefreshGeometry()
{
    if (m_shape) {
        MeasureResults results(6);
        m_shape->AddResultRows(&results);
        if (!SamePointStructure(results.points, m_cache.points)) {
            RemoveChildren(2);
            BuildCoordinates(results);
        } else {
            UpdateCoordinates(results);
        }
        m_cache.points = std::move(results.points);
        TakeRows(results);
    } else if (m_pairA) {
        MeasureResults results(4);
        // If the pair yields no rows any more, the structure differs from the cache and TakeRows
        // empties the group.
        MeasureShapePair(&results, m_pairA, m_pairB);
        TakeRows(results);
    }
    Refresh();
}

// For a change of units or number format. Ordinary shapes and pairs get new calculation rows,
// while a scale bar gets its appearance items refreshed, with a rebuild allowed.
void CPropertyList::RefreshValues()
{
    if (m_pairA || (m_shape && m_shape->GetKind() != KindScalebar)) {
        if (m_pairA) {
            RefreshGeometry();
            return;
        }
        MeasureResults results(4);
        m_shape->AddResultRows(&results);
        TakeRows(results);
    } else if (m_shape) {
        RefreshItems(true);
        return;
    }
    Refresh();
}

void CPropertyList::RefreshItems(bool rebuild)
{
    if (!m_shape) return;
    MeasureResults results(1);
    m_shape->AddResultRows(&results);
    if (!SameItemTypes(results.propertyItems, m_cache.propertyItems)) {
        // Rows and cache both stay as they were, so the tags still point to the right entries.
        if (!rebuild) return;
        RemoveChildren(0);
        BuildAppearance(results);
    } else {
        UpdateAppearance(results);
    }
    m_cache.propertyItems = std::move(results.propertyItems);
    Refresh();
}

// Writes an edited row into its cached item and hands that item to the shape. The result does not
// say whether the shape changed, only whether the entered value had to be limited, in which case
// OnChanged repaints.
bool CPropertyList::ApplyAppearanceEdit(unsigned index, wxPGProperty* row)
{
    if (!m_shape || index >= m_cache.propertyItems.size() || !row) return false;
    PropertyItem& item = m_cache.propertyItems[index];
    const int type = item.id;
    // Text rows are edited through their button's dialog, not here.
    if (type < 0 || type > 26 || IsTextType(type)) return false;
    std::int32_t* w = item.payload.words;
    bool corrected = false;
    if (IsIntegerType(type) || IsStyleType(type) || IsArrowType(type)) {
        // Integer rows bring their bounds in the item; styles and arrows have fixed ranges that
        // replace them.
        std::int32_t lo = w[1], hi = w[2];
        if (IsStyleType(type)) lo = 0, hi = 4;
        if (IsArrowType(type)) lo = 0, hi = ArrowOptionCount(ArrowKindOf(type)) - 1;
        const long typed = row->GetValue().GetLong();
        // With bounds 1..10, a typed 25 becomes 10 and is written back into the row. If 10 was
        // already stored, the method ends below without calling the shape.
        const std::int32_t v = static_cast<std::int32_t>(std::clamp<long>(typed, lo, std::max(lo, hi)));
        if (v != typed) {
            row->SetValue(static_cast<long>(v));
            corrected = true;
        }
        if (v == w[0]) return corrected;
        w[0] = v;
    } else if (IsColourType(type)) {
        // An automatic choice is stored as the colour it stands for.
        const COLORREF v = RowColour(row);
        if (static_cast<std::int32_t>(v) == w[0]) return false;
        w[0] = static_cast<std::int32_t>(v);
    } else if (IsBoolType(type)) {
        const std::int32_t v = row->GetValue().GetBool() ? 1 : 0;
        if (v == w[0]) return false;
        w[0] = v;
    } else if (type == 8) {
        wxFont font;
        font << row->GetValue();
        if (!font.IsOk()) return false;
        LOGFONTW lf;
        std::memcpy(&lf, w, sizeof(LOGFONTW));
        // Starts from the stored font, so the fields the row does not offer keep their values.
        LOGFONTW edited = lf;
        edited.lfHeight = -std::abs(font.GetPointSize());
        edited.lfWeight = font.GetNumericWeight();
        edited.lfItalic = font.GetStyle() == wxFONTSTYLE_ITALIC;
        WideToU16(font.GetFaceName().ToStdWstring(), edited.lfFaceName, 32);
        if (std::memcmp(&lf, &edited, sizeof(LOGFONTW)) == 0) return false;
        std::memcpy(w, &edited, sizeof(LOGFONTW));
    } else if (IsComboType(type)) {
        // wxPG has no open drop-down: the row's chosen index is the selection.
        const long s = row->GetValue().GetLong();
        const std::int32_t v = static_cast<std::int32_t>(std::clamp<long>(s, w[1], std::max(w[1], w[2])));
        corrected = v != s;
        if (v == w[0]) return corrected;
        w[0] = v;
    } else if (type == 17) {
        const LabelModeList modes = GetAcceptedLabelModes(w[0]);
        const long s = row->GetValue().GetLong();
        std::uint8_t mode = 0;
        // The position just behind the modes is "none". With three modes, option 3 gives mode 0
        // and option 1 gives modes[1].
        if (s == modes.count)
            mode = 0;
        else if (s < 0 || s > modes.count)
            mode = modes.count > 0 ? modes.modes[0] : 0;
        else
            mode = modes.modes[s];
        // It gets the mode by address and may replace it, so the comparison with the stored mode
        // has to come after.
        ValidateLabelMode(&mode, w[0]);
        if (mode == static_cast<std::uint8_t>(w[1])) return false;
        w[1] = mode;
    }
    // Reached only when the cached item has changed; the branches above return early for an equal
    // value.
    m_shape->ApplyProperty(&item);
    return corrected;
}

bool CPropertyList::ApplyCoordinateEdit(unsigned index, wxPGProperty* row)
{
    if (!m_shape || index >= m_cache.points.size() || !row) return false;
    ResultPoint& point = m_cache.points[index];
    const RECT image = m_shape->Site().GetImageRect();
    const int role = RoleOf(row);
    const long typed = row->GetValue().GetLong();
    // Limits X to the image's left and right and Y to its top and bottom, both ends included: with
    // left 0 and right 640, a typed 700 becomes 640. Any axis other than RoleX is treated as Y, so
    // the role is checked before each call.
    auto clampTo = [&](int axis) {
        return axis == RoleX ? std::clamp<long>(typed, image.left, std::max(image.left, image.right))
                             : std::clamp<long>(typed, image.top, std::max(image.top, image.bottom));
    };
    const unsigned tag = PropertyTagPoint | index;
    if (point.kind == 0) {
        if (role != RoleX && role != RoleY) return false;
        const long v = clampTo(role);
        const bool corrected = v != typed;
        if (corrected) row->SetValue(v);
        // Refers into the cache, so the shape receives the new coordinate together with the
        // current other one.
        std::int32_t& field = role == RoleX ? point.x : point.y;
        if (v != field) {
            field = static_cast<std::int32_t>(v);
            m_shape->SetPointFromProperty(static_cast<int>(index), POINT{point.x, point.y}, role);
        }
        return corrected;
    }
    if (point.kind != 1 || point.points.empty()) return false;
    const auto count = static_cast<long>(point.points.size());
    wxPGProperty* numberRow = FindTagged(tag, 0);
    if (!numberRow) return false;
    // Choosing a number only moves the view to another point and leaves the shape alone. With four
    // points, a typed 9 becomes 4 and shows points[3]. True makes OnChanged repaint the rewritten
    // X and Y.
    if (role == RoleNumber) {
        const long n = std::clamp<long>(typed, 1, count);
        if (n != typed) row->SetValue(n);
        if (wxPGProperty* x = FindTagged(tag, 1)) x->SetValue(static_cast<long>(point.points[n - 1].x));
        if (wxPGProperty* y = FindTagged(tag, 2)) y->SetValue(static_cast<long>(point.points[n - 1].y));
        return true;
    }
    if (role != RoleX && role != RoleY) return false;
    // X and Y belong to the point the number row names, so that row is read before the edit is
    // stored.
    const long n = numberRow->GetValue().GetLong();
    if (n < 1 || n > count) return false;
    const long v = clampTo(role);
    const bool corrected = v != typed;
    if (corrected) row->SetValue(v);
    POINT& p = point.points[static_cast<std::size_t>(n - 1)];
    LONG& field = role == RoleX ? p.x : p.y;
    if (v != field) {
        field = static_cast<LONG>(v);
        // Here the shape gets the position within the list, counted from 0, whereas a single point
        // above passes its entry index.
        m_shape->SetPointFromProperty(static_cast<int>(n - 1), p, role);
    }
    return corrected;
}

// Edits count only while a single shape is shown. The tag selects the handler and the cached
// entry.
void CPropertyList::OnChanged(wxPropertyGridEvent& event)
{
    wxPGProperty* row = event.GetProperty();
    if (!m_shape || !row) return;
    const unsigned tag = TagOf(row);
    bool corrected = false;
    if ((tag & TagGroupMask) == PropertyTagItem)
        corrected = ApplyAppearanceEdit(tag & TagIndexMask, row);
    else if ((tag & TagGroupMask) == PropertyTagPoint)
        corrected = ApplyCoordinateEdit(tag & TagIndexMask, row);
    if (corrected) Refresh();
}

void CPropertyList::OnButtonMessage(wxCommandEvent& event)
{
    ++postedMessages;
    // The message was queued, so the selection may have changed since the click; without a single
    // shown shape it is dropped.
    if (!m_shape) return;
    const wxEventType type = event.GetEventType();
    if (type == MSG_PROPERTY_EDITDLG) {
        PainterOf(*m_shape).EditDialog(*m_shape);
    } else if (type == MSG_PROPERTY_SEGLENGTH) {
        m_shape->Values().ExportSegmentLengths();
    } else if (type == MSG_PROPERTY_SEGANGLE) {
        m_shape->Values().ExportVertexAngles();
    } else if (type == MSG_PROPERTY_EDITNAME) {
        CLayerNameDlg dialog(0, this);
        dialog.name = U16ToWide(m_shape->Label().name, 64);
        // Cancelling or confirming the same name changes nothing and notifies nobody.
        if (dialog.ShowModal() == wxID_OK && dialog.name != U16ToWide(m_shape->Label().name, 64)) {
            WideToU16(dialog.name, m_shape->Label().name, 64);
            // Sent after the name is stored, so listeners read the new one. OnLayerEvent answers
            // this code by refreshing the appearance rows.
            m_shape->Site().NotifyChanged(LayerEventShapeRenamed);
            m_shape->Site().InvalidateView();
        }
    }
}

// ---- CPropertyPane ----

CPropertyPane::CPropertyPane(wxWindow* parent) : wxPanel(parent, 12)
{
    m_list = new CPropertyList(this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
        const wxSize client = GetClientSize();
        // Leaves a margin of one pixel around the list: a client area of 200 by 300 gives 198 by
        // 298. The lower limit keeps a tiny pane from asking for a negative size.
        m_list->SetSize(1, 1, std::max(client.x - 2, 0), std::max(client.y - 2, 0));
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_list->SetFocus(); });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        OnShowChanged(e.IsShown());
        e.Skip();
    });
    PropertyPane = this;
    PropertyPaneWindow = this;
}

CPropertyPane::~CPropertyPane()
{
    // Cleared only if they still point here, as a pane created later may have taken them over.
    if (PropertyPane == this) PropertyPane = nullptr;
    if (PropertyPaneWindow == this) PropertyPaneWindow = nullptr;
}

// The pane's own flag is not enough, because a hidden parent also keeps it off the screen.
bool CPropertyPane::IsPaneShown() const { return m_shown && IsShownOnScreen(); }

void CPropertyPane::OnShowChanged(bool shown)
{
    m_shown = shown;
    m_list->ClearGroups();
    if (shown) {
        // The rows were just removed, so the shown shape must be forgotten too. Otherwise
        // SyncToSelection would find the same selection, return early and leave the grid empty.
        m_list->ForgetShown();
        m_list->SyncToSelection();
    } else {
        // A hidden pane keeps no shape pointers or cached results; showing it again builds them
        // from the selection.
        m_list->ForgetShown();
        m_list->ClearCache();
    }
}

void CPropertyPane::OnLayerEvent(LayerEventCode code)
{
    // Handled even while the pane is hidden, since the shapes the list points to belong to the
    // layer set that was replaced or cleared.
    if (code == LayerEventSetCleared || code == LayerEventSetCreated) {
        m_list->SyncToSelection();
        return;
    }
    // Other events can be ignored while hidden, because OnShowChanged rebuilds everything when the
    // pane appears.
    if (!IsPaneShown() || code == LayerEventSetLoaded || code > LayerEventAllOffset) return;
    switch (code) {
    case LayerEventCalibration:
    case LayerEventUnitTableChanged:
    case LayerEventCurrentUnitChanged:
    case LayerEventAngleUnit:
    case LayerEventDecimals:
        // Units and decimals change how results read, not where the points lie, so the coordinate
        // rows are left alone.
        m_list->RefreshValues();
        break;
    case LayerEventShapeGeometry:
    case LayerEventAllOffset:
        m_list->RefreshGeometry();
        break;
    case LayerEventShapeStyle:
    case LayerEventShapeRenamed:
        // Without a rebuild: values are rewritten only while the item types are still the ones
        // shown.
        m_list->RefreshItems(false);
        break;
    case LayerEventShowAllAngle:
        // The selection is the same, so it must be forgotten first to force a full rebuild.
        m_list->ForgetShown();
        m_list->SyncToSelection();
        break;
    case LayerEventLayerAdded:
    case LayerEventLayerRemoved:
    case LayerEventCurrentLayer:
    case LayerEventShapesAdded:
    case LayerEventShapesRemoved:
    case LayerEventSelection:
        // Cheap when the selection has not changed, since SyncToSelection then returns before
        // touching the rows.
        m_list->SyncToSelection();
        break;
    default:
        break;
    }
}
