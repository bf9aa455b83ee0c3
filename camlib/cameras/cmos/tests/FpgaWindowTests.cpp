// The FPGA-window models with hold-register chips: bring-ups against golden sequences,
// the worked values of their laws, region alignment, speeds, probes and data slots.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model1106.h"
#include "cmos/Model1107.h"
#include "cmos/Model1108.h"
#include "cmos/Model110F.h"
#include "cmos/Model117D.h"
#include "cmos/Model1208.h"

using namespace cmos;

// Drives the FPGA-window models against a simulated camera and checks the requests they send. Make
// yields a model on a newly plugged camera, Mark starts a new stretch of the log, and the golden
// files and last-write helpers judge what follows it. ApplyResolution comes before the window,
// speed, exposure and gain steps, since the expected numbers rest on the line length, frame and
// index it leaves in the model. Steps within a test therefore build on one another and cannot be
// reordered freely. An empty log is also a result: it shows that a call which changes nothing
// stays off the bus.
class FpgaWindowTest : public CmosRigTest {};

// A new Make before a bring-up gives a model that has not been programmed yet. The same
// stop_hold.txt serves several chips, so a change to that file affects all of their tests.
TEST_F(FpgaWindowTest, BringUpsAtEachIndexAndSamplingAndTheStop)
{
    auto* m = Make<CModel110F>(0x110F);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_110F_0.txt");
    m = Make<CModel110F>(0x110F);
    // The sampling has to be chosen before ApplyResolution, which picks the skip or bin sequence
    // from it while programming index 1.
    m->skipMode = 1;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_110F_1_skip.txt");
    m = Make<CModel110F>(0x110F);
    m->skipMode = 0;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_110F_1_bin.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_hold.txt");

    auto* a = Make<CModel1106>(0x1106);
    a->ApplyResolution(0);
    ExpectGolden("apply_resolution_1106.txt");
    Mark();
    a->StopSensor();
    ExpectGolden("stop_hold.txt");
}

// The exposure in lines is time x 56.95 / line length, rounded down: 10,000 x 56.95 / 1900 gives
// 299. The frame is the window's height plus 140 (960 + 140 = 1100), and the shutter is the frame
// less the exposure lines.
TEST_F(FpgaWindowTest, WorkedValuesOfTheChipBLaws)
{
    auto* m = Make<CModel110F>(0x110F);
    m->ApplyResolution(0);
    // Full window, speed 2, 10,000 us: 299 lines in a frame of 1100, shutter 801.
    EXPECT_EQ(Shutter(), 801);
    EXPECT_EQ(Frame(), 1100);
    EXPECT_EQ(LastFpgaWrite(0x8000), 1900);

    // The smallest window shortens the line and the frame.
    Mark();
    // ApplyRoi has to rework the exposure itself, as no setter runs before Frame() is read. With
    // the line at 988 the unchanged 10,000 us needs 576 lines, more than this window's 444-line
    // frame can hold.
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 0, 368, 304}));
    EXPECT_EQ(LastFpgaWrite(0x8000), 988);
    EXPECT_EQ(Frame(), 584); // 10,000 us is 576 lines: the frame stretches to 576 + 8
    m->put_ExpoTime(1000);   // 57 lines fit the window's frame of 304 + 140
    EXPECT_EQ(Frame(), 444);
    EXPECT_EQ(Shutter(), 444 - 57);
    EXPECT_EQ(LastFpgaWrite(0x8200), 368);

    // A long exposure stretches the frame to lines + 8 with shutter 8.
    m->ApplyRoi(RoiRect{});
    Mark();
    m->put_ExpoTime(1000000); // 1,000,000 x 56.95 / 1900 = 29973 lines
    EXPECT_EQ(Frame(), 29981);
    EXPECT_EQ(Shutter(), 8);

    // Gain in 0.1 dB steps: 0 at 100 %, 339 at 5000 %.
    Mark();
    m->put_ExpoAGain(5000);
    EXPECT_EQ(SensorWrites(0x3001), (std::vector<std::uint32_t>{1, 0}));
    // A gain of 50 x is 33.98 dB, cut to 339 = 0x153: 0x53 in the low register and 1 in the high
    // one. A register not written reads as -1 here, which makes the joined value negative and
    // fails the check.
    EXPECT_EQ(LastSensorWrite(0x3014) | LastSensorWrite(0x3015) << 8, 339);
    m->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(0x3014) | LastSensorWrite(0x3015) << 8, 0);
}

