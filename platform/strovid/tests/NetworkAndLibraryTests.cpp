/*
 * Drives sessions through the strovid calls with pictures from three places: a fake network camera
 * supplied by a factory, a fake source that emits on demand, and the simulated cameras of the
 * camera library. What goes in at that end is checked at the other as grabbed bytes, drawn pixels,
 * window messages, HTTP replies and the delivered and dropped counters. The factory is set outside
 * any session, so a test installs it before opening one and the fixture clears it afterwards.
 * Messages and client counts arrive in their own time and are waited for with Until, while HTTP
 * replies are read over loopback sockets.
 */
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <opencv2/imgcodecs.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "StrovidTestSupport.h"
#include "TestPaths.h"
#include "strovid/Broadcaster.h"
#include "strovid/CameraLibrary.h"
#include "strovid/Globals.h"
#include "strovid/NetworkSource.h"

using namespace strovid_test;

namespace {

// Stands in for a camera by keeping the sink it is started with; the test then calls sink.frame,
// sink.event and sink.still itself, so data arrives exactly when and in the shape the test
// chooses.
class FakeNetworkCamera : public strovid::NetworkCamera {
public:
    HRESULT Open(const std::wstring& address, int kind) override
    {
        opened = address;
        openedKind = kind;
        return S_OK;
    }
    HRESULT Start(Sink s) override
    {
        sink = std::move(s);
        return S_OK;
    }
    void Stop() override
    {
        // The flag is optional: it stays null unless the factory sets it.
        if (stopped) *stopped = true;
    }
    // The same 8 x 4 as the live picture the test sends.
    bool Size(int& w, int& h) override
    {
        w = 8;
        h = 4;
        return true;
    }
    HRESULT GetParameter(int, long*) override { return E_NOTIMPL; }
    HRESULT SetParameter(int, long) override { return E_NOTIMPL; }
    bool RequestStill() override { return true; }
    void* Instance() override { return this; }

    // Empty until Start has run, so a test may call through it only after the session has started.
    Sink sink;
    std::wstring opened;
    int openedKind = 0;
    bool* stopped = nullptr; // outlives the camera, which the session deletes
};

class NetworkTest : public StrovidFixture {
protected:
    void TearDown() override
    {
        StrovidFixture::TearDown();
        // The factory a test installs captures that test's locals by reference. Left in place it
        // would be called with dead references by a later test, and the test that expects no
        // network layer would find one.
        strovid::SetNetworkCameraFactory(nullptr);
    }
    // Returns the session even when the start failed, with the result in hr, so the caller has to
    // stop it in both cases.
    HSTROVID Open(int kind, HRESULT* hr)
    {
        // The request holds non-const pointers, hence the casts on the literals.
        DeviceRequest r{const_cast<wchar_t*>(L"rtsp://127.0.0.1/cam"), const_cast<wchar_t*>(L"Net"), kind};
        HSTROVID s = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
        *hr = strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0);
        return s;
    }
};

TEST_F(NetworkTest, WithoutTheNetworkLayerTheKindsAnswerNotImplemented)
{
    // No factory is installed here, so the start itself has to report the lack.
    for (int kind : {2, 5, 6}) {
        HRESULT hr;
        HSTROVID s = Open(kind, &hr);
        EXPECT_EQ(hr, E_NOTIMPL) << kind;
        strovid_stop(s);
    }
}

