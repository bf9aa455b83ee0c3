// The view's tool, selection, order, reticule, grid and zoom-step commands with their update
// rules, the layer events that end a tool, and the status-bar texts.
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerEvents.h"
#include "measure/MeasureSettings.h"
#include "measure/Tool.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/LiveSeries.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace {
// Tool number by command (the Measurements menu in tool order).
constexpr int ToolCommands[29] = {cmd::ToolObjectSelect,
                                  cmd::ToolPoint,
                                  cmd::ToolAngle3Points,
                                  cmd::ToolAngle4Points,
                                  cmd::ToolArbitraryLine,
                                  cmd::ToolRectangle,
                                  cmd::ToolEllipse,
                                  cmd::ToolPolygon,
                                  cmd::ToolText,
                                  cmd::ToolParallel,
                                  cmd::ToolVerticalFourPoints,
                                  cmd::ToolArc,
                                  cmd::ToolCircleCenterRadius,
                                  cmd::ToolCircleTwoPoints,
                                  cmd::ToolCircleThreePoints,
                                  cmd::ToolAnnulus,
                                  cmd::ToolVerticalThreePoints,
                                  cmd::ToolVerticalLine,
                                  cmd::ToolHorizontalLine,
                                  cmd::ToolTwoCirclesThreePoints,
                                  cmd::ToolTwoCirclesCenterRadius,
                                  cmd::ToolTwoParallels,
                                  cmd::ToolRandomCurve,
                                  cmd::ToolMultipointCurve,
                                  cmd::ToolArrow,
                                  cmd::ToolArbitraryLine3Points,
                                  cmd::ToolVerticalLine3Points,
                                  cmd::ToolHorizontalLine3Points,
                                  cmd::ToolMultipointLine};
// The position in ToolCommands is the tool number itself, so the order of that table must not
// change: cmd::ToolAngle3Points sits at index 2 and gives 2. An id that is no tool gives -1, which
// the callers use to go on to their other commands.
int ToolOfCommand(int id)
{
    for (int i = 0; i < 29; ++i)
        if (ToolCommands[i] == id) return i;
    return -1;
}

// One group command and the tool numbers it stands for; -1 fills the slots of a group with fewer
// than three tools.
struct ToolGroup {
    int command;
    int tools[3];
};
// The numbers are indices into ToolCommands: the circle group's 12, 13 and 14 are centre with
// radius, two points and three points. A change to that table's order has to be repeated here.
constexpr ToolGroup ToolGroups[4] = {{cmd::ToolGroupAngle, {2, 3, -1}},
                                     {cmd::ToolGroupPerpendicular, {10, 16, -1}},
                                     {cmd::ToolGroupCircle, {12, 13, 14}},
                                     {cmd::ToolGroupTwoCircles, {19, 20, -1}}};

// Percentages in ascending order; StepZoomCommand scans them from either end and relies on that
// order.
constexpr int LiveZoomSteps[18] = {10, 20, 25, 30, 33, 40, 50, 60, 67, 70, 75, 80, 90, 100, 150, 200, 300, 400};

// Kinds 1 to 3 are added to 2 to make the tool state, so reticules take states 3, 4 and 5, between
// the measuring tools (2) and the pipette (6). 0 means the id is no reticule command.
int ReticuleKindOf(int id)
{
    return id == cmd::ReticleCrosshair ? 1 : id == cmd::ReticleCircle ? 2 : id == cmd::ReticleCircleHole ? 3 : 0;
}
} // namespace

CViewTools::CViewTools(CScopeView& view) : m_view(view), m_doc(view.Document()) {}

void CViewTools::OnTrack()
{
    if (!m_view.HasContent() || m_toolState == 0) return;
    RememberedToolState() = 0;
    m_toolState = 0;
    m_view.m_crossDrawn = false;
    m_view.Refresh(false);
}

