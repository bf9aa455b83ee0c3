/*
 * Drives the models for ids 0x1209, 0x120D and 0x11C4 against a simulated camera and checks the
 * registers, events and frames that result. MakeRow builds a model, opened or not; UpRow and Up
 * also bring it up at a given readout, after which frames can be read at once. Tests then call a
 * setter, a switch or a stop and look at the outcome through Sensor, Fpga, Events or a golden
 * file. The camera `cam`, the model row `record` and the event log are shared through the fixture,
 * so Mark comes before a step whose traffic is compared alone.
 */
#include "IspRig.h"
#include "isp/Model1209.h"

namespace {

using A = std::array<std::uint32_t, 4>;

// Lets one table of cases cover three model classes: MakeRow and UpRow turn an id into the
// matching class and hand back a base-class pointer. Tests that need members of one class call
// Make or Up directly.
class IspCam16To18Test : public IspRigTest {
protected:
    // The shutter is split over two byte registers, low byte first: 2253 is 0x08CD, so 0x0B holds
    // 0xCD and 0x0C holds 0x08.
    std::uint32_t Shutter() const { return Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8); }
    // An id other than 0x1209 and 0x120D ends up as CModel11C4, so a new id needs its own line
    // here. With `open` false the test can still change simulated registers before it calls
    // OpenDevice itself.
    CSonyCmosModel* MakeRow(std::uint16_t pid, bool open = true)
    {
        if (pid == 0x1209) return Make<CModel1209>(pid, open);
        if (pid == 0x120D) return Make<CModel120D>(pid, open);
        return Make<CModel11C4>(pid, open);
    }
    // Picks the class by the same rule as MakeRow, so the two have to be extended together.
    CSonyCmosModel* UpRow(std::uint16_t pid, bool packed, unsigned index)
    {
        if (pid == 0x1209) return Up<CModel1209>(pid, packed, index);
        if (pid == 0x120D) return Up<CModel120D>(pid, packed, index);
        return Up<CModel11C4>(pid, packed, index);
    }
};

