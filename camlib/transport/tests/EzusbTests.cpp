// The transport against the simulated camera, on virtual time: what goes over the wire
// is read back from the simulator's log, unmasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "transport/Ezusb.h"
#include "transport/EzusbSony.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "win/Events.h"

using usbdev::SimBus;
using usbdev::SimCamera;
using usbdev::SimLogEntry;

// Fixture for driving CEzusb against one simulated camera. SetUp plugs a fresh reference camera
// into the process-wide bus. A test opens a transport, sets frame length, streaming or faults on
// cam, makes its calls, and then checks return values together with the simulator's log and
// registers. Faults are set before the call they should hit, and the log is cleared wherever
// earlier traffic would spoil a count.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bus is a singleton, so cameras of an earlier test would still be plugged in.
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        cam->SetPacing(false);
    }
    void TearDown() override { SimBus::Instance().Clear(); }

    // The reference camera behind the 2630 bridge, unpaced, in place of the plain one.
    void PlugBridge2630()
    {
        usbdev::SimProfile p = usbdev::ReferenceSimProfile(0x1146);
        // Takes the plain camera off first, and the assignment below repoints cam; otherwise later
        // settings and log reads would go to the camera that is no longer used.
        SimBus::Instance().Clear();
        p.bridge2630 = true;
        cam = SimBus::Instance().Plug(p);
        cam->SetPacing(false);
    }

    // Opened on the simulator with the log cleared.
    std::unique_ptr<CEzusb> OpenTransport(std::uint32_t blockSize = 1024, bool systemInit = true)
    {
        auto t = std::make_unique<CEzusb>(blockSize, 1, nullptr, "0-1146", 4, 0);
        // EXPECT rather than ASSERT: an ASSERT macro returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(t->Open(systemInit));
        // Drops the ready poll and the system-init requests, so tests can count from their own
        // first command.
        cam->ClearLog();
        return t;
    }
    // Picks the logged requests with one code, in the order they were sent; callers index the
    // result as that order.
    std::vector<SimLogEntry> Requests(std::uint8_t code)
    {
        std::vector<SimLogEntry> out;
        for (auto& r : cam->Requests())
            if (r.request == code) out.push_back(r);
        return out;
    }
    int Operations(const std::string& prefix)
    {
        int n = 0;
        // rfind with position 0 matches only at the start, so this is a "begins with" test and a
        // log entry may carry more text after the prefix.
        for (auto& e : cam->Log())
            if (e.kind == SimLogEntry::Operation && e.operation.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    // Puts Sleep, GetTickCount and the time-outs on virtual time. As a member it exists before
    // SetUp and outlasts TearDown, so no part of a test runs on real time.
    win::ScopedVirtualClock clock;
    std::shared_ptr<SimCamera> cam;
};

TEST_F(TransportTest, OpenPollsReadyWithTheSessionWordThenInitialisesTheSystem)
{
    CEzusb t(1024, 1, nullptr, "0-1146", 4, 0);
    ASSERT_TRUE(t.Open(true));
    // Four requests in all: one successful ready poll, then the three system-init writes with the
    // values 1, 0 and 1. The indices below rely on this count, hence the ASSERT.
    auto reqs = cam->Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].request, 22);
    EXPECT_TRUE(reqs[0].in);
    EXPECT_EQ(reqs[0].value, t.SessionWord());
    // Both ends must hold the same word, as the simulator needs it to decode the masked commands
    // that follow.
    EXPECT_EQ(cam->SessionWord(), t.SessionWord());
    const std::uint16_t init[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqs[1 + i].request, 1);
        EXPECT_FALSE(reqs[1 + i].in);
        EXPECT_EQ(reqs[1 + i].value, init[i]);
        EXPECT_EQ(reqs[1 + i].index, 15);
    }
    cam->ClearLog();
    EXPECT_TRUE(t.Commands().bSystemInit(3));
    auto r = Requests(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 3);
    EXPECT_EQ(r[0].index, 15);
}

// Bounds both the time and the number of polls: 5 or 6 polls in 1000 to 1300 ms mean a pause of
// roughly 200 ms between them. A loop without pauses, or one that never ends, would fail here.
TEST_F(TransportTest, ReadyPollGivesUpAfterAboutOneSecondOfClockTime)
{
    cam->ProbeNeverReady(true);
    CEzusb t(1024, 1, nullptr, "0-1146", 4, 0);
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(t.Open(true));
    DWORD spent = GetTickCount() - t0;
    EXPECT_GE(spent, 1000u);
    EXPECT_LE(spent, 1300u);
    auto polls = Requests(22).size();
    EXPECT_GE(polls, 5u);
    EXPECT_LE(polls, 6u);
    // A device that never reported ready must not be sent the system init.
    EXPECT_TRUE(Requests(1).empty());
}

