/*
 * Shows the layers of the active layer set in a docked list with a toolbar, and supplies the
 * dialogs that add, remove, rename, choose and show or hide layers. Toolbar, context menu, mouse
 * and Delete key all end in calls on the layer set or in the shared prompts here, and the list
 * catches up through layer events. The background is not an entry in the set's layers: it has
 * index -1 and row 0, so list row r stands for layer r - 1. The dialogs also work on a set passed
 * in by the caller, which need not be the active one.
 */
#include "measure/LayerPane.h"

#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureOptions.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "ui/MessageBox.h"
#include "ui/PaneMenu.h"
#include "ui/ScreenDpi.h"
#include "win/Registry.h"

#include <wx/aui/auibar.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

CLayerPane* LayerPaneWindow = nullptr;

namespace {

// A layer with an empty name is shown under its default name, so clearing a name in the rename
// dialog brings the default back.
std::wstring LayerShownName(const CLayer* layer)
{
    const std::wstring name = U16ToWide(layer->name, 64);
    return name.empty() ? layer->defaultName : name;
}

// Zero both for no active set and for a set that holds only the background, so callers that must
// tell these apart test ActiveLayerSet as well.
int LayerCount() { return ActiveLayerSet ? ActiveLayerSet->GetLayerCount() : 0; }

// Toolbar 522 in order; 0 is a separator.
struct LayerTool {
    int id;
    const char* picture;
    const char* tip;
};
// picture is passed to NamedIcon and tip is a MeasureString key; the looked-up text serves as both
// label and tooltip.
const LayerTool LayerTools[] = {
    {cmd::LayerPaneNew, "new", "ids_ltoolbarnew"},
    {cmd::LayerPaneRemove, "delete", "ids_remove"},
    {0, nullptr, nullptr},
    {cmd::LayerPaneCurrent, "layer-current", "ids_current"},
    {cmd::LayerPaneShowHide, "show", "ids_ltoolbarshow"},
    {0, nullptr, nullptr},
    {cmd::LayerPaneRename, "rename", "ids_rename"},
};

} // namespace

// ---- CLayerList ----

CLayerList::CLayerList(wxWindow* parent) : CListCtrlCy(parent, 1, true)
{
    InsertColumn(0, MeasureString("ids_layer0"), ScaleByDpiX(58), AlignLeft);
    InsertColumn(1, MeasureString("ids_current"), ScaleByDpiX(62), AlignCentre);
    InsertColumn(2, MeasureString("ids_name"), ScaleByDpiX(132), AlignLeft);
    SetRowHeight(std::max(GetCharHeight() + 4, 20));
    LayerListPane = this;
    // Needs the columns above; with no active set the list stays at zero rows, without even a
    // background row.
    Rebuild();
}

CLayerList::~CLayerList()
{
    // Clears the global only if it still points here, so destroying an old list cannot unhook a
    // newer one that has already registered itself.
    if (LayerListPane == this) LayerListPane = nullptr;
}

// Refills the list by count alone, since texts and check marks are fetched from the active set by
// row number. Two layers give three rows, the background being the extra one.
void CLayerList::Rebuild()
{
    DeleteAllItems();
    if (ActiveLayerSet) SetItemCount(LayerCount() + 1);
}

wxString CLayerList::OnGetItemText(int row, int column) const
{
    // Columns 0 and 1 have no text because DrawCell paints check boxes there. The row may equal
    // LayerCount(), as row 0 is taken by the background.
    if (column != 2 || !ActiveLayerSet || row < 0 || row > LayerCount()) return wxString();
    if (row == 0) return wxString(GetBackgroundLayerName());
    return wxString(LayerShownName(ActiveLayerSet->layers[static_cast<std::size_t>(row - 1)]));
}

// Must compute the same rectangle as DrawCell, or clicks would miss the box that is painted.
wxRect CLayerList::CheckBoxRect(int row, int column) const
{
    return CenterRectToSize(GetCellRect(row, column), GetCheckBoxSize(GetRowArea()));
}

