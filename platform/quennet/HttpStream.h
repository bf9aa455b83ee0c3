// HTTP for the library: every request goes through libcurl with http/https only (redirects
// too) and a bounded response head; a stream's body is read as the reader asks for it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quennet {

// No line of a response head may reach this; real servers stay far below it.
constexpr std::size_t MaxHeadLine = 8 * 1024;
// Nor may the whole head of one response.
constexpr std::size_t MaxHeadBytes = 64 * 1024;

struct HttpHead {
    std::size_t bytes = 0;
    int code = 0;          // the status of the answer whose head is being read
    bool refused = false;  // a line or the whole head was past the limits
    bool complete = false; // the head of the final answer has ended
};

// A transfer handle for `url`, or null. `head` must outlive it.
CURL* NewHttpTransfer(const std::string& url, long connectMs, HttpHead& head);

// The body of one HTTP(S) answer, pulled by the reader.
class HttpStream {
public:
    // `interrupted` is asked while waiting; true ends the wait with a failure.
    explicit HttpStream(std::function<bool()> interrupted);
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;
    ~HttpStream();

    // Sends the request and waits for the answer's head. False with a reason naming no
    // credentials (an HTTP error, a refused head, a failed transfer, an interruption).
    bool Open(const std::string& url, std::string& why);
    // The answer's content type ("" when none).
    const std::string& ContentType() const { return m_contentType; }
    // Up to `size` bytes of the body: the count, 0 at its end, negative on a failure or an
    // interruption.
    int Read(std::uint8_t* data, int size);

private:
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    // Runs the transfer once, waiting at most `waitMs` for the socket. False when it ended.
    bool Pump(int waitMs);

    std::function<bool()> m_interrupted;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    HttpHead m_head;
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    std::string m_contentType;
};

} // namespace quennet
