// Shared-texture streaming end to end: the simulated reference camera uploads its frames to
// the OpenCL device on pocl, announces each with the extended callback, and the application
// pulls them into its surface with ProcessNextFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera/BaseImpl.h"
#include "cameras/ModelFactories.h"
#include "helper/PLHlperBase.h"
#include "models/ModelTable.h"
#include "pipeline/OclPipeline.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"
#include "pipeline/tests/OclTestSupport.h"
#include "sonycmos/ImplModel1146.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"

// The fixture keeps one; hence not in the anonymous namespace.
struct OclStreamLog {
    std::mutex lock;
    std::condition_variable changed;
    int deviceFrames = 0; // calls carrying the value 1 in place of a frame buffer
    int otherFrames = 0;
    ZarvixBitmapInfoHeader header{};
    // Raw copies of the recent frames, round robin; frozen before the application takes one.
    std::vector<std::vector<std::uint8_t>> raws;
    std::size_t next = 0;
    bool frozen = false;
    std::vector<const void*> rawOfFrame;
    // Histograms handed to the application's callback, and white-balance results.
    int histogramCalls = 0;
    float histogram[4][256] = {};
    int awbCalls = 0;
};

namespace {

void OclStreamBuffers(int, void**, void** rawCopy, void**, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (log->frozen) return;
    *rawCopy = log->raws[log->next++ % log->raws.size()].data();
}

void OclStreamOnFrame(const void* frame, const ZarvixBitmapInfoHeader* header, int, void* rawCopy, void*, uint32_t,
                      uint32_t, uint64_t, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    if (frame == reinterpret_cast<const void*>(std::uintptr_t{1}) && header) {
        ++log->deviceFrames;
        log->header = *header;
        log->rawOfFrame.push_back(rawCopy);
    } else {
        ++log->otherFrames;
    }
    log->changed.notify_all();
}

template <class P> bool OclStreamWait(OclStreamLog& log, P pred)
{
    std::unique_lock<std::mutex> l(log.lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        log.changed.wait_for(l, std::chrono::milliseconds(5));
    }
    return true;
}

void OclStreamOnHistogram(const float* luma, const float* red, const float* green, const float* blue, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    ++log->histogramCalls;
    const float* tables[4] = {luma, red, green, blue};
    for (int t = 0; t < 4; ++t) std::memcpy(log->histogram[t], tables[t], sizeof log->histogram[t]);
    log->changed.notify_all();
}

void OclStreamOnTempTint(int, int, void* ctx)
{
    auto* log = static_cast<OclStreamLog*>(ctx);
    std::lock_guard<std::mutex> l(log->lock);
    ++log->awbCalls;
    log->changed.notify_all();
}

// The CPU road's image of one raw frame, the reference of the device road: a context made
// like the live one, demosaic method 0, output mode 0, and the stages the device road does
// not have switched off (black level, flat and dark field, vignetting, grey output, unsharp
// mask, rotation, model curve, AE marker). With `stages` those stay as the live context has
// them, with its demosaic method: the frame the live context ran on the CPU road. Bottom-up
// BGR rows.
struct OclCpuReference {
    std::vector<std::uint8_t> image;
    float histogram[4][256] = {};
};

OclCpuReference OclStreamCpuImage(const PLContext& live, const std::vector<std::uint8_t>& raw, bool stages = false)
{
    PLSettings s = live.settings;
    s.aeEnable = 0;
    if (!stages) {
        s.flags &= PLFLAG_NEGATIVE;
        s.monochrome = 0;
        s.vignetteOn = 0;
        std::memset(s.blackLevel, 0, sizeof s.blackLevel);
    }
    PLInitParams p;
    p.pixelFormat = live.pixelFormat;
    p.resolutionIndex = live.resolutionIndex;
    p.frameWidth = live.frameWidth;
    p.frameHeight = live.frameHeight;
    p.processedWidth = live.processedWidth;
    p.processedHeight = live.processedHeight;
    p.maxWidth = static_cast<std::uint32_t>(live.maxWidth);
    p.maxHeight = static_cast<std::uint32_t>(live.maxHeight);
    p.wbMode = live.wbMode;
    p.colour = live.colour;
    p.onCameraIsp = live.onCameraIsp;      // the camera then balances and colours, neither road does
    p.topDown = stages ? live.topDown : 0; // stages such as vignetting see the rows in the live order
    p.outputMode = 0;
    p.bayerOrder = live.bayerOrder;
    p.gainRange = live.gainRange;
    p.exposureRange = live.exposureRange;
    p.pixelFormatTable = live.pixelFormatTable;
    p.settingsImage = &s;
    if (stages) {
        p.modelCurve = live.modelCurve;
        p.onCameraBlackBalance = live.onCameraBlackBalance;
    }
    PLContext* c = live.wide ? PL_Init16(&p) : PL_Init(&p);
    OclCpuReference out;
    if (!c) return out;
    c->videoDemosaicMethod = 0;
    if (stages) {
        c->videoDemosaicMethod = live.videoDemosaicMethod;
        c->flatFieldEnabled = live.flatFieldEnabled;
        c->flatFieldPresent = live.flatFieldPresent;
        c->flatFieldGain1 = live.flatFieldGain1;
        c->darkFieldEnabled = live.darkFieldEnabled;
        c->darkFieldPresent = live.darkFieldPresent;
        c->darkField1 = live.darkField1;
        c->hotPixelList = live.hotPixelList;
        c->usmRadius = live.usmRadius;
        c->usmThreshold = live.usmThreshold;
        c->aeMarkerOn = live.aeMarkerOn;
        // The marker blinks: this frame's phase is the one the live context counted before it.
        c->aeMarkerCounter = live.aeMarkerCounter - 1;
    }
    c->linearTable = live.linearTable;
    c->colourMatrixInstalled = live.colourMatrixInstalled;
    std::memcpy(c->colourMatrix, live.colourMatrix, sizeof c->colourMatrix);
    if (live.wide)
        PL_ApplySettingsRecord16(c, &s);
    else
        PL_ApplySettingsRecord(c, &s);
    std::memcpy(c->wbGain, live.wbGain, sizeof c->wbGain);
    std::memcpy(c->initialGain, live.initialGain, sizeof c->initialGain);
    if (live.wide)
        c->BuildWhiteBalanceLut16();
    else
        c->BuildWhiteBalanceLut();
    if (stages) {
        // Tables of the live context as it built them when the stage was turned on.
        c->aeRect = live.aeRect;
        c->distanceTable = live.distanceTable;
        c->vignetteFactors = live.vignetteFactors;
    }
    const int W = live.frameWidth, H = live.frameHeight;
    out.image.assign(static_cast<std::size_t>(PL_Pitch8(W, 3)) * H, 0);
    c->histogramRequest = 1;
    if (live.wide) {
        std::vector<std::uint16_t> in(std::size_t(W) * H);
        std::memcpy(in.data(), raw.data(), in.size() * 2);
        PL_ProcessFrame16(c, in.data(), out.image.data(), nullptr, nullptr, 1);
    } else {
        std::vector<std::uint8_t> in(raw.begin(), raw.begin() + std::ptrdiff_t(W) * H);
        PL_ProcessFrame(c, in.data(), out.image.data(), nullptr, nullptr, 1);
    }
    std::memcpy(out.histogram, c->histogram, sizeof out.histogram);
    if (p.topDown) {
        // Bottom-up rows for the comparison: surface row r is CPU row H - 1 - r.
        const std::size_t pitch = static_cast<std::size_t>(PL_Pitch8(W, 3));
        for (int r = 0; r < H / 2; ++r)
            std::swap_ranges(out.image.begin() + std::ptrdiff_t(r * pitch),
                             out.image.begin() + std::ptrdiff_t((r + 1) * pitch),
                             out.image.begin() + std::ptrdiff_t((H - 1 - r) * pitch));
    }
    if (live.wide)
        PL_Fini16(c);
    else
        PL_Fini(c);
    return out;
}

// Red, green and blue counts equal; cumulative luma counts within 0.5 % of the pixels.
void OclStreamExpectHistograms(const float (&device)[4][256], const float (&cpu)[4][256], double area)
{
    for (int t = 1; t < 4; ++t)
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(std::llround(device[t][k] * area), std::llround(cpu[t][k] * area))
                << "table " << t << " bin " << k;
    long long sd = 0, sc = 0, worst = 0;
    for (int k = 0; k < 256; ++k) {
        sd += std::llround(device[0][k] * area);
        sc += std::llround(cpu[0][k] * area);
        worst = std::max(worst, std::llabs(sd - sc));
    }
    EXPECT_NEAR(double(sd), area, 2.0);
    EXPECT_LE(double(worst), 0.005 * area);
}

// Waits until the number of uploaded frames waiting for the application satisfies pred.
template <class P> bool OclStreamQueueWait(BaseImpl* object, P pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        {
            std::lock_guard<std::mutex> l(object->queueMutex);
            if (pred(object->oclQueue.size())) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

class OclStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.emplace();
        sim = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
        record = FindModelByPid(LibraryModelTable(), 0x1146)->record;
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    // Software trigger, one frame: waits for its announcement and for its place in the queue,
    // then has the application take it. The frame's raw copy comes back in raw.
    bool TriggerAndTake(IZarvix* h, BaseImpl* object, OclStreamLog& log, std::vector<std::uint8_t>& raw)
    {
        int before = 0;
        {
            std::lock_guard<std::mutex> l(log.lock);
            before = log.deviceFrames;
        }
        if (h->Trigger(1) != S_OK) return false;
        if (!OclStreamWait(log, [&] { return log.deviceFrames > before; })) return false;
        if (!OclStreamQueueWait(object, [](std::size_t n) { return n > 0; })) return false;
        {
            // One trigger, one frame: the raw copy below is the frame the call takes.
            std::lock_guard<std::mutex> l(object->queueMutex);
            EXPECT_EQ(object->oclQueue.size(), 1u);
        }
        {
            std::lock_guard<std::mutex> l(log.lock);
            EXPECT_EQ(log.deviceFrames, before + 1);
            const auto* copy = static_cast<const std::uint8_t*>(log.rawOfFrame.back());
            for (const auto& r : log.raws)
                if (r.data() == copy) raw = r;
        }
        return h->ProcessNextFrame();
    }

    // Starts the stream in shared-texture mode with `raws` raw copies handed round.
    HRESULT StartShared(IZarvix* h, const ZarvixSharedTexture& descriptor, OclStreamLog& log, std::size_t raws)
    {
        log.raws.assign(raws, std::vector<std::uint8_t>(std::size_t(2) * 3080 * 2048));
        return h->Start(nullptr, nullptr, OclStreamOnFrame, OclStreamBuffers, &log, nullptr, nullptr, nullptr, 0,
                        &descriptor, 0);
    }

    // The reference camera at resolution `index`, in trigger mode, streaming into a surface
    // whose rows are `pad` bytes longer than the pixels need; the live context after the start.
    void StartTriggered(unsigned index, std::uint32_t pad)
    {
        ASSERT_EQ(Zarvix_InitOcl(), S_OK);
        triggered.h = ModelFactory1146("0-1146", nullptr, true, true, record);
        ASSERT_NE(triggered.h, nullptr);
        triggered.object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(triggered.h));
        ASSERT_EQ(triggered.h->put_eSize(index), S_OK);
        ASSERT_EQ(triggered.h->put_Option(ZARVIX_OPTION_TRIGGER, 1), S_OK);
        const std::uint32_t W = index ? 1520 : 3080, H = index ? 1024 : 2048;
        triggered.surface = {W, H, 4 * W + pad, 0};
        triggered.pixels.assign(std::size_t(triggered.surface.rowPitch) * H, 0);
        const ZarvixSharedTexture descriptor = {&triggered.surface, triggered.pixels.data()};
        ASSERT_EQ(StartShared(triggered.h, descriptor, triggered.log, 3), S_OK);
        ASSERT_TRUE(triggered.h->get_PipelineFlag());
        triggered.live = triggered.object->pipelineHelper->ActiveContext();
        ASSERT_NE(triggered.live, nullptr);
        ASSERT_EQ(triggered.live->frameWidth, static_cast<std::int32_t>(W));
    }
    struct {
        IZarvix* h = nullptr;
        BaseImpl* object = nullptr;
        ZarvixSurface surface{};
        std::vector<std::uint8_t> pixels;
        OclStreamLog log;
        PLContext* live = nullptr;
    } triggered;

    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    const ModelRecord* record = nullptr;
};

TEST_F(OclStream, ReferenceCameraFillsTheSharedSurface)
{
    ASSERT_EQ(Zarvix_InitOcl(), S_OK);
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    auto* object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));

    const std::uint32_t W = 3080, H = 2048;
    ZarvixSurface surface = {W, H, 4 * W, 0};
    std::vector<std::uint8_t> pixels(std::size_t(4) * W * H, 0);
    const ZarvixSharedTexture descriptor = {&surface, pixels.data()};
    OclStreamLog log;
    // The newest upload can be at most four frames older than the one being copied.
    ASSERT_EQ(StartShared(h, descriptor, log, 6), S_OK);
    EXPECT_TRUE(h->get_PipelineFlag());

    // Six frames the application does not take: three device buffers, so at most three waiting.
    ASSERT_TRUE(OclStreamWait(log, [&] { return log.deviceFrames >= 6; }));
    {
        std::lock_guard<std::mutex> l(log.lock);
        EXPECT_EQ(log.otherFrames, 0) << "shared-texture mode never hands out a host frame";
        EXPECT_EQ(log.header.size, 40u);
        EXPECT_EQ(log.header.width, static_cast<std::int32_t>(W));
        EXPECT_EQ(log.header.height, static_cast<std::int32_t>(H));
    }
    {
        std::lock_guard<std::mutex> l(object->queueMutex);
        EXPECT_GE(object->oclQueue.size(), 1u);
        EXPECT_LE(object->oclQueue.size(), 3u);
    }

    {
        std::lock_guard<std::mutex> l(log.lock);
        log.frozen = true;
        for (const void* raw : log.rawOfFrame) EXPECT_NE(raw, nullptr) << "the raw copy is handed on";
    }
    ASSERT_TRUE(h->ProcessNextFrame());
    // Written inside width x height, opaque, and a picture rather than one flat colour.
    std::size_t opaque = 0;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i + 3] == 255) ++opaque;
        if (colours.size() < 64) colours.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16);
    }
    EXPECT_EQ(opaque, std::size_t(W) * H);
    EXPECT_GT(colours.size(), 16u);

    h->Stop();
    {
        std::lock_guard<std::mutex> l(object->queueMutex);
        EXPECT_TRUE(object->oclQueue.empty());
    }
    EXPECT_FALSE(h->ProcessNextFrame());

    // Each announced frame's raw copy was filled before the upload.
    for (const auto& raw : log.raws)
        EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](std::uint8_t v) { return v != 0; }));
    h->Close();
}

