// The modeless tool windows a view opens over its live picture (grey calibration, ST4 test)
// and their closing with the view's count dialogs. The canvas owns one.
#pragma once

#include "res/CommandIds.h"
class CScopeView;
class ViewOwnedDialog;
class GreyCalibrationWindow;
class St4Window;

class CViewToolWindows {
public:
    explicit CViewToolWindows(CScopeView& view) : m_view(view) {}

    // Closes the tool windows (a busy ST4 test stays) and the count dialogs.
    void Close();
    // All of them, busy or not (the view is going).
    void DestroyAll();
    // A tool window going away by itself.
    void Forget(ViewOwnedDialog* window);
    // Grey calibration (cmd::GrayCalibration) and ST4 test (cmd::St4Test) windows, toggled.
    void ToggleGreyCalibration();
    void ToggleSt4Dialog();
    // The grey-calibration window, null while none is open.
    GreyCalibrationWindow* GreyCalibration() const { return m_grey; }
    void CloseGreyCalibration();
    bool HasGreyCalibrationWindow() const { return m_grey != nullptr; }
    bool HasSt4Window() const { return m_st4 != nullptr; }

private:
    CScopeView& m_view;
    GreyCalibrationWindow* m_grey = nullptr;
    St4Window* m_st4 = nullptr;
};
