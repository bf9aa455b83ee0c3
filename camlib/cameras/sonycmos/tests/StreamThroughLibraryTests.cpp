// Every row of the six models through the exported C interface against the simulated
// camera: enumerate, open, stream by pull, change the ROI, switch to high bit depth,
// trigger, cool, stop and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "SonyCmosRig.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesSonyCmos.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

// The 720 x 540 models (both rows).
bool Is720(std::uint16_t pid)
{
    for (int first : {0x116E, 0x1170, 0x117E, 0x1180, 0x1176, 0x1178})
        if (pid == first || pid == first + 1) return true;
    return false;
}

// The two-mode models' minimum window width at full resolution (0: not one of them).
std::uint32_t TwoModeMinimumWidth(std::uint16_t pid)
{
    for (int first : {0x1174, 0x1172})
        if (pid == first || pid == first + 1) return 272;
    if (pid == 0x10A9 || pid == 0x10AB || pid == 0x10A8 || pid == 0x10AA) return 272;
    return pid == 0x11CE || pid == 0x11CF ? 520 : 0;
}

// The four-readout models of the second group (both rows).
bool IsFourMode(std::uint16_t pid)
{
    for (int first : {0x11C6, 0x121E, 0x121C})
        if (pid == first || pid == first + 1) return true;
    return pid == 0x11FF || pid == 0x1200;
}

// The Panasonic-SPI cameras that switch their readout for a still without a restart, but for
// 0x1158 (whose rows are consecutive): 0x107D/0x107F, 0x107C/0x107E, 0x3016/0x4016.
bool IsStillSwitchPanas(std::uint16_t pid)
{
    return pid == 0x107D || pid == 0x107F || pid == 0x107C || pid == 0x107E || pid == 0x3016 || pid == 0x4016;
}

// The models that program no region: every frame is the whole readout (both rows).
bool IsFullFrame(std::uint16_t pid)
{
    for (int first : {0x4006, 0x1110, 0x114E, 0x1150, 0x1100, 0x400C})
        if (pid == first || pid == first + 1) return true;
    // the sensor-timed serial-bus models
    for (int first : {0x4008, 0x10F8, 0x4000})
        if (pid == first || pid == first + 1) return true;
    if (pid == 0x3723 || pid == 0x4723) return true;
    // the Sony-SPI models
    for (int first : {0x4002, 0x1233})
        if (pid == first || pid == first + 1) return true;
    // the FX2 Sony-sensor models and their I2C twin
    for (int pair : {0x3731, 0x4731, 0xC312, 0xD312, 0xF312, 0x3314, 0x4314, 0x10C7, 0x10D4})
        if (pid == pair) return true;
    // the 5440 x 3648 colour model of the second group with fixed readouts
    if (pid == 0x1112 || pid == 0x1113) return true;
    // the Panasonic-SPI cameras without a window
    for (int first : {0x1104, 0x1102, 0x1158})
        if (pid == first || pid == first + 1) return true;
    // the 1920 x 1200 FPGA-port models of the second group without a window
    for (int pair : {0x1008, 0x100D, 0x1156, 0x1157, 0xE317, 0xE217})
        if (pid == pair) return true;
    return IsStillSwitchPanas(pid);
}

// The Panasonic-SPI cameras of the later FPGA revision (both rows).
bool IsLaterPanas(std::uint16_t pid)
{
    for (int first : {0x11F6, 0x11EA, 0x1215, 0x1213, 0x11F4, 0x11F2})
        if (pid == first || pid == first + 1) return true;
    return false;
}

// The Panasonic-SPI cameras with a window (both rows).
bool IsWindowedPanas(std::uint16_t pid)
{
    if (IsLaterPanas(pid)) return true;
    for (int first : {0x1184, 0x1182, 0x11F0})
        if (pid == first || pid == first + 1) return true;
    return pid == 0x106D || pid == 0x1076 || pid == 0x106B || pid == 0x1075;
}

} // namespace

class StreamThroughLibraryTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        cam = PlugAlone(usbdev::SonyCmosSimProfile(GetParam()), false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(StreamThroughLibraryTest, EnumerateOpenStreamRoiDepthTriggerCoolStopClose)
{
    const std::uint16_t pid = GetParam();
    CameraEnumRecord enumerated{};
    ASSERT_TRUE(FindEnumerated(pid, &enumerated)) << "not enumerated";
    const CameraEnumRecord* entry = &enumerated;
    IZarvix* h = Zarvix_Open(entry->id);
    ASSERT_NE(h, nullptr);
    const ModelRecord* info = nullptr;
    IZarvixInternalInternal* ii = nullptr;
    if (h->QueryInterface(IID_IZarvixInternalInternal, reinterpret_cast<void**>(&ii)) == S_OK && ii) {
        EXPECT_EQ(ii->get_ModelInfo(&info), S_OK);
        EXPECT_EQ(info, entry->model);
        ii->Release();
    }

    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    // Only the sizes of these pulls are looked at: the buffer is left unfilled, since zeroing
    // a big sensor's worth of it took a fifth of this test's time.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(fw) * fh * 6 + 4096]);
    std::uint8_t* const image = buffer.get();
    auto size = PullOfSize(h, w, image, 24, {fw, fh}, 30);
    EXPECT_EQ(size, std::make_pair(fw, fh));

    // A region of interest.
    // (0x11D2 and its colour twin 0x1114 keep a window of at least 240 x 1800 at index 0;
    // the frame is cut to the ROI.)
    const bool d2 = pid == 0x11D2 || pid == 0x11D3 || pid == 0x1114 || pid == 0x1115 ||
                    // the second group's twins of those bodies
                    pid == 0x11EE || pid == 0x11EF || pid == 0x1116 || pid == 0x1117 || pid == 0x11EC ||
                    pid == 0x11ED || pid == 0x11E6 || pid == 0x11E7,
               e0 = pid == 0x11E0 || pid == 0x11E1;
    // 0x1071/0x1070 frame each image with a word before and after; the colour model reads
    // from the sensor's first line down to the window's bottom.
    const bool i2c = pid == 0x1072 || pid == 0x107B;
    const bool framed = pid == 0x1071 || pid == 0x107A || pid == 0x1070 || pid == 0x1079 || i2c || pid == 0x1144 ||
                        pid == 0x1145 || (pid >= 0x1152 && pid <= 0x1155) || pid == 0x1007 || pid == 0x100C ||
                        pid == 0x10F6 || pid == 0x10F7 || pid == 0x100B || pid == 0x1010;
    const bool fromFirstLine = pid == 0x1070 || pid == 0x1079;
    // (The region's top reaches the camera counted from the sensor's bottom edge; 0x1072
    // keeps a window of at least 360 x 320 in its full readout.)
    // 0x11FD/0x121A keep a window of at least 120 x 1392 in their full readout, its edges on
    // 24 columns and 4 rows, and end each frame in 12 bytes.
    const bool tables = pid == 0x11FD || pid == 0x11FE || pid == 0x121A || pid == 0x121B || IsFourMode(pid);
    // 0x11DE keeps a window of at least 240 x 1800 in its full readout, its edges on 80 columns.
    const bool de = pid == 0x11DE || pid == 0x11DF ||
                    // the second group's twins of its bodies
                    pid == 0x11A0 || pid == 0x11A1 || pid == 0x11A2 || pid == 0x11A3;
    const bool b117a = pid == 0x117A || pid == 0x117B;
    // The 3040 x 2048 models keep a window at least 360 x 320 (framed ones) or 400 x 320.
    const bool b3040f = pid == 0x10F6 || pid == 0x10F7 || pid == 0x100B || pid == 0x1010;
    const bool b3040 = pid == 0x115A || pid == 0x115B || pid == 0x11CA || pid == 0x11CB || pid == 0x115C ||
                       pid == 0x115D || pid == 0x11CC || pid == 0x11CD;
    const std::uint32_t windowHeight =
        d2 || de ? 1800
                 : (fromFirstLine ? 1200 - 64
                                  : (i2c ? 320 : (tables ? 1392 : (b117a ? 304 : (b3040f || b3040 ? 320 : 128)))));
    // The 720 x 540 models keep a window at least 260 wide, and end each frame in 4 bytes.
    const bool p720 = Is720(pid);
    // The two-mode models keep a window at least 520 (0x11CE) or 272 wide at index 0, and
    // end each frame in 4 bytes.
    const bool twoMode = TwoModeMinimumWidth(pid) != 0;
    // The large-pixel models end each frame in 20 bytes.
    const bool largePixel = pid == 0x1205 || pid == 0x1206 || pid == 0x1203 || pid == 0x1204;
    // 0x1201 keeps a window at least 320 wide in its full readout.
    // The 1280 x 960 I2C models keep one at least 320 x 120 at full size.
    const bool i2c1280 = pid == 0x110D || pid == 0x110E || pid == 0x11F8 || pid == 0x11F9 || pid == 0x1162 ||
                         pid == 0x10C1 || pid == 0x10CE || pid == 0x1007 || pid == 0x100C || pid == 0x1163;
    // The 2.9 um 1920 x 1080 models keep one at least 320 x 120; 0x117A one at least 400 x 304.
    const bool i2c1080 = pid >= 0x115E && pid <= 0x1161;
    const bool wide320 = de || pid == 0x1201 || pid == 0x1202 || i2c1280 || i2c1080;
    const std::uint32_t windowWidth =
        i2c ? 360
            : (tables ? 288
                      : (p720 ? 260
                              : (twoMode ? TwoModeMinimumWidth(pid)
                                         : (wide320 ? 320 : (b117a ? 400 : (b3040f ? 360 : (b3040 ? 400 : 256)))))));
    // The Panasonic-SPI models read 20 rows beyond a window of at least 240 rows, and the
    // mode's whole frame in high bit depth.
    const bool later = IsLaterPanas(pid);
    const bool panas = IsWindowedPanas(pid);
    // Models that program no region read the whole frame whatever is asked; the library
    // cuts the region from it.
    const bool fullFrame = IsFullFrame(pid);
    // 0x1064/0x1063 read the window's rows alone (at least 240 in 8-bit, as asked in HBD).
    const bool b1064 = pid == 0x1064 || pid == 0x1068 || pid == 0x1063 || pid == 0x1067;
    // 0x1168/0x11C8 too, and their window keeps the region's size in HBD.
    const bool b1168 = pid == 0x1168 || pid == 0x1169 || pid == 0x11C8 || pid == 0x11C9;
    const std::pair<int, int> region{256, 128};
    EXPECT_EQ(Zarvix_put_Roi(h, 64, 64, 256, 128), S_OK);
    size = PullOfSize(h, w, image, 24, region, 30);
    EXPECT_EQ(size, region);
    if (!fullFrame) {
        EXPECT_EQ(cam->Fpga(0xA400), b1064 || b1168 ? 240u : (panas ? 260u : windowHeight + (e0 ? 12 : 0)));
    }

    // High bit depth: two bytes a sample on the wire.
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    size = PullOfSize(h, w, image, 24, region, 30);
    EXPECT_EQ(size, region);
    EXPECT_EQ(cam->Fpga(0x0200), 1);
    const std::uint32_t extra =
        e0 ? 12 * 256 * 2 + 12
           : (d2 || largePixel
                  ? 20
                  : (framed ? 8 : (tables ? 12 : (p720 || twoMode || wide320 || b117a || b3040 ? 4 : 68))));
    const std::uint32_t frameBytes =
        fullFrame ? static_cast<std::uint32_t>(fw * fh * 2 + 4)
                  : (panas ? 4640u * 3526u * 2u + (later ? 20u : 4u) : windowWidth * windowHeight * 2u + extra);
    EXPECT_EQ(cam->FrameLength(), b1064 ? 288u * 128u * 2u + 4u : (b1168 ? 288u * 240u * 2u + 4u : frameBytes));

    // Cooling, on the models with a cooler.
    const bool cooled = (entry->model->flags & FLAG_TEC_ONOFF) != 0;
    if (cooled) {
        EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_COOLER_ON, 1), S_OK);
        EXPECT_EQ(cam->Fpga(0x2700), 1);
    }

    // Models without a trigger input stream on: more frames of the region.
    if (!(entry->model->flags & FLAG_TRIGGER1)) {
        for (int k = 0; k < kKeepsComingFrames; ++k)
            ASSERT_EQ(PullOfSize(h, w, image, 24, region, 30), region) << "frame " << k;
        EXPECT_EQ(Zarvix_Stop(h), S_OK);
        EXPECT_EQ(cam->OpenHandles(), 0);
        Zarvix_Close(h);
        return;
    }

    // Single-frame trigger, the first one sent the moment the mode change returns: exactly
    // one frame a trigger, counted over twenty triggers, and nothing more after them.
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    const int afterChange = w.Frames();
    const std::uint64_t startedAtChange = cam->FramesStarted();
    // Models limited to single triggers refuse a count; the others take one.
    if (entry->model->flags & FLAG_TRIGGER_SINGLE) {
        EXPECT_EQ(Zarvix_Trigger(h, 2), E_INVALIDARG);
    }
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const int seen = w.Frames();
        ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.WaitMore(seen)) << "the trigger brought no frame";
        int width = 0, height = 0;
        ASSERT_EQ(Zarvix_PullImage(h, image, 24, &width, &height), S_OK);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(256, 128));
    }
    {
        // The library waits at the camera for data with nothing to deliver (a camera sending
        // frames on its own would fill that read at once), the camera started one frame a
        // trigger, and no event came beyond one a trigger.
        EXPECT_TRUE(w.WaitUntil([&] { return cam->ReadsWaitingForData() > 0; }))
            << "the library keeps no read waiting at the camera";
        EXPECT_EQ(cam->FramesStarted(), startedAtChange + 20) << "the camera started a frame without a trigger";
        const int seen = w.Frames();
        EXPECT_EQ(seen, afterChange + 20) << "a frame came without a trigger";
        int width = 0, height = 0;
        EXPECT_NE(Zarvix_PullImage(h, image, 24, &width, &height), S_OK) << "nothing is left to pull";
    }

    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    if (cooled) {
        EXPECT_EQ(cam->Fpga(0x2700), 0);
    }
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(
    AllRows, StreamThroughLibraryTest,
    ::testing::Values(0x11E0, 0x11E1, 0x11D2, 0x11D3, 0x124D, 0x124E, 0x1249, 0x124A, 0x1245, 0x1246, 0x1241, 0x1242,
                      0x1071, 0x107A, 0x1070, 0x1079, 0x1072, 0x107B, 0x106D, 0x1076, 0x106B, 0x1075, 0x11F6, 0x11F7,
                      0x11EA, 0x11EB, 0x11FD, 0x11FE, 0x121A, 0x121B, 0x1114, 0x1115, 0x116E, 0x116F, 0x1170, 0x1171,
                      0x117E, 0x117F, 0x1180, 0x1181, 0x1144, 0x1145, 0x11CE, 0x11CF, 0x1174, 0x1175, 0x10A9, 0x10AB,
                      0x1172, 0x1173, 0x10A8, 0x10AA, 0x1205, 0x1206, 0x1203, 0x1204, 0x4006, 0x4007, 0x1152, 0x1153,
                      0x1154, 0x1155, 0x1110, 0x1111, 0x114E, 0x114F, 0x11DE, 0x11DF, 0x1201, 0x1202,
                      // the serial-bus models
                      0x110D, 0x110E, 0x11F8, 0x11F9, 0x1150, 0x1151, 0x1100, 0x1101, 0x400C, 0x400D,
                      // the sensor-timed serial-bus models
                      0x3723, 0x4723, 0x4008, 0x4009, 0x10F8, 0x10F9, 0x4000, 0x4001,
                      // the Sony-SPI models
                      0x4002, 0x4003, 0x1233, 0x1234,
                      // the Sony-I2C models of the second group
                      0x1162, 0x1163, 0x1176, 0x1177, 0x1178, 0x1179, 0x115E, 0x115F, 0x1160, 0x1161, 0x117A, 0x117B,
                      0x10C1, 0x10CE, 0x1007, 0x100C, 0x10F6, 0x10F7, 0x100B, 0x1010, 0x115A, 0x115B, 0x11CA, 0x11CB,
                      0x115C, 0x115D, 0x11CC, 0x11CD, 0x11C6, 0x11C7, 0x121E, 0x121F, 0x11FF, 0x1200, 0x121C, 0x121D,
                      // the Panasonic-SPI models of the second group
                      0x1104, 0x1105, 0x1102, 0x1103, 0x1184, 0x1185, 0x1182, 0x1183, 0x11F0, 0x11F1, 0x1215, 0x1216,
                      0x1213, 0x1214, 0x11F4, 0x11F5, 0x11F2, 0x11F3, 0x1158, 0x1159, 0x107D, 0x107F, 0x107C, 0x107E,
                      0x3016, 0x4016, 0x1064, 0x1068, 0x1063, 0x1067, 0x1168, 0x1169, 0x11C8, 0x11C9),
    PidTestName);