TEST_F(TransportTest, ReopenReleasesTheEarlierHandle)
{
    CEzusb t(1024, 1, nullptr, "0-1146", 4, 0);
    // Opening again without closing: the count stays at 1 only if Open drops the handle it already
    // holds.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t.Open(true));
        EXPECT_EQ(cam->OpenHandles(), 1);
    }
    t.Close();
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(TransportTest, CommandsGoOutMaskedAndTheSimulatorDecodesThem)
{
    auto t = OpenTransport();
    // One SPI write becomes two requests that split the address: 0x0123 gives 0x1023 (0x10 with
    // the low byte 0x23) and 0x1101 (0x11 with the high byte 0x01). Both carry the value 0x45.
    EXPECT_TRUE(t->Commands().bFX3WritePanasSPI(0x0123, 0x45));
    auto r = Requests(11);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].index, 0x1023);
    EXPECT_EQ(r[1].index, 0x1101);
    EXPECT_EQ(r[0].value, 0x45);
    EXPECT_EQ(r[1].value, 0x45);
    // wireIndex is what really crossed the bus and index is what the simulator decoded from it; if
    // they were equal, masking would have been skipped.
    EXPECT_NE(r[0].wireIndex, r[0].index) << "sent in plain";

    cam->ClearLog();
    EXPECT_TRUE(t->Commands().WriteRegisterEx(0x123, 0x654));
    auto w = Requests(8);
    ASSERT_EQ(w.size(), 1u);
    // Register and value are packed across bytes: 0x23 is the register's low byte, 0x41 holds the
    // value's lowest digit 4 above the register's top digit 1, and 0x65 is the rest of the value
    // 0x654.
    EXPECT_EQ(w[0].data, (std::vector<std::uint8_t>{0x23, 0x41, 0x65, 0x00, 0x00}));
    EXPECT_EQ(cam->CcdRegister(0x123), 0x654u);

    EXPECT_TRUE(t->Commands().bFX3WriteSonyI2C(0x3007, 1));
    EXPECT_EQ(cam->Sensor(0x3007), 1);
    std::uint16_t v = 0;
    // 770 is 0x0302, with two different non-zero bytes, so a lost or swapped byte would show when
    // it is read back.
    EXPECT_TRUE(t->Commands().bFX2WriteFPGAV2(0xA200, 770));
    EXPECT_TRUE(t->Commands().bFX2ReadFPGAV2(0xA200, &v));
    EXPECT_EQ(v, 770);
    EXPECT_TRUE(t->Commands().bFX2ReadFPGA(0xFFFF, &v));
    EXPECT_EQ(v, 0x230B);
}

TEST_F(TransportTest, StatusOtherThanEightFailsTheCommand)
{
    auto t = OpenTransport();
    // Makes the simulator answer request 38, which carries this sensor write, with a bad status.
    // The transfer itself goes through, so only a check of the status byte can make the command
    // fail.
    cam->BadStatus(38, true);
    EXPECT_FALSE(t->Commands().bFX3WriteSonyI2C(0x3007, 1));
    EXPECT_EQ(cam->Sensor(0x3007), 0);
}

TEST_F(TransportTest, IspLutIsSentIn2048BytePieces)
{
    auto t = OpenTransport();
    std::vector<std::uint16_t> lut(4096);
    // The entries are all different and the largest is 4095 * 3 = 12285, so none wraps in 16 bits
    // and a misplaced piece would show.
    for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<std::uint16_t>(i * 3);
    // A depth of 8 still sends one full piece: 2048 bytes, which is 1024 entries of 16 bits.
    t->IspSetLut(lut.data(), 8);
    auto r = Requests(217);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data.size(), 2048u);
    EXPECT_EQ(r[0].index, 0x2200);
    cam->ClearLog();
    // A depth of 12 sends all 4096 entries: 8192 bytes in 4 pieces of 2048.
    t->IspSetLut(lut.data(), 12);
    r = Requests(217);
    ASSERT_EQ(r.size(), 4u);
    // The index moves on by 0x200 per 2048 bytes, so it counts units of 4 bytes: 0x2200, 0x2400,
    // 0x2600, 0x2800.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].index, 0x2200 + 0x200 * i);
    EXPECT_EQ(cam->Lut()[4095], static_cast<std::uint16_t>(4095 * 3));
}

