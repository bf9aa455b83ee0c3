// The sensor-timed serial-bus Sony-CMOS models (0x3723, 0x4008, 0x10F8, 0x4000) on the
// simulated camera: bring-ups, stops and still switches against the goldens, the worked
// examples of their laws, every line-length cell, the exposure cap that stays exact, the
// probe and open failures, frames paced by VMAX and HMAX, and setters beside the grabber.
#include "SensorTimedGroupTest.h"

// Every bring-up at each index and depth, and the stop, against the goldens.
TEST_F(SensorTimedGroupTest, BringUpsAndStops)
{
    struct Case {
        std::uint16_t pid;
        const char* name;
        const char* stop;
    };
    for (const Case& c : {Case{0x3723, "3723", "stop_3723.txt"}, Case{0x4008, "4008", "stop_4008.txt"},
                          Case{0x10F8, "10f8", "stop_fx2c.txt"}, Case{0x4000, "4000", "stop_fx2c.txt"}})
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                const std::string file = std::string("bringup_") + c.name + "_index" + std::to_string(index) +
                                         (hbd ? "_hbd.txt" : "_8bit.txt");
                SCOPED_TRACE(file);
                CSonyCmosModel* m = Up(c.pid, hbd, index, false);
                EXPECT_TRUE(m->ApplyResolution(index));
                ExpectGolden(file);
                Mark();
                m->StopSensor();
                ExpectGolden(c.stop);
                EXPECT_EQ(cam->OpenHandles(), 0);
            }
}

// The still switches of the three models that switch, entering and leaving, from each
// preview index; a switch to the current index does nothing.
TEST_F(SensorTimedGroupTest, StillSwitchesEnterAndLeave)
{
    for (const auto& [pid, name] :
         {std::pair<std::uint16_t, const char*>{0x3723, "3723"}, {0x10F8, "10f8"}, {0x4000, "4000"}})
        for (unsigned preview : {0u, 1u}) {
            const unsigned still = 1 - preview;
            SCOPED_TRACE(testing::Message() << name << " preview " << preview);
            CSonyCmosModel* m = Up(pid, false, preview);
            Still(m, preview, true);
            EXPECT_TRUE(Events().empty()) << "the current index needs no switch";
            Still(m, still, true);
            ExpectGolden(std::string("still_") + name + "_enter_" + std::to_string(preview) + "to" +
                         std::to_string(still) + ".txt");
            Mark();
            Still(m, preview, false);
            ExpectGolden(std::string("still_") + name + "_leave_" + std::to_string(still) + "to" +
                         std::to_string(preview) + ".txt");
        }
}

