// The measurement pane: a vertical toolbar of report and export commands beside the list of
// the measurements of the active layer set's current layer.
#pragma once

#include "measure/LayerEvents.h"
#include "res/CommandIds.h"
#include "ui/ListCtrlCy.h"

#include <wx/panel.h>

#include <filesystem>

class wxAuiToolBar;
class wxUpdateUIEvent;

// Rows are the shapes of the active set's current layer; every text is asked for on demand.
class CMeasureList : public CListCtrlCy, public MeasureListEvents {
public:
    explicit CMeasureList(wxWindow* parent);
    ~CMeasureList() override;

    bool BuildColumns();
    void Rebuild();
    void EnsureSelectedVisible();
    void SaveColumnWidths();
    void OnLayerEvent(const LayerEvent& event) override;
    wxString OnGetItemText(int row, int column) const override;

protected:
    void OnSelectionChanged() override;
    bool OnListKey(wxKeyEvent& event) override;
};

class CMeasurementPane : public wxPanel {
public:
    explicit CMeasurementPane(wxWindow* parent);
    ~CMeasurementPane() override;

    CMeasureList* List() const { return m_list; }
    wxAuiToolBar* ToolBar() const { return m_toolbar; }
    void AdjustLayout();
    bool IsCommandEnabled(int command) const;
    void RunCommand(int command);
    // Brings the toolbar's enabled and checked states up to date.
    void UpdateToolStates();

    std::filesystem::path AppendFilePath;

private:
    void OnToggleHighlight();
    void OnAppendCsv();

    CMeasureList* m_list = nullptr;
    wxAuiToolBar* m_toolbar = nullptr;
};

// The tooltip of a toolbar button (empty for an id without one).
wxString MeasurementToolTip(int command);

// The process-wide pane, set while its window exists.
extern CMeasurementPane* MeasurementPaneWindow;