// Chip A's shutter is one less than frame minus lines: 10,000 x 66.5 / 3400 = 195 lines, and 1125
// - 1 - 195 = 929. From 1118 lines on, the frame becomes lines + 8, which holds the shutter at 7.
TEST_F(FpgaWindowTest, WorkedValuesOfTheChipALaws)
{
    auto* m = Make<CModel1106>(0x1106);
    m->ApplyResolution(0);
    EXPECT_EQ(Shutter(), 929);
    EXPECT_EQ(Frame(), 1125);
    Mark();
    m->put_ExpoTime(200000); // 200,000 x 66.5 / 3400 = 3911 lines >= 1125 - 7
    EXPECT_EQ(Frame(), 3919);
    EXPECT_EQ(Shutter(), 7);
    Mark();
    m->put_ExpoAGain(5000);
    // The 33.98 dB of 50 x fit 113 steps of 0.3 dB, three times as coarse as chip B's.
    EXPECT_EQ(LastSensorWrite(0x3014), 113);
    EXPECT_TRUE(SensorWrites(0x3001).empty()); // chip A's gain goes without the register hold
}

TEST_F(FpgaWindowTest, RegionAlignment)
{
    auto* a = Make<CModel1106>(0x1106);
    // Left and top round down from 5 to 4, then the minimum size of 368 x 304 sets the other
    // edges: 4 + 368 = 372 and 4 + 304 = 308.
    EXPECT_EQ(a->AlignRoi(RoiRect{5, 5, 100, 100}), (RoiRect{4, 4, 372, 308}));
    EXPECT_EQ(a->AlignRoi(RoiRect{}), (RoiRect{0, 0, 1920, 1080}));
    // Near the right and bottom edges the window widens to the left and upwards.
    EXPECT_EQ(a->AlignRoi(RoiRect{1800, 1000, 1920, 1080}), (RoiRect{1552, 776, 1920, 1080}));

    auto* b = Make<CModel110F>(0x110F);
    b->ApplyResolution(0);
    EXPECT_EQ(b->AlignRoi(RoiRect{1, 3, 101, 51}), (RoiRect{0, 2, 368, 306}));
    EXPECT_EQ(b->AlignRoi(RoiRect{}), (RoiRect{0, 0, 1280, 960}));
    b->ApplyResolution(1);
    // At 640 x 480 only the rounding applies; an all-zero region is the whole mode.
    EXPECT_EQ(b->AlignRoi(RoiRect{1, 3, 101, 51}), (RoiRect{0, 2, 102, 52}));
    // Unlike at index 0, the empty region comes back unchanged, so ApplyRoi must turn it into 640
    // x 480 itself.
    EXPECT_EQ(b->AlignRoi(RoiRect{}), RoiRect{});
    Mark();
    b->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastFpgaWrite(0x8200), 640);
    EXPECT_EQ(LastFpgaWrite(0x8400), 480);
}

TEST_F(FpgaWindowTest, SpeedWritesOnlyOnChangeAndOtherSpeedsActAsZero)
{
    auto* m = Make<CModel110F>(0x110F);
    m->ApplyResolution(0);
    Mark();
    m->put_Speed(2, false);
    EXPECT_TRUE(cam->Requests().empty());
    // The second argument forces the write although the speed is the same. The exposure has to
    // follow a line length write, because its count of lines depends on it.
    m->put_Speed(2, true);
    EXPECT_EQ(LastFpgaWrite(0x8000), 1900);
    EXPECT_EQ(Shutter(), 801); // the exposure again
    m->put_Speed(1, false);
    EXPECT_EQ(LastFpgaWrite(0x8000), 2500);
    // Speed 3 has no line of its own and gets the 3600 of speed 0.
    m->put_Speed(3, false);
    EXPECT_EQ(LastFpgaWrite(0x8000), 3600);

    // Without a pipeline context only the line length is written.
    auto* a = Make<CModel1106>(0x1106);
    a->ApplyResolution(0);
    // Both pointers have to be cleared for ActiveContext to return null. They are put back
    // straight after the one call under test.
    PLContext* const saved[2] = {a->context8, a->context16};
    a->context8 = nullptr;
    a->context16 = nullptr;
    ASSERT_EQ(a->ActiveContext(), nullptr);
    Mark();
    a->put_Speed(0, false);
    a->context8 = saved[0];
    a->context16 = saved[1];
    EXPECT_EQ(LastFpgaWrite(0x8000), 6800);
    EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty());
    EXPECT_EQ(cam->Writes(usbdev::SimSpace::Fpga).size(), 1u);
}

