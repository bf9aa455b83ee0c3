// One-push white balance of the simulated colour camera through the exported C interface:
// the picture the library delivers comes out grey in the white-balance window.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

struct PushResult {
    std::mutex lock;
    std::condition_variable cv;
    int calls = 0, temperature = 0, tint = 0;
    static void OnTempTint(int temperature, int tint, void* context)
    {
        auto* r = static_cast<PushResult*>(context);
        std::lock_guard<std::mutex> g(r->lock);
        ++r->calls;
        r->temperature = temperature;
        r->tint = tint;
        r->cv.notify_all();
    }
    // Until the push answers, taking frames as an application does on its frame events: the
    // library measures on a frame it makes, and it makes none while every one of its records
    // waits to be pulled (a test thread held up for three frames' time left it so for good).
    bool WaitPulling(IZarvix* h, std::vector<std::uint8_t>& image)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock<std::mutex> g(lock);
                if (cv.wait_for(g, std::chrono::milliseconds(20), [this] { return calls > 0; })) return true;
            }
            int width = 0, height = 0;
            Zarvix_PullImage(h, image.data(), 24, &width, &height); // none queued is no failure
        }
        return false;
    }
};

// Red, green and blue means over the default white-balance window (the middle fifth of the
// width and of the height) of a 24-bit frame (blue first, rows padded to four bytes).
void WindowMeans(const std::vector<std::uint8_t>& image, int width, int height, double out[3])
{
    const int pitch = (width * 3 + 3) & ~3;
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = height * 2 / 5; y < height * 3 / 5; ++y)
        for (int x = width * 2 / 5; x < width * 3 / 5; ++x) {
            const std::uint8_t* p = image.data() + static_cast<std::size_t>(y) * pitch + 3 * x;
            sum[0] += p[2];
            sum[1] += p[1];
            sum[2] += p[0];
            ++n;
        }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / static_cast<double>(n);
}

// Means of the window in a frame made after everything set before the call.
void MeansAfterChange(IZarvix* h, LibraryEvents& w, int width, int height, double out[3])
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>((width * 3 + 3) & ~3) * height);
    for (int k = 0; k < kStaleFrames; ++k)
        ASSERT_EQ(PullOfSize(h, w, image.data(), 24, {width, height}), std::make_pair(width, height));
    WindowMeans(image, width, height, out);
}

} // namespace

TEST(WhiteBalanceThroughLibrary, OnePushTurnsATintedPictureGrey)
{
    win::ScopedVirtualClock clock;
    auto cam = PlugAlone(usbdev::SimProfileFor(0x1146), false);
    CameraEnumRecord entry{};
    ASSERT_TRUE(FindEnumerated(0x1146, &entry));
    IZarvix* h = Zarvix_Open(entry.id);
    ASSERT_NE(h, nullptr);
    ScopedClose closing{h};
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int width = 0, height = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &width, &height), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>((width * 3 + 3) & ~3) * height);
    for (const auto& [temperature, tint] : {std::pair{2353, 1000}, std::pair{6503, 2411}}) {
        SCOPED_TRACE(testing::Message() << temperature << " K, tint " << tint);
        ASSERT_EQ(Zarvix_put_TempTint(h, temperature, tint), S_OK);
        double before[3];
        MeansAfterChange(h, w, width, height, before);
        if (HasFatalFailure()) return;
        PushResult result;
        ASSERT_EQ(Zarvix_AwbOnePush(h, &PushResult::OnTempTint, &result), S_OK);
        ASSERT_TRUE(result.WaitPulling(h, image));
        int t = 0, ti = 0;
        ASSERT_EQ(Zarvix_get_TempTint(h, &t, &ti), S_OK);
        EXPECT_EQ(t, result.temperature);
        EXPECT_EQ(ti, result.tint);
        double after[3];
        MeansAfterChange(h, w, width, height, after);
        if (HasFatalFailure()) return;
        const double low = std::min({after[0], after[1], after[2]}), high = std::max({after[0], after[1], after[2]});
        EXPECT_LE(high, low * 1.03) << "before " << before[0] << " " << before[1] << " " << before[2] << "; after "
                                    << after[0] << " " << after[1] << " " << after[2] << " at " << t << " K, tint "
                                    << ti;
    }
}
