// The serial-bus Sony-CMOS models on the simulated camera: bring-ups, the worked examples of
// their laws, every line-length cell, the readiness probe, the sampling switch and frames
// against the pattern.
#include "SerialBusGroupTest.h"

// Both 1280 x 960 models at each index and depth: probe, reset, list, set-up, mode, window,
// the speed with the context's exposure, operate, 200 us, the run pulse; and the stop.
TEST_F(SerialBusGroupTest, Models1280BringUpsAndStop)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        const char* file;
    };
    for (const Case& c :
         {Case{0x110D, 0, false, "bringup_110d_index0_8bit.txt"}, Case{0x110D, 0, true, "bringup_110d_index0_hbd.txt"},
          Case{0x110D, 1, false, "bringup_110d_index1_8bit.txt"}, Case{0x110D, 1, true, "bringup_110d_index1_hbd.txt"},
          Case{0x11F8, 0, false, "bringup_11f8_index0_8bit.txt"}, Case{0x11F8, 0, true, "bringup_11f8_index0_hbd.txt"},
          Case{0x11F8, 1, false, "bringup_11f8_index1_8bit.txt"},
          Case{0x11F8, 1, true, "bringup_11f8_index1_hbd.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelI2cC* m = c.pid == 0x110D ? static_cast<CModelI2cC*>(Up<CModel110D>(c.pid, c.hbd, c.index, false))
                                        : static_cast<CModelI2cC*>(Up<CModel11F8>(c.pid, c.hbd, c.index, false));
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_i2cc.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// The worked examples of the 1280 x 960 sensor: the all-zero region, the widening towards
// the side with room, the skip-less clock at index 1, the gain law.
TEST_F(SerialBusGroupTest, Model110DWorkedExamples)
{
    CModel110D* m = Up<CModel110D>(0x110D, false);
    m->ApplyRoi(m->AlignRoi(RoiRect{}));
    std::vector<std::uint8_t> crop;
    for (std::uint16_t r = 0x3038; r <= 0x303F; ++r) crop.push_back(cam->Sensor(r));
    EXPECT_EQ(crop, (std::vector<std::uint8_t>{0x00, 0x00, 0xD0, 0x03, 0x00, 0x00, 0x10, 0x05}));
    EXPECT_EQ(m->AlignRoi(RoiRect{1180, 900, 1280, 950}), (RoiRect{960, 830, 1280, 950}));
    EXPECT_EQ(m->AlignRoi(RoiRect{1, 3, 7, 9}), (RoiRect{0, 2, 320, 122})) << "rounded, then widened";

    // Index 1 with bin sampling: K = 6.1525; 10 ms at 360 is 170 lines. (A new camera: the
    // first model object is gone with it.)
    CModel110D* b = Up<CModel110D>(0x110D, false, 0, false);
    b->skipMode = 0;
    EXPECT_TRUE(b->ApplyResolution(1));
    EXPECT_EQ(b->LineLength, 180u) << "bin sampling at speed 2; the index-1 rows have no minimum";
    b->LineLength = 360;
    b->SetExposureI2cC(10000);
    EXPECT_EQ(550u - cam->Sensor(0x3020) - (cam->Sensor(0x3021) << 8) - 1, 170u);
    EXPECT_EQ(b->AlignRoi(RoiRect{3, 5, 101, 99}), (RoiRect{0, 4, 104, 100})) << "only rounded at index 1";

    // A long exposure: lines above F0 - 7 give shutter 8 and frame lines + 8.
    b->SetExposureI2cC(1000000);
    EXPECT_EQ(cam->Sensor(0x3020), 8);
    EXPECT_EQ(FrameRegister(), 17090u + 8u) << "trunc(1,000,000 x 6.1525 / 360) = 17090 lines";

    struct Gain {
        std::uint16_t percent;
        std::uint32_t code;
    };
    for (const Gain& g : {Gain{100, 0}, Gain{30000, 495}, Gain{200, 60}}) {
        SCOPED_TRACE(g.percent);
        Mark();
        EXPECT_EQ(b->put_ExpoAGain(g.percent), S_OK);
        EXPECT_EQ(I2cWrites(), HeldI2c(0x3001, 0x3014, g.code, 3));
    }
    EXPECT_EQ(b->QueryParam(0), 60);
    EXPECT_EQ(b->QueryParam(1), 60);
}

// Every cell of both line-length tables, with record bit 6 and without it (the value is
// typed from the tables: a quarter of the 1280 window plus the row's constant, the fixed
// rows, the factor rows; the minimum 360 at index 0 and the two low bits cleared).
TEST_F(SerialBusGroupTest, Models1280EveryLineLengthCell)
{
    struct Cell {
        std::uint16_t pid;
        bool bit6;
        unsigned index, sampling;
        bool hbd;
        std::uint32_t speed0, speed1, speed2, other;
    };
    const Cell cells[] = {
        {0x110D, true, 0, 1, false, 816, 540, 408, 408},
        {0x110D, true, 0, 1, true, 816, 540, 408, 408},
        {0x110D, true, 1, 1, false, 720, 540, 360, 408},
        {0x110D, true, 1, 1, true, 720, 540, 360, 408},
        {0x110D, true, 1, 0, false, 360, 268, 180, 408},
        {0x110D, true, 1, 0, true, 360, 268, 180, 408},
        {0x110D, false, 0, 1, false, 1920, 1252, 960, 408},
        {0x110D, false, 0, 1, true, 3840, 2508, 1920, 408},
        {0x110D, false, 1, 1, false, 864, 540, 432, 408},
        {0x110D, false, 1, 1, true, 1728, 1080, 864, 408},
        {0x110D, false, 1, 0, false, 432, 268, 216, 408},
        {0x110D, false, 1, 0, true, 432, 268, 216, 408},
        {0x11F8, true, 0, 0, false, 976, 652, 492, 408},
        {0x11F8, true, 0, 0, true, 976, 652, 492, 408},
        {0x11F8, true, 1, 0, false, 448, 296, 224, 408},
        {0x11F8, true, 1, 0, true, 448, 296, 224, 408},
        {0x11F8, false, 0, 0, false, 4200, 3152, 2100, 408},
        {0x11F8, false, 0, 0, true, 8400, 6304, 4200, 408},
        {0x11F8, false, 1, 0, false, 1920, 1440, 960, 408},
        {0x11F8, false, 1, 0, true, 3840, 2880, 1920, 408},
        // The second model has no sampling choice: a stored value changes nothing.
        {0x11F8, true, 1, 1, false, 448, 296, 224, 408},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " bit6 " << c.bit6 << " index " << c.index
                                        << " sampling " << c.sampling << " hbd " << c.hbd);
        CModelI2cC* m = c.pid == 0x110D ? static_cast<CModelI2cC*>(Make<CModel110D>(c.pid, false))
                                        : static_cast<CModelI2cC*>(Make<CModel11F8>(c.pid, false));
        m->ResIndex = c.index;
        m->skipMode = c.sampling;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthI2cC(s); }),
                  (std::array<std::uint32_t, 4>{c.speed0, c.speed1, c.speed2, c.other}));
    }
}