// The cooled FPGA-port models of the second group.
INSTANTIATE_TEST_SUITE_P(GroupBCooledRows, StreamThroughLibraryTest,
                         ::testing::Values(0x124F, 0x1250, 0x124B, 0x124C, 0x1247, 0x1248, 0x1243, 0x1244, 0x11EE,
                                           0x11EF, 0x1116, 0x1117),
                         PidTestName);

// The 5440 x 3648 FPGA-port models of the second group.
INSTANTIATE_TEST_SUITE_P(GroupB5440Rows, StreamThroughLibraryTest,
                         ::testing::Values(0x11A0, 0x11A1, 0x11A2, 0x11A3, 0x11EC, 0x11ED, 0x11E6, 0x11E7, 0x1112,
                                           0x1113),
                         PidTestName);

class ModeByteThroughLibraryTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        cam = PlugAlone(usbdev::SonyCmosSimProfile(GetParam()), false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // The logged events without the pauses (real time here).
    std::vector<std::string> Writes()
    {
        std::vector<std::string> out;
        for (auto& e : RenderSonyCmosLog(cam->Log(), 0, 0))
            if (e.rfind("WAIT", 0) != 0) out.push_back(e);
        return out;
    }
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(ModeByteThroughLibraryTest, FlushEndsWithTheLatchAndTheModeByteFollowsAutoExposure)
{
    const std::uint16_t pid = GetParam();
    IZarvix* h = OpenSimulated(pid);
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    const bool d2 = pid == 0x11D2;
    const std::string modeRegister = pid == 0x11E0 || d2 ? "EA00" : "B600";

    // The grabber keeps writing exposure groups meanwhile; only the pulse and the mode
    // register are looked at.
    cam->ClearLog();
    Zarvix_Flush(h);
    auto ev = Writes();
    const std::string pulseOn = d2 ? "F E800 = 0000" : "F B200 = 0001";
    const std::string pulseOff = d2 ? "F E800 = 0001" : "F B200 = 0000";
    auto on = std::find(ev.rbegin(), ev.rend(), pulseOn);
    ASSERT_NE(on, ev.rend());
    EXPECT_NE(std::find(ev.rbegin(), on, pulseOff), on);

    cam->ClearLog();
    EXPECT_EQ(Zarvix_put_AutoExpoEnable(h, 1), S_OK);
    ev = Writes();
    std::string lastMode;
    for (const std::string& e : ev)
        if (e.rfind("F " + modeRegister, 0) == 0) lastMode = e;
    EXPECT_EQ(lastMode, "F " + modeRegister + " = 0001");

    cam->ClearLog();
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    ev = Writes();
    std::string last;
    for (const std::string& e : ev)
        if (e.rfind("F " + modeRegister, 0) == 0) last = e;
    EXPECT_EQ(last, "F " + modeRegister + " = 0000");

    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(FirstRows, ModeByteThroughLibraryTest, ::testing::Values(0x11E0, 0x11D2, 0x124D, 0x1245),
                         PidTestName);

// Raw frames pulled through the C interface are the simulated camera's frames pixel for
// pixel: the whole sensor, then a region whose window the sensor crops (the pattern is
// fixed to the sensor, so a wrong origin or a shifted row shows); the whole-sensor frames
// several in a row, each a later frame than the one before.
class RawPixelsThroughLibraryTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        // Small frames come at the camera's own rate: unpaced, more frames than the
        // simulator remembers would pass while one waits in the queue.
        cam = PlugAlone(usbdev::SimProfileFor(GetParam()), Is720(GetParam()));
        // The models' own pauses (restarts, settling) pass at once; paced frames keep the
        // real clock their pace is measured by.
        if (!Is720(GetParam())) clock.emplace();
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }

    // Pulls `count` frames of w x h; each must be a later simulated frame than the last,
    // cut from the camera's window at the region's place.
    // `sensorHeight` > 0: the region's top reaches the camera counted from the bottom of that
    // height (the window's top row is sensorHeight - y - h). `bytes`: of a sample, as sent.
    void ExpectPattern(IZarvix* h, LibraryEvents& w, int count, int roiX, int roiY, int fw, int fh, int sensorHeight,
                       int bytes = 1)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * bytes);
        std::int64_t last = searchFrom_ - 1;
        for (int k = 0; k < count; ++k) {
            auto got = PullOfSize(h, w, image.data(), 8, {fw, fh}, 30);
            ASSERT_EQ(got, std::make_pair(fw, fh));
            // Frames sent before a switch of depth have other samples and are passed over.
            const std::int64_t found = FindFrameHolding(
                *cam, image.data(), fw, fh, bytes, last + 1, static_cast<std::int64_t>(cam->FramesStarted()),
                [&](const usbdev::SimFrameGeometry& geo, std::int64_t* dx, std::int64_t* dy) {
                    // A model that programs no window sends its whole readout, wherever the
                    // readout lies on the sensor (the fixed windows of the 5440 x 3648 colour
                    // pair do not start at its corner): the image's place is the readout's own.
                    const bool readout = IsFullFrame(GetParam());
                    *dx = roiX - (readout ? 0 : static_cast<std::int64_t>(geo.originX));
                    // The window's first sensor row, and where it lies in the frame sent.
                    const std::int64_t windowTop = sensorHeight > 0 ? sensorHeight - roiY - fh : roiY;
                    *dy = windowTop - (readout ? 0 : std::int64_t{geo.originY});
                    return true;
                });
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
            last = found;
        }
        searchFrom_ = last + 1;
    }
    // Called just before a change: no frame begun before it can be one the change brings.
    void BeforeChange() { searchFrom_ = static_cast<std::int64_t>(cam->FramesStarted()); }
    // The region the tests take: inside the sensor, on every model's steps (its top counted
    // from the bottom edge too), and above every minimum.
    struct Region {
        int x, y, w, h;
    };
    static Region RegionFor(int fw, int fh)
    {
        return fw >= 1200 && fh >= 602 ? Region{400, 202, 800, 400} : Region{200, 100, 400, 300};
    }
    // Opens the camera, asks for raw frames and starts pulling; null on a failure.
    // `beforeStart` (when given) sets the camera up between the open and the start.
    IZarvix* StartRaw(LibraryEvents& w, int* fw, int* fh, const std::function<bool(IZarvix*)>& beforeStart = {})
    {
        IZarvix* h = OpenSimulated(GetParam());
        if (!h) return nullptr;
        if (Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) != S_OK || (beforeStart && !beforeStart(h)) ||
            Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w) != S_OK ||
            Zarvix_get_Size(h, fw, fh) != S_OK) {
            Zarvix_Close(h);
            return nullptr;
        }
        return h;
    }
    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> cam;
    // Where the next search for a pulled frame starts: frames only move forward.
    std::int64_t searchFrom_ = 0;
};