TEST_F(TransportTest, St4PulseEncodingAndRefusedDirections)
{
    auto t = OpenTransport();
    // The direction is added to 130 to form the request code, here 132. The duration is split into
    // units of 30 ms and a rest: 1000 = 33 * 30 + 10, giving value 33 and index 10.
    EXPECT_EQ(t->ST4PlusGuide(2, 1000), S_OK);
    auto r = Requests(132);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value, 33);
    EXPECT_EQ(r[0].index, 10);
    // Still true because no virtual time has passed since the pulse began.
    EXPECT_TRUE(t->Commands().ST4GuideState());
    cam->ClearLog();
    // 174 would go out as request 48 (device reset), 108 as 238 (EEPROM write).
    for (unsigned dir : {5u, 108u, 174u}) EXPECT_EQ(t->ST4PlusGuide(dir, 1000), E_INVALIDARG) << dir;
    // 30 * 0x10000 ms is 65536 units of 30 ms, the first count that no longer fits the 16-bit
    // value field; cut to 16 bits it would be 0.
    EXPECT_EQ(t->ST4PlusGuide(1, 30u * 0x10000u), E_INVALIDARG) << "a duration past 16 bits is refused, not wrapped";
    // The arguments are checked before anything is sent, so a refused pulse leaves no trace in the
    // log.
    EXPECT_TRUE(cam->Requests().empty());
    // Direction 4 is the highest one accepted, and it may have a duration of zero.
    EXPECT_EQ(t->ST4PlusGuide(4, 0), S_OK);
}

TEST_F(TransportTest, InfoBlockLengthsAndPieces)
{
    auto t = OpenTransport();
    std::vector<std::uint8_t> dest(65536);
    // Builds a block whose first four bytes hold the length the device claims. That length is
    // independent of the real size, so a test can make the two disagree.
    auto blockWithLength = [](std::uint32_t L, std::size_t size) {
        std::vector<std::uint8_t> b(size, 0x5A);
        std::memcpy(b.data(), &L, 4);
        return b;
    };
    // Zero and one byte more than dest can hold. The block itself is 70000 bytes long, so the
    // refusal comes from the claimed length and not from a lack of data.
    for (std::uint32_t bad : {0u, 65537u}) {
        cam->SetInfoBlock(blockWithLength(bad, 70000));
        EXPECT_EQ(t->ReadInfoBlock(dest.data()), 0u) << bad;
    }
    cam->SetInfoBlock(blockWithLength(65500, 65532));
    cam->ClearLog();
    // The result is larger than the claimed length: 65500 + 32 = 65532.
    EXPECT_EQ(t->ReadInfoBlock(dest.data()), 65532u);
    // One request fetches the length first, then 16 more bring the 65532 bytes, which fits pieces
    // of 4096 bytes.
    EXPECT_EQ(Requests(32).size(), 1u + 16u);
    cam->SetInfoBlock(blockWithLength(65520, 65536));
    // Here 65520 + 32 would be 65552, past the end of dest, and the result is 65536, exactly the
    // size of dest.
    EXPECT_EQ(t->ReadInfoBlock(dest.data()), 65536u);
    // The length is still acceptable, so the 0 below has to come from a check of the block's
    // contents.
    cam->CorruptInfoBlock();
    EXPECT_EQ(t->ReadInfoBlock(dest.data()), 0u);
}

TEST_F(TransportTest, DeviceRepliesAreChecked)
{
    auto t = OpenTransport();
    EXPECT_FLOAT_EQ(t->Commands().ReadTemperature(), 25.0f);
    EXPECT_EQ(t->GetRevision(), 0x0317);
    cam->StallRequest(239, true);
    std::uint8_t buf[8];
    int r = t->ReadEeprom(0, buf, 8);
    EXPECT_LT(r, 0) << "a failed EEPROM read must not look like 0 bytes";
    // With the stall lifted the same read works on the same transport, so a failed request needs
    // no reopen.
    cam->StallRequest(239, false);
    EXPECT_EQ(t->ReadEeprom(0, buf, 8), 8);
}

TEST_F(TransportTest, PendingRoiWithoutNewRegionOrForceKeepsThePreviousOnes)
{
    // Replaces the two steps that depend on a model, so the region bookkeeping runs without a
    // device; this transport is never opened.
    struct AligningTransport : CEzusb {
        using CEzusb::CEzusb;
        // Widens the region to groups of 4 columns: left 10 goes down to 8 and right 101 goes up
        // to 103, while the rows stay as they are.
        RoiRect AlignRoi(const RoiRect& r) override { return RoiRect{r.left & ~3, r.top, r.right | 3, r.bottom}; }
        int ApplyRoi(const RoiRect&) override { return 7; }
    } t(1024, 1, nullptr, "0-1146", 4, 0);
    t.Roi().SetPending({10, 20, 101, 200});
    // The 7 from ApplyRoi is handed through as the result of UpdateRoi.
    EXPECT_EQ(t.UpdateRoi(), 7);
    // Filled with ones so it shows that Take writes both rectangles even when it answers false.
    RoiRect applied{1, 1, 1, 1}, aligned{1, 1, 1, 1};
    // UpdateRoi has already used the pending region, so Take answers false for "nothing new" and
    // gives the earlier region back.
    EXPECT_FALSE(t.Roi().Take(&applied, &aligned, false));
    EXPECT_EQ(applied, (RoiRect{10, 20, 101, 200}));
    EXPECT_EQ(aligned, (RoiRect{8, 20, 103, 200}));
    t.Roi().SetPending({0, 0, 50, 50});
    EXPECT_TRUE(t.Roi().Take(&applied, &aligned, false));
    EXPECT_EQ(applied, (RoiRect{0, 0, 50, 50}));
    t.Roi().Reset();
    EXPECT_EQ(t.Roi().Pending(), RoiRect{});
}

