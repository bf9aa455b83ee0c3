#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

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

// The cameras ZARVIX_SIMULATE plugs keep no log (nothing outside the library could read it, and
// a program streaming for hours grew it without end); a camera a test plugs keeps it until
// the test turns it off, which drops what was kept.
TEST_F(SimFixture, OnlyACameraATestPlugsKeepsALog)
{
    ASSERT_EQ(setenv("ZARVIX_SIMULATE", "1146", 1), 0);
    LoadSimulationFromEnvironment({});
    unsetenv("ZARVIX_SIMULATE");
    auto fromEnvironment = SimBus::Instance().Present();
    ASSERT_EQ(fromEnvironment.size(), 1u);
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile(0x1147));
    for (const auto& c : {fromEnvironment[0], cam}) {
        auto dev = c->Open(nullptr);
        ASSERT_TRUE(dev);
        for (int k = 0; k < 100; ++k) ASSERT_EQ(dev->Control(false, 237, k, 0, nullptr, 0, nullptr), kOk);
        ASSERT_EQ(dev->ResetPipe(2), kOk);
    }
    EXPECT_TRUE(fromEnvironment[0]->Log().empty());
    EXPECT_EQ(cam->Requests().size(), 100u);
    cam->SetLogging(false);
    EXPECT_TRUE(cam->Log().empty());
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

namespace {

// The pattern as the simulated camera defines it, one pixel at a time: a ramp along the
// diagonals moving 4 steps a frame, a colour cast on the red and blue sites, the exposure level,
// and noise from the camera's table. The noise lies in a picture wider and taller than the
// frame, row r of it reading the table from its own hashed start; frame t is the window 2 (t mod
// 127) rows down and as many columns across as keep the ramp's phase.
std::vector<std::uint8_t> PlainFrame(const SimCamera& cam, const SimFrameGeometry& geo, std::uint64_t t, bool noise,
                                     double level = 0.5)
{
    std::mt19937 rng(cam.serial());
    std::vector<std::uint16_t> table(65536);
    for (auto& n : table) n = static_cast<std::uint16_t>(rng() % 9);
    const std::uint32_t maxValue = geo.bytesPerSample == 2 ? 4095 : 255;
    const std::uint64_t down = 2 * (t % 127);
    const std::uint64_t across = (t * 4 + geo.originX + geo.originY - down) & 255;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(geo.width) * geo.height * geo.bytesPerSample);
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < geo.height; ++y)
        for (std::uint32_t x = 0; x < geo.width; ++x, ++n) {
            double cast = 1.0;
            if (geo.bayer >= 0 && (y & 1) == 0 && (x & 1) == 0) cast = 1.2;
            if (geo.bayer >= 0 && (y & 1) == 1 && (x & 1) == 1) cast = 0.8;
            const double pattern = 0.25 + 0.75 * (((x + geo.originX + y + geo.originY + t * 4) & 255) / 255.0);
            const auto r = static_cast<std::uint32_t>(y + down);
            const std::uint32_t start = (r * 2654435761u) >> 16;
            std::uint32_t v = static_cast<std::uint32_t>(pattern * level * cast * maxValue) +
                              (noise ? table[(start + x + across) & 0xFFFF] : 0);
            v = std::min(v, maxValue);
            if (geo.bytesPerSample == 2) {
                out[2 * n] = static_cast<std::uint8_t>(v);
                out[2 * n + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                out[n] = static_cast<std::uint8_t>(v);
            }
        }
    return out;
}

// Writes sensor registers through the masked request 38, as the models do.
void WriteSensor(Device& dev, std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> regs)
{
    std::uint8_t b[2];
    std::uint32_t n = 0;
    ASSERT_EQ(dev.Control(true, 22, 0, 0, b, 2, &n), kOk);
    const std::uint16_t mask = CommandMask(0);
    for (auto [reg, value] : regs) ASSERT_EQ(dev.Control(true, 38, value ^ mask, reg ^ mask, b, 1, &n), kOk);
}

