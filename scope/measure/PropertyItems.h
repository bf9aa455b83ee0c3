// The rows of the property grids (the property pane and the shape defaults page): line-style
// and arrow rows that paint their samples, the colour row with an automatic choice, and the
// helpers that name rows and fill the option lists.
#pragma once

#include "win/Gdi.h"

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>

// The translated name of an item type (0..26); "%s1"/"%s2" of the arrow name for the two ends.
wxString PropertyItemName(int type);
// Options of the combo types 10 (alignment), 22 (font weight) and 26 (rotation).
wxPGChoices ComboChoices(int type);
// The label-type options of a kind: its modes, then "none".
wxPGChoices LabelChoices(int kind);
// The option of a label mode: its position among the kind's modes, the last for 0, the first
// for a mode the kind does not offer.
int LabelIndex(int kind, int mode);
// The mode of an option: the last gives 0, one outside the list the kind's first mode.
int LabelModeAt(int kind, long index);
int ArrowOptionCount(int kind);

class CMFCPropertyGridPropertyLineStyle : public wxEnumProperty {
public:
    CMFCPropertyGridPropertyLineStyle(const wxString& label, int value);
    wxSize OnMeasureImage(int item) const override;
    void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data) override;
};

class CMFCPropertyGridPropertyLineArrow : public wxEnumProperty {
public:
    CMFCPropertyGridPropertyLineArrow(const wxString& label, int kind, int value);
    wxSize OnMeasureImage(int item) const override;
    void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& data) override;

private:
    int m_kind;
};

// A colour row that can hold the automatic choice, which stands for a given colour.
class CMFCPropertyGridColorProperty2 : public wxColourProperty {
public:
    CMFCPropertyGridColorProperty2(const wxString& label, COLORREF value, COLORREF automatic);
    void SelectAutomatic();
    bool IsAutomatic() const;
    COLORREF AutomaticColor() const { return m_automatic; }
    // The chosen colour, or the automatic colour while the row holds the automatic choice.
    COLORREF GetColorRef() const;
    void SetColorRef(COLORREF value);
    // The row's button opens the colour pop-up (palette, automatic, other).
    const wxPGEditor* DoGetEditorClass() const override;
    bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override;
    // A choice from the pop-up, as the user's edit of the row.
    void ChooseFromPopup(wxPropertyGrid* grid, const wxColour& colour, bool automatic);

private:
    COLORREF m_automatic;
};