// The sampling switch: at index 0 it only stores the value; at index 1 it re-programs the
// mode group inside a held stream; the same kind of value again changes nothing; the second
// model has no switch.
TEST_F(SerialBusGroupTest, Model110DSamplingSwitch)
{
    CModel110D* m = Up<CModel110D>(0x110D, false, 0);
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "stored only at index 0";
    EXPECT_EQ(m->skipMode, 0u);
    EXPECT_TRUE(m->ApplyResolution(1));
    EXPECT_EQ(cam->Sensor(0x3006), 0x22) << "bin sampling programmed with index 1";
    Mark();
    m->PLModelHookB(1);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"INIT 0", "F 0A00 = 0000", "F 0A00 = 0000", "I2C 3005 = 01", "I2C 3006 = 33",
                                        "I2C 3009 = 10", "F 8000 = 0168", "I2C 3001 = 01", "I2C 3020 = 08",
                                        "I2C 3021 = 00", "I2C 3022 = 00", "I2C 3001 = 00", "F 4000 = 0000",
                                        "F 5000 = 02B3", "F 0A00 = 0000", "F 0A00 = FFFF", "INIT 3"}));
    Mark();
    m->PLModelHookB(2);
    EXPECT_TRUE(Events().empty()) << "still skip sampling";

    CModel11F8* d = Up<CModel11F8>(0x11F8, false, 1);
    d->PLModelHookB(1);
    EXPECT_TRUE(Events().empty());
}