// Column 0 means visible and column 1 means current. The background always counts as visible. With
// currentIndex 2, row 3 is ticked in column 1; with currentIndex -1, row 0 is.
bool CLayerList::IsRowChecked(int row, int column) const
{
    CLayerSet* set = ActiveLayerSet;
    if (!set || row < 0 || row > LayerCount()) return false;
    if (column == 0) return row == 0 || set->layers[static_cast<std::size_t>(row - 1)]->visible != 0;
    return column == 1 && row - 1 == set->currentIndex;
}

// Returns true for the two check box columns it paints itself, and false for the name column,
// whose text comes from OnGetItemText.
bool CLayerList::DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected)
{
    if (!ActiveLayerSet || row > LayerCount() || column > 1) return false;
    DrawCheckBox(GetRowArea(), dc, CenterRectToSize(cell, GetCheckBoxSize(GetRowArea())), IsRowChecked(row, column),
                 selected);
    return true;
}

void CLayerList::OnRowClick(int row, int column, const wxPoint& areaPoint)
{
    CLayerSet* set = ActiveLayerSet;
    if (!set || row < 0 || row > LayerCount() || column < 0 || column > 1) return;
    // Only a hit on the box itself counts; a click elsewhere in the cell changes nothing.
    if (!CheckBoxRect(row, column).Contains(areaPoint)) return;
    // Row 0 is left out because the background has no visibility flag to toggle.
    if (column == 0 && row >= 1) {
        ToggleLayerVisibility(row - 1);
        RefreshItem(row);
    } else if (column == 1) {
        // Row 0 passes -1, which makes the background current.
        set->SetCurrentLayer(row - 1);
    }
}

// A double-click in any column makes the row's layer current, the background included.
void CLayerList::OnRowDoubleClick(int row, int)
{
    if (ActiveLayerSet && row >= 0 && row <= LayerCount()) ActiveLayerSet->SetCurrentLayer(row - 1);
}

bool CLayerList::OnListKey(wxKeyEvent& event)
{
    // Delete returns true even when no layer row is selected; other keys return false. With row 3
    // selected the user is asked about layer 2, while row 0 is skipped because the background
    // cannot be removed.
    if (event.GetKeyCode() != WXK_DELETE) return false;
    const int row = GetFirstSelected();
    if (ActiveLayerSet && row >= 1 && row <= LayerCount()) AskToRemoveLayer(*ActiveLayerSet, row - 1);
    return true;
}

// Judges commands by m_menuRow, the row that was right-clicked, not by the selection. On row 0
// only New and Current are available, and on a row outside the list only New. The current layer
// cannot be removed.
bool CLayerList::IsMenuCommandEnabled(int command) const
{
    const int r = m_menuRow;
    const int n = LayerCount();
    const bool layerRow = ActiveLayerSet && r >= 1 && r <= n;
    switch (command) {
    case cmd::LayerNew:
        return true;
    case cmd::LayerRemove:
        return layerRow && r - 1 != ActiveLayerSet->currentIndex;
    case cmd::LayerCurrent:
        return ActiveLayerSet && r >= 0 && r <= n;
    case cmd::LayerPaneMenuShowHide:
    case cmd::LayerRename:
        return layerRow;
    default:
        return false;
    }
}

// The caller owns the returned menu. Enabled states are fixed here from m_menuRow, so that must be
// set first.
wxMenu* CLayerList::BuildContextMenu() const
{
    auto* menu = new wxMenu;
    menu->Append(cmd::LayerNew, "&New...\tCtrl+N");
    menu->Append(cmd::LayerRemove, "&Remove");
    menu->AppendSeparator();
    menu->Append(cmd::LayerCurrent, "&Current");
    menu->Append(cmd::LayerPaneMenuShowHide, "&Show/Hide");
    menu->AppendSeparator();
    menu->Append(cmd::LayerRename, "R&ename...");
    for (int id : {cmd::LayerNew, cmd::LayerRemove, cmd::LayerCurrent, cmd::LayerPaneMenuShowHide, cmd::LayerRename})
        menu->Enable(id, IsMenuCommandEnabled(id));
    return menu;
}

