// M10FC, the two-page sensor camera: bring-ups at both depths, trigger, window and stop
// against golden sequences, the worked values of the exposure and gain laws, the 12-bit read
// of a window with its four extra rows, and full 12-bit frames through the library.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model10FC.h"
#include "cmos/Model1106.h"
#include "cmos/Model110F.h"
#include "cmos/ModelB121.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"

#include <thread>

using namespace cmos;

class TwoPageTest : public CmosRigTest {
protected:
    // The last value written to page-p register pair (reg, reg + 1) since the mark.
    int Word(std::uint16_t reg, int page = 0)
    {
        const auto r = static_cast<std::uint16_t>(page << 8 | reg);
        return LastSensorWrite(r) << 8 | LastSensorWrite(static_cast<std::uint16_t>(r + 1));
    }
};

TEST_F(TwoPageTest, BringUpsTriggerWindowAndStop)
{
    auto* m = Make<CModel10FC>(0x10FC);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_10FC_0.txt");
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{100, 50, 740, 530}));
    ExpectGolden("window_10FC_roi.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_close.txt");

    m = Make<CModel10FC>(0x10FC);
    m->pixelFormat = 1;
    ASSERT_TRUE(m->TwelveBit());
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_10FC_0_12bit.txt");

    m = Make<CModel10FC>(0x10FC);
    m->triggerMode_ = 1;
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("trigger_10FC.txt");
    Mark();
    EXPECT_EQ(m->Trigger(0), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"REQ 34 0000 0000"}));
}

TEST_F(TwoPageTest, ExposureLawWorkedValues)
{
    auto* m = Make<CModel10FC>(0x10FC);
    m->put_ExpoTime(10000);
    EXPECT_EQ(Word(0x0E), 850);
    EXPECT_EQ(Word(0x0C), 282);
    EXPECT_EQ(Word(0x21), 40);
    EXPECT_EQ(LastSensorWrite(0x1D), 2);
    m->put_ExpoTime(1000000);
    EXPECT_EQ(Word(0x0C), 28235);
    EXPECT_EQ(Word(0x21), 27515);
    EXPECT_EQ(LastSensorWrite(0x1D), 1);
    m->put_Speed(0, false);
    EXPECT_EQ(m->LineTime, 1562u);
    Mark();
    m->put_ExpoTime(170000000);
    EXPECT_EQ(Word(0x0C), 62258);
    EXPECT_EQ(Word(0x0E), 0xFFFE);
    EXPECT_EQ(m->LineTime, 1562u) << "the stored line time keeps its value";
    // A speed written again without force writes nothing.
    Mark();
    m->put_Speed(0, false);
    EXPECT_TRUE(Events().empty());
}

TEST_F(TwoPageTest, GainLawWorkedValuesAndSlots)
{
    auto* m = Make<CModel10FC>(0x10FC);
    struct Case {
        std::uint16_t percent;
        int range, divisor, digital;
    };
    for (const Case& c : {Case{100, 0x55, 126, 256}, Case{430, 0xAA, 126, 256}, Case{10000, 0xAA, 12, 558}}) {
        Mark();
        m->put_ExpoAGain(c.percent);
        EXPECT_EQ(LastSensorWrite(0x1C7), c.range) << c.percent;
        EXPECT_EQ(LastSensorWrite(0xB1), c.divisor) << c.percent;
        EXPECT_EQ(Word(0xB7), c.digital) << c.percent;
    }
    EXPECT_EQ(m->QueryParam(0), 40);
    EXPECT_EQ(m->QueryParam(7), 40);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 5.5f);
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 130u);
    EXPECT_EQ(hi, 170000000u);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    m->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmax, 10000);
    EXPECT_EQ(m->put_BlackLevelHw(3), E_NOTIMPL);
}