TEST_F(TransportTest, CommandLockKeepsMultiCommandSequencesTogether)
{
    auto t = OpenTransport();
    // One group sets register 0x3007 to 1, writes a tag, and sets 0x3007 back to 0. Sent by two
    // threads at once, groups that mix would show as a second 1 before the first 0.
    auto group = [&](std::uint8_t tag) {
        for (int k = 0; k < 40; ++k) {
            // Held for a single pass, so the other thread can get in between groups but not inside
            // one. The commands below run while their own thread holds this lock.
            auto lock = t->LockCommands();
            t->Commands().bFX3WriteSonyI2C(0x3007, 1);
            t->Commands().bFX3WriteSonyI2C(0x3034, tag);
            t->Commands().bFX3WriteSonyI2C(0x3007, 0);
        }
    };
    std::thread a(group, 0xA), b(group, 0xB);
    a.join();
    b.join();
    // Number of groups open at this point of the log; it may only go from 0 to 1 and back.
    int open = 0;
    for (auto& w : cam->Writes(usbdev::SimSpace::Sensor)) {
        if (w.reg != 0x3007) continue;
        if (w.regValue == 1)
            EXPECT_EQ(open++, 0) << "a hold inside another group";
        else
            EXPECT_EQ(--open, 0);
    }
}

// ---- frame reads ----

TEST_F(TransportTest, FrameOfExactlyTwoBlocksEndsWithAZeroLengthRead)
{
    auto t = OpenTransport();
    // 2048 is exactly two blocks of 1024, so no short block marks the end of the frame; a third
    // read of zero length does.
    cam->SetFixedFrameLength(2048);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(2048);
    // ReadFrameData gives 1 for a complete frame, 0 for a lost one, and a negative number when
    // reading was stopped, timed out twice or lost the device.
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 2048, 1000, 0, nullptr, dest.size()), 1);
    EXPECT_EQ(dest[5], 5) << "the first frame's bytes";
    EXPECT_EQ(dest[2047], static_cast<std::uint8_t>(2047));
    // 3 reads for the first frame, then the next one follows seamlessly.
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 2048, 1000, 0, nullptr, dest.size()), 1);
    // Byte i of frame n is i + n in 8 bits, so a first byte of 1 means frame 1 was read from its
    // start and the closing empty read was not taken for data.
    EXPECT_EQ(dest[0], 1) << "second frame";
}

TEST_F(TransportTest, WrongLengthBlockRestartsOnceThenGivesUp)
{
    auto t = OpenTransport();
    cam->SetFixedFrameLength(3000);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(3000);
    // A frame of 3000 bytes is 1024 + 1024 + 952. The middle block arrives with 100 bytes, so
    // frame 0 is dropped and the same call goes on to deliver frame 1.
    cam->TruncateRead(1, 100);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), 1);
    EXPECT_EQ(dest[0], 1) << "the frame after the broken one";
    cam->TruncateRead(1, 100);
    // A second short block hits the frame read after the restart; one call restarts only once
    // here, so it ends with 0.
    cam->TruncateRead(3, 100);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), 0);
}

TEST_F(TransportTest, StopEventAbortsWithMinusTwo)
{
    // No byte of a frame has come: the reads are aborted at once.
    auto t = OpenTransport();
    cam->SetFixedFrameLength(3000);
    // Manual reset and already signalled: the stop is set before the read begins and stays set.
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::vector<std::uint8_t> dest(3000);
    EXPECT_EQ(t->ReadFrameData(dest.data(), stop, 1024, 3000, 1000, 0, nullptr, dest.size()), -2);
    EXPECT_GE(Operations("AbortPipe"), 1);
    CloseHandle(stop);
}

