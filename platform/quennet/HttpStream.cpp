/*
 * Turns an HTTP transfer into a stream that the caller reads at its own pace, driven by libcurl's
 * multi interface on the calling thread. Open starts the transfer and runs it until the head is
 * complete, body bytes arrive or the transfer ends. Read then hands out buffered bytes and runs
 * the transfer further only when none are left. The callbacks that fill the head and the buffer
 * run inside Pump, and between its rounds both methods ask whether to stop.
 */
#include "quennet/HttpStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quennet {

namespace {

// libcurl's global setup has to come before the first handle, and call_once keeps threads from
// running it twice.
void CurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands over each whole line of a head. A line or a head past the limits ends the
// transfer before anything of it is used.
std::size_t OnHeadLine(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* head = static_cast<HttpHead*>(user);
    const std::size_t n = size * count;
    // Returning a count other than n makes libcurl fail the transfer; the flag lets Open name the
    // reason.
    if (n >= MaxHeadLine) {
        head->refused = true;
        return 0;
    }
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new answer (after a redirect or an interim answer) has a head of its own.
        head->bytes = 0;
        head->complete = false;
        // The line has no terminating NUL, so the search is bounded and atoi gets a copy.
        // "HTTP/1.1 200 OK" gives 200.
        const char* space = static_cast<const char*>(std::memchr(data, ' ', n));
        head->code =
            space ? std::atoi(std::string(space + 1, static_cast<std::size_t>(data + n - space - 1)).c_str()) : 0;
    }
    head->bytes += n;
    if (head->bytes > MaxHeadBytes) {
        head->refused = true;
        return 0;
    }
    // An empty line ends a head; a bare line feed is accepted as well as CR LF.
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    // An interim or redirecting answer is followed by another head.
    if (blank && !(head->code >= 100 && head->code < 200) && !(head->code >= 300 && head->code < 400))
        head->complete = true;
    return n;
}

} // namespace

// The caller owns the handle and has to keep head alive as long as the transfer, since libcurl
// holds its address. Null when no handle can be made.
CURL* NewHttpTransfer(const std::string& url, long connectMs, HttpHead& head)
{
    CurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    // A status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR, from which Open
    // builds its message.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    // Limits only the connecting phase, so a long-running stream is not cut off by it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeadLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    return curl;
}

HttpStream::HttpStream(std::function<bool()> interrupted) : m_interrupted(std::move(interrupted)) {}

HttpStream::~HttpStream()
{
    // The easy handle has to leave the multi handle before either is cleaned up. The null checks
    // cover a stream that was never opened or only partly set up.
    if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy) curl_easy_cleanup(m_easy);
    if (m_multi) curl_multi_cleanup(m_multi);
}

std::size_t HttpStream::OnBody(char* data, std::size_t size, std::size_t count, void* self)
{
    // Called only while Pump runs, which it does only once the buffer is used up: the buffer
    // holds at most what one round of the transfer brings.
    auto* s = static_cast<HttpStream*>(self);
    s->m_buffer.append(data, size * count);
    return size * count;
}

bool HttpStream::Pump(int waitMs)
{
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left))
        if (msg->msg == CURLMSG_DONE) {
            m_done = true;
            m_result = msg->data.result;
        }
    // False means the transfer is over, yet its last bytes may still be waiting in the buffer.
    if (m_done) return false;
    // Waits only when this round brought no body bytes; otherwise the caller gets them without
    // delay.
    if (m_offset == m_buffer.size()) curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
    return true;
}

bool HttpStream::Open(const std::string& url, std::string& why)
{
    m_easy = NewHttpTransfer(url, 5000, m_head);
    m_multi = curl_multi_init();
    if (!m_easy || !m_multi) {
        why = "no transfer handle";
        return false;
    }
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HttpStream::OnBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_multi_add_handle(m_multi, m_easy);
    while (!m_head.complete && m_buffer.empty() && !m_done) {
        if (m_interrupted && m_interrupted()) {
            why = "interrupted";
            return false;
        }
        Pump(50);
    }
    // Checked ahead of the result, because a refused head also ends the transfer with an error and
    // would be reported as a general failure.
    if (m_head.refused) {
        why = "the answer's head is past the limits";
        return false;
    }
    // A short answer may already have finished well here; its body waits in the buffer for Read.
    if (m_done && m_result != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        why = m_result == CURLE_HTTP_RETURNED_ERROR ? "answered HTTP " + std::to_string(status)
                                                    : std::string("transfer failed: ") + curl_easy_strerror(m_result);
        return false;
    }
    const char* type = nullptr;
    // The call can succeed and still give null, when the answer names no content type.
    if (curl_easy_getinfo(m_easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) m_contentType = type;
    return true;
}

int HttpStream::Read(std::uint8_t* data, int size)
{
    if (!m_multi || size <= 0) return -1;
    for (;;) {
        // Buffered bytes go first, so the end or an error shows only after the last byte. With
        // 1000 bytes buffered and size 600, two calls return 600 and 400.
        if (m_offset < m_buffer.size()) {
            const std::size_t n = std::min(static_cast<std::size_t>(size), m_buffer.size() - m_offset);
            std::memcpy(data, m_buffer.data() + m_offset, n);
            m_offset += n;
            if (m_offset == m_buffer.size()) {
                m_buffer.clear();
                m_offset = 0;
            }
            return static_cast<int>(n);
        }
        // 0 marks the regular end of the body, -1 a failed transfer.
        if (m_done) return m_result == CURLE_OK ? 0 : -1;
        if (m_interrupted && m_interrupted()) return -1;
        Pump(50);
    }
}

} // namespace quennet
