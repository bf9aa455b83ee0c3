/*
 * Shows the current layer's shapes in an on-demand list beside a toolbar, and carries out the
 * toolbar's commands. A button reaches RunCommand, which checks IsCommandEnabled, acts, and
 * refreshes the tool states; layer events reach the list through OnLayerEvent, which adjusts the
 * number of rows and repaints. The list stores no texts: a cell is worked out from the shape at
 * the row's index. Both classes work on shared globals, chiefly ActiveLayerSet, AutoHilight and
 * MeasureListColumns, whose order and visible arrays are indexed by slot while caption and width
 * are indexed by column id.
 */
#include "measure/MeasurementPane.h"

#include "measure/Layer.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureOptions.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "ui/MessageBox.h"
#include "ui/PaneMenu.h"

#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/settings.h>

#include <algorithm>
#include <cerrno>

CMeasurementPane* MeasurementPaneWindow = nullptr;

namespace {

// A non-null result also proves that ActiveLayerSet is set, which callers rely on when they use
// the set after testing only the layer.
CLayer* ActiveCurrentLayer() { return ActiveLayerSet ? ActiveLayerSet->currentLayer : nullptr; }

struct ToolButton {
    int id;
    // The name handed to NamedIcon; null for separators, which the constructor skips before it
    // looks for a picture.
    const char* picture;
};
// Toolbar 512 in order; 0 is a separator.
const ToolButton MeasurementTools[] = {
    {cmd::MeasurementHtmlReport, "report"},
    {cmd::MeasurementExportExcel, "sheet"},
    {cmd::MeasurementExportCsv, "table-export"},
    {0, nullptr},
    {cmd::MeasurementAppendCsv, "add"},
    {cmd::MeasurementClearAppendFile, "delete"},
    {0, nullptr},
    {cmd::MeasurementHighlight, "show"},
    {0, nullptr},
    {cmd::MeasurementOptionsPage, "preferences"},
};

} // namespace

wxString MeasurementToolTip(int command)
{
    const char* key = nullptr;
    switch (command) {
    case cmd::MeasurementHighlight:
        key = "ids_toolbarhighlight";
        break;
    case cmd::MeasurementHtmlReport:
        key = "ids_toolbarhtml";
        break;
    case cmd::MeasurementOptionsPage:
        key = "ids_settings";
        break;
    case cmd::MeasurementExportExcel:
        key = "ids_exportexcel";
        break;
    case cmd::MeasurementExportCsv:
        key = "ids_exportcsv";
        break;
    case cmd::MeasurementAppendCsv:
        key = "ids_csvplus";
        break;
    case cmd::MeasurementClearAppendFile:
        key = "ids_reset";
        break;
    default:
        // An unknown command leaves here, so MeasureString is not called with a null key.
        return wxString();
    }
    return wxString(MeasureString(key));
}

// ---- CMeasureList ----

CMeasureList::CMeasureList(wxWindow* parent) : CListCtrlCy(parent, 1)
{
    BuildColumns();
    // The list is published only after its columns exist.
    MeasureListPane = this;
}

CMeasureList::~CMeasureList()
{
    // The widths have to be read while the control still has its columns.
    SaveColumnWidths();
    // If another list has been published since, its pointer must stay.
    if (MeasureListPane == this) MeasureListPane = nullptr;
}

// Rebuilds the columns from MeasureListColumns. The column id is attached to each column as its
// data, and OnGetItemText reads it back to know what to show. Widths come from the shared table,
// so widths changed on screen are lost unless SaveColumnWidths ran before.
bool CMeasureList::BuildColumns()
{
    DeleteAllColumns();
    int position = 0;
    for (int slot = 0; slot < 13; ++slot) {
        const int id = MeasureListColumns.order[slot];
        // Hidden slots and ids outside 0..12 do not advance position, so the control's columns
        // stay numbered without gaps.
        if (!MeasureListColumns.visible[slot] || id < 0 || id >= 13) continue;
        // The alignment follows the slot, not the position among the shown columns.
        InsertColumn(position++, MeasureListColumns.caption[id], std::clamp(MeasureListColumns.width[id], 4, 1024),
                     slot == 0 ? AlignLeft : AlignCentre, id);
    }
    return true;
}