TEST_F(TransportTest, StopMidFrameLetsTheFrameFinishSoTheNextReadStartsAtAFrame)
{
    // Frame 0's first blocks are in when the stop is seen (four reads in flight of six
    // blocks). Aborted there, the device would go on with the other 1904 bytes of frame 0,
    // and a restart at a frame size equal to them would take that rest for a whole frame.
    auto t = OpenTransport();
    cam->SetFixedFrameLength(6000);
    cam->SetStreaming(0xFFFF);
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::vector<std::uint8_t> dest(6000);
    // The answer is -2 although the rest of the frame was taken in: the caller asked for a stop,
    // and the data is only drained.
    EXPECT_EQ(t->ReadFrameData(dest.data(), stop, 1024, 6000, 1000, 0, nullptr, dest.size()), -2);
    CloseHandle(stop);
    // The other bytes of frame 0 are 6000 - 4 * 1024 = 1904. With the same number as the new frame
    // size, leftovers would pass as a complete frame and only their contents would give them away.
    cam->SetFixedFrameLength(1904);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 1904, 1000, 0, nullptr, dest.size()), 1);
    // Leftovers would begin with byte 4096 of frame 0, which is 0 in 8 bits, and not with 1.
    EXPECT_EQ(dest[0], 1) << "frame 1 from its first byte, not the rest of frame 0";
    EXPECT_EQ(dest[1903], static_cast<std::uint8_t>(1 + 1903));
    EXPECT_EQ(cam->FramesStarted(), 2u);
}

TEST_F(TransportTest, OneTimeOutIsForgivenTwoInARowAreNot)
{
    auto t = OpenTransport();
    cam->SetFixedFrameLength(3000);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(3000);
    cam->FailReads(1, usbdev::SimReadFault::Timeout);
    DWORD t0 = GetTickCount();
    // A single time-out costs the frame (0) and resets the pipe.
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 4000, 0, nullptr, dest.size()), 0);
    EXPECT_GE(GetTickCount() - t0, 4000u) << "the read's time-out passed on the clock";
    EXPECT_EQ(Operations("ResetPipe"), 1);
    cam->FailReads(1, usbdev::SimReadFault::Timeout);
    // The time-out count carries over between calls: a second one with no good frame in between
    // gives -1.
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 4000, 0, nullptr, dest.size()), -1);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 4000, 0, nullptr, dest.size()), 1);
}

TEST_F(TransportTest, Bridge2630AcceptsASplitTail)
{
    CEzusb2630 t(1024, 1, nullptr, "0-1146", 4);
    // The camera is swapped before Open, since opening takes whatever is on the bus at that
    // moment.
    PlugBridge2630();
    ASSERT_TRUE(t.Open(true));
    cam->SetFixedFrameLength(2 * 1024 + 100);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(2148);
    EXPECT_EQ(t.ReadFrameData(dest.data(), nullptr, 1024, 2148, 1000, 0, nullptr, dest.size()), 1);
    // The 100-byte tail of the 2148-byte frame comes as 90 bytes and then 10, which this transport
    // joins instead of treating the frame as lost.
    cam->SplitRead(2, 90);
    EXPECT_EQ(t.ReadFrameData(dest.data(), nullptr, 1024, 2148, 1000, 0, nullptr, dest.size()), 1);
    EXPECT_EQ(dest[2147], static_cast<std::uint8_t>(2147 + 1)) << "the 10 split bytes landed in place";
    // One more frame shows that the extra transfer did not put the following reads out of step.
    EXPECT_EQ(t.ReadFrameData(dest.data(), nullptr, 1024, 2148, 1000, 0, nullptr, dest.size()), 1);
}

TEST_F(TransportTest, UnplugMidFrameEndsWithMinusThreeAndNoMoreTraffic)
{
    auto t = OpenTransport();
    cam->SetFixedFrameLength(3000);
    cam->SetStreaming(0xFFFF);
    std::vector<std::uint8_t> dest(3000);
    // The device goes after two of the three transfers of the frame.
    cam->UnplugAfterReads(2);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), -3);
    auto before = cam->Log().size();
    EXPECT_FALSE(t->Commands().bFX3WriteSonyI2C(0x3007, 1));
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), -3);
    // The command above fails before it is sent: the log was cleared after opening and holds no
    // request since.
    EXPECT_EQ(cam->Requests().size(), 0u);
    EXPECT_EQ(cam->Log().size(), before) << "a gone device sees nothing more";
}

TEST_F(TransportTest, SecondErrorRecoveryReturnsAtOnce)
{
    auto t = OpenTransport();
    EXPECT_TRUE(t->RecoverError31(31));
    EXPECT_EQ(Operations("ResetPort"), 1);
    // Answers true again, but the port is not reset a second time: no virtual time has passed
    // since the first recovery.
    EXPECT_TRUE(t->RecoverError31(31));
    EXPECT_EQ(Operations("ResetPort"), 1);
    t.reset(); // the camera takes one claim at a time
    // Only the matching error code starts a recovery; 5 is turned down.
    EXPECT_FALSE(OpenTransport()->RecoverError31(5));
}

