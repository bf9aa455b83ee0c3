#include <gtest/gtest.h>
#include <libusb.h>

#include "usbdev/DeviceList.h"
#include "usbdev/GuideBox.h"
#include "usbdev/LibusbDevice.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "win/Events.h"

using namespace usbdev;

TEST(LibusbErrorMap, TransferStatesAndErrorsBecomeTheWin32ErrorsTheTransportBranchesOn)
{
    struct Case {
        int status;
        std::uint32_t win32;
    } transfers[] = {{LIBUSB_TRANSFER_COMPLETED, 0},  {LIBUSB_TRANSFER_CANCELLED, 995},
                     {LIBUSB_TRANSFER_NO_DEVICE, 31}, {LIBUSB_TRANSFER_TIMED_OUT, kErrTimeout},
                     {LIBUSB_TRANSFER_STALL, 1117},   {LIBUSB_TRANSFER_OVERFLOW, 1117},
                     {LIBUSB_TRANSFER_ERROR, 1117}};
    for (auto c : transfers) EXPECT_EQ(Win32FromTransferStatus(c.status), c.win32) << c.status;
    Case errors[] = {{LIBUSB_ERROR_NO_DEVICE, 31},
                     {LIBUSB_ERROR_TIMEOUT, kErrTimeout},
                     {LIBUSB_ERROR_PIPE, 1117},
                     {LIBUSB_ERROR_OVERFLOW, 1117},
                     {LIBUSB_ERROR_IO, 1117}};
    for (auto c : errors) EXPECT_EQ(Win32FromLibusbError(c.status), c.win32) << c.status;
    Case opens[] = {{LIBUSB_ERROR_ACCESS, 5}, {LIBUSB_ERROR_BUSY, 170}, {LIBUSB_ERROR_NOT_FOUND, 2}};
    for (auto c : opens) EXPECT_EQ(Win32FromLibusbOpenError(c.status), c.win32) << c.status;
}

TEST(DeviceList, NoCamerasListsNoneWithoutError)
{
    SimBus::Instance().Clear();
    // This machine has no camera of the maker's vendor ids (there may be no USB at all).
    for (const auto& p : UsbDevicePaths()) EXPECT_NE(p.find("#{05476310-"), std::string::npos) << p;
    EXPECT_FALSE(DriverDevicePresent(0, 0x1146));
    std::uint32_t err = 0;
    EXPECT_EQ(OpenByDriverId(0, 0x1146, &err), nullptr);
    EXPECT_EQ(err, kErrNotFound);
}

TEST(DeviceList, SimulateListTakesHexIdsRepeatsAllAndGuideboxAndSkipsMalformed)
{
    bool box = false;
    std::vector<std::string> rejected;
    auto pids = ParseSimulateList("1146,1146 all;guidebox zz 12345 0x0a1b", {0x1, 0x2}, &box, &rejected);
    EXPECT_EQ(pids, (std::vector<std::uint16_t>{0x1146, 0x1146, 0x1, 0x2, 0x0a1b}));
    EXPECT_TRUE(box);
    EXPECT_EQ(rejected, (std::vector<std::string>{"zz", "12345"}));
}

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override { SimBus::Instance().Clear(); }
    void TearDown() override { SimBus::Instance().Clear(); }
    win::ScopedVirtualClock clock;
};

TEST_F(SimFixture, DecodesMaskedWritesWithTheLearnedSessionWordAndLogsBothForms)
{
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
    std::uint32_t err = 1;
    auto dev = OpenByDriverId(0, 0x1146, &err);
    ASSERT_TRUE(dev);
    std::uint8_t buf[4];
    std::uint32_t n = 0;
    const std::uint16_t session = 0xBEEF, mask = CommandMask(session);
    ASSERT_EQ(dev->Control(true, 22, session, 0, buf, 2, &n), kOk);
    EXPECT_EQ(buf[0], 8);
    ASSERT_EQ(dev->Control(true, 38, 0x12 ^ mask, 0x3007 ^ mask, buf, 1, &n), kOk);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(cam->Sensor(0x3007), 0x12);
    auto reqs = cam->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].index, 0x3007);
    EXPECT_NE(reqs[1].wireIndex, 0x3007);
    // An unknown request stalls.
    EXPECT_EQ(dev->Control(true, 99, 0, 0, buf, 1, &n), kErrIoDevice);
}