TEST_F(IspCam16To18Test, ConstantsAreTheModelsAndTheHelperStartsFromThem)
{
    // One row per model. Queries 0 and 1 have separate columns because they differ for 0x11C4 (25
    // and 30). A pixel size of 0 means that the size is not checked for that row.
    struct Case {
        std::uint16_t pid;
        std::uint32_t frameBuffer;
        std::uint64_t flags;
        std::uint16_t id;
        std::uint32_t exposureMin, exposureDefault;
        std::uint16_t maxSpeed, speed, defaultsSpeed;
        int query0, query1;
        std::int32_t wb[3];
        double m0, m4, m8;
        float pixel;         // at index 1
        HRESULT temperature; // with the sensor's bytes and request 40 answering
    };
    for (const Case& c : {Case{0x1209,
                               3114304,
                               0x1081042449ull,
                               10042,
                               100,
                               10000,
                               2,
                               2,
                               2,
                               160,
                               160,
                               {456, 256, 493},
                               1.237851,
                               1.440001,
                               1.50277,
                               3.45f * 2,
                               S_OK},
                          Case{0x120D,
                               4152064,
                               0x810C1449ull,
                               9482,
                               30,
                               5000,
                               2,
                               2,
                               2,
                               120,
                               120,
                               {459, 256, 471},
                               1.520931,
                               1.80379,
                               1.542445,
                               0,
                               S_OK},
                          Case{0x11C4,
                               24009024,
                               0x810C2041ull,
                               8810,
                               244,
                               10000,
                               3,
                               3,
                               3,
                               25,
                               30,
                               {518, 256, 410},
                               1.381781,
                               1.249711,
                               1.51195,
                               1.85f * 2,
                               E_NOTIMPL}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        // Left unopened, so the values read below come from construction and not from an answer of
        // the camera.
        CSonyCmosModel* m = MakeRow(c.pid, false);
        const sonycmos::ModelConstants& k = m->Constants();
        EXPECT_EQ(k.frameBufferSize, c.frameBuffer);
        EXPECT_EQ(k.storedFlags, c.flags);
        // The shared row has to carry the same flags as the constants, since the line-length test
        // builds its variant without bit 6 from a copy of that row.
        EXPECT_EQ(record->flags, c.flags);
        EXPECT_EQ(k.fpgaId, c.id);
        EXPECT_EQ(k.maxSpeed, c.maxSpeed);
        EXPECT_EQ(m->QueryParam(0), c.query0);
        EXPECT_EQ(m->QueryParam(1), c.query1);
        EXPECT_EQ(m->speedLevel, c.speed);
        EXPECT_EQ(m->exposureMin, c.exposureMin);
        EXPECT_EQ(m->exposureMax, 15000000u);
        EXPECT_EQ(m->videoModeExposure, c.exposureDefault);
        EXPECT_EQ(m->triggerModeExposure, 5000000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        std::uint16_t gmin = 0, gmax = 0, gdef = 0;
        ASSERT_EQ(m->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(gmin, gmax, gdef), std::make_tuple(100, 5000, 100));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], c.wb[i]);
        EXPECT_DOUBLE_EQ(m->colourMatrix[0], c.m0);
        EXPECT_DOUBLE_EQ(m->colourMatrix[4], c.m4);
        EXPECT_DOUBLE_EQ(m->colourMatrix[8], c.m8);
        if (c.pixel > 0) ExpectPixelSize(m, 1, c.pixel);
        ParameterSet set{};
        m->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, c.defaultsSpeed);
        EXPECT_EQ(set.fan, 0);
        EXPECT_EQ(set.triggerExposure, 5000000u);
        EXPECT_EQ(set.videoExposure, c.exposureDefault);
        ASSERT_TRUE(m->OpenDevice());
        // 77 is a marker: when GetTemperature answers E_NOTIMPL, the caller's variable must keep
        // its old value.
        std::int16_t t = 77;
        EXPECT_EQ(m->GetTemperature(&t), c.temperature);
        if (c.temperature != S_OK) {
            EXPECT_EQ(t, 77);
        }
    }
    // Line lengths as constructed, before a speed or readout is applied. CModel11C4 is read
    // through LineLength and the other two through lineLength, so the concrete classes are used
    // here.
    EXPECT_EQ(Make<CModel1209>(0x1209, false)->lineLength, 736u);
    EXPECT_EQ(Make<CModel1209>(0x1209, false)->windowHeight, 1080u);
    EXPECT_EQ(Make<CModel120D>(0x120D, false)->lineLength, 1008u);
    EXPECT_EQ(Make<CModel11C4>(0x11C4, false)->LineLength, 530u);
    // The pixel size of the other readouts of IspCam18.
    CModel11C4* m = Make<CModel11C4>(0x11C4, false);
    // Index 2 doubles the 1.85 pitch to 3.7 and index 3 triples it to 5.55.
    ExpectPixelSize(m, 2, 1.85f * 2);
    ExpectPixelSize(m, 3, 1.85f * 3);
    // IspCam16's temperature is law A, single precision; either failed byte is E_FAIL.
    ExpectSensorTemperatureLaw(Make<CModel1209>(0x1209));
}

// Whatever the camera's firmware word, it is never read: the ISP takes the old codes, never
// the start word, and the transfer is the pixels and 52 bytes, nothing parsed.
TEST_F(IspCam16To18Test, AnyFirmwareShortTrailerNoStartWordNothingParsed)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t w, h;
        const char* bayer;
    };
    for (const Case c : {Case{0x1209, 1440, 1080, "F F400 = 0004"}, Case{0x120D, 1920, 1080, "F F400 = 0008"},
                         Case{0x11C4, 4000, 3000, "F F400 = 0004"}})
        for (std::uint16_t firmware : {std::uint16_t{600}, std::uint16_t{2000}, std::uint16_t{0xFFFF}}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.pid << " " << std::dec << firmware);
            CSonyCmosModel* m = MakeRow(c.pid, false);
            // The word is set before OpenDevice, so that a model which did use it would already
            // find this value while opening.
            cam->SetFpga(0xFEFF, firmware);
            ASSERT_TRUE(m->OpenDevice());
            EXPECT_FALSE(Logged("READ FEFF"));
            // From here on the log covers the bring-up alone.
            Mark();
            ASSERT_TRUE(m->ApplyResolution(0));
            EXPECT_FALSE(Logged("F EE00 = 0001"));
            EXPECT_TRUE(Logged(c.bayer));
            // For 1440 x 1080 this is 1,555,200 pixel bytes plus 52, so 1,555,252.
            EXPECT_EQ(cam->FrameLength(), c.w * c.h + 52u);
            Node n(c.w * c.h + 60u);
            // Flags 0 and sequence 12345 are markers. Parsing a trailer would overwrite them, so
            // finding them unchanged after two frames shows that the trailing bytes were left
            // alone.
            n.node.flags = 0;
            n.node.sequence = 12345;
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(m->ReadFrame(&n.node, c.w, c.h, nullptr, nullptr, true), 1);
                EXPECT_EQ(n.node.flags, 0u);
                EXPECT_EQ(n.node.sequence, 12345u);
                EXPECT_TRUE(IsSentRegion(n.node.data, c.w, c.h, 1, 0, 0));
            }
        }
}

