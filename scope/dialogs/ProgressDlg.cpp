/*
 * Runs a job's worker thread behind a modal progress window. DoModal hands the window to the job
 * and resumes it; the worker's messages then arrive in OnProgress, which moves the bar or ends the
 * dialog. The Cancel button and closing the window both go through OnCancel, which waits for the
 * thread before ending.
 */
#include "dialogs/ProgressDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include "app/AppMessages.h"
#include "app/ProgressJob.h"
#include "lingrel/Lingrel.h"
#include "ui/UiTypes.h"

namespace {
constexpr int kBarId = 1169;
}

wxBEGIN_EVENT_TABLE(CProgressDlg, wxDialog) EVT_WMU(WMU_PROGRESS, CProgressDlg::OnProgress)
    EVT_BUTTON(wxID_CANCEL, CProgressDlg::OnCancelButton) EVT_CLOSE(CProgressDlg::OnClose) wxEND_EVENT_TABLE()

        CProgressDlg::CProgressDlg(wxWindow* parent, ProgressJob* job)
    : wxDialog(parent, wxID_ANY, "Progress"), ui::MessageTarget(this), m_job(job)
{
    if (m_job) m_job->AddRef();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_bar = new wxGauge(this, kBarId, 100, wxDefaultPosition, wxSize(FromDIP(260), -1));
    sizer->Add(m_bar, 0, wxEXPAND | wxALL, FromDIP(10));
    sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_CENTER | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_PROGRESS");
}

CProgressDlg::~CProgressDlg()
{
    if (m_job) {
        // The pointer is cleared while this dialog still holds its reference, as the job may not
        // survive Release.
        m_job->progressWindow.store(nullptr);
        m_job->Release();
    }
}

int CProgressDlg::DoModal()
{
    m_bar->SetRange(100);
    if (m_job) {
        // Stored before Resume, so the worker finds the window from its first step.
        m_job->progressWindow.store(this);
        m_job->Resume();
    }
    CentreOnParent();
    ShowModal();
    return IDCANCEL;
}

int CProgressDlg::Position() const { return m_bar->GetValue(); }

LRESULT CProgressDlg::OnProgress(WPARAM percent, LPARAM)
{
    // A value above 100 signals the end: 100 fills the bar, 101 closes the dialog.
    if (percent > 100) {
        End();
        return 0;
    }
    m_bar->SetValue(static_cast<int>(percent));
    return 0;
}

void CProgressDlg::OnCancel()
{
    // The loop below dispatches events, so a second Cancel or close can arrive during the wait;
    // the flag turns it away.
    if (m_cancelling) return;
    m_cancelling = true;
    if (m_job && m_job->HasThread()) {
        m_job->RequestCancel();
        // The worker may still post progress or need the user-interface thread; keep the
        // events flowing until it has ended.
        while (!m_job->WaitThreadEnd(20))
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
    }
    End();
    m_cancelling = false;
}

void CProgressDlg::End()
{
    // EndModal is valid only while the dialog runs modally.
    if (IsModal()) EndModal(wxID_CANCEL);
}

void CProgressDlg::OnCancelButton(wxCommandEvent&) { OnCancel(); }

void CProgressDlg::OnClose(wxCloseEvent&) { OnCancel(); }
