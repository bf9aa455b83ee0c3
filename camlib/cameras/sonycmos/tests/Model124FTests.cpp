// The cooled FPGA-port models of the second group on the simulated camera: 0x124F/0x124B,
// 0x1247/0x1243 (the first group's cooled 1600 x 1100 and 3200 x 2200 bodies) and
// 0x11EE/0x1116 (0x11D2's bodies): bring-ups, windows, depth changes, line lengths through
// the row, exposure arithmetic and maxima, cooling, temperature, answers and frames.
#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "cameras/ModelFactories.h"
#include "sonycmos/ColourDefaultsFpga.h"
#include "sonycmos/Model124F.h"

using namespace sonycmos;

class Model124FTest : public SonyCmosRigTest {
protected:
    // The model of row `pid`, opened, at `hbd` depth, brought up at `index` unless told not to.
    CSonyCmosModel* Cooled(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        switch (pid) {
        case 0x124F:
        case 0x1250:
            return Up<CModel124F>(pid, hbd, index, bringUp);
        case 0x124B:
        case 0x124C:
            return Up<CModel124B>(pid, hbd, index, bringUp);
        case 0x1247:
        case 0x1248:
            return Up<CModel1247>(pid, hbd, index, bringUp);
        case 0x1243:
        case 0x1244:
            return Up<CModel1243>(pid, hbd, index, bringUp);
        case 0x11EE:
        case 0x11EF:
            return Up<CModel11EE>(pid, hbd, index, bringUp);
        default:
            return Up<CModel1116>(pid, hbd, index, bringUp);
        }
    }
};

