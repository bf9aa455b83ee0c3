// The steps the FPGA-clocked CCD models' tests through the exported C interface share: the
// fixture over a row's simulated camera, the open with raw output and no auto exposure, the
// start with its frame size, what the camera was sent since a mark, the stop that leaves the
// camera stopped and unclaimed, and the stream walk of the one-resolution models (frames
// counted after each exposure, gain, speed and bit-depth change, triggers, stop).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace fpgaccdlib {

// A row of a model whose camera answers `revision` to request 16.
struct PidRevision {
    std::uint16_t pid;
    std::uint8_t revision;
};

// A parameterised test's name from its row's `pid` (four hex digits) and `revision` byte.
struct PidRevisionNameOf {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%04X_rev%u", info.param.pid, static_cast<unsigned>(info.param.revision));
        return name;
    }
};
inline constexpr PidRevisionNameOf PidRevisionName{};

// No virtual clock: the test runs on real time.
struct RealTime {};

// Whether `reg` (with `value`, where given) was written to `space` since log entry `from`;
// `last` takes the last value written.
inline bool SentSince(const usbdev::SimCamera& cam, std::size_t from, usbdev::SimSpace space, std::uint32_t reg,
                      std::optional<std::uint32_t> value = std::nullopt, std::uint32_t* last = nullptr)
{
    const auto log = cam.Log();
    bool seen = false;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].kind == usbdev::SimLogEntry::Write && log[i].space == space && log[i].reg == reg &&
            (!value || log[i].regValue == *value)) {
            seen = true;
            if (last) *last = log[i].regValue;
        }
    return seen;
}

// The camera of `pid` opened through the library by its enumerated id, raw output on and auto
// exposure off; null (with a failure added) when it is not enumerated or a step is refused.
inline IZarvix* OpenRaw(std::uint16_t pid)
{
    const std::string id = EnumeratedId(pid);
    EXPECT_FALSE(id.empty()) << "not enumerated";
    if (id.empty()) return nullptr;
    IZarvix* h = Zarvix_Open(id.c_str());
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    const HRESULT raw = Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1);
    const HRESULT ae = raw == S_OK ? Zarvix_put_AutoExpoEnable(h, 0) : E_FAIL;
    EXPECT_EQ(raw, S_OK);
    EXPECT_EQ(ae, S_OK);
    if (raw != S_OK || ae != S_OK) {
        Zarvix_Close(h);
        return nullptr;
    }
    return h;
}

// A row's model through the library: the simulated camera of the row's `pid` plugged alone and
// paced (answering the row's `revision` to request 16 where the row has one). On the virtual
// clock unless told, so load pauses and the frames' pace pass at once.
template <class Row, bool VirtualClock = true> class FpgaCcdLibraryTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        usbdev::RegisterFpgaCcdSimProfiles();
        cam = PlugAlone(usbdev::FpgaCcdSimProfile(this->GetParam().pid), true);
        if constexpr (requires(const Row& r) { r.revision; }) {
            const std::optional<std::uint8_t> revision = this->GetParam().revision;
            cam->WithLock([&] { usbdev::FpgaCcdSim(*cam)->revision = revision; });
        }
    }
    void TearDown() override
    {
        if (h) {
            Zarvix_Stop(h);
            Zarvix_Close(h);
            h = nullptr;
        }
        usbdev::SimBus::Instance().Clear();
    }
    // The row's camera opened raw without auto exposure (`OpenRaw`) as `h`, its events in `w`;
    // stopped and closed when the test ends.
    IZarvix* Open()
    {
        h = OpenRaw(this->GetParam().pid);
        return h;
    }
    template <class F> void Sim(F&& f)
    {
        cam->WithLock([&] { f(*usbdev::FpgaCcdSim(*cam)); });
    }
    std::uint32_t Timing(std::uint32_t reg)
    {
        std::uint32_t v = 0;
        Sim([&](usbdev::FpgaCcdSimState& s) { v = s.Timing(reg); });
        return v;
    }
    bool SentSince(std::size_t from, usbdev::SimSpace space, std::uint32_t reg,
                   std::optional<std::uint32_t> value = std::nullopt, std::uint32_t* last = nullptr) const
    {
        return fpgaccdlib::SentSince(*cam, from, space, reg, value, last);
    }

    std::conditional_t<VirtualClock, win::ScopedVirtualClock, RealTime> clock;
    std::shared_ptr<usbdev::SimCamera> cam;
    LibraryEvents w;
    IZarvix* h = nullptr;
};

// Starts the pull-mode stream; the frames are to be fw x fh.
inline void StartPull(IZarvix* h, LibraryEvents& w, int fw, int fh)
{
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int width = 0, height = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &width, &height), S_OK);
    ASSERT_EQ(width, fw);
    ASSERT_EQ(height, fh);
}

// The stop answers S_OK, leaves the camera at register 0 := 3, not running, no handle open.
inline void ExpectStopsAndCloses(IZarvix* h, usbdev::SimCamera& cam)
{
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    cam.WithLock([&] {
        EXPECT_EQ(usbdev::FpgaCcdSim(cam)->Timing(0), 3u);
        EXPECT_FALSE(usbdev::FpgaCcdSim(cam)->Started());
    });
    EXPECT_EQ(cam.OpenHandles(), 0);
}

// `n` frames started from now on, each found by `pull` (the frame number after which to look,
// and how many stale frames it may pass over; the number found).
inline void PullSpanWith(const usbdev::SimCamera& cam, const std::function<std::int64_t(std::int64_t, int)>& pull,
                         int n)
{
    // Frames count from 0: the next one the camera starts is number FramesStarted().
    std::int64_t after = static_cast<std::int64_t>(cam.FramesStarted()) - 1;
    for (int k = 0; k < n; ++k) {
        const std::int64_t found = pull(after, kStaleFrames);
        ASSERT_GT(found, after);
        after = found;
    }
}