TEST_F(FpgaWindowTest, SamplingHookActsOnlyOnAChangeAtTheSampledMode)
{
    auto* m = Make<CModel110F>(0x110F);
    m->skipMode = 1;
    m->ApplyResolution(1);
    Mark();
    m->PLModelHookB(2); // still non-zero: nothing
    EXPECT_TRUE(cam->Requests().empty());
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(0x3005), 0);
    EXPECT_EQ(LastSensorWrite(0x3006), 0x22);
    // The values fit a 550-line frame. Skipping uses 299 lines for 10,000 us (550 - 299 = 251),
    // binning half as many, 149 (550 - 149 = 401).
    EXPECT_EQ(Shutter(), 401); // bin: a quarter of the clock
    Mark();
    m->PLModelHookB(1);
    EXPECT_EQ(LastSensorWrite(0x3006), 0x33);
    EXPECT_EQ(Shutter(), 251);

    // At index 0 the mode is only stored.
    m->ApplyResolution(0);
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(cam->Requests().empty());
    EXPECT_EQ(m->skipMode, 0u);
}

// The probe gives up after a fixed number of reads, and ApplyResolution still returns true. For
// 0x110F that is 5 x 20 + 50 = 150 ms, for 0x1106 30 x 30 + 50 = 950 ms.
TEST_F(FpgaWindowTest, ASilentChipCostsItsTriesAndTheBringUpGoesOn)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t reg;
        std::size_t tries;
        std::uint64_t pauses;
    };
    for (const Case c : {Case{0x110F, 0x3382, 5, 5 * 20}, Case{0x1106, 0x301E, 30, 30 * 30}}) {
        SCOPED_TRACE(c.pid);
        // Both branches of the conditional need one common type, hence the casts to the base. The
        // dynamic_cast below then reaches ApplyResolution.
        PLHlperBase* m = c.pid == 0x110F ? static_cast<PLHlperBase*>(Make<CModel110F>(c.pid))
                                         : static_cast<PLHlperBase*>(Make<CModel1106>(c.pid));
        WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
        const std::uint64_t t0 = clock.clock().NowMs();
        auto* impl = dynamic_cast<CFpgaWindowModel*>(m);
        ASSERT_NE(impl, nullptr);
        EXPECT_TRUE(impl->ApplyResolution(0));
        std::size_t reads = 0;
        // Counts only sensor reads (request 10, direction in) of the probed register, so other
        // traffic of the bring-up does not disturb the number.
        for (const auto& e : cam->Requests())
            if (e.in && e.request == 10 && e.index == c.reg) ++reads;
        EXPECT_EQ(reads, c.tries);
        // Probe pauses plus the bring-up's own 10 + 10 + 30 ms.
        EXPECT_EQ(clock.clock().NowMs() - t0, c.pauses + 50);
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);
    }
}

