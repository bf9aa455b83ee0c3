// M6510, M6518 and M6511 on the simulated camera: the shared 5.1 MP bodies with M0A51's
// data, M6510's pipeline colour under its first id, and the monochrome sensor's mirrored
// window, fixed line lengths, column-first window order and one-code gain.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model6510.h"

using namespace cmos;

// The tests lean on Mark: LastSensorWrite gives the newest value written to a register since then,
// or -1 if there was none. Without a fresh Mark, a value left by the bring-up could satisfy a
// check on a later call.
class Model6510Test : public CmosRigTest {};

TEST_F(Model6510Test, ColourShutterAtIndexZeroAndTheLongShutterCarriesIntoRegisterEight)
{
    auto* m = Make<CModel6510>(0x6510);
    EXPECT_EQ(m->ResIndex, 1u) << "the camera starts at 1280 x 960";
    m->ApplyResolution(0);
    m->put_Speed(6, true);
    Mark();
    m->put_ExpoTime(70000);
    EXPECT_EQ(LastSensorWrite(8), 0);
    EXPECT_EQ(LastSensorWrite(9), 595) << "(70,000 x 30 + 1764) / 3528";

    // Index 2, skip, speed 6, a 64-wide window: D = 64 + 2 x 500 = 1064; 2 s gives 84,586
    // lines, which the 16-bit register alone would have wrapped to 19,050 with 8 = 0.
    m->skipMode = 1;
    // The bring-up takes the sampling mode from skipMode, so the field is set before this call.
    m->ApplyResolution(2);
    m->ApplyRoi(RoiRect{0, 0, 64, 64});
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(8), 1);
    EXPECT_EQ(LastSensorWrite(9), 19050);
    // Register 8 must go back to 0 here. A 1 left over from the long exposure would add 65,536
    // lines to the 4229 in register 9.
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(8), 0);
    EXPECT_EQ(LastSensorWrite(9), 4229) << "(100,000 x 45 + 532) / 1064";

    Mark();
    // An argument of 0 selects bin mode, a real change after the skip bring-up above. The 51
    // expected in registers 34 and 35 is 0x33.
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(34), 51);
    EXPECT_EQ(LastSensorWrite(35), 51);
    EXPECT_EQ(LastSensorWrite(5), 1680);
    EXPECT_EQ(m->QueryParam(7), 60);
}

TEST_F(Model6510Test, FirstIdRunsThePipelineOnMatrixMAndUnityGainsSecondIdKeepsItsDefaults)
{
    const double matrixM[9] = {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448};
    for (std::uint16_t pid : {0x6510, 0x6512}) {
        SCOPED_TRACE(pid);
        auto* m = Make<CModel6510>(pid);
        // Both ids start with the same gains, 334 and 353 against a unity of 256. The difference
        // between them appears only once ApplyResolution has run.
        PLContext* ctx = m->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->initialGain[0], 334);
        EXPECT_EQ(ctx->initialGain[2], 353);
        double reported[9] = {};
        m->get_DefaultColorMatrix(reported);
        // Index 0 differs from the starting index 1, so the first pass meets a replaced context
        // and the second a switch back. The pointer is fetched again each time because the old one
        // may no longer be the active context.
        for (int pass = 0; pass < 2; ++pass) {
            m->ApplyResolution(pass);
            // A resolution other than the one the camera started at brings a new context.
            ctx = m->ActiveContext();
            ASSERT_NE(ctx, nullptr);
            const bool first = pid == 0x6510;
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(ctx->colourMatrix[i], first ? matrixM[i] : reported[i], 1e-3) << i;
            EXPECT_EQ(ctx->initialGain[0], first ? 256 : 334);
            EXPECT_EQ(ctx->initialGain[1], 256);
            EXPECT_EQ(ctx->initialGain[2], first ? 256 : 353);
            EXPECT_EQ(m->initialGainsOption, !first);
        }
        double after[9] = {};
        m->get_DefaultColorMatrix(after);
        EXPECT_EQ(std::vector<double>(after, after + 9), std::vector<double>(reported, reported + 9))
            << "the reported default stays 0x1187's";
        // If the two matrices were equal, the checks above could not tell the first id from the
        // second.
        EXPECT_NE(reported[0], matrixM[0]);
    }
}