void CViewTools::OnPipette()
{
    if (!m_view.HasContent() || m_toolState == 6) return;
    RememberedToolState() = m_toolState = 6;
    m_view.m_crossDrawn = false;
    m_view.Refresh(false);
}

// Works in two steps: entering state 1 happens once, but dropping an active rectangle happens on
// each call, so choosing the command again while already selecting clears the rectangle.
void CViewTools::OnImageSelect()
{
    if (!m_view.HasContent()) return;
    if (m_toolState != 1) {
        RememberedToolState() = m_toolState = 1;
        // OnSelectAll and the update rules read a current index of 0 or more as working on shapes;
        // going to -1 makes them act on the picture's rectangle instead.
        if (!AstronomyMode && m_doc.Layers().currentIndex >= 0) m_doc.Layers().SetCurrentLayer(-1);
        m_view.m_crossDrawn = false;
        m_view.Refresh(false);
    }
    if (m_view.Selection().Active()) {
        m_view.Selection().SetActive(false);
        m_view.Refresh(false);
    }
}

// With a current layer this selects its shapes and leaves the rectangle alone; otherwise the
// rectangle is stretched over the whole live frame or still image. A 1920 x 1080 picture gets the
// edges 0, 0, 1920, 1080, so right minus left is the full width.
void CViewTools::OnSelectAll()
{
    if (!AstronomyMode && m_doc.Layers().currentIndex >= 0) {
        if (m_doc.Layers().currentLayer) m_doc.Layers().currentLayer->SelectAllShapes();
        return;
    }
    const bool live = IsLiveMode(m_view.Mode());
    m_view.Selection().Edges()[0] = m_view.Selection().Edges()[1] = 0;
    m_view.Selection().Edges()[2] = static_cast<float>(live            ? LiveFrameWidth()
                                                       : m_doc.Image() ? m_doc.Image()->biWidth
                                                                       : 0);
    m_view.Selection().Edges()[3] = static_cast<float>(live            ? LiveFrameHeight()
                                                       : m_doc.Image() ? m_doc.Image()->biHeight
                                                                       : 0);
    m_view.Selection().SetActive(true);
    // A rubber band still being dragged is ended, since the whole-picture rectangle replaces
    // whatever it would have made.
    m_view.Selection().SetBanding(false);
    m_view.Refresh(false);
}

// Drops both kinds of selection, the shapes and the rectangle, whichever of them exist; the
// rectangle's edges stay stored because only its active flag is cleared.
void CViewTools::OnSelectNone()
{
    if (!AstronomyMode && m_doc.Layers().selection) m_doc.Layers().selection->Select(nullptr, 1, 0);
    if (m_view.Selection().Active()) {
        m_view.Selection().SetActive(false);
        m_view.Refresh(false);
    }
}

void CViewTools::AppendCurrentToolRows(wxMenu* menu) const
{
    // The range test has to come before the table lookup below, as ToolNumber indexes ToolCommands
    // directly. Each early return leaves the menu untouched, so the separator is added only after
    // real rows.
    if (AstronomyMode || m_toolState != 2 || ToolNumber < 0 || ToolNumber > 28) return;
    const MenuRow* row = FindMenuBarRow(ToolCommands[ToolNumber], false);
    if (!row) return;
    // A tool of a group comes with the group's other tools.
    if (std::string_view(row->place) != MeasureMenuPlace)
        AppendMenuPlace(menu, row->place, false);
    else
        AppendMenuBarRow(menu, row->id, false);
    menu->AppendSeparator();
}