TEST_F(Model124FTest, BringUpsWindowAndDepthChanges)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        const char* golden;
    };
    for (const Case& c :
         {Case{0x124F, 0, "bringup_124f_8bit.txt"}, Case{0x124B, 0, "bringup_124b_8bit.txt"},
          Case{0x1247, 0, "bringup_1245_mode0.txt"}, Case{0x1247, 1, "bringup_1245_mode1_mono.txt"},
          Case{0x1243, 1, "bringup_1243_mode1.txt"}, Case{0x11EE, 0, "bringup_11d2_index0_8bit.txt"},
          Case{0x11EE, 1, "bringup_fpgaportd_index1_8bit.txt"}, Case{0x11EE, 2, "bringup_fpgaportd_index2_8bit.txt"},
          Case{0x11EE, 3, "bringup_fpgaportd_index3_8bit.txt"}}) {
        SCOPED_TRACE(c.golden);
        CSonyCmosModel* m = Cooled(c.pid, c.index, false, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
    }
    // A window change of the 1600 x 1100 body, which 0x124F runs.
    CSonyCmosModel* m = Cooled(0x124F, 0, false);
    const RoiRect roi{800, 400, 1600, 1000};
    EXPECT_EQ(m->AlignRoi(roi), roi);
    EXPECT_EQ(m->ApplyRoi(roi), 0);
    ExpectGolden("window_124f_roi.txt");
    // The depth changes: the 1600 x 1100 body's and 0x11D2's hook at index 0.
    m = Cooled(0x124F, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_124d.txt");
    m = Cooled(0x11EE, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_fpgaportd_index0.txt");
}

TEST_F(Model124FTest, CoolingTemperatureAndStops)
{
    for (std::uint16_t pid : {0x124F, 0x1244, 0x11EE, 0x1117}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = Cooled(pid, 0, false);
        EXPECT_EQ(m->put_TecHw(true), 0);
        ExpectGolden("tec_11ff_on.txt");
        EXPECT_EQ(m->coolerState, 1);
        // The fan off with the cooler on stops the cooler first.
        Mark();
        EXPECT_EQ(m->put_FanHw(0), 0);
        ExpectGolden("fan_11ff_off_tec_on.txt");
        EXPECT_EQ(m->coolerState, 0);
        Mark();
        EXPECT_EQ(m->put_TecHw(false), 0);
        ExpectGolden("tec_11ff_off.txt");
        Mark();
        EXPECT_EQ(m->put_TecTargetHw(-100), 0);
        EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 20", "F 2600 = FF9C"}));

        // The temperature word is the camera's: the primer's zero writes with the cooler off
        // leave it, and 0xFFFF is no temperature.
        std::int16_t t = 0;
        cam->SetReadOnlyFpga(0x6000, 0xFFA0);
        Mark();
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, -96);
        EXPECT_EQ(Events(), (std::vector<std::string>{"F 6000 = 0000", "WAIT 1", "F 6000 = 0000", "WAIT 1", "READ 6000",
                                                      "WAIT 1", "READ 6000"}));
        cam->SetReadOnlyFpga(0x6000, 0xFFFF);
        t = 7;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
        EXPECT_EQ(t, 7);

        Mark();
        m->StopSensor();
        ExpectGolden(pid == 0x124F || pid == 0x1244 ? "stop_124d.txt" : "stop_fpgaportd.txt");
        EXPECT_FALSE(m->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Every line-length cell, reached through the row, index, speed and depth that select it.
TEST_F(Model124FTest, LineLengthCellsThroughTheRow)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool bit6, hbd;
        std::array<std::uint32_t, 4> cells; // speeds 0, 1, 2 and one beyond
    };
    const Case cases[] = {
        // 0x124F and 0x1247 keep the first group's cells for the row without bit 6
        {0x124F, 0, true, false, {360, 240, 180, 2000}},
        {0x124F, 0, true, true, {720, 480, 360, 4000}},
        {0x1250, 0, false, false, {1800, 1200, 900, 2000}},
        {0x1247, 0, true, false, {344, 240, 172, 2000}},
        {0x1247, 1, true, true, {520, 360, 260, 4000}},
        {0x1248, 1, false, false, {1560, 1080, 780, 2000}},
        // the colour members' own tables apply to both rows
        {0x124B, 0, true, false, {1440, 960, 720, 2000}},
        {0x124C, 0, false, true, {2880, 1920, 1440, 4000}},
        {0x1243, 0, true, false, {1376, 960, 688, 2000}},
        {0x1244, 1, false, false, {1040, 720, 520, 2000}},
        {0x1243, 1, true, true, {2080, 1440, 1040, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index) + (c.hbd ? " hbd" : " 8"));
        auto* m = static_cast<CModelFpgaPortA*>(Cooled(c.pid, c.index, false));
        auto cells = SpeedCells(m, c.bit6, c.hbd, [m](std::uint16_t s) {
            m->put_Speed(s, true);
            return m->LineLength;
        });
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(cam->Fpga(0x8000), c.cells[3]);
    }
    // 0x1116's table: by speed and index, either depth, either row; 2160 beyond speed 3.
    constexpr std::uint32_t k1116[4][4] = {
        {6400, 5300, 1600, 840}, {4260, 3530, 1278, 640}, {3200, 2650, 1068, 508}, {2560, 2120, 852, 420}};
    for (std::uint16_t pid : {0x1116, 0x1117})
        for (unsigned index = 0; index < 4; ++index)
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(std::to_string(pid) + " " + std::to_string(index) + (hbd ? " hbd" : " 8"));
                auto* m = static_cast<CModel1116*>(Cooled(pid, index, hbd));
                for (std::uint16_t s = 0; s <= 4; ++s) {
                    m->put_Speed(s, true);
                    EXPECT_EQ(m->LineLength, s <= 3 ? k1116[s][index] : 2160u);
                    EXPECT_EQ(cam->Fpga(0x8000), m->LineLength);
                }
            }
    // 0x11EE keeps 0x11D2's: speed 3 at index 2 is 250 in 8 bit, 420 in high bit depth.
    auto* ee = static_cast<CModel11EE*>(Cooled(0x11EE, 2, true));
    ee->put_Speed(3, true);
    EXPECT_EQ(ee->LineLength, 420u);
}

TEST_F(Model124FTest, ExposureArithmetic)
{
    // 0x124F, L 360, 100 us: t 100, lines (2000 + 180) / 360 = 6, frame 1176, shutter 1170;
    // 20 x 95 = 1900 to 0xEC05/0xEC06.
    auto* a = static_cast<CModelFpgaPortA*>(Cooled(0x124F, 0, false));
    a->put_Speed(0, true);
    ASSERT_EQ(a->LineLength, 360u);
    a->put_ExpoTime(100);
    EXPECT_EQ(FrameRegister(), 1176u);
    EXPECT_EQ(Sensor(4, 0x40) | (Sensor(4, 0x41) << 8), 1170);
    EXPECT_EQ(cam->Fpga(0xEC05), 0);
    EXPECT_EQ(cam->Fpga(0xEC06), 1900);
    // 0x1247 at index 1 with 1142 lines (L 260: t x 20 + 130 in [296,920, 297,180)): shutter 14,
    // frame 1156; one line fewer keeps the shortest frame.
    auto* b = static_cast<CModelFpgaPortA*>(Cooled(0x1247, 1, false));
    b->put_Speed(0, true);
    ASSERT_EQ(b->LineLength, 260u);
    b->put_ExpoTime(14846 + 5);
    EXPECT_EQ(FrameRegister(), 1156u);
    EXPECT_EQ(Sensor(4, 0x40), 14);
    b->put_ExpoTime(14833 + 5);
    EXPECT_EQ(FrameRegister(), 1156u);
    EXPECT_EQ(Sensor(4, 0x40) | (Sensor(4, 0x41) << 8), 1156 - 1141);
}

// The advertised maximum is the longest exposure every reachable cell programs exactly, with
// the microsecond count 20 (t - 5) inside 32 bits: at the shortest line (180, 130) the frame
// cap decides, otherwise the count.
TEST_F(Model124FTest, ExposureMaximaAreExactEverywhere)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t maximum;
    };
    // 0x124F: lines <= 0xFFFFF3 - 12 at L 180: 20 t + 90 <= 16,777,192 x 180 - 1, t 150,994,723.
    // 0x1247: lines <= 0xFFFFF1 - 14 at L 130: 20 t + 65 <= 16,777,188 x 130 - 1, t 109,051,718.
    // 0x124B, 0x1243: the count, floor(0xFFFFFFFF / 20) + 5.
    for (const Case& c : {Case{0x124F, 150994728}, Case{0x1247, 109051723}, Case{0x124B, 214748369},
                          Case{0x1243, 214748369}, Case{0x11EE, 3600000000u}, Case{0x1116, 3600000000u}}) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = Cooled(c.pid, 0, false, false);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(hi, c.maximum);
        EXPECT_EQ(m->exposureMax, c.maximum);
        if (c.pid == 0x11EE || c.pid == 0x1116) continue;
        auto* a = static_cast<CModelFpgaPortA*>(m);
        for (unsigned index = 0; index < m->Constants().resolutionCount; ++index) {
            a->ResIndex = index;
            a->FrameHeight = static_cast<std::uint16_t>(m->Constants().resolutions[index].height);
            for (bool hbd : {false, true}) {
                m->pixelFormat = hbd ? 2 : 0;
                for (std::uint16_t s = 0; s <= 3; ++s) {
                    a->put_Speed(s, true);
                    a->put_ExpoTime(c.maximum);
                    const std::uint32_t shutter =
                        Sensor(4, 0x40) | (Sensor(4, 0x41) << 8) | (std::uint32_t(Sensor(4, 0x42)) << 16);
                    const std::uint64_t lines = (std::uint64_t(c.maximum - 5) * 20 + a->LineLength / 2) / a->LineLength;
                    EXPECT_EQ(FrameRegister() - shutter, lines) << index << " " << hbd << " " << s;
                    const std::uint32_t count = (std::uint32_t(cam->Fpga(0xEC05)) << 16) | cam->Fpga(0xEC06);
                    EXPECT_EQ(count, (c.maximum - 5) * 20);
                }
            }
        }
    }
}

