// Models 0x1071 and 0x1070 on the simulated camera under virtual time: the bring-up and
// setter sequences, the exposure, line-length, gain, black-level and ROI arithmetic, the
// framed frame read (pixels compared with the simulated frames), the temperature word and
// the colour model's window top.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "SonyCmosRig.h"
#include "sonycmos/Model1071.h"

using namespace sonycmos;

class Model1071Test : public SonyCmosRigTest {
protected:
    // The 0x1071 or 0x1070 model for row `pid`, opened, sample width `hbd`, brought up.
    CModel1071* Up(std::uint16_t pid, bool hbd, bool bringUp = true)
    {
        CModel1071* m = pid == 0x1071 || pid == 0x107A ? Make<CModel1071>(pid) : Make<CModel1070>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(0);
        Mark();
        return m;
    }
    struct Node {
        std::vector<std::uint8_t> storage;
        FrameNode node;
        explicit Node(std::size_t bytes) : storage(bytes)
        {
            node.buffer = storage.data();
            node.data = storage.data();
        }
    };
    // True when the w x h image at `image` is the region at (x, y) of a frame the camera
    // sent (the pattern is fixed to the sensor, so a shifted or mis-cropped image fails).
    bool IsSentRegion(const std::uint8_t* image, std::uint32_t w, std::uint32_t h, std::uint32_t bps, std::uint32_t x,
                      std::uint32_t y)
    {
        for (std::uint64_t t = 0; t <= cam->FramesStarted(); ++t) {
            usbdev::SimFrameGeometry geo;
            const std::vector<std::uint8_t> frame = cam->ExpectedFrame(t, &geo);
            if (geo.bytesPerSample != bps || x < geo.originX || y < geo.originY) continue;
            const std::uint32_t dx = x - geo.originX, dy = y - geo.originY;
            if (dx + w > geo.width || dy + h > geo.height) continue;
            bool same = true;
            for (std::uint32_t r = 0; r < h && same; ++r)
                same = std::memcmp(image + static_cast<std::size_t>(r) * w * bps,
                                   frame.data() + (static_cast<std::size_t>(dy + r) * geo.width + dx) * bps,
                                   static_cast<std::size_t>(w) * bps) == 0;
            if (same) return true;
        }
        return false;
    }
};

