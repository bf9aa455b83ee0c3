// Every row of the CMOS-bridge models through the exported C interface against the
// simulated camera: enumerate, open, stream by pull at every resolution, speed and
// sampling mode, change the region, take a still at another resolution, stop and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "win/Clock.h"
#include "zarvix.h"

struct RowCase {
    std::uint16_t pid;
    int maxSpeed;
    bool hasMode;
    std::pair<int, int> roi; // the frame size a 256 x 128 region at (64, 64) gives
    bool still = true;       // a still at resolution 1
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << std::hex << c.pid; }

class CmosStreamThroughLibraryTest : public ::testing::TestWithParam<RowCase> {
protected:
    void SetUp() override
    {
        usbdev::RegisterCmosSimProfiles();
        cam = PlugAlone(usbdev::CmosSimProfile(GetParam().pid), false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(CmosStreamThroughLibraryTest, EnumerateOpenStreamEveryModeRoiStillStopClose)
{
    const RowCase row = GetParam();
    CameraEnumRecord enumerated{};
    ASSERT_TRUE(FindEnumerated(row.pid, &enumerated)) << "not enumerated";
    const CameraEnumRecord* entry = &enumerated;
    IZarvix* h = Zarvix_Open(entry->id);
    ASSERT_NE(h, nullptr);
    const int count = static_cast<int>(entry->model->previewCount);

    LibraryEvents w;
    // Room for the largest frame of the row's resolutions at 8 bits (rows padded to four bytes);
    // one buffer fit for every model would zero tens of megabytes of fresh pages in every row.
    std::size_t largest = 0;
    for (const auto& res : entry->model->resolutions)
        largest = std::max(largest, std::size_t{4 * ((res.width + 3) / 4)} * res.height);
    std::vector<std::uint8_t> image(largest);
    for (int index = count - 1; index >= 0; --index) {
        const auto res = entry->model->resolutions[index];
        const std::pair<int, int> size{static_cast<int>(res.width), static_cast<int>(res.height)};
        ASSERT_EQ(Zarvix_put_eSize(h, static_cast<unsigned>(index)), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        EXPECT_EQ(PullFramesOfSize(h, w, image, size, 3), 3) << "index " << index;
        for (int speed = 0; speed <= row.maxSpeed; ++speed) {
            ASSERT_EQ(Zarvix_put_Speed(h, static_cast<std::uint16_t>(speed)), S_OK);
            EXPECT_EQ(PullFramesOfSize(h, w, image, size, 2), 2) << "index " << index << " speed " << speed;
        }
        if (row.hasMode && index > 0) {
            for (int mode : {0, 1}) {
                ASSERT_EQ(Zarvix_put_Mode(h, mode), S_OK);
                EXPECT_EQ(PullFramesOfSize(h, w, image, size, 2), 2) << "index " << index << " mode " << mode;
            }
        }
        if (index > 0) {
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }

    // A region of interest at the full resolution, then back to the whole frame.
    const std::pair<int, int> full{static_cast<int>(entry->model->resolutions[0].width),
                                   static_cast<int>(entry->model->resolutions[0].height)};
    ASSERT_EQ(Zarvix_put_Roi(h, 64, 64, 256, 128), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, row.roi, 3), 3);
    ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, full, 2), 2);

    // A still at another resolution (where the model has still resolutions and takes one at
    // resolution 1); live frames go on afterwards.
    if (entry->model->stillCount == 0) {
        EXPECT_EQ(Zarvix_Snap(h, 1), E_NOTIMPL);
    }
    if (!row.still || entry->model->stillCount == 0) {
        EXPECT_EQ(Zarvix_Stop(h), S_OK);
        EXPECT_EQ(cam->OpenHandles(), 0);
        Zarvix_Close(h);
        return;
    }
    const int stills = w.Stills();
    ASSERT_EQ(Zarvix_Snap(h, 1), S_OK);
    ASSERT_TRUE(w.Wait(&w.stills, stills, 30));
    int sw = 0, sh = 0;
    EXPECT_EQ(Zarvix_PullStillImage(h, image.data(), 8, &sw, &sh), S_OK);
    EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(static_cast<int>(entry->model->resolutions[1].width),
                                                     static_cast<int>(entry->model->resolutions[1].height)));
    EXPECT_EQ(PullFramesOfSize(h, w, image, full, 2), 2);

    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(
    AllRows, CmosStreamThroughLibraryTest,
    ::testing::Values(RowCase{0x120F, 6, true, {256, 128}}, RowCase{0x1210, 6, true, {256, 128}},
                      RowCase{0x1236, 6, true, {256, 128}}, RowCase{0x1187, 6, true, {256, 128}},
                      RowCase{0x1186, 5, false, {256, 128}}, RowCase{0x1235, 5, false, {256, 128}},
                      RowCase{0x110F, 2, true, {256, 128}, false}, RowCase{0x1106, 2, false, {256, 128}, false},
                      RowCase{0x10FE, 2, false, {256, 128}, false}, RowCase{0x10FF, 2, false, {256, 128}, false},
                      RowCase{0x1005, 2, true, {256, 128}, false}, RowCase{0x10FC, 2, false, {256, 128}, false},
                      RowCase{0x1207, 2, false, {256, 128}, false}, RowCase{0x11FC, 2, false, {256, 128}, false},
                      RowCase{0x1107, 2, false, {256, 128}}, RowCase{0x1208, 2, false, {256, 128}},
                      RowCase{0x1108, 2, false, {256, 128}}, RowCase{0x117D, 2, false, {256, 128}},
                      RowCase{0x117C, 2, false, {256, 128}}, RowCase{0x1220, 2, false, {256, 128}},
                      RowCase{0xB121, 4, false, {256, 128}}, RowCase{0xB124, 4, false, {256, 128}},
                      RowCase{0x0A12, 4, false, {256, 128}}, RowCase{0xB135, 4, false, {256, 128}},
                      RowCase{0xB134, 4, false, {256, 128}}, RowCase{0xB136, 4, false, {256, 128}},
                      RowCase{0xB122, 4, false, {256, 128}}, RowCase{0xB123, 4, false, {256, 128}},
                      RowCase{0xB133, 4, false, {256, 128}}, RowCase{0x1002, 4, false, {256, 128}},
                      RowCase{0x1003, 4, false, {256, 128}}, RowCase{0x1004, 4, false, {256, 128}},
                      RowCase{0x1148, 3, true, {256, 128}}, RowCase{0x1149, 3, true, {256, 128}},
                      RowCase{0xC010, 3, true, {256, 128}}, RowCase{0xD010, 3, true, {256, 128}},
                      RowCase{0x3010, 3, true, {256, 128}}, RowCase{0x4010, 3, true, {256, 128}},
                      RowCase{0xC850, 3, true, {256, 128}}, RowCase{0xD850, 3, true, {256, 128}},
                      RowCase{0x3850, 3, true, {256, 128}}, RowCase{0x4850, 3, true, {256, 128}},
                      RowCase{0xC310, 2, false, {256, 128}}, RowCase{0xD310, 2, false, {256, 128}},
                      RowCase{0x3310, 2, false, {256, 128}}, RowCase{0x4310, 2, false, {256, 128}},
                      RowCase{0x3312, 2, false, {256, 128}}, RowCase{0x4312, 2, false, {256, 128}},
                      RowCase{0xB310, 2, false, {256, 128}}, RowCase{0x0A51, 6, true, {256, 128}},
                      RowCase{0xA010, 5, true, {256, 128}}, RowCase{0xF010, 5, true, {256, 128}},
                      RowCase{0xF900, 5, true, {256, 128}}, RowCase{0xF800, 5, true, {256, 128}},
                      RowCase{0xA014, 5, true, {256, 128}}, RowCase{0xF014, 5, true, {256, 128}},
                      RowCase{0xFC15, 1, false, {256, 128}}, RowCase{0xC510, 6, true, {256, 128}},
                      RowCase{0xD510, 6, true, {256, 128}}, RowCase{0x3510, 6, true, {256, 128}},
                      RowCase{0x3511, 6, true, {256, 128}}, RowCase{0x4510, 6, true, {256, 128}},
                      RowCase{0x4511, 6, true, {256, 128}}, RowCase{0x6510, 6, true, {256, 128}},
                      RowCase{0x6512, 6, true, {256, 128}}, RowCase{0x6518, 6, true, {256, 128}},
                      RowCase{0x6511, 6, true, {256, 128}}, RowCase{0xC014, 3, true, {256, 128}},
                      RowCase{0xCB14, 3, true, {256, 128}}, RowCase{0xD014, 3, true, {256, 128}},
                      RowCase{0xDB14, 3, true, {256, 128}}, RowCase{0x3014, 3, true, {256, 128}},
                      RowCase{0x3B14, 3, true, {256, 128}}, RowCase{0x4014, 3, true, {256, 128}},
                      RowCase{0x4B14, 3, true, {256, 128}}, RowCase{0x3BB4, 3, true, {256, 128}},
                      RowCase{0x4BB4, 3, true, {256, 128}}, RowCase{0x6014, 5, true, {256, 128}},
                      RowCase{0x6B10, 5, true, {256, 128}}, RowCase{0x6801, 5, true, {256, 128}},
                      RowCase{0x6901, 5, true, {256, 128}}, RowCase{0x6010, 5, true, {256, 128}},
                      RowCase{0x6800, 6, true, {256, 128}}, RowCase{0x6900, 6, true, {256, 128}},
                      RowCase{0xA310, 5, false, {256, 128}}, RowCase{0xA312, 5, false, {256, 128}},
                      RowCase{0xF310, 5, false, {256, 128}}, RowCase{0x6310, 5, false, {256, 128}},
                      RowCase{0xF200, 5, false, {256, 128}}, RowCase{0x6201, 5, false, {256, 128}},
                      RowCase{0x5002, 5, false, {256, 128}}, RowCase{0x5003, 5, false, {256, 128}},
                      RowCase{0xA131, 1, false, {256, 128}}, RowCase{0x6131, 1, false, {256, 128}},
                      RowCase{0xF130, 2, false, {256, 128}}, RowCase{0x6130, 1, false, {256, 128}},
                      RowCase{0x6035, 2, false, {256, 128}}, RowCase{0xF510, 6, true, {256, 128}},
                      RowCase{0xF132, 5, false, {256, 128}}, RowCase{0x6122, 4, false, {256, 128}},
                      RowCase{0x6121, 1, false, {256, 128}}, RowCase{0x6200, 6, false, {256, 128}},
                      RowCase{0x3018, 3, true, {256, 128}}, RowCase{0x4018, 3, true, {256, 128}}),
    PidTestName);

// Raw frames of every row equal the simulated camera's frames, whole and cut to a region:
// the window each model programs shows the part of the sensor the region asks for.
class CmosRawPixelsTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterCmosSimProfiles();
        cam = PlugAlone(usbdev::CmosSimProfile(GetParam()), false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    // Pulls `count` raw frames of fw x fh; each must be a later simulated frame than the
    // last, cut from the camera's window at the region's place. The camera object counts a
    // region's rows from the bottom of the `sensorHeight` frame.
    void ExpectPattern(IZarvix* h, LibraryEvents& w, int count, int roiX, int roiY, int fw, int fh, int sensorHeight)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        std::int64_t last = -1;
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1);
            const std::int64_t found = FindSimulatedFrame(*cam, image, roiX, roiY, fw, fh, sensorHeight, last);
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
            last = found;
        }
    }
    // Streams index 1 (where there is one), then index 0, each whole frame equal to the
    // pattern; index 0 is left streaming.
    void ExpectWholeFramesAtIndexOneThenZero(IZarvix* h, LibraryEvents& w)
    {
        const unsigned count = static_cast<unsigned>(Zarvix_get_ResolutionNumber(h));
        for (unsigned index : {1u, 0u}) {
            if (index >= count) continue;
            ASSERT_EQ(Zarvix_put_eSize(h, index), S_OK);
            ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
            int fw = 0, fh = 0;
            ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
            SCOPED_TRACE("index " + std::to_string(index));
            ExpectPattern(h, w, 3, 0, 0, fw, fh, fh);
            if (index == 0) break;
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(CmosRawPixelsTest, WholeFrameAndRegionEqualTheSimulatedFrames)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents w;
    ExpectWholeFramesAtIndexOneThenZero(h, w);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Zarvix_put_Roi(h, 400, 202, 800, 400), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    SCOPED_TRACE("region");
    // The camera object counts the region's rows from the bottom: the rows it cuts from the
    // window start at sensor row fh - 202 - 400, however far the model's window reaches
    // beyond the region (a window made symmetric reaches far).
    ExpectPattern(h, w, 2, 400, fh - 202 - 400, 800, 400, 0);
    EXPECT_GT(cam->Geometry().originX, 0u);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(AllModels, CmosRawPixelsTest,
                         ::testing::Values(0x120F, 0x1236, 0x1187, 0x1186, 0x1235, 0x1188, 0x110F, 0x1106, 0x1107,
                                           0x1208, 0x1108, 0x117D, 0x117C, 0xB121, 0xB124, 0x0A12, 0xB135, 0xB134,
                                           0xB122, 0xB123, 0xB133, 0x1002, 0x1003, 0x1004, 0x10FE, 0x10FF, 0x1005,
                                           0x0A51, 0xA010, 0xF010, 0xF900, 0xF800, 0x6510, 0x6518, 0x6511, 0x6801,
                                           0x6901, 0x6010, 0xA310, 0xA312, 0xF310, 0x6310, 0xF510),
                         PidTestName);

// Plugs the simulated camera of `pid` alone on the bus and opens it through the library
// with raw output; null when it does not open.
IZarvix* PlugAndOpenRaw(std::uint16_t pid, std::shared_ptr<usbdev::SimCamera>* cam)
{
    usbdev::RegisterCmosSimProfiles();
    *cam = PlugAlone(usbdev::CmosSimProfile(pid), false);
    IZarvix* h = OpenSimulated(pid);
    if (h && Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) != S_OK) {
        Zarvix_Close(h);
        return nullptr;
    }
    return h;
}

// The 0x2402 trigger models through the library: 12-bit frames stream, a trigger mode gives
// one frame per software trigger, and MB122's gain stops at 600 %.
class Cmos2402TriggerTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(Cmos2402TriggerTest, TwelveBitTriggerAndGainRange)
{
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = PlugAndOpenRaw(GetParam(), &cam);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zarvix_put_ExpoAGain(h, 1000), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(1280u * 960u * 2u);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {1280, 960}, 3), 3);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {1280, 960}, 3), 3);
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);

    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    int width = 0, height = 0;
    while (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) {
    }
    for (int k = 0; k < 3; ++k) {
        const int seen = w.Frames();
        const std::uint64_t started = cam->FramesStarted();
        EXPECT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.Wait(&w.frames, seen, 10)) << "trigger " << k;
        EXPECT_EQ(Zarvix_PullImage(h, image.data(), 8, &width, &height), S_OK);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(1280, 960));
        ExpectNothingMoreAfterTrigger(h, w, *cam, image.data(), seen + 1, started + 1);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);

    usbdev::SimBus::Instance().Clear();
    cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(0xB122));
    h = Zarvix_Open("0-b122");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zarvix_put_ExpoAGain(h, 600), S_OK);
    EXPECT_NE(Zarvix_put_ExpoAGain(h, 700), S_OK);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}