TEST_F(TransportTest, SpentBudgetWithFailingRecoveryAnswersMinusFourOncePer30Seconds)
{
    auto t = OpenTransport();
    t->autoRecoveryEnabled_ = 1;
    cam->SetFixedFrameLength(3000);
    cam->SetStreaming(0xFFFF);
    // Every attempt at recovery fails, so the read errors below use up the retry budget instead of
    // being repaired.
    cam->FailPortReset(true);
    std::vector<std::uint8_t> dest(3000);
    cam->FailReads(1000, usbdev::SimReadFault::NoDevice);
    std::vector<int> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()));
    int minusFour = 0;
    for (int r : results) {
        // Calls between two -4 answers report an ordinary lost frame or error, so the caller is
        // not told to give up each time.
        EXPECT_TRUE(r == 0 || r == -1 || r == -4) << r;
        minusFour += r == -4;
    }
    EXPECT_EQ(minusFour, 1) << "at most once per 30,000 ms of clock";
    // Moves the virtual clock just past the 30,000 ms, after which -4 may be given again.
    Sleep(30001);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), -4);
}

TEST_F(TransportTest, FrameLongerThanItsBufferIsRefused)
{
    auto t = OpenTransport();
    cam->SetFixedFrameLength(3000);
    cam->SetStreaming(0xFFFF);
    // One byte too small for the frame: the size of the buffer decides, not the frame length that
    // was passed in.
    std::vector<std::uint8_t> dest(2999);
    EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 3000, 1000, 0, nullptr, dest.size()), 0);
}

// ---- reads straight into the frame ----

namespace {

// A transport as a model uses it (1 KiB blocks, 4 slots), reading blocks straight into the
// frame where they fit, or every block through the slot buffers: the road to compare with.
class FrameReadTransport : public CEzusb {
public:
    FrameReadTransport(bool direct, int fields)
        : CEzusb(1024, 1, nullptr, "0-1146", 4, 0), direct_(direct), fields_(fields)
    {
    }
    int GetField() override { return fields_; }
    std::uint8_t* BlockTarget(const GrabState& s, std::uint32_t block, void* context) override
    {
        // A null target sends the block through a slot buffer. The base class may also give null
        // for a block that does not fit, so the direct road uses both ways.
        std::uint8_t* target = direct_ ? CEzusb::BlockTarget(s, block, context) : nullptr;
        if (target) ++inPlace;
        return target;
    }
    int inPlace = 0;

private:
    bool direct_;
    int fields_;
};

// Fill value for bytes no read may touch. Frame data can hold the same value, so it proves
// something only where nothing should have been written.
constexpr std::uint8_t kUntouched = 0xEE;

// What a series of reads gave: each result, and the frame's bytes after every complete one.
struct ReadOutcome {
    std::vector<int> results;
    // Holds only reads that gave 1, so its index is not the index of the call: results of {0, 1}
    // leave a single frame.
    std::vector<std::vector<std::uint8_t>> frames;
    int inPlace = 0;
    bool pastFrameUntouched = true;
};

} // namespace