// The readiness probe: an absent sensor fails the bring-up after a little more than 2 s of
// clock; reads that fail as transfers never pass it; a status other than 8 still hands over
// the value.
TEST_F(SerialBusGroupTest, Models1280ReadinessProbe)
{
    struct Case {
        bool absent, failReads;
        std::uint8_t status;
        bool up;
    };
    for (const Case& c : {Case{true, false, 8, false}, Case{false, true, 8, false}, Case{false, false, 7, true}}) {
        SCOPED_TRACE(testing::Message() << c.absent << c.failReads << int(c.status));
        CModel110D* m = Up<CModel110D>(0x110D, false, 0, false);
        cam->WithLock([&] {
            usbdev::SerialBusSimState* s = usbdev::SerialBusSim(*cam);
            s->sensorAbsent = c.absent;
            s->failReads = c.failReads;
            s->readStatus = c.status;
        });
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_EQ(m->ApplyResolution(0), c.up);
        const std::uint64_t spent = clock.clock().NowMs() - start;
        if (!c.up) {
            EXPECT_GT(spent, 2000u);
            EXPECT_LT(spent, 2100u);
            EXPECT_EQ(cam->Sensor(0x3003), 0) << "nothing written after a failed probe";
        }
    }
}

// Frames at each index and depth equal the pattern, whole and cut: at index 0 the sensor
// crops, at index 1 the FPGA.
TEST_F(SerialBusGroupTest, Models1280FramesAreThePattern)
{
    for (std::uint16_t pid : {0x110D, 0x11F8})
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(testing::Message() << std::hex << pid << std::dec << " index " << index << " hbd " << hbd);
                CModelI2cC* m = pid == 0x110D ? static_cast<CModelI2cC*>(Up<CModel110D>(pid, hbd, index))
                                              : static_cast<CModelI2cC*>(Up<CModel11F8>(pid, hbd, index));
                const RoiRect roi = index == 0 ? RoiRect{320, 240, 960, 720} : RoiRect{40, 20, 440, 320};
                ExpectFramesOfReadout(m, index == 0 ? 1280 : 640, index == 0 ? 960 : 480, hbd, roi, 4);
            }
}

// ---- the FPGA-timed 3072 x 2048 pair ----

// Both models at each index and depth, and in trigger mode: reset, probe, the sensor
// defaults in two parts, the readout set-up inside the hold, the speed, operate, 10 ms, the
// 600 ms run pulse over the pausing trigger; and the stop.
TEST_F(SerialBusGroupTest, Models3072FpgaBringUpsAndStop)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd, trigger;
        const char* file;
    };
    for (const Case& c : {Case{0x1150, 0, false, false, "bringup_1150_index0_8bit.txt"},
                          Case{0x1150, 0, true, false, "bringup_1150_index0_hbd.txt"},
                          Case{0x1150, 1, false, false, "bringup_1150_index1_8bit.txt"},
                          Case{0x1150, 1, true, false, "bringup_1150_index1_hbd.txt"},
                          Case{0x1150, 0, false, true, "bringup_1150_index0_8bit_trigger.txt"},
                          Case{0x1100, 0, false, false, "bringup_1100_index0_8bit.txt"},
                          Case{0x1100, 0, true, false, "bringup_1100_index0_hbd.txt"},
                          Case{0x1100, 1, false, false, "bringup_1100_index1_8bit.txt"},
                          Case{0x1100, 1, true, false, "bringup_1100_index1_hbd.txt"},
                          Case{0x1100, 0, false, true, "bringup_1100_index0_8bit_trigger.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelI2cF* m = c.pid == 0x1150 ? static_cast<CModelI2cF*>(Up<CModel1150>(c.pid, c.hbd, c.index, false))
                                        : static_cast<CModelI2cF*>(Up<CModel1100>(c.pid, c.hbd, c.index, false));
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        EXPECT_EQ(cam->Fpga(0x0A00), c.trigger ? 0 : 0xFFFF);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_i2cf.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// The worked examples: the binned law on both models, the gain law, the query answers; the
// trigger-mode change over the pausing trigger.
TEST_F(SerialBusGroupTest, Models3072FpgaWorkedExamples)
{
    struct Law {
        std::uint16_t pid;
        std::uint32_t lines, frame, shutter;
    };
    for (const Law& c : {Law{0x1150, 648, 2520, 1872}, Law{0x1100, 324, 2520, 2196}}) {
        SCOPED_TRACE(c.pid);
        CModelI2cF* m = c.pid == 0x1150 ? static_cast<CModelI2cF*>(Up<CModel1150>(c.pid, false, 1))
                                        : static_cast<CModelI2cF*>(Up<CModel1100>(c.pid, false, 1));
        m->LineLength = 480;
        m->SetExposureI2cF(10000);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(cam->Sensor(0x3034) | (cam->Sensor(0x3035) << 8) | ((cam->Sensor(0x3036) & 1) << 16), c.shutter);
        EXPECT_EQ(c.frame - c.shutter, c.lines);
        EXPECT_EQ(cam->Sensor(0x3101), c.pid == 0x1150 ? 0x30 : 0x31);
        // A long exposure: shutter 8, frame lines + 8.
        m->SetExposureI2cF(1000000000);
        EXPECT_EQ(cam->Sensor(0x3034), 8);
        EXPECT_EQ(m->QueryParam(0), 15);
        EXPECT_EQ(m->QueryParam(1), 25);
        EXPECT_EQ(m->QueryParam(7), 15);

        struct Gain {
            std::uint16_t percent;
            std::uint32_t code;
        };
        for (const Gain& g : {Gain{100, 0}, Gain{5000, 340}}) {
            SCOPED_TRACE(g.percent);
            Mark();
            EXPECT_EQ(m->put_ExpoAGain(g.percent), S_OK);
            EXPECT_EQ(I2cWrites(), HeldI2c(0x3007, 0x301F, g.code, 1));
        }
        Mark();
        m->triggerMode_ = 1;
        m->ApplyTriggerMode();
        EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0000", "WAIT 20",
                                                      "DMACLEAR", "WAIT 30"}));
    }
}

