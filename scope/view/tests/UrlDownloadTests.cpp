/*
 * Runs image downloads over real HTTP against a small server on the loopback address. The helpers
 * build the canned answers: a PNG of known size, a gzip copy of it, and a response head with or
 * without a length. The first test opens URLs through an image window, then drives the progress
 * dialog and the write function directly; the second cancels a transfer that cannot finish by
 * itself. Each download runs on a thread held in its request, so a test that owns the request
 * joins that thread before reading the result.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "ViewTestSupport.h"
#include "app/AppMessages.h"
#include "view/UrlDownload.h"

using namespace viewtest;

namespace {
// A small HTTP server on 127.0.0.1 with canned answers by path, on a thread of the test.
class TestServer {
public:
    // The keys are paths without a query; the values are complete raw responses, status line and
    // headers included.
    explicit TestServer(std::map<std::string, std::string> answers) : m_answers(std::move(answers))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind picks a free one, and getsockname reads it back for Url().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 8);
        // Started last, since Serve() uses the listening socket at once. Clients may connect
        // before it reaches accept: the backlog holds them.
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve() must be able to return, or the join hangs: a client still connected to a "/slow"
    // path has to be gone by now.
    ~TestServer()
    {
        // Set before the shutdown that wakes the blocked accept, so that a connection accepted at
        // that moment is closed, not served.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    // Serves one connection at a time and one request per connection.
    void Serve()
    {
        for (;;) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0 || m_stop) {
                if (c >= 0) ::close(c);
                return;
            }
            std::string request;
            char buffer[4096];
            // The request may arrive in pieces; the blank line ends its headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // For "GET /dir/pic.png?x=1 HTTP/1.1" start is 4, the path is "/dir/pic.png?x=1" and
            // the key looked up is "/dir/pic.png". If the client sent nothing, npos + 1 wraps to
            // 0, the path is empty and the answer is the 500.
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            auto it = m_answers.find(path.substr(0, path.find('?')));
            const std::string answer =
                it == m_answers.end() ? "HTTP/1.1 500 x\r\nContent-Length: 0\r\n\r\n" : it->second;
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            if (path.rfind("/slow", 0) == 0) {
                // The body never completes: wait until the client gives up.
                while (::recv(c, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::close(c);
        }
    }
    std::map<std::string, std::string> m_answers;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Goes through a file because Graviel_Save writes to a path; the bytes are read back before
// TempDir removes the folder.
std::string PngBytes()
{
    PackedDib dib = MakeImage(24, 16, 24);
    TempDir dir;
    ImageInfo info{};
    const std::wstring path = dir.File(L"p.png");
    Graviel_Save(path.c_str(), dib, &info);
    std::free(dib);
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Gzip(const std::string& data)
{
    z_stream z{};
    // Window bits of 31 are 15 plus 16, which asks zlib for a gzip wrapper instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // PNG data hardly compresses again, so the spare 1024 bytes leave room for the output to be
    // larger than the input and one deflate call to finish.
    std::string out(data.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Without a length, only the closing of the connection marks the end of the body. Each header in
// extra must bring its own CRLF. The length counts the body as sent, so compressed bytes for a
// gzip body.
std::string Answer(const std::string& body, bool length, const std::string& extra = "", const char* status = "200 OK")
{
    std::string head = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + extra;
    if (length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// The socket is bound but never listens, so a connection to its port is refused.
int ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s); // nobody listens there now
    return ntohs(a.sin_port);
}
} // namespace

TEST(UrlDownload, ImagesLengthsEncodingsAndFailures)
{
    TestHost host;
    const std::string png = PngBytes();
    TestServer server({{"/dir/pic.png", Answer(png, true)},
                       {"/nolen.png", Answer(png, false)},
                       {"/zip.png", Answer(Gzip(png), true, "Content-Encoding: gzip\r\n")},
                       {"/missing.png", Answer("<html>not here</html>", true, "", "404 Not Found")}});
    struct Case {
        std::string path;
        bool opens;
        std::wstring title;
    } cases[] = {
        {"/dir/pic.png?x=1", true, L"pic.png"}, {"/nolen.png", true, L"nolen.png"}, {"/zip.png", true, L"zip.png"}};
    for (const Case& c : cases) {
        // A new counter for each case, so that the expected 0 boxes concern this URL alone.
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* view = host.NewView();
        EXPECT_EQ(view->OpenPath(wxString(server.Url(c.path)).ToStdWstring()), c.opens) << c.path;
        EXPECT_EQ(boxes.Count(), 0) << c.path << boxes.Last().text;
        ASSERT_NE(view->Document().Image(), nullptr) << c.path;
        // The width PngBytes() gave its image; for "/zip.png" it also shows that the body was
        // unpacked before decoding.
        EXPECT_EQ(view->Document().Image()->biWidth, 24);
        EXPECT_EQ(view->Document().BuildTitle(), c.title);
    }
    {
        // Without a length the gauge stays at 0.
        UrlDownloadRequest request;
        request.url = server.Url("/nolen.png");
        CDlGetProgressDlg dialog(host.main, &request);
        dialog.Run();
        // The dialog leaves the join to the owner of the request; result and data are read only
        // after it.
        request.thread.join();
        EXPECT_EQ(request.result, 0);
        EXPECT_EQ(request.data.size(), png.size());
        EXPECT_EQ(dialog.Percent(), 0);
    }
    {
        // A 404 page is no image: the image-file layer's text is shown and the window closes.
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* view = host.NewView();
        EXPECT_FALSE(view->OpenPath(wxString(server.Url("/missing.png")).ToStdWstring()));
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_FALSE(boxes.Last().text.empty());
        EXPECT_EQ(view->Document().Image(), nullptr);
    }
    {
        // A closed port: libcurl's text.
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* view = host.NewView();
        EXPECT_FALSE(view->OpenPath(L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/x.png"));
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().text, wxString::FromUTF8(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    }
    // A block that cannot grow makes the write function answer 0.
    UrlDownloadRequest small;
    // With a limit of 4, the block of 8 is refused whole: the next 4 bytes still fit exactly. A
    // null block is then reported as taken but adds nothing, so the size stays 4. libcurl treats
    // an answer smaller than the block as a write error and ends the transfer.
    small.limit = 4;
    char bytes[8] = {};
    EXPECT_EQ(UrlDownloadWrite(bytes, 1, 8, &small), 0u);
    EXPECT_EQ(UrlDownloadWrite(bytes, 1, 4, &small), 4u);
    EXPECT_EQ(UrlDownloadWrite(nullptr, 1, 4, &small), 4u);
    EXPECT_EQ(small.data.size(), 4u);
}

TEST(UrlDownload, CancelClosesAtOnceAndEndsSilently)
{
    TestHost host;
    // Promises 1000000 bytes but sends 1000 and keeps the connection open, so the download is
    // still running when the cancel comes.
    TestServer server({{"/slow.png", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000, 'x')}});
    UrlDownloadRequest request;
    request.url = server.Url("/slow.png");
    CDlGetProgressDlg dialog(host.main, &request);
    // Cancel as soon as bytes have arrived.
    ui::BindMessage<DownloadProgress>(&dialog, [&](const DownloadProgress& progress) {
        dialog.OnProgress(progress);
        // Deferred so that the dialog is not closed from inside its own message handler; once the
        // cancel flag is set, later progress queues no further cancel.
        if (!request.cancel) dialog.CallAfter([&] { dialog.OnCancel(); });
    });
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    EXPECT_EQ(dialog.Run(), wxID_CANCEL);
    // Must come before the server is destroyed: its thread waits in recv until this client's
    // connection closes.
    request.thread.join();
    EXPECT_EQ(request.result, UrlDownloadCancelled);
    EXPECT_EQ(boxes.Count(), 0);
}
