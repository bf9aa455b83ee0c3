// Downloading an image given by URL into memory under a modal progress dialog with Cancel.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"

class wxGauge;

constexpr int UrlDownloadCancelled = 42; // libcurl's "aborted by callback"

// What the worker fills; the caller reads data and result only after joining the thread.
struct UrlDownloadRequest {
    class CDlGetProgressDlg* dialog = nullptr;
    std::vector<std::uint8_t> data; // the bytes received, with their count
    std::thread thread;
    std::string url; // UTF-8
    std::atomic<int> cancel{0};
    int result = 0;
    // Tests: the most the data may grow to (a larger body fails as a write error).
    std::size_t limit = static_cast<std::size_t>(-1);
};

// Dialog 1257: a gauge (1169) and Cancel; the worker starts when the dialog shows.
class CDlGetProgressDlg : public wxDialog, public ui::MessageTarget {
public:
    CDlGetProgressDlg(wxWindow* parent, UrlDownloadRequest* request);
    int Percent() const;
    void OnProgress(const DownloadProgress& progress);
    void OnCancel();
    // Shows the dialog modally; what ShowModal returns.
    int Run();

private:
    void OnInit(wxInitDialogEvent& event);
    UrlDownloadRequest* m_request;
    wxGauge* m_gauge = nullptr;
    bool m_started = false;

    wxDECLARE_EVENT_TABLE();
};

void UrlDownloadThreadProc(UrlDownloadRequest* request);
std::size_t UrlDownloadWrite(char* buffer, std::size_t size, std::size_t count, void* request);
int UrlDownloadProgress(void* request, std::int64_t total, std::int64_t done, std::int64_t, std::int64_t);

struct UrlDownloadResult {
    int code = 0;
    std::vector<std::uint8_t> data;
    std::wstring errorText; // libcurl's text for a failure
};
// Runs the dialog, joins the worker and hands back the outcome.
UrlDownloadResult DownloadUrl(wxWindow* parent, const std::wstring& url);
