// The 1.3 MP monochrome cameras MA131 and M6131: bring-up, speed, exposure and gain laws,
// the open that closes again after a failed system init, the stop and the whole-frame read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA014.h"
#include "cmos/ModelA131.h"

using namespace cmos;

TEST(ModelA131Law, GainCodes)
{
    // The expected codes fit p / 5 cut to a whole number: 104 / 5 = 20.8 gives 20 and 640 / 5
    // gives 128. Zero does not give code 0 but 20, the same code as 100.
    const std::pair<std::uint32_t, std::uint16_t> a131[] = {{100, 20}, {104, 20}, {300, 60}, {0, 20}, {640, 128}};
    for (auto [p, code] : a131) EXPECT_EQ(GainCodeA131(p), code) << p;
    // These codes fit two forms: p / 5 at 100 and 155, then 64 + p / 10 at 160 and 300, so 160
    // gives 64 + 16 = 80. Zero takes the second form and gives 64, unlike the law above.
    const std::pair<std::uint32_t, std::uint16_t> m6131[] = {{100, 20}, {155, 31}, {160, 80}, {300, 94}, {0, 64}};
    for (auto [p, code] : m6131) EXPECT_EQ(GainCode6131(p), code) << p;
}

class ModelA131Test : public CmosRigTest {};

TEST_F(ModelA131Test, BringUpAtAnyIndexAndTheStop)
{
    auto* m = Make<CModelA131>(0xA131);
    // Index 5 is not refused: the call succeeds and the camera ends at index 0, as the ResIndex
    // check below confirms.
    ASSERT_TRUE(m->ApplyResolution(5));
    ExpectGolden("apply_resolution_A131.txt");
    EXPECT_EQ(m->ResIndex, 0u);
    // Mark cuts the event log here, so that front() below is the first event of the stop and not
    // of the bring-up.
    Mark();
    m->StopSensor();
    EXPECT_EQ(Events().front(), "S19 0000 = 0003");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ModelA131Test, SpeedAndExposureOfBothCameras)
{
    auto* m = Make<CModelA131>(0xA131);
    m->put_Speed(0, false);
    // Make leaves an empty log, so no Mark is needed: the first event is already the request of
    // put_Speed, ahead of the sensor writes.
    EXPECT_EQ(Events().front(), "REQ 10 0000 0000");
    // A row takes about 48 us at speed 1 and twice that at speed 0, and the count is rounded to
    // nearest: 6400 us is 133.1 rows at speed 1 and 66.6, hence 67, at speed 0.
    EXPECT_EQ(m->ExposureRows(6400, 1), 133);
    EXPECT_EQ(m->ExposureRows(6400, 0), 67);
    EXPECT_EQ(m->ExposureRows(750000, 1), 15598);
    EXPECT_EQ(m->ExposureRows(10, 1), m->ExposureRows(96, 1)) << "clamped to the range";
    m->put_ExpoAGain(300);
    EXPECT_EQ(LastSensorWrite(53), 60);

    auto* d = Make<CModel6131>(0x6131);
    d->put_Speed(0, false);
    EXPECT_EQ(Events().front(), "REQ 10 0000 0000");
    EXPECT_EQ(LastSensorWrite(5), 1472);
    Mark();
    d->put_Speed(1, false);
    EXPECT_EQ(Events().front(), "REQ 10 0000 0000");
    EXPECT_EQ(LastSensorWrite(5), 48);
    EXPECT_EQ(d->ExposureRows(6400, 0), 52);
    EXPECT_EQ(d->ExposureRows(6400, 1), 99);
    EXPECT_EQ(d->ExposureRows(500000, 0), 4031);
    // The time is cut before it is converted. At about 64.7 us per row, 7727 rows are 500,000 us;
    // 900,000 us would need some 13,900 rows.
    EXPECT_EQ(d->ExposureRows(900000, 1), 7727);
    d->put_ExpoAGain(160);
    // 0x35 is 53, the register checked for MA131 above; 160 is the first value tested here on the
    // second form of the gain law.
    EXPECT_EQ(LastSensorWrite(0x35), 80);
    d->ApplyResolution(0);
    EXPECT_EQ(LastSensorWrite(0x20), 0x9104);
}

TEST_F(ModelA131Test, FailedSystemInitClosesTheTransportAndALaterOpenWorks)
{
    // The second argument keeps Make from opening the device, so that the fault can be set before
    // the first OpenDevice.
    auto* m = Make<CModelA131>(0xA131, false);
    // The fault is a count: one system init fails and the next one works, which lets the same
    // object be opened again below.
    WithState([](usbdev::CmosSimState& s) { s.failSystemInits = 1; });
    EXPECT_FALSE(m->OpenDevice());
    // The transport was already open when the init failed, so the failing path has to close it
    // again, or a handle would stay behind.
    EXPECT_EQ(cam->OpenHandles(), 0);
    EXPECT_FALSE(m->IsOpen());
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 1);
}

