// The label font of exported pictures with measurements: a size relative to a default that
// grows with the image height, and a weight.
#pragma once

#include <wx/dialog.h>

class wxChoice;
class wxSlider;

class CExportOptionsDlg : public wxDialog {
public:
    enum : int { DefaultLabel = 1141, SizeLabel = 1177, Weight = 1156, Zoom = 1409, Defaults = 160 };
    CExportOptionsDlg(int imageHeight, wxWindow* owner);

    int m_nDefaultSize;
    int m_nFontSize;
    int m_nWeight;
    int m_nZoom;

    void OnZoomMoved();
    void OnDefaults();
    // OK's work: the values taken and written to the profile.
    void Accept();

private:
    void ShowSize();
    wxSlider* m_zoom = nullptr;
    wxChoice* m_weight = nullptr;
};
