// Network sources through the real network-camera library (and its double), loaded by file
// name as strovid_init names it. Servers are the test's own, on 127.0.0.1.
#include <dlfcn.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>

#include "StrovidTestSupport.h"
#include "TestPaths.h"
#include "quennet/Quennet.h"
#include "quennet/testing/ConfiguredCameras.h"
#include "quennet/testing/LoopbackServer.h"
#include "quennet/testing/QuennetFake.h"
#include "strovid/Broadcaster.h"
#include "strovid/Globals.h"
#include "strovid/NetworkSource.h"

using namespace strovid_test;
using quennet_test::LoopbackServer;

namespace {

// 64 x 32: green high on the left half, red high on the top half; blue codes the number.
cv::Mat Quadrants(int number)
{
    // The four quarters differ in green and red, so a picture that is flipped or mirrored shows.
    // Frame 3 has blue 20 + 30 = 50; the highest number used here, 19, gives 210, and from 24 on
    // the value would wrap in its byte.
    cv::Mat m(32, 64, CV_8UC3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            m.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<std::uint8_t>(20 + 10 * number), x < 32 ? 220 : 40, y < 16 ? 220 : 40);
    return m;
}

std::string Part(const cv::Mat& m)
{
    std::vector<std::uint8_t> jpeg;
    strovid_test::CvFiles().encode(".jpg", m, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
    return quennet_test::JpegPart(std::string(jpeg.begin(), jpeg.end()));
}

// "/live": frames until the client leaves; "/cut": three frames, then half a part.
void ServeMjpeg(const std::string& path, const LoopbackServer::Connection& c)
{
    // No length is given, so the stream lasts until the connection closes.
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n");
    if (path == "/live") {
        // The stream ends when the server is ending, when a send fails because the client has
        // gone, or after 2000 frames at the latest.
        for (int i = 0; i < 2000 && !c.ending->load(); ++i)
            if (!c.Send(Part(Quadrants(i % 20)))) return;
    } else if (path == "/cut") {
        for (int i = 0; i < 3; ++i) c.Send(Part(Quadrants(i)));
        const std::string half = Part(Quadrants(3));
        // The client gets three whole pictures and a truncated fourth, which must not count as
        // delivered.
        c.Send(half.substr(0, half.size() / 2));
    }
}

void WriteCamera(const std::string& key, const std::string& name, const std::string& url)
{
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    ASSERT_TRUE(quennet_test::WriteCamera(key, name.c_str(), url.c_str()));
}

// Each byte becomes one wide character without decoding, which is right for ASCII text only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class QuennetSeamTest : public StrovidFixture {
protected:
    // Strovid again, now naming the network library (and the camera library when given).
    void Restart(const char* networkLibrary, bool networkCameras, const std::wstring& cameraLibrary = L"")
    {
        // The libraries are named in strovid_init, so naming others takes a shutdown first.
        // Handles from before this call must not be used after it.
        strovid_fini();
        strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", cameraLibrary.c_str(), L"Zarvix",
                     Wide(networkLibrary).c_str(), kCameraEvent, kLiveLayout, kCaptureState, kCorrectionProgress,
                     kNewFrame, networkCameras ? 1 : 0, 0, main->Hwnd(), kDevicesChanged, 0, 0, 0);
    }
    void TearDown() override
    {
        StrovidFixture::TearDown();
        // The cameras a test wrote are stored outside the fixture; left there, they could turn up
        // in a later test's list.
        quennet_test::ClearCameras();
    }
    HSTROVID Start(int kind, const std::wstring& address, HRESULT* hr)
    {
        // The handle is returned whatever strovid_start answered, so callers check *hr before they
        // go on with it.
        DeviceRequest r{const_cast<wchar_t*>(address.c_str()), const_cast<wchar_t*>(L"Net"), kind};
        HSTROVID s = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
        *hr = strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0);
        return s;
    }
    // The live frame as the application grabs it: B, G, R at (x, y) from the top.
    static cv::Vec3b Grabbed(HSTROVID s, int x, int y)
    {
        // Fits 64 x 32 frames only: 192 bytes a row, without padding. A failed grab gives a black
        // pixel.
        std::vector<std::uint8_t> buf(40 + 64 * 3 * 32);
        if (!strovid_grabber(s, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0)) return {};
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(buf.data());
        // Rows are stored bottom-up, so row y from the top lies at biHeight - 1 - y: (8, 4) is in
        // stored row 27, at byte 40 + 27 x 192 + 24 = 5248.
        const std::uint8_t* p = buf.data() + 40 + (h->biHeight - 1 - y) * 64 * 3 + x * 3;
        return {p[0], p[1], p[2]};
    }
};

