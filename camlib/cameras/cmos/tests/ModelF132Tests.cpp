// MF132 and M6122: the bring-up with its probe, the two speed forms, the exposure laws and
// the gain's read-modify-write that leaves a register alone when its read fails.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelF132.h"

using namespace cmos;

class ModelF132Test : public CmosRigTest {};

TEST_F(ModelF132Test, BringUpAtIndexOneTheStopAndTheStillSwitch)
{
    auto* m = Make<CModelF132>(0xF132);
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_F132_1.txt");
    Mark();
    // The stored index returns early, so this still costs no writes; the next call changes the
    // index and programs speed 0.
    m->PrepareResolution(1, true);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(0, true);
    EXPECT_EQ(LastSensorWrite(0x300C), 2600) << "speed 0 at index 0";
    EXPECT_EQ(LastSensorWrite(0x3008), 1279);
    EXPECT_EQ(LastSensorWrite(0x3032), 0);
    Mark();
    m->StopSensor();
    // The stop writes 0x301A first and then pauses before the device is closed, so the order of
    // these two events matters.
    EXPECT_EQ(Events().front(), "S11 301A = 0001");
    EXPECT_EQ(Events()[1], "WAIT 100");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ModelF132Test, ExposureLawsAndSpeedForms)
{
    auto* m = Make<CModelF132>(0xF132);
    m->ApplyResolution(1);
    EXPECT_EQ(m->SetExposure2402(85000, 5), 2757);
    EXPECT_EQ(m->QueryParam(1), 60);
    EXPECT_EQ(m->QueryParam(0), 30);
    auto* d = Make<CModel6122>(0x6122);
    d->ApplyResolution(0);
    Mark();
    d->put_Speed(3, false);
    // The whole list is compared: a speed change sets the divider exactly once.
    EXPECT_EQ(SensorWrites(0x302A), std::vector<std::uint32_t>{6});
    EXPECT_EQ(LastSensorWrite(0x300C), 2100);
    EXPECT_EQ(LastSensorWrite(0x301A), 0x10DE);
    // The result fits 40 line units per us: 85,000 x 40 / 2100 = 1619, with 2100 being the line
    // length that speed 3 has just written.
    EXPECT_EQ(d->SetExposure2402(85000, 3), 1619);
    EXPECT_EQ(d->QueryParam(0), 19);
    EXPECT_EQ(d->QueryParam(1), 38);
}

TEST_F(ModelF132Test, GainKeepsOtherBitsAndSkipsARegisterWhoseReadFails)
{
    auto* m = Make<CModelF132>(0xF132);
    WithState([](usbdev::CmosSimState& s) {
        // The starting values have other bits set, which shows what the gain changes: 0x1330 loses
        // the bits 0x0030 and 0xD208 gains the bit 0x0100, and the rest survives.
        s.sensor[0x30B0] = 0x1330;
        s.sensor[0x3EE4] = 0xD208;
    });
    Mark();
    m->put_ExpoAGain(150);
    EXPECT_EQ(LastSensorWrite(0x30B0), 0x1300);
    EXPECT_EQ(LastSensorWrite(0x3EE4), 0xD308);
    const std::vector<std::string> ev = Events();
    // The channel gains are the last four events, after the two read-modify-writes. Both iterators
    // must come from the same vector, hence the named copy.
    const std::vector<std::string> channels(ev.end() - 4, ev.end());
    EXPECT_EQ(channels,
              (std::vector<std::string>{"S11 3056 = 0030", "S11 305C = 0030", "S11 305A = 0039", "S11 3058 = 003E"}));
    // The read fails for one register alone, so the other one and the channel gains must still be
    // written.
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0x3EE4); });
    Mark();
    m->put_ExpoAGain(150);
    EXPECT_EQ(LastSensorWrite(0x3EE4), -1) << "a failed read leaves the register as it was";
    EXPECT_EQ(LastSensorWrite(0x30B0), 0x1300);
    EXPECT_EQ(SensorWrites(0x3058), std::vector<std::uint32_t>{62});
    int v = -1;
    // The simulated register is read directly: it still holds 0xD308 from the first gain call, not
    // a value built from a failed read.
    WithState([&](usbdev::CmosSimState& s) { v = s.Sensor(0x3EE4); });
    EXPECT_EQ(v, 0xD308);
}

TEST_F(ModelF132Test, SilentProbeCostsItsPausesAndTheBringUpRuns)
{
    auto* m = Make<CModelF132>(0xF132);
    WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
    const std::uint64_t start = clock.clock().NowMs();
    m->InitSensor2402Mode();
    const auto ev = Events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "R10 3000"), 5);
    // The pauses add up to 670 ms on the rig's clock. It is a lower bound, so further waits do not
    // break the test.
    EXPECT_GE(clock.clock().NowMs() - start, 150u + 100u + 10u + 200u + 200u + 10u);
    // Five unanswered probes do not end the bring-up, which still reaches its register writes.
    EXPECT_EQ(LastSensorWrite(0x3064), 0x1802);
}