void CLayerList::RunMenuCommand(int command)
{
    // Passing this check guarantees an active set and a row in range for the commands below that
    // use them; New uses neither, so it may pass with any row.
    if (!IsMenuCommandEnabled(command)) return;
    CLayerSet* set = ActiveLayerSet;
    const int r = m_menuRow;
    switch (command) {
    case cmd::LayerNew:
        PromptNewLayer(GetParent());
        break;
    case cmd::LayerRemove:
        AskToRemoveLayer(*set, r - 1);
        break;
    case cmd::LayerCurrent:
        set->SetCurrentLayer(r - 1);
        break;
    case cmd::LayerPaneMenuShowHide:
        ToggleLayerVisibility(r - 1);
        RefreshItem(r);
        break;
    case cmd::LayerRename:
        set->RenameLayer(GetParent(), r - 1);
        break;
    default:
        break;
    }
}

void CLayerList::OnRowRightClick(int row, const wxPoint& areaPoint)
{
    if (!ActiveLayerSet) return;
    // Stored before the menu is built, because both the enabled states and the later command read
    // it.
    m_menuRow = row;
    wxMenu* menu = BuildContextMenu();
    // Waits for the choice and returns its id instead of sending a menu event, so the menu can be
    // deleted before the command opens a dialog.
    const int chosen = GetRowArea()->GetPopupMenuSelectionFromUser(*menu, areaPoint);
    delete menu;
    if (chosen != wxID_NONE) RunMenuCommand(chosen);
}

void CLayerList::OnLayerEvent(const LayerEvent& event)
{
    const LayerEventCode code = event.code;
    CLayerSet* set = event.set;
    // Clearing or loading rebuilds the list whichever set is involved, before the filter below
    // drops events of sets other than the active one.
    if (code == LayerEventSetCleared || code == LayerEventSetLoaded) Rebuild();
    if (!set || set != ActiveLayerSet) return;
    switch (code) {
    case LayerEventLayerAdded:
        // Added or renamed: the list holds exactly one row per layer and the background.
        if (GetItemCount() != LayerCount() + 1) SetItemCount(LayerCount() + 1);
        RefreshAll();
        break;
    case LayerEventLayerRemoved:
        // Rows hold no data of their own, so dropping the last one gives the right count whichever
        // layer went; the repaint then shows the remaining layers moved up.
        DeleteLastItem();
        // The selected row number would now stand for a different layer, or for none.
        ClearSelection();
        RefreshAll();
        break;
    case LayerEventLayerVisibility:
    case LayerEventCurrentLayer:
        RefreshAll();
        break;
    default:
        break;
    }
}

// ---- CLayerPane ----

CLayerPane::CLayerPane(wxWindow* parent) : wxPanel(parent, 11)
{
    // List and toolbar must both exist before the size and idle handlers are bound and before the
    // calls at the end, since AdjustLayout and UpdateToolStates use both.
    m_list = new CLayerList(this);
    m_toolbar =
        new wxAuiToolBar(this, 2, wxDefaultPosition, wxDefaultSize, wxAUI_TB_HORIZONTAL | wxAUI_TB_PLAIN_BACKGROUND);
    for (const LayerTool& tool : LayerTools) {
        if (tool.id == 0) {
            m_toolbar->AddSeparator();
            continue;
        }
        const wxString tip = MeasureString(tool.tip);
        m_toolbar->AddTool(tool.id, tip, NamedIcon(tool.picture), tip);
    }
    m_toolbar->Realize();
    m_toolbar->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
    FrameListInPane(this, m_list);
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
        // Over the list only focus it (the list opens its own menu); elsewhere the docking menu.
        const wxPoint at = ScreenToClient(e.GetPosition());
        if (m_list->GetRect().Contains(at)) {
            m_list->SetFocus();
            return;
        }
        ShowPaneMenu(this, at);
    });
    // Polling at idle time keeps the buttons in step with the selection and the current layer
    // without the list having to report changes. Skip lets other idle processing go on.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        UpdateToolStates();
        e.Skip();
    });
    LayerPaneWindow = this;
    UpdateToolStates();
    AdjustLayout();
}

