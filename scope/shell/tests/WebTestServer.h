// A web server for tests on 127.0.0.1, plain or with TLS under a self-signed certificate it
// makes itself (written as a PEM file a client can trust). One connection at a time, one
// request per connection; every request is recorded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

// Filled in by Answer from the request line and headers. The path is the text between the first
// two blanks, so a query string stays part of it.
struct Request {
    std::string path;
    std::string range; // the Range header's value, empty without one
};

struct Response {
    int status = 200;
    std::string body;
    // Each entry goes out as its own line without its line ending. Content-Length and Connection
    // are added when the answer is written.
    std::vector<std::string> headers; // "Name: value"
};

// A file as a server answers it: the asked range (206) when it honours ranges, else whole.
inline Response FileAnswer(const std::string& body, const Request& request, bool honourRange)
{
    unsigned long long first = 0;
    // With a 10-byte body, "bytes=4-" gives 206, the last six bytes and "Content-Range: bytes
    // 4-9/10". A start of 10 is not below the size, so it gets the whole body with 200, as does an
    // empty or unparsable range.
    if (honourRange && std::sscanf(request.range.c_str(), "bytes=%llu-", &first) == 1 && first < body.size())
        return {206,
                body.substr(first),
                {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(body.size() - 1) + "/" +
                 std::to_string(body.size())}};
    return {200, body, {}};
}

// The handler runs on the server's own thread, so state it shares with the test needs its own
// synchronisation. Between the two threads the class itself shares the request list, under m_lock,
// and the atomic stop flag.
class WebServer {
public:
    using Handler = std::function<Response(const Request&)>;

    WebServer(bool tls, const std::filesystem::path& certificateFile, Handler handler) : m_handler(std::move(handler))
    {
        if (tls) MakeCertificate(certificateFile);
        // TLS writes go through write(), which raises SIGPIPE when the program has already
        // hung up (as it does on a certificate it refuses) and so ended the whole test
        // process; ignored, the write fails and the answer ends.
        if (tls) ::signal(SIGPIPE, SIG_IGN);
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind; getsockname then reads it
        // back for Port().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 8);
        // Started last, because the thread reads the socket and the TLS context without a lock.
        m_thread = std::thread([this] { Serve(); });
    }
    // Join comes before the cleanup because the thread may still be using the socket or the
    // context. It waits for the request in progress, or for at most one poll interval when idle.
    ~WebServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
        if (m_ctx) SSL_CTX_free(m_ctx);
    }
    // The thread holds this object's address, so the object must not be copied.
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int Port() const { return m_port; }
    // Returns a copy, so the caller can walk it while the server records more.
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.clear();
    }
    bool Asked(const std::string& path) const
    {
        for (const Request& r : Requests())
            if (r.path == path) return true;
        return false;
    }

private:
    void MakeCertificate(const std::filesystem::path& file)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // The version field counts from zero: 2 means X.509 v3, which extensions require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until a day ahead, so a small clock difference does not make it
        // "not yet valid".
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // A client connecting by address matches it against the IP entry here.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            // The certificate takes its own copy, so the extension is freed here.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signing comes after every field and extension is set, since the signature covers them
        // all.
        X509_sign(cert, key, EVP_sha256());
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            PEM_write_X509(f, cert);
            std::fclose(f);
        }
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        // The context keeps its own references to certificate and key.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms limit lets the loop look at m_stop even when nobody connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            // A client that connects and stays silent would otherwise block the only serving
            // thread, and with it the destructor's join.
            timeval timeout{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            Answer(c);
            ::close(c);
        }
    }

    void Answer(int c)
    {
        SSL* ssl = nullptr;
        if (m_ctx) {
            ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, c);
            // A client that refuses the certificate ends up here: nothing is recorded and the
            // handler is not called.
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                return;
            }
        }
        auto receive = [&](char* buffer, int size) {
            return ssl ? SSL_read(ssl, buffer, size) : ::recv(c, buffer, size, 0);
        };
        auto send = [&](const std::string& data) {
            std::size_t sent = 0;
            // One write may take only part of the data, so it continues from what was sent.
            while (sent < data.size()) {
                const int n = ssl ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                                  : static_cast<int>(::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        };
        std::string head;
        char buffer[4096];
        // The head may arrive in several pieces, so it reads until the empty line that ends it.
        // The size limit stops a head that never ends.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = static_cast<int>(receive(buffer, sizeof buffer));
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        const std::size_t firstBlank = head.find(' ');
        if (firstBlank != std::string::npos) {
            const std::size_t secondBlank = head.find(' ', firstBlank + 1);
            // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so this takes two characters from
            // 4: "/a".
            request.path = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
            // Here at marks the line ending before the header being read. Without a further line
            // ending, end is npos: substr takes the rest and the loop stops.
            for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
                const std::size_t end = head.find("\r\n", at + 2);
                const std::string line = head.substr(at + 2, end - at - 2);
                if (line.size() > 6 && strncasecmp(line.c_str(), "range:", 6) == 0)
                    request.range = line.substr(line.find_first_not_of(' ', 6));
                at = end;
            }
            {
                // Recorded before the handler runs, so a client holding its answer can rely on the
                // request being listed. The lock is released first, so the handler may itself call
                // Requests() or Asked().
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
            }
            const Response response = m_handler(request);
            std::string text = "HTTP/1.1 " + std::to_string(response.status) +
                               " X\r\nContent-Length: " + std::to_string(response.body.size()) +
                               "\r\nConnection: close\r\n";
            for (const std::string& header : response.headers) text += header + "\r\n";
            send(text + "\r\n" + response.body);
        }
        if (ssl) {
            // Sends the TLS close notice. Freeing the session leaves the socket open for Serve to
            // close.
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    Handler m_handler;
    // Null means plain HTTP; Answer chooses between the two by this alone.
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
};

} // namespace webtest
