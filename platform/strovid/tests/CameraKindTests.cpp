/*
 * Runs camera sessions through the strovid_* calls against a camera held in memory, so the tests
 * decide when a frame, a still or an event arrives. The fixture gives CameraLibrary a stand whose
 * open returns FakeCamera, and Start keeps the callbacks Strovid passes in. Produce then plays the
 * library's part: it asks for buffers, fills them with values a test can work out again, and hands
 * them back. Results are read at the far end, from grabbed bitmaps, window messages and SER files.
 * A session must be started before Produce or an event is used, since the callbacks are null until
 * then.
 */
#include <cstring>
#include <fstream>

#include "FakeCameraBase.h"
#include "StrovidTestSupport.h"
#include "strovid/CameraLibrary.h"

using namespace strovid_test;

namespace {

// The first letter sits in the lowest byte, so on a little-endian machine the code lies in memory
// as the letters R, G, G, B.
constexpr std::uint32_t kRggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;

// Its two sizes, 96 x 72 and 128 x 96, differ from both live sizes, so a picture's width tells a
// still from a live frame. The reference count is a constant 1 because the object is a plain
// member of FakeCamera and must not be deleted through the interface.
struct FakeStill : IZarvixStillImage {
    HRESULT QueryInterface(const GUID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT put_StillSize(int, int) override { return E_NOTIMPL; }
    HRESULT get_StillSize(int*, int*) override { return E_NOTIMPL; }
    HRESULT put_eStillSize(unsigned) override { return E_NOTIMPL; }
    HRESULT get_eStillSize(unsigned*) override { return E_NOTIMPL; }
    // The count travels in the HRESULT itself: 2 means that indexes 0 and 1 are valid below.
    HRESULT get_StillResolutionNumber() override { return 2; }
    HRESULT get_StillResolution(unsigned i, int* w, int* h) override
    {
        if (i > 1) return E_INVALIDARG;
        *w = i ? 128 : 96;
        *h = i ? 96 : 72;
        return S_OK;
    }
};

// A camera of the library as Strovid sees it: sizes, raw format, still interface, and the
// streaming callbacks, which the test drives.
struct FakeCamera : FakeCameraBase {
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        // No reference is added, as the still object lives exactly as long as the camera that
        // holds it.
        if (ZarvixSameIid(iid, IID_IZarvixStillImage)) {
            *out = static_cast<IZarvixStillImage*>(&still);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT get_Size(int* w, int* h) override
    {
        *w = width;
        *h = height;
        return S_OK;
    }
    HRESULT get_ResolutionNumber() override { return 2; }
    HRESULT get_Resolution(unsigned i, int* w, int* h) override
    {
        if (i > 1) return E_INVALIDARG;
        *w = i ? 32 : 64;
        *h = i ? 24 : 48;
        return S_OK;
    }
    // Writes the chosen size straight into width and height, so the next Produce uses it; an index
    // above 1 fails and leaves both as they were.
    HRESULT put_eSize(unsigned i) override { return get_Resolution(i, &width, &height); }
    HRESULT get_RawFormat(std::uint32_t* fourcc, std::uint32_t* bits) override
    {
        *fourcc = kRggb;
        *bits = 12;
        return S_OK;
    }
    HRESULT get_MaxBitDepth() override { return 12; }
    // S_OK for a monochrome sensor, S_FALSE (1) for a colour one, as the library answers.
    HRESULT get_MonoMode() override { return monoAnswer; }
    HRESULT Start(ZarvixDataCallback, ZarvixDataCallbackV2, ZarvixDataCallbackEx ex, ZarvixBufferCallback buf,
                  void* ctx, ZarvixEventCallback ev, void* evCtx, void*, std::uint32_t, const ZarvixSharedTexture*,
                  std::uint32_t) override
    {
        // Of the three data callbacks the Ex one alone is kept, because Produce delivers through
        // nothing else. No frame is sent from here.
        dataEx = ex;
        buffers = buf;
        context = ctx;
        event = ev;
        eventContext = evCtx;
        started = true;
        return S_OK;
    }
    void Stop() override { started = false; }
    HRESULT Snap(unsigned index, unsigned count, std::uint64_t) override
    {
        // Records the request and returns. The picture follows when the test calls Produce with a
        // nonzero still, which looks up its size by snapIndex.
        snapIndex = static_cast<int>(index);
        snapCount = static_cast<int>(count);
        return S_OK;
    }

    // One frame through the library's road: buffers asked for, written, handed back. False
    // when Strovid gave no buffer (a dry pool).
    bool Produce(int still, std::uint8_t value)
    {
        void* frame = nullptr;
        void* raw = nullptr;
        void* extra = nullptr;
        // The pointers go in as null, so whatever Strovid leaves untouched counts as not given:
        // without frame nothing is delivered, while raw and extra are optional and are filled when
        // present.
        buffers(still, &frame, &raw, &extra, context);
        if (!frame) return false;
        int w = width, h = height;
        // Before any Snap the index is -1, which is out of range as an unsigned number, so the
        // lookup fails and the live size stands.
        if (still) this->still.get_StillResolution(static_cast<unsigned>(snapIndex), &w, &h);
        // Rows are padded to four bytes as in a DIB: 64 pixels take (1536 + 31) / 32 * 4 = 192
        // bytes here, and 384 in the 48-bit buffer.
        const std::size_t stride = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
        std::memset(frame, value, stride * h);
        if (extra) {
            const std::size_t s48 = ((static_cast<std::size_t>(w) * 48 + 31) / 32) * 4;
            auto* p = static_cast<std::uint8_t*>(extra);
            // Times 16 lifts the 8-bit value to the 12-bit range: 10 becomes 160, and 255 becomes
            // 4080, still under the limit of 4095.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 3; ++x) reinterpret_cast<std::uint16_t*>(p + s48 * y)[x] = value * 16;
        }
        if (raw) {
            auto* r = static_cast<std::uint16_t*>(raw);
            // Every raw sample holds its own index, so a moved or flipped row shows in the grabbed
            // data.
            for (int i = 0; i < w * h; ++i) r[i] = static_cast<std::uint16_t>(i);
        }
        ZarvixBitmapInfoHeader hd{40, w, h, 1, 24, 0, static_cast<std::uint32_t>(stride * h), 0, 0, 0, 0};
        // The transfer code of its 12-bit samples in two bytes, as get_RawFormat says.
        dataEx(frame, &hd, still, raw, extra, 2, kRggb, 0, context);
        return true;
    }

    FakeStill still;
    HRESULT monoAnswer = S_FALSE; // a colour sensor (RGGB)
    int width = 64, height = 48;
    ZarvixDataCallbackEx dataEx = nullptr;
    ZarvixBufferCallback buffers = nullptr;
    void* context = nullptr;
    ZarvixEventCallback event = nullptr;
    void* eventContext = nullptr;
    bool started = false;
    int snapIndex = -1, snapCount = 0;
};

class CameraKindTest : public StrovidFixture {
protected:
    void SetUp() override
    {
        StrovidFixture::SetUp();
        strovid::CameraLibrary::Stand stand;
        stand.enumerate = [](CameraEnumRecord* r) -> unsigned {
            // A null record asks for the count alone, so nothing may be written then.
            if (r) {
                std::memset(r, 0, sizeof *r);
                std::strcpy(r->displayName, "Test Camera");
                std::strcpy(r->id, "1-1146");
            }
            return 1;
        };
        stand.open = [this](const std::string& id) -> IZarvix* {
            // Keeps the id just as it was passed, prefix included, which is what the tests of the
            // open mode compare.
            openedId = id;
            return &camera;
        };
        stand.close = [this](IZarvix*) { ++closed; };
        strovid::CameraLibrary::Instance().StandIn(stand);
    }
    void TearDown() override
    {
        // The base goes first, so that a camera closed during its teardown still reaches the
        // stand. The stand is then cleared because its lambdas hold this fixture's address, which
        // is about to become invalid.
        StrovidFixture::TearDown();
        strovid::CameraLibrary::Instance().StandIn({});
    }
    // Finds the camera by enumeration and starts a session on it. The checks are EXPECT, not
    // ASSERT, because gtest's ASSERT needs a function that returns void; hence the guards against
    // a null list.
    HSTROVID Open()
    {
        StrovidDeviceInfo* list = strovid_enum_device(nullptr);
        EXPECT_NE(list, nullptr);
        // The id is copied out here because the list is freed before the request is built.
        std::wstring id = list ? list[0].id : L"";
        EXPECT_EQ(list ? list[0].kind : 0, 1);
        strovid_free_dsvi(list);
        DeviceRequest r{id.data(), id.data(), STROVID_KIND_CAMERA};
        HSTROVID s = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
        EXPECT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
        return s;
    }
    FakeCamera camera;
    std::string openedId;
    int closed = 0;
};

TEST_F(CameraKindTest, OpensStreamsAndHandsOutTheCameraObject)
{
    HSTROVID s = Open();
    EXPECT_EQ(openedId, "!1-1146");
    EXPECT_TRUE(camera.started);
    ASSERT_TRUE(camera.Produce(0, 100));
    ASSERT_TRUE(Until([&] { return view->Count(kNewFrame) > 0; }));
    ASSERT_FALSE(view->messages.empty());
    EXPECT_EQ(view->messages.front().message, kLiveLayout); // the size comes before the frame
    auto* cam = static_cast<IZarvix*>(strovid_get_interface(s, nullptr));
    ASSERT_EQ(cam, &camera);
    int cw = 0, ch = 0, w = 0, h = 0;
    cam->get_Size(&cw, &ch);
    ASSERT_TRUE(strovid_video_size(s, &w, &h));
    EXPECT_EQ(cw, w);
    EXPECT_EQ(ch, h);
    StrovidCapability* caps = nullptr;
    // The return value is the number of entries, in the order of get_Resolution, so entry 1 is the
    // 32 x 24 size.
    EXPECT_EQ(strovid_get_capability(s, &caps), 2);
    EXPECT_EQ(caps[1].width, 32);
    EXPECT_EQ(caps[0].fourcc, kRggb);
    strovid_free_capability(caps);
    EXPECT_EQ(strovid_get_stillimage_capability(s, &caps), 2);
    strovid_free_capability(caps);
    strovid_stop(s);
    EXPECT_FALSE(camera.started);
    EXPECT_EQ(closed, 1);
}

TEST_F(CameraKindTest, TheOpenPrefixFollowsTheMode)
{
    // The module is set up afresh for each mode. The two calls differ in the flag before the main
    // window and in the very last one: 1 and 0 give the prefix $, 0 and 1 give &.
    strovid_fini();
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 1, main->Hwnd(), kDevicesChanged, 0, 0, 0);
    strovid_stop(Open());
    EXPECT_EQ(openedId, "$1-1146");
    strovid_fini();
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, main->Hwnd(), kDevicesChanged, 0, 0, 1);
    strovid_stop(Open());
    EXPECT_EQ(openedId, "&1-1146");
}

TEST_F(CameraKindTest, DeepRawAndStillFrames)
{
    HSTROVID s = Open();
    EXPECT_EQ(strovid_put_capture(s, STROVID_FORMAT_RGB48), S_OK);
    ASSERT_TRUE(camera.Produce(0, 10));
    EXPECT_EQ(strovid_can_grabber(s, STROVID_FORMAT_RGB48), 1);
    std::vector<std::uint8_t> b48(40 + 64 * 6 * 48);
    ASSERT_TRUE(strovid_grabber(s, b48.data(), b48.size(), STROVID_FORMAT_RGB48, 0, 0, 0, 0, 0));
    // Sample 5 is the last of the second pixel; the camera wrote 10 * 16 = 160, so the deep value
    // arrives unscaled.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(b48.data() + 40)[5], 160);
    unsigned full = 0;
    const POINT p{1, 1};
    unsigned px[3];
    ASSERT_EQ(strovid_get_pixel(s, &p, 1, px, &full), 3);
    EXPECT_EQ(full, 4095u);
    // Deep frames reach the stitching feed as 8-bit rows.
    struct Seen {
        int rowBytes = 0;
        int first = -1;
    } seen;
    strovid_stitchedf(
        s,
        [](void* c, const void* px, int w, int) {
            static_cast<Seen*>(c)->rowBytes = w * 3;
            static_cast<Seen*>(c)->first = *static_cast<const std::uint8_t*>(px);
        },
        &seen);
    ASSERT_TRUE(camera.Produce(0, 32));
    // The feed holds a pointer to the local seen, so it is taken off before further frames are
    // produced.
    strovid_stitchedf(s, nullptr, nullptr);
    EXPECT_EQ(seen.rowBytes, 192);
    // The camera wrote 32 * 16 = 512 in 12 bits; dropping the low four bits brings back 32.
    EXPECT_EQ(seen.first, 32 * 16 >> 4);

    EXPECT_EQ(strovid_put_capture(s, STROVID_FORMAT_RAW), S_OK);
    ASSERT_TRUE(camera.Produce(0, 10));
    std::vector<std::uint8_t> raw(40 + 64 * 48 * 2);
    ASSERT_TRUE(strovid_grabber(s, raw.data(), raw.size(), STROVID_FORMAT_RAW, 0, 0, 0, 0, 0));
    const auto* hd = reinterpret_cast<const BITMAPINFOHEADER*>(raw.data());
    EXPECT_EQ(hd->biCompression, kRggb);
    EXPECT_EQ(hd->biBitCount, 12);
    // With 64 samples a row, sample 70 is row 1, column 6. Finding 70 there shows raw rows keep
    // their order; flipped bottom-up, the place would hold 46 * 64 + 6 = 2950.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(raw.data() + 40)[70], 70);

    // A still at the resolution chosen for stills.
    EXPECT_EQ(strovid_has_stillimage(s), 1);
    EXPECT_EQ(strovid_set_esize(s, 1, 1), S_OK);
    int w = 0, h = 0;
    ASSERT_TRUE(strovid_stillimage_size(s, &w, &h));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(strovid_can_grabber_stillimage(s), 1);
    ASSERT_TRUE(strovid_grabber_stillimage(s, 42));
    EXPECT_EQ(camera.snapIndex, 1);
    EXPECT_EQ(strovid_can_grabber_stillimage(s), 0); // one pending
    ASSERT_TRUE(camera.Produce(1, 50));
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureRequest) == 1; }));
    EXPECT_EQ(frame->Of(kCaptureRequest)[0].lParam, 42);
    std::vector<std::uint8_t> still(40 + 128 * 6 * 96);
    // The 1 after the format asks for the still: the width below is 128, where the live frame
    // would give 64.
    ASSERT_TRUE(strovid_grabber(s, still.data(), still.size(), STROVID_FORMAT_RGB24, 1, 0, 0, 0, 0));
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(still.data())->biWidth, 128);
    strovid_stop(s);
}

