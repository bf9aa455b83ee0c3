// The reference model's camera object over the simulated camera: built by its factory,
// streaming through the library's threads, a still at the other resolution, and Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"
#include "sonycmos/ImplModel1146.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"

namespace {

// The callback fills this on a library thread while the test reads it, so lock guards both
// vectors. They grow in step: headers[i] and stills[i] describe the same frame.
struct ImplModelLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ZarvixBitmapInfoHeader> headers;
    std::vector<int> stills;
};

// Passed to Start with the log as its context. A call with a null frame records nothing but still
// wakes the waiter, so the predicate is tried again.
void ImplModelOnData(const void* frame, const ZarvixBitmapInfoHeader* header, int still, void* ctx)
{
    auto* log = static_cast<ImplModelLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (frame) {
        log->headers.push_back(*header);
        log->stills.push_back(still);
    }
    log->changed.notify_all();
}

// The predicate runs with log.lock held, so it may read the vectors directly but must not lock
// again, as std::mutex is not recursive. Returns false once the time is up, which callers turn
// into a test failure.
template <class P> bool ImplModelWait(ImplModelLog& log, P pred)
{
    std::unique_lock<std::mutex> l(log.lock);
    // This is real time from the standard library, which the fixture's virtual clock does not
    // move.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The 5 ms limit makes the loop look at the deadline even when no callback ever notifies.
        log.changed.wait_for(l, std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

class ReferenceCameraObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.emplace();
        sim = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
        record = FindModelByPid(LibraryModelTable(), 0x1146)->record;
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    // Optional, so that the clock starts in SetUp, before the camera is plugged. Members are
    // destroyed in reverse order, so the fixture lets go of sim before the clock ends.
    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    const ModelRecord* record = nullptr;
};

TEST_F(ReferenceCameraObject, FactoryBuildsAnObjectThatStreamsAndTakesAStill)
{
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(h->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_LT(lo, hi);
    float px = 0, py = 0;
    EXPECT_EQ(h->get_PixelSize(1, &px, &py), S_OK);
    EXPECT_GT(px, 0.0f);
    EXPECT_EQ(h->get_PixelSize(2, &px, &py), E_INVALIDARG);

    ImplModelLog log;
    ASSERT_EQ(h->Start(ImplModelOnData, nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr, 0),
              S_OK);
    ASSERT_TRUE(ImplModelWait(log, [&] { return log.headers.size() >= 2; }));
    {
        // Frames keep arriving here, and a push_back could move the elements being read.
        std::lock_guard<std::mutex> l(log.lock);
        EXPECT_EQ(log.headers[0].width, 3080);
        EXPECT_EQ(log.headers[0].height, 2048);
        EXPECT_EQ(log.headers[0].bitCount, 24);
        // 3080 pixels of 3 bytes make a row of 9240 bytes, already a multiple of 4, so there is no
        // row padding.
        EXPECT_EQ(log.headers[0].sizeImage, 9240u * 2048u);
    }
    // A still at the second resolution, then the preview again.
    ASSERT_EQ(h->Snap(1, 1, 0), S_OK);
    // Waits for a still that has at least one frame after it, because the check below needs that
    // next frame to show the preview came back.
    ASSERT_TRUE(ImplModelWait(log, [&] {
        for (std::size_t i = 0; i < log.stills.size(); ++i)
            if (log.stills[i] && i + 1 < log.headers.size()) return true;
        return false;
    }));
    h->Stop();
    // Reads the log without the lock, which relies on no callback running once Stop has returned.
    // Only the first still is checked.
    for (std::size_t i = 0; i < log.stills.size(); ++i) {
        if (!log.stills[i]) continue;
        EXPECT_EQ(log.headers[i].width, 1520);
        EXPECT_EQ(log.headers[i].height, 1024);
        ASSERT_LT(i + 1, log.headers.size());
        EXPECT_EQ(log.headers[i + 1].width, 3080) << "the preview resumes";
        break;
    }
    h->Close();
}

TEST_F(ReferenceCameraObject, SettingsOnALivePipeline)
{
    // RGB-gain white balance (first open flag false).
    IZarvix* h = ModelFactory1146("0-1146", nullptr, false, true, record);
    ASSERT_NE(h, nullptr);
    ImplModelLog log;
    ASSERT_EQ(h->Start(ImplModelOnData, nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr, 0),
              S_OK);
    // A first frame proves the pipeline is running before any setting is changed.
    ASSERT_TRUE(ImplModelWait(log, [&] { return !log.headers.empty(); }));

    std::uint16_t target = 0;
    // 272 is 256 + 16 and reads back as 16: the target wraps to its low eight bits and is not
    // clamped or refused.
    EXPECT_EQ(h->put_AutoExpoTarget(272), S_OK);
    EXPECT_EQ(h->get_AutoExpoTarget(&target), S_OK);
    EXPECT_EQ(target, 16);

    // Gains beyond the range are accepted and clamped to -127 and 127, unlike the option values
    // below, which are refused.
    std::int32_t gains[3] = {-500, 0, 500};
    EXPECT_EQ(h->put_WhiteBalanceGain(gains), S_OK);
    std::int32_t back[3] = {};
    EXPECT_EQ(h->get_WhiteBalanceGain(back), S_OK);
    EXPECT_EQ(back[0], -127);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 127);

    int v = 0;
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_UNSHARP_MASK, 501), E_INVALIDARG);
    // The strength sits in the low 16 bits and the radius in the high 16. Here the strength of 100
    // is valid and the radius of 11 is what gets refused.
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_UNSHARP_MASK, (11 << 16) | 100), E_INVALIDARG);
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_UNSHARP_MASK, 100), S_OK);
    EXPECT_EQ(h->get_Option(ZARVIX_OPTION_UNSHARP_MASK, &v), S_OK);
    EXPECT_EQ(v, 100 | (2 << 16)) << "radius 0 means 2";
    // The two values differ only in the low byte: 0 is refused, 0xFF accepted. The cast is needed
    // because both exceed the largest int.
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_FLAT_FIELD, static_cast<int>(0xFF000000u)), E_INVALIDARG);
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_FLAT_FIELD, static_cast<int>(0xFF0000FFu)), S_OK);
    // S_FALSE counts as success under SUCCEEDED, so only an exact comparison tells it from S_OK.
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_DARK_FIELD, -1), S_FALSE) << "no dark field to discard";
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 180), S_OK);
    EXPECT_EQ(h->get_Option(ZARVIX_OPTION_ROTATE, &v), S_OK);
    EXPECT_EQ(v, 180);
    EXPECT_EQ(h->put_Contrast(20), S_OK);
    EXPECT_EQ(h->get_Contrast(&v), S_OK);
    EXPECT_EQ(v, 20);
    std::uint32_t fourcc = 0, bits = 0;
    EXPECT_EQ(h->get_RawFormat(&fourcc, &bits), S_OK);
    EXPECT_EQ(bits, 8u);
    EXPECT_NE(fourcc, 0u);
    h->Stop();
    h->Close();
}

