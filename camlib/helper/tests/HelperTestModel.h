// A camera model for the pipeline-helper tests: it implements the 35 model slots, records
// every call, produces synthetic raw frames whose brightness follows exposure x gain and
// serves a device information block.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "helper/PLHlperBase.h"

namespace helpertest {

constexpr std::uint64_t Bit(unsigned b) { return std::uint64_t{1} << b; }

// The default flags give an 8-bit model with one resolution row. The path pointer goes to the base
// as it is, and the tests keep the string behind it in a local that outlives the model.
struct ModelSpec {
    const char* path = nullptr;
    std::uint64_t flags = Bit(31) | Bit(0); // 8-bit raw colour, anti-flicker
    std::uint32_t width = 64, height = 48;
    std::uint32_t rows = 1;
    std::uint16_t maxSpeed = 2, maxFan = 3;
};

// Exposure and gain sent by the helper end up in hwExposure and hwGain, Level() turns them into a
// brightness, and ReadFrame fills the next frame with it. This closes the loop, so auto exposure
// can be run without a device. Other overrides store their argument or count the call.
class TestModel : public PLHlperBase {
public:
    explicit TestModel(const ModelSpec& s)
        : PLHlperBase(s.path, 1, s.width, s.height, s.width, s.height, true, false, 0, s.flags, s.rows, s.maxSpeed,
                      s.maxFan, s.width * s.height * 2 + 64, 0, 0, 0.5, 1.0, 1.0)
    {
        // The ranges are set before LoadParameters and PLInit run, so both see the model's limits.
        // These calls sit in this constructor's body because virtual calls made from the base
        // constructor would not reach the overrides below.
        gainMin = 100;
        gainMax = 1000;
        gainDefault = 100;
        exposureMin = 100;
        exposureMax = 1000000;
        exposureDefault = 20000;
        videoModeExposure = triggerModeExposure = 20000;
        LoadParameters();
        PLInit(nullptr, 0, 0);
        // The values are written straight into the settings of the active context, so this comes
        // after PLInit and is skipped when there is no context.
        if (PLContext* c = ActiveContext()) LoadBlackBalance(c->settings.blackLevel, pixelFormat);
    }

    // Counting starts during construction, so a test that wants only its own calls has to compare
    // or allow for earlier ones. Some keys carry the argument, such as "put_FanHw(3)".
    std::map<std::string, int> calls;
    std::vector<std::uint32_t> exposuresSent;
    std::vector<std::uint16_t> gainsSent;
    std::vector<std::int32_t> tecTargetsSent;
    std::vector<std::uint16_t> blackLevelsSent;
    std::deque<std::int32_t> readResults; // consumed first; then frames are read (1)
    bool open = false;
    std::uint8_t trigger = 0;
    std::uint8_t binning = 1;
    double scene = 2.0;                // level = scene x ms x gain / 100
    RoiRect pendingRoi, pendingWindow; // what put_Roi writes into the node
    std::vector<std::uint8_t> infoBlock;
    std::uint32_t hwExposure = 20000;
    std::uint16_t hwGain = 100;
    const RECT* lastReadRect = nullptr;
    bool lastReadHadRect = false;
    std::vector<std::uint8_t> frameTemplate; // raw frame bytes the next reads deliver, if set

    // With the initial values this is 2.0 x 20 ms x 100 / 100 = 40. The result is capped at 255 so
    // that it fits an 8-bit sample.
    int Level() const
    {
        const double v = scene * hwExposure / 1000.0 * hwGain / 100.0;
        return static_cast<int>(std::min(255.0, v));
    }