INSTANTIATE_TEST_SUITE_P(TriggerModels, Cmos2402TriggerTest, ::testing::Values(0xB135, 0x1002, 0x1003, 0x1004),
                         PidTestName);

// The frame-count models through the library: 12-bit frames stream; in a trigger mode a
// trigger of n gives n frames, and 0xFFFF runs until trigger 0.
class CmosFrameCountTriggerTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(CmosFrameCountTriggerTest, TwelveBitAndFrameCounts)
{
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = PlugAndOpenRaw(GetParam(), &cam);
    ASSERT_NE(h, nullptr);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    const std::pair<int, int> full{fw, fh};
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 2);
    EXPECT_EQ(PullFramesOfSize(h, w, image, full, 3), 3);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, full, 3), 3);
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);

    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    int width = 0, height = 0;
    while (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) {
    }
    const auto drain = [&] {
        int got = 0;
        while (w.Wait(&w.frames, w.Frames(), 1)) {
        }
        while (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) ++got;
        return got;
    };
    drain();
    for (std::uint16_t n : {1, 3}) {
        const std::uint64_t started = cam->FramesStarted();
        EXPECT_EQ(Zarvix_Trigger(h, n), S_OK);
        EXPECT_GE(drain(), 1) << "trigger " << n;
        EXPECT_EQ(cam->FramesStarted() - started, n) << "trigger " << n;
        EXPECT_EQ(cam->Fpga(0x0A00), 0);
    }
    EXPECT_EQ(Zarvix_Trigger(h, 0xFFFF), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, full, 5), 5);
    EXPECT_EQ(Zarvix_Trigger(h, 0), S_OK);
    drain();
    const std::uint64_t held = cam->FramesStarted();
    EXPECT_FALSE(w.Wait(&w.frames, w.Frames(), 1));
    EXPECT_LE(cam->FramesStarted(), held + 1);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}