TEST_F(Model1071Test, BringUpOnBothRowsInEightBitAndHbd)
{
    struct Case {
        std::uint16_t pid;
        bool hbd;
        const char* golden;
    };
    const Case cases[] = {
        {0x1071, false, "bringup_1071_row1071_8bit.txt"}, {0x1071, true, "bringup_1071_row1071_hbd.txt"},
        {0x107A, false, "bringup_1071_row107a_8bit.txt"}, {0x107A, true, "bringup_1071_row107a_hbd.txt"},
        {0x1070, false, "bringup_1070_row1070_8bit.txt"}, {0x1070, true, "bringup_1070_row1070_hbd.txt"},
        {0x1079, false, "bringup_1070_row1079_8bit.txt"}, {0x1079, true, "bringup_1070_row1079_hbd.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        CModel1071* m = Up(c.pid, c.hbd, false);
        m->ApplyResolution(0);
        ExpectGolden(c.golden);
    }
}

TEST_F(Model1071Test, OpenSettersCoolerFanAndStopSequences)
{
    auto* colour = Make<CModel1070>(0x1070, false);
    EXPECT_TRUE(colour->OpenDevice());
    // The reset follows the transport's own open requests, before any register write,
    // and the identity read follows it.
    const std::vector<std::string> ev = Events();
    const auto reset = std::find(ev.begin(), ev.end(), "RESET");
    ASSERT_NE(reset, ev.end());
    EXPECT_TRUE(std::none_of(ev.begin(), reset, [](const std::string& e) { return e[0] == 'F' || e[0] == 'S'; }));
    const std::vector<std::string> want = ExpandGolden("open_1070.txt");
    ASSERT_GE(static_cast<std::size_t>(ev.end() - reset), want.size());
    ExpectSameSequence(want, std::vector<std::string>(reset, reset + static_cast<std::ptrdiff_t>(want.size())));

    CModel1071* m = Up(0x1071, false);
    m->put_ExpoAGain(5000);
    m->put_BlackLevelHw(3);
    ExpectGolden("setters_1071.txt");
    Mark();
    EXPECT_EQ(m->put_TecHw(true), 0);
    EXPECT_EQ(m->CoolerOn, 1);
    EXPECT_EQ(m->put_TecHw(false), 0);
    EXPECT_EQ(m->CoolerOn, 0);
    EXPECT_EQ(m->coolerState, 0) << "the bridge's cooler byte stays 0 on these models";
    ExpectGolden("cooler_1071.txt");
    Mark();
    EXPECT_EQ(m->put_FanHw(1), S_OK);
    EXPECT_EQ(m->put_FanHw(0), S_OK);
    ExpectGolden("fan_1071.txt");
    cam->StallRequest(11, true);
    EXPECT_EQ(m->put_FanHw(1), E_UNEXPECTED);
    cam->StallRequest(11, false);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1071.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Model1071Test, ExposureArithmetic)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t speed;
        bool hbd;
        std::uint32_t us;
        std::uint32_t lineLength, frame, shutter;
    };
    const Case cases[] = {
        {0x1071, 1, false, 10000, 480, 1300, 266},          // lines 1034
        {0x1071, 2, false, 10000, 320, 1561, 10},           // lines 1551
        {0x1071, 2, false, 25, 320, 1300, 1297},            // lines 3
        {0x1071, 2, false, 24, 320, 1300, 1297},            // clamped to 25
        {0x1071, 0, true, 1000000000u, 1280, 38781260, 10}, // lines 38,781,250
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        CModel1071* m = Up(c.pid, c.hbd);
        m->put_Speed(c.speed, true);
        EXPECT_EQ(m->LineLength, c.lineLength);
        m->SetExposure(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(2, 0x9A) | (Sensor(2, 0x9B) << 8), c.shutter);
    }
    EXPECT_EQ(cam->Fpga(0x4000), 0x024F);
    EXPECT_EQ(cam->Fpga(0x5000), 0xC14C);
}

TEST_F(Model1071Test, EveryLineLengthCellByRowSpeedAndSampleWidth)
{
    struct Case {
        std::uint16_t pid;
        bool hbd;
        std::vector<std::uint32_t> bySpeed;
    };
    const Case cases[] = {
        {0x1071, false, {640, 480, 320}},          {0x1071, true, {1280, 960, 640}},
        {0x107A, false, {6144, 4608, 3072}},       {0x107A, true, {12288, 9216, 6144}},
        {0x1070, false, {1280, 960, 768, 640}},    {0x1070, true, {1280, 960, 768, 640}},
        {0x1079, false, {5120, 3840, 3072, 2560}}, {0x1079, true, {10240, 7680, 6144, 5120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.hbd);
        Up(c.pid, c.hbd);
        for (std::uint16_t s = 0; s < c.bySpeed.size(); ++s) {
            model->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
    }
    // The USB2.0 row follows the window width: 1000 wide at speed 1 gives 1000 x 24 / 10.
    CModel1071* m = Up(0x107A, false);
    m->put_Speed(1, true);
    m->SetWindow(1000, 1200, 0, 0);
    EXPECT_EQ(cam->Fpga(0x8000), 2400);
    // Width-based values are rounded down to a multiple of 8: 1004 x 16 / 5 = 3212.
    m->put_Speed(0, true);
    m->SetWindow(1004, 1200, 0, 0);
    EXPECT_EQ(cam->Fpga(0x8000), 3208);
}

TEST_F(Model1071Test, GainAndBlackLevelCodes)
{
    struct Case {
        bool hbd;
        std::uint16_t gain, level;
        std::uint32_t code;
        std::uint16_t levelWord;
    };
    const Case cases[] = {
        {false, 100, 3, 0, 48}, {false, 200, 0, 60, 0}, {false, 1000, 1, 200, 16}, {true, 5000, 48, 339, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        CModel1071* m = Up(0x1071, c.hbd);
        m->put_ExpoAGain(c.gain);
        EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), c.code);
        m->put_BlackLevelHw(c.level);
        EXPECT_EQ(Sensor(4, 0x58) | (Sensor(4, 0x59) << 8), c.levelWord);
        EXPECT_EQ(Sensor(2, 0x0C), 0) << "the hold is released";
    }
}

TEST_F(Model1071Test, RoiAlignment)
{
    struct Case {
        RoiRect in, out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1920, 1200}},
        {{0, 0, 16, 16}, {0, 0, 208, 64}},
        {{1904, 1184, 1920, 1200}, {1712, 1136, 1920, 1200}},
        {{4, 6, 102, 100}, {0, 6, 208, 100}},
        {{3, 5, 101, 99}, {0, 4, 208, 100}},
    };
    CModel1071* m = Up(0x1071, false, false);
    for (const Case& c : cases) {
        const RoiRect o = m->AlignRoi(c.in);
        EXPECT_EQ(o.left, c.out.left);
        EXPECT_EQ(o.top, c.out.top);
        EXPECT_EQ(o.right, c.out.right);
        EXPECT_EQ(o.bottom, c.out.bottom);
    }
    // All zero programs the full window.
    m->ApplyResolution(0);
    m->ApplyRoi(m->AlignRoi({0, 0, 0, 0}));
    EXPECT_EQ(cam->Fpga(0xA200), 240);
    EXPECT_EQ(cam->Fpga(0xA400), 1200);
}