TEST_F(OclStream, SurfaceHoldsTheCpuRoadsImageWithDeviceHistogramsAndWhiteBalance)
{
    StartTriggered(0, 16);
    if (HasFatalFailure()) return;
    auto& [h, object, surface, pixels, log, live] = triggered;
    const std::uint32_t W = 3080, H = 2048;
    const double area = double(W) * H;

    // Frame 1: the image and the histograms the application asked for.
    ASSERT_EQ(h->GetHistogram(OclStreamOnHistogram, &log), S_OK);
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
    OclCpuReference cpu = OclStreamCpuImage(*live, raw);
    ASSERT_FALSE(cpu.image.empty());
    std::string where;
    EXPECT_EQ(ocltest::CompareWithCpu(pixels.data(), surface.rowPitch, cpu.image, W, H, &where), 0u) << where;
    {
        std::lock_guard<std::mutex> l(log.lock);
        ASSERT_EQ(log.histogramCalls, 1);
        OclStreamExpectHistograms(log.histogram, cpu.histogram, area);
    }

    // Frame 2 measures the colour cast of the scene on the device.
    const std::int32_t before[3] = {live->wbGain[0], live->wbGain[1], live->wbGain[2]};
    ASSERT_EQ(h->AwbOnePush(OclStreamOnTempTint, &log), S_OK);
    ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
    {
        std::lock_guard<std::mutex> l(log.lock);
        EXPECT_EQ(log.awbCalls, 1);
        EXPECT_EQ(log.histogramCalls, 1) << "a single request serves a single frame";
    }
    EXPECT_TRUE(before[0] != live->wbGain[0] || before[1] != live->wbGain[1] || before[2] != live->wbGain[2]);

    // Frame 3 carries the new gains, a level range, the negative and a mirror on the device
    // as on the CPU.
    std::uint16_t low[4] = {16, 16, 16, 16}, high[4] = {235, 235, 235, 235};
    ASSERT_EQ(h->put_LevelRange(low, high), S_OK);
    ASSERT_EQ(h->put_Negative(1), S_OK);
    ASSERT_EQ(h->put_HFlip(1), S_OK);
    ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
    cpu = OclStreamCpuImage(*live, raw);
    EXPECT_EQ(ocltest::CompareWithCpu(pixels.data(), surface.rowPitch, cpu.image, W, H, &where), 0u) << where;

    h->Stop();
    h->Close();
}