// Every cell of the pair's line-length table, with record bit 6 and without it (doubled in
// high-bit-depth transfer, the fallback too).
TEST_F(SerialBusGroupTest, Models3072FpgaEveryLineLengthCell)
{
    struct Cell {
        std::uint16_t pid;
        bool bit6;
        unsigned index;
        bool hbd;
        std::uint32_t speed0, speed1, speed2, other;
    };
    const Cell cells[] = {
        {0x1150, true, 0, false, 900, 600, 480, 900},     {0x1150, true, 0, true, 1200, 900, 700, 900},
        {0x1100, true, 0, false, 1800, 1200, 940, 900},   {0x1100, true, 0, true, 2400, 1800, 1400, 900},
        {0x1150, true, 1, false, 480, 320, 240, 900},     {0x1100, true, 1, true, 480, 320, 240, 900},
        {0x1150, false, 0, false, 6000, 4000, 3000, 900}, {0x1100, false, 0, true, 12000, 8000, 6000, 1800},
        {0x1100, false, 1, false, 960, 640, 480, 900},    {0x1150, false, 1, true, 1920, 1280, 960, 1800},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " bit6 " << c.bit6 << " index " << c.index
                                        << " hbd " << c.hbd);
        CModelI2cF* m = c.pid == 0x1150 ? static_cast<CModelI2cF*>(Make<CModel1150>(c.pid, false))
                                        : static_cast<CModelI2cF*>(Make<CModel1100>(c.pid, false));
        m->ResIndex = c.index;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthI2cF(s); }),
                  (std::array<std::uint32_t, 4>{c.speed0, c.speed1, c.speed2, c.other}));
    }
}

// Frames are the whole readout at each index and depth whatever region is asked; in trigger
// mode a count brings exactly that many; an absent sensor fails the bring-up after 2 s.
TEST_F(SerialBusGroupTest, Models3072FpgaFramesTriggerAndProbe)
{
    for (std::uint16_t pid : {0x1150, 0x1100})
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(testing::Message() << std::hex << pid << std::dec << " index " << index << " hbd " << hbd);
                CModelI2cF* m = pid == 0x1150 ? static_cast<CModelI2cF*>(Up<CModel1150>(pid, hbd, index))
                                              : static_cast<CModelI2cF*>(Up<CModel1100>(pid, hbd, index));
                const std::uint32_t W = index == 0 ? 3072 : 1536, H = index == 0 ? 2048 : 1024, bps = hbd ? 2 : 1;
                EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
                m->Roi().SetPending(RoiRect{96, 100, 896, 700});
                RECT aligned{1, 1, 1, 1};
                m->get_AlignedRoi(&aligned);
                EXPECT_EQ(std::make_tuple(aligned.left, aligned.top, aligned.right, aligned.bottom),
                          std::make_tuple(0, 0, 0, 0));
                Node n(static_cast<std::size_t>(W) * H * bps + 4);
                n.node.pixelFormat = hbd ? 2 : 0;
                m->put_Roi(&n.node);
                RECT r{96, 100, 896, 700};
                ASSERT_EQ(m->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
            }

    CModel1150* t = Up<CModel1150>(0x1150, false, 0, false);
    t->triggerMode_ = 1;
    EXPECT_TRUE(t->ApplyResolution(0));
    const std::uint64_t before = cam->FramesStarted();
    clock.clock().Advance(1000);
    EXPECT_EQ(cam->FramesStarted(), before) << "no frame before the trigger";
    EXPECT_EQ(t->Trigger(2), S_OK);
    Node n(3072u * 2048u + 4);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(t->ReadFrame(&n.node, 3072, 2048, nullptr, nullptr, true), 1) << k;
        EXPECT_TRUE(IsSentRegion(n.node.data, 3072, 2048, 1, 0, 0));
    }
    EXPECT_EQ(cam->FramesStarted(), before + 2) << "two frames for a count of two";

    CModel1100* absent = Up<CModel1100>(0x1100, false, 0, false);
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->sensorAbsent = true; });
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(absent->ApplyResolution(0));
    EXPECT_GT(clock.clock().NowMs() - start, 2000u);
    EXPECT_LT(clock.clock().NowMs() - start, 2100u);
}