TEST_F(QuennetSeamTest, ConfiguredCameraIsListedStartsAndIsTheApplicationsInstance)
{
    LoopbackServer server(&ServeMjpeg, 4, 60);
    WriteCamera("bench", "Bench camera", server.Url("/live"));
    Restart(QUENNET_LIBRARY_FILE, true);
    // The list may be null and ends at an entry without an id. The texts are copied out, since the
    // list is freed before they are compared.
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    std::wstring id, name;
    for (StrovidDeviceInfo* p = list; p && p->id; ++p)
        if (p->kind == STROVID_KIND_NETWORK) {
            id = p->id;
            name = p->name;
        }
    strovid_free_dsvi(list);
    // The id is the library's prefix followed by the key the camera was written under.
    ASSERT_EQ(id, L"quennet#bench");
    EXPECT_EQ(name, L"Bench camera");

    HRESULT hr;
    HSTROVID s = Start(STROVID_KIND_NETWORK, id, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(Until([&] { return view->Count(kLiveLayout) > 0 && view->Count(kNewFrame) >= 3; }));
    // The application's own binding of the same file accepts the instance Strovid hands out.
    void* app = dlopen(QUENNET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(app, nullptr);
    // Opening a file that is already loaded returns the same library with one more reference, so
    // this function sees the instances Strovid opened, and the dlclose below drops just the test's
    // own reference.
    auto getInst = reinterpret_cast<decltype(&Quennet_get_Inst)>(dlsym(app, "Quennet_get_Inst"));
    const NetCameraInfo info = getInst(static_cast<HQUENNET>(strovid_get_interface(s, nullptr)));
    EXPECT_STREQ(info.model, "Bench camera");
    dlclose(app);
    // The grabbed frame is the picture the right way up.
    int w = 0, h = 0;
    ASSERT_TRUE(strovid_video_size(s, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // The top left quarter was drawn with green and red at 220, the bottom right with both at 40.
    // The limits 180 and 80 leave room for JPEG losses, and an upside-down picture would fail on
    // red.
    const cv::Vec3b topLeft = Grabbed(s, 8, 4), bottomRight = Grabbed(s, 56, 28);
    EXPECT_GT(topLeft[1], 180);
    EXPECT_GT(topLeft[2], 180);
    EXPECT_LT(bottomRight[1], 80);
    EXPECT_LT(bottomRight[2], 80);
    const auto delivered = strovid::S(s)->Delivered();
    ASSERT_TRUE(Until([&] { return strovid::S(s)->Delivered() >= delivered + 5; })) << "the stream goes on";
    strovid_stop(s);
}

TEST_F(QuennetSeamTest, NetworkCamerasAreListedOnlyWhenSwitchedOn)
{
    // The camera is stored all the same, so its absence from the list is due to the switch.
    // Nothing is started, so nothing has to answer at this address.
    WriteCamera("bench", "Bench camera", "rtsp://127.0.0.1:9/live");
    Restart(QUENNET_LIBRARY_FILE, false);
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    for (StrovidDeviceInfo* p = list; p && p->id; ++p) EXPECT_NE(p->kind, STROVID_KIND_NETWORK);
    strovid_free_dsvi(list);
}

TEST_F(QuennetSeamTest, UrlStreamsAndACutConnectionEndsTheSession)
{
    LoopbackServer server(&ServeMjpeg, 4, 60);
    Restart(QUENNET_LIBRARY_FILE, false);
    HRESULT hr;
    // An address can be opened with the network cameras switched off: the switch is about listing
    // them.
    HSTROVID s = Start(STROVID_KIND_URL, Wide(server.Url("/cut")), &hr);
    ASSERT_EQ(hr, S_OK);
    // The broken stream reaches the view as a camera event with -1 in place of a parameter id.
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, static_cast<WPARAM>(-1)); }));
    EXPECT_EQ(strovid::S(s)->Delivered(), 3u);
    EXPECT_EQ(strovid_notify(s), STROVID_EVENT_ERROR);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_ENDED);
    strovid_stop(s);
    // A password in the address never shows in the diagnose report's source line.
    s = Start(STROVID_KIND_URL, Wide("http://viewer:hunter2@" + server.Url("/live").substr(7)), &hr);
    ASSERT_EQ(hr, S_OK);
    const std::wstring described = strovid::S(s)->GetSource()->Describe();
    EXPECT_EQ(described.find(L"hunter2"), std::wstring::npos);
    // Without this check an empty description would pass too.
    EXPECT_NE(described.find(L"127.0.0.1"), std::wstring::npos);
    strovid_stop(s);
}