TEST_F(OclStream, NewSurfaceWhileStreamingRestartsIntoItAndStopCloseReleaseEveryObject)
{
    ASSERT_EQ(Zarvix_InitOcl(), S_OK);
    const OclEntries real = g_ocl;
    ocltest::CountObjects(g_ocl);
    {
        IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
        ASSERT_NE(h, nullptr);
        auto* object = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        ASSERT_EQ(h->put_Option(ZARVIX_OPTION_TRIGGER, 1), S_OK);
        const std::uint32_t W = 3080, H = 2048;
        ZarvixSurface surface = {W, H, 4 * W, 0};
        std::vector<std::uint8_t> first(std::size_t(4) * W * H, 0), second(first.size(), 0);
        const ZarvixSharedTexture one = {&surface, first.data()}, two = {&surface, second.data()};
        OclStreamLog log;
        ASSERT_EQ(StartShared(h, one, log, 3), S_OK);
        std::vector<std::uint8_t> raw;
        ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
        EXPECT_EQ(first[3], 255);

        // A frame left waiting lives in a device buffer of the back end the restart replaces.
        int frames = 0;
        {
            std::lock_guard<std::mutex> l(log.lock);
            frames = log.deviceFrames;
        }
        ASSERT_EQ(h->Trigger(1), S_OK);
        ASSERT_TRUE(OclStreamWait(log, [&] { return log.deviceFrames > frames; }));
        ASSERT_TRUE(OclStreamQueueWait(object, [](std::size_t n) { return n > 0; }));
        ASSERT_EQ(h->put_SharedTexture(&two), S_OK);
        EXPECT_TRUE(h->get_PipelineFlag());
        {
            std::lock_guard<std::mutex> l(object->queueMutex);
            EXPECT_TRUE(object->oclQueue.empty()) << "nothing of the old stream is left to take";
        }
        EXPECT_FALSE(h->ProcessNextFrame());
        const std::vector<std::uint8_t> firstBefore = first;
        ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
        EXPECT_EQ(first, firstBefore) << "the old surface is left alone";
        EXPECT_EQ(second[3], 255);
        EXPECT_EQ(second[second.size() - 1], 255);

        // Leaving trigger mode restarts the stream on the same back end; frames still reach it.
        std::fill(second.begin(), second.end(), 0);
        ASSERT_EQ(h->put_Option(ZARVIX_OPTION_TRIGGER, 0), S_OK);
        ASSERT_TRUE(OclStreamQueueWait(object, [](std::size_t n) { return n > 0; }));
        EXPECT_TRUE(h->ProcessNextFrame());
        EXPECT_EQ(second[3], 255);

        h->Stop();
        h->Close();
    }
    EXPECT_GT(ocltest::g_objects.made.load(), 2 * 10) << "two back ends were made";
    EXPECT_EQ(ocltest::g_objects.made.load(), ocltest::g_objects.released.load());
    g_ocl = real;
}

