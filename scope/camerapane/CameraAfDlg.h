// The motorised focus of a network camera: the focus mode, and in manual mode the position
// by a vertical track bar and two repeating step buttons.
#pragma once

#include "camerapane/CameraBaseDlg.h"

class CRepeatButton;
class wxSlider;

enum AfControl : int {
    IDC_AF_AUTO = 1586,
    IDC_AF_MANUAL = 1587,
    IDC_AF_ONEPUSH = 1570,
    IDC_AF_CONJUGATE = 1556,
    IDC_AF_POSITION = 1585,
    IDC_AF_UP = 1092,
    IDC_AF_DOWN = 1101,
    IDC_AF_TOP_LABEL = 1581,
    IDC_AF_BOTTOM_LABEL = 1582,
    IDC_AF_MOUNT = 1584,
};

class CCameraAfDlg : public CCameraBaseDlg {
public:
    explicit CCameraAfDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnNetworkParamChanged(int id, int value) override;

    void OnMode(int id);
    // The track bar let go: the position is written.
    void OnPositionReleased();
    // "+" (up) or "-" (down).
    void OnStep(bool up);
    wxSlider* Position() const { return m_position; }
    CRepeatButton* StepButton(bool up) const { return up ? m_up : m_down; }

protected:
    wxSize TemplateExtent() const override { return {200, 166}; }
    void BuildControls() override;

private:
    bool Served() const;
    int Maximum() const;
    void EnableManual(bool on, bool steps);
    void MarkFocusZone();

    wxSlider* m_position = nullptr;
    CRepeatButton* m_up = nullptr;
    CRepeatButton* m_down = nullptr;
};