// The worked examples of the three sensors' laws, and their parameter answers.
TEST_F(SensorTimedGroupTest, WorkedExamples)
{
    // 0x3723 at index 0, speed 0, 8-bit: line length 4500; 10 ms is 334 lines.
    auto* a = static_cast<CModel3723*>(Up(0x3723, false));
    a->put_Speed(0, true);
    EXPECT_EQ(a->LineLength, 4500u);
    EXPECT_EQ(SensorValue(0x301B, 2), 4500u);
    a->SetExposureFx2A(10000);
    EXPECT_EQ(SensorValue(0x3018), 1320u);
    EXPECT_EQ(SensorValue(0x3020), 985u) << "1320 - 334 - 1";
    // 2 s at line length 3120: 96,474 lines.
    a->LineLength = 3120;
    a->SetExposureFx2A(2000000);
    EXPECT_EQ(SensorValue(0x3018), 96475u);
    EXPECT_EQ(SensorValue(0x3020), 0u);
    // A still from index 1 to 0 with a 25 ms preview writes 100 ms: at speed 0's 4500,
    // trunc(99,996.15 x 150.5 / 4500) = 3344 lines.
    auto* b = static_cast<CModel3723*>(Up(0x3723, false, 1));
    b->ActiveContext()->settings.exposure = 25000;
    b->PrepareStill(0, true);
    EXPECT_EQ(b->LineLength, 4500u);
    EXPECT_EQ(SensorValue(0x3018), 3345u);
    // The 0.3 dB gain, without a hold.
    for (const auto& [percent, code] : {std::pair<std::uint16_t, std::uint8_t>{5000, 113}, {100, 0}}) {
        Mark();
        EXPECT_EQ(b->put_ExpoAGain(percent), S_OK);
        char line[24];
        std::snprintf(line, sizeof line, "I2C 3014 = %02X", code);
        EXPECT_EQ(Events(), std::vector<std::string>{line});
    }

    // 0x4008 at index 0, speed 0: trunc(10,000 x 22.18 x 2.46 / 3360) = 162 lines.
    auto* c = static_cast<CModel4008*>(Up(0x4008, false));
    c->put_Speed(0, true);
    c->SetExposureFx2B(10000);
    EXPECT_EQ(SensorValue(0x3018), 1920u);
    EXPECT_EQ(SensorValue(0x301E), 1758u);
    EXPECT_EQ(std::make_tuple(cam->Sensor(0x3103), cam->Sensor(0x3104), cam->Sensor(0x3105)),
              std::make_tuple(0x7F, 0x07, 0x00));
    // 1910 lines or more: the frame follows the lines, the shutter is 10.
    for (const std::uint32_t lines : {1909u, 1910u, 5000u}) {
        SCOPED_TRACE(lines);
        const auto us = static_cast<std::uint32_t>(std::ceil(lines * 3360.0 / 2.46 / 22.18));
        c->SetExposureFx2B(us);
        EXPECT_EQ(SensorValue(0x3018), lines < 1910 ? 1920u : lines + 10);
        EXPECT_EQ(SensorValue(0x301E), lines < 1910 ? 1920u - lines : 10u);
    }
    Mark();
    EXPECT_EQ(c->put_ExpoAGain(5000), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 3014 = 53", "I2C 3015 = 01", "I2C 3001 = 00"}));

    // SM at index 1, speed 0, 8-bit: line length 840; x = 325, lines 650.
    auto* d = static_cast<CModelFx2C*>(Up(0x10F8, false, 1));
    d->put_Speed(0, true);
    EXPECT_EQ(SensorValue(0x302F, 2), 840u);
    d->SetExposureFx2C(10000);
    EXPECT_EQ(SensorValue(0x302C), 2520u);
    EXPECT_EQ(SensorValue(0x3034), 1870u);
    for (const auto& [percent, code] : {std::pair<std::uint16_t, std::uint32_t>{100, 0}, {5000, 340}}) {
        SCOPED_TRACE(percent);
        Mark();
        EXPECT_EQ(d->put_ExpoAGain(percent), S_OK);
        char lo[24], hi[24];
        std::snprintf(lo, sizeof lo, "I2C 301F = %02X", code & 0xFF);
        std::snprintf(hi, sizeof hi, "I2C 3020 = %02X", code >> 8);
        EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 3007 = 01", lo, hi, "I2C 3007 = 00"}));
    }

    // The parameter answers: the index-0 value at every index but 1.
    struct Query {
        std::uint16_t pid;
        int index0, index1;
    };
    for (const Query& q :
         {Query{0x3723, 30, 65}, Query{0x4008, 25, 30}, Query{0x10F8, 15, 25}, Query{0x4000, 15, 25}}) {
        CSonyCmosModel* m = Up(q.pid, false, 0, false, false);
        EXPECT_EQ(std::make_tuple(m->QueryParam(0), m->QueryParam(1), m->QueryParam(2), m->QueryParam(7)),
                  std::make_tuple(q.index0, q.index1, q.index0, q.index0))
            << std::hex << q.pid;
    }
}

// Every cell of the line-length tables, with record bit 6 and without it, typed from the
// tables; and the sensor's HMAX takes the value.
TEST_F(SensorTimedGroupTest, EveryLineLengthCell)
{
    struct Cell {
        std::uint16_t pid;
        bool bit6;
        unsigned index;
        bool hbd;
        std::array<std::uint32_t, 4> value; // speeds 0, 1, 2 and another
    };
    // clang-format off
    const Cell cells[] = {
        {0x4008, true, 0, false, {3360, 2240, 1120, 1400}}, {0x4008, true, 1, true, {3360, 2240, 1120, 1400}},
        {0x4008, false, 0, false, {13440, 8960, 4480, 5600}}, {0x4008, false, 1, true, {13440, 8960, 8960, 5600}},
        {0x10F8, true, 0, false, {1680, 1106, 840, 3750}}, {0x10F8, true, 0, true, {2044, 1400, 1022, 3750}},
        {0x10F8, true, 1, false, {840, 560, 420, 3750}}, {0x10F8, true, 1, true, {840, 560, 420, 3750}},
        {0x4000, true, 0, false, {3360, 2520, 1680, 3750}}, {0x4000, true, 0, true, {4200, 3360, 2520, 3750}},
        {0x4000, true, 1, false, {1680, 1260, 840, 3750}}, {0x4000, true, 1, true, {1680, 1260, 840, 3750}},
        {0x10F8, false, 0, false, {11760, 8820, 5880, 3750}}, {0x4000, false, 0, true, {23520, 17640, 11760, 7500}},
        {0x4000, false, 1, false, {3360, 2520, 1680, 3750}}, {0x10F8, false, 1, true, {6720, 5040, 3360, 7500}},
    };
    // clang-format on
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " bit6 " << c.bit6 << " index " << c.index
                                        << " hbd " << c.hbd);
        CSonyCmosModel* m = Up(c.pid, c.hbd, c.index);
        UseRow(m, c.bit6);
        const std::uint16_t hmax = c.pid == 0x4008 ? 0x301B : 0x302F;
        for (std::uint16_t s = 0; s < 4; ++s) {
            m->put_Speed(s, true);
            EXPECT_EQ(SensorValue(hmax, 2), c.value[s]) << "speed " << s;
        }
        m->modelRecord_ = record;
    }
    // 0x3723 takes its line lengths from the 1920 x 1200 sensor's table (its cells are
    // checked on 0x400C); the sensor's HMAX takes them whole at the binned readout too.
    CSonyCmosModel* a = Up(0x3723, true, 1);
    a->put_Speed(0, true);
    EXPECT_EQ(SensorValue(0x301B, 2), 5400u);
}

