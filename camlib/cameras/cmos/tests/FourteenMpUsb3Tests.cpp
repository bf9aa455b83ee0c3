// The 14-MP USB3 family (MC014, M3014) on the simulated camera: the revision chosen by the
// opened product id, bring-ups of both revisions, line lengths and the exposure law with
// the long shutter that doubles the line length, the timed probe, gain, still and sampling
// switches and the stop.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA014.h"
#include "cmos/ModelC014.h"

using namespace cmos;

namespace {
using MC014 = CFourteenMpRow<&FourteenMpC014>;
using M3014 = CFourteenMpRow<&FourteenMp3014>;
} // namespace

// These tests run one model class under several product ids, since the revision comes from the id
// that was opened and not from the class. A new model starts in skip mode at speed 3, and the
// tests that set neither rely on that.
class FourteenMpUsb3Test : public CmosRigTest {};

TEST_F(FourteenMpUsb3Test, RevisionFollowsTheOpenedProductId)
{
    for (auto [pid, b] :
         {std::pair{0xC014, false}, std::pair{0xCB14, true}, std::pair{0xD014, false}, std::pair{0xDB14, true}}) {
        auto* m = Make<MC014>(static_cast<std::uint16_t>(pid));
        EXPECT_EQ(m->RevisionB(), b) << std::hex << pid;
    }
    for (auto [pid, b] :
         {std::pair{0x3014, false}, std::pair{0x3B14, true}, std::pair{0x4014, false}, std::pair{0x4B14, true}}) {
        auto* m = Make<M3014>(static_cast<std::uint16_t>(pid));
        EXPECT_EQ(m->RevisionB(), b) << std::hex << pid;
    }
}

TEST_F(FourteenMpUsb3Test, BringUpOfBothRevisions)
{
    Make<MC014>(0xC014)->ApplyResolution(0);
    ExpectGolden("apply_resolution_C014_0_revA.txt");
    auto* m = Make<MC014>(0xCB14);
    // Binning has to be chosen before the bring-up, because the constructor leaves the model
    // skipping.
    m->skipMode = 0;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_CB14_1_bin.txt");
}

TEST_F(FourteenMpUsb3Test, WindowOfRevisionAAtIndexOneHasNoFpgaCount)
{
    auto* m = Make<M3014>(0x3014);
    m->ApplyResolution(1);
    // -1 means that the register was not written at all since the mark.
    EXPECT_EQ(LastFpgaWrite(0), -1);
    EXPECT_EQ(LastSensorWrite(0x034C), 2048);
    EXPECT_EQ(LastSensorWrite(0x0344), 288);
    // 0x02C3 is 0x0200 + 0x41·3; binning would add 0x0400.
    EXPECT_EQ(LastSensorWrite(0x3040), 0x02C3) << "skip at construction";
}

TEST_F(FourteenMpUsb3Test, ExposureRowsByRevisionAndTheLongShutter)
{
    for (auto [pid, rows] : {std::pair{0xC014, 1428}, std::pair{0xCB14, 1476}}) {
        auto* m = Make<MC014>(static_cast<std::uint16_t>(pid));
        m->ApplyResolution(0);
        // The forced speed writes line length 5700 before the mark, which is why the exposure
        // below has no reason to write 0x300C again.
        m->put_Speed(0, true);
        Mark();
        m->put_ExpoTime(85000);
        // Revision B counts 99 units per microsecond: (85,000·99 - 1340) / 5700 = 1476. Revision A
        // has a lower factor and gets 1428 rows for the same time.
        EXPECT_EQ(LastSensorWrite(0x3012), rows) << std::hex << pid;
        EXPECT_EQ(LastSensorWrite(0x300C), -1) << "L 5700 is the one written";
    }
    // Revision B, speed 3, index 2 skipping (L 1500), 2 s: 131,999 rows halve twice.
    auto* m = Make<MC014>(0xCB14);
    m->skipMode = 1;
    m->ApplyResolution(2);
    Mark();
    m->put_ExpoTime(2000000);
    // 131,999 rows exceed 16 bits, and so do 65,999 after one doubling. The second doubling gives
    // 32,999 rows on a line length of 1500·4 = 6000.
    EXPECT_EQ(LastSensorWrite(0x300C), 6000);
    EXPECT_EQ(LastSensorWrite(0x3012), 32999);
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "the written line length is kept";
    m->put_ExpoTime(100000);
    // The stored line length stayed at 1500 throughout, so a short exposure starts from it again
    // and restores the register.
    EXPECT_EQ(LastSensorWrite(0x300C), 1500);
    EXPECT_EQ(LastSensorWrite(0x3012), 6599) << "(9,900,000 - 1340) / 1500";
    m->put_ExpoTime(10);
    EXPECT_EQ(LastSensorWrite(0x3012), 5) << "clamped to 100 us: (9900 - 1340) / 1500";
}

