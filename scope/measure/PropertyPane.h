// The property pane: one property grid that always describes the selection of the active
// layer set: appearance, calculation and coordinates of one shape, or the measurements
// between two.
#pragma once

#include "measure/LayerEvents.h"
#include "measure/MeasureResults.h"

#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>

class Shape;

// Row tags: group in the top four bits, cache index in the low 28.
constexpr unsigned PropertyTagItem = 0x10000000;
constexpr unsigned PropertyTagPoint = 0x20000000;
constexpr unsigned PropertyTagRow = 0x40000000;
// Roles of the coordinate rows.
constexpr int RoleNumber = 78;
constexpr int RoleX = 88;
constexpr int RoleY = 89;

// The four messages of the button rows, posted so that no dialog opens inside the grid's
// click (wParam: the row).
wxDECLARE_EVENT(MSG_PROPERTY_EDITDLG, wxCommandEvent);
wxDECLARE_EVENT(MSG_PROPERTY_EDITNAME, wxCommandEvent);
wxDECLARE_EVENT(MSG_PROPERTY_SEGLENGTH, wxCommandEvent);
wxDECLARE_EVENT(MSG_PROPERTY_SEGANGLE, wxCommandEvent);

// Sets a row's value only when the value is of the row's own type: a text never reaches an
// integer row, an integer never a colour row, an index past the options never selects.
bool SetRowValue(wxPGProperty* row, const wxVariant& value);
// The arrow style an arrow row of kind 0..2 draws for its value (kind 1 stores 0 and 1 and
// shows the styles 1 and 2).
int ArrowSampleStyle(int kind, int value);

class CPropertyList : public wxPropertyGrid {
public:
    explicit CPropertyList(wxWindow* parent);
    ~CPropertyList() override;

    void SyncToSelection();
    void ShowShape(Shape* shape);
    void ShowShapePair(Shape* a, Shape* b);
    void ClearGroups();
    void RefreshGeometry();
    void RefreshValues();
    // Refills the property items; with rebuild a change of types rebuilds the group, else
    // only same-typed items are updated in place.
    void RefreshItems(bool rebuild);
    void ForgetShown();
    void ClearCache();
    // Edits of rows (true when the row's value was corrected).
    bool ApplyAppearanceEdit(unsigned index, wxPGProperty* row);
    bool ApplyCoordinateEdit(unsigned index, wxPGProperty* row);

    Shape* ShownShape() const { return m_shape; }
    Shape* ShownPairA() const { return m_pairA; }
    wxPGProperty* Group(int i) const { return m_groups[i]; }
    const MeasureResults& Cache() const { return m_cache; }
    // The row with a tag (null when none).
    wxPGProperty* FindTagged(unsigned tag, int nth = 0) const;

    // Counts of the posted messages, for the pane's handlers.
    int postedMessages = 0;

private:
    void BuildAppearance(const MeasureResults& results);
    void BuildCalculation(const MeasureResults& results);
    void BuildCoordinates(const MeasureResults& results);
    void UpdateAppearance(const MeasureResults& results);
    void UpdateCalculation(const MeasureResults& results);
    void UpdateCoordinates(const MeasureResults& results);
    void RemoveChildren(int group);
    void TakeRows(MeasureResults& results);
    wxString UniqueName();
    void OnButtonMessage(wxCommandEvent& event);
    void OnChanged(wxPropertyGridEvent& event);

    wxPGProperty* m_groups[3] = {};
    Shape* m_shape = nullptr;
    Shape* m_pairA = nullptr;
    Shape* m_pairB = nullptr;
    MeasureResults m_cache;
    unsigned m_serial = 0;
};

class CPropertyPane : public wxPanel, public PropertyPaneEvents {
public:
    explicit CPropertyPane(wxWindow* parent);
    ~CPropertyPane() override;

    CPropertyList* List() const { return m_list; }
    void OnLayerEvent(LayerEventCode code) override;
    // The pane's window was shown or hidden (also a tab becoming current).
    void OnShowChanged(bool shown);
    bool IsPaneShown() const;

private:
    CPropertyList* m_list = nullptr;
    bool m_shown = true;
};

extern CPropertyPane* PropertyPaneWindow;