TEST_F(ModelA131Test, ConstantsAndTheWholeFrame)
{
    auto* m = Make<CModelA131>(0xA131);
    EXPECT_EQ(m->QueryParam(0), 15);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 5.2f);
    // This camera has a single resolution, so index 1 is already out of range.
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(96u, 750000u, 6400u));
    double matrix[9];
    // The array is not initialised, so the zero checked below has to be written by the call.
    m->get_DefaultColorMatrix(matrix);
    EXPECT_EQ(matrix[0], 0.0);
    m->ApplyResolution(0);
    // The buffer must hold 1280 x 1024 bytes although the read asks for 640 x 480: ReadFrame
    // ignores the smaller size here and would overrun a buffer made for it.
    std::vector<std::uint8_t> buffer(1280 * 1024);
    FrameNode node;
    node.buffer = buffer.data();
    ASSERT_EQ(m->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1) << "always the whole frame";
    bool found = false;
    // Which simulated frame the read caught is not known, so the buffer is compared with the
    // frames one by one, up to and including the newest started, until one matches byte for byte.
    for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t)
        found = cam->ExpectedFrame(t, nullptr) == buffer;
    EXPECT_TRUE(found) << "the read is no simulated frame";
}

TEST(PagedAndVgaLaw, GainCodesOfTheFourChannels)
{
    // The value fits p x 44 / 100: 141 gives 62.04, cut to 62. For 1200 the product is 528, past
    // the limit of 512, and the code falls back to 44, as it does for 0.
    EXPECT_EQ(GainCodePaged(141), 62);
    EXPECT_EQ(GainCodePaged(0), 44);
    EXPECT_EQ(GainCodePaged(1200), 44) << "d of 512 or more";
    // The value fits p x 40 / 100: 146 gives 58.4, cut to 58. The limits 32 and 512 apply to that
    // product: 50 gives 20 and falls back to 40, 1280 gives exactly 512 and is kept, 1283 gives
    // 513 and falls back.
    EXPECT_EQ(GainCodeVga(146), 58);
    EXPECT_EQ(GainCodeVga(50), 40) << "below 32";
    EXPECT_EQ(GainCodeVga(1280), 512);
    EXPECT_EQ(GainCodeVga(1283), 40) << "above 512";
}

TEST_F(ModelA131Test, PagedBringUpClockCodesExposureAndGain)
{
    auto* f = Make<CModelF130>(0xF130);
    ASSERT_TRUE(f->ApplyResolution(1));
    ExpectGolden("apply_resolution_F130_1.txt");
    EXPECT_EQ(f->ExposureRows(44000, 0), 158);
    EXPECT_EQ(f->ExposureRows(44000, 2), 630);
    Mark();
    f->put_Speed(0, false);
    // The code sent for a speed belongs to the model: speed 0 sends 1 here, 2 on M6130 below and 0
    // on MA131.
    EXPECT_EQ(Events().front(), "REQ 10 0000 0001");
    Mark();
    f->put_ExpoAGain(300);
    // Comparing the whole list pins the order, with register F0 set to 0 before the gains. The
    // plain code fits 300 x 44 / 100 = 132 stored as 128 + 132 / 2 = 194, or 0xC2; 2C and 2D carry
    // higher channel gains.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S19 00F0 = 0000", "S19 002B = 00C2", "S19 002C = 00DD",
                                                  "S19 002D = 00DA", "S19 002E = 00C2"}));
    f->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(0x2C), 62);
    EXPECT_EQ(LastSensorWrite(0x2D), 60);
    Mark();
    f->StopSensor();
    EXPECT_EQ(Events()[0], "S19 00F0 = 0000");
    EXPECT_EQ(Events()[1], "S19 000D = 0001");
    EXPECT_EQ(cam->OpenHandles(), 0);

    auto* m = Make<CModel6130>(0x6130);
    m->put_Speed(0, false);
    EXPECT_EQ(Events().front(), "REQ 10 0000 0002");
    EXPECT_EQ(m->QueryParam(1), 26);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 14.4f);
}