TEST_F(NetworkTest, FramesDrawAndGrabEventsArePostedOversizedDataIsRefused)
{
    // A borrowed pointer: the session owns the camera, so cam is good only until strovid_stop. The
    // stopped flag lives in the test body and can still be read after that.
    FakeNetworkCamera* cam = nullptr;
    bool stopped = false;
    strovid::SetNetworkCameraFactory([&cam, &stopped] {
        auto c = std::make_unique<FakeNetworkCamera>();
        c->stopped = &stopped;
        // Taken before the unique_ptr is handed over, as the test has no other way to reach the
        // sink.
        cam = c.get();
        return c;
    });
    HRESULT hr;
    HSTROVID s = Open(2, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->opened, L"rtsp://127.0.0.1/cam");
    EXPECT_EQ(strovid_get_interface(s, nullptr), cam);

    const cv::Mat pic = Pattern(8, 4);
    cam->sink.frame(pic.data, pic.total() * 3, 8, 4, 24, pic.step);
    // A 40-byte header and four rows of 8 x 3 = 24 bytes. 24 is a multiple of 4, so the rows carry
    // no padding.
    std::vector<std::uint8_t> buf(40 + 24 * 4);
    ASSERT_TRUE(strovid_grabber(s, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
    // The grabbed rows run bottom-up, so the picture's top row is the fourth in the buffer: 40 +
    // 24 * 3 = 112, and 3 more bytes reach the blue of the second pixel.
    EXPECT_EQ(buf[40 + 24 * 3 + 3], pic.at<cv::Vec3b>(0, 1)[0]);
    wxBitmap bmp(8, 4, 24);
    {
        // The block ends the DC's hold on the bitmap before the bitmap is read back below.
        wxMemoryDC dc(bmp);
        RECT r{0, 0, 8, 4};
        EXPECT_TRUE(strovid_draw_gdi(s, dc, &r, 8, 4));
    }
    // wx addresses by x, y and OpenCV by row, column, so (1, 0) and (0, 1) are the same pixel; red
    // is channel 2 in OpenCV's BGR order.
    EXPECT_EQ(bmp.ConvertToImage().GetRed(1, 0), pic.at<cv::Vec3b>(0, 1)[2]);

    // Data shorter than width x height x bits, or absurd figures, never reach the pool.
    const auto before = strovid::S(s)->Delivered();
    // The picture is 8 * 4 * 3 = 96 bytes. The four calls offer 95 bytes, claim a width needing
    // 9600, claim 32 bits needing 128, and give a negative width; each adds one to the dropped
    // count.
    cam->sink.frame(pic.data, pic.total() * 3 - 1, 8, 4, 24, pic.step);
    cam->sink.frame(pic.data, pic.total() * 3, 800, 4, 24, pic.step);
    cam->sink.frame(pic.data, pic.total() * 3, 8, 4, 32, pic.step);
    cam->sink.frame(pic.data, pic.total() * 3, -8, 4, 24, pic.step);
    EXPECT_EQ(strovid::S(s)->Delivered(), before);
    EXPECT_EQ(strovid::S(s)->Dropped(), 4u);

    cam->sink.event(27, 450);
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, 27); }));
    EXPECT_EQ(view->Of(kCameraEvent).back().lParam, 450);

    // A still asked of the camera comes back through the seam.
    ASSERT_TRUE(strovid_grabber_stillimage(s, 5));
    // Sized unlike the 8 x 4 live picture, so a width of 16 in the grabbed header can only come
    // from the still.
    const cv::Mat big = Pattern(16, 8);
    cam->sink.still(big.data, big.total() * 3, 16, 8, 24, big.step);
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureRequest) == 1; }));
    EXPECT_EQ(frame->Of(kCaptureRequest)[0].lParam, 5);
    std::vector<std::uint8_t> still(40 + 48 * 8);
    // The 1 after the format selects the still, where the 0 in the earlier grab took the live
    // frame.
    ASSERT_TRUE(strovid_grabber(s, still.data(), still.size(), STROVID_FORMAT_RGB24, 1, 0, 0, 0, 0));
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(still.data())->biWidth, 16);

    // A lost connection (-1) is posted and ends the stream when the view leaves it to Strovid.
    cam->sink.event(-1, 0);
    // WPARAM is unsigned, so -1 needs the same cast here to match the posted value.
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, static_cast<WPARAM>(-1)); }));
    EXPECT_EQ(strovid_notify(s), STROVID_EVENT_ERROR);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_ENDED);
    strovid_stop(s);
    EXPECT_TRUE(stopped);
}

// True once the reply holds its first whole JPEG part (or a whole short reply).
bool WholeFirstPart(const std::string& got)
{
    // The length's digits begin 16 characters on, past the header name, colon and space. The blank
    // line is searched for from there, so one ending an earlier header block is not taken. With
    // that blank line at 100 and a length of 500, the part is whole at 604 bytes.
    const std::size_t at = got.find("Content-Length: ");
    if (at == std::string::npos) return false;
    const std::size_t start = got.find("\r\n\r\n", at);
    if (start == std::string::npos) return false;
    return got.size() >= start + 4 + static_cast<std::size_t>(std::atoi(got.c_str() + at + 16));
}

// Returns what has arrived once want bytes or a first whole part are in, or when the peer closes
// or stays silent; the result is empty if the connection fails. It can run past want by up to 4095
// bytes, as reads are not trimmed.
std::string HttpGet(int port, const std::string& request, std::size_t want)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Bounds each recv to five seconds, so a silent server ends the loop instead of hanging the
    // test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return {};
    }
    // With MSG_NOSIGNAL a peer that has already closed gives an error here, not a SIGPIPE that
    // would end the test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    while (got.size() < want && !WholeFirstPart(got)) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return got;
}

