// Streams served by outside programs the test starts itself on 127.0.0.1: the ffmpeg
// program (H.264 in MPEG-TS over HTTP) and a GStreamer RTSP server (JPEG over RTP).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "QuennetTestSupport.h"
#include "TestPaths.h"
#include "quennet/testing/LoopbackServer.h"

extern char** environ;

using namespace quennet_test;

namespace {

// A child process whose output the test reads; ended (by its id) when the object goes.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    bool Started() const { return m_pid > 0; }
    // Waits up to `ms` for more output; false at its end or when nothing came.
    bool Read(int ms)
    {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Reads until the child closes its output (it ended), for at most `ms`; false on time-out.
    bool ReadToEnd(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) return true;
            m_text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::string& Text() const { return m_text; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Opens `url`, trying again (a bounded number of times) while the server comes up.
HQUENNET OpenWhenListening(Library& q, Child& server, const std::string& url)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (HQUENNET h = q.Quennet_Open(url.c_str())) return h;
        server.Read(100);
    }
    return nullptr;
}

// Frames of a started instance: at least `count` arrive, each of the size.
void ExpectFrames(Library& q, HQUENNET h, int width, int height, std::size_t count)
{
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitFrames(count, 30));
    for (const auto& f : c.Frames()) {
        EXPECT_EQ(f.header.biWidth, width);
        EXPECT_EQ(f.header.biHeight, height);
    }
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

} // namespace

TEST(QuennetExternalServer, FfmpegServesH264InMpegTs)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live.ts";
    Child ffmpeg(
        {"ffmpeg",    "-nostdin", "-hide_banner", "-f",      "lavfi",    "-i",      "testsrc=size=160x120:rate=10",
         "-frames:v", "60",       "-c:v",         "libx264", "-pix_fmt", "yuv420p", "-g",
         "5",         "-f",       "mpegts",       "-listen", "1",        url});
    ASSERT_TRUE(ffmpeg.Started());
    HQUENNET h = OpenWhenListening(q, ffmpeg, url);
    ASSERT_NE(h, nullptr) << ffmpeg.Text();
    EXPECT_EQ(CodecText(q, h), "H264");
    ExpectFrames(q, h, 160, 120, 10);
}

TEST(QuennetExternalServer, RtspTransportFollowsTheFlag)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    struct Case {
        const char* serverTransport;
        std::uint32_t flag;
        bool opens;
    };
    const Case cases[] = {{"tcp", QUENNET_FLAG_RTSP_OVER_TCP, true}, {"tcp", 0, false}, {"udp", 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.serverTransport) + (k.flag ? " with 0x01" : " without 0x01"));
        // Debian's own interpreter, which has the GObject bindings of scripts/setup.
        Child server({"/usr/bin/python3", TEST_SERVER_SCRIPT_DIR "/rtsp_server.py", k.serverTransport});
        ASSERT_TRUE(server.Started());
        // Bounded wait for the server's whole ready line (its start-up is slow on a loaded
        // machine, and the pipe may hand over "READY " before the port).
        const auto readyLine = [&server] {
            const std::size_t at = server.Text().find("READY ");
            return at != std::string::npos && server.Text().find('\n', at) != std::string::npos ? at
                                                                                                : std::string::npos;
        };
        for (int i = 0; i < 150 && readyLine() == std::string::npos; ++i) server.Read(200);
        const std::size_t ready = readyLine();
        ASSERT_NE(ready, std::string::npos) << server.Text();
        const std::string url =
            "rtsp://127.0.0.1:" + std::to_string(std::atoi(server.Text().c_str() + ready + 6)) + "/cam";
        q.Quennet_PriFlag(k.flag, QUENNET_FLAG_RTSP_OVER_TCP);
        HQUENNET h = q.Quennet_Open(url.c_str());
        if (!k.opens) {
            EXPECT_EQ(h, nullptr);
            if (h) q.Quennet_Stop(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << url;
        ExpectFrames(q, h, 160, 120, 10);
    }
    q.Quennet_PriFlag(0, QUENNET_FLAG_RTSP_OVER_TCP);
}

TEST(QuennetExternalServer, PlaylistSegmentsGoThroughTheBoundedClient)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string segment = testing::TempDir() + "quennet_hls_segment.ts";
    {
        Child ffmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10",
                      "-frames:v", "20", "-c:v", "mpeg2video", "-f", "mpegts", segment});
        ASSERT_TRUE(ffmpeg.Started());
        // Its end, not a pause in its output (a loaded machine leaves it silent for seconds).
        ASSERT_TRUE(ffmpeg.ReadToEnd(120000)) << ffmpeg.Text();
    }
    std::string ts;
    {
        std::ifstream in(segment, std::ios::binary);
        ts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(ts.size(), 1000u);
    LoopbackServer server(
        [&](const std::string& path, const LoopbackServer::Connection& c) {
            if (path == "/good.m3u8" || path == "/bad.m3u8") {
                const std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                         std::string(path == "/good.m3u8" ? "seg.ts" : "long.ts") +
                                         "\n#EXT-X-ENDLIST\n";
                c.Send("HTTP/1.0 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
            } else if (path == "/seg.ts" || path == "/long.ts") {
                const std::string filler =
                    path == "/long.ts" ? "X-Filler: " + std::string(64 * 1024, 'a') + "\r\n" : "";
                c.Send("HTTP/1.0 200 OK\r\n" + filler +
                       "Content-Type: video/mp2t\r\nContent-Length: " + std::to_string(ts.size()) + "\r\n\r\n" + ts);
            }
        },
        12, 60);
    // A segment read through the library's client plays.
    HQUENNET h = q.Quennet_Open(server.Url("/good.m3u8").c_str());
    ASSERT_NE(h, nullptr);
    ExpectFrames(q, h, 96, 64, 10);
    // A segment whose answer has a 64 KiB header line is refused like any other answer.
    h = q.Quennet_Open(server.Url("/bad.m3u8").c_str());
    ExpectNoFrames(q, h);
    const auto paths = server.Paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/long.ts"), paths.end()) << "the segment was asked for";
}