TEST_F(SimFixture, UnplugKillsHandlesAndReplugIsANewDevice)
{
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
    auto dev = cam->Open(nullptr);
    cam->Unplug();
    std::uint8_t b[2];
    EXPECT_EQ(dev->Control(true, 16, 0, 0, b, 1, nullptr), kErrDeviceGone);
    EXPECT_TRUE(dev->Gone());
    EXPECT_FALSE(DriverDevicePresent(0, 0x1146));
    cam->Replug();
    EXPECT_TRUE(DriverDevicePresent(0, 0x1146));
    EXPECT_EQ(dev->Control(true, 16, 0, 0, b, 1, nullptr), kErrDeviceGone) << "a stale handle stays dead";
    auto fresh = cam->Open(nullptr);
    EXPECT_EQ(fresh->Control(true, 16, 0, 0, b, 1, nullptr), kOk);
    EXPECT_EQ(cam->OpenHandles(), 2);
    dev.reset();
    EXPECT_EQ(cam->OpenHandles(), 1);
}

TEST_F(SimFixture, StreamEndsAFrameOnABlockBoundaryWithAZeroLengthRead)
{
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
    cam->SetFixedFrameLength(2 * 1024);
    cam->SetStreaming(0xFFFF);
    auto dev = cam->Open(nullptr);
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::uint8_t> buf(1024);
    std::uint32_t got[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(dev->SubmitRead(0, 1, buf.data(), 1024, 1000, ev), kOk);
        ASSERT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
        ASSERT_EQ(dev->ReadResult(0, &got[i]), kOk);
    }
    EXPECT_EQ(got[0], 1024u);
    EXPECT_EQ(got[1], 1024u);
    EXPECT_EQ(got[2], 0u);
    EXPECT_EQ(got[3], 1024u) << "the next frame follows";
    CloseHandle(ev);
}

TEST_F(SimFixture, St4PulseRunsForItsDurationInClockTime)
{
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
    auto dev = cam->Open(nullptr);
    ASSERT_EQ(dev->Control(false, 132, 33, 10, nullptr, 0, nullptr), kOk);
    std::uint8_t b = 0;
    dev->Control(true, 129, 0, 0, &b, 1, nullptr);
    EXPECT_EQ(b, 1);
    Sleep(999);
    dev->Control(true, 129, 0, 0, &b, 1, nullptr);
    EXPECT_EQ(b, 1);
    Sleep(1);
    dev->Control(true, 129, 0, 0, &b, 1, nullptr);
    EXPECT_EQ(b, 0);
}

TEST_F(SimFixture, GuideBoxTakesReport3AndAnswersReport5)
{
    SimGuideBoxBus::Instance().Clear();
    auto box = SimGuideBoxBus::Instance().Plug();
    auto paths = GuideBoxPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0].rfind("\\\\?\\usb#vid_10c4&pid_82cd#", 0), 0u);
    auto h = OpenGuideBox(paths[0]);
    ASSERT_TRUE(h);
    const std::uint8_t pulse[4] = {3, 132, 0xE8, 0x03};
    EXPECT_TRUE(h->WriteReport(pulse, 4));
    std::uint8_t in[2] = {5, 0};
    EXPECT_EQ(h->ReadInputReport(in, 2), 2);
    EXPECT_EQ(in[1], 1);
    Sleep(1000);
    EXPECT_EQ(h->ReadInputReport(in, 2), 2);
    EXPECT_EQ(in[1], 0);
    ASSERT_EQ(box->Reports().size(), 1u);
    SimGuideBoxBus::Instance().Clear();
}