TEST_F(Model124FTest, AnswersAndColourDefaults)
{
    struct Case {
        std::uint16_t pid;
        std::array<int, 4> query; // indices 0..3
        float pixel;
        const double* matrix;
        const std::int32_t* wb;
    };
    const Case cases[] = {
        {0x124F, {94, 94, 94, 94}, 9.0f, nullptr, nullptr},
        {0x124B, {47, 47, 47, 47}, 9.0f, kColourMatrixFpgaB, kWBGainFpgaB},
        {0x1247, {51, 133, 51, 51}, 4.5f, nullptr, nullptr},
        {0x1243, {12, 33, 12, 12}, 4.5f, kColourMatrixFpgaB, kWBGainFpgaB},
        {0x11EE, {17, 40, 50, 60}, 2.4f, nullptr, nullptr},
        {0x1116, {5, 10, 15, 30}, 2.4f, kColourMatrixFpgaC, kWBGainFpgaC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = Cooled(c.pid, 0, false, false);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m->QueryParam(i), c.query[i]) << i;
        ExpectPixelSize(m, 0, c.pixel);
        double matrix[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        std::int32_t wb[3] = {7, 7, 7};
        m->DefaultColorMatrix(matrix);
        m->DefaultWBGain(wb);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], c.matrix ? c.matrix[i] : 0.0) << i;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(wb[i], c.wb ? c.wb[i] : 0) << i;
            // the pipeline starts from them
            EXPECT_EQ(m->initialGains[i], c.wb ? c.wb[i] : 256) << i;
        }
        if (c.matrix) {
            for (int i = 0; i < 9; ++i) EXPECT_EQ(m->colourMatrix[i], c.matrix[i]) << i;
        }
        EXPECT_EQ(m->PLModelHookD(), 61);
    }
    // The second readout of the 3200 x 2200 pair is 2 x 2 binned in size only: 4.5 um.
    ExpectPixelSize(Cooled(0x1243, 1, false, false), 1, 4.5f);
    ExpectPixelSize(Cooled(0x1116, 3, false, false), 3, 7.2f);
}