// One whole frame read in reads of `chunk` bytes (the last read of a frame may be short).
std::vector<std::uint8_t> ReadFrame(Device& dev, std::size_t bytes, std::uint32_t chunk)
{
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> buf(chunk);
    while (frame.size() < bytes) {
        std::uint32_t got = 0;
        ResetEvent(ev);
        if (dev.SubmitRead(0, 1, buf.data(), chunk, 1000, ev) != kOk || dev.ReadResult(0, &got) != kOk) break;
        if (got == 0) continue;
        frame.insert(frame.end(), buf.begin(), buf.begin() + got);
    }
    CloseHandle(ev);
    return frame;
}

} // namespace

// A frame sent long ago is made again as it was sent, its geometry and level, however many
// frames came after it and however the registers changed since (a starved test thread looks
// for a frame the library held while the stream ran on); a frame not yet started follows the
// registers as they are.
TEST_F(SimFixture, AFrameSentLongAgoIsMadeAsItWasSent)
{
    SimBus::Instance().Clear();
    auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
    cam->SetPacing(false);
    cam->SetFpga(0xA200, 1);
    cam->SetFpga(0xA400, 3);
    // The exposure level from the frame's lines and the line length.
    cam->SetFpga(0x5000, 1000);
    cam->SetFpga(0x8000, 360);
    auto dev = cam->Open(nullptr);
    cam->SetStreaming(0xFFFF);
    auto read = [&] {
        const SimFrameGeometry g = cam->Geometry();
        const std::size_t pixels = std::size_t{g.width} * g.height * g.bytesPerSample;
        std::vector<std::uint8_t> f = ReadFrame(*dev, pixels + g.trailerBytes, 1 << 16);
        f.resize(pixels);
        return f;
    };
    const std::vector<std::uint8_t> first = read();
    cam->SetFpga(0xA400, 5);
    cam->SetFpga(0x8000, 720);
    for (int k = 0; k < 2500; ++k) read();
    cam->SetFpga(0xA400, 7);
    const std::vector<std::uint8_t> last = read();
    ASSERT_EQ(cam->FramesStarted(), 2502u);
    EXPECT_EQ(cam->ExpectedFrame(0), first);
    EXPECT_EQ(cam->ExpectedFrame(2501), last);
    EXPECT_NE(cam->ExpectedFrame(1).front(), first.front()) << "the level changed with the line length";
    for (auto [frame, height] :
         {std::pair<std::uint64_t, std::uint32_t>{0, 3}, {1, 5}, {1200, 5}, {2500, 5}, {2501, 7}, {4000, 7}})
        EXPECT_EQ(cam->ExpectedGeometry(frame).height, height) << "frame " << frame;
}

