// The modeless window showing the average grey level that the capture layer measures inside
// a rectangle of the live picture; the view draws and moves the rectangle.
#pragma once

#include <wx/dialog.h>

#include "ui/Messages.h"
#include "view/ScopeView.h"

struct StrovidSession;

enum GreycalibrationControl : int {
    IDC_GREYCAL_LEVEL = 1039,
};

class CGreycalibrationDlg : public wxDialog, public ui::MessageTarget {
public:
    // Created shown, with the view as parent; the measurement starts at once.
    CGreycalibrationDlg(CScopeView* view, const RECT& rect, StrovidSession* session);
    ~CGreycalibrationDlg() override;

    // Ends the window however it comes (OK, Cancel, the close box, the view's command).
    void End();
    // What the view holds of the window.
    GreyCalibrationWindow* ViewHandle() { return &m_handle; }
    const RECT& Rect() const { return m_rect; }

private:
    struct Handle final : GreyCalibrationWindow {
        CGreycalibrationDlg* dialog = nullptr;
        void Destroy() override { dialog->End(); }
        void StoreRect(const RECT& rect) override { dialog->m_rect = rect; }
        HWND MessageWindow() const override { return dialog->GetSafeHwnd(); }
    };
    void OnLevel(WPARAM tenths);

    CScopeView* m_view;
    RECT m_rect;
    StrovidSession* m_session;
    Handle m_handle;
    bool m_going = false;
};
