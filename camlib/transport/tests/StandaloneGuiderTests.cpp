// The stand-alone guider over simulated cameras and a simulated guide box, on virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "transport/StandaloneGuider.h"
#include "usbdev/GuideBox.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"

using usbdev::SimBus;
using usbdev::SimGuideBoxBus;

namespace {

// Fills the factory field of the rows below but builds nothing: the guider works on a transport or
// a box, without a camera object.
IZarvix* GuiderTestFactory(const char*, const char*, bool, bool, const ModelRecord*) { return nullptr; }

// Makes the smallest row these tests use: one resolution, one product id and the flags that decide
// whether the model has a guide port. The other fields stay zero.
ModelRow GuiderRow(const char* name, std::uint16_t pid, ModelFlags flags)
{
    ModelRow row{};
    row.name = name;
    row.flags = flags;
    row.previewCount = 1;
    row.resolutions[0] = {640, 480};
    row.pid[0] = pid;
    row.factory = GuiderTestFactory;
    return row;
}

} // namespace

// Fixture for the stand-alone guider, with both simulated buses emptied and a small model table of
// its own. ST4Connect looks through that table for a camera with a port and falls back to the
// guide box; the pulse and state calls then go to whichever was connected. That connection is not
// tied to an object of the test, so TearDown has to end it.
class StandaloneGuiderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Clear();
        SimGuideBoxBus::Instance().Clear();
        table = std::make_unique<ModelTable>();
        RegisterModel(*table, GuiderRow("No port", 0x2001, 0));
        RegisterModel(*table, GuiderRow("No port either", 0x2002, 0));
        // The only row with a port; its id is that of the reference camera the tests plug in.
        RegisterModel(*table, GuiderRow("With port", 0x1146, FLAG_ST4));
    }
    void TearDown() override
    {
        // Disconnects while the table and devices still exist, so the next test starts with no
        // guider. It answers 1 even when nothing is connected.
        ST4Connect(*table, 0);
        SimBus::Instance().Clear();
        SimGuideBoxBus::Instance().Clear();
    }
    win::ScopedVirtualClock clock;
    std::unique_ptr<ModelTable> table;
};

TEST_F(StandaloneGuiderTest, CameraWithThePortComesBeforeTheBoxAndTheBoxAfterItLeaves)
{
    // Plugged in first, so the search has to pass over it because of its flags and not just take
    // the first camera.
    auto portless = SimBus::Instance().PlugProduct(0x2001);
    auto cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    auto box = SimGuideBoxBus::Instance().Plug();

    ASSERT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Transport);
    EXPECT_EQ(cam->OpenHandles(), 1);
    EXPECT_EQ(portless->OpenHandles(), 0);
    EXPECT_EQ(box->OpenHandles(), 0);
    // Only the handle: no ready poll, no system init.
    EXPECT_TRUE(cam->Requests().empty());

    EXPECT_EQ(ST4PlusGuide(2, 1000), 1);
    auto reqs = cam->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].request, 132);
    EXPECT_FALSE(reqs[0].in);
    // 1000 ms is sent as 33 units of 30 ms and a rest of 10, the same split as through a transport
    // opened for imaging.
    EXPECT_EQ(reqs[0].value, 33);
    EXPECT_EQ(reqs[0].index, 10);
    EXPECT_EQ(ST4PlusGuideState(), 1);
    // The pulse lasts 1000 ms of virtual time, so the state falls back to 0 exactly now.
    clock.clock().Advance(1000);
    EXPECT_EQ(ST4PlusGuideState(), 0);

    EXPECT_EQ(ST4Connect(*table, 0), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::None);
    EXPECT_EQ(cam->OpenHandles(), 0);

    // With the camera gone, the same call finds only the box.
    cam->Unplug();
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Hid);
    EXPECT_EQ(box->OpenHandles(), 1);
    EXPECT_EQ(ST4PlusGuide(2, 1000), 1);
    auto reports = box->Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The box gets the same code, 130 + 2 = 132, but the duration in plain milliseconds, low byte
    // first: 1000 is 0x03E8.
    EXPECT_EQ(reports[0], (std::vector<std::uint8_t>{3, 132, 0xE8, 3}));

    EXPECT_EQ(ST4Connect(*table, 0), 1);
    EXPECT_EQ(box->OpenHandles(), 0);
}

TEST_F(StandaloneGuiderTest, ConnectWhileConnectedAndDisconnectWhileNoneAnswerOne)
{
    EXPECT_EQ(ST4Connect(*table, 0), 1);
    EXPECT_EQ(ST4Connect(*table, 1), 0) << "nothing to connect";
    EXPECT_EQ(ST4PlusGuide(0, 100), 0);
    EXPECT_EQ(ST4PlusGuideState(), 0);

    auto box = SimGuideBoxBus::Instance().Plug();
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Hid);
    // A camera with the port arriving later does not take over a connected guider.
    auto cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    // Answers 1 for the guider it already has, without a new search or a second handle.
    EXPECT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Hid);
    EXPECT_EQ(box->OpenHandles(), 1);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(StandaloneGuiderTest, PortCameraPastTheSixteenthIsFound)
{
    // Sixteen cameras without a port come first, so the one that counts is the seventeenth; a
    // search with a limit of 16 would miss it.
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x2001);
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x2002);
    auto cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Transport);
    EXPECT_EQ(cam->OpenHandles(), 1);
}