TEST_F(Model1071Test, FramedReadDeliversThePatternAndDropsUnequalWords)
{
    struct Case {
        bool hbd;
        std::uint32_t bytes;
    };
    for (const Case c : {Case{false, 2304008}, Case{true, 4608008}}) {
        SCOPED_TRACE(c.bytes);
        CModel1071* m = Up(0x1071, c.hbd);
        EXPECT_EQ(cam->FrameLength(), c.bytes);
        Node n(0x466300);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.data, n.node.buffer + 4);
            EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, c.hbd ? 2 : 1, 0, 0));
        }
        // A region: the sensor crops the rows, the FPGA the columns.
        const RoiRect roi = m->AlignRoi({400, 202, 800, 402});
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 400, 200, c.hbd ? 2 : 1, 400, 202));
    }

    // A camera whose closing word differs: no frame, and the image pointer stays put.
    usbdev::SimProfile p = usbdev::SonyCmosSimProfile(0x1071);
    p.writeTrailer = [](const usbdev::SimCamera&, const usbdev::SimFrameGeometry&, const usbdev::SimFrameRows&,
                        std::uint8_t* out) { std::memset(out, 0x11, 4); };
    model.reset();
    usbdev::SimBus::Instance().Clear();
    cam = usbdev::SimBus::Instance().Plug(p);
    cam->SetPacing(false);
    auto m = std::make_unique<CModel1071>(FindModelByPid(0x1071)->record, "0-1071", nullptr, false, false);
    ASSERT_TRUE(m->OpenDevice());
    m->ApplyResolution(0);
    Node n(0x466300);
    n.node.pixelFormat = 0;
    EXPECT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 0);
    EXPECT_EQ(n.node.data, n.node.buffer);
    m->StopSensor();
}

TEST_F(Model1071Test, ColourWindowKeepsItsTop)
{
    CModel1071* m = Up(0x1070, false);
    const RoiRect roi = m->AlignRoi({200, 600, 600, 800});
    ASSERT_EQ(roi.top, 600);
    m->ApplyRoi(roi);
    // The FPGA reads from its fixed first line to the window's bottom.
    EXPECT_EQ(cam->Fpga(0xA400), 800);
    EXPECT_EQ(m->WindowHeight, 800);
    Node n(0x466300);
    n.node.pixelFormat = 0;
    RECT r{roi.left, roi.top, roi.right, roi.bottom};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
        EXPECT_EQ(n.node.data, n.node.buffer + 4 + 600u * 400u);
        EXPECT_TRUE(IsSentRegion(n.node.data, 400, 200, 1, 200, 600)) << "the rows from 600 on";
    }
    // All zero: the whole frame, as before.
    m->ApplyRoi(m->AlignRoi({0, 0, 0, 0}));
    EXPECT_EQ(cam->Fpga(0xA400), 1200);
    ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
    EXPECT_EQ(n.node.data, n.node.buffer + 4);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, 1, 0, 0));
}