TEST_F(TwoPageTest, TwelveBitWindowReadsFourExtraRowsAndRotatesTheWindowOnly)
{
    auto* m = Make<CModel10FC>(0x10FC);
    m->pixelFormat = 1;
    m->ApplyResolution(0);
    m->ApplyRoi(RoiRect{100, 50, 740, 530});
    m->PLModelHookA(true);
    std::vector<std::uint8_t> buffer(619520 + 64, 0xEE);
    FrameNode node;
    node.pixelFormat = 1;
    node.buffer = buffer.data();
    const RECT rect{100, 50, 740, 530};
    const std::uint64_t next = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&node, 1280, 720, &rect, nullptr, true), 1);
    usbdev::SimFrameGeometry geo;
    const std::vector<std::uint8_t> sent = cam->ExpectedFrame(next, &geo);
    ASSERT_EQ(sent.size(), 619520u); // 640 x (2 x 480 + 8)
    EXPECT_EQ(geo.originX, 100u);
    EXPECT_EQ(geo.originY, 50u);
    for (std::size_t i = 0; i < 307200; ++i) {
        const auto v = static_cast<std::uint16_t>(sent[2 * i] | sent[2 * i + 1] << 8);
        const auto r = static_cast<std::uint16_t>(v << 4 | v >> 12);
        ASSERT_EQ(buffer[2 * i] | buffer[2 * i + 1] << 8, r) << "sample " << i;
    }
    EXPECT_TRUE(std::equal(sent.begin() + 614400, sent.end(), buffer.begin() + 614400)) << "extra rows changed";
    EXPECT_EQ(buffer[619520], 0xEE) << "read past the frame";

    // A read that fails passes its result up and rotates nothing.
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    cam->FailReads(1, usbdev::SimReadFault::Stall);
    EXPECT_NE(m->ReadFrame(&node, 1280, 720, &rect, nullptr, true), 1);
}

// Full 12-bit frames are 1280 x (2 x 720 + 8) bytes: the camera object's buffer must hold
// them (a buffer of the size the camera was once given refuses every one).
TEST(TwoPageThroughLibrary, FullTwelveBitFramesStreamAndEqualThePattern)
{
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(0x10FC), false);
    cam->SetNoise(false);
    IZarvix* h = Zarvix_Open("0-10fc");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(1280u * 720u * 2u);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {1280, 720}, 5), 5);
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    EXPECT_EQ(cam->Geometry().height, 724u);
    // Noise off: every frame is the pattern; the pulled 16-bit samples are the pattern's
    // rotated left by 4 (the camera sends them rotated right).
    // The counter is read once: the camera keeps streaming while the frames are compared, and
    // a counter read per step could land on the same frame again and again.
    const std::uint64_t started = cam->FramesStarted();
    bool same = false;
    for (std::uint32_t phase = 0; phase < 64 && !same; ++phase) {
        const std::vector<std::uint8_t> f = cam->ExpectedFrame(started - 1 - phase, nullptr);
        same = f.size() >= image.size();
        for (std::size_t i = 0; i < 1280u * 720u && same; ++i) {
            const auto v = static_cast<std::uint16_t>(f[2 * i] | f[2 * i + 1] << 8);
            same = (image[2 * i] | image[2 * i + 1] << 8) == static_cast<std::uint16_t>(v << 4 | v >> 12);
        }
    }
    EXPECT_TRUE(same) << "the pulled 12-bit frame is none of the last frames sent";
    // A trigger mode gives exactly one frame a trigger.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    int width = 0, height = 0;
    while (Zarvix_PullImage(h, image.data(), 8, &width, &height) == S_OK) {
    }
    for (int k = 0; k < 3; ++k) {
        const int seen = w.Frames();
        const std::uint64_t triggered = cam->FramesStarted();
        EXPECT_EQ(Zarvix_Trigger(h, 1), S_OK);
        ASSERT_TRUE(w.Wait(&w.frames, seen, 10)) << "trigger " << k;
        EXPECT_EQ(Zarvix_PullImage(h, image.data(), 8, &width, &height), S_OK);
        ExpectNothingMoreAfterTrigger(h, w, *cam, image.data(), seen + 1, triggered + 1);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}