TEST_F(SimFixture, FramesAreTheMovingPatternWithNoiseWhateverTheReadSizesAndMatchTheExpectedFrame)
{
    struct Case {
        std::uint16_t depth; // FPGA 0x0200
        std::uint16_t widthUnits, height;
        std::uint32_t chunk;
        bool crop, noise;
    } cases[] = {
        {0, 9, 10, 100, false, true}, // 8-bit, reads that cut rows
        {1, 9, 7, 4096, false, true}, // 16-bit, several rows a read, odd height
        {0, 5, 3, 7, true, true},     // the sensor's crop moves the pattern
        {1, 1, 1, 3, true, false},    // one 4-pixel row, noise off, odd reads of 2-byte samples
        {0, 600, 4, 1 << 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " units " << c.widthUnits << " h " << c.height);
        SimBus::Instance().Clear();
        auto cam = SimBus::Instance().Plug(ReferenceSimProfile());
        cam->SetPacing(false);
        cam->SetNoise(c.noise);
        cam->SetFpga(0x0200, c.depth);
        cam->SetFpga(0xA200, c.widthUnits);
        cam->SetFpga(0xA400, c.height);
        auto dev = cam->Open(nullptr);
        if (c.crop) WriteSensor(*dev, {{0x31A5, 1}, {0x319C, 0x2D}, {0x319D, 1}, {0x31A0, 9}, {0x31A1, 0}});
        const SimFrameGeometry geo = cam->Geometry();
        EXPECT_EQ(geo.originX, c.crop ? 0x12Du : 0u);
        EXPECT_EQ(geo.originY, c.crop ? 9u : 0u);
        const std::size_t pixels = static_cast<std::size_t>(geo.width) * geo.height * geo.bytesPerSample;
        cam->SetStreaming(0xFFFF);
        std::vector<std::uint8_t> previous;
        for (std::uint64_t t = 0; t < 3; ++t) {
            const std::vector<std::uint8_t> frame = ReadFrame(*dev, pixels + geo.trailerBytes, c.chunk);
            ASSERT_EQ(frame.size(), pixels + geo.trailerBytes);
            const std::vector<std::uint8_t> image(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(pixels));
            const std::vector<std::uint8_t> plain = PlainFrame(*cam, geo, t, c.noise);
            EXPECT_EQ(image, plain) << "frame " << t;
            EXPECT_EQ(cam->ExpectedFrame(t), plain) << "frame " << t;
            // The same frame made a row at a time, its geometry asked for alone.
            SimFrameGeometry rowsGeo;
            const std::unique_ptr<SimFrameRows> rows = cam->ExpectedRows(t, &rowsGeo);
            EXPECT_EQ(rowsGeo.width, geo.width);
            EXPECT_EQ(rowsGeo.height, geo.height);
            EXPECT_EQ(rowsGeo.bytesPerSample, geo.bytesPerSample);
            EXPECT_EQ(cam->ExpectedGeometry(t).width, geo.width);
            EXPECT_EQ(cam->ExpectedGeometry(t).originX, geo.originX);
            const std::size_t rowBytes = static_cast<std::size_t>(geo.width) * geo.bytesPerSample;
            for (std::uint32_t y = geo.height; y-- > 0;)
                EXPECT_EQ(std::memcmp(rows->Row(y), plain.data() + y * rowBytes, rowBytes), 0)
                    << "frame " << t << " row " << y;
            EXPECT_NE(image, previous) << "frames differ from one to the next";
            previous = image;
            // The trailer sums the whole frame (no window programmed) by colour over every pixel:
            // a red or blue site stands for its cell's four pixels, a green one for two; the sums
            // are of 12-bit samples, so at one byte a sample 16 times the bytes'.
            std::uint64_t rgb[3] = {0, 0, 0};
            for (std::uint32_t y = 0; y < geo.height; ++y)
                for (std::uint32_t x = 0; x < geo.width; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * geo.width + x;
                    const std::uint32_t v = geo.bytesPerSample == 2 ? plain[2 * i] | (plain[2 * i + 1] << 8) : plain[i];
                    rgb[((y & 1) == 0 && (x & 1) == 0) ? 0 : ((y & 1) && (x & 1)) ? 2 : 1] += v;
                }
            const auto sums = cam->LastTrailerSums();
            ASSERT_EQ(sums.size(), 6u);
            const std::uint64_t depth = geo.bytesPerSample == 2 ? 1 : 16;
            const std::uint64_t pixelsPerSite[3] = {4 * depth, 2 * depth, 4 * depth};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(sums[k], rgb[k] * pixelsPerSite[k]);
                EXPECT_EQ(sums[3 + k], rgb[k] * pixelsPerSite[k]);
            }
            // The sums as they lie behind the pixels: split into 32-bit halves at two bytes a
            // sample only.
            for (int k = 0; k < 6; ++k) {
                std::uint64_t word = 0;
                if (geo.bytesPerSample == 2) {
                    std::uint64_t lo = 0, hi = 0;
                    std::memcpy(&lo, frame.data() + pixels + 16 * k, 8);
                    std::memcpy(&hi, frame.data() + pixels + 16 * k + 8, 8);
                    EXPECT_LT(lo, std::uint64_t{1} << 32) << k;
                    word = (hi << 32) | lo;
                } else {
                    std::memcpy(&word, frame.data() + pixels + 8 * k, 8);
                }
                EXPECT_EQ(word, rgb[k % 3] * pixelsPerSite[k % 3]) << k;
            }
        }
        EXPECT_EQ(cam->FramesStarted(), 3u);
        // Frames not yet sent, past the turns of the window's offsets: the pattern repeats
        // every 64 frames, its noise does not.
        for (std::uint64_t t : {64u, 126u, 127u, 128u, 8128u, 100000u})
            EXPECT_EQ(cam->ExpectedFrame(t), PlainFrame(*cam, geo, t, c.noise)) << "frame " << t;
        if (c.noise) {
            EXPECT_NE(cam->ExpectedFrame(64), cam->ExpectedFrame(0));
        }
    }
}