TEST_F(Model1071Test, TemperatureWordAndAnswers)
{
    struct Case {
        std::uint16_t word;
        HRESULT hr;
        std::int16_t tenths;
    };
    const Case cases[] = {{0xFFFF, E_FAIL, 77}, {0x00FA, S_OK, 250}, {0xFF9C, S_OK, -100}};
    CModel1071* m = Up(0x1071, false);
    for (const Case& c : cases) {
        cam->SetReadOnlyFpga(0x6000, c.word);
        std::int16_t t = 77;
        Mark();
        EXPECT_EQ(m->GetTemperature(&t), c.hr);
        EXPECT_EQ(t, c.tenths);
        // The cooler is off: two priming writes with no pause, then the read (the
        // transport's read is two requests, the second one answering).
        const std::vector<std::string> want = {"F 6000 = 0000", "F 6000 = 0000", "READ 6000", "WAIT 1", "READ 6000"};
        EXPECT_EQ(Events(), want);
    }
    m->put_TecHw(true);
    Mark();
    std::int16_t t = 0;
    m->GetTemperature(&t);
    EXPECT_EQ(Events(), (std::vector<std::string>{"READ 6000", "WAIT 1", "READ 6000"}));

    EXPECT_EQ(m->QueryParam(0), 60);
    EXPECT_EQ(m->QueryParam(7), 60);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 5.86f);
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 25u);
    EXPECT_EQ(hi, 1000000000u);
    EXPECT_EQ(def, 10000u);
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 1);
    CModel1071* colour = Up(0x1070, false, false);
    colour->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 2);
}

TEST_F(Model1071Test, SettersBesideTheGrabberKeepHoldGroupsWhole)
{
    CModel1071* m = Up(0x1071, false);
    ParameterChangedWatch watch;
    watch.Attach(m);
    Mark();
    std::atomic<bool> stop{false};
    std::thread grabber([&] {
        for (int i = 0; !stop; ++i) {
            const std::int32_t x = 8 * (i % 50);
            m->SetPendingRoi(RoiRect{x, 2 * (i % 40), x + 256, 2 * (i % 40) + 512});
            FrameNode node;
            m->put_Roi(&node);
        }
    });
    for (int i = 0; i < 200; ++i) {
        m->put_ExpoTime(1000 + 37 * static_cast<std::uint32_t>(i));
        m->put_Speed(static_cast<std::uint16_t>(i % 3), false);
        m->put_ExpoAGain(static_cast<std::uint16_t>(100 + i));
        m->put_BlackLevelHw(static_cast<std::uint16_t>(i % 16));
    }
    stop = true;
    grabber.join();
    EXPECT_GT(watch.calls.load(), 0);
    EXPECT_FALSE(watch.heldInside.load());
    // Every group inside the hold 2:0C is whole: exposure (shutter, frame), gain, black level.
    const auto ev = Events();
    int groups = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] != "S 02:0C = 01") continue;
        ASSERT_LT(i + 3, ev.size());
        const std::string next = ev[i + 1].substr(0, 7);
        std::vector<std::string> want;
        if (next == "S 02:9A")
            want = {"S 02:9A", "S 02:9B", "F 4000 ", "F 5000 ", "S 02:0C"};
        else if (next == "S 04:04")
            want = {"S 04:04", "S 04:05", "S 02:0C"};
        else
            want = {"S 04:58", "S 04:59", "S 02:0C"};
        ASSERT_LT(i + want.size(), ev.size());
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(ev[i + 1 + k].substr(0, 7), want[k]) << i;
        EXPECT_EQ(ev[i + want.size()], "S 02:0C = 00");
        ++groups;
    }
    EXPECT_GT(groups, 600);
}