TEST_F(CameraKindTest, ADeviceLostWhileRecordingLeavesAValidFile)
{
    HSTROVID s = Open();
    const auto ser = Temp("cam.ser");
    ASSERT_EQ(strovid_start_capture_astro(s, ser.wstring().c_str(), 0, 0), 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(camera.Produce(0, static_cast<std::uint8_t>(i)));
    camera.event(ZARVIX_EVENT_EXPOSURE_CHANGED, camera.eventContext); // consumed
    camera.event(ZARVIX_EVENT_DEVICE_GONE, camera.eventContext);
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, STROVID_EVENT_DEVICE_GONE); }));
    // Checked after the later event has arrived, so a forwarded exposure event would have had its
    // chance to show up.
    EXPECT_FALSE(view->Has(kCameraEvent, ZARVIX_EVENT_EXPOSURE_CHANGED));
    EXPECT_EQ(strovid_fcapturing(s), 0);
    EXPECT_EQ(strovid_notify(s), STROVID_EVENT_DEVICE_GONE);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_ENDED);
    ASSERT_TRUE(Until([&] { return main->Count(kDevicesChanged) == 1; }));
    std::ifstream f(ser, std::ios::binary | std::ios::ate);
    const std::size_t frameBytes = 64 * 48 * 3;
    // A finished file is the 178-byte header, four frames of 9216 bytes and a trailer of one
    // 8-byte time stamp a frame: 37074 bytes in all.
    EXPECT_EQ(static_cast<std::size_t>(f.tellg()), 178 + 4 * frameBytes + 4 * 8);
    EXPECT_EQ(strovid_dwframecount(s), 4u);
    strovid_stop(s);
}

