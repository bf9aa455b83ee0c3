#include <fstream>
#include <mutex>

#include "StrovidTestSupport.h"
#include "strovid/VideoEncoder.h"
#include "strovid/VideoModule.h"
#include "win/Clock.h"
#include "win/LoadedModule.h"
#include "win/testing/AllocationPeak.h"

using namespace strovid_test;

namespace {

class FileSourceTest : public StrovidFixture {
protected:
    // Frame numbers as the stitching feed sees them, on the reader thread.
    struct Seen {
        std::mutex lock;
        std::condition_variable cv;
        std::vector<int> numbers;
        int holdAt = -1; // the callback waits at this number until released
        bool held = false;
        bool release = false;
    };
    static void OnFrame(void* context, const void* pixels, int w, int h)
    {
        auto* s = static_cast<Seen*>(context);
        // Feed rows are unpadded: 64 * 3 is a multiple of 4, so the DIB reader applies.
        const int n = CodedNumber(pixels, w, h);
        std::unique_lock<std::mutex> lock(s->lock);
        s->numbers.push_back(n);
        if (n == s->holdAt) {
            s->held = true;
            s->cv.notify_all();
            s->cv.wait(lock, [s] { return s->release; });
        }
        s->cv.notify_all();
    }
    std::vector<int> Numbers()
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        return seen.numbers;
    }
    Seen seen;
    win::ScopedVirtualClock clock;
};

TEST_F(FileSourceTest, PlaysInOrderSeeksPausesEndsAndRestarts)
{
    const std::string avi = WriteNumberedAvi(Temp("numbers.avi"));
    HSTROVID s = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(avi.begin(), avi.end()).c_str());
    ASSERT_NE(s, nullptr);
    seen.holdAt = 5;
    strovid_stitchedf(s, &FileSourceTest::OnFrame, &seen);
    ASSERT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
    EXPECT_EQ(strovid_get_seek(s), 20LL * 10000000 / 10);
    int w = 0, h = 0;
    EXPECT_TRUE(strovid_video_size(s, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    {
        // Frame 5 holds the reader: pause, seek to the middle while paused, then let go.
        std::unique_lock<std::mutex> lock(seen.lock);
        ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.held; }));
    }
    EXPECT_EQ(strovid_set_state(s, STROVID_STATE_PAUSED), 1);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_PAUSED);
    EXPECT_EQ(strovid_set_pos(s, 12LL * 10000000 / 10), S_OK);
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        seen.release = true;
    }
    seen.cv.notify_all();
    EXPECT_EQ(strovid_set_state(s, STROVID_STATE_RUNNING), 1);
    ASSERT_TRUE(Until([&] { return strovid_get_state(s) == STROVID_STATE_ENDED && frame->Count(kCaptureState) > 0; }));
    EXPECT_TRUE(frame->Has(kCaptureState, STROVID_PLAYBACK_ENDED));

    std::vector<int> expected{0, 1, 2, 3, 4, 5};
    for (int n = 12; n < 20; ++n) expected.push_back(n);
    EXPECT_EQ(Numbers(), expected);
    // The pause kept the last frame drawable and the view heard of size and frames.
    ASSERT_FALSE(view->Of(kLiveLayout).empty());
    EXPECT_EQ(view->Of(kLiveLayout).front().wParam, 64u);
    EXPECT_EQ(view->Of(kLiveLayout).front().lParam, 48);
    EXPECT_GT(view->Count(kNewFrame), 0);

    // Running again from the end starts at the beginning.
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        seen.numbers.clear();
        seen.holdAt = -1;
    }
    EXPECT_EQ(strovid_set_state(s, STROVID_STATE_RUNNING), 1);
    ASSERT_TRUE(Until([&] { return Numbers().size() >= 20; }));
    EXPECT_EQ(Numbers().front(), 0);
    EXPECT_EQ(Numbers().back(), 19);
    strovid_stop(s);
}