TEST_F(FpgaWindowTest, DataSlotsAndTheFactorySendsNothing)
{
    for (std::uint16_t pid : {0x110F, 0x1106}) {
        // Emptying the bus first leaves one camera on it, so the log checked below belongs to this
        // product id alone.
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(pid));
        const ModelTableSlot* slot = FindModelByPid(pid);
        ASSERT_NE(slot, nullptr);
        char cid[16];
        std::snprintf(cid, sizeof cid, "0-%04x", pid);
        IZarvix* camera = slot->factory(cid, nullptr, false, false, slot->record);
        ASSERT_NE(camera, nullptr) << std::hex << pid;
        EXPECT_TRUE(cam->Requests().empty()) << std::hex << pid;
        camera->Close(); // Release leaves a camera object alive: it ends with Close
    }
    // The device stays unopened: these slots answer from the model's own data and need no
    // bring-up.
    auto* b = Make<CModel110F>(0x110F, false);
    EXPECT_EQ(b->QueryParam(0), 26);
    EXPECT_EQ(b->QueryParam(1), 53);
    float x = 0, y = 0;
    EXPECT_EQ(b->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 7.5f);
    EXPECT_EQ(b->get_PixelSize(2, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(b->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 105u);
    EXPECT_EQ(hi, 15000000u);
    std::uint16_t glo = 0, ghi = 0, gdef = 0;
    EXPECT_EQ(b->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
    EXPECT_EQ(ghi, 5000);
    std::int32_t wb[3] = {};
    b->get_DefaultWBGain(wb);
    EXPECT_EQ(wb[0], 457);

    auto* a = Make<CModel1106>(0x1106, false);
    for (int i : {0, 1, 2, 5}) EXPECT_EQ(a->QueryParam(i), 16);
    EXPECT_EQ(a->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 2.9f);
    a->get_DefaultWBGain(wb);
    EXPECT_EQ(wb[2], 450);
}

TEST_F(FpgaWindowTest, PlainOpenSendsNoSystemInit)
{
    auto* m = Make<CModel110F>(0x110F, false);
    EXPECT_TRUE(m->OpenDevice());
    for (const auto& e : cam->Requests()) EXPECT_NE(e.request, 1) << "system init sent";
    Mark();
    EXPECT_TRUE(m->OpenDevice()); // open already: nothing more
    EXPECT_TRUE(cam->Requests().empty());
}

TEST_F(FpgaWindowTest, ChipCBringUpAndStillSwitch)
{
    auto* m = Make<CModel1107>(0x1107);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1107_0.txt");
    Mark();
    // Neither call may send anything, because index 0 is already programmed. That is also why the
    // next golden comparison needs no new Mark.
    m->PrepareResolution(0, true); // the programmed index: nothing
    m->PrepareResolution(0, false);
    EXPECT_TRUE(cam->Requests().empty());
    m->PrepareResolution(1, true);
    ExpectGolden("prepare_1107_enter_1.txt");
    Mark();
    m->PrepareResolution(0, false);
    ExpectGolden("prepare_1107_leave_0.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_hold.txt");
}

// Columns round outward to multiples of 8 (101 to 96, 501 to 504) and reach the FPGA in units of
// four pixels: (96 + 8) / 4 = 26 and 408 / 4 = 102. Rows are not scaled: 50 + 21 = 71.
TEST_F(FpgaWindowTest, ChipCWindowAtTheCropGoesToTheFpgaOnly)
{
    auto* m = Make<CModel1107>(0x1107);
    m->ApplyResolution(1);
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{101, 50, 501, 450}));
    EXPECT_TRUE(SensorWrites(0x3038).empty());
    EXPECT_EQ(LastFpgaWrite(0x8600), (96 + 8) / 4);
    EXPECT_EQ(LastFpgaWrite(0x8200), (504 - 96) / 4);
    EXPECT_EQ(LastFpgaWrite(0x8800), 50 + 21);
    // Gain keeps every high bit at chip C.
    m->put_ExpoAGain(5000);
    EXPECT_EQ(LastSensorWrite(0x3014) | LastSensorWrite(0x3015) << 8, 339);
    EXPECT_EQ(m->QueryParam(1), 15);
    EXPECT_EQ(m->QueryParam(0), 10);
}

TEST_F(FpgaWindowTest, ChipDBringUpStillSwitchAndStop)
{
    auto* m = Make<CModel1208>(0x1208);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1208_0.txt");

    m = Make<CModel1208>(0x1208);
    // The exposure goes straight into the settings before the bring-up, which programs it. A
    // setter is not involved.
    m->ActiveContext()->settings.exposure = 2500;
    m->ApplyResolution(1);
    Mark();
    m->PrepareResolution(0, true);
    ExpectGolden("prepare_1208_enter_0.txt");
    Mark();
    m->PrepareResolution(1, false);
    ExpectGolden("prepare_1208_leave_1.txt");
    Mark();
    m->PrepareResolution(1, true);
    EXPECT_TRUE(cam->Requests().empty());
    // The log is still empty after the refused switch, so the stop sequence can be compared
    // without another Mark.
    m->StopSensor();
    ExpectGolden("stop_1208.txt");
}

TEST_F(FpgaWindowTest, ChipDRegionIsSymmetricAndTheGainGoesToItsOwnRegisters)
{
    auto* m = Make<CModel1208>(0x1208);
    m->ApplyResolution(0);
    // The window is mirrored about the middle of 1944 rows. The top of 100 fixes the bottom at
    // 1944 - 100 = 1844, whatever bottom was asked for.
    EXPECT_EQ(m->AlignRoi(RoiRect{0, 100, 600, 600}), (RoiRect{0, 100, 600, 1844}));
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 48, 600, 600}));
    EXPECT_EQ(LastSensorWrite(0x30C6), 0); // m = 2 x 48 + 176 = 272
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 50, 600, 600}));
    EXPECT_EQ(LastSensorWrite(0x30C6), 0); // 50 rounds down to 48
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 52, 600, 600}));
    // The next step of four rows crosses the limit: 2 x 52 + 176 = 280, where 272 still wrote 0.
    EXPECT_EQ(LastSensorWrite(0x30C6), 18);
    EXPECT_EQ(LastSensorWrite(0x30CE), 100);
    // v stays at 4172 for a window reaching the bottom.
    EXPECT_EQ(LastSensorWrite(0x30D8) | LastSensorWrite(0x30D9) << 8, 4172);
    Mark();
    m->put_ExpoAGain(5000);
    EXPECT_EQ(SensorWrites(0x3001), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(LastSensorWrite(0x30E8), 113);
    EXPECT_EQ(LastSensorWrite(0x30E9), 0);
    std::uint16_t version = 0;
    EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0102);
}