// The library's answer to whether the sensor is monochrome decides the SER layout: S_OK a
// grey file of one sample a pixel, S_FALSE (1) colour (BGR) of three.
TEST_F(CameraKindTest, TheSensorKindDecidesTheSerColourLayout)
{
    const struct {
        HRESULT answer;
        std::uint32_t colourId;
        int samples;
    } cases[] = {{S_OK, 0, 1}, {S_FALSE, 101, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("get_MonoMode " + std::to_string(c.answer));
        // Set before the session opens, so the answer is in place whenever Strovid asks for it.
        camera.monoAnswer = c.answer;
        HSTROVID s = Open();
        const auto ser = Temp("kind.ser");
        ASSERT_EQ(strovid_start_capture_astro(s, ser.wstring().c_str(), 0, 2), 0);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(camera.Produce(0, static_cast<std::uint8_t>(40 + i)));
        // The last argument of the start call limits the recording to two frames, so it has to end
        // by itself, with no stop call.
        ASSERT_TRUE(Until([&] { return strovid_dwframecount(s) == 2 && !strovid_fcapturing(s); }));
        strovid_stop(s);
        std::ifstream f(ser, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), {});
        ASSERT_GE(b.size(), 178u);
        // The colour id is a little-endian 32-bit number at offset 18. The top byte is widened
        // first because shifting it by 24 as an int could overflow.
        const std::uint32_t id = b[18] | b[19] << 8 | b[20] << 16 | static_cast<std::uint32_t>(b[21]) << 24;
        EXPECT_EQ(id, c.colourId);
        // Grey gives 178 + 6144 + 16 = 6338 bytes, colour 178 + 18432 + 16 = 18626.
        EXPECT_EQ(b.size(), 178u + 2u * 64 * 48 * c.samples + 2 * 8);
        EXPECT_EQ(b[178], 40); // every sample of the first frame is 40
    }
}

TEST_F(CameraKindTest, ADryPoolGivesTheLibraryNoBuffer)
{
    HSTROVID s = Open();
    // Hold every buffer the pool has.
    std::vector<strovid::FrameRef> held;
    // The bound keeps the loop finite should the pool never run dry.
    for (int i = 0; i < 64; ++i) {
        strovid::FrameRef f = strovid::S(s)->AcquireFrame(64, 48, 24);
        if (!f) break;
        held.push_back(f);
    }
    // Read after the pool is empty, so that a refusal in the loop above cannot blur the count of
    // the one lost frame.
    const auto dropped = strovid::S(s)->Dropped();
    EXPECT_FALSE(camera.Produce(0, 1));
    EXPECT_EQ(strovid::S(s)->Dropped(), dropped + 1);
    // Letting go of the references returns the buffers to the pool, and the next frame gets
    // through.
    held.clear();
    EXPECT_TRUE(camera.Produce(0, 1));
    strovid_stop(s);
}

} // namespace