INSTANTIATE_TEST_SUITE_P(FrameCountModels, CmosFrameCountTriggerTest, ::testing::Values(0x10FE, 0x10FF, 0x1005),
                         PidTestName);

// Models without a window on the sensor (the aligned region is all zero): the whole frame at
// each resolution equals the simulated one, and a region is cut from the full window.
class CmosFixedWindowPixelsTest : public CmosRawPixelsTest {};

TEST_P(CmosFixedWindowPixelsTest, WholeFrameAndSoftwareRegionEqualTheSimulatedFrames)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents w;
    ExpectWholeFramesAtIndexOneThenZero(h, w);
    if (HasFatalFailure()) return;
    const std::uint32_t before = cam->Geometry().width;
    ASSERT_EQ(Zarvix_put_Roi(h, 400, 202, 800, 400), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    SCOPED_TRACE("region");
    ExpectPattern(h, w, 3, 400, fh - 202 - 400, 800, 400, 0);
    EXPECT_EQ(cam->Geometry().width, before) << "the sensor keeps its whole window";
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(FixedWindowModels, CmosFixedWindowPixelsTest,
                         ::testing::Values(0xB310, 0xA014, 0xF014, 0xFC15, 0x6014, 0x6B10, 0x6800, 0x6900, 0xF200,
                                           0x6201, 0x5002, 0x5003, 0xA131, 0x6131, 0xF130, 0x6130, 0xF132, 0x6122,
                                           0x6121),
                         PidTestName);

// MA312 through the library: in the software trigger mode each trigger of one frame gives
// one frame and nothing more comes; back in video mode frames flow again.
TEST(CmosPulseTriggerTest, OneFramePerSoftwareTrigger)
{
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = PlugAndOpenRaw(0xA312, &cam);
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(1024u * 768u);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {1024, 768}, 3), 3);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    int width = 0, height = 0;
    while (w.Wait(&w.frames, w.Frames(), 1)) {
    }
    while (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) {
    }
    for (int k = 0; k < 3; ++k) {
        const int seen = w.Frames();
        const std::uint64_t started = cam->FramesStarted();
        EXPECT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.Wait(&w.frames, seen, 10)) << "trigger " << k;
        EXPECT_EQ(Zarvix_PullImage(h, image.data(), 8, &width, &height), S_OK);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(1024, 768));
        ExpectNothingMoreAfterTrigger(h, w, *cam, image.data(), seen + 1, started + 1);
    }
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 0), S_OK);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {1024, 768}, 3), 3);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}