TEST_F(TransportTest, BlocksReadIntoTheFrameGiveTheBytesOfTheBufferedRoadThroughLostAndShortTransfers)
{
    // Blocks of 1000 bytes: the simulator's byte i is i + the frame's index, which repeats
    // every 256 bytes, so a block landing whole blocks away from its place shows.
    constexpr std::uint32_t kBlock = 1000;
    struct Case {
        const char* name;
        // 5800 bytes are five blocks of 1000 and a tail of 800.
        std::uint32_t frameLength;
        int fields;
        std::function<void(SimCamera&)> faults;
        int reads;
        std::vector<int> results;      // expected; empty: only the same as the buffered road
        std::vector<int> frameIndices; // of each complete frame, from its first byte
    };
    const std::vector<Case> cases = {
        {"whole blocks and a short tail", 5800, 1, [](SimCamera&) {}, 3, {1, 1, 1}, {0, 1, 2}},
        {"exactly two blocks and a zero-length read", 2000, 1, [](SimCamera&) {}, 2, {1, 1}, {0, 1}},
        {"shorter than a block", 700, 1, [](SimCamera&) {}, 2, {1, 1}, {0, 1}},
        // The lost transfer restarts the frame with the reads in flight: they were read into
        // the frame two blocks on and move back to its start.
        {"lost transfer", 5800, 1, [](SimCamera& c) { c.TruncateRead(1, 100); }, 2, {1, 1}, {1, 2}},
        {"second lost transfer, two fields",
         5800,
         2,
         [](SimCamera& c) {
             // With two fields the second loss is forgiven too: frames 0 and 1 are dropped and the
             // first call returns frame 2.
             c.TruncateRead(1, 100);
             c.TruncateRead(3, 50);
         },
         2,
         {1, 1},
         {2, 3}},
        {"second lost transfer, progressive",
         5800,
         1,
         [](SimCamera& c) {
             c.TruncateRead(1, 100);
             c.TruncateRead(3, 50);
         },
         3,
         {},
         {}},
        {"lost last transfer", 5800, 1, [](SimCamera& c) { c.TruncateRead(5, 100); }, 2, {1, 1}, {1, 2}},
        {"split transfer", 5800, 1, [](SimCamera& c) { c.SplitRead(2, 500); }, 4, {}, {}},
        {"time-out", 5800, 1, [](SimCamera& c) { c.FailReads(1, usbdev::SimReadFault::Timeout); }, 2, {0, 1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each road gets its own new camera, so frames count from 0 and the faults hit the same
        // transfers; only then can the two outcomes be compared.
        auto run = [&](bool direct) {
            SimBus::Instance().Clear();
            cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
            cam->SetPacing(false);
            FrameReadTransport t(direct, c.fields);
            EXPECT_TRUE(t.Open(true));
            cam->SetFixedFrameLength(c.frameLength);
            cam->SetStreaming(0xFFFF);
            c.faults(*cam);
            // Room past the frame, which no read may write.
            std::vector<std::uint8_t> dest(c.frameLength + 3000, kUntouched);
            ReadOutcome out;
            for (int i = 0; i < c.reads; ++i) {
                // The size passed covers the extra 3000 bytes as well, so the buffer check cannot
                // hide a block written past the frame.
                const int r =
                    t.ReadFrameData(dest.data(), nullptr, kBlock, c.frameLength, 4000, 0, nullptr, dest.size());
                out.results.push_back(r);
                // Copied, because the next read overwrites dest.
                if (r == 1) out.frames.emplace_back(dest.begin(), dest.begin() + c.frameLength);
                for (std::size_t k = c.frameLength; k < dest.size(); ++k)
                    out.pastFrameUntouched = out.pastFrameUntouched && dest[k] == kUntouched;
            }
            out.inPlace = t.inPlace;
            return out;
        };
        const ReadOutcome direct = run(true), buffered = run(false);
        EXPECT_EQ(direct.results, buffered.results);
        if (!c.results.empty()) {
            EXPECT_EQ(direct.results, c.results);
        }
        EXPECT_TRUE(direct.frames == buffered.frames) << "a complete frame differs from the buffered road's";
        EXPECT_TRUE(direct.pastFrameUntouched);
        EXPECT_EQ(buffered.inPlace, 0);
        // A frame of 700 bytes holds no whole block of 1000, so there nothing may go straight in.
        EXPECT_EQ(direct.inPlace > 0, c.frameLength >= kBlock) << "blocks the frame holds whole go straight in";
        for (std::size_t f = 0; f < direct.frames.size(); ++f) {
            const auto& bytes = direct.frames[f];
            // Where no index is given, the first byte stands in for it; the loop below then still
            // proves that all bytes belong to one frame.
            const int index = f < c.frameIndices.size() ? c.frameIndices[f] : bytes[0];
            if (f < c.frameIndices.size()) {
                EXPECT_EQ(bytes[0], index) << "frame " << f;
            }
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < bytes.size(); ++k) wrong += bytes[k] != static_cast<std::uint8_t>(k + index);
            EXPECT_EQ(wrong, 0u) << "bytes of frame " << f << " out of place";
        }
    }
}

TEST_F(TransportTest, StopWhileReadsWaitInTheFrameLeavesItUntouched)
{
    // Nothing streams yet: the reads wait in the frame for data. Stopped, none of them may
    // write there once the call has given the buffer back.
    for (int ignoredAborts : {0, 1}) {
        SCOPED_TRACE(ignoredAborts ? "the first abort leaves the reads running" : "the abort ends the reads");
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
        cam->SetPacing(false);
        auto t = OpenTransport();
        cam->SetFixedFrameLength(6000);
        // With 1, the simulator ignores the first abort and a second one is needed, which the
        // AbortPipe count below confirms.
        cam->IgnoreAborts(ignoredAborts);
        HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        std::vector<std::uint8_t> dest(6000, kUntouched);
        // A read that outlives its abort past the 5 s wait ends the call with -1.
        EXPECT_EQ(t->ReadFrameData(dest.data(), stop, 1024, 6000, INFINITE, 0, nullptr, dest.size()),
                  ignoredAborts ? -1 : -2);
        CloseHandle(stop);
        EXPECT_EQ(Operations("AbortPipe"), 1 + ignoredAborts);
        // Data starts only now, after the call has returned. A read still waiting in dest would be
        // filled here and lower the count of untouched bytes.
        cam->SetStreaming(0xFFFF);
        EXPECT_EQ(std::count(dest.begin(), dest.end(), kUntouched), 6000) << "a read wrote after the call";
        EXPECT_EQ(t->ReadFrameData(dest.data(), nullptr, 1024, 6000, 1000, 0, nullptr, dest.size()), 1);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < dest.size(); ++k) wrong += dest[k] != static_cast<std::uint8_t>(k);
        EXPECT_EQ(wrong, 0u) << "frame 0 whole after the stop";
    }
}