namespace {
struct ImplModelEvents {
    std::mutex lock;
    std::vector<std::uint32_t> events;
    // Static, so it can be passed as a plain function pointer; the object comes back through ctx.
    static void On(std::uint32_t e, void* ctx)
    {
        auto* p = static_cast<ImplModelEvents*>(ctx);
        std::lock_guard<std::mutex> l(p->lock);
        p->events.push_back(e);
    }
    bool Has(std::uint32_t e)
    {
        std::lock_guard<std::mutex> l(lock);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};
} // namespace

TEST_F(ReferenceCameraObject, ParameterSetsNamesAndTheFactoryLoad)
{
    IZarvix* h = ModelFactory1146("0-1146", "Software\\Brennomar\\capi", true, true, record);
    ASSERT_NE(h, nullptr);
    ImplModelEvents events;
    ASSERT_EQ(
        h->Start(nullptr, nullptr, nullptr, nullptr, nullptr, &ImplModelEvents::On, &events, nullptr, 0, nullptr, 0),
        S_OK);
    IZarvixPgt* pgt = nullptr;
    ASSERT_EQ(h->QueryInterface(IID_IZarvixPgt, reinterpret_cast<void**>(&pgt)), S_OK);
    // Empties the stored sets first, so that the counts below start from zero.
    pgt->PgtPutAll(nullptr, 0);
    EXPECT_EQ(pgt->get_PgtCount(), 0);
    EXPECT_EQ(pgt->PgtSave(""), -2);
    // 128 UTF-16 characters fill all 256 bytes and leave no room for the terminator; 127 take 254
    // plus 2 and just fit.
    EXPECT_EQ(pgt->PgtSave(std::string(128, 'n').c_str()), -2) << "does not fit the 256-byte name";
    EXPECT_EQ(pgt->get_PgtCount(), 0);
    EXPECT_EQ(pgt->PgtSave(std::string(127, 'n').c_str()), 0);
    EXPECT_EQ(pgt->PgtSave("day"), 0);
    EXPECT_EQ(pgt->PgtSave("day"), -3);
    EXPECT_EQ(pgt->get_PgtCount(), 2);
    // Two sets exist, at indexes 0 and 1, so 2 is one past the end.
    EXPECT_EQ(pgt->PgtOverwrite(2), -1);
    // Filled with a non-zero byte, so the zeros counted below prove that reading a missing set
    // clears all 440 bytes, although it returns S_OK.
    std::vector<std::uint8_t> item(440, 0xAB);
    EXPECT_EQ(pgt->get_PgtItem(2, item.data()), S_OK);
    EXPECT_EQ(std::count(item.begin(), item.end(), 0), 440);
    EXPECT_EQ(pgt->get_PgtItem(1, item.data()), S_OK);
    EXPECT_EQ(item[0], 'd');
    EXPECT_EQ(item[1], 0) << "UTF-16 in the stored record";
    char name[32] = {};
    EXPECT_EQ(pgt->get_PgtName(name), S_OK);
    EXPECT_GT(std::strlen(name), 0u);

    // Factory defaults while streaming at the default resolution: the pipeline restarts and
    // event 0x8001 arrives.
    EXPECT_EQ(pgt->PgtLoad(-1), S_OK);
    // Checked without waiting: the event has to be delivered before PgtLoad returns.
    EXPECT_TRUE(events.Has(ZARVIX_EVENT_FACTORY_DEFAULTS));
    EXPECT_EQ(pgt->PgtPutAll(nullptr, 0), 0);
    EXPECT_EQ(pgt->get_PgtCount(), 0);
    h->Stop();
    h->Close();
}

TEST_F(ReferenceCameraObject, SpeedClampsAndRotationRestartsOnlyAcrossOrientations)
{
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    // Reaches the implementation's own fields. The casts are unchecked and hold only while the
    // factory's object derives from both classes.
    auto* object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
    ImplModelLog log;
    ASSERT_EQ(h->Start(ImplModelOnData, nullptr, nullptr, nullptr, &log, nullptr, nullptr, nullptr, 0, nullptr, 0),
              S_OK);
    ASSERT_TRUE(ImplModelWait(log, [&] { return !log.headers.empty(); }));
    EXPECT_EQ(h->put_Speed(9), S_OK);
    std::uint16_t speed = 0;
    EXPECT_EQ(h->get_Speed(&speed), S_OK);
    EXPECT_EQ(speed, 2) << "clamped to the highest level";

    // A restart replaces the delivery thread, so its id shows whether one took place.
    const std::thread::id first = object->deliveryThread.get_id();
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 180), S_OK);
    EXPECT_EQ(object->deliveryThread.get_id(), first) << "same orientation class: no restart";
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 90), S_OK);
    EXPECT_NE(object->deliveryThread.get_id(), first) << "the image size changes: restart";
    EXPECT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 45), E_INVALIDARG);
    std::size_t before = 0;
    // The predicate is true at once; the wait serves only to read the size under the lock.
    ImplModelWait(log, [&] {
        before = log.headers.size();
        return true;
    });
    int width = 0;
    // Only a frame logged after that count will do, since earlier entries may still be 3080 wide.
    // The width is copied while the lock is held.
    ASSERT_TRUE(ImplModelWait(log, [&] {
        if (log.headers.size() <= before) return false;
        width = log.headers.back().width;
        return true;
    }));
    EXPECT_EQ(width, 2048) << "turned frames are delivered rows for columns";
    h->Stop();
    h->Close();
}