// The ROI mode of MF200 and M6201 through the library: index 1 reads an 800 x 600 window at
// the offsets from the whole sensor, equal to the simulated frames; the other row-column
// cameras have none.
class CmosRoiModePixelsTest : public CmosRawPixelsTest {};

TEST_P(CmosRoiModePixelsTest, WindowAtTheOffsetsEqualsTheSimulatedFrames)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    EXPECT_EQ(Zarvix_put_RoiMode(h, 1, 400, 200), S_OK);
    int on = 0, x = 0, y = 0;
    EXPECT_EQ(Zarvix_get_RoiMode(h, &on, &x, &y), S_OK);
    EXPECT_EQ(std::make_tuple(on, x, y), std::make_tuple(1, 400, 200));
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    ExpectPattern(h, w, 3, 400, 200, 800, 600, 0);
    EXPECT_EQ(cam->Geometry().originX, 400u);
    EXPECT_EQ(cam->Geometry().originY, 200u);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
    cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(0x5002));
    h = Zarvix_Open("0-5002");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zarvix_put_RoiMode(h, 1, 400, 200), E_NOTIMPL);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(RoiModeModels, CmosRoiModePixelsTest, ::testing::Values(0xF200, 0x6201), PidTestName);

// M6035 with another chip: the start fails and nothing reaches the sensor but the stop's
// reset word, with which the failed start closes the camera.
TEST(CmosChipCheckTest, WrongChipFailsTheStartWithNothingWritten)
{
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = PlugAndOpenRaw(0x6035, &cam);
    ASSERT_NE(h, nullptr);
    cam->WithLock([&] { usbdev::CmosSim(*cam)->chipId = 0x8244; });
    cam->ClearLog();
    LibraryEvents w;
    EXPECT_NE(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    const auto writes = cam->Writes(usbdev::SimSpace::SensorWord);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(std::make_pair(writes[0].reg, writes[0].regValue), std::make_pair(0x0Du, 1u));
    Zarvix_Close(h);
    EXPECT_EQ(cam->OpenHandles(), 0);
    usbdev::SimBus::Instance().Clear();
}

// M6035's VGA frames: whole frames at both indexes and a region cut from the whole window
// equal the simulated frames.
class CmosVgaPixelsTest : public CmosRawPixelsTest {};

TEST_P(CmosVgaPixelsTest, WholeFramesAndSoftwareRegion)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents w;
    ExpectWholeFramesAtIndexOneThenZero(h, w);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Zarvix_put_Roi(h, 200, 100, 320, 200), S_OK);
    SCOPED_TRACE("region");
    ExpectPattern(h, w, 3, 200, 480 - 100 - 200, 320, 200, 0);
    EXPECT_EQ(cam->Geometry().width, 640u) << "the sensor keeps its whole window";
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(VgaModels, CmosVgaPixelsTest, ::testing::Values(0x6035), PidTestName);