TEST_F(FileSourceTest, ARecordingCutShortPlaysWholeWithItsLengthAndSeeks)
{
    // A recording's file as killing the program leaves it once the muxer's buffer has gone to
    // it: no index, headers that count no frame. Then the same file cut inside its last frame.
    strovid::VideoEncoderSettings settings;
    settings.path = Temp("live.avi").string();
    settings.width = 64;
    settings.height = 48;
    settings.fps = 10;
    settings.bitRate = strovid::DefaultBitRate(settings.codec, 64, 48, 10);
    strovid::VideoEncoder encoder;
    ASSERT_TRUE(encoder.Open(settings));
    for (int n = 0; n < 20; ++n) {
        const cv::Mat picture = Solid(64, 48, 10 * n + 5, 10 * n + 5, 10 * n + 5);
        ASSERT_TRUE(encoder.Write(picture.data, picture.step, 100u * n));
    }
    ASSERT_TRUE(encoder.Flush());
    std::vector<char> killed;
    {
        std::ifstream in(settings.path, std::ios::binary);
        killed.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(encoder.Close());
    const struct {
        const char* name;
        std::size_t cut; // bytes taken from the end
        int frames;
        int holdAt, seekTo; // paused at the one, moved to the other
    } cases[] = {{"killed.avi", 0, 20, 5, 17}, {"torn.avi", 200, 19, 12, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp(c.name).string();
        std::ofstream(path, std::ios::binary).write(killed.data(), std::streamsize(killed.size() - c.cut));
        {
            std::lock_guard<std::mutex> lock(seen.lock);
            seen.numbers.clear();
            seen.holdAt = c.holdAt;
            seen.held = seen.release = false;
        }
        HSTROVID s = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(path.begin(), path.end()).c_str());
        ASSERT_NE(s, nullptr);
        strovid_stitchedf(s, &FileSourceTest::OnFrame, &seen);
        ASSERT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
        // The seek bar's length: every whole frame at the file's rate.
        EXPECT_EQ(strovid_get_seek(s), c.frames * 10000000LL / 10);
        {
            std::unique_lock<std::mutex> lock(seen.lock);
            ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.held; }));
        }
        EXPECT_EQ(strovid_set_state(s, STROVID_STATE_PAUSED), 1);
        EXPECT_EQ(strovid_set_pos(s, c.seekTo * 10000000LL / 10), S_OK);
        {
            std::lock_guard<std::mutex> lock(seen.lock);
            seen.release = true;
        }
        seen.cv.notify_all();
        EXPECT_EQ(strovid_set_state(s, STROVID_STATE_RUNNING), 1);
        ASSERT_TRUE(Until([&] { return strovid_get_state(s) == STROVID_STATE_ENDED; }));
        std::vector<int> expected;
        for (int n = 0; n <= c.holdAt; ++n) expected.push_back(n);
        for (int n = c.seekTo; n < c.frames; ++n) expected.push_back(n);
        EXPECT_EQ(Numbers(), expected);
        strovid_stop(s);
    }
}

TEST_F(FileSourceTest, AFileThatEndsBeforeStartReturnsStaysEnded)
{
    // The reader thread of a short file can play it to its end before the start returns; the
    // source here ends inside its own start, which is that order made certain.
    struct EndsAtOnce final : FakeSource {
        HRESULT Start(strovid::SourceHost& h) override
        {
            host = &h;
            h.Ended();
            return S_OK;
        }
    };
    HSTROVID s = strovid_file(frame->Hwnd(), view->Hwnd(), L"/nonexistent/short.avi");
    ASSERT_NE(s, nullptr);
    strovid::S(s)->SetSource(std::make_unique<EndsAtOnce>());
    ASSERT_EQ(strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_ENDED);
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_PLAYBACK_ENDED); }));
    strovid_stop(s);

    // A source that fails to start leaves the session as it was.
    HSTROVID f = strovid_file(frame->Hwnd(), view->Hwnd(), L"/nonexistent/none.avi");
    auto failing = std::make_unique<FakeSource>();
    failing->startResult = E_FAIL;
    strovid::S(f)->SetSource(std::move(failing));
    EXPECT_EQ(strovid_start(f, frame->Hwnd(), kCaptureRequest, 0, 0, 0), E_FAIL);
    EXPECT_EQ(strovid_get_state(f), STROVID_STATE_IDLE);
    strovid_stop(f);
}