// Makes n the measuring tool and puts the view in state 2. Numbers outside 0 to 28 are ignored,
// and RunInteractionCommand relies on these checks, because it calls this without looking at the
// enabled flag.
void CViewTools::SelectTool(int n)
{
    if (!m_view.HasContent() || n < 0 || n > 28) return;
    // Tool 0 selects existing objects, so it needs at least one layer; this check also guarantees
    // that layer 0 exists when it is made current further down.
    if (n == 0 && m_doc.Layers().GetLayerCount() == 0) return;
    RememberedToolState() = m_toolState = 2;
    ToolNumber = n;
    // -1 means no handle and no label is being dragged; without the reset a drag begun under the
    // previous tool would carry over to the new one.
    dragHandle = dragLabel = -1;
    if (n == 0 && !m_doc.Layers().currentLayer) m_doc.Layers().SetCurrentLayer(0);
    m_view.Refresh(false);
}

// Reacts to two event codes. On 8 it brings the tool state in line with the document's current
// layer, so that the picture rectangle and a current layer are not in use together; 6 and 8 both
// refresh the line profile of this view.
void CViewTools::OnToolEvent(int code)
{
    if (code == 8) {
        if (!m_doc.Layers().currentLayer) {
            // With no current layer left a measuring tool has nothing to work on, so the view
            // falls back to tracking. The remembered state is not written here, unlike in the
            // branch below.
            if (m_toolState == 2) m_toolState = 0;
            m_view.m_crossDrawn = false;
            m_view.Refresh(false);
        } else {
            // A layer has become current: image selection ends in both the view's state and the
            // remembered one, and the active rectangle goes with it.
            if (m_toolState == 1) RememberedToolState() = m_toolState = 0;
            if (m_view.Selection().Active()) {
                m_view.Selection().SetActive(false);
                m_view.Refresh(false);
            }
        }
    }
    if ((code == 8 || code == 6)) TheViewImageHost->RefreshProfileForView(&m_view);
}

bool CViewTools::ZoomInCommand() { return StepZoomCommand(true); }
bool CViewTools::ZoomOutCommand() { return StepZoomCommand(false); }

// Returns false when no zoom was asked for: a live view without a usable session or already past
// the last step, or a still view without an image. In live mode the zoom moves along
// LiveZoomSteps, in a still view by the view's own ZoomIn and ZoomOut.
bool CViewTools::StepZoomCommand(bool in)
{
    if (IsLiveMode(m_view.Mode())) {
        if (!m_view.LiveSession() || !strovid_fsource(m_view.LiveSession())) return false;
        const auto [liveDen, liveNum] = m_view.Live().RememberedLiveZoom();
        // MulDiv rounds to the nearest whole number, so 2/3 gives 67 and 1/3 gives 33, both of
        // which are entries of the step table. A denominator of 0 counts as 100 percent instead of
        // being divided by.
        const int now = liveDen ? MulDiv(liveNum, 100, liveDen) : 100;
        for (int i = 0; i < 18; ++i) {
            // Zooming in walks the table upwards and zooming out downwards, so the first entry
            // beyond the present zoom is also the nearest. From 67 that is 70 going in and 60
            // going out; from an in-between 120 it is 150 or 100. At 400 nothing is larger and the
            // loop ends without a change.
            const int step = LiveZoomSteps[in ? i : 17 - i];
            if (in ? step > now : step < now) {
                m_view.ZoomPercent(step);
                return true;
            }
        }
        return false;
    }
    if (!m_doc.Image()) return false;
    POINT centre{};
    // The image point at the centre must be read before the zoom changes, because afterwards the
    // same client position shows another part of the picture.
    const bool on = m_view.GetCentreImagePoint(centre);
    const int n = m_view.ZoomNumerator(), d = m_view.ZoomDenominator();
    if (in)
        m_view.ZoomIn();
    else
        m_view.ZoomOut();
    // Scrolls back to the saved point only when the zoom really changed and a point was found, so
    // a zoom at its limit doesn't move the picture. The result is true even then.
    if ((n != m_view.ZoomNumerator() || d != m_view.ZoomDenominator()) && on) m_view.CentreOnImagePoint(centre);
    return true;
}

bool CViewTools::HasCurrentLayer() const { return !AstronomyMode && m_doc.Layers().currentLayer != nullptr; }