// Models of one settings group read what another stored (clamped to their own ranges);
// a model outside the group keeps its own.
TEST(CmosSharedSettingsTest, GroupMembersReadEachOthersSettingsClampedToTheirRanges)
{
    struct Case {
        std::uint16_t writer, reader, outsider;
        unsigned stored, read;
        std::uint16_t storedGain, readGain;
    };
    const Case cases[] = {{0xB121, 0xB135, 0xB124, 123456, 123456, 250, 250},
                          {0xB122, 0xB133, 0xB121, 54321, 54321, 200, 200},
                          {0xA310, 0xA312, 0xF310, 33333, 33333, 400, 400},
                          {0x1207, 0xF130, 0x6130, 120, 140, 450, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        std::shared_ptr<usbdev::SimCamera> cam;
        auto open = [&](std::uint16_t pid) {
            usbdev::RegisterCmosSimProfiles();
            cam = PlugAlone(usbdev::CmosSimProfile(pid), false);
            char id[16];
            std::snprintf(id, sizeof id, "$0-%04x", pid);
            return Zarvix_Open(id);
        };
        IZarvix* h = open(c.writer);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
        ASSERT_EQ(Zarvix_put_ExpoTime(h, c.stored), S_OK);
        ASSERT_EQ(Zarvix_put_ExpoAGain(h, c.storedGain), S_OK);
        Zarvix_Close(h);
        unsigned t = 0;
        std::uint16_t g = 0;
        h = open(c.reader);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Zarvix_get_ExpoTime(h, &t), S_OK);
        EXPECT_EQ(Zarvix_get_ExpoAGain(h, &g), S_OK);
        EXPECT_EQ(std::make_pair(t, g), std::make_pair(c.read, c.readGain));
        Zarvix_Close(h);
        h = open(c.outsider);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Zarvix_get_ExpoTime(h, &t), S_OK);
        EXPECT_NE(t, c.read) << "another group's settings";
        Zarvix_Close(h);
        usbdev::SimBus::Instance().Clear();
    }
}