TEST_F(OclStream, WithoutTheRuntimeThereIsNoSharedTextureModeAndALaterLoadBringsIt)
{
    PL_OclResetForTesting();
    PL_OclSetLibraryNameForTesting("libOpenCL-not-here.so.1");
    EXPECT_EQ(Zarvix_InitOcl(), E_NOTIMPL);
    ZarvixSurface surface = {64, 64, 256, 0};
    std::vector<std::uint8_t> pixels(256 * 64);
    const ZarvixSharedTexture descriptor = {&surface, pixels.data()};
    // A null handle is refused as an argument before the runtime is asked about.
    EXPECT_EQ(Zarvix_StartOclWithSharedTexture(nullptr, &descriptor, nullptr, nullptr), E_INVALIDARG);
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zarvix_StartOclWithSharedTexture(h, &descriptor, nullptr, nullptr), E_NOTIMPL);
    EXPECT_FALSE(h->get_PipelineFlag());
    // A closed handle is no camera any more, with or without the runtime.
    IZarvix* closed = ModelFactory1146("1-1146", nullptr, true, true, record);
    ASSERT_NE(closed, nullptr);
    Zarvix_Close(closed);
    EXPECT_EQ(Zarvix_StartOclWithSharedTexture(closed, &descriptor, nullptr, nullptr), E_INVALIDARG);

    PL_OclSetLibraryNameForTesting(nullptr);
    EXPECT_EQ(Zarvix_InitOcl(), S_OK);
    EXPECT_EQ(Zarvix_StartOclWithSharedTexture(nullptr, &descriptor, nullptr, nullptr), E_INVALIDARG);
    h->Close();
}