    bool OpenDevice() override
    {
        ++calls["OpenDevice"];
        // AfterOpen runs only on the change from closed to open. A test sets open back to false to
        // go through it again.
        if (!open) {
            open = true;
            AfterOpen();
        }
        return true;
    }
    // A queued result other than 1 returns before the node is touched, as a failed read would. A
    // queued 1, or an empty queue, delivers a frame.
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect, HANDLE, bool) override
    {
        ++calls["ReadFrame"];
        lastReadHadRect = rect != nullptr;
        if (!readResults.empty()) {
            const std::int32_t r = readResults.front();
            readResults.pop_front();
            if (r != 1) return r;
        }
        // The cast comes first so that the product is formed in size_t and not in 32 bits. A
        // format code of 12 or more falls back to entry 0 instead of indexing past the table.
        std::size_t n =
            static_cast<std::size_t>(w) * h * kPixelFormatBytes[node->pixelFormat < 12 ? node->pixelFormat : 0];
        n = std::min<std::size_t>(n, rawFrameBufferSize); // never past the node's buffer
        // A template shorter than the frame leaves the remaining bytes as they were. Without one,
        // two-byte formats get Level() << 4, so level 40 becomes 640 and the cap of 255 becomes
        // 4080, which still fits 12 bits.
        if (!frameTemplate.empty())
            std::memcpy(node->data, frameTemplate.data(), std::min(n, frameTemplate.size()));
        else if (kPixelFormatBytes[node->pixelFormat < 12 ? node->pixelFormat : 0] == 2)
            for (std::size_t i = 0; i < n / 2; ++i)
                reinterpret_cast<std::uint16_t*>(node->data)[i] = static_cast<std::uint16_t>(Level() << 4);
        else
            std::memset(node->data, Level(), n);
        // Fixed marks that tests look for in results: a sequence of 77 proves that the data came
        // through a successful read.
        node->flags = 1;
        node->sequence = 77;
        node->timestamp = 123456789;
        return 1;
    }
    bool get_ModelTimingFlag() override { return false; }
    // The returned lock keeps the mutex until the caller drops it. The mutex is recursive, so the
    // same thread can take it again while it already holds it.
    std::unique_lock<std::recursive_mutex> HoldCommands() override { return std::unique_lock(commands); }
    std::recursive_mutex commands;
    void put_Roi(FrameNode* node) override
    {
        ++calls["put_Roi"];
        node->roi = pendingRoi;
        node->window = pendingWindow;
    }
    void PLModelHookA(bool high) override { ++calls[high ? "HookA(true)" : "HookA(false)"]; }
    std::uint8_t get_TriggerMode() override { return trigger; }
    // Both the return value and *out are the empty rectangle, and out may be null.
    RECT get_AlignedRoi(RECT* out) override
    {
        RECT r{};
        if (out) *out = r;
        return r;
    }
    RECT get_PendingRoi(RECT* out) override { return get_AlignedRoi(out); }
    // Counts the call and then hands the mode on to put_HZ, so the setting still takes effect.
    void put_HZHook(std::int32_t mode) override
    {
        ++calls["put_HZHook"];
        put_HZ(mode);
    }
    // The level is stored without a limit, so a clamped speedLevel seen in a test was clamped by
    // the caller.
    void put_Speed(std::uint16_t level, bool) override
    {
        ++calls["put_Speed"];
        speedLevel = level;
    }
    void PLModelHookB(std::uint32_t skip) override
    {
        ++calls["HookB"];
        skipMode = skip;
    }
    // Records the level as the hardware would get it, after any scaling done by the caller.
    HRESULT put_BlackLevelHw(std::uint16_t level) override
    {
        blackLevelsSent.push_back(level);
        return S_OK;
    }
    HRESULT PLModelHookC(std::uint8_t) override
    {
        ++calls["HookC"];
        return S_OK;
    }
    // Besides recording the value, this changes the brightness of the frames read from now on;
    // put_ExpoAGain does the same for the gain.
    HRESULT put_ExpoTime(std::uint32_t us) override
    {
        exposuresSent.push_back(us);
        hwExposure = us;
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        gainsSent.push_back(percent);
        hwGain = percent;
        return S_OK;
    }
    HRESULT put_FanHw(std::uint16_t level) override
    {
        ++calls["put_FanHw(" + std::to_string(level) + ")"];
        return S_OK;
    }
    HRESULT put_TecHw(bool on) override
    {
        ++calls[on ? "put_TecHw(1)" : "put_TecHw(0)"];
        return S_OK;
    }
    HRESULT put_TecTargetHw(std::int32_t target) override
    {
        tecTargetsSent.push_back(target);
        return S_OK;
    }
    void IspSetMatrix(const double*) override { ++calls["IspSetMatrix"]; }
    void IspSetWB(const std::int32_t*) override { ++calls["IspSetWB"]; }
    void IspSetBB(const std::uint16_t*) override { ++calls["IspSetBB"]; }
    void IspSetLut(const void*) override { ++calls["IspSetLut"]; }
    void IspSetAWBRect(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override
    {
        ++calls["IspSetAWBRect"];
    }
    void IspSetAERect(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override { ++calls["IspSetAERect"]; }
    void IspSetABBRect(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override
    {
        ++calls["IspSetABBRect"];
    }
    bool HasNewFirmware() override { return true; }
    void ApplyModelSettings(std::uint8_t) override { ++calls["ApplyModelSettings"]; }
    void get_FrameSize(std::int32_t* w, std::int32_t* h) override
    {
        *w = static_cast<std::int32_t>(processedWidth);
        *h = static_cast<std::int32_t>(processedHeight);
    }
    void IspEnWB(bool) override { ++calls["IspEnWB"]; }
    void IspEnMatrix(bool) override { ++calls["IspEnMatrix"]; }
    // Copies at most 65536 bytes, so the buffer needs room for that many when the block is that
    // long. An empty block copies nothing and returns 0.
    std::uint32_t ReadInfoBlock(std::uint8_t* buffer) override
    {
        ++calls["ReadInfoBlock"];
        if (!infoBlock.empty()) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(buffer, infoBlock.data(), std::min<std::size_t>(infoBlock.size(), 65536));
        return static_cast<std::uint32_t>(infoBlock.size());
    }
    // Speed and fan come from the model's own limits, so the defaults follow the spec a test
    // passes in.
    void get_DefaultParams(ParameterSet* r) override
    {
        r->triggerExposure = 5000000;
        r->videoExposure = exposureDefault;
        r->speed = static_cast<std::uint8_t>(maxSpeedLevel);
        r->fan = static_cast<std::uint8_t>(maxFanSpeed);
        r->coolerTarget = 0;
        r->blackLevel = 3;
    }
    // The byte is kept unchanged, high bit included, so tests see exactly what the helper passed
    // to put_Binning.
    std::uint8_t get_Binning() override { return binning; }
    void put_Binning(std::uint8_t b) override { binning = b; }
    std::int32_t PLModelHookD() override { return 0; }
};

} // namespace helpertest
