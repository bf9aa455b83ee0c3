/*
 * Fetches one address into memory on a worker thread while a modal dialog shows the progress.
 * DownloadUrl keeps the request on its stack; the dialog starts the thread, libcurl's callbacks
 * append to the request's data and post percentages, and a last message with ended set closes the
 * dialog. Cancel goes the other way, through the atomic flag that the progress callback polls. The
 * thread must be joined before the dialog or the request goes away, as it uses both until its last
 * statement.
 */
#include "view/UrlDownload.h"

#include <curl/curl.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <mutex>
#include <new>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"

// clang-format off
wxBEGIN_EVENT_TABLE(CDlGetProgressDlg, wxDialog)
    EVT_MESSAGE(DownloadProgress, CDlGetProgressDlg::OnProgress)
    EVT_INIT_DIALOG(CDlGetProgressDlg::OnInit)
wxEND_EVENT_TABLE()
    // clang-format on

    CDlGetProgressDlg::CDlGetProgressDlg(wxWindow* parent, UrlDownloadRequest* request)
    : wxDialog(parent, 1257, wxString(lingrel_string("ids_downloading"))), ui::MessageTarget(this), m_request(request)
{
    m_request->dialog = this;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_gauge = new wxGauge(this, 1169, 100, wxDefaultPosition, wxSize(300, -1));
    sizer->Add(m_gauge, 0, wxEXPAND | wxALL, 10);
    auto* cancel = new wxButton(this, wxID_CANCEL, wxString(lingrel_string("ids_cancel")));
    sizer->Add(cancel, 0, wxALIGN_CENTER | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

int CDlGetProgressDlg::Percent() const { return m_gauge->GetValue(); }

void CDlGetProgressDlg::OnInit(wxInitDialogEvent& event)
{
    event.Skip();
    // Both the init-dialog event and the CallAfter in Run can arrive here. Assigning to a thread
    // that is still joinable ends the program, so only the first call may start one.
    if (m_started) return;
    m_started = true;
    m_gauge->SetRange(100);
    m_request->thread = std::thread(&UrlDownloadThreadProc, m_request);
}

int CDlGetProgressDlg::Run()
{
    // The worker starts with the modal loop, so a fast transfer's end message finds it.
    CallAfter([this] {
        if (!m_started) {
            wxInitDialogEvent init(GetId());
            OnInit(init);
        }
    });
    return ShowModal();
}

void CDlGetProgressDlg::OnProgress(const DownloadProgress& progress)
{
    if (progress.ended) {
        // After Cancel the modal loop may already be over when this message comes, and EndModal is
        // valid only inside it.
        if (IsModal()) EndModal(wxID_OK);
        return;
    }
    m_gauge->SetValue(static_cast<int>(std::min<WPARAM>(progress.percent, 100)));
}

void CDlGetProgressDlg::OnCancel()
{
    // This only asks: the transfer stops at libcurl's next progress call, and DownloadUrl waits
    // for that in its join.
    m_request->cancel = 1;
    if (IsModal()) EndModal(wxID_CANCEL);
}

std::size_t UrlDownloadWrite(char* buffer, std::size_t size, std::size_t count, void* context)
{
    auto* request = static_cast<UrlDownloadRequest*>(context);
    const std::size_t bytes = size * count;
    if (!buffer || size == 0 || count == 0) return bytes;
    // A count other than the one offered makes libcurl stop with a write error. With a limit of
    // 100 and 90 bytes held, a block of 10 is taken and one of 11 refused.
    if (request->data.size() + bytes > request->limit) return 0;
    try {
        request->data.insert(request->data.end(), buffer, buffer + bytes);
    } catch (const std::bad_alloc&) {
        return 0; // libcurl ends with a write error
    }
    return bytes;
}

int UrlDownloadProgress(void* context, std::int64_t total, std::int64_t done, std::int64_t, std::int64_t)
{
    auto* request = static_cast<UrlDownloadRequest*>(context);
    // A nonzero return aborts the transfer with code 42, UrlDownloadCancelled.
    if (request->cancel) return 1;
    // The total is 0 while the size is unknown; the gauge then stays where it is and the division
    // below is avoided.
    if (total == 0) return 0;
    ui::Post(request->dialog, DownloadProgress{static_cast<WPARAM>(100 * done / total), false});
    return 0;
}

void UrlDownloadThreadProc(UrlDownloadRequest* request)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        request->result = CURLE_FAILED_INIT;
    } else {
        curl_easy_setopt(curl, CURLOPT_URL, request->url.c_str());
        // Keeps libcurl from using signals for its timeouts, which does not go with running on a
        // second thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // Without this libcurl would not call the progress function, and Cancel would have no
        // effect.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        // Only the transfer kinds an image address may name, redirects included.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps,file");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        // An HTTP error such as 404 still counts as a completed transfer: the result is 0 and the
        // data is the server's error page.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &UrlDownloadWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, request);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &UrlDownloadProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request);
        request->result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    // Posted after a failed start too, since this message is what closes the dialog when the user
    // does not cancel.
    ui::Post(request->dialog, DownloadProgress{0, true});
}

UrlDownloadResult DownloadUrl(wxWindow* parent, const std::wstring& url)
{
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    UrlDownloadRequest request;
    request.url = wxString(url).utf8_string();
    {
        CDlGetProgressDlg dialog(parent, &request);
        dialog.Run();
        if (request.thread.joinable()) request.thread.join();
    }
    UrlDownloadResult result;
    result.code = request.result;
    if (result.code != 0) {
        result.errorText = wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(result.code))).ToStdWstring();
        return result;
    }
    result.data = std::move(request.data);
    return result;
}