TEST_P(RawPixelsThroughLibraryTest, WholeSensorAndRegionEqualTheSimulatedFrames)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh);
    ASSERT_NE(h, nullptr);
    ExpectPattern(h, w, 3, 0, 0, fw, fh, 0);
    const Region r = RegionFor(fw, fh);
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Roi(h, r.x, r.y, r.w, r.h), S_OK);
    // The region's top reaches the camera counted from the sensor's bottom edge; the
    // colour 0x1070 reads from the sensor's first line down to the window's bottom. A model
    // that programs no window sends the whole readout, and the library cuts the same rows.
    ExpectPattern(h, w, 1, r.x, r.y, r.w, r.h, fh);
    if (IsFullFrame(GetParam())) {
        EXPECT_EQ(cam->Geometry().width, static_cast<std::uint32_t>(fw));
        EXPECT_EQ(cam->Geometry().height, static_cast<std::uint32_t>(fh));
    } else {
        EXPECT_GT(cam->Geometry().originX + cam->Geometry().originY, 0u) << "the window is where the region is";
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

// Frames keep coming after each change, each one a later simulated frame, pixel for pixel.
TEST_P(RawPixelsThroughLibraryTest, FramesKeepComingAfterEachChange)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh);
    ASSERT_NE(h, nullptr);
    {
        SCOPED_TRACE("after the start");
        ExpectPattern(h, w, kKeepsComingFrames, 0, 0, fw, fh, 0);
    }

    // Two bytes a sample on the wire: more frames come.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(fw) * fh * 2);
    for (int k = 0; k < kKeepsComingFrames; ++k) {
        ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {fw, fh}, 30), std::make_pair(fw, fh)) << "pull " << k;
    }
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    // And back: the pattern again.
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    {
        SCOPED_TRACE("back at one byte a sample");
        ExpectPattern(h, w, kKeepsComingFrames, 0, 0, fw, fh, 0);
    }

    // A region: frames of it, each cut from the sensor at the region's place.
    const Region r = RegionFor(fw, fh);
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Roi(h, r.x, r.y, r.w, r.h), S_OK);
    ExpectPattern(h, w, kKeepsComingFrames, r.x, r.y, r.w, r.h, fh);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(ReferenceAndCropModels, RawPixelsThroughLibraryTest,
                         ::testing::Values(0x1146, 0x124D, 0x1241, 0x1071, 0x1070, 0x1072, 0x106D, 0x11F6, 0x11FD,
                                           0x121A, 0x1114, 0x116E, 0x1170, 0x117E, 0x1180, 0x1144, 0x11CE, 0x1174,
                                           0x10A9, 0x1172, 0x10A8, 0x1205, 0x1203, 0x1152, 0x1154, 0x4006, 0x1110,
                                           0x114E, 0x11DE, 0x1201,
                                           // the serial-bus models
                                           0x110D, 0x11F8, 0x1150, 0x1100, 0x400C,
                                           // the sensor-timed serial-bus models
                                           0x3723, 0x4008, 0x10F8, 0x4000,
                                           // the Sony-SPI models
                                           0x4002, 0x1233,
                                           // the Sony-I2C models of the second group
                                           0x1162, 0x1163, 0x1176, 0x1178, 0x115E, 0x1160, 0x117A, 0x10C1, 0x1007,
                                           0x10F6, 0x100B, 0x115A, 0x11CA, 0x115C, 0x11CC, 0x11C6, 0x11C7, 0x121E,
                                           0x121F, 0x11FF, 0x1200, 0x121C, 0x121D,
                                           // the Panasonic-SPI models of the second group
                                           0x1104, 0x1102, 0x1184, 0x1182, 0x11F0, 0x1215, 0x1213, 0x11F4, 0x11F2,
                                           0x1158, 0x107D, 0x107C, 0x3016, 0x1064, 0x1063, 0x1168, 0x11C8),
                         PidTestName);