TEST_F(IspCam16To18Test, IspCam17RegionPackedAndIspCam16RegionsAtTheirPlace)
{
    CModel120D* m = Up<CModel120D>(0x120D, true, 0);
    const RoiRect r = m->AlignRoi({200, 100, 600, 404});
    // These corners already meet the alignment, so AlignRoi must hand the rectangle back
    // unchanged.
    ASSERT_EQ(r, (RoiRect{200, 100, 600, 404}));
    ExpectFramesOfReadout(m, 1920, 1080, true, r, 52);
    // The region is 400 x 304 = 121,600 pixels, and packed transfer takes 2 bytes for each:
    // 243,200 bytes before the trailer.
    EXPECT_EQ(cam->FrameLength(), 243200u + 52u);

    CModel1209* m16 = Up<CModel1209>(0x1209, false, 0);
    // IspCam01's alignment: widened to 272 x 32 towards the side with room.
    EXPECT_EQ(m16->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 368, 132}));
    ExpectFramesOfReadout(m16, 1440, 1080, false, RoiRect{96, 100, 368, 132}, 52);
    // Mode 0 counts the sensor's rows from the bottom: 1080 - bottom.
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1080 - 132);
    m16 = Up<CModel1209>(0x1209, true, 1);
    ExpectFramesOfReadout(m16, 720, 540, true, RoiRect{96, 100, 400, 300}, 52);
}

TEST_F(IspCam16To18Test, IspCam18ReadsItsWholeReadoutAtEveryIndex)
{
    struct Case {
        unsigned index;
        std::uint32_t w, h;
    };
    for (bool packed : {false, true})
        for (const Case c : {Case{0, 4000, 3000}, Case{1, 2048, 1080}, Case{2, 2000, 1500}, Case{3, 1280, 1000}}) {
            SCOPED_TRACE(testing::Message() << c.index << (packed ? " packed" : " 8-bit"));
            CModel11C4* m = Up<CModel11C4>(0x11C4, packed, c.index);
            const std::uint32_t bps = packed ? 2 : 1;
            // Packed at index 0 gives 4000 x 3000 x 2 + 52 = 24,000,052 bytes, which still fits
            // the model's frame buffer size of 24,009,024.
            EXPECT_EQ(cam->FrameLength(), c.w * c.h * bps + 52u);
            // This model answers a region request with an empty rectangle, in line with ReadFrame
            // ignoring the region below.
            EXPECT_EQ(m->AlignRoi({100, 100, 500, 400}), RoiRect{});
            Node n(c.w * c.h * bps + 60u);
            n.node.pixelFormat = packed ? 2 : 0;
            // A region is ignored: the camera sends the readout whole.
            const RECT region{100, 100, 500, 400};
            // The first read passes no region and the second passes one; both must meet the same
            // full-size check.
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(m->ReadFrame(&n.node, c.w, c.h, k ? &region : nullptr, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, c.w, c.h, bps, 0, 0));
            }
        }
}