CLayerPane::~CLayerPane()
{
    // Written for the record only; the columns always open at their default widths.
    WriteMeasureSettingDword(L"layerdlg_width0", static_cast<DWORD>(m_list->GetColumnWidth(0)));
    WriteMeasureSettingDword(L"layerdlg_width1", static_cast<DWORD>(m_list->GetColumnWidth(1)));
    WriteMeasureSettingDword(L"layerdlg_width2", static_cast<DWORD>(m_list->GetColumnWidth(2)));
    if (LayerPaneWindow == this) LayerPaneWindow = nullptr;
}

// Puts the toolbar across the top and the list below it with a one-pixel margin. For a 200 by 300
// client area and a toolbar 24 high, the list starts at (1, 25) and measures 198 by 274. The lower
// bound of 0 keeps sizes from going negative in a tiny pane.
void CLayerPane::AdjustLayout()
{
    const wxSize client = GetClientSize();
    const int h = m_toolbar->GetBestSize().y;
    m_toolbar->SetSize(0, 0, client.x, h);
    m_list->SetSize(1, h + 1, std::max(client.x - 2, 0), std::max(client.y - h - 2, 0));
}

// Apart from New, the commands need exactly one selected row. Current also accepts row 0, the
// background. Remove and Show/Hide need a layer row other than the current layer, while Rename
// accepts the current layer too.
bool CLayerPane::IsCommandEnabled(int command) const
{
    CLayerSet* set = ActiveLayerSet;
    if (!set) return false;
    const int n = LayerCount();
    const bool one = m_list->GetSelectedCount() == 1;
    const int r = one ? m_list->GetFirstSelected() : -1;
    switch (command) {
    case cmd::LayerPaneNew:
        return true;
    case cmd::LayerPaneCurrent:
        return one;
    case cmd::LayerPaneRemove:
    case cmd::LayerPaneShowHide:
        return n > 0 && one && r >= 1 && r <= n && r - 1 != set->currentIndex;
    case cmd::LayerPaneRename:
        return n > 0 && one && r >= 1;
    default:
        return false;
    }
}

void CLayerPane::UpdateToolStates()
{
    bool changed = UpdateToolEnables(m_toolbar, [this](int id) { return IsCommandEnabled(id); });
    // Repaints only when a button changed, as this runs on every idle event.
    if (changed) m_toolbar->Refresh();
}

void CLayerPane::RunCommand(int command)
{
    // Checked again because button states are refreshed at idle time and may lag behind the set.
    // For New, r may be -1, but that branch does not use it.
    if (!IsCommandEnabled(command)) return;
    CLayerSet* set = ActiveLayerSet;
    const int r = m_list->GetFirstSelected();
    switch (command) {
    case cmd::LayerPaneNew:
        PromptNewLayer(this);
        break;
    case cmd::LayerPaneCurrent:
        set->SetCurrentLayer(r - 1);
        break;
    case cmd::LayerPaneRemove:
        AskToRemoveLayer(*set, r - 1);
        break;
    case cmd::LayerPaneShowHide:
        ToggleLayerVisibility(r - 1);
        m_list->RefreshItem(r);
        break;
    case cmd::LayerPaneRename:
        set->RenameLayer(this, r - 1);
        break;
    default:
        break;
    }
    // Shows the effect of the command at once instead of waiting for the next idle event.
    UpdateToolStates();
}

// ---- CLayerNameDlg ----

CLayerNameDlg::CLayerNameDlg(int dialogMode, wxWindow* parent) : wxDialog(parent, 473, "Layer"), mode(dialogMode)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(this, 1141, MeasureString("ids_name"));
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    edit = new wxTextCtrl(this, 1412, wxString(), wxDefaultPosition, wxSize(ScaleByDpiX(220), -1));
    row->Add(edit, 1, wxEXPAND);
    sizer->Add(row, 0, wxEXPAND | wxALL, 10);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    // This handler does not skip the event, so the dialog's default OK handling does not run and
    // OnOK has to end the dialog itself.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
}

