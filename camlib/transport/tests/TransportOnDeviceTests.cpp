// The transport checks that hold on any camera: with ZARVIX_HW_TEST=1 they run on the first
// connected camera (real time), otherwise on a simulated one (virtual time), which is how
// CI runs them. They look only at what the transport answers, never at a device log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/Enumeration.h"
#include "transport/Ezusb.h"
#include "usbdev/DeviceList.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"

namespace {

bool OnHardware()
{
    const char* v = std::getenv("ZARVIX_HW_TEST");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

class TransportOnDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (OnHardware()) {
            // The first maker device on the bus, as enumeration lists it.
            std::vector<CameraEnumEntry> found;
            EnumWinUsbCameras(LibraryModelTable(), usbdev::UsbDevicePaths(), found);
            ASSERT_FALSE(found.empty()) << "ZARVIX_HW_TEST=1 but no camera of the model table is connected";
            id = found[0].id;
            record = found[0].record;
        } else {
            clock.emplace();
            usbdev::SimBus::Instance().Clear();
            sim = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
            sim->SetPacing(false);
            id = "0-1146";
            record = FindModelByPid(LibraryModelTable(), 0x1146)->record;
        }
    }
    void TearDown() override
    {
        if (sim) usbdev::SimBus::Instance().Clear();
    }
    std::unique_ptr<CEzusb> MakeTransport() { return std::make_unique<CEzusb>(0x80000, 1, record, id.c_str(), 4, 0); }

    std::optional<win::ScopedVirtualClock> clock;
    std::shared_ptr<usbdev::SimCamera> sim;
    std::string id;
    const ModelRecord* record = nullptr;
};

TEST_F(TransportOnDevice, OpensPollsReadyAndInitialisesThenClosesAndOpensAgain)
{
    auto t = MakeTransport();
    ASSERT_TRUE(t->Open(true)) << id << ", last error " << t->LastError();
    EXPECT_TRUE(t->IsHandleValid());
    std::uint16_t pid = 0;
    ASSERT_TRUE(ParseDriverId(id.c_str(), nullptr, &pid) || ParseDevicePathIds(id.c_str(), nullptr, &pid));
    EXPECT_EQ(t->ProductId(), pid);
    EXPECT_NE(t->GetRevision(), 0) << "bcdDevice of the device descriptor";
    t->Close();
    EXPECT_FALSE(t->IsHandleValid());
    // A second open on the same transport, and one over a handle still held.
    ASSERT_TRUE(t->Open(true));
    ASSERT_TRUE(t->Open(true));
    if (sim) {
        EXPECT_EQ(sim->OpenHandles(), 1);
        t.reset();
        EXPECT_EQ(sim->OpenHandles(), 0);
    }
}

TEST_F(TransportOnDevice, InformationBlockIsEmptyOrWithinItsBounds)
{
    auto t = MakeTransport();
    ASSERT_TRUE(t->Open(true));
    std::vector<std::uint8_t> block(65536 + 64, 0xA5);
    const std::uint32_t n = t->ReadInfoBlock(block.data());
    if (n) {
        EXPECT_GT(n, 32u);
        EXPECT_LE(n, 65536u);
    }
    for (std::size_t i = 65536; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5) << "written past 64 KiB";
}

TEST_F(TransportOnDevice, GuideRequestsOutsideTheGuideDirectionsNeverReachTheDevice)
{
    auto t = MakeTransport();
    ASSERT_TRUE(t->Open(true));
    EXPECT_EQ(t->ST4PlusGuide(5, 10), E_INVALIDARG);
    EXPECT_EQ(t->ST4PlusGuide(174, 10), E_INVALIDARG);
    EXPECT_EQ(t->ST4PlusGuide(0, 0x10000u * 30), E_INVALIDARG);
    // A real camera without the port may stall the stop; the simulated one has the port.
    if (!sim && !(record->flags & FLAG_ST4)) return;
    EXPECT_EQ(t->ST4PlusGuide(4, 0), S_OK);
    EXPECT_FALSE(t->Commands().ST4GuideState());
}

TEST_F(TransportOnDevice, AbortAndClearHaltOfTheIdlePipeSucceed)
{
    auto t = MakeTransport();
    ASSERT_TRUE(t->Open(true));
    EXPECT_EQ(t->AbortPipe(0x81), S_OK);
    EXPECT_EQ(t->ResetPipe(), S_OK);
    EXPECT_TRUE(t->WaitReady()) << "the device answers the ready poll after the pipe calls";
}