// M6200's packed YUV frames, two bytes a pixel: the raw frames at both indexes equal the
// simulated frames byte for byte; a processor that never reports its state fails the start.
TEST(CmosPackedYuvTest, RawFramesAtBothIndexesAndAStartThatFails)
{
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = PlugAndOpenRaw(0x6200, &cam);
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    for (unsigned index : {1u, 0u}) {
        ASSERT_EQ(Zarvix_put_eSize(h, index), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        const int fw = index ? 800 : 1600, fh = index ? 600 : 1200;
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 2);
        std::int64_t last = -1;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1) << "index " << index;
            const std::int64_t found =
                FindWholeFrame(*cam, image, last + 1, static_cast<std::int64_t>(cam->FramesStarted()));
            EXPECT_GE(found, 0) << "index " << index << " pull " << k << " is no later simulated frame";
            if (found >= 0) last = found;
        }
        ASSERT_EQ(Zarvix_Stop(h), S_OK);
    }
    cam->WithLock([&] { usbdev::CmosSim(*cam)->socStatePolls = -1; });
    {
        // The ten rounds of polls (about six seconds) on virtual time.
        win::ScopedVirtualClock clock;
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), E_FAIL);
        EXPECT_GE(clock.clock().NowMs() - start, 6000u);
    }
    Zarvix_Close(h);
    EXPECT_EQ(cam->OpenHandles(), 0);
    usbdev::SimBus::Instance().Clear();
}