TEST_F(Model6510Test, M6518ReportsMatrixMAndNoWhiteBalance)
{
    auto* m = Make<CModel6518>(0x6518);
    double matrix[9] = {};
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 2.05365);
    EXPECT_DOUBLE_EQ(matrix[8], 2.4448);
    // The gains start at 1 so that a call that leaves the array untouched fails; the OR below is 0
    // only when all three are 0.
    std::int32_t gains[3] = {1, 1, 1};
    m->get_DefaultWBGain(gains);
    EXPECT_EQ(gains[0] | gains[1] | gains[2], 0);
    m->ApplyResolution(1);
    Mark();
    m->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(43), 268);
    EXPECT_EQ(LastSensorWrite(44), 272) << "the colour channels keep their factors";
}

TEST_F(Model6510Test, MonochromeBringUpWindowShutterAndGain)
{
    auto* m = Make<CModel6511>(0x6511);
    m->skipMode = 1;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_6511_1_skip.txt");

    m->put_Speed(0, true);
    Mark();
    // The factor at speed 0 is 14: 70,000 x 14 = 980,000, and 981,272 / 2544 truncates to 385.
    m->put_ExpoTime(70000);
    EXPECT_EQ(LastSensorWrite(9), 385) << "D 2544: (980,000 + 1272) / 2544";
    // The switch to bin mode also rewrites the shutter. It takes the time held by the pipeline,
    // not the 70,000 us just put, and divides by the longer bin line.
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(4), 2559) << "the whole mono window again";
    EXPECT_EQ(LastSensorWrite(34), 17);
    EXPECT_EQ(LastSensorWrite(9), 28) << "the pipeline's 10,000 us over D 5016 in bin: (140,000 + 2508) / 5016";

    // Mirrored window at index 0; the shutter does not follow it.
    m->ApplyResolution(0);
    Mark();
    // The rectangle holds edges, not sizes: columns 100 to 600 are 500 wide, and register 4 takes
    // the width less one. Mirroring measures the start from the right edge, so the right edge 600
    // sets register 2.
    m->ApplyRoi(RoiRect{100, 10, 600, 210});
    EXPECT_EQ(LastSensorWrite(2), 2008) << "2592 - 600 + 16";
    EXPECT_EQ(LastSensorWrite(4), 499);
    EXPECT_EQ(LastSensorWrite(9), -1);

    for (auto [percent, code] : {std::pair{100, 268}, std::pair{300, 292}}) {
        Mark();
        m->put_ExpoAGain(static_cast<std::uint16_t>(percent));
        // All four channels get the same code here, unlike M6518, whose register 44 differs from
        // 43 at 100 %.
        for (std::uint16_t reg : {43, 44, 45, 46}) EXPECT_EQ(LastSensorWrite(reg), code) << percent << "% reg " << reg;
    }
    std::int32_t gains[3] = {1, 1, 1};
    m->get_DefaultWBGain(gains);
    EXPECT_EQ(gains[0] | gains[1] | gains[2], 0);
}

TEST_F(Model6510Test, StillSwitchWindowOrderByColourAndMonochrome)
{
    // Colour: the window before the still's clock; monochrome: after it; then the restart.
    for (std::uint16_t pid : {0x6518, 0x6511}) {
        SCOPED_TRACE(pid);
        // The two models need a cast to their common base CModel1187, as a conditional expression
        // must have one type.
        CModel1187* m = pid == 0x6518 ? static_cast<CModel1187*>(Make<CModel6518>(pid)) : Make<CModel6511>(pid);
        m->ApplyResolution(1);
        Mark();
        m->PrepareResolution(1, true);
        EXPECT_TRUE(Events().empty()) << "the stored index writes nothing";
        m->PrepareResolution(0, true);
        const auto events = Events();
        const auto at = [&](const std::string& line) {
            // A line that is not found yields events.size(). The two ASSERT_LT checks below rule
            // that out, since a missing line would otherwise still compare as earlier or later.
            return std::find(events.begin(), events.end(), line) - events.begin();
        };
        const auto window = at("S11 0003 = 0797"), clock = at("S11 0011 = 1801");
        ASSERT_LT(window, static_cast<long>(events.size()));
        ASSERT_LT(clock, static_cast<long>(events.size()));
        // One comparison checks both orders: the window must come first for 0x6518 and must not
        // for 0x6511.
        EXPECT_EQ(window < clock, pid == 0x6518);
        EXPECT_EQ(events.back(), "S11 000B = 0001");
    }
}