TEST_F(FileSourceTest, MissingAndUndecodableFilesFailWithTheirCodes)
{
    const std::string missing = Temp("missing.avi").string();
    HSTROVID a = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(missing.begin(), missing.end()).c_str());
    EXPECT_EQ(strovid_start(a, frame->Hwnd(), kCaptureRequest, 0, 0, 0), STROVID_E_NOT_FOUND);
    strovid_stop(a);

    const std::string text = Temp("notes.avi").string();
    std::ofstream(text) << "these are notes, not a video\n";
    HSTROVID b = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(text.begin(), text.end()).c_str());
    EXPECT_EQ(strovid_start(b, frame->Hwnd(), kCaptureRequest, 0, 0, 0), STROVID_E_NOT_VIDEO);
    strovid_stop(b);

    EXPECT_EQ(strovid_file(frame->Hwnd(), view->Hwnd(), nullptr), nullptr);
    EXPECT_EQ(strovid_file(frame->Hwnd(), view->Hwnd(), L""), nullptr);

    // A real video, but the module that reads videos cannot be loaded: "module not found".
    const std::string avi = WriteNumberedAvi(Temp("numbers.avi"), 3);
    {
        win::ScopedModuleSearch none(strovid::VideoModule(), {Temp(strovid::kVideoModule)});
        HSTROVID c = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(avi.begin(), avi.end()).c_str());
        EXPECT_EQ(strovid_start(c, frame->Hwnd(), kCaptureRequest, 0, 0, 0), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        strovid_stop(c);
    }
    HSTROVID d = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(avi.begin(), avi.end()).c_str());
    EXPECT_EQ(strovid_start(d, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
    strovid_stop(d);
}

#if ALLOCATION_PEAK_MEASURED
TEST_F(FileSourceTest, AStreamFormatTheFileCannotHoldIsRefusedBeforeTheReaderOpens)
{
    // A file of three 64 x 48 frames whose stream format and main header state 16000 x 16000,
    // as motion JPEG, as uncompressed rows of 24 bits and as run-length coded 8 bits (which the
    // reader opened as a 16000 x 16000 video, 766 MB held).
    const std::string avi = WriteNumberedAvi(Temp("small.avi"), 3);
    const struct {
        const char* name;
        std::uint32_t coding;
        std::uint16_t bits;
    } cases[] = {{"mjpg.avi", 0x47504A4Du, 24}, {"rows.avi", 0, 24}, {"rle.avi", 0x656C726Du /* mrle */, 8}};
    for (const auto& c : cases) {
        std::vector<char> bytes;
        {
            std::ifstream in(avi, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) bytes[at + std::size_t(k)] = static_cast<char>(v >> (8 * k));
        };
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t strf = text.find("strf"), avih = text.find("avih");
        ASSERT_NE(strf, std::string::npos);
        ASSERT_NE(avih, std::string::npos);
        put32(strf + 8 + 4, 16000);
        put32(strf + 8 + 8, 16000);
        bytes[strf + 8 + 14] = static_cast<char>(c.bits);
        bytes[strf + 8 + 15] = 0;
        put32(strf + 8 + 16, c.coding);
        put32(avih + 8 + 32, 16000);
        put32(avih + 8 + 36, 16000);
        const std::string big = Temp(c.name).string();
        std::ofstream(big, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        HSTROVID s = strovid_file(frame->Hwnd(), view->Hwnd(), std::wstring(big.begin(), big.end()).c_str());
        ASSERT_NE(s, nullptr);
        HRESULT hr = S_OK;
        const std::int64_t peak =
            allocpeak::PeakAllocation([&] { hr = strovid_start(s, frame->Hwnd(), kCaptureRequest, 0, 0, 0); });
        EXPECT_EQ(hr, STROVID_E_NOT_VIDEO) << c.name;
        EXPECT_LE(peak, allocpeak::FileBound(bytes.size())) << c.name;
        strovid_stop(s);
    }
}
#endif

} // namespace