// A mono camera at its 8-bit output queues frame buffers of one byte a pixel; its raw samples
// set to two bytes while the stream runs must still land whole (they overran those buffers).
class RawDepthThroughLibraryTest : public RawPixelsThroughLibraryTest {};

TEST_P(RawDepthThroughLibraryTest, DepthSetWhileStreamingGoesOnAtTheNewDepth)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh, [](IZarvix* z) { return Zarvix_put_Option(z, ZARVIX_OPTION_RGB, 3) == S_OK; });
    ASSERT_NE(h, nullptr);
    ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    {
        SCOPED_TRACE("two bytes a sample");
        ExpectPattern(h, w, 20, 0, 0, fw, fh, 0, 2);
    }
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    {
        SCOPED_TRACE("back at one byte");
        ExpectPattern(h, w, 20, 0, 0, fw, fh, 0);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(MonoModels, RawDepthThroughLibraryTest, ::testing::Values(0x124D, 0x1071), PidTestName);

// The cooled FPGA-port models of the second group.
INSTANTIATE_TEST_SUITE_P(GroupBCooledRows, RawPixelsThroughLibraryTest,
                         ::testing::Values(0x124F, 0x124B, 0x1247, 0x1243, 0x11EE, 0x1116), PidTestName);
INSTANTIATE_TEST_SUITE_P(GroupB5440Rows, RawPixelsThroughLibraryTest, ::testing::Values(0x11EC, 0x11E6), PidTestName);
// The 1440 x 1080 model of the second group with I/O lines (its full readout counts rows from
// the sensor's bottom edge).
INSTANTIATE_TEST_SUITE_P(GroupBIoRows, RawPixelsThroughLibraryTest, ::testing::Values(0x120B, 0x120C), PidTestName);
// The 1920 x 1200 FPGA-port models of the second group.
INSTANTIATE_TEST_SUITE_P(GroupB1920Rows, RawPixelsThroughLibraryTest,
                         ::testing::Values(0x119C, 0x100A, 0x1009, 0x1008, 0x11C2, 0x1156, 0xE317), PidTestName);

// Transfers cut short or split in the middle of frames while the blocks are read straight
// into the frame: the frame they break is read again from the blocks already on their way,
// or dropped, and every frame pulled is a later simulated frame, pixel for pixel.
class BrokenTransfersThroughLibraryTest : public RawPixelsThroughLibraryTest {};

TEST_P(BrokenTransfersThroughLibraryTest, FramesPulledAroundLostAndSplitTransfersAreWhole)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    // Auto exposure held: the frames it re-times while settling are not the ones counted here.
    IZarvix* h = StartRaw(w, &fw, &fh, [](IZarvix* z) { return Zarvix_put_AutoExpoEnable(z, 0) == S_OK; });
    ASSERT_NE(h, nullptr);
    ExpectPattern(h, w, 2, 0, 0, fw, fh, 0);
    // Counted in reads from now (a frame is a dozen or more): a transfer cut short with the
    // rest of its frame lost, one split in two, and one more cut short.
    const std::uint64_t before = cam->FramesStarted();
    cam->TruncateRead(5, 1000);
    cam->SplitRead(30, 4000);
    cam->TruncateRead(50, 100);
    ExpectPattern(h, w, 12, 0, 0, fw, fh, 0);
    // The frame whose reads were on their way when the breaks were planned may be the first
    // of the twelve; every later one began after.
    EXPECT_GE(cam->FramesStarted() - before, 11u);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(ReferenceAndMono, BrokenTransfersThroughLibraryTest, ::testing::Values(0x1146, 0x124D),
                         PidTestName);

// A long exposure of the Panasonic-SPI models through the C interface: one frame per
// trigger, realigned by its trailer byte, the pattern from the image's first row.
class LongExposureThroughLibraryTest : public RawPixelsThroughLibraryTest {};

TEST_P(LongExposureThroughLibraryTest, DeliversThePatternFromItsFirstRow)
{
    // Footer 10 at the full readout in 8-bit: the image starts 8 rows in (the trailer byte
    // of the first revision), or 5 (the footer word of the later one).
    const bool later = IsLaterPanas(GetParam());
    if (later)
        cam->SetFpga(0xE200, 10);
    else
        cam->WithLock([&] { usbdev::SonyCmosPanasSim(*cam)->footer = 10; });
    const int late = later ? 5 : 8;
    // In the trigger mode with a 6 s exposure from the start, so no video frame and no
    // trigger-mode restart meets the triggers.
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh, [](IZarvix* cam) {
        return Zarvix_put_ExpoTime(cam, 6000000) == S_OK && Zarvix_put_Option(cam, ZARVIX_OPTION_TRIGGER, 1) == S_OK;
    });
    ASSERT_NE(h, nullptr);
    for (int k = 0; k < 2; ++k) {
        // A trigger sent while the start-up still reprograms the camera can be lost: it is
        // sent again until a frame comes.
        bool came = false;
        for (int attempt = 0; attempt < 5 && !came; ++attempt) {
            const int seen = w.Frames();
            ASSERT_EQ(Zarvix_Trigger(h, 1), S_OK);
            came = w.WaitMore(seen, 5);
        }
        ASSERT_TRUE(came) << "trigger " << k;
        EXPECT_EQ(cam->Fpga(0xB600), 1) << "the long-exposure path";
        ExpectPattern(h, w, 1, 0, late, fw, fh, 0);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(PanasonicRows, LongExposureThroughLibraryTest,
                         ::testing::Values(0x106D, 0x106B, 0x11F6, 0x11EA,
                                           // the second group's
                                           0x1184, 0x1182, 0x11F0, 0x1215, 0x1213, 0x11F4, 0x11F2),
                         PidTestName);

// The two-mode models through the C interface: a still at the other index is the camera's
// frame of that readout, pixel for pixel, and the preview goes on after it; 0x10A9's reduced
// preview switches between bin and skip and keeps streaming.
class TwoModeStillThroughLibraryTest : public RawPixelsThroughLibraryTest {
protected:
    void SetUp() override
    {
        RawPixelsThroughLibraryTest::SetUp();
        // At the camera's own rate: unpaced, the frames a pull is checked against could have
        // passed out of what the simulator remembers. The pace is kept on the real clock (on
        // the virtual one it passes at once, and a still at the other readout was missed on a
        // loaded machine).
        cam->SetPacing(true);
        clock.reset();
    }
    // True when the w x h image is a whole frame the camera sent at one byte a sample. The
    // newest frames first: the still was just read.
    bool IsWholeSimFrame(const std::vector<std::uint8_t>& image, std::uint32_t w, std::uint32_t h)
    {
        return FindFrameHolding(
                   *cam, image.data(), static_cast<int>(w), static_cast<int>(h), 1, 0,
                   static_cast<std::int64_t>(cam->FramesStarted()),
                   [&](const usbdev::SimFrameGeometry& geo, std::int64_t* dx, std::int64_t* dy) {
                       *dx = *dy = 0;
                       return geo.width == w && geo.height == h;
                   },
                   true) >= 0;
    }
};

TEST_P(TwoModeStillThroughLibraryTest, StillAtTheOtherIndexThenThePreviewGoesOn)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);

    const int seen = w.Stills();
    ASSERT_EQ(Zarvix_Snap(h, 1), S_OK);
    ASSERT_TRUE(w.WaitStill(seen));
    std::vector<std::uint8_t> still(static_cast<std::size_t>(fw) * fh);
    int sw = 0, sh = 0;
    ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
    EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(fw / 2, fh / 2));
    EXPECT_TRUE(IsWholeSimFrame(still, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh)));
    {
        SCOPED_TRACE("the preview after the still");
        ExpectPattern(h, w, 10, 0, 0, fw, fh, 0);
    }

    // The reduced readout as the preview (0x10A9 in skip, then bin, then skip again).
    ASSERT_EQ(Zarvix_Stop(h), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    {
        SCOPED_TRACE("the reduced preview");
        ExpectPattern(h, w, 10, 0, 0, fw / 2, fh / 2, 0);
    }
    if (GetParam() == 0x10A9) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode);
            ASSERT_EQ(Zarvix_put_Mode(h, mode), S_OK);
            EXPECT_EQ(cam->Sensor(0x020D), mode ? 0x11 : 0x12);
            EXPECT_EQ(cam->Fpga(0x8000), mode ? 368 : 736);
            ExpectPattern(h, w, 10, 0, 0, fw / 2, fh / 2, 0);
        }
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(TwoModeRows, TwoModeStillThroughLibraryTest,
                         ::testing::Values(0x11CE, 0x1174, 0x10A9, 0x1172, 0x10A8,
                                           // the sensor-timed serial-bus models
                                           0x3723, 0x10F8, 0x4000),
                         PidTestName);