// The longest exposure offered is programmed exactly in every table cell (frame minus
// shutter equals the lines, counted as the laws count them), and a microsecond more is not
// in some cell: the cap is the longest exact one, computed, not typed.
TEST_F(SensorTimedGroupTest, LongestExposureIsExactInEveryCell)
{
    for (std::uint16_t pid : {0x4008, 0x10F8, 0x4000}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        unsigned lo = 0, hi = 0, def = 0;
        ASSERT_EQ(Up(pid, false, 0, false, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_LE(hi, 2000000u);
        // Where the frame length stops following the lines.
        const std::uint32_t capAt = pid == 0x4008 ? 0x1FFF5 : 0x1FFF7;
        bool someCellCapsAtOneMore = hi == 2000000u;
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                CSonyCmosModel* m = Up(pid, hbd, index);
                EXPECT_EQ(m->exposureMax, hi) << "the pipeline helper's maximum is the same";
                for (bool bit6 : {true, false})
                    for (std::uint16_t s = 0; s < 3; ++s) {
                        SCOPED_TRACE(testing::Message()
                                     << "index " << index << " hbd " << hbd << " bit6 " << bit6 << " speed " << s);
                        UseRow(m, bit6);
                        m->put_Speed(s, true);
                        m->put_ExpoTime(hi);
                        // The lines as each law counts them, at the cap and a microsecond above.
                        std::uint32_t frame = 0, shutter = 0;
                        std::function<std::uint32_t(double)> lines;
                        if (pid == 0x4008) {
                            const double L = SensorValue(0x301B, 2);
                            lines = [&, L](double t) {
                                return static_cast<std::uint32_t>(t * (index ? 30.5 : 22.18) / (L / 2.46));
                            };
                            frame = SensorValue(0x3018);
                            shutter = SensorValue(0x301E);
                            EXPECT_EQ(SensorValue(0x3103), frame - 1);
                        } else {
                            const double L = SensorValue(0x302F, 2);
                            lines = [&, L](double t) {
                                return static_cast<std::uint32_t>(t * 31.2 / (L * 8.0 * (index + 1) / 14)) *
                                       (index + 1);
                            };
                            frame = SensorValue(0x302C);
                            shutter = SensorValue(0x3034);
                        }
                        EXPECT_EQ(frame - shutter, std::max(lines(hi), 1u));
                        if (lines(hi + 1.0) >= capAt) someCellCapsAtOneMore = true;
                        m->modelRecord_ = record;
                    }
            }
        EXPECT_TRUE(someCellCapsAtOneMore) << "a longer cap would cut some cell short";
    }
    // The longest exposure of two models: 0x4008 stays below 2 s (index 1, speed 2), 0x10F8
    // caps near 1.008 s.
    EXPECT_LT(Up(0x4008, false, 0, false, false)->Constants().exposureMax, 2000000u);
    const std::uint32_t sm = Up(0x10F8, false, 0, false, false)->Constants().exposureMax;
    EXPECT_GT(sm, 1000000u);
    EXPECT_LT(sm, 1010000u);
}

// The probes: an absent sensor fails the bring-up after a little more than 2 s of clock
// (0x4008 reads two registers each round); a status other than 8 still gives the value.
TEST_F(SensorTimedGroupTest, ProbeTimesOutAndTakesValuesWhateverTheStatus)
{
    for (std::uint16_t pid : {0x3723, 0x4008, 0x10F8, 0x4000}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        CSonyCmosModel* m = Up(pid, false, 0, false);
        cam->WithLock([&] { usbdev::SerialBusSim(*cam)->sensorAbsent = true; });
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_FALSE(m->ApplyResolution(0));
        EXPECT_GT(clock.clock().NowMs() - start, 2000u);
        EXPECT_LT(clock.clock().NowMs() - start, 2100u);
        for (const std::string& e : Events()) EXPECT_NE(e.rfind("I2C 3000", 0), 0u) << "never set to operate";
        cam->WithLock([&] {
            usbdev::SerialBusSim(*cam)->sensorAbsent = false;
            usbdev::SerialBusSim(*cam)->readStatus = 7;
        });
        EXPECT_TRUE(m->ApplyResolution(0));
    }
    // A read failing as a transfer keeps the last answer: the probe runs to its limit.
    CSonyCmosModel* m = Up(0x4008, false, 0, false);
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->failReads = true; });
    EXPECT_FALSE(m->ApplyResolution(0));
}