// ---- the FPGA-timed 1920 x 1200 model ----

// Bring-ups at each index and depth and in trigger mode (only the known ends of the list
// are sent), and the stop.
TEST_F(SerialBusGroupTest, Model400CBringUpsAndStop)
{
    struct Case {
        unsigned index;
        bool hbd, trigger;
        const char* file;
    };
    for (const Case& c :
         {Case{0, false, false, "bringup_400c_index0_8bit.txt"}, Case{0, true, false, "bringup_400c_index0_hbd.txt"},
          Case{1, false, false, "bringup_400c_index1_8bit.txt"}, Case{1, true, false, "bringup_400c_index1_hbd.txt"},
          Case{0, false, true, "bringup_400c_index0_8bit_trigger.txt"}}) {
        SCOPED_TRACE(c.file);
        CModel400C* m = Up<CModel400C>(0x400C, c.hbd, c.index, false);
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_400c.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    EXPECT_EQ(SensorListFx2A().Size(), 103u);
    EXPECT_EQ(SensorListFx2A().missing, 84u);
}

// The worked examples: half the line length to the FPGA at index 1 while the law counts the
// whole one; the 0.3 dB gain without a hold; the query answers; the bridge's bit-depth hook
// rewrites line length and exposure even when nothing changes.
TEST_F(SerialBusGroupTest, Model400CWorkedExamples)
{
    CModel400C* m = Up<CModel400C>(0x400C, false, 1);
    m->put_Speed(0, true);
    EXPECT_EQ(cam->Fpga(0x8000), 2700);
    EXPECT_EQ(m->LineLength, 5400u);
    m->SetExposureI2cE(10000);
    // trunc(10,000 x 147.727 / 5400) = 273 lines: frame 660, shutter 386.
    EXPECT_EQ(FrameRegister(), 660u);
    EXPECT_EQ(cam->Sensor(0x3020) | (cam->Sensor(0x3021) << 8), 386);
    m->SetExposureI2cE(1000000);
    EXPECT_EQ(FrameRegister(), 27356u + 1u) << "trunc(1,000,000 x 147.727 / 5400) = 27356 lines";
    EXPECT_EQ(cam->Sensor(0x3020), 0);
    struct Gain {
        std::uint16_t percent;
        std::uint8_t code;
    };
    for (const Gain& g : {Gain{5000, 113}, Gain{100, 0}}) {
        Mark();
        EXPECT_EQ(m->put_ExpoAGain(g.percent), S_OK);
        char line[16];
        std::snprintf(line, sizeof line, "I2C 3014 = %02X", g.code);
        EXPECT_EQ(Events(), (std::vector<std::string>{line}));
    }
    EXPECT_EQ(m->QueryParam(0), 30);
    EXPECT_EQ(m->QueryParam(1), 65);
    EXPECT_EQ(m->QueryParam(2), 30);
    Mark();
    m->PLModelHookA(false);
    const std::vector<std::string> ev = Events();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0], "F 0200 = 0000");
    EXPECT_EQ(ev[1], "F 8000 = 0A8C");
    EXPECT_EQ(ev[2], "S 02:01 = 01") << "the exposure follows";
}