// The Sony-SPI models through the C interface: a still at each other index is the camera's
// whole frame of that readout, pixel for pixel (0x4002's the second after its switch), the
// sensor is back at the preview's readout after it, and the preview goes on.
class SonySpiStillThroughLibraryTest : public TwoModeStillThroughLibraryTest {};

TEST_P(SonySpiStillThroughLibraryTest, StillsAtTheOtherIndexesThenThePreviewGoesOn)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectPattern(h, w, 3, 0, 0, fw, fh, 0);
    unsigned indexes = GetParam() == 0x1233 || GetParam() == 0x1158 || IsStillSwitchPanas(GetParam()) ? 3 : 2;
    if (GetParam() == 0x1168 || GetParam() == 0x11C8) indexes = 5;
    for (unsigned index = 1; index < indexes; ++index) {
        SCOPED_TRACE(index);
        int rw = 0, rh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, index, &rw, &rh), S_OK);
        const int seen = w.Stills();
        ASSERT_EQ(Zarvix_Snap(h, index), S_OK);
        ASSERT_TRUE(w.WaitStill(seen));
        std::vector<std::uint8_t> still(static_cast<std::size_t>(fw) * fh);
        int sw = 0, sh = 0;
        ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
        EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(rw, rh));
        EXPECT_TRUE(IsWholeSimFrame(still, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh)));
        EXPECT_EQ(cam->Fpga(0x2000), 0) << "the preview's readout again";
        SCOPED_TRACE("the preview after the still");
        ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(SonySpiRows, SonySpiStillThroughLibraryTest, ::testing::Values(0x4002, 0x1233), PidTestName);