// The application's thread takes frames in a loop while the main thread restarts the stream
// into a new surface ten times and stops and starts it: no frame meets a back end being
// released (AddressSanitizer in CI), and frames keep coming through every restart.
TEST_F(OclStream, ProcessNextFrameInALoopWhileTheStreamRestartsTenTimes)
{
    ASSERT_EQ(Zarvix_InitOcl(), S_OK);
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, record);
    ASSERT_NE(h, nullptr);
    const std::uint32_t W = 3080, H = 2048;
    ZarvixSurface surface = {W, H, 4 * W, 0};
    std::vector<std::uint8_t> a(std::size_t(4) * W * H, 0), b(a.size(), 0);
    const ZarvixSharedTexture one = {&surface, a.data()}, two = {&surface, b.data()};
    OclStreamLog log;
    ASSERT_EQ(StartShared(h, one, log, 6), S_OK);
    ASSERT_TRUE(h->get_PipelineFlag());

    std::atomic<bool> done{false};
    std::atomic<int> processed{0};
    std::thread application([&] {
        while (!done.load())
            if (h->ProcessNextFrame()) processed.fetch_add(1);
    });
    auto framesAfter = [&](int count) {
        const int start = processed.load();
        return OclStreamWait(log, [&] { return processed.load() >= start + count; });
    };
    EXPECT_TRUE(framesAfter(2));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        if (round % 3 == 2) {
            h->Stop();
            ASSERT_EQ(StartShared(h, round % 2 ? one : two, log, 6), S_OK);
        } else {
            ASSERT_EQ(h->put_SharedTexture(round % 2 ? &one : &two), S_OK);
        }
        EXPECT_TRUE(framesAfter(2));
    }
    done = true;
    application.join();
    h->Stop();
    EXPECT_FALSE(h->ProcessNextFrame());
    h->Close();
}