TEST_F(NetworkTest, BroadcastServesJpegOnTheTokenPathOnly)
{
    FakeSource* source = nullptr;
    HSTROVID s = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
    // Port 0 leaves the choice to the system, so the real number is read back from the
    // broadcaster.
    strovid::WriteSettingInt(L"BroadcastPort", 0);
    ASSERT_EQ(strovid_start_broadcast(s), S_OK);
    EXPECT_EQ(strovid_fbroadcasting(s), 1);
    const strovid::Broadcaster& b = *strovid::S(s)->broadcaster;
    const int port = b.Port();
    ASSERT_GT(port, 0);

    // A stalled client: connected, asks, never reads.
    const int stalled = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string req = "GET /" + b.Token() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    send(stalled, req.data(), req.size(), MSG_NOSIGNAL);

    // Frames are emitted from a second thread because HttpGet blocks this one until a JPEG part
    // arrives. The join has to come before the delivered count is compared with 40.
    std::thread frames([&] {
        for (int i = 0; i < 40; ++i) {
            source->Emit(Pattern(320, 240));
            std::this_thread::yield();
        }
    });
    const std::string got = HttpGet(port, req, 1u << 20);
    frames.join();
    EXPECT_EQ(strovid::S(s)->Delivered(), 40u); // the stalled client held nothing up
    ASSERT_NE(got.find("200 OK"), std::string::npos);
    // FF D8 is the marker that opens a JPEG, so the image is found without parsing the part's
    // headers.
    const std::size_t start = got.find("\xFF\xD8");
    ASSERT_NE(start, std::string::npos);
    const std::size_t len = static_cast<std::size_t>(std::atoi(got.c_str() + got.find("Content-Length: ") + 16));
    ASSERT_GE(got.size(), start + len);
    // The Mat wraps the bytes inside got without copying them, so got must stay unchanged until
    // the decode is done.
    const cv::Mat jpeg = strovid_test::CvFiles().decode(
        cv::Mat(1, static_cast<int>(len), CV_8UC1, const_cast<char*>(got.data() + start)), cv::IMREAD_COLOR, nullptr);
    EXPECT_EQ(jpeg.cols, 320);
    EXPECT_EQ(jpeg.rows, 240);

    EXPECT_NE(HttpGet(port, "GET /wrong HTTP/1.1\r\n\r\n", 100).find("404"), std::string::npos);
    EXPECT_NE(HttpGet(port, "POST /" + b.Token() + " HTTP/1.1\r\n\r\n", 100).find("400"), std::string::npos);
    // 9005 bytes with no blank line: the request never completes, so the refusal has to come from
    // its size.
    EXPECT_NE(HttpGet(port, "GET /" + std::string(9000, 'a'), 100).find("431"), std::string::npos);
    close(stalled);
    strovid_stop_broadcast(s);
    EXPECT_EQ(strovid_fbroadcasting(s), 0);
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureState) == 2; }));
    EXPECT_EQ(frame->Of(kCaptureState)[0].wParam, static_cast<WPARAM>(STROVID_BROADCAST_CHANGED));
}

TEST_F(NetworkTest, TheCameraLibraryListsSimulatedCamerasAsKindOne)
{
    if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
    // A fatal assertion inside a helper returns only from the helper; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(InitWithCameraLibrary());
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    int cameras = 0;
    std::wstring first;
    // The list is closed by an entry with a null id, and a null list counts as no cameras.
    for (StrovidDeviceInfo* p = list; p && p->id; ++p)
        if (p->kind == 1) {
            // Copied into a string because the list is freed before the id is used to open the
            // camera.
            if (!cameras) first = p->id;
            ++cameras;
        }
    strovid_free_dsvi(list);
    EXPECT_EQ(cameras, 3);
    // The reference model streams: layout and frames reach the view at the camera's size.
    DeviceRequest r{first.data(), first.data(), STROVID_KIND_CAMERA};
    HSTROVID s = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
    ASSERT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
    ASSERT_TRUE(Until([&] { return view->Count(kLiveLayout) > 0 && view->Count(kNewFrame) > 0; }));
    int w = 0, h = 0, cw = 0, ch = 0;
    ASSERT_TRUE(strovid_video_size(s, &w, &h));
    static_cast<IZarvix*>(strovid_get_interface(s, nullptr))->get_Size(&cw, &ch);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    strovid_stop(s);
    DeviceRequest missing{const_cast<wchar_t*>(L"no-such-camera"), nullptr, STROVID_KIND_CAMERA};
    s = strovid_device(frame->Hwnd(), view->Hwnd(), &missing);
    EXPECT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), STROVID_E_NOT_FOUND);
    strovid_stop(s);
}