TEST_F(QuennetSeamTest, BroadcastOfTheSimulatedCameraIsWatched)
{
    const char* file = ZARVIX_LIBRARY_FILE;
    ASSERT_TRUE(std::filesystem::exists(file)) << "the camera library is built with everything";
    // Set ahead of Restart, so that it is in place before the camera library is loaded.
    setenv("ZARVIX_SIMULATE", "1146", 1);
    Restart(QUENNET_LIBRARY_FILE, false, Wide(file));
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    std::wstring camera;
    for (StrovidDeviceInfo* p = list; p && p->id; ++p)
        if (p->kind == STROVID_KIND_CAMERA && camera.empty()) camera = p->id;
    strovid_free_dsvi(list);
    ASSERT_FALSE(camera.empty());
    HRESULT hr;
    HSTROVID source = Start(STROVID_KIND_CAMERA, camera, &hr);
    ASSERT_EQ(hr, S_OK);
    strovid::WriteSettingInt(L"BroadcastPort", 0);
    ASSERT_EQ(strovid_start_broadcast(source), S_OK);
    // The test assumes no port number; it asks the broadcaster for the address it really has.
    const std::string url = strovid::S(source)->broadcaster->Url();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    HSTROVID watch = Start(STROVID_KIND_BROADCAST, Wide(url), &hr);
    ASSERT_EQ(hr, S_OK);
    int cw = 0, ch = 0, w = 0, h = 0;
    ASSERT_TRUE(strovid_video_size(source, &cw, &ch));
    // The watcher's picture size is compared only after frames have come through the whole way:
    // camera, encoder, connection and decoder. This gets a longer wait than the other steps.
    ASSERT_TRUE(Until([&] { return strovid::S(watch)->Delivered() >= 3; }, 20000));
    ASSERT_TRUE(strovid_video_size(watch, &w, &h));
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    // The watcher goes first, while its stream is still being served, then the broadcast, then the
    // camera that feeds it.
    strovid_stop(watch);
    strovid_stop_broadcast(source);
    strovid_stop(source);
    unsetenv("ZARVIX_SIMULATE");
}

TEST_F(QuennetSeamTest, FakeEventsReachTheViewAndFramesStream)
{
    // This handle stays open, so the library remains loaded and what is set on the controller is
    // still there when Strovid opens the same file in Restart.
    quennet_fake::Controller& fake = *reinterpret_cast<quennet_fake::Controller* (*)()>(
        dlsym(dlopen(QUENNET_FAKE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL), "QuennetFake_Controller"))();
    fake.Reset();
    NetCameraInfo info{};
    info.params[QUENNET_PARA_EXPOTIME] = {0, 100, 10000, 2000};
    fake.SetInfo(info);
    // Grabbed reckons with this size.
    fake.SetFrameSize(64, 32);
    Restart(QUENNET_FAKE_LIBRARY_FILE, true);
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    std::wstring id;
    for (StrovidDeviceInfo* p = list; p && p->id; ++p)
        if (p->kind == STROVID_KIND_NETWORK) id = p->id;
    strovid_free_dsvi(list);
    ASSERT_EQ(id, L"quennet#fake");
    HRESULT hr;
    HSTROVID s = Start(STROVID_KIND_NETWORK, id, &hr);
    ASSERT_EQ(hr, S_OK);
    fake.PushFrames(4, false);
    ASSERT_TRUE(Until([&] { return strovid::S(s)->Delivered() == 4; }));
    // The pattern's pixel (x, y) holds G = x, R = y: the grab shows it the right way up.
    const cv::Vec3b p = Grabbed(s, 5, 3);
    EXPECT_EQ(p[1], 5);
    EXPECT_EQ(p[2], 3);
    fake.SendEvent(QUENNET_PARA_EXPOTIME, 4000);
    fake.SendEvent(40, 1); // not a parameter id: not passed on
    fake.SendEvent(QUENNET_PARA_FOCUS_STATUS, 2);
    // The focus event was sent last, so once it is there the earlier ones have been dealt with,
    // and a count of exactly two shows that id 40 was dropped.
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, QUENNET_PARA_FOCUS_STATUS); }));
    const auto events = view->Of(kCameraEvent);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].wParam, static_cast<WPARAM>(QUENNET_PARA_EXPOTIME));
    EXPECT_EQ(events[0].lParam, 4000);
    EXPECT_EQ(events[1].lParam, 2);
    // A still that fails still ends the request, so the next one is taken.
    fake.SetStill(quennet_fake::StillForm::Failed, 16, 8);
    // The number given with the request comes back as the message's lParam, which tells the two
    // requests apart.
    ASSERT_TRUE(strovid_grabber_stillimage(s, 7));
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureRequest) == 1; }));
    EXPECT_EQ(frame->Of(kCaptureRequest)[0].lParam, 7);
    std::vector<std::uint8_t> still(40 + 48 * 8);
    // The request was answered, but there is no still to fetch. The buffer has room for the 16 x 8
    // picture that the next request brings: 48 bytes a row, 8 rows.
    EXPECT_FALSE(strovid_grabber(s, still.data(), still.size(), STROVID_FORMAT_RGB24, 1, 0, 0, 0, 0));
    fake.SetStill(quennet_fake::StillForm::Dib, 16, 8);
    ASSERT_TRUE(strovid_grabber_stillimage(s, 8));
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureRequest) == 2; }));
    ASSERT_TRUE(strovid_grabber(s, still.data(), still.size(), STROVID_FORMAT_RGB24, 1, 0, 0, 0, 0));
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(still.data())->biWidth, 16);
    strovid_stop(s);
    // Read after the stop, so the log covers the session from its opening to its end, and no
    // instance may be left open.
    const auto log = fake.Log();
    EXPECT_EQ(log.front(), "open quennet#fake");
    EXPECT_EQ(log.back(), "stop");
    EXPECT_EQ(fake.Instances(), 0);
}

} // namespace