TEST_F(StandaloneGuiderTest, DirectionsPastTheStopAndOverlongPulsesAreRefusedOnBothRoads)
{
    auto cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    auto box = SimGuideBoxBus::Instance().Plug();
    // The longest pulse differs by road. The camera counts units of 30 ms in 16 bits, so 0xFFFF *
    // 30 + 30 ms is the first to overflow; the box takes milliseconds in 16 bits and overflows at
    // 0x10000.
    struct Case {
        unsigned direction, duration;
    } refusedCamera[] = {{5, 100}, {174, 100}, {108, 100}, {0, 0xFFFFu * 30 + 30}},
      refusedBox[] = {{5, 100}, {174, 100}, {108, 100}, {0, 0x10000}};

    ASSERT_EQ(ST4Connect(*table, 1), 1);
    ASSERT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Transport);
    for (const auto& c : refusedCamera) EXPECT_EQ(ST4PlusGuide(c.direction, c.duration), 0) << c.direction;
    // Refused pulses are turned down before any request is sent.
    EXPECT_TRUE(cam->Requests().empty());
    // The stop is a valid pulse, also with no duration.
    EXPECT_EQ(ST4PlusGuide(4, 0), 1);
    ASSERT_EQ(cam->Requests().size(), 1u);
    EXPECT_EQ(cam->Requests()[0].request, 134);

    ST4Connect(*table, 0);
    cam->Unplug();
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    ASSERT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Hid);
    for (const auto& c : refusedBox) EXPECT_EQ(ST4PlusGuide(c.direction, c.duration), 0) << c.direction;
    EXPECT_TRUE(box->Reports().empty());
    // 0xFFFF is the longest duration the box accepts, and it arrives unchanged in both bytes.
    EXPECT_EQ(ST4PlusGuide(4, 0xFFFF), 1);
    ASSERT_EQ(box->Reports().size(), 1u);
    EXPECT_EQ(box->Reports()[0], (std::vector<std::uint8_t>{3, 134, 0xFF, 0xFF}));
}

TEST_F(StandaloneGuiderTest, BoxStateIsTheSecondByteOfAFullInputReport)
{
    auto box = SimGuideBoxBus::Instance().Plug();
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    EXPECT_EQ(ST4PlusGuideState(), 0);
    EXPECT_EQ(ST4PlusGuide(1, 500), 1);
    EXPECT_EQ(ST4PlusGuideState(), 1);
    clock.clock().Advance(500);
    EXPECT_EQ(ST4PlusGuideState(), 0);

    // Any non-zero byte counts as a running pulse, not only the value 1.
    box->SetInputByte(0x80);
    EXPECT_EQ(ST4PlusGuideState(), 1);
    box->SetInputByte(0);
    EXPECT_EQ(ST4PlusGuideState(), 0);
    // The byte stays at 1 through both faults below, so a result of 0 can only come from the short
    // or failed report.
    box->SetInputByte(1);
    box->ShortInput(true);
    EXPECT_EQ(ST4PlusGuideState(), 0) << "a short report reads as no pulse";
    box->ShortInput(false);
    box->FailInput(true);
    EXPECT_EQ(ST4PlusGuideState(), 0) << "a failed report reads as no pulse";
}

TEST_F(StandaloneGuiderTest, FailedBoxWriteAndUnpluggedBoxAnswerZero)
{
    auto box = SimGuideBoxBus::Instance().Plug();
    // Connects the box directly, without the search for a camera.
    ASSERT_EQ(ConnectHidGuider(), 1);
    box->Unplug();
    EXPECT_EQ(ST4PlusGuide(0, 100), 0);
    EXPECT_EQ(ST4PlusGuideState(), 0);
    // Disconnecting works although the device is gone, and clears the way for the fresh search
    // below.
    EXPECT_EQ(ST4Connect(*table, 0), 1);
    EXPECT_EQ(ST4Connect(*table, 1), 0);
}

TEST_F(StandaloneGuiderTest, CameraLeavingWhileConnectedFailsItsPulses)
{
    auto cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    ASSERT_EQ(ST4Connect(*table, 1), 1);
    // The guider stays connected, but its calls now answer 0 instead of switching to another
    // device.
    cam->Unplug();
    EXPECT_EQ(ST4PlusGuide(0, 100), 0);
    EXPECT_EQ(ST4PlusGuideState(), 0);
}

TEST_F(StandaloneGuiderTest, ExportsTakeACameraOfTheLibraryTableWithThePort)
{
    // The exports work on the library's own model table, not on the one of the fixture.
    EXPECT_EQ(DllST4Connect(1), 0);
    EXPECT_EQ(DllST4PlusGuide(0, 100), 0);
    EXPECT_EQ(DllST4PlusGuideState(), 0);
    EXPECT_EQ(DllST4Connect(0), 1);

    std::uint16_t withPort = 0;
    ForEachModelPid(LibraryModelTable(), [&](std::uint16_t pid, const ModelRecord* record) {
        // Keeps the first product id whose model has the port, so the test does not depend on a
        // particular model.
        if (!withPort && (record->flags & FLAG_ST4)) withPort = pid;
    });
    ASSERT_NE(withPort, 0);
    auto cam = SimBus::Instance().PlugProduct(withPort);
    ASSERT_EQ(DllST4Connect(1), 1);
    EXPECT_EQ(CurrentStandaloneGuider(), StandaloneGuiderKind::Transport);
    EXPECT_EQ(DllST4PlusGuide(3, 60), 1);
    ASSERT_EQ(cam->Requests().size(), 1u);
    EXPECT_EQ(cam->Requests()[0].request, 133);
    // 60 ms are exactly 2 units of 30 ms.
    EXPECT_EQ(cam->Requests()[0].value, 2);
    EXPECT_EQ(DllST4PlusGuideState(), 1);
    EXPECT_EQ(DllST4Connect(0), 1);
    EXPECT_EQ(cam->OpenHandles(), 0);
}