// The other multi-readout models of the FPGA-port group through the C interface: a still at
// each other index is a whole frame the camera sent at that readout, pixel for pixel, and the
// preview at index 0 goes on after it.
class OtherIndexStillThroughLibraryTest : public TwoModeStillThroughLibraryTest {};

TEST_P(OtherIndexStillThroughLibraryTest, StillsAtEachOtherIndexThenThePreviewGoesOn)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectPattern(h, w, 3, 0, 0, fw, fh, 0);
    const int indexes = Zarvix_get_ResolutionNumber(h);
    ASSERT_GE(indexes, 2);
    for (int index = 1; index < indexes; ++index) {
        SCOPED_TRACE(index);
        int rw = 0, rh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, static_cast<unsigned>(index), &rw, &rh), S_OK);
        const int seen = w.Stills();
        ASSERT_EQ(Zarvix_Snap(h, static_cast<unsigned>(index)), S_OK);
        ASSERT_TRUE(w.WaitStill(seen));
        std::vector<std::uint8_t> still(static_cast<std::size_t>(fw) * fh);
        int sw = 0, sh = 0;
        ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
        EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(rw, rh));
        EXPECT_TRUE(IsWholeSimFrame(still, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh)));
        SCOPED_TRACE("the preview after the still");
        ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(FpgaPortRows, OtherIndexStillThroughLibraryTest,
                         ::testing::Values(0x1201, 0x11DE, 0x1110, 0x114E), PidTestName);