// The single source of the update rules, also asked by RunInteractionCommand before it acts. The
// result tells whether the id belongs to this class; for an unknown id `enabled` is left as the
// caller set it. `checked` is -1 for commands without a check mark, otherwise 0 or 1.
bool CViewTools::InteractionCommandState(int id, bool& enabled, int& checked) const
{
    checked = -1;
    const bool content = m_view.HasContent();
    // Decides whether Select All and Select None are judged by the current layer's shapes or by
    // the picture, with the same test as in OnSelectAll.
    const bool shapes = !AstronomyMode && m_doc.Layers().currentIndex >= 0;
    const int tool = ToolOfCommand(id);
    if (tool >= 0) {
        enabled = content && (tool != 0 || m_doc.Layers().GetLayerCount() > 0);
        checked = enabled && m_toolState == 2 && ToolNumber == tool;
        return true;
    }
    for (const ToolGroup& g : ToolGroups)
        if (g.command == id) {
            enabled = content;
            checked = content && std::find(std::begin(g.tools), std::end(g.tools), ToolNumber) != std::end(g.tools);
            return true;
        }
    if (id >= cmd::GridPresetFirst && id <= cmd::GridPresetLast) {
        // Only ids with a stored preset behind them are enabled: with three presets these are
        // GridPresetFirst to GridPresetFirst + 2. RunInteractionCommand indexes the list on the
        // strength of this test.
        enabled = content && id - cmd::GridPresetFirst < static_cast<int>(GridPresets.size());
        return true;
    }
    switch (id) {
    case cmd::Track:
        enabled = content;
        checked = m_toolState == 0;
        return true;
    case cmd::ImageSelect:
        enabled = content;
        checked = m_toolState == 1;
        return true;
    case cmd::Pipette:
        enabled = !IsLiveMode(m_view.Mode()) && content;
        checked = enabled && m_toolState == 6;
        return true;
    case cmd::SelectAll:
        enabled = shapes ? m_doc.Layers().currentLayer && m_doc.Layers().currentLayer->GetShapeCount() > 0 : content;
        return true;
    case cmd::SelectNone:
        enabled = shapes ? m_doc.Layers().currentLayer && m_doc.Layers().currentLayer->GetShapeCount() > 0
                         : m_view.Selection().Active();
        return true;
    case cmd::ShapeTop:
    case cmd::ShapeBottom:
    case cmd::ShapeMoveUp:
    case cmd::ShapeMoveDown:
        // Exactly one selected shape is required, as the command takes the front of the selection
        // list without checking it again.
        enabled = !AstronomyMode && m_doc.Layers().currentLayer && m_doc.Layers().selection &&
                  m_doc.Layers().selection->GetCount() == 1;
        return true;
    case cmd::ScaleBar:
        enabled = content && !AstronomyMode;
        return true;
    case cmd::ZoomIn:
    case cmd::ZoomOut:
        enabled = content;
        return true;
    case cmd::ReticleCrosshair:
    case cmd::ReticleCircle:
    case cmd::ReticleCircleHole:
        enabled = m_view.Mode() == ViewModeLive;
        checked = enabled && m_toolState == 2 + ReticuleKindOf(id);
        return true;
    case cmd::ReticleCenter:
        enabled = m_view.Mode() == ViewModeLive;
        return true;
    case cmd::NoGrids:
        enabled = true;
        // Any mode outside 1 to 3 counts as no grid, not just 0.
        checked = m_view.Grids().Mode() < 1 || m_view.Grids().Mode() > 3;
        return true;
    case cmd::AutoGrids:
        enabled = true;
        checked = m_view.Grids().Mode() == 1;
        return true;
    case cmd::ManualGrids:
        enabled = true;
        checked = m_view.Grids().Mode() == 2;
        return true;
    case cmd::RemoveAllGrids:
        // Modes 2 and 3 are the ones that use the stored lines, so removing them or saving them as
        // a preset makes sense only there and when there are some.
        enabled = (m_view.Grids().Mode() == 2 || m_view.Grids().Mode() == 3) && !m_view.Grids().Lines().empty();
        return true;
    case cmd::DivideGrid:
        enabled = content;
        checked = m_view.Grids().Mode() == 3;
        return true;
    case cmd::AddGridPreset:
        // The list of presets is kept to 20: with 20 stored the command is disabled, and so
        // nothing more can be added through it.
        enabled = (m_view.Grids().Mode() == 2 || m_view.Grids().Mode() == 3) && !m_view.Grids().Lines().empty() &&
                  GridPresets.size() < 20;
        return true;
    case cmd::Calibrate:
        enabled = !m_view.Calibration().Dialog() && content;
        return true;
    default:
        return false;
    }
}