TEST_F(FourteenMpUsb3Test, LineLengthsBySpeedIndexModeAndRevision)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint32_t skip;
        std::uint16_t speed;
        int line;
    };
    // The revisions are compared only at index 2, where the same mode and speed give different
    // lengths. Speed 9 lies above the 0 to 3 of the other cases and must still yield a length.
    for (const Case& c : {Case{0xC014, 0, 0, 0, 5700}, Case{0xC014, 1, 1, 1, 3000}, Case{0xC014, 2, 0, 2, 2400},
                          Case{0xCB14, 2, 0, 2, 2700}, Case{0xC014, 2, 1, 2, 1950}, Case{0xCB14, 2, 1, 2, 1800},
                          Case{0xC014, 2, 1, 3, 1800}, Case{0xCB14, 2, 1, 3, 1500}, Case{0xC014, 1, 0, 9, 4500}}) {
        auto* m = Make<MC014>(c.pid);
        m->skipMode = c.skip;
        m->ResIndex = c.index;
        Mark();
        m->SetLineLength14Mp(c.speed);
        EXPECT_EQ(LastSensorWrite(0x300C), c.line) << std::hex << c.pid << std::dec << " " << c.index << "/" << c.speed;
        EXPECT_EQ(m->LineLength, static_cast<std::uint32_t>(c.line));
        // The copy of the written value must follow the register, because the exposure compares
        // against it to decide whether 0x300C needs a write.
        EXPECT_EQ(m->lineLengthWritten, static_cast<std::uint32_t>(c.line));
    }
}

TEST_F(FourteenMpUsb3Test, ProbeAcceptsAny2EIdAndFailsAfterThreeSecondsOtherwise)
{
    // Only the high byte 0x2E of the id counts; the low byte may be anything.
    for (std::uint16_t id : {0x2E01, 0x2E55}) {
        auto* m = Make<MC014>(0xC014);
        WithState([id](usbdev::CmosSimState& s) { s.chipId = id; });
        EXPECT_TRUE(m->ApplyResolution(0)) << std::hex << id;
    }
    auto* m = Make<MC014>(0xC014);
    // The id is changed after Make has opened the device, so it is ApplyResolution that probes and
    // fails here, not the open.
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x2D00; });
    const std::uint64_t before = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GE(clock.clock().NowMs() - before, 3000u);
    EXPECT_LT(clock.clock().NowMs() - before, 3200u);
    // The probe comes before any programming, so a wrong chip receives no sensor write.
    EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty()) << "nothing programmed";
}

TEST_F(FourteenMpUsb3Test, GainSwitchesAndStop)
{
    auto* m = Make<MC014>(0xC014);
    m->ApplyResolution(0);
    Mark();
    m->put_ExpoAGain(100);
    // The four gain codes go out between the two writes of register 0x0104. The first and last are
    // those of the plain gain, the middle two those of 1.15 and 1.58 times it.
    const std::vector<std::string> gain{"S11 0104 = 0100", "S11 3056 = 1069", "S11 3058 = 1077",
                                        "S11 305A = 2052", "S11 305C = 1069", "S11 0104 = 0000"};
    EXPECT_EQ(Events(), gain) << "100 x 1.15 truncates to 114, 100 x 1.58 to 158";

    // A sampling switch at index 0 only stores the mode.
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty());
    // Still at index 1 (binning now): line length of speed 0, window, restart after 100 ms.
    Mark();
    m->PrepareResolution(1, true);
    EXPECT_EQ(LastSensorWrite(0x300C), 3600);
    // 0x0200 + 0x41·3 + 0x0400 proves that the mode stored at index 0 takes effect at the next
    // window.
    EXPECT_EQ(LastSensorWrite(0x3040), 0x06C3);
    auto events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"WAIT 100", "S11 301A = 10DE", "WAIT 100"}));
    Mark();
    m->PrepareResolution(0, false);
    // Leaving the still returns to the preview's own speed, while entering it used speed 0.
    EXPECT_EQ(LastSensorWrite(0x300C), 4500) << "the preview's speed 3";

    Mark();
    m->StopSensor();
    // Streaming is switched off by register 0x0100 while the transport is still open; after FINI
    // that write could no longer be sent.
    EXPECT_EQ(Events(), (std::vector<std::string>{"INIT 0", "WAIT 10", "S11 0100 = 0000", "WAIT 20", "INIT 0", "FINI"}))
        << "the sensor stops, then the transport closes";
    EXPECT_FALSE(m->IsOpen());
}

TEST_F(FourteenMpUsb3Test, SamplingSwitchAtIndexTwoRewritesWindowAndSpeed)
{
    auto* m = Make<M3014>(0x3B14);
    m->skipMode = 1;
    m->ApplyResolution(2);
    Mark();
    m->PLModelHookB(0);
    EXPECT_EQ(LastFpgaWrite(0), 254);
    EXPECT_EQ(LastSensorWrite(0x3040), 0x0200 + 0x41 * 7 + 0x0400);
    EXPECT_EQ(LastSensorWrite(0x300C), 2400) << "index 2 bin at speed 3";
    // The last write to 0x0100 must leave the sensor streaming; the stop writes 0 there.
    EXPECT_EQ(LastSensorWrite(0x0100), 0x0100);
    EXPECT_EQ(m->QueryParam(0), 7);
    EXPECT_EQ(m->QueryParam(1), 22);
    EXPECT_EQ(m->QueryParam(2), 60);
}
