// The layer pane: a toolbar over the list of the active layer set's layers, with check boxes
// for visibility and for the current layer; and the layer dialogs.
#pragma once

#include "measure/LayerEvents.h"
#include "res/CommandIds.h"
#include "ui/ListCtrlCy.h"

#include <wx/dialog.h>
#include <wx/panel.h>

#include <string>
#include <vector>

class CLayer;
class wxAuiToolBar;
class wxChoice;
class wxMenu;
class wxTextCtrl;

// Row 0 is the background, row r the layer r - 1 of the active set.
// The layer commands that ask the user first: deleting the selected shapes of a layer (and, for
// a cut, copying them to the clipboard before), and removing a layer.
void DeleteSelectedShapes(CLayer& layer, bool cut, bool ask);
bool AskToRemoveLayer(CLayerSet& set, int index);

class CLayerList : public CListCtrlCy, public LayerListEvents {
public:
    explicit CLayerList(wxWindow* parent);
    ~CLayerList() override;

    void Rebuild();
    void OnLayerEvent(const LayerEvent& event) override;
    wxString OnGetItemText(int row, int column) const override;
    // What the check box of a cell shows: column 0 visible, column 1 current.
    bool IsRowChecked(int row, int column) const;
    // The check box rectangle of a cell (row area coordinates).
    wxRect CheckBoxRect(int row, int column) const;
    // The context menu for the remembered row, with its items enabled; the caller deletes it.
    wxMenu* BuildContextMenu() const;
    bool IsMenuCommandEnabled(int command) const;
    void RunMenuCommand(int command);
    int MenuRow() const { return m_menuRow; }
    void SetMenuRow(int row) { m_menuRow = row; }

protected:
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override;
    void OnRowClick(int row, int column, const wxPoint& areaPoint) override;
    void OnRowDoubleClick(int row, int column) override;
    void OnRowRightClick(int row, const wxPoint& areaPoint) override;
    bool OnListKey(wxKeyEvent& event) override;

private:
    int m_menuRow = -1;
};

class CLayerPane : public wxPanel {
public:
    explicit CLayerPane(wxWindow* parent);
    ~CLayerPane() override;

    CLayerList* List() const { return m_list; }
    wxAuiToolBar* ToolBar() const { return m_toolbar; }
    bool IsCommandEnabled(int command) const;
    void RunCommand(int command);
    void UpdateToolStates();

private:
    void AdjustLayout();
    CLayerList* m_list = nullptr;
    wxAuiToolBar* m_toolbar = nullptr;
};

extern CLayerPane* LayerPaneWindow;

// The name dialog: mode 0 names a shape, mode 1 a layer.
class CLayerNameDlg : public wxDialog {
public:
    CLayerNameDlg(int mode, wxWindow* parent);
    int ShowModal() override;
    // OK: takes the edit's text (62 characters at most), ends the dialog and renames the
    // attached layer.
    void OnOK();
    // Renames the layer to the name when the name rules accept it; redraws in any case.
    void ApplyRename(CLayer* target);

    int mode;
    CLayer* layer = nullptr;
    std::wstring name;
    wxTextCtrl* edit = nullptr;
};

// Asks a name and adds a layer to the active set, or to the given one.
void PromptNewLayer(wxWindow* parent);
void PromptNewLayer(CLayerSet* set, wxWindow* parent);

// An image window's Layer menu on the window's own set (which need not be the active one);
// the dialogs belong to the parent.
enum class LayerSetCommand { New, Remove, Current, ShowHide, Rename };
void RunLayerSetCommand(CLayerSet* set, wxWindow* parent, LayerSetCommand command);

// Modal dialogs with a combo of the set's layers.
class CLayerCurrentDlg : public wxDialog {
public:
    CLayerCurrentDlg(CLayerSet* set, wxWindow* parent);
    int result = -1; // layer index, -1 for the background
    wxChoice* combo = nullptr;

private:
    CLayerSet* m_set;
};

class CLayerDeleteDlg : public wxDialog {
public:
    CLayerDeleteDlg(CLayerSet* set, wxWindow* parent);
    int result = -1;
    wxChoice* combo = nullptr;

private:
    CLayerSet* m_set;
};

// Show/Hide: a list of the layers with a visibility box each; the current layer cannot change.
class CLayerManageDlg : public wxDialog {
public:
    CLayerManageDlg(CLayerSet* set, wxWindow* parent);
    // Toggles the working flag of a row unless it is the current layer.
    void ToggleRow(int row);
    // OK: the working flags go to the layers (event 7 for each but the current).
    void Apply();

    std::vector<int> visible;
    CListCtrlCy* list = nullptr;

private:
    CLayerSet* m_set;
};
