// The 1.3 MP monochrome cameras MA131 and M6131: bring-up, speed, exposure and gain laws,
// the open that closes again after a failed system init, the stop and the whole-frame read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA131.h"

using namespace cmos;

TEST(ModelA131Law, GainCodes)
{
    const std::pair<std::uint32_t, std::uint16_t> a131[] = {{100, 20}, {104, 20}, {300, 60}, {0, 20}, {640, 128}};
    for (auto [p, code] : a131) EXPECT_EQ(GainCodeA131(p), code) << p;
    const std::pair<std::uint32_t, std::uint16_t> m6131[] = {{100, 20}, {155, 31}, {160, 80}, {300, 94}, {0, 64}};
    for (auto [p, code] : m6131) EXPECT_EQ(GainCode6131(p), code) << p;
}

class ModelA131Test : public CmosRigTest {};

TEST_F(ModelA131Test, BringUpAtAnyIndexAndTheStop)
{
    auto* m = Make<CModelA131>(0xA131);
    ASSERT_TRUE(m->ApplyResolution(5));
    ExpectGolden("apply_resolution_A131.txt");
    EXPECT_EQ(m->ResIndex, 0u);
    Mark();
    m->StopSensor();
    EXPECT_EQ(Events().front(), "S19 0000 = 0003");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ModelA131Test, SpeedAndExposureOfBothCameras)
{
    auto* m = Make<CModelA131>(0xA131);
    m->put_Speed(0, false);
    EXPECT_EQ(Events().front(), "REQ 10 0000 0000");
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
    EXPECT_EQ(d->ExposureRows(900000, 1), 7727);
    d->put_ExpoAGain(160);
    EXPECT_EQ(LastSensorWrite(0x35), 80);
    d->ApplyResolution(0);
    EXPECT_EQ(LastSensorWrite(0x20), 0x9104);
}

TEST_F(ModelA131Test, FailedSystemInitClosesTheTransportAndALaterOpenWorks)
{
    auto* m = Make<CModelA131>(0xA131, false);
    WithState([](usbdev::CmosSimState& s) { s.failSystemInits = 1; });
    EXPECT_FALSE(m->OpenDevice());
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
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(96u, 750000u, 6400u));
    double matrix[9];
    m->get_DefaultColorMatrix(matrix);
    EXPECT_EQ(matrix[0], 0.0);
    m->ApplyResolution(0);
    std::vector<std::uint8_t> buffer(1280 * 1024);
    FrameNode node;
    node.buffer = buffer.data();
    ASSERT_EQ(m->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1) << "always the whole frame";
    bool found = false;
    for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t)
        found = cam->ExpectedFrame(t, nullptr) == buffer;
    EXPECT_TRUE(found) << "the read is no simulated frame";
}
