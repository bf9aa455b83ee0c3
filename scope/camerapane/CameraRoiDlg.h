// The region-of-interest group: the size of the view's selection in camera pixels, typed
// sizes, and the selection handed to the camera (or the full frame back).
#pragma once

#include <wx/dialog.h>

#include "camerapane/CameraBaseDlg.h"
#include "ui/Skin.h"

enum RoiControl : int {
    IDC_ROI_APPLY = 1464,
    IDC_ROI_DEFAULTS = 1462,
    IDC_ROI_WIDTH = 1572,
    IDC_ROI_HEIGHT = 1574,
    IDC_ROI_MUL = 1141,
    IDC_ROIDLG_EDIT = 1039,
    IDC_ROIDLG_SPIN = 1149,
};

// A size shown as a number beside the "x" that turns into a push button under the mouse.
class CRoiButton : public ui::HoverLabelButton {
public:
    CRoiButton(wxWindow* parent, int id, bool rightAligned, const wxPoint& position, const wxSize& size);
    bool RightAligned() const { return m_rightAligned; }

private:
    bool m_rightAligned;
};

// A typed width or height: even, from 32 to the maximum.
class CRoiDlg : public wxDialog {
public:
    CRoiDlg(wxWindow* parent, int maximum, int value);
    int ShowModal() override;
    // The message key for a typed text (null when it is accepted, with *value set).
    static const char* Check(const wxString& text, int maximum, int* value);
    void OnOK();
    int Maximum() const { return m_maximum; }
    int Value() const { return m_value; }

private:
    int m_maximum;
    int m_value;
};

// A test replaces the modal run (it gets the dialog before it would be shown; answers the
// modal result).
using RoiDialogRunner = int (*)(CRoiDlg& dialog);
void SetRoiDialogRunner(RoiDialogRunner runner);

// One axis of the selection after a typed size: `d` video pixels from the low edge, moved
// back inside `limit` when it would pass it, never below 0.
void ResizeSelectionAxis(float& low, float& high, float d, float limit);

class CCameraRoiDlg : public CCameraBaseDlg {
public:
    explicit CCameraRoiDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;
    void Relayout() override;
    void ShowActiveRoiSize();
    void OnApply(bool apply);
    // Width (true) or height button.
    void OnSizeButton(bool width);

protected:
    wxSize TemplateExtent() const override { return {200, 56}; }
    void BuildControls() override;

private:
    bool RoiSupported() const;
};