// A stream started at resolution 1 (`span` pulls and compares `n` frames of it); then the
// still's load fails at its third timing write: the snap ends the stream and no still comes.
// `mark` takes the log's length before the fault.
inline void ExpectAFailedStillLoadEndsTheStream(IZarvix* h, LibraryEvents& w, usbdev::SimCamera& cam,
                                                const std::function<void(int n)>& span, std::size_t& mark)
{
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    ASSERT_NO_FATAL_FAILURE(span(2));
    mark = cam.Log().size();
    cam.WithLock([&] {
        usbdev::FpgaCcdSimState* s = usbdev::FpgaCcdSim(cam);
        s->failTimingWrite = s->timingWrites + 2;
    });
    const int stills = w.Stills();
    ASSERT_EQ(Zarvix_Snap(h, 0), S_OK);
    ASSERT_TRUE(w.WaitFor([&] { return w.ended > 0; })) << "the failed still ends the stream";
    EXPECT_EQ(w.Stills(), stills) << "no still from a half-loaded camera";
}

// What the stream walk of a one-resolution model expects of it.
struct StreamWalk {
    int width, height;
    int fields; // what the library answers for the fields of a frame
    bool trigger, fourLevel;
    bool deferredSpeed; // the speed change restarts the camera
    // Four-level models: control 3 (the line length) at level 1 after the change, and at 12
    // bits; the bytes of a 12-bit frame and how many 12-bit frames are pulled.
    int lineLength, lineLength12;
    std::uint32_t wideBytes;
    int wideFrames;
    // The next frame pulled that is a frame the camera sent after `after`, passing over up to
    // `stale` frames begun before; its number, -1 (with a failure added) when none came.
    std::function<std::int64_t(std::int64_t after, int stale)> pull;
};

// On a camera opened raw without auto exposure: the start, the frames (each one the camera
// sent, counted after every change), exposure and gain, speed while streaming (a restart with
// the slow pixel clock on the deferring models, the new line length on the four-level ones),
// 12 bits and back on the four-level models, software triggers bringing exactly their frames
// where the model has them, and the stop.
inline void WalkStream(IZarvix* h, LibraryEvents& w, usbdev::SimCamera& cam, const StreamWalk& s)
{
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(cam);
    auto sentSince = [&](std::size_t from, std::uint32_t reg, std::uint32_t* value) {
        return SentSince(cam, from, usbdev::SimSpace::CcdRegister, reg, std::nullopt, value);
    };
    // The fields, also what the read's restarts are counted against.
    EXPECT_EQ(Zarvix_get_Field(h), s.fields);
    ASSERT_NO_FATAL_FAILURE(StartPull(h, w, s.width, s.height));
    PullSpanWith(cam, s.pull, 4);
    EXPECT_EQ(cam.FrameLength(), static_cast<std::uint32_t>(s.width * s.height));

    // Exposure and gain: their groups reach the camera and frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
    cam.WithLock([&] { EXPECT_NE(sim->Timing(100), 0x64000u); });
    PullSpanWith(cam, s.pull, 3);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    cam.WithLock([&] { EXPECT_EQ(sim->Timing(5), 396u); });
    PullSpanWith(cam, s.pull, 3);

    // Speed while streaming: a two-level model rewrites the exposure only (no pixel-clock
    // write); a four-level one reloads its timing with the new line length; a deferring one
    // restarts the camera, whose new load carries the slow pixel clock.
    const std::size_t mark = cam.Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, s.fourLevel ? 1 : 0), S_OK);
    std::uint32_t reg48 = 7;
    EXPECT_EQ(sentSince(mark, 48, &reg48), s.fourLevel || s.deferredSpeed);
    if (s.deferredSpeed) {
        EXPECT_EQ(reg48, 1u);
        EXPECT_TRUE(sentSince(mark, 0, nullptr)) << "the restart stops the camera first";
    }
    EXPECT_TRUE(sentSince(mark, 100, nullptr));
    if (s.fourLevel) {
        cam.WithLock([&] {
            EXPECT_EQ(sim->control[3], s.lineLength);
            EXPECT_EQ(sim->Timing(1224), (static_cast<std::uint32_t>(s.lineLength) << 13) + 3);
        });
    }
    PullSpanWith(cam, s.pull, 3);

    if (s.fourLevel) {
        // 12 bits on the wire (two bytes a sample) and back.
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
        std::vector<std::uint16_t> wide(static_cast<std::size_t>(s.width) * s.height);
        for (int k = 0; k < s.wideFrames;) {
            FrameDescriptor info{};
            if (Zarvix_PullImageV2(h, wide.data(), 16, &info) == S_OK)
                k += static_cast<int>(info.width) == s.width && static_cast<int>(info.height) == s.height;
            else
                w.WaitChange();
        }
        EXPECT_EQ(cam.Geometry().bytesPerSample, 2u);
        EXPECT_EQ(cam.FrameLength(), s.wideBytes);
        cam.WithLock([&] {
            EXPECT_EQ(sim->control[12], 1);
            EXPECT_EQ(sim->control[3], s.lineLength12);
        });
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
        PullSpanWith(cam, s.pull, 3);
        cam.WithLock([&] { EXPECT_EQ(sim->control[12], 0); });
    }

    if (s.trigger) {
        // Software trigger: each trigger brings exactly its frames.
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        std::int64_t after = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectTriggersBringTheirFramesBy(h, w, cam, s.width, s.height, after, true,
                                                                 [&](std::int64_t from) { return s.pull(from, 6); }));
    }
    ExpectStopsAndCloses(h, cam);
}

} // namespace fpgaccdlib