// Open variant B: the transport opens without its system start and holds the output; when
// that hold fails the transport is closed again, and a later open works.
TEST_F(SensorTimedGroupTest, OpenClosesTheTransportWhenTheHoldFails)
{
    CSonyCmosModel* m = Up(0x3723, false, 0, false, false);
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->failSystemHold = true; });
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 0);
    EXPECT_FALSE(m->IsOpen());
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->failSystemHold = false; });
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    const std::vector<std::string> ev = Events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "INIT 1"), 0) << "no system start";
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "INIT 0") << "only the hold";
}

// Frames: the mode's whole frame at each index and depth, equal to the pattern; paced by
// VMAX lines of HMAX / K on the virtual clock; none before bSystemInit(3), none after a
// reset or standby.
TEST_F(SensorTimedGroupTest, FramesArePacedByVmaxAndHmax)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t w0, h0, w1, h1;
    };
    for (const Case& c : {Case{0x3723, 1920, 1200, 960, 600}, Case{0x4008, 2048, 1536, 1920, 1080},
                          Case{0x10F8, 3072, 2048, 1536, 1024}, Case{0x4000, 3072, 2048, 1536, 1024}})
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << c.pid << std::dec << " index " << index << " hbd " << hbd);
                CSonyCmosModel* m = Up(c.pid, hbd, index);
                const std::uint32_t W = index ? c.w1 : c.w0, H = index ? c.h1 : c.h0, bps = hbd ? 2 : 1;
                Node n(static_cast<std::size_t>(W) * H * bps + 4);
                n.node.pixelFormat = hbd ? 2 : 0;
                m->Roi().SetPending(RoiRect{96, 100, 896, 700});
                m->put_Roi(&n.node);
                RECT aligned{1, 1, 1, 1};
                m->get_AlignedRoi(&aligned);
                EXPECT_EQ(std::make_tuple(aligned.left, aligned.top, aligned.right, aligned.bottom),
                          std::make_tuple(0, 0, 0, 0));
                m->Commands().bSystemInit(3);
                for (int k = 0; k < 2; ++k) {
                    ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1) << k;
                    EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
                }
                EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
            }

    // The pace: 0x3723 at index 0, speed 1, 8-bit: VMAX 1320 lines of 3750 / 150.5 us, 32.9 ms;
    // 200 ms of exposure makes the frame 200 ms long.
    CSonyCmosModel* m = Up(0x3723, false, 0, false);
    cam->SetPacing(true);
    Node n(1920u * 1200u + 4);
    EXPECT_TRUE(m->ApplyResolution(0));
    const std::uint64_t idle = cam->FramesStarted();
    clock.clock().Advance(500);
    EXPECT_EQ(cam->FramesStarted(), idle) << "no frame before the system start";
    m->Commands().bSystemInit(3);
    struct Pace {
        std::uint32_t exposure, frameMs;
    };
    for (const Pace& p : {Pace{10000, 1320u * 3750u / 150500u}, Pace{200000, 200}}) {
        SCOPED_TRACE(p.exposure);
        m->put_ExpoTime(p.exposure);
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        const std::uint64_t start = clock.clock().NowMs();
        for (int k = 0; k < 5; ++k) ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        const std::uint64_t took = clock.clock().NowMs() - start;
        EXPECT_GE(took, 5u * p.frameMs);
        EXPECT_LE(took, 5u * (p.frameMs + 1));
    }
    // A reset stops the frames, and so do standby and the system hold; the operate write and
    // the system start bring them back.
    cam->SetPacing(false);
    struct Stop {
        const char* what;
        std::function<void()> stop, resume;
    };
    for (const Stop& st :
         {Stop{"reset", [&] { m->Commands().bFX3WriteSonyI2C(0x3003, 1); },
               [&] { m->Commands().bFX3WriteSonyI2C(0x3000, 0); }},
          Stop{"standby", [&] { m->Commands().bFX3WriteSonyI2C(0x3000, 1); },
               [&] { m->Commands().bFX3WriteSonyI2C(0x3000, 0); }},
          Stop{"hold", [&] { m->Commands().bSystemInit(0); }, [&] { m->Commands().bSystemInit(3); }}}) {
        SCOPED_TRACE(st.what);
        st.stop();
        const std::uint64_t stopped = cam->FramesStarted();
        EXPECT_NE(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        EXPECT_EQ(cam->FramesStarted(), stopped);
        st.resume();
        EXPECT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, 1, 0, 0));
    }
}