// Each stage the device has no word for, turned on while streaming in shared-texture mode:
// the frames take the CPU road and the surface holds its image, which differs from the
// image without the stage; turned off again, frames go back to the device.
struct OclCpuStage {
    const char* name;
    void (*on)(IZarvix* h, PLContext* live);
    void (*off)(IZarvix* h, PLContext* live);
};

const OclCpuStage kOclCpuStages[] = {
    // The reference model balances black on the camera; the stage is the one a model without
    // that runs.
    {"black level",
     [](IZarvix* h, PLContext* c) {
         c->onCameraBlackBalance = 0;
         std::uint16_t levels[3] = {12, 20, 28};
         ASSERT_EQ(h->put_BlackBalance(levels), S_OK);
     },
     [](IZarvix* h, PLContext* c) {
         std::uint16_t levels[3] = {0, 0, 0};
         ASSERT_EQ(h->put_BlackBalance(levels), S_OK);
         c->onCameraBlackBalance = 1;
     }},
    {"flat field",
     [](IZarvix*, PLContext* c) {
         std::lock_guard<std::mutex> l(c->flatFieldMutex);
         c->flatFieldGain1.resize(std::size_t(c->frameWidth) * c->frameHeight);
         for (std::size_t i = 0; i < c->flatFieldGain1.size(); ++i)
             c->flatFieldGain1[i] = 65536u + std::uint32_t(i % 97) * 700u;
         c->flatFieldPresent = 1;
         c->flatFieldEnabled = 1;
     },
     [](IZarvix*, PLContext* c) { c->flatFieldEnabled = 0; }},
    {"dark field",
     [](IZarvix*, PLContext* c) {
         std::lock_guard<std::mutex> l(c->darkFieldMutex);
         c->darkField1.resize(std::size_t(c->frameWidth) * c->frameHeight);
         for (std::size_t i = 0; i < c->darkField1.size(); ++i) c->darkField1[i] = std::uint8_t(i % 23);
         c->darkFieldPresent = 1;
         c->darkFieldEnabled = 1;
     },
     [](IZarvix*, PLContext* c) { c->darkFieldEnabled = 0; }},
    {"vignetting",
     [](IZarvix* h, PLContext*) {
         ASSERT_EQ(h->put_VignetAmount(80.0), S_OK);
         ASSERT_EQ(h->put_VignetEnable(1), S_OK);
     },
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_VignetEnable(0), S_OK); }},
    {"grey output", [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Chrome(1), S_OK); },
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Chrome(0), S_OK); }},
    {"unsharp mask",
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Option(ZARVIX_OPTION_UNSHARP_MASK, 300 | 2 << 16), S_OK); },
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Option(ZARVIX_OPTION_UNSHARP_MASK, 0), S_OK); }},
    {"rotation", [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 180), S_OK); },
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_Option(ZARVIX_OPTION_ROTATE, 0), S_OK); }},
    // The reference model has no curve of its own and colours on the camera; the stage is the
    // one a model with a curve and without that runs.
    {"model curve",
     [](IZarvix*, PLContext* c) {
         c->onCameraIsp = 0;
         c->modelCurve = 1;
     },
     [](IZarvix*, PLContext* c) {
         c->modelCurve = 0;
         c->onCameraIsp = 1;
     }},
    {"AE marker", [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_AEAuxRectVisible(1), S_OK); },
     [](IZarvix* h, PLContext*) { ASSERT_EQ(h->put_AEAuxRectVisible(0), S_OK); }},
};