// Whole frames and aligned regions at each readout and depth are the pattern, cut at its place.
TEST_F(Model124FTest, FramesAreThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        RoiRect roi;
        std::uint32_t trailer;
    };
    for (const Case& c :
         {Case{0x124F, 0, false, {800, 400, 1600, 1000}, 68}, Case{0x124C, 0, true, {8, 4, 520, 400}, 68},
          Case{0x1247, 0, false, {1600, 1000, 2400, 1600}, 68}, Case{0x1244, 0, true, {400, 200, 1200, 600}, 68},
          Case{0x11EE, 0, false, {800, 400, 1600, 2400}, 20}, Case{0x1116, 2, true, {96, 100, 496, 300}, 20}}) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index));
        CSonyCmosModel* m = Cooled(c.pid, c.index, c.hbd);
        ExpectFramesOfReadout(m, m->Constants().resolutions[c.index].width, m->Constants().resolutions[c.index].height,
                              c.hbd, c.roi, c.trailer);
    }
}

TEST_F(Model124FTest, WrongIdentityClosesTheTransport)
{
    for (std::uint16_t pid : {0x124B, 0x1247, 0x1116}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = Cooled(pid, 0, false, false);
        m->StopSensor();
        cam->SetReadOnlyFpga(0xFFFF, 0x1234);
        const std::uint64_t t0 = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_GE(clock.clock().NowMs() - t0, 2000u);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Both rows of each model reach its factory, which builds the camera object without a word to
// the camera; the camera object answers the colour defaults.
TEST_F(Model124FTest, FactoriesBuildBothRowsAndSendNothing)
{
    struct Row {
        std::uint16_t pid;
        ModelFactory factory;
        const std::int32_t* wb;
    };
    const Row rows[] = {{0x124F, ModelFactory124F, nullptr},      {0x1250, ModelFactory124F, nullptr},
                        {0x124B, ModelFactory124B, kWBGainFpgaB}, {0x124C, ModelFactory124B, kWBGainFpgaB},
                        {0x1247, ModelFactory1247, nullptr},      {0x1248, ModelFactory1247, nullptr},
                        {0x1243, ModelFactory1243, kWBGainFpgaB}, {0x1244, ModelFactory1243, kWBGainFpgaB},
                        {0x11EE, ModelFactory11EE, nullptr},      {0x11EF, ModelFactory11EE, nullptr},
                        {0x1116, ModelFactory1116, kWBGainFpgaC}, {0x1117, ModelFactory1116, kWBGainFpgaC}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pid);
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, r.factory);
        IZarvix* h = r.factory("0-row", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty());
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        std::int32_t gains[3] = {7, 7, 7};
        camera->get_DefaultWBGain(gains);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gains[i], r.wb ? r.wb[i] : 0);
        camera->DeletingDestructor(1);
        usbdev::SimBus::Instance().Clear();
    }
}

// The cooled lists hold only their known entries, in ascending register order; the rest are
// counted, and the bring-up sends the known ones alone.
TEST_F(Model124FTest, IncompleteSensorListsAreCounted)
{
    EXPECT_EQ(SensorListFpgaPortAMissing(), 138);
    EXPECT_EQ(SensorListFpgaPortBMissing(), 138);
    for (std::uint16_t pid : {0x124B, 0x1243}) {
        CSonyCmosModel* m = Cooled(pid, 0, false, false);
        m->ApplyResolution(0);
        int page17 = 0;
        for (const std::string& e : Events())
            if (e.rfind("S 17:", 0) == 0) ++page17;
        EXPECT_EQ(page17, 1) << pid;
    }
}