bool CViewTools::IsToolGroup(int id)
{
    return std::any_of(std::begin(ToolGroups), std::end(ToolGroups),
                       [id](const ToolGroup& g) { return g.command == id; });
}

// True means that the id was handled here, not that something changed: a disabled command or a
// cancelled dialog also gives true. False is kept for ids that InteractionCommandState doesn't
// know.
bool CViewTools::RunInteractionCommand(int id)
{
    bool enabled = false;
    int checked = -1;
    if (!InteractionCommandState(id, enabled, checked)) return false;
    const int tool = ToolOfCommand(id);
    if (tool >= 0) {
        SelectTool(tool);
        return true;
    }
    // The cases below depend on this return: they use the selected shape, the preset index and the
    // live mode without testing them again.
    if (!enabled) return true;
    if (id >= cmd::GridPresetFirst && id <= cmd::GridPresetLast) {
        const GridPreset& preset = GridPresets[static_cast<std::size_t>(id - cmd::GridPresetFirst)];
        // Bit 2 in the first line's flags marks a divided grid, as the DivideGrid command below
        // writes it, and calls for mode 3; other presets, and empty ones, are shown as manual
        // lines in mode 2.
        if (!preset.lines.empty() && (preset.lines.front().flags & 2)) {
            m_view.Grids().SetMode(3);
        } else {
            m_view.Grids().SetMode(2);
        }
        m_view.Grids().Lines() = preset.lines;
        m_view.Refresh(false);
        return true;
    }
    switch (id) {
    case cmd::Track:
        OnTrack();
        return true;
    case cmd::ImageSelect:
        OnImageSelect();
        return true;
    case cmd::Pipette:
        OnPipette();
        return true;
    case cmd::SelectAll:
        OnSelectAll();
        return true;
    case cmd::SelectNone:
        OnSelectNone();
        return true;
    case cmd::ShapeTop:
    case cmd::ShapeBottom:
    case cmd::ShapeMoveUp:
    case cmd::ShapeMoveDown: {
        CLayer* layer = m_doc.Layers().currentLayer;
        Shape* shape = m_doc.Layers().selection->shapes.front();
        if (id == cmd::ShapeMoveUp) {
            layer->MoveSelectedShapeUp();
        } else if (id == cmd::ShapeMoveDown) {
            layer->MoveSelectedShapeDown();
        } else {
            // The end of the list is the top and its front the bottom: with shapes A, B, C, moving
            // B to the top gives A, C, B. The shape is taken out first so that it is never in the
            // list twice.
            layer->shapes.remove(shape);
            if (id == cmd::ShapeTop)
                layer->shapes.push_back(shape);
            else
                layer->shapes.push_front(shape);
            // The index is looked up and the event sent after the list has its new order, so that
            // receivers reading the layer find the shape in its final place.
            std::int32_t index = m_doc.Layers().IndexOfLayer(layer);
            BroadcastLayerEvent(LayerEventShapeOrder, &m_doc.Layers(), LayerIndexArg{index});
            m_doc.Layers().CallChangeCallback();
            shape->Site().InvalidateView();
        }
        m_view.Refresh(false);
        return true;
    }
    case cmd::ScaleBar: {
        const wxSize c = m_view.GetClientSize();
        // Takes the middle of the visible area, 400, 300 for an 800 x 600 client area, and
        // converts it in place to image coordinates, so the scale bar appears in view whatever the
        // scroll position and zoom.
        POINT centre{c.x / 2, c.y / 2};
        m_view.ClientToImage(centre);
        m_doc.Layers().InsertScalebar(centre);
        m_view.Refresh(false);
        return true;
    }
    case cmd::ZoomIn:
        ZoomInCommand();
        return true;
    case cmd::ZoomOut:
        ZoomOutCommand();
        return true;
    case cmd::ReticleCrosshair:
    case cmd::ReticleCircle:
    case cmd::ReticleCircleHole: {
        const int kind = ReticuleKindOf(id);
        // Choosing the reticule already in use switches it off. The kind is cleared before
        // OnTrack, which resets the tool state and repaints.
        if (m_toolState == 2 + kind) {
            m_view.LiveMarks().SetReticuleKind(0);
            OnTrack();
            return true;
        }
        RememberedToolState() = m_toolState = 2 + kind;
        if (kind != m_view.LiveMarks().ReticuleKind()) {
            m_view.LiveMarks().SetReticuleKind(kind);
            const POINT c = m_view.LiveMarks().ReticuleCentre();
            // A stored centre can lie outside the present frame, where the reticule would not be
            // seen; then it is centred anew. In a 1920-wide frame x may run from 0 to 1919.
            if (c.x < 0 || c.y < 0 || c.x >= LiveFrameWidth() || c.y >= LiveFrameHeight())
                RunInteractionCommand(cmd::ReticleCenter);
        }
        m_view.Refresh(false);
        return true;
    }
    case cmd::ReticleCenter: {
        const wxSize c = m_view.GetClientSize();
        m_view.LiveMarks().PlaceReticule(POINT{c.x / 2, c.y / 2});
        m_view.Refresh(false);
        return true;
    }
    case cmd::NoGrids:
        m_view.Grids().SetMode(0);
        return true;
    case cmd::AutoGrids:
        m_view.Grids().SetMode(1);
        return true;
    case cmd::ManualGrids:
        m_view.Grids().SetMode(2);
        return true;
    case cmd::RemoveAllGrids:
        m_view.Grids().Lines().clear();
        m_view.Grids().SaveLines();
        if (m_view.Frame()) m_view.Frame()->VerticalRuler()->Repaint();
        m_view.Refresh(false);
        return true;
    case cmd::DivideGrid: {
        const bool uncalibrated = AstronomyMode || m_doc.Layers().calibration <= MeasureEpsilon;
        bool byPixels = true;
        int pixels = 0;
        double metres = 0;
        // A cancelled dialog leaves here before the mode or the lines are touched.
        if (!TheViewToolHost->GridDivideDialog(&m_view, uncalibrated, byPixels, pixels, metres)) return true;
        m_view.Grids().SetMode(3);
        // The whole division is stored as one line entry that replaces all others. Flag 2 marks
        // the division and 4 says that its distance is in the third field: 50 pixels gives {2, 50,
        // 0.0}, while a length of 0.001 gives {6, 0, 0.001}.
        m_view.Grids().Lines().assign(1, byPixels ? GridLine{2, pixels, 0.0} : GridLine{2 | 4, 0, metres});
        m_view.Grids().SaveLines();
        if (m_view.Frame()) m_view.Frame()->VerticalRuler()->Repaint();
        m_view.Refresh(false);
        return true;
    }
    case cmd::AddGridPreset: {
        std::wstring name;
        if (!TheViewToolHost->GridNameDialog(&m_view, name)) return true;
        const std::u16string wanted(name.begin(), name.end());
        // Names are compared exactly, so two that differ only in case both pass. On a match the
        // user is warned and nothing is stored.
        for (const GridPreset& p : GridPresets)
            if (p.name == wanted) {
                ui::MessageBoxKey(&m_view, "ids_errsamename", MB_ICONWARNING);
                return true;
            }
        GridPresets.push_back(GridPreset{wanted, m_view.Grids().Lines()});
        std::filesystem::path path;
        // The preset is already in the list in memory, so it can be used even when no file path is
        // available; only the writing is skipped.
        if (GetAppDataFilePath(path, L".grid")) WriteGridFile(path, GridPresets);
        return true;
    }
    case cmd::Calibrate:
        m_view.Calibration().Start();
        return true;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------
// Status panes

std::wstring StatusPaneText(const CScopeView& view, int pane)
{
    const CImageDocument& doc = view.Document();
    // All panes are empty without an image, which also lets the cases below use the image pointer
    // unchecked.
    if (!doc.Image()) return {};
    // Starts out empty, so an unknown pane, or the selection pane without a selection, returns an
    // empty text.
    wchar_t text[256] = L"";
    const auto key = [](const char* k) { return lingrel_string(k); };
    switch (pane) {
    case 149:
        // Returned directly instead of through the 256-character buffer, so a long path is not
        // cut.
        return doc.Path();
    case 152:
        std::swprintf(text, 256, L"%ls: %d%%", key("ids_zoom"),
                      MulDiv(view.ZoomNumerator(), 100, view.ZoomDenominator()));
        break;
    case 154:
        std::swprintf(text, 256, L"%d %ls %d", doc.Image()->biWidth, key("ids_mul"), doc.Image()->biHeight);
        break;
    case 156:
        if (view.Selection().Active()) {
            RECT r;
            // The edges are rounded before the subtraction, so the size shown is that of whole
            // pixels: edges at 10.4 and 20.6 become 10 and 21 and show as 11.
            view.Selection().Rect(r);
            std::swprintf(text, 256, L"%ls: %d %ls %d", key("ids_selection"), static_cast<int>(r.right - r.left),
                          key("ids_mul"), static_cast<int>(r.bottom - r.top));
        }
        break;
    case 158: {
        if (AstronomyMode) {
            std::swprintf(text, 256, L"%ls: %d", key("ids_bpp"), doc.Image()->biBitCount);
            break;
        }
        // Stays as the text when the image has no positive resolution.
        wchar_t resolution[128] = L"NA";
        const double res = doc.Info().resolution;
        if (res > 0) {
            wchar_t format[32];
            if (CurrentUnit == 0) {
                // The format is itself built by a format: with Decimals at 2 this makes "%.3f
                // p/m", which the next call fills with the value.
                std::swprintf(format, 32, L"%%.%uf p/m", static_cast<unsigned>(Decimals + 1));
                std::swprintf(resolution, 128, format, res);
            } else {
                const UnitEntry& u = UnitTable[CurrentUnit];
                // The doubled percent sign before ls survives this first pass as %ls, the place
                // where the unit's abbreviation goes in the second.
                std::swprintf(format, 32, L"%%.%uf p/%%ls", static_cast<unsigned>(Decimals + 1));
                // The table holds char16_t text while %ls takes wchar_t, so the abbreviation is
                // copied character by character into a wide string.
                const std::wstring abbreviation(u.abbreviation,
                                                u.abbreviation + std::char_traits<char16_t>::length(u.abbreviation));
                // The stored value is pixels per metre, and dividing by the factor gives pixels
                // per unit: 5000000 with a factor of 1000000 shows as 5. A factor that is not
                // positive leaves the value undivided.
                std::swprintf(resolution, 128, format, u.factor > 0 ? res / u.factor : res, abbreviation.c_str());
            }
        }
        std::swprintf(text, 256, L"%ls: %d, %ls: %ls", key("ids_bpp"), doc.Image()->biBitCount, key("ids_res"),
                      resolution);
        break;
    }
    default:
        break;
    }
    return text;
}