// Repeats the walk and the skip rule of BuildColumns, so the n-th shown column meets the id it was
// built from. With slot 1 hidden, position 0 belongs to slot 0 and position 1 to slot 2. Call it
// before order or visible change, or the widths go to the wrong ids.
void CMeasureList::SaveColumnWidths()
{
    int position = 0;
    for (int slot = 0; slot < 13; ++slot) {
        const int id = MeasureListColumns.order[slot];
        if (!MeasureListColumns.visible[slot] || id < 0 || id >= 13) continue;
        // The control may hold fewer columns than the table now shows; the remaining widths are
        // left as they were.
        if (position >= GetColumnCount()) break;
        MeasureListColumns.width[id] = GetColumnWidth(position++);
    }
}

void CMeasureList::Rebuild()
{
    DeleteAllItems();
    CLayer* layer = ActiveCurrentLayer();
    // Only the count is set; the texts are fetched by OnGetItemText when a row is drawn.
    if (layer && layer->GetShapeCount() > 0) SetItemCount(layer->GetShapeCount());
}

// Any missing link, be it layer, shape or column id, gives an empty cell, because a row may be
// asked for while the layer is changing.
wxString CMeasureList::OnGetItemText(int row, int column) const
{
    CLayer* layer = ActiveCurrentLayer();
    if (!layer) return wxString();
    Shape* shape = layer->GetShapeAt(row);
    if (!shape) return wxString();
    // The id stored by BuildColumns, not the column's position, decides which value is shown.
    const auto id = static_cast<int>(GetColumnData(column));
    if (id < 0 || id >= 13) return wxString();
    return wxString(ShapeColumnText(shape, id, row));
}

// Carries the selection from the image to the list. The first selected shape decides the row;
// without a shown selection in the current layer, row stays -1 and the hot row is cleared the same
// way as when highlighting is switched off.
void CMeasureList::EnsureSelectedVisible()
{
    CLayerSet* set = ActiveLayerSet;
    if (!set) return;
    int row = -1;
    CShapeSelection* selection = set->selection;
    if (set->currentLayer && selection && selection->showHandles && !selection->shapes.empty()) {
        row = set->currentLayer->IndexOfShape(selection->shapes.front());
        if (row >= 0) EnsureVisible(row);
    }
    if (AutoHilight) SetHotItem(row);
}

// The opposite direction of EnsureSelectedVisible: the chosen row selects its shape in the layer
// set, but only while highlighting is on and the selection shows its handles.
void CMeasureList::OnSelectionChanged()
{
    if (!AutoHilight || GetItemCount() == 0) return;
    CLayerSet* set = ActiveLayerSet;
    CLayer* layer = ActiveCurrentLayer();
    const int row = GetFirstSelected();
    // set is read without its own test, because a non-null layer implies a non-null set.
    if (!layer || row < 0 || !set->selection || !set->selection->showHandles) return;
    if (Shape* shape = layer->GetShapeAt(row)) set->selection->Select(shape, 1, 0);
}

// Returns false for keys other than Delete. Delete itself returns true even when there is nothing
// to remove or the user declines.
bool CMeasureList::OnListKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_DELETE) return false;
    CLayer* layer = ActiveCurrentLayer();
    const int row = GetFirstSelected();
    if (!layer || GetItemCount() == 0 || row < 0) return true;
    Shape* shape = layer->GetShapeAt(row);
    if (!shape) return true;
    if (ui::MessageBoxKey(this, "ids_removeitem", MB_YESNO | MB_ICONQUESTION) == IDNO) return true;
    // The callback runs while the shape is still in the layer, so it sees the state before the
    // deletion.
    layer->layerSet->CallChangeCallback();
    // The row count is not touched here; OnLayerEvent lowers it when the removal is reported.
    layer->RemoveShape(shape);
    return true;
}