TEST_F(IspCam16To18Test, IspCam18LineLengthCells)
{
    CModel11C4* m = Make<CModel11C4>(0x11C4);
    // Sets the readout, then lets SpeedCells fill four cells through LineLengthFor. ResIndex stays
    // changed afterwards, and withSpeed3 relies on that when it calls LineLengthFor again.
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        m->ResIndex = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthFor(s); });
    };
    // Speed 3 in the fourth cell.
    auto withSpeed3 = [&](unsigned mode, bool bit6, bool packed) {
        // Cells 0 to 2 are kept from SpeedCells; its fourth is dropped in favour of speed 3, asked
        // for separately below.
        const A first = cells(mode, bit6, packed);
        // A private copy of the row is edited, so clearing bit 6 doesn't touch the shared one. The
        // model must point back at `record` before the lambda returns, because `row` dies with it.
        ModelRecord row = *record;
        if (!bit6) row.flags &= ~(1ull << 6);
        m->modelRecord_ = &row;
        m->pixelFormat = packed ? 2 : 0;
        const std::uint32_t s3 = m->LineLengthFor(3), other = m->LineLengthFor(4);
        m->modelRecord_ = record;
        // Speed 4 is past this model's maximum of 3 and gives 880 in each combination tried here.
        EXPECT_EQ(other, 880u);
        return A{first[0], first[1], first[2], s3};
    };
    // Speed 1 of mode 0 in 8-bit transfer stays 2520, longer than packed.
    EXPECT_EQ(withSpeed3(0, true, false), (A{1260, 2520, 660, 540}));
    EXPECT_EQ(withSpeed3(0, true, true), (A{2520, 1720, 1320, 1080}));
    // In mode 1 with bit 6 set, packed transfer needs no longer line, so both rows are equal.
    EXPECT_EQ(withSpeed3(1, true, false), (A{720, 560, 460, 300}));
    EXPECT_EQ(withSpeed3(1, true, true), (A{720, 560, 460, 300}));
    for (unsigned mode : {2u, 3u}) {
        // Modes 2 and 3 share their lengths, and packed doubles them: 860 becomes 1720. Mode 0
        // differs from them in one cell, speed 1 in 8-bit transfer.
        EXPECT_EQ(withSpeed3(mode, true, false), (A{1260, 860, 660, 540}));
        EXPECT_EQ(withSpeed3(mode, true, true), (A{2520, 1720, 1320, 1080}));
    }
    // With bit 6 clear the lines are far longer, and packed now doubles them in mode 1 too: 2400
    // becomes 4800.
    EXPECT_EQ(withSpeed3(1, false, false), (A{2400, 2000, 1600, 1200}));
    EXPECT_EQ(withSpeed3(1, false, true), (A{4800, 4000, 3200, 2400}));
    EXPECT_EQ(withSpeed3(0, false, false), (A{10800, 8800, 6600, 5400}));
    EXPECT_EQ(withSpeed3(3, false, true), (A{21600, 17600, 13200, 10800}));
    // Stored and written.
    m->ResIndex = 0;
    m->pixelFormat = 0;
    // put_Speed must both store the length and write it to word 0x8000. If the two differed,
    // exposures would be computed for a line length the camera isn't using.
    m->put_Speed(1, true);
    EXPECT_EQ(m->LineLength, 2520u);
    EXPECT_EQ(cam->Fpga(0x8000), 2520);
}

TEST_F(IspCam16To18Test, IspCam18ExposureAndGain)
{
    CModel11C4* m = Up<CModel11C4>(0x11C4, false, 1);
    // Speed comes first, because the number of lines in an exposure depends on the line length,
    // 460 at this speed.
    m->put_Speed(2, true);
    ASSERT_EQ(m->LineLength, 460u);
    // (230 + 10,248) / 460 = 22 lines; mode 1's frame 2275, shutter 2253.
    m->put_ExpoTime(244);
    EXPECT_EQ(FrameRegister(), 2275u);
    EXPECT_EQ(Shutter(), 2253u);
    // Below the minimum: clamped to 244 us.
    m->put_ExpoTime(10);
    EXPECT_EQ(Shutter(), 2253u);
    // The lowest gain is register value 0. The highest, 5000, is 2008 = 0x07D8, with the low byte
    // in 0x09 and the high byte in 0x0A.
    m->put_ExpoAGain(100);
    EXPECT_EQ(Sensor(0, 0x09), 0x00);
    EXPECT_EQ(Sensor(0, 0x0A), 0x00);
    m->put_ExpoAGain(5000);
    EXPECT_EQ(Sensor(0, 0x09), 0xD8);
    EXPECT_EQ(Sensor(0, 0x0A), 0x07);
}

