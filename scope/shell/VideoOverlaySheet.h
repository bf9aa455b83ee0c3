// The video overlay sheet: the text overlay and the geometric marker that the capture layer
// draws into live video. Both records live in the capture layer; the pages copy them in when
// built and write them back on Apply and OK, then tell the main frame so that the running
// session picks them up.
#pragma once

#include <wx/panel.h>
#include <wx/propdlg.h>

#include "measure/MeasureOptions.h"
#include "strovid/Strovid.h"

class CColorButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

// Control ids of the pages (found by id in tests and by the dialog translation).
enum OverlayControl : int {
    IdTxtPosition = 1001,
    IdTxtFontSize,
    IdTxtFontWeight,
    IdTxtBackground,
    IdTxtScaleSize,
    IdTxtShowScale,
    IdTxtShowMagnification,
    IdTxtScaleColor,
    IdTxtDateType,
    IdTxtDateColor,
    IdTxtShowClarity,
    IdTxtClarityColor,
    IdGeoType = 1101,
    IdGeoSize1, // .. IdGeoSize1 + 3
    IdGeoX = IdGeoSize1 + 4,
    IdGeoY,
    IdGeoRotation,
    IdGeoGraduated,
    IdGeoColor,
    IdGeoSizeLabel1 = 1120, // .. + 3
    IdGeoRotationLabel = 1124,
};

// The text overlay page (dialog 148, or 1356 without the scale group in astronomy mode); the
// preferences sheet uses it too. `notify` gets MarkerChanged{2} after every Apply.
class CMarkerTxtPage : public COptionPage {
public:
    CMarkerTxtPage(wxWindow* parent, wxWindow* notify);
    bool OnApply() override;
    wxString Title() const { return m_title; }
    MarkerTextSettings record;

private:
    void UpdateEnabling();
    wxWindow* m_notify;
    wxString m_title;
    wxChoice *m_position, *m_fontSize, *m_fontWeight, *m_background, *m_scaleSize = nullptr, *m_dateType;
    wxCheckBox *m_showScale = nullptr, *m_showMagnification, *m_showClarity;
    CColorButton *m_scaleColor = nullptr, *m_dateColor, *m_clarityColor;
};

// The marker page (dialog 223). `notify` gets MarkerChanged{1} after every Apply.
class CMarkerGeoPage : public COptionPage {
public:
    CMarkerGeoPage(wxWindow* parent, wxWindow* notify);
    bool OnApply() override;
    // Shows the fields the marker type uses; run on every change of the type.
    void LayoutForType(int type);
    MarkerGeometry record;

private:
    wxWindow* m_notify;
    wxChoice* m_type;
    wxTextCtrl* m_sizes[4];
    wxStaticText* m_sizeLabels[4];
    wxTextCtrl *m_x, *m_y, *m_rotation;
    wxStaticText* m_rotationLabel;
    wxCheckBox* m_graduated;
    CColorButton* m_colour;
};

class CVideoOverlaySheet : public wxPropertySheetDialog {
public:
    CVideoOverlaySheet(wxWindow* parent);
    // Applies both pages; false when one refuses.
    bool ApplyAll();
    CMarkerTxtPage* TextPage() const { return m_text; }
    CMarkerGeoPage* GeometryPage() const { return m_geometry; }

private:
    CMarkerTxtPage* m_text;
    CMarkerGeoPage* m_geometry;
};