// Works in two stages. The first switch handles events that concern the list whatever set they
// name; the second handles changes of shapes and accepts them from the active set only.
void CMeasureList::OnLayerEvent(const LayerEvent& event)
{
    switch (event.code) {
    case LayerEventSetCleared:
    case LayerEventSetLoaded:
    case LayerEventCurrentLayer:
        // The rows now stand for a different collection of shapes, so the count is set afresh
        // rather than adjusted.
        Rebuild();
        return;
    case LayerEventShapeRenamed:
    case LayerEventUnitTableChanged:
    case LayerEventCurrentUnitChanged:
    case LayerEventAngleUnit:
    case LayerEventDecimals:
        RefreshAll();
        return;
    default:
        break;
    }
    // Without this test, a change in another set would alter the row count of the set on display.
    if (!event.set || event.set != ActiveLayerSet) return;
    // May be null, so each case tests it before using its fields.
    const auto* arg = event.Argument<ShapeEventArg>();
    switch (event.code) {
    case LayerEventCalibration:
    case LayerEventShapeOrder:
    case LayerEventAllOffset:
        RefreshAll();
        break;
    case LayerEventShapesAdded:
        // The place of the new shapes does not matter for the count, since rows get their texts by
        // index; the full refresh then shows them in order.
        if (arg) AppendItems(arg->count);
        RefreshAll();
        break;
    case LayerEventShapesRemoved:
        // Rows are taken from the end whichever shapes went away. If B is removed from A, B, C,
        // the third row is deleted and the refresh makes the second row show C.
        if (arg)
            for (int i = 0; i < arg->count; ++i) DeleteLastItem();
        RefreshAll();
        break;
    case LayerEventShapeGeometry:
        // A geometry change repaints just the rows it lists, which keeps dragging a shape from
        // redrawing the whole list.
        if (arg && arg->positions)
            for (int i = 0; i < arg->count; ++i) RefreshItem(arg->positions[i]);
        break;
    case LayerEventSelection:
        EnsureSelectedVisible();
        break;
    default:
        break;
    }
}

// ---- CMeasurementPane ----

CMeasurementPane::CMeasurementPane(wxWindow* parent) : wxPanel(parent, 10)
{
    m_list = new CMeasureList(this);
    m_toolbar = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxAUI_TB_VERTICAL | wxAUI_TB_PLAIN_BACKGROUND);
    for (const ToolButton& tool : MeasurementTools) {
        if (tool.id == 0) {
            m_toolbar->AddSeparator();
            continue;
        }
        const wxBitmapBundle bitmap = NamedIcon(tool.picture);
        const wxString tip = MeasurementToolTip(tool.id);
        m_toolbar->AddTool(tool.id, tip, bitmap, tip,
                           tool.id == cmd::MeasurementHighlight ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    // Realize lays out the tools added above; tools added afterwards would need another call.
    m_toolbar->Realize();
    // The toolbar's commands go to the pane, not through the frame.
    m_toolbar->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
    // So do their update rules: the toolbar asks them of its own handler on idle, and an
    // unanswered one would climb to whatever frame the pane docks in.
    for (const ToolButton& tool : MeasurementTools)
        if (tool.id)
            m_toolbar->Bind(
                wxEVT_UPDATE_UI,
                [this](wxUpdateUIEvent& e) {
                    e.Enable(IsCommandEnabled(e.GetId()));
                    // The check mark reflects the global AutoHilight, so a change made elsewhere
                    // shows up here too.
                    if (e.GetId() == cmd::MeasurementHighlight) e.Check(AutoHilight != 0);
                },
                tool.id);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
    FrameListInPane(this, m_list);
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        // Shape counts and AutoHilight can change without a message to the pane, so the states are
        // compared on idle; Skip lets other idle handlers run.
        UpdateToolStates();
        e.Skip();
    });
    MeasurementPaneWindow = this;
    AdjustLayout();
}

CMeasurementPane::~CMeasurementPane()
{
    // Cleared only if it still refers to this pane, so a newer pane is not lost.
    if (MeasurementPaneWindow == this) MeasurementPaneWindow = nullptr;
}

// The toolbar takes its best width and the list the rest, less a one-pixel margin. With a client
// area of 300 x 200 and a toolbar 40 wide, the list stands at (41, 1) and measures 258 x 198. The
// lower limit of 0 matters in a tiny window, because wxWidgets reads -1 as "default size".
void CMeasurementPane::AdjustLayout()
{
    const wxSize client = GetClientSize();
    const int w = m_toolbar->GetBestSize().x;
    m_toolbar->SetSize(0, 0, w, client.y);
    m_list->SetSize(w + 1, 1, std::max(client.x - w - 2, 0), std::max(client.y - 2, 0));
}