// M6200's processor sends luma bytes the library weighs as 1.164 x (Y - 16): auto exposure from
// the first-start settings (on, at most 350 ms and its 300 % as the program sets them) brings
// them to the target of 120 within its dead band of 4, and the grey picture the program shows
// is that weighed luma (within a level and a half: the weighing truncates, the picture rounds,
// and the window is not the frame). At the limits the picture reaches 255. A camera whose
// luma bytes were the high bytes of 12-bit samples (0 to 15) ran to both limits on a picture
// of mean 49.
TEST(CmosPackedYuvTest, FirstStartAutoExposureSettlesOnMidGreyAndThePictureReachesFull)
{
    win::ScopedVirtualClock clock;
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(0x6200), false);
    cam->SetNoise(false);
    IZarvix* h = OpenSimulated(0x6200);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    int on = 0;
    ASSERT_EQ(Zarvix_get_AutoExpoEnable(h, &on), S_OK);
    ASSERT_EQ(on, 1) << "auto exposure is on at first start";
    std::uint16_t minGain = 0, maxGain = 0, defaultGain = 0;
    ASSERT_EQ(Zarvix_get_ExpoAGainRange(h, &minGain, &maxGain, &defaultGain), S_OK);
    ASSERT_EQ(maxGain, 300);
    ASSERT_EQ(Zarvix_put_MaxAutoExpoTimeAGain(h, 350000, maxGain), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    const int stride = (fw * 3 + 3) & ~3;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(stride) * fh);
    const unsigned exposure = PullUntilExposureSettles(h, w, image.data(), 24, {fw, fh});
    std::uint16_t gain = 0;
    ASSERT_EQ(Zarvix_get_ExpoAGain(h, &gain), S_OK);
    EXPECT_LT(exposure, 350000u);
    EXPECT_LT(gain, maxGain);
    const auto mean = [&] {
        double sum = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < 3 * fw; ++x) sum += image[static_cast<std::size_t>(y) * stride + x];
        return sum / (3.0 * fw * fh);
    };
    EXPECT_NEAR(mean(), 120, 5.5);
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 350000), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, maxGain), S_OK);
    for (int k = 0; k <= kStaleFrames; ++k)
        ASSERT_EQ(PullOfSize(h, w, image.data(), 24, {fw, fh}), std::make_pair(fw, fh));
    EXPECT_EQ(*std::max_element(image.begin(), image.end()), 255);
    EXPECT_GT(mean(), 150);
}

// 0x1003 at its full 12-bit depth in the 48-bit colour form: the band workers run the model
// curve on every frame, whose table holds 4096 entries, and whatever sample the camera sends
// the pulled picture stays within the depth and is no black frame.
TEST(CmosWideColourThroughLibrary, SequencerSensorAtFullDepthStaysWithinItsBits)
{
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(0x1003), false);
    IZarvix* h = OpenSimulated(0x1003);
    ASSERT_NE(h, nullptr);
    ScopedClose close{h};
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RGB, 1), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(fw) * fh * 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(PullOfSize(h, w, image.data(), 48, {fw, fh}), std::make_pair(fw, fh));
        const auto [low, top] = std::minmax_element(image.begin(), image.end());
        EXPECT_LT(*top, 4096);
        EXPECT_LT(*low, *top);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
}