// Every line-length cell of the 1920 x 1200 sensor, with and without record bit 6.
TEST_F(SerialBusGroupTest, Model400CEveryLineLengthCell)
{
    struct Cell {
        bool bit6;
        unsigned index;
        bool hbd;
        std::uint32_t speed0, speed1, speed2, other;
    };
    const Cell cells[] = {
        {true, 0, false, 4500, 3750, 3120, 3750},  {true, 0, true, 5250, 4500, 3750, 3750},
        {true, 1, false, 5400, 4500, 3600, 3750},  {true, 1, true, 5400, 4500, 3600, 3750},
        {false, 0, false, 9500, 8500, 7500, 3750}, {false, 0, true, 19000, 17000, 15000, 3750},
        {false, 1, false, 7750, 5250, 3750, 3750}, {false, 1, true, 15000, 10500, 7500, 3750},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << "bit6 " << c.bit6 << " index " << c.index << " hbd " << c.hbd);
        CModel400C* m = Make<CModel400C>(0x400C, false);
        m->ResIndex = c.index;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthForSpeed(s); }),
                  (std::array<std::uint32_t, 4>{c.speed0, c.speed1, c.speed2, c.other}));
    }
}

// Open D: the probe passes (a status other than 8 still hands over the value); an absent
// sensor ends the open after a little more than 2 s with the transport closed, and a later
// open works. Frames are the whole readout at each index and depth; a trigger count brings
// exactly its frames.
TEST_F(SerialBusGroupTest, Model400COpenFramesAndTrigger)
{
    CModel400C* m = Make<CModel400C>(0x400C, false);
    cam->WithLock([&] {
        usbdev::SerialBusSim(*cam)->sensorAbsent = true;
        usbdev::SerialBusSim(*cam)->readStatus = 7;
    });
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GT(clock.clock().NowMs() - start, 2000u);
    EXPECT_LT(clock.clock().NowMs() - start, 2100u);
    EXPECT_EQ(cam->OpenHandles(), 0) << "the transport is closed again";
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->sensorAbsent = false; });
    EXPECT_TRUE(m->OpenDevice()) << "the value comes although the status is 7";

    for (unsigned index : {0u, 1u})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "index " << index << " hbd " << hbd);
            CModel400C* f = Up<CModel400C>(0x400C, hbd, index);
            const std::uint32_t W = index == 0 ? 1920 : 960, H = index == 0 ? 1200 : 600, bps = hbd ? 2 : 1;
            EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
            Node n(static_cast<std::size_t>(W) * H * bps + 4);
            n.node.pixelFormat = hbd ? 2 : 0;
            RECT r{96, 100, 496, 300};
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(f->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
            }
        }

    CModel400C* t = Up<CModel400C>(0x400C, false, 0, false);
    t->triggerMode_ = 1;
    EXPECT_TRUE(t->ApplyResolution(0));
    const std::uint64_t before = cam->FramesStarted();
    clock.clock().Advance(1000);
    EXPECT_EQ(cam->FramesStarted(), before) << "no frame before the trigger";
    EXPECT_EQ(t->Trigger(3), S_OK);
    Node n(1920u * 1200u + 4);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(t->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1) << k;
    EXPECT_EQ(cam->FramesStarted(), before + 3) << "three frames for a count of three";
}

// The pixel size by row (the base size times the row's factor), and the refusals.
TEST_F(SerialBusGroupTest, PixelSizeByRow)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        float size;
    };
    for (const Case& c : {Case{0x110D, 0, 3.75f}, Case{0x110D, 1, 7.5f}, Case{0x400C, 0, 3.75f}, Case{0x1150, 0, 2.4f},
                          Case{0x1100, 1, 4.8f}}) {
        SCOPED_TRACE(c.pid * 10 + c.index);
        CSonyCmosModel* m = c.pid == 0x110D   ? static_cast<CSonyCmosModel*>(Make<CModel110D>(c.pid, false))
                            : c.pid == 0x400C ? static_cast<CSonyCmosModel*>(Make<CModel400C>(c.pid, false))
                            : c.pid == 0x1150 ? static_cast<CSonyCmosModel*>(Make<CModel1150>(c.pid, false))
                                              : static_cast<CSonyCmosModel*>(Make<CModel1100>(c.pid, false));
        float x = 0, y = 0;
        ASSERT_EQ(m->get_PixelSize(c.index, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, c.size);
        EXPECT_FLOAT_EQ(y, c.size);
        EXPECT_EQ(m->get_PixelSize(static_cast<unsigned>(m->Constants().resolutionCount), &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(c.index, nullptr, nullptr), E_POINTER);
    }
}
