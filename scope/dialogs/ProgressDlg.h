// The modal progress window of a job that runs on a worker thread: it resumes the thread,
// shows the percent the worker posts, and ends when the worker reports the end or after a
// cancel once the worker has stopped.
#pragma once

#include <wx/dialog.h>

#include "ui/Messages.h"

class ProgressJob;
class wxGauge;

class CProgressDlg : public wxDialog, public ui::MessageTarget {
public:
    // Takes one reference of the job (the caller's stays the caller's).
    CProgressDlg(wxWindow* parent, ProgressJob* job);
    ~CProgressDlg() override;

    // Resumes the worker and runs the dialog; both the end and Cancel answer IDCANCEL.
    int DoModal();
    // The Cancel button: asks the worker to stop and waits for it, still dispatching events.
    void OnCancel();
    int Position() const;

private:
    LRESULT OnProgress(WPARAM percent, LPARAM);
    void OnCancelButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void End();

    ProgressJob* m_job;
    wxGauge* m_bar = nullptr;
    bool m_cancelling = false;

    wxDECLARE_EVENT_TABLE();
};
