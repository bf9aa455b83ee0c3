// Streams from servers the tests start themselves, on 127.0.0.1 only.
#include <opencv2/videoio.hpp>

#include <fstream>

#include "QuennetTestSupport.h"
#include "quennet/testing/LoopbackServer.h"

using namespace quennet_test;

namespace {

// Kept without the leading dashes: the stream head names it bare, and the separating lines put
// "--" in front.
const std::string Boundary = "frame";

std::string StreamHead()
{
    return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + Boundary +
           "\r\nCache-Control: no-cache\r\n\r\n";
}
std::string Part(const std::string& jpeg)
{
    // The length counts the JPEG alone. The line break after it belongs to the separator that
    // follows, and an empty string gives a well-formed part of length 0.
    return "--" + Boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
}

// The MJPEG streams and faults the tests ask for by path.
void Serve(const std::string& path, const LoopbackServer::Connection& c)
{
    // /stream numbers its pictures 0 to 11 so that order can be checked. /still-frames repeats
    // picture 0, so whichever frame a test looks at has the same pixels.
    if (path == "/stream" || path == "/still-frames") {
        c.Send(StreamHead());
        for (int i = 0; i < 12; ++i)
            if (!c.Send(Part(Jpeg(CodedPicture(path == "/stream" ? i : 0))))) return;
    } else if (path == "/stall") {
        c.Send(StreamHead());
        // Three frames let a test wait until the reader has caught up; after that the reader is
        // left waiting on a silent peer.
        for (int i = 0; i < 3; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
        c.Hold();
    } else if (path == "/404") {
        c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/silent") {
        c.Hold();
    } else if (path == "/long-header") {
        // One line of more than 65536 characters. The stream behind it is good, so playing it
        // would mean that the line was accepted.
        c.Send("HTTP/1.0 200 OK\r\nX-Filler: " + std::string(64 * 1024, 'a') +
               "\r\nContent-Type: multipart/x-mixed-replace;boundary=" + Boundary + "\r\n\r\n");
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/wide-header") {
        // Long, but within what servers send: the stream plays.
        c.Send("HTTP/1.0 200 OK\r\nX-Filler: " + std::string(6 * 1024, 'a') +
               "\r\nContent-Type: multipart/x-mixed-replace;boundary=" + Boundary + "\r\n\r\n");
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/long-head") {
        // Many lines, each short, that together make a head no camera sends.
        std::string head = "HTTP/1.0 200 OK\r\n";
        // A line is at most 1016 bytes, far below the 6 KiB one that /wide-header gets through,
        // but 200 of them add up to about 203 kB. A limit on line length alone would not stop
        // this.
        for (int i = 0; i < 200; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
        c.Send(head + "Content-Type: multipart/x-mixed-replace;boundary=" + Boundary + "\r\n\r\n");
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/huge-part-unsized") {
        c.Send(StreamHead());
        // Neither a length nor a later separator: the filler holds no dash, so a reader looking
        // for the end of the part finds none in up to 40 MiB.
        c.Send("--" + Boundary + "\r\nContent-Type: image/jpeg\r\n\r\n");
        const std::string big(1 << 20, '\xAB');
        for (int i = 0; i < 40 && c.Send(big); ++i) {
        }
    } else if (path == "/many-part-headers") {
        c.Send(StreamHead());
        std::string part = "--" + Boundary + "\r\n";
        // Short lines again, 8 to 11 bytes each, about 54 kB together. No blank line ends them, so
        // the good parts that follow arrive while the reader is still inside the part's headers.
        for (int i = 0; i < 5000; ++i) part += "X-" + std::to_string(i) + ": a\r\n";
        c.Send(part);
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/barren-parts") {
        // Data keeps coming, but no picture: the stream is given up, not read for ever.
        c.Send(StreamHead());
        for (int i = 0; i < 2; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
        // Part("") is valid but has a zero-length body. The loop stops when the client hangs up,
        // at the latest after 5000 parts.
        for (int i = 0; i < 5000 && c.Send(Part("")); ++i) {
        }
    } else if (path == "/late-huge-part") {
        c.Send(StreamHead());
        for (int i = 0; i < 3; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
        // The pictures 3 to 5 sent below lie within the announced 40000000 bytes, so they must not
        // come out as frames: the test expects three frames and then the end.
        c.Send("--" + Boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: 40000000\r\n\r\n");
        c.Send(std::string(1 << 20, '\xAB'));
        for (int i = 3; i < 6; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/unsized-parts") {
        // No lengths: each part ends where the next separating line begins.
        c.Send(StreamHead());
        for (int i = 0; i < 12; ++i)
            c.Send("--" + Boundary + "\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg(CodedPicture(i)) + "\r\n");
        // The closing separator ends the twelfth picture, which has no length and would otherwise
        // end only with the connection.
        c.Send("--" + Boundary + "--\r\n");
    } else if (path == "/dashed-boundary") {
        // The named boundary carries the dashes of the separating line itself.
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"--" + Boundary + "\"\r\n\r\n");
        // Part still writes "--frame", not "----frame", so a reader that put two more dashes
        // before the named boundary would find no part.
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/long-part-header") {
        c.Send(StreamHead());
        // No blank line follows the filler, so the separator of the first good part arrives where
        // a header line is expected.
        c.Send("--" + Boundary + "\r\nX-Filler: " + std::string(64 * 1024, 'a') + "\r\n");
        for (int i = 0; i < 12; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
    } else if (path == "/huge-part") {
        c.Send(StreamHead());
        const std::string big(1 << 20, '\xAB');
        // The oversized part comes first here, before any picture, unlike /late-huge-part. The
        // length still fits a signed 32-bit number.
        c.Send("--" + Boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: 2000000000\r\n\r\n");
        for (int i = 0; i < 80 && c.Send(big); ++i) {
        }
    } else if (path == "/corrupt") {
        c.Send(StreamHead());
        for (int i = 0; i < 6; ++i) {
            std::string jpeg = Jpeg(CodedPicture(i));
            // Overwrites picture 2 except for its first 20 and last 2 bytes. The size stays the
            // same, so the part is still framed correctly and the pictures after it can be read.
            // The pattern is fixed: k = 20 gives 620, or 0x26C, and its low byte XOR 0xFF is 0x93.
            if (i == 2)
                for (std::size_t k = 20; k < jpeg.size() - 2; ++k) jpeg[k] = static_cast<char>(0xFF ^ (k * 31));
            c.Send(Part(jpeg));
        }
    } else if (path == "/cut") {
        c.Send(StreamHead());
        for (int i = 0; i < 3; ++i) c.Send(Part(Jpeg(CodedPicture(i))));
        const std::string part = Part(Jpeg(CodedPicture(3)));
        // The part announces the full length of picture 3 but breaks off halfway, so the stream
        // must end after three frames.
        c.Send(part.substr(0, part.size() / 2));
    }
}

// Works out the colour at an output position when the source is picture 0 of 64 x 32: blue 20
// throughout, green 220 in the left half, red 220 in the top half, 40 elsewhere. Grey is applied
// before negative. With all four switches on, (8, 4) maps to (55, 27), whose colour (20, 40, 40)
// becomes grey 38 and then 217.
cv::Vec3b Expected(int x, int y, bool grey, bool negative, bool hflip, bool vflip)
{
    // Mirrors the position back into the source; 63 and 31 are the last column and row.
    const int sx = hflip ? 63 - x : x, sy = vflip ? 31 - y : y;
    int b = 20, g = sx < 32 ? 220 : 40, r = sy < 16 ? 220 : 40;
    // The weights add up to 256, so the shift by 8 divides them out, and 128 rounds to nearest.
    if (grey) b = g = r = (b * 29 + g * 150 + r * 77 + 128) >> 8;
    if (negative) {
        b = 255 - b;
        g = 255 - g;
        r = 255 - r;
    }
    return cv::Vec3b(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r));
}

// Runs the stream to its end: `frames` frames in order, without `missing`, then one end.
void CheckStream(Library& q, HQUENNET h, std::size_t frames, int missing)
{
    ASSERT_NE(h, nullptr);
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    // Longer than for a plain stream, since some peers keep sending until the reader gives up.
    ASSERT_TRUE(c.WaitEnd(30));
    const auto got = c.Frames();
    EXPECT_EQ(c.Ends(), 1);
    EXPECT_EQ(got.size(), frames);
    // Starts below 0 so that frame 0 passes. Numbers must rise but may skip: /corrupt gives 0, 1,
    // 3, 4, 5, which is five frames without number 2.
    int last = -1;
    for (const auto& f : got) {
        // The frame's number is read back from the blue channel of this one pixel.
        const int n = DecodeNumber(f.At(48, 24)[0]);
        EXPECT_GT(n, last);
        EXPECT_NE(n, missing);
        last = n;
    }
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

} // namespace

TEST(QuennetHttpStream, FramesArriveInOrderWithTheirHeader)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&Serve, 2, 30);
    HQUENNET h = q.Quennet_Open(server.Url("/stream").c_str());
    ASSERT_NE(h, nullptr);
    std::int32_t d = 0;
    EXPECT_LT(q.Quennet_get_Duration(h, &d), 0) << "a stream has no duration";
    EXPECT_EQ(CodecText(q, h), "MJPG");
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitEnd());
    ExpectCodedFrames(c.Frames(), 12);
    std::int32_t w = 0, hh = 0;
    // The size is still available after the stream has ended, as long as the handle has not been
    // stopped.
    EXPECT_EQ(q.Quennet_get_Size(h, &w, &hh), QUENNET_S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(hh, 32);
    EXPECT_EQ(c.Ends(), 1);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

TEST(QuennetHttpStream, PictureSwitchesGiveTheExpectedPixels)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    struct Case {
        bool grey, negative, hflip, vflip;
    };
    const Case cases[] = {{false, false, false, false}, {true, false, false, false}, {false, true, false, false},
                          {false, false, true, false},  {false, false, false, true}, {true, true, true, true}};
    LoopbackServer server(&Serve, 8, 60);
    for (const Case& k : cases) {
        // A fresh handle for each case, with the switches set before the stream starts, so that
        // the first frame already shows them.
        HQUENNET h = q.Quennet_Open(server.Url("/still-frames").c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(q.Quennet_put_Chrome(h, k.grey), QUENNET_S_OK);
        ASSERT_EQ(q.Quennet_put_Negative(h, k.negative), QUENNET_S_OK);
        ASSERT_EQ(q.Quennet_put_HFlip(h, k.hflip), QUENNET_S_OK);
        ASSERT_EQ(q.Quennet_put_VFlip(h, k.vflip), QUENNET_S_OK);
        // A switch takes 0 or 1. The pixels checked below still follow k.vflip, so the refused
        // value must not have changed the setting.
        EXPECT_LT(q.Quennet_put_VFlip(h, 2), 0);
        std::int32_t v = -1;
        EXPECT_EQ(q.Quennet_get_Chrome(h, &v), QUENNET_S_OK);
        EXPECT_EQ(v, k.grey ? 1 : 0);
        Collector c;
        ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
        ASSERT_TRUE(c.WaitFrames(1));
        const Received f = c.Frames().front();
        // One point in each quarter, well away from the edges at x = 32 and y = 16, where JPEG
        // blurs the colours. The four quarters differ in colour, so a missing or wrong flip shows.
        for (auto [x, y] : {std::pair{8, 4}, {56, 4}, {8, 28}, {56, 28}}) {
            const cv::Vec3b want = Expected(x, y, k.grey, k.negative, k.hflip, k.vflip);
            const cv::Vec3b got = f.At(x, y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_TRUE(Near(got[ch], want[ch]))
                    << "grey " << k.grey << " negative " << k.negative << " hflip " << k.hflip << " vflip " << k.vflip
                    << " at " << x << "," << y << " channel " << ch << ": " << int(got[ch]) << " vs " << int(want[ch]);
        }
        EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
    }
}

TEST(QuennetHttpStream, StopReturnsWhileThePeerHoldsTheConnection)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&Serve, 4, 60);
    for (int round = 0; round < 3; ++round) {
        HQUENNET h = q.Quennet_Open(server.Url("/stall").c_str());
        ASSERT_NE(h, nullptr);
        Collector c;
        ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
        // Round 0 stops right after the start, perhaps before a frame has come. The later rounds
        // wait for the three frames the peer sends, so the stop meets a reader with nothing left
        // to read.
        if (round > 0) {
            ASSERT_TRUE(c.WaitFrames(3));
        }
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
        c.MarkStopped();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3)) << "the stop waited for the peer";
        EXPECT_EQ(c.Late(), 0);
        EXPECT_EQ(c.Ends(), 0) << "a stop is not the stream's end";
    }
}

TEST(QuennetHttpStream, PeerFaults)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    LoopbackServer server(&Serve, 24, 120);
    // OpenFails needs a null handle. Refused accepts either a null handle or a stream that ends
    // without a frame, since the fault lies behind a good stream head. FrameDropped is checked
    // like OneEnd, except that picture 2 must be missing.
    enum class Result { OpenFails, Refused, FrameDropped, OneEnd };
    struct Case {
        const char* path;
        Result result;
        std::size_t frames; // frames before the end
    };
    const Case cases[] = {
        {"/404", Result::OpenFails, 0},
        {"/silent", Result::OpenFails, 0},
        {"/wide-header", Result::OneEnd, 12},
        {"/long-header", Result::OpenFails, 0},
        {"/long-head", Result::OpenFails, 0},
        {"/long-part-header", Result::Refused, 0},
        {"/huge-part", Result::Refused, 0},
        {"/huge-part-unsized", Result::Refused, 0},
        {"/many-part-headers", Result::Refused, 0},
        {"/barren-parts", Result::OneEnd, 2},
        {"/late-huge-part", Result::OneEnd, 3},
        {"/unsized-parts", Result::OneEnd, 12},
        {"/dashed-boundary", Result::OneEnd, 12},
        {"/corrupt", Result::FrameDropped, 5},
        {"/cut", Result::OneEnd, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        HQUENNET h = q.Quennet_Open(server.Url(k.path).c_str());
        // A null handle for a stream that should play goes to CheckStream, whose first assertion
        // reports it.
        if (k.result == Result::OpenFails || (k.result == Result::Refused && !h)) {
            EXPECT_EQ(h, nullptr);
        } else {
            // The 2 matches the picture that /corrupt spoils. The -1 stands for no missing frame,
            // as decoded numbers have to be above -1 anyway.
            CheckStream(q, h, k.result == Result::Refused ? 0 : k.frames, k.result == Result::FrameDropped ? 2 : -1);
        }
    }
}

TEST(QuennetHttpStream, PlaylistNamingALocalFileNeverReadsIt)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    // A real video the playlist points at: if the reader opened it, frames would come.
    const std::string segment = testing::TempDir() + "quennet_segment.avi";
    {
        // The inner block destroys the writer, which finishes the file before the playlist can
        // name it.
        cv::VideoWriter w(segment, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 32));
        for (int i = 0; i < 5; ++i) w.write(CodedPicture(i));
    }
    LoopbackServer server(
        [&](const std::string& path, const LoopbackServer::Connection& c) {
            if (path != "/list.m3u8") return;
            // Names the video twice, as a file URL and as a plain path, so that both ways of
            // reaching a local file are tried. The handler captures segment by reference, which
            // works because segment is declared before the server and so outlives it.
            const std::string body = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" +
                                     segment + "\n#EXTINF:1.0,\n" + segment + "\n#EXT-X-ENDLIST\n";
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        4, 30);
    HQUENNET h = q.Quennet_Open(server.Url("/list.m3u8").c_str());
    // The handle may be null here: refusing the playlist at open is as good a result as opening it
    // and giving no frames.
    ExpectNoFrames(q, h);
    SUCCEED() << (h ? "opened, no frames" : "refused at open");
}