TEST_F(ModelA131Test, VgaChecksItsChipOnceAndProgramsTheMode)
{
    auto* v = Make<CModel6035>(0x6035);
    ASSERT_TRUE(v->ApplyResolution(1));
    EXPECT_EQ(SensorWrites(0x20), (std::vector<std::uint32_t>{0x1018, 0x1018}));
    EXPECT_EQ(LastSensorWrite(0x0A), 0) << "speed 2's code";
    v->ApplyResolution(0);
    EXPECT_EQ(v->ExposureRows(40000, 2), 543);
    Mark();
    v->put_ExpoAGain(300);
    EXPECT_EQ(SensorWrites(0x2B), std::vector<std::uint32_t>{120});
    EXPECT_EQ(LastSensorWrite(0x2C), 215);
    EXPECT_EQ(LastSensorWrite(0x2D), 206);
    EXPECT_EQ(LastSensorWrite(0x2E), 120);
    // Fault 0 gives a wrong chip number and fault 1 a failing read. A new camera is made for each,
    // because the one above has already been programmed.
    for (int fault : {0, 1}) {
        v = Make<CModel6035>(0x6035);
        WithState([fault](usbdev::CmosSimState& s) {
            if (fault)
                s.chipReadFails = true;
            else
                s.chipId = 0x8244;
        });
        Mark();
        EXPECT_FALSE(v->ApplyResolution(0)) << fault;
        // The check comes ahead of all programming, so a refused chip receives no register write.
        EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty()) << fault;
        if (!fault) {
            EXPECT_EQ(Events(), std::vector<std::string>{"R10 0000"});
        }
    }
}

TEST(SensorTables, SpotValuesAndTheModelsThatInstallThem)
{
    struct Case {
        const LookupTable& table;
        std::uint8_t at16, at128, at200;
    };
    const Case cases[] = {{Table2402(), 3, 120, 196}, {TablePaged(), 13, 127, 197}, {TableVga(), 1, 121, 197}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::make_tuple(c.table[16], c.table[128], c.table[200]), std::make_tuple(c.at16, c.at128, c.at200));
        EXPECT_EQ(c.table[0], 0);
        EXPECT_EQ(c.table[255], 255);
        EXPECT_TRUE(std::is_sorted(c.table.begin(), c.table.end()));
    }
    // Addresses are compared, not contents: the models must point at the one shared table, and a
    // copy with equal bytes would fail.
    EXPECT_EQ(CModelA131::ConstantsF130().lookupTable, &TablePaged());
    EXPECT_EQ(CModelA131::Constants6035().lookupTable, &TableVga());
    EXPECT_EQ(CModelA131::ConstantsA131().lookupTable, nullptr);
    EXPECT_EQ(CModelA014::ConstantsA014().lookupTable, &Table2402());
    EXPECT_EQ(CModelFC15::ConstantsFC15().lookupTable, &Table2402());
}

TEST_F(ModelA131Test, MonochromeSequencerCameraM6121)
{
    auto* m = Make<CModel6121>(0x6121);
    ASSERT_TRUE(m->ApplyResolution(3));
    // The whole sequencer program goes through one register, so the list of writes to 0x3086 is
    // the program in its order.
    const std::vector<std::uint32_t> words = SensorWrites(0x3086);
    ASSERT_EQ(words.size(), kSequencer6121Known) << "only the known words of the program";
    EXPECT_EQ(words.front(), 0x0025u);
    EXPECT_EQ(words.back(), 0x2C2Cu);
    EXPECT_EQ(std::count(words.begin(), words.end(), 0x1616u), 16);
    EXPECT_EQ(LastSensorWrite(0x301A), 0x10DC);
    EXPECT_EQ(LastSensorWrite(0x3008), 1283);
    // The system init has to come last, after the sensor is fully programmed.
    EXPECT_EQ(Events().back(), "INIT 3");
    EXPECT_EQ(m->ExposureRows(6400, 0), 67);
    EXPECT_EQ(m->ExposureRows(6400, 1), 133);
    Mark();
    m->put_ExpoTime(6400);
    EXPECT_EQ(LastSensorWrite(0x3012), 133) << "speed 1 is the initial one";
    m->put_Speed(0, false);
    // The log still starts at the Mark before put_ExpoTime, whose single write is event 0; the
    // speed request is therefore event 1.
    EXPECT_EQ(Events()[1], "REQ 10 0000 0000");
    m->put_ExpoAGain(300);
    EXPECT_EQ(LastSensorWrite(53), 60);
    EXPECT_EQ(PlaceholderNamed("Sequencer6121").missing, 244u);
    Mark();
    m->StopSensor();
    EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty()) << "the stop only closes";
    EXPECT_EQ(cam->OpenHandles(), 0);
}