// Fills the edit field just before showing, so layer or name must be set between construction and
// this call. A layer takes precedence and supplies its stored name, not its default name;
// otherwise mode 0 starts from name, and other modes start empty.
int CLayerNameDlg::ShowModal()
{
    if (mode == 0) {
        SetTitle("Name");
        if (wxWindow* label = FindWindow(1141)) label->Hide();
    }
    lingrel_dialog(this, "IDD_LAYERNAME");
    if (layer)
        edit->ChangeValue(wxString(U16ToWide(layer->name, 64)));
    else if (mode == 0)
        edit->ChangeValue(wxString(name));
    edit->SetFocus();
    return wxDialog::ShowModal();
}

void CLayerNameDlg::OnOK()
{
    // Keeps at most 62 characters, below the 64 units given for the layer's name field; longer
    // input is cut without a message.
    name = edit->GetValue().ToStdWstring().substr(0, 62);
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
    // Without a layer the dialog merely collects name, which is how PromptNewLayer uses it.
    if (layer) ApplyRename(layer);
}

// Writes name into the layer when it differs from the stored one. A name already in use needs a
// Yes from the user, with No as the default button; a refusal keeps the old name. The change
// callback and the view update run in either case, as long as the layer belongs to a set.
void CLayerNameDlg::ApplyRename(CLayer* target)
{
    if (!target) return;
    CLayerSet* set = target->layerSet;
    if (name != U16ToWide(target->name, 64)) {
        // An empty name skips the duplicate check, since it just makes the list fall back to the
        // default name.
        bool accept = name.empty();
        if (!accept) {
            // Starts at -2, which is no valid index, so that -1 after the search can be recognised
            // as the background and treated as a clash even when the search returns false.
            int index = -2;
            const bool exists = set && set->FindLayerByName(name, &index);
            accept = !exists && index != -1;
            if (!accept)
                accept =
                    ui::MessageBoxKey(this, "ids_layersamename", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        }
        if (accept) WideToU16(name, target->name, 64);
    }
    if (set) {
        set->CallChangeCallback();
        set->InvalidateView();
    }
}

void PromptNewLayer(wxWindow* parent) { PromptNewLayer(ActiveLayerSet, parent); }

// Asks for a name and adds a layer to the given set. Cancel, an empty name or a refused duplicate
// ends it before anything is added.
void PromptNewLayer(CLayerSet* set, wxWindow* parent)
{
    if (!set) return;
    CLayerNameDlg dialog(1, parent);
    if (dialog.ShowModal() != wxID_OK || dialog.name.empty()) return;
    int index = -2;
    if (set->FindLayerByName(dialog.name, &index) || index == -1) {
        if (ui::MessageBoxKey(parent, "ids_layersamename", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    }
    CLayer* layer = set->AddLayer(dialog.name.c_str());
    // If the layer already carries this name, ApplyRename skips its duplicate question and only
    // runs the change callback and view update.
    if (layer) dialog.ApplyRename(layer);
}

// Runs a layer command on any set through dialogs, without needing the pane or its selection.
// Remove, Current and ShowHide do nothing on a set without layers.
void RunLayerSetCommand(CLayerSet* set, wxWindow* parent, LayerSetCommand command)
{
    if (!set) return;
    switch (command) {
    case LayerSetCommand::New:
        PromptNewLayer(set, parent);
        break;
    case LayerSetCommand::Remove: {
        if (set->GetLayerCount() == 0) return;
        CLayerDeleteDlg dialog(set, parent);
        // This dialog lists layers only, so its result is a layer index as it stands; -1 means
        // nothing was chosen.
        if (dialog.ShowModal() == wxID_OK && dialog.result >= 0) AskToRemoveLayer(*set, dialog.result);
        break;
    }
    case LayerSetCommand::Current: {
        if (set->GetLayerCount() == 0) return;
        CLayerCurrentDlg dialog(set, parent);
        if (dialog.ShowModal() == wxID_OK) set->SetCurrentLayer(dialog.result);
        break;
    }
    case LayerSetCommand::ShowHide: {
        if (set->GetLayerCount() == 0) return;
        // The dialog's OK applies the visibility flags itself.
        CLayerManageDlg dialog(set, parent);
        dialog.ShowModal();
        break;
    }
    case LayerSetCommand::Rename:
        // Does nothing while the background is current, because there is no current layer to
        // rename.
        if (set->currentLayer) set->RenameLayer(parent, set->currentIndex);
        break;
    }
}

void DeleteSelectedShapes(CLayer& layer, bool cut, bool ask)
{
    // A layer without a set yields no selection and returns on the next line, so layerSet can be
    // used freely after that.
    CShapeSelection* sel = layer.layerSet ? layer.layerSet->selection : nullptr;
    if (!sel || sel->shapes.empty()) return;
    if (ask && ui::MessageBoxKey(layer.layerSet->DialogParent(), "ids_removeitem", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Copying must come before deletion, and after the question, so that answering No leaves the
    // clipboard untouched.
    if (cut) CopyShapesToClipboard(std::vector<Shape*>(sel->shapes.begin(), sel->shapes.end()));
    layer.DeleteSelection();
}

// Common path for removals from the list, the toolbar and the dialog. An empty set or the current
// layer gives an error message, an index out of range fails silently, and otherwise the user must
// confirm. Returns false when nothing was removed.
bool AskToRemoveLayer(CLayerSet& set, int index)
{
    if (set.layers.empty()) {
        ui::MessageBoxKey(set.DialogParent(), "ids_only1layer", MB_OK | MB_ICONERROR);
        return false;
    }
    if (index < 0 || index >= set.GetLayerCount()) return false;
    if (index == set.currentIndex) {
        ui::MessageBoxKey(set.DialogParent(), "ids_removecurrent", MB_OK | MB_ICONERROR);
        return false;
    }
    if (ui::MessageBoxKey(set.DialogParent(), "ids_removelayer", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    return set.RemoveLayer(index);
}

bool CLayerSet::RenameLayer(wxWindow* parent, int index)
{
    CLayer* layer = GetLayer(index);
    if (!layer) return false;
    CLayerNameDlg dialog(1, parent);
    dialog.layer = layer;
    if (dialog.ShowModal() != wxID_OK) return false;
    // The dialog's OK handler has already stored the new name, so listeners read it here. The
    // added event doubles as the rename event: CLayerList finds its row count unchanged and just
    // repaints.
    BroadcastLayerEvent(LayerEventLayerAdded, this, LayerIndexArg{index});
    return true;
}

// ---- The combo dialogs ----

namespace {

// Builds the layout shared by the Current and Remove dialogs. The combo comes back empty and the
// dialog is already fitted, so the width is fixed here rather than taken from the names added
// later.
wxChoice* AddLayerCombo(wxDialog* dialog)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* combo = new wxChoice(dialog, 1143, wxDefaultPosition, wxSize(ScaleByDpiX(220), -1));
    sizer->Add(combo, 0, wxEXPAND | wxALL, 10);
    sizer->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog->SetSizerAndFit(sizer);
    return combo;
}

} // namespace

CLayerCurrentDlg::CLayerCurrentDlg(CLayerSet* set, wxWindow* parent)
    : wxDialog(parent, 538, "Current Layer"), m_set(set)
{
    combo = AddLayerCombo(this);
    combo->Append(wxString(MeasureString("ids_layerbackground")));
    for (CLayer* layer : set->layers) combo->Append(wxString(LayerShownName(layer)));
    // Entry 0 is the background, so positions are one above layer indices: currentIndex -1 selects
    // entry 0 and currentIndex 2 selects entry 3.
    combo->SetSelection(set->currentIndex + 1 >= 0 ? set->currentIndex + 1 : 0);
    lingrel_dialog(this, "IDD_LAYER_CURRENT");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& e) {
            // Undoes that shift. With nothing selected GetSelection gives -1, hence -2 here, which
            // is clamped to the background.
            result = combo->GetSelection() - 1;
            if (result < -1) result = -1;
            // Lets the dialog's default OK handling close it, after the result has been stored.
            e.Skip();
        },
        wxID_OK);
}

CLayerDeleteDlg::CLayerDeleteDlg(CLayerSet* set, wxWindow* parent) : wxDialog(parent, 537, "Remove Layer"), m_set(set)
{
    combo = AddLayerCombo(this);
    // The background is not offered, so combo positions equal layer indices here.
    for (CLayer* layer : set->layers) combo->Append(wxString(LayerShownName(layer)));
    if (!set->layers.empty()) combo->SetSelection(0);
    lingrel_dialog(this, "IDD_LAYER_DELETE");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& e) {
            result = combo->GetSelection();
            e.Skip();
        },
        wxID_OK);
}

// ---- CLayerManageDlg ----

namespace {

// Lists layers without a background row, so row and layer index are the same and the shown number
// is one higher. Check marks come from the dialog's working copy in visible, not from the layers,
// so nothing changes in the set until OK.
class ManageList : public CListCtrlCy {
public:
    ManageList(CLayerManageDlg* dialog, CLayerSet* set) : CListCtrlCy(dialog, 1136, true), m_dialog(dialog), m_set(set)
    {
        InsertColumn(0, MeasureString("ids_index"), ScaleByDpiX(42), AlignLeft);
        InsertColumn(1, MeasureString("ids_name"), ScaleByDpiX(210), AlignLeft);
        InsertColumn(2, MeasureString("ids_layer0"), ScaleByDpiX(42), AlignCentre);
        SetRowHeight(GetRowHeight() + 4);
        SetItemCount(set->GetLayerCount());
    }
    wxString OnGetItemText(int row, int column) const override
    {
        if (row < 0 || row >= m_set->GetLayerCount()) return wxString();
        if (column == 0) return wxString::Format("%d", row + 1);
        if (column == 1) return wxString(LayerShownName(m_set->layers[static_cast<std::size_t>(row)]));
        return wxString();
    }

protected:
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override
    {
        // In a box column squeezed to 4 pixels or less nothing is drawn, yet the cell still counts
        // as handled.
        if (column != 2 || cell.width <= 4) return column == 2;
        DrawCheckBox(GetRowArea(), dc, CenterRectToSize(cell, GetCheckBoxSize(GetRowArea())),
                     m_dialog->visible[static_cast<std::size_t>(row)] != 0, selected);
        return true;
    }
    void OnRowClick(int row, int column, const wxPoint& at) override
    {
        if (column == 2 && CenterRectToSize(GetCellRect(row, 2), GetCheckBoxSize(GetRowArea())).Contains(at))
            m_dialog->ToggleRow(row);
    }
    void OnRowDoubleClick(int row, int column) override
    {
        // The box column is left to OnRowClick, so a double-click there does not add a further
        // toggle.
        if (column != 2) m_dialog->ToggleRow(row);
    }

private:
    CLayerManageDlg* m_dialog;
    CLayerSet* m_set;
};

} // namespace

CLayerManageDlg::CLayerManageDlg(CLayerSet* set, wxWindow* parent)
    : wxDialog(parent, 539, "Show/Hide Layer", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_set(set)
{
    // Takes the working copy before the list is created, because the list draws from it. Values
    // are reduced to 0 or 1 so that ToggleRow can flip them with an exclusive or.
    for (CLayer* layer : set->layers) visible.push_back(layer->visible ? 1 : 0);
    list = new ManageList(this, set);
    list->SizeToColumns(wxSize(ScaleByDpiX(310), ScaleByDpiX(200)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 10);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_LAYER_MANAGE");
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& e) {
            Apply();
            e.Skip();
        },
        wxID_OK);
}

void CLayerManageDlg::ToggleRow(int row)
{
    // The current layer's flag cannot be changed here; Apply skips that layer as well.
    if (row < 0 || row >= static_cast<int>(visible.size()) || row == m_set->currentIndex) return;
    visible[static_cast<std::size_t>(row)] ^= 1;
    list->RefreshItem(row);
}

// Copies the flags back to the layers by position, so the set must still hold the layers it had
// when the dialog was built, in the same order. Each layer except the current one gets its own
// callback and visibility event, even if its flag did not change.
void CLayerManageDlg::Apply()
{
    for (int i = 0; i < m_set->GetLayerCount(); ++i) {
        if (i == m_set->currentIndex) continue;
        m_set->layers[static_cast<std::size_t>(i)]->visible = visible[static_cast<std::size_t>(i)];
        m_set->InvalidateView();
        m_set->redraw = 1;
        m_set->CallChangeCallback();
        BroadcastLayerEvent(LayerEventLayerVisibility, m_set, LayerIndexArg{i});
    }
}