// The 1920 x 1200 model of the second group that changes readout for stills.
INSTANTIATE_TEST_SUITE_P(GroupB1920StillRows, OtherIndexStillThroughLibraryTest, ::testing::Values(0x1156, 0x1157),
                         PidTestName);

// The FX2 Sony-sensor rows and their I2C twin through the C interface: the whole readout and
// a region cut from it equal the simulated frames pixel for pixel, the high-bit-depth readout
// where the camera has one, a still at each other readout, and the preview after each change.
class Fx2ThroughLibraryTest : public TwoModeStillThroughLibraryTest {};

TEST_P(Fx2ThroughLibraryTest, StreamRegionDepthAndStillsThenStop)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh);
    ASSERT_NE(h, nullptr);
    ExpectPattern(h, w, 10, 0, 0, fw, fh, 0);
    const int preview = GetParam() == 0xF312 ? 1 : 0;
    int pw = 0, ph = 0;
    ASSERT_EQ(Zarvix_get_Resolution(h, static_cast<unsigned>(preview), &pw, &ph), S_OK);
    EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(pw, ph)) << "the readout the camera starts at";

    const Region r = RegionFor(fw, fh);
    BeforeChange();
    ASSERT_EQ(Zarvix_put_Roi(h, r.x, r.y, r.w, r.h), S_OK);
    ExpectPattern(h, w, 5, r.x, r.y, r.w, r.h, fh);
    EXPECT_EQ(cam->Geometry().width, static_cast<std::uint32_t>(fw)) << "the whole readout on the wire";
    // The region is cut by the library from the whole readout, so a frame the camera began
    // before the region was dropped may come whole once it is: frames only move forward.
    ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, fw, fh), S_OK);
    ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);

    const bool wide = GetParam() == 0x3731 || GetParam() == 0x4731 || GetParam() == 0x10C7 || GetParam() == 0x10D4;
    if (wide) {
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
        std::vector<std::uint8_t> wideImage(static_cast<std::size_t>(fw) * fh * 2);
        for (int k = 0; k < 5; ++k)
            ASSERT_EQ(PullOfSize(h, w, wideImage.data(), 16, {fw, fh}, 30), std::make_pair(fw, fh)) << k;
        EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
        BeforeChange();
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
        ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);
    }
    ASSERT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

// The I2C twin does not change its readout for a still (its PrepareResolution does nothing).
class Fx2StillThroughLibraryTest : public Fx2ThroughLibraryTest {};

TEST_P(Fx2StillThroughLibraryTest, StillAtEachOtherReadoutThenThePreviewGoesOn)
{
    IZarvix* h = OpenSimulated(GetParam());
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectPattern(h, w, 3, 0, 0, fw, fh, 0);
    const int indexes = Zarvix_get_ResolutionNumber(h);
    const int preview = GetParam() == 0xF312 ? 1 : 0;
    for (int index = 0; index < indexes; ++index) {
        if (index == preview) continue;
        SCOPED_TRACE(index);
        int rw = 0, rh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, static_cast<unsigned>(index), &rw, &rh), S_OK);
        const int seen = w.Stills();
        ASSERT_EQ(Zarvix_Snap(h, static_cast<unsigned>(index)), S_OK);
        ASSERT_TRUE(w.WaitStill(seen));
        std::vector<std::uint8_t> still(static_cast<std::size_t>(2048) * 1536);
        int sw = 0, sh = 0;
        ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
        EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(rw, rh));
        EXPECT_TRUE(IsWholeSimFrame(still, static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh)));
        SCOPED_TRACE("the preview after the still");
        ExpectPattern(h, w, 5, 0, 0, fw, fh, 0);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

// The 8-bit cameras stop with register 13 = 1, which is also the shutter offset's high byte:
// exposures whose offset lies in 256..511 (near 30 ms at every speed) keep the stream going.
TEST_P(Fx2ThroughLibraryTest, ExposuresWithAShutterOffsetAbove255KeepStreaming)
{
    LibraryEvents w;
    int fw = 0, fh = 0;
    IZarvix* h = StartRaw(w, &fw, &fh);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 2);
    for (unsigned us = 10000; us <= 60000; us += 2000) {
        SCOPED_TRACE(us);
        ASSERT_EQ(Zarvix_put_ExpoTime(h, us), S_OK);
        for (int k = 0; k < 2; ++k) ASSERT_EQ(PullOfSize(h, w, image.data(), 8, {fw, fh}, 30), std::make_pair(fw, fh));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Fx2Rows, Fx2ThroughLibraryTest,
                         ::testing::Values(0x3731, 0x4731, 0xC312, 0xD312, 0xF312, 0x3314, 0x4314, 0x10C7, 0x10D4),
                         PidTestName);
INSTANTIATE_TEST_SUITE_P(Fx2Rows, Fx2StillThroughLibraryTest,
                         ::testing::Values(0x3731, 0x4731, 0xC312, 0xD312, 0xF312, 0x3314, 0x4314), PidTestName);
// The Panasonic-SPI cameras that switch their readout for a still.
INSTANTIATE_TEST_SUITE_P(PanasonicStillRows, SonySpiStillThroughLibraryTest,
                         ::testing::Values(0x1158, 0x107D, 0x107C, 0x3016, 0x1168, 0x11C8), PidTestName);
