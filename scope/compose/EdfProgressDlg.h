// The modal dialog that runs one batch EDF job: it posts the job to the EDF job thread,
// shows the progress the job reports, and hands the fused image or the failure to the main
// frame when the job ends. Cancel stops the job and waits until the thread is idle again.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "app/AppMessages.h"
#include "compose/EdfJobs.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "win/PackedDib.h"

class wxGauge;

// The batch EDF job's progress to its dialog, from the job's thread: the code (a percent or a
// failure), the item it is about (an index; any nonzero when the job finished), and a file
// job's result block, which the message owns until the dialog hands it on.
struct EdfProgress {
    std::int32_t code = 0;
    std::uintptr_t item = 0;
    mutable HeapDib result;
};

class CEDFProgessDlg : public wxDialog, public ui::MessageTarget {
public:
    // A memory job (inMemory non-zero) fuses `frames` (the caller's images); a file job
    // fuses `files`. `mainFrame` receives the result and the failures (the application's main
    // window when null).
    CEDFProgessDlg(wxWindow* parent, int inMemory, const std::vector<ConstPackedDib>& frames, int method, int alignMode,
                   const EdfParams* params, int replyValue, std::vector<std::wstring> files = {},
                   wxWindow* mainFrame = nullptr);
    ~CEDFProgessDlg() override;

    // Posts the job and runs the dialog until the job ended or was cancelled.
    int DoModal();
    // Cancel's work: stop the job, wait for two empty passes of the thread, end.
    void Cancel();
    int Progress() const;
    bool Ended() const { return m_ended; }
    // The result block of a memory job while the dialog still owns it.
    PackedDib ResultImage() const { return m_resultImage; }

    // The job's callback (on the job thread): code 1000 allocates the result block, every
    // other code goes to the dialog while its window exists.
    static void* Callback(void* item, std::int32_t width, std::int32_t height, void* context, std::int32_t code);

private:
    bool PostJob();
    void End();
    // What the main frame takes goes with the message when the main frame is gone.
    template <class Kind> void ToMainFrame(Kind message)
    {
        if (m_mainFrame) ui::Post(m_mainFrame, std::move(message));
    }
    void OnEdfProgress(const EdfProgress& progress);

    int m_inMemory;
    int m_method;
    int m_alignMode;
    EdfParams m_params;
    int m_replyValue;
    std::vector<ConstPackedDib> m_frames;
    std::vector<std::wstring> m_filePaths;
    PackedDib m_resultImage = nullptr;
    wxWindow* m_mainFrame;
    wxGauge* m_gauge = nullptr;
    EdfJob m_job;
    bool m_posted = false;
    bool m_ended = false;

    wxDECLARE_EVENT_TABLE();
};
