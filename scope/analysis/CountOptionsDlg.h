// The count options: how objects are outlined, approximated and labelled, and the area and
// perimeter limits a counted object must lie between.
#pragma once

#include <wx/dialog.h>

#include "analysis/CountCommon.h"

class CColorButton;

class CCountOptionsDlg : public wxDialog {
public:
    enum : int {
        Approximation = 1065,
        Style = 1061,
        OutlineColor = 1082,
        WithHoles = 1447,
        Method = 1070,
        Type = 1072,
        LabelColor = 1078,
        Area = 1066,
        AreaMin = 1039,
        AreaMax = 1041,
        Perimeter = 1076,
        PerimeterMin = 1044,
        PerimeterMax = 1048,
    };

    // A new count: every value from "CountOptions", a new settings record; OK enabled.
    CCountOptionsDlg(wxWindow* parent, double resolution);
    // Given values (an existing count, or a counting dialog's Options): OK waits for a change.
    CCountOptionsDlg(wxWindow* parent, double resolution, COLORREF outlineColor, int outlineStyle, int withHoles,
                     int shape, const CountSettings& settings);

    // OK's work: false (dialog kept, profile untouched) when a limit is not a number.
    bool Accept();

    int outlineStyle = CountOutlineFilled;
    int withHoles = 0;
    int shape = CountShapeNone;
    COLORREF outlineColor = RGB(255, 0, 0);
    CountSettings settings;
    bool confirmChanges = false;

    // The values in the view's shape (the preview colour left at `preview`).
    CountDialogValues Values(COLORREF preview = RGB(0, 255, 0)) const;

private:
    void Build();
    void Changed();
    void UpdateLabelControls(int method);
    bool ReadLimit(int id, bool maximum, double factor, double& value, std::wstring& text);

    double m_resolution;
    CColorButton* m_outline = nullptr;
    CColorButton* m_label = nullptr;
    bool m_live = false;
};