TEST_F(OclStream, EachStageTheDeviceLacksTakesTheCpuRoadIntoTheSurface)
{
    StartTriggered(1, 0);
    if (HasFatalFailure()) return;
    auto& [h, object, surface, pixels, log, live] = triggered;
    const std::uint32_t W = 1520, H = 1024;

    std::vector<std::uint8_t> raw;
    std::string where;
    for (const OclCpuStage& stage : kOclCpuStages) {
        SCOPED_TRACE(stage.name);
        stage.on(h, live);
        EXPECT_TRUE(PL_OclNeedsCpuRoad(live));
        // A blinking marker can be dark in one frame: up to four frames until the stage shows.
        bool shows = false;
        for (int frame = 0; frame < 4 && !shows; ++frame) {
            ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
            const OclCpuReference with = OclStreamCpuImage(*live, raw, true);
            ASSERT_FALSE(with.image.empty());
            EXPECT_EQ(ocltest::CompareWithCpu(pixels.data(), surface.rowPitch, with.image, W, H, &where), 0u) << where;
            shows = with.image != OclStreamCpuImage(*live, raw).image;
        }
        EXPECT_TRUE(shows) << "the stage changes the picture";
        stage.off(h, live);
        EXPECT_FALSE(PL_OclNeedsCpuRoad(live));
    }

    // Everything off: the device road again.
    ASSERT_TRUE(TriggerAndTake(h, object, log, raw));
    EXPECT_EQ(
        ocltest::CompareWithCpu(pixels.data(), surface.rowPitch, OclStreamCpuImage(*live, raw).image, W, H, &where), 0u)
        << where;
    h->Stop();
    h->Close();
}
