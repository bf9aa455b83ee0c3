/*
 * Shows the average grey level of a rectangle in a small modeless window that owns itself. The
 * constructor builds the controls and then starts the measurement, whose results come back as
 * window messages and go into the read-only field. The buttons, the close box and the view's
 * handle lead to one ending routine, which stops the measurement before the window goes away.
 */
#include "camerapane/GreycalibrationDlg.h"

#include "camerapane/CameraPane.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/UiTypes.h"

CGreycalibrationDlg::CGreycalibrationDlg(CScopeView* view, const RECT& rect, StrovidSession* session)
    : wxDialog(view, 387, "Gray Calibration"), ui::MessageTarget(this), m_view(view), m_rect(rect), m_session(session)
{
    // The handle forwards its calls through this pointer, so it is set before the view can get
    // hold of the handle.
    m_handle.dialog = this;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Average Gray:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    row->Add(
        new wxTextCtrl(this, IDC_GREYCAL_LEVEL, wxString(), wxDefaultPosition, wxSize(FromDIP(80), -1), wxTE_READONLY),
        1, wxALIGN_CENTER_VERTICAL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(8));
    sizer->Add(new wxButton(this, IDOK, "OK"), 0, wxALL | wxALIGN_RIGHT, FromDIP(8));
    SetSizerAndFit(sizer);
    Bind(
        ui::wxEVT_WMU,
        [this](ui::MessageEvent& e) {
            OnLevel(e.GetWParam());
            e.SetResult(0);
        },
        WMU_GREYCAL_PROGRESS);
    // OK, Cancel (Escape) and the close box all end the modeless window.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { End(); }, IDOK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { End(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(); });
    // Started after the field and the message handler exist, so that the first level already has
    // somewhere to go.
    strovid_set_greycalibration(m_session, &m_rect, GetSafeHwnd(), WMU_GREYCAL_PROGRESS);
    lingrel_dialog(this, "IDD_GREYCALIBRATION");
    Show();
}

CGreycalibrationDlg::~CGreycalibrationDlg() = default;

// The level comes in tenths, so that an integer message parameter can carry one decimal: 1284 is
// shown as 128.4.
void CGreycalibrationDlg::OnLevel(WPARAM tenths)
{
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_GREYCAL_LEVEL)))
        edit->ChangeValue(wxString::Format("%.1f", static_cast<double>(tenths) / 10.0));
}

// The end of the window however it comes: the measurement stops, the view forgets the window
// and drops its rectangle.
void CGreycalibrationDlg::End()
{
    // A second call, for example from the view while the window is already closing, does nothing.
    if (m_going) return;
    m_going = true;
    const RECT none{0, 0, 0, 0};
    strovid_set_greycalibration(m_session, &none, nullptr, 0);
    if (m_view) {
        m_view->ToolWindows().Forget(&m_handle);
        m_view->Interaction().greyHandle = -1;
        m_view->Refresh(false);
    }
    // wxWidgets defers the deletion of a top-level window, so the button or close handler that
    // called this can still return through the object.
    wxDialog::Destroy();
}

GreyCalibrationWindow* CCameraPane::CreateGreyCalibrationDialog(const RECT& rect, StrovidSession* session,
                                                                CScopeView* view)
{
    // The caller gets the view's handle, not the dialog; it is a member of the dialog and lives no
    // longer than it.
    if (!session || !view) return nullptr;
    return (new CGreycalibrationDlg(view, rect, session))->ViewHandle();
}