// The grabber's window and the caller's gain and exposure on two threads at once: the gain's
// page-1 bracket never takes a window, exposure or digital-gain write in, and the page-0
// window ends as the last one programmed.
TEST_F(TwoPageTest, GainAndExposureBesideWindowChangesKeepThePages)
{
    auto* m = Make<CModel10FC>(0x10FC);
    m->ApplyResolution(0);
    Mark();
    std::thread caller([m] {
        for (int i = 0; i < 400; ++i) {
            m->put_ExpoAGain(static_cast<std::uint16_t>(100 + 37 * (i % 200)));
            m->put_ExpoTime(1000 + 17u * static_cast<unsigned>(i));
        }
    });
    for (int i = 0; i < 400; ++i)
        m->ApplyRoi(RoiRect{2 * (i % 50), 2 * (i % 30), 2 * (i % 50) + 640, 2 * (i % 30) + 480});
    caller.join();
    m->ApplyRoi(RoiRect{100, 50, 740, 530});
    int brackets = 0;
    for (const auto& e : cam->Writes(usbdev::SimSpace::SensorWord)) {
        const auto reg = static_cast<std::uint16_t>(e.reg);
        if (reg == 0x1C7) ++brackets;
        if (reg < 0x100) continue;
        const std::uint16_t r = reg & 0xFF;
        EXPECT_TRUE(r == 0xC7 || r == 0x1D) << "page-1 write of 0x" << std::hex << r;
    }
    EXPECT_EQ(brackets, 400);
    WithState([](usbdev::CmosSimState& s) {
        const auto word = [&](std::uint16_t r) {
            return s.Sensor(r) << 8 | s.Sensor(static_cast<std::uint16_t>(r + 1));
        };
        EXPECT_EQ(word(0x02), 171);
        EXPECT_EQ(word(0x04), 64);
        EXPECT_EQ(word(0x06), 640);
        EXPECT_EQ(word(0x08), 486);
    });
}

// Raw 8-bit frames, whole and cut to a region, equal the simulated frames: the camera sends
// four rows more than the window, which the frame leaves out at its end.
TEST(TwoPageThroughLibrary, RawFramesAndRegionEqualTheSimulatedFrames)
{
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(0x10FC), false);
    IZarvix* h = Zarvix_Open("0-10fc");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    const auto expect = [&](int count, int x, int windowTop, int fw, int fh) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        std::int64_t last = -1;
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1);
            // The window's top row is the frame's first (sensor height 0: no flip of the
            // window's place).
            const std::int64_t found = FindSimulatedFrame(*cam, image, x, windowTop, fw, fh, 0, last);
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
            EXPECT_EQ(cam->Geometry().height, static_cast<std::uint32_t>(fh + 4));
            last = found;
        }
    };
    expect(3, 0, 0, 1280, 720);
    ASSERT_EQ(Zarvix_put_Roi(h, 400, 202, 800, 400), S_OK);
    // The camera object counts the region's rows from the bottom: the window starts at row
    // 720 - 202 - 400.
    expect(3, 400, 118, 800, 400);
    EXPECT_EQ(cam->Geometry().originY, 118u);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}

// A chip that never answers costs each new model its tries and pauses, and the bring-up
// goes on to the end.
TEST_F(CmosRigTest, SilentChipsCostTheirTriesAndTheBringUpsGoOn)
{
    struct Case {
        std::uint16_t pid;
        const char* probe;
        int tries;
        const char* pause;
    };
    const Case cases[] = {{0x10FC, "R10 0009", 5, "WAIT 30"},
                          {0x10FE, "R10 301E", 30, "WAIT 30"},
                          {0x1005, "R10 3382", 5, "WAIT 20"},
                          {0x1002, "R10 3000", 5, "WAIT 20"},
                          {0x1003, "R10 3000", 5, "WAIT 20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        PLHlperBase* m = nullptr;
        switch (c.pid) {
        case 0x10FC:
            m = Make<CModel10FC>(c.pid);
            break;
        case 0x10FE:
            m = Make<CModel10FE>(c.pid);
            break;
        case 0x1005:
            m = Make<CModel1005>(c.pid);
            break;
        case 0x1002:
            m = Make<CModel1002>(c.pid);
            break;
        default:
            m = Make<CModel1003>(c.pid);
            break;
        }
        WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
        dynamic_cast<CCmosModel*>(m)->ApplyResolution(0);
        const auto events = Events();
        ASSERT_GT(events.size(), static_cast<std::size_t>(2 * c.tries));
        for (int i = 0; i < c.tries; ++i) {
            EXPECT_EQ(events[2 * i], c.probe) << i;
            EXPECT_EQ(events[2 * i + 1], c.pause) << i;
        }
        EXPECT_NE(events[2 * c.tries], c.probe);
        // The bring-up reached its window and exposure.
        EXPECT_GT(events.size(), static_cast<std::size_t>(2 * c.tries + 20));
    }
}