// A depth set on the camera itself, past the capture layer, while raw frames stream: the raw copy
// has room for it, and every frame after the change comes whole and labelled at its own depth.
TEST_F(NetworkTest, RawFramesFollowADepthSetOnTheCameraBehindTheCaptureLayer)
{
    if (!std::filesystem::exists(ZARVIX_LIBRARY_FILE)) GTEST_SKIP() << "the camera library is not built";
    ASSERT_NO_FATAL_FAILURE(InitWithCameraLibrary());
    HSTROVID s = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFirstCamera(s));
    ASSERT_EQ(strovid_put_capture(s, STROVID_FORMAT_RAW), S_OK);
    auto* cam = static_cast<IZarvix*>(strovid_get_interface(s, nullptr));
    ASSERT_NE(cam, nullptr);
    // The depth comes back in the HRESULT itself. At 8 or below, the two options could not be told
    // apart.
    const HRESULT deep = cam->get_MaxBitDepth();
    ASSERT_GT(deep, 8) << "the simulated camera needs a depth above 8 bits";
    int w = 0, h = 0;
    ASSERT_TRUE(Until([&] { return strovid_video_size(s, &w, &h) && w > 0 && h > 0; }));
    // Two bytes a sample, the larger of the two layouts, so one buffer serves both depths. It is
    // never resized, which keeps header valid.
    std::vector<std::uint8_t> grab(sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(w) * h * 2);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(grab.data());
    struct Case {
        int option; // ZARVIX_OPTION_BITDEPTH
        int bits;
    };
    // Alternating makes the depth change both up and down while frames stream.
    const Case cases[] = {{0, 8}, {1, static_cast<int>(deep)}, {0, 8}, {1, static_cast<int>(deep)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_GE(cam->put_Option(ZARVIX_OPTION_BITDEPTH, c.option), 0); // S_FALSE: already there
        strovid::Session* session = strovid::S(s);
        // Frames made before the change may still be on their way; the span counted starts once
        // one at the new depth has been grabbed.
        ASSERT_TRUE(Until([&] {
            return strovid_grabber(s, grab.data(), grab.size(), STROVID_FORMAT_RAW, 0, 0, 0, 0, 0) &&
                   header->biBitCount == c.bits;
        })) << "last grabbed depth "
            << header->biBitCount;
        const auto delivered = session->Delivered(), dropped = session->Dropped();
        int frames = 0;
        bool whole = true;
        ASSERT_TRUE(Until([&] {
            // Only a newly delivered frame is examined. Several may arrive between two polls, so
            // frames counts deliveries, not grabs.
            if (session->Delivered() == delivered + frames) return false;
            frames = static_cast<int>(session->Delivered() - delivered);
            if (!strovid_grabber(s, grab.data(), grab.size(), STROVID_FORMAT_RAW, 0, 0, 0, 0, 0)) return false;
            const std::size_t bytes = static_cast<std::size_t>(w) * h * (c.bits > 8 ? 2 : 1);
            // Once false it stays false, so one bad frame among those grabbed fails the check
            // after the loop.
            whole = whole && header->biBitCount == c.bits && header->biWidth == w && header->biHeight == h &&
                    header->biSizeImage == bytes;
            return frames >= 10;
        }));
        EXPECT_TRUE(whole);
        EXPECT_EQ(session->Dropped(), dropped);
        // Samples fit the depth, and the last row holds picture, not what was there before.
        if (c.bits > 8) {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(header + 1);
            const std::size_t n = static_cast<std::size_t>(w) * h;
            std::uint16_t top = 0, lastRow = 0;
            for (std::size_t i = 0; i < n; ++i) top = std::max(top, samples[i]);
            // The last w of the n samples are the final row in memory, the part a copy that
            // stopped short would leave unwritten.
            for (std::size_t i = n - w; i < n; ++i) lastRow = std::max(lastRow, samples[i]);
            // At 12 bits, for example, the largest sample allowed is 4095.
            EXPECT_LT(top, 1u << c.bits);
            EXPECT_GT(lastRow, 0u);
        }
    }
    strovid_stop(s);
}

} // namespace

namespace {

TEST_F(NetworkTest, BroadcastCapsItsClients)
{
    FakeSource* source = nullptr;
    HSTROVID s = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
    strovid::WriteSettingInt(L"BroadcastPort", 0);
    ASSERT_EQ(strovid_start_broadcast(s), S_OK);
    const int port = strovid::S(s)->broadcaster->Port();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Clients that connect and say nothing hold their places.
    std::vector<int> idle;
    for (int i = 0; i < strovid::Broadcaster::kMaxClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        idle.push_back(fd);
    }
    // connect can succeed before the server has taken the client on, so the extra request waits
    // until all places are counted as held.
    ASSERT_TRUE(Until([&] { return strovid::S(s)->broadcaster->Clients() == strovid::Broadcaster::kMaxClients; }));
    // The token is the right one, so the 503 is due to the full house and not to the path.
    EXPECT_NE(HttpGet(port, "GET /" + strovid::S(s)->broadcaster->Token() + " HTTP/1.1\r\n\r\n", 100).find("503"),
              std::string::npos);
    for (int fd : idle) close(fd);
    strovid_stop_broadcast(s);
}

} // namespace