bool CMeasurementPane::IsCommandEnabled(int command) const
{
    // Counts the shapes of the whole set, not of the current layer. A true result also proves that
    // ActiveLayerSet is not null, and the export commands in RunCommand rely on that.
    const bool hasShapes = ActiveLayerSet && ActiveLayerSet->GetShapeCount() > 0;
    switch (command) {
    case cmd::MeasurementHtmlReport:
    case cmd::MeasurementExportCsv:
    case cmd::MeasurementAppendCsv:
        return hasShapes;
    case cmd::MeasurementExportExcel:
        return hasShapes;
    case cmd::MeasurementClearAppendFile:
        // There is nothing to forget until a file has been chosen.
        return !AppendFilePath.empty();
    case cmd::MeasurementHighlight:
        return true;
    case cmd::MeasurementOptionsPage:
        return true;
    default:
        return false;
    }
}

void CMeasurementPane::UpdateToolStates()
{
    bool changed = UpdateToolEnables(m_toolbar, [this](int id) { return IsCommandEnabled(id); });
    // The state is compared before it is set, so the frequent idle calls repaint the toolbar only
    // after a real change.
    if (m_toolbar->GetToolToggled(cmd::MeasurementHighlight) != (AutoHilight != 0)) {
        m_toolbar->ToggleTool(cmd::MeasurementHighlight, AutoHilight != 0);
        changed = true;
    }
    if (changed) m_toolbar->Refresh();
}

void CMeasurementPane::RunCommand(int command)
{
    // Asked again here because the button's state may lag behind until the next idle update, and
    // because the cases below use ActiveLayerSet without testing it.
    if (!IsCommandEnabled(command)) return;
    switch (command) {
    case cmd::MeasurementHighlight:
        OnToggleHighlight();
        break;
    case cmd::MeasurementHtmlReport:
        ExportLayerSetToHtml(ActiveLayerSet, this);
        break;
    case cmd::MeasurementExportExcel:
        if (ActiveLayerSet->currentLayer && ActiveLayerSet->currentLayer->GetShapeCount() > 0) {
            ActiveLayerSet->ExportCurrentLayerToExcel(nullptr);
        } else {
            // Every shape stands in other layers than the current one (the list is empty, the
            // export offered): every layer's shapes are exported, as by the other exports.
            std::vector<Shape*> shapes;
            ActiveLayerSet->CollectAllShapes(shapes);
            ExportShapesToExcel({}, shapes, ActiveLayerSet->IsCalibrated());
        }
        break;
    case cmd::MeasurementExportCsv:
        ExportLayerSetToCsv(ActiveLayerSet, this);
        break;
    case cmd::MeasurementAppendCsv:
        OnAppendCsv();
        break;
    case cmd::MeasurementClearAppendFile:
        // Forgets the path and leaves the file itself alone; the next append asks for a file
        // again.
        AppendFilePath.clear();
        break;
    case cmd::MeasurementOptionsPage:
        ShowMeasureOptions(4);
        break;
    default:
        break;
    }
    // Shows the effect of the command at once instead of at the next idle event.
    UpdateToolStates();
}

// Switching on marks the row of the selected shape right away, without waiting for a selection
// event; switching off removes the mark.
void CMeasurementPane::OnToggleHighlight()
{
    AutoHilight = AutoHilight ? 0 : 1;
    if (AutoHilight)
        m_list->EnsureSelectedVisible();
    else
        m_list->SetHotItem(-1);
}

// The first append asks for a file and later ones reuse it without asking, until the clear command
// empties AppendFilePath.
void CMeasurementPane::OnAppendCsv()
{
    if (AppendFilePath.empty()) {
        wxFileDialog dialog(this, wxString(), wxString(), wxString(), "CSV File (*.csv)|*.csv", wxFD_SAVE);
        if (dialog.ShowModal() != wxID_OK) return;
        wxString path = dialog.GetPath();
        // The test ignores case, so "a.CSV" is kept, while "a" becomes "a.csv" and "a.txt" becomes
        // "a.txt.csv".
        if (!path.Lower().EndsWith(".csv")) path += ".csv";
        // The path is stored before the write is tried, so a retry after a failure uses the same
        // file without a dialog.
        AppendFilePath = std::filesystem::path(path.utf8_string());
    }
    if (AppendFilePath.empty()) return;
    // The message is built from errno, so no other call may come between the failed append and its
    // report.
    if (!AppendLayerSetCsv(ActiveLayerSet, AppendFilePath)) ShowLastErrorMessage(errno, this);
}
