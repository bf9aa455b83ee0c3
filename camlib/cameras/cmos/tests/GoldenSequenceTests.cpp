// Request sequences of the CMOS-bridge models against golden files written from the
// models' programming steps (tests/data).
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model1186.h"
#include "cmos/Model120F.h"

// Compares the requests of the CMOS-bridge models with stored sequences for open, bring-up, speed,
// still mode, region and stop. Where an earlier step on the same model is only preparation, Mark
// cuts its requests off, so the golden file holds just the step under test. A deliberate change to
// a programming order therefore needs the matching golden file changed too.
class CmosGoldenTest : public CmosRigTest {};

TEST_F(CmosGoldenTest, Opens)
{
    Make<CModel120F>(0x120F, false)->OpenDevice();
    ExpectGolden("open_120F.txt");
    Make<CModel1236>(0x1236, false)->OpenDevice();
    ExpectGolden("open_1236.txt");
    Make<CModel1187>(0x1187, false)->OpenDevice();
    ExpectGolden("open_1187.txt");
    Make<CModel1235>(0x1235, false)->OpenDevice();
    ExpectGolden("open_1235.txt");
}

TEST_F(CmosGoldenTest, SpeedAndStillModeOf1187)
{
    auto* m = Make<CModel1187>(0x1187);
    m->ApplyResolution(0);
    Mark();
    m->put_Speed(0, false);
    ExpectGolden("put_speed_1187_0.txt");

    m = Make<CModel1187>(0x1187);
    // The sampling is set before the bring-up at index 0 but shows in the switch to index 1, whose
    // golden file is the skip variant.
    m->skipMode = 1;
    m->ApplyResolution(0);
    Mark();
    m->PrepareResolution(1, true);
    ExpectGolden("prepare_1187_enter_1_skip.txt");
    Mark();
    m->PrepareResolution(0, false);
    ExpectGolden("prepare_1187_leave_0.txt");
}

TEST_F(CmosGoldenTest, ApplyResolution)
{
    Make<CModel120F>(0x120F)->ApplyResolution(0);
    ExpectGolden("apply_resolution_120F_0.txt");
    Make<CModel1187>(0x1187)->ApplyResolution(0);
    ExpectGolden("apply_resolution_1187_0.txt");
    auto* m = Make<CModel1187>(0x1187);
    m->skipMode = 0;
    m->ApplyResolution(2);
    ExpectGolden("apply_resolution_1187_2_bin.txt");
    Make<CModel1186>(0x1186)->ApplyResolution(0);
    ExpectGolden("apply_resolution_1186_0.txt");
}

TEST_F(CmosGoldenTest, ApplyRoiWithTheBridgeRestart)
{
    auto* m = Make<CModel120F>(0x120F);
    m->ApplyResolution(0);
    Mark();
    // The tiny 10 x 10 request passes through AlignRoi first, so the golden file depends on the
    // alignment as well as on ApplyRoi.
    m->ApplyRoi(m->AlignRoi({100, 100, 110, 110}));
    ExpectGolden("apply_roi_120F_0.txt");

    auto* t = Make<CModel1236>(0x1236);
    t->ApplyResolution(0);
    Mark();
    t->ApplyRoi(t->AlignRoi({100, 100, 110, 110}));
    ExpectGolden("apply_roi_1236_0.txt");
}

// Two of the models share one stop sequence, while 0x1236 has its own.
TEST_F(CmosGoldenTest, Stops)
{
    Make<CModel120F>(0x120F)->StopSensor();
    ExpectGolden("stop_reset_pulsed.txt");
    Make<CModel1187>(0x1187)->StopSensor();
    ExpectGolden("stop_reset_pulsed.txt");
    Make<CModel1236>(0x1236)->StopSensor();
    ExpectGolden("stop_1236.txt");
}