TEST_F(TransportTest, Bridge2630TakesAShortLastWholeBlockReadIntoTheFrame)
{
    // Two whole blocks: the second comes 24 bytes short, straight into the frame, and the
    // 24 bytes follow through a slot buffer to land behind it.
    CEzusb2630 t(1024, 1, nullptr, "0-1146", 4);
    PlugBridge2630();
    ASSERT_TRUE(t.Open(true));
    cam->SetFixedFrameLength(2048);
    cam->SetStreaming(0xFFFF);
    // The second block comes as 1000 bytes and then 24, which belong at offset 1024 + 1000 = 2024.
    cam->SplitRead(1, 1000);
    std::vector<std::uint8_t> dest(2048 + 1024, kUntouched);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(t.ReadFrameData(dest.data(), nullptr, 1024, 2048, 1000, 0, nullptr, dest.size()), 1);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < 2048; ++k) wrong += dest[k] != static_cast<std::uint8_t>(k + frame);
        EXPECT_EQ(wrong, 0u);
        // The last 24 bytes were requested as a block of up to 1024; read straight into the frame,
        // that block would reach past its end.
        EXPECT_EQ(std::count(dest.begin() + 2048, dest.end(), kUntouched), 1024);
    }
}

TEST_F(TransportTest, CcdWalkerHandlesSpecialRegistersAndStopsAtTheFirstFailure)
{
    // Entries that are not plain writes: 0xFFFF waits for the given milliseconds, and an address
    // of 0xFFnn stands for register nn, whose value can come from the call's arguments.
    const CcdRegisterPair five[] = {{0xFFFF, 50}, {48, 7}, {55, 0}, {0xFF05, 11}, {0xFF63, 12}, {200, 3}};
    const CcdRegisterPair two[] = {{0xFF01, 21}, {0xFF62, 22}, {48, 0}, {9, 4}};
    CcdRegisterTables tables{{five, 6}, {two, 4}, {five, 3}, {two, 3}};
    auto t = OpenTransport();
    // The walker keeps a pointer, so tables is declared before t and outlives it.
    t->CcdWalker().tables = &tables;
    t->CcdWalker().speedIndex = 1;
    t->Commands().modelFlagByte_ = 1;
    DWORD t0 = GetTickCount();
    // The false picks the first table. Register 5 gets the argument 7 instead of 11, and 0xFF63
    // turns into two writes: register 99 gets 5 + 4096 and register 100 gets 6 * 4096.
    EXPECT_TRUE(t->CcdWalker().LoadRegisterTable(false, 5, 6, 7));
    EXPECT_EQ(GetTickCount() - t0, 50u);
    EXPECT_EQ(cam->CcdRegister(48), 0u);
    // Registers 48 and 55 do not keep the table's 7 and 0; the walker puts in values of its own.
    EXPECT_EQ(cam->CcdRegister(55), 36u);
    EXPECT_EQ(cam->CcdRegister(5), 7u);
    EXPECT_EQ(cam->CcdRegister(99), 5u + 4096u);
    EXPECT_EQ(cam->CcdRegister(100), 6u * 4096u);
    EXPECT_EQ(cam->CcdRegister(200), 3u);
    t->Commands().modelFlagByte_ = 0;
    t->CcdWalker().speedIndex = 0;
    // The true picks the other table. With arguments of zero, the values 21 and 22 of the table
    // itself reach registers 1 and 98.
    EXPECT_TRUE(t->CcdWalker().LoadRegisterTable(true, 0, 0, 0));
    EXPECT_EQ(cam->CcdRegister(1), 21u);
    EXPECT_EQ(cam->CcdRegister(98), 22u);
    EXPECT_EQ(cam->CcdRegister(48), 1u);
    // Register writes go out as request 8, so each of them now fails.
    cam->StallRequest(8, true);
    cam->ClearLog();
    EXPECT_FALSE(t->CcdWalker().LoadRegisterTableB());
    EXPECT_EQ(Requests(8).size(), 1u) << "the walk ends at the first failed write";
}