// The bridge's depth hook called with 0 in 8-bit transfer still rewrites the line length
// and the exposure.
TEST_F(SensorTimedGroupTest, BridgeDepthHookRewritesInEightBit)
{
    CSonyCmosModel* m = Up(0x4008, false);
    m->PLModelHookA(false);
    std::vector<std::string> expected{"F 0200 = 0000", "I2C 3001 = 01", "I2C 301B = 60", "I2C 301C = 04",
                                      "I2C 3001 = 00"};
    std::vector<std::string> got = Events();
    ASSERT_GE(got.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5), expected);
    EXPECT_EQ(got[5], "I2C 3001 = 01") << "the exposure follows";
    EXPECT_EQ(got[6], "I2C 3103 = 7F") << "1920 - 1 at index 0";
}

// Colour defaults, and the pixel size by row with the refusals.
TEST_F(SensorTimedGroupTest, ColourDefaultsAndPixelSize)
{
    struct Colour {
        std::uint16_t pid;
        std::array<std::int32_t, 3> gains;
        double m0, m8;
    };
    for (const Colour& c :
         {Colour{0x3723, {425, 256, 433}, 1.242792, 1.584036}, Colour{0x4008, {454, 256, 450}, 1.279319, 1.527846},
          Colour{0x4000, {514, 256, 414}, 1.575507, 1.525408}, Colour{0x10F8, {256, 256, 256}, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        CSonyCmosModel* m = Up(c.pid, false, 0, false, false);
        std::int32_t gains[3] = {};
        double matrix[9] = {};
        m->DefaultWBGain(gains);
        m->DefaultColorMatrix(matrix);
        if (c.pid != 0x10F8) {
            EXPECT_EQ(std::to_array(gains), c.gains);
        }
        EXPECT_DOUBLE_EQ(matrix[0], c.m0);
        EXPECT_DOUBLE_EQ(matrix[8], c.m8);
    }
    struct Size {
        std::uint16_t pid;
        unsigned index;
        float size;
    };
    for (const Size& c : {Size{0x3723, 0, 3.75f}, Size{0x3723, 1, 7.5f}, Size{0x4008, 0, 2.5f}, Size{0x4008, 1, 2.5f},
                          Size{0x10F8, 0, 2.4f}, Size{0x4000, 1, 4.8f}}) {
        SCOPED_TRACE(c.pid * 10 + c.index);
        CSonyCmosModel* m = Up(c.pid, false, 0, false, false);
        float x = 0, y = 0;
        ASSERT_EQ(m->get_PixelSize(c.index, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, c.size);
        EXPECT_FLOAT_EQ(y, c.size);
        EXPECT_EQ(m->get_PixelSize(2, &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(c.index, nullptr, nullptr), E_POINTER);
    }
}

// A failed read (a time-out, a stall, the device gone) is handed on at once, without a
// frame; the next read after a passing fault is a whole frame again.
TEST_F(SensorTimedGroupTest, FailedReadsPassTheResultOn)
{
    for (std::uint16_t pid : {0x3723, 0x4008, 0x10F8, 0x4000}) {
        SCOPED_TRACE(testing::Message() << std::hex << pid);
        CSonyCmosModel* m = Up(pid, false, 1);
        m->Commands().bSystemInit(3);
        const std::uint32_t W = ResWidthOf(m, 1), H = ResHeightOf(m, 1);
        Node n(static_cast<std::size_t>(W) * H + 4);
        for (auto fault :
             {usbdev::SimReadFault::Timeout, usbdev::SimReadFault::Stall, usbdev::SimReadFault::NoDevice}) {
            cam->FailReads(8, fault);
            EXPECT_NE(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
            cam->FailReads(0, usbdev::SimReadFault::None);
            if (fault == usbdev::SimReadFault::NoDevice) break;
            ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, W, H, 1, 0, 0));
        }
    }
}

// Each sensor paces its frames by VMAX lines of HMAX / K us, K its exposure law's clock
// (0x4008: 22.18 or 30.5 times 2.46; the 3072 x 2048 pair: 31.2 x 14 / 8, its binned lines
// counted in pairs). At speed 2, 8-bit, 10 ms (the shortest frame).
TEST_F(SensorTimedGroupTest, EachSensorPacesByItsClock)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint32_t width, height, frameUs;
    };
    for (const Case& c :
         {Case{0x4008, 0, 2048, 1536, 1920 * 1120 * 100 / (2218 * 246 / 100)},
          Case{0x4008, 1, 1920, 1080, 1780 * 1120 * 10 / (305 * 246 / 100)},
          Case{0x10F8, 0, 3072, 2048, 2145 * 840 * 10 / 546}, Case{0x10F8, 1, 1536, 1024, 2520 * 420 * 10 / 546},
          Case{0x4000, 0, 3072, 2048, 2145 * 1680 * 10 / 546}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " index " << c.index);
        CSonyCmosModel* m = Up(c.pid, false, c.index);
        cam->SetPacing(true);
        m->Commands().bSystemInit(3);
        Node n(static_cast<std::size_t>(c.width) * c.height + 4);
        ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, nullptr, nullptr, true), 1);
        const std::uint64_t start = clock.clock().NowMs();
        for (int k = 0; k < 4; ++k) ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, nullptr, nullptr, true), 1);
        const std::uint64_t took = clock.clock().NowMs() - start;
        EXPECT_GE(took, 4u * (c.frameUs / 1000));
        EXPECT_LE(took, 4u * (c.frameUs / 1000 + 1));
    }
}
