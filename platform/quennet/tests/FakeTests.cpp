// The double as other modules' tests use it: loaded by name like the real library, scripted
// through its controller.
#include "QuennetTestSupport.h"
#include "TestPaths.h"
#include "quennet/testing/QuennetFake.h"

using namespace quennet_test;
using quennet_fake::StillForm;

namespace {

struct Events {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::pair<int, int>> seen;
    static void OnEvent(void* context, std::int32_t id, std::int32_t value)
    {
        auto* self = static_cast<Events*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        self->seen.emplace_back(id, value);
        self->wake.notify_all();
    }
    bool Wait(std::size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return wake.wait_for(g, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};

// Frames and events share one context in the double: the event callback finds the
// collectors through it.
struct Both {
    Collector frames;
    Events events;
    static void OnFrame(const void* p, const QuennetBitmapInfoHeader* h, void* c)
    {
        Collector::OnFrame(p, h, &static_cast<Both*>(c)->frames);
    }
    static void OnEvent(void* c, std::int32_t id, std::int32_t v)
    {
        Events::OnEvent(&static_cast<Both*>(c)->events, id, v);
    }
};

struct Still {
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;
    std::uint32_t size = 0;
    bool data = false;
    QuennetBitmapInfoHeader header{};
    static void OnStill(void* c, const void* d, std::uint32_t size, const QuennetBitmapInfoHeader* h, std::int32_t)
    {
        auto* self = static_cast<Still*>(c);
        std::lock_guard<std::mutex> g(self->lock);
        ++self->calls;
        self->size = size;
        self->data = d != nullptr;
        self->header = *h;
        self->wake.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        return wake.wait_for(g, std::chrono::seconds(10), [&] { return calls > 0; });
    }
};

class FakeLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(q.Complete());
        auto controller = reinterpret_cast<quennet_fake::Controller* (*)()>(dlsym(q.module, "QuennetFake_Controller"));
        ASSERT_NE(controller, nullptr);
        fake = controller();
        fake->Reset();
    }
    Library q{QUENNET_FAKE_LIBRARY_FILE};
    quennet_fake::Controller* fake = nullptr;
};

} // namespace

TEST_F(FakeLibrary, ParametersClampLogFailAndEcho)
{
    NetCameraInfo info{};
    info.flags = QUENNET_CAP_WB_RGB_GAINS | QUENNET_CAP_UVC;
    info.params[QUENNET_PARA_EXPOTIME] = {0, 100, 100000, 5000};
    info.params[QUENNET_PARA_CONTRAST] = {0, -50, 50, 0};
    info.params[QUENNET_PARA_BITRATE].notHandled = 1;
    fake->SetInfo(info);
    fake->FailGet(QUENNET_PARA_CONTRAST, true);
    fake->SetEchoAfterPut(true);
    HQUENNET h = q.Quennet_Open("quennet#fake");
    ASSERT_NE(h, nullptr);
    Both both;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Both::OnFrame, &Both::OnEvent, &both), QUENNET_S_OK);
    struct Case {
        int id, put;
        HRESULT putResult;
        bool getOk;
        int stored;
    };
    const Case cases[] = {
        {QUENNET_PARA_EXPOTIME, 250000, QUENNET_S_OK, true, 100000}, // clamped to the maximum
        {QUENNET_PARA_EXPOTIME, 7, QUENNET_S_OK, true, 100},         // and the minimum
        {QUENNET_PARA_CONTRAST, -20, QUENNET_S_OK, false, 0},        // scripted get failure
        {QUENNET_PARA_BITRATE, 3, QUENNET_E_NOTIMPL, false, 0},      // not handled
    };
    for (const Case& k : cases) {
        EXPECT_EQ(q.Quennet_put_Para(h, k.id, k.put), k.putResult) << k.id;
        std::int32_t v = -1;
        EXPECT_EQ(q.Quennet_get_Para(h, k.id, &v) >= 0, k.getOk) << k.id;
        if (k.getOk) {
            EXPECT_EQ(v, k.stored) << k.id;
        }
    }
    ASSERT_TRUE(both.events.Wait(3));
    const std::vector<std::pair<int, int>> echoes = {{1, 100000}, {1, 100}, {6, -20}};
    EXPECT_EQ(both.events.seen, echoes);
    const std::vector<std::string> log = {"open quennet#fake", "start", "put 1 250000", "get 1", "put 1 7", "get 1",
                                          "put 6 -20",         "get 6", "put 15 3",     "get 15"};
    EXPECT_EQ(fake->Log(), log);
    fake->SetFrameSize(16, 8);
    fake->PushFrames(2, true);
    ASSERT_TRUE(both.frames.WaitEnd());
    const auto frames = both.frames.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].At(0, 0)[0], 1); // B = frame number
    EXPECT_EQ(frames[1].At(7, 5)[1], 7); // G = x
    EXPECT_EQ(frames[1].At(7, 5)[2], 5); // R = y
    const NetCameraInfo got = q.Quennet_get_Inst(h);
    EXPECT_EQ(got.flags, info.flags);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

TEST_F(FakeLibrary, StillsInEveryForm)
{
    NetCameraInfo info{};
    info.flags = QUENNET_CAP_STILL;
    fake->SetInfo(info);
    HQUENNET h = q.Quennet_Open("quennet#fake");
    ASSERT_NE(h, nullptr);
    const std::uint32_t jpegCode = 'J' | 'P' << 8 | 'E' << 16 | static_cast<std::uint32_t>('G') << 24;
    struct Case {
        StillForm form;
        bool data;
        std::uint32_t compression;
    };
    const Case cases[] = {{StillForm::Dib, true, 0},
                          {StillForm::Jpeg, true, jpegCode},
                          {StillForm::Malformed, true, 0},
                          {StillForm::Failed, false, 0}};
    for (const Case& k : cases) {
        fake->SetStill(k.form, 10, 6);
        Still s;
        ASSERT_EQ(q.Quennet_Capture(h, &s, &Still::OnStill, 1), QUENNET_S_OK);
        ASSERT_TRUE(s.Wait());
        EXPECT_EQ(s.data, k.data);
        EXPECT_EQ(s.header.biSize, 40u);
        EXPECT_EQ(s.header.biCompression, k.compression);
        if (k.form == StillForm::Dib) {
            EXPECT_EQ(s.size, s.header.biSizeImage);
        } else if (k.form == StillForm::Malformed) {
            EXPECT_LT(s.size, s.header.biSizeImage);
        } else if (k.form == StillForm::Failed) {
            EXPECT_EQ(s.size, 0u);
        }
    }
    // A delayed still keeps the request busy until released.
    fake->SetStill(StillForm::Delayed, 10, 6);
    Still first, second;
    ASSERT_EQ(q.Quennet_Capture(h, &first, &Still::OnStill, 0), QUENNET_S_OK);
    EXPECT_EQ(q.Quennet_Capture(h, &second, &Still::OnStill, 0), QUENNET_E_PENDING);
    fake->ReleaseStill();
    ASSERT_TRUE(first.Wait());
    EXPECT_TRUE(first.data);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
    EXPECT_EQ(second.calls, 0);
}