// OpenDevice waits at least two seconds for the expected value in FPGA register 0xFFFF. On failure
// it must give its handle back, so that the same object can open later.
TEST_F(FpgaWindowTest, ChipDOpenWaitsForItsFpgaAndClosesWithoutIt)
{
    auto* m = Make<CModel1208>(0x1208, false);
    cam->SetFpga(0xFFFF, 0x326A);
    const std::uint64_t t0 = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GE(clock.clock().NowMs() - t0, 2000u);
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetFpga(0xFFFF, 0x335A);
    EXPECT_TRUE(m->OpenDevice());
}

TEST_F(FpgaWindowTest, ChipEBringUpStillSwitchWindowAndGain)
{
    auto* m = Make<CModel1108>(0x1108);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1108_0.txt");
    Mark();
    m->PrepareResolution(1, true);
    ExpectGolden("prepare_1108_enter_1.txt");
    Mark();
    m->PrepareResolution(0, false);
    ExpectGolden("prepare_1108_leave_0.txt");

    // A 2048-wide window shortens speed 2's line; the frame keeps 1768 lines.
    Mark();
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 0, 2048, 400}));
    EXPECT_EQ(LastFpgaWrite(0x8000), 9528);
    m->put_ExpoTime(1000);
    EXPECT_EQ(Frame(), 1768);
    EXPECT_EQ(SensorWrites(0x3001).size(), 0u); // chip E holds with 0x3007
    // Gain: 0 at 100 %, 340 at 5000 %.
    Mark();
    m->put_ExpoAGain(5000);
    EXPECT_EQ(SensorWrites(0x3007), (std::vector<std::uint32_t>{1, 0}));
    // The same 33.98 dB end at 340 here, not at the 339 of chip B, so the two gain laws cannot
    // share expected values.
    EXPECT_EQ(LastSensorWrite(0x301F) | LastSensorWrite(0x3020) << 8, 340);
    m->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(0x301F) | LastSensorWrite(0x3020) << 8, 0);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1108.txt");
}

TEST_F(FpgaWindowTest, PortSensorBringUpSwitchGainAndRegion)
{
    auto* d = Make<CModel117D>(0x117D);
    d->ApplyResolution(0);
    ExpectGolden("apply_resolution_117D_0.txt");
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(d->QueryParam(i), 6);
    Mark();
    d->put_ExpoTime(50); // very short exposures still give 4 lines
    EXPECT_EQ(cam->Fpga(0x5000), 4462);
    struct GainCase {
        std::uint16_t percent;
        int d, c;
    };
    auto* c = Make<CModel117C>(0x117C);
    // The codes fit 2048 - 2048 / (gain x factor), rounded down. At 100 %, factor 1.2 gives 2048 -
    // 1706.7 = 341 and factor 1.0 gives 0; at 5000 %, 2048 - 2048 / 60 = 2013.
    for (const GainCase g : {GainCase{100, 341, 0}, GainCase{5000, 2013, 2007}}) {
        EXPECT_EQ(CPortSensorModel::GainCodePort(g.percent, 1.2), g.d);
        EXPECT_EQ(CPortSensorModel::GainCodePort(g.percent, 1.0), g.c);
    }
    c->ActiveContext()->settings.exposure = 100000;
    c->ApplyResolution(0);
    EXPECT_EQ(c->AlignRoi(RoiRect{0, 0, 3840, 100}), (RoiRect{0, 0, 3840, 2160}));
    Mark();
    c->PrepareResolution(1, true);
    ExpectGolden("prepare_117C_enter_1.txt");
    Mark();
    // Leaving the still mode towards the index already programmed sends nothing.
    c->PrepareResolution(1, false);
    EXPECT_TRUE(cam->Requests().empty());
    c->put_ExpoAGain(5000);
    // Port writes share one FPGA register, with the port address in the high byte and the data in
    // the low one, so only the last of them can be read back.
    EXPECT_EQ(cam->Fpga(0x1000), 0x0B07); // 2007 = 0x7D7: P0:0x0B = 7 last
    Mark();
    c->StopSensor();
    ExpectGolden("stop_port.txt");
}

// Two product ids lead to one model, so both table slots must hold the same factory and the model
// must also open under the second id.
TEST_F(FpgaWindowTest, SecondProductIdOpensM117C)
{
    const ModelTableSlot* a = FindModelByPid(0x117C);
    const ModelTableSlot* b = FindModelByPid(0x1220);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->factory, b->factory);
    auto* c = Make<CModel117C>(0x1220, false);
    EXPECT_TRUE(c->OpenDevice());
}
