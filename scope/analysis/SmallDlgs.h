// Small modal dialogs of the Image menu: arbitrary rotation, image size, pseudo colour and
// the channel choice of the profile's text export.
#pragma once

#include <wx/dialog.h>

#include "analysis/HlsColor.h"
#include "win/PackedDib.h"

class CScopeView;
class CColorButton;

class CRotateDlg : public wxDialog {
public:
    enum : int { Angle = 1547, Cw = 1171, Ccw = 1176, Quality = 1051 };
    CRotateDlg(wxWindow* parent, int direction, float angle, int quality);
    int Direction() const { return m_direction; }
    float AngleValue() const { return m_angle; }
    int QualityIndex() const { return m_quality; }
    // OK's data exchange; false (dialog kept) when the angle is not a number.
    bool Accept();

private:
    int m_direction;
    float m_angle;
    int m_quality;
    bool m_initialised = false;
};

class CScaleDlg : public wxDialog {
public:
    enum : int { Constrain = 1546, Width = 1006, Height = 1545, Method = 1153, Reset = 1019 };
    CScaleDlg(wxWindow* parent, int width, int height, bool constrain, int method);
    int NewWidth() const { return m_width; }
    int NewHeight() const { return m_height; }
    int MethodIndex() const { return m_method; }
    bool Accept();

private:
    void Edited(bool width);

    int m_width, m_height, m_startWidth, m_startHeight;
    bool m_constrain;
    int m_method;
    double m_ratio;
    bool m_initialised = false;
    bool m_updating = false;
};

class CChannelDlg : public wxDialog {
public:
    enum : int { Red = 1059, Green = 1066, Blue = 1172, Brightness = 1064 };
    explicit CChannelDlg(wxWindow* parent);
    // Red, green, blue and brightness as checked on OK.
    bool flags[4] = {true, true, true, true};
};

class CPseudoColorDlg : public wxDialog {
public:
    enum : int { StartColor = 1349, EndColor = 1397, Strip = 1333 };
    CPseudoColorDlg(wxWindow* parent, PackedDibSlot slot, std::size_t size, void (*refresh)(CScopeView*),
                    CScopeView* view);
    ~CPseudoColorDlg() override;
    // A colour of one of the two buttons (start or end) was chosen.
    void ColorChosen(bool start, COLORREF colour);
    CPddllGradient* Gradient() const { return m_gradient; }

private:
    void ApplyTable();
    void RestoreBackup();

    PackedDibSlot m_slot;
    PackedDib m_backup = nullptr;
    std::size_t m_size;
    void (*m_refresh)(CScopeView*);
    CScopeView* m_view;
    CPddllGradient* m_gradient = nullptr;
};