TEST_F(IspCam16To18Test, GoldenBringUpsSwitchStopAndTriggerModes)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool packed, trigger;
        const char* file;
    };
    for (const Case c : {Case{0x1209, 0, false, false, "bringup_1209_index0_8bit.txt"},
                         Case{0x120D, 0, false, false, "bringup_120d_8bit.txt"},
                         // The bring-up releases the run in a trigger mode too.
                         Case{0x120D, 0, false, true, "bringup_120d_8bit.txt"},
                         Case{0x11C4, 0, false, false, "bringup_11c4_index0_8bit.txt"},
                         Case{0x11C4, 3, true, true, "bringup_11c4_index3_packed_trigger.txt"}}) {
        SCOPED_TRACE(c.file);
        CSonyCmosModel* m = MakeRow(c.pid);
        // Transfer format and trigger mode are set before ApplyResolution, so the bring-up
        // compared with the golden file already runs with them.
        m->pixelFormat = c.packed ? 2 : 0;
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
    }
    {
        CModel11C4* m = Up<CModel11C4>(0x11C4, false, 0);
        // Readout 0 is already up, so asking for it again must send nothing. The empty log also
        // means that the next golden file holds the switch alone.
        m->PrepareResolution(0, 1);
        EXPECT_TRUE(Events().empty());
        m->PrepareResolution(1, 1);
        ExpectGolden("switch_11c4_to1.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_11c4.txt");
        // Stopping also has to release the handles that the simulated camera counts.
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    {
        CModel1209* m = Up<CModel1209>(0x1209, false, 0);
        m->PrepareResolution(1, 1);
        ExpectGolden("switch_11d0_to1.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_fpgaport_a.txt");
        CModel120D* m17 = Up<CModel120D>(0x120D, false, 0);
        m17->PrepareResolution(0, 0);
        EXPECT_TRUE(Events().empty());
        m17->StopSensor();
        ExpectGolden("stop_11c0.txt");
    }
    for (std::uint16_t pid : {std::uint16_t{0x120D}, std::uint16_t{0x11C4}}) {
        SCOPED_TRACE(pid);
        // Both ids share the two golden files. Trigger mode is entered first, since the second
        // file holds the way back to video.
        CSonyCmosModel* m = UpRow(pid, false, 0);
        m->triggerMode_ = 1;
        m->ApplyTriggerMode();
        ExpectGolden("trigger_mode_120d.txt");
        Mark();
        m->triggerMode_ = 0;
        m->ApplyTriggerMode();
        ExpectGolden("trigger_video_120d.txt");
    }
    // IspCam16 has no trigger: the trigger-mode change sends nothing.
    CSonyCmosModel* m = UpRow(0x1209, false, 0);
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    EXPECT_TRUE(Events().empty());
}

// In a trigger mode IspCam18's bring-up leaves the run word alone: no frame until a trigger,
// then exactly the frames counted.
TEST_F(IspCam16To18Test, IspCam18InTriggerModeSendsOnlyTriggeredFrames)
{
    CModel11C4* m = Make<CModel11C4>(0x11C4);
    m->triggerMode_ = 1;
    ASSERT_TRUE(m->ApplyResolution(3));
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
    // Counted after the bring-up, so the difference at the end holds the triggered frames alone.
    const std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->Trigger(2), S_OK);
    // Trigger puts the number of frames wanted into the run word itself.
    EXPECT_EQ(cam->Fpga(0x0A00), 2);
    Node n(1280u * 1000u + 60u);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 1280, 1000, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1280, 1000, 1, 0, 0));
    }
    // Two successful reads would not reveal a third frame; the count of started frames does.
    EXPECT_EQ(cam->FramesStarted(), before + 2);
}

// Exposure, gain and speed from this thread while the grabber takes new regions: every hold
// group of IspCam16 stays whole.
TEST_F(IspCam16To18Test, SettersBesideTheGrabberKeepIspCam16sHoldGroupsWhole)
{
    ExpectFpgaPortHoldGroupsWhole(Up<CModel1209>(0x1209, false, 0));
}

} // namespace
