/*
 * Checks the arithmetic that turns a camera's video format into displayed sizes, an even sensor
 * region and mapped rectangles, and the text and percentage of a running exposure. The geometry
 * tests write their input into the global LiveGeometry before calling the functions under test, so
 * the fixture resets it around each of them. The exposure test passes everything as arguments and
 * needs no fixture.
 */
#include <gtest/gtest.h>

#include "view/ExposureProgress.h"
#include "view/LiveGeometry.h"

namespace {

class LiveGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLiveGeometry(); }
    void TearDown() override { ResetLiveGeometry(); }
};

TEST_F(LiveGeometryTest, DisplayedSizesFollowRoiRotationAndDivisor)
{
    // A row with roiW 0 uses the whole video. In the third row 640 x 480 is halved to 320 x 240,
    // and the quarter turn swaps the sides to 240 x 320.
    struct Case {
        int videoW, videoH, roiW, roiH, rotation, binning, wantW, wantH;
    } cases[] = {
        {1001, 751, 0, 0, 0, 2, 500, 374}, // odd quotients made even
        {1920, 1080, 640, 480, 90, 1, 480, 640}, {1920, 1080, 640, 480, 270, 2, 240, 320},
        {1920, 1080, 0, 0, 180, 0x82, 960, 540}, // the second method's value: low 4 bits
        {1920, 1080, 0, 0, 45, 0, 1920, 1080},   // nonsense from the camera counts as 0 and 1
    };
    for (const Case& c : cases) {
        ResetLiveGeometry();
        LiveGeometry.videoWidth = c.videoW;
        LiveGeometry.videoHeight = c.videoH;
        LiveGeometry.roiActive = c.roiW > 0;
        LiveGeometry.roiWidth = c.roiW;
        LiveGeometry.roiHeight = c.roiH;
        LiveGeometry.rotation = SaneRotation(c.rotation);
        LiveGeometry.binning = SaneBinningDivisor(c.binning);
        EXPECT_EQ(LiveFrameWidth(), c.wantW) << c.videoW << " rot " << c.rotation;
        EXPECT_EQ(LiveFrameHeight(), c.wantH) << c.videoW << " rot " << c.rotation;
    }
    // LiveGeometry still holds the last row, 1920 wide and unrotated, so a zoom of 1/2 gives 960.
    LiveGeometry.zoomNumerator = 1;
    LiveGeometry.zoomDenominator = 2;
    EXPECT_EQ(LiveScaledWidth(), 960);
}

TEST_F(LiveGeometryTest, SelectionBecomesAnEvenSensorRoiOrIsTooSmall)
{
    LiveGeometry.videoWidth = 640;
    LiveGeometry.videoHeight = 480;
    // sel is left, top, right, bottom. The first row spans 11.7 to 60.9 and must come out as an
    // even 50.
    struct Case {
        float sel[4];
        bool ok;
        int w, h;
    } cases[] = {
        {{11.7f, 20.2f, 60.9f, 60.0f}, true, 50, 40},
        {{10.0f, 10.0f, 43.5f, 60.0f}, true, 34, 50}, // width 33 -> 34
        {{10.0f, 10.0f, 42.5f, 60.0f}, false, 0, 0},  // width 32
    };
    for (const Case& c : cases) {
        RECT r{};
        EXPECT_EQ(RoiFromSelection(LiveGeometry, c.sel, false, false, r), c.ok) << c.sel[2];
        if (!c.ok) continue;
        EXPECT_EQ(r.right - r.left, c.w);
        EXPECT_EQ(r.bottom - r.top, c.h);
        EXPECT_EQ(r.left % 2, 0);
        EXPECT_EQ(r.top % 2, 0);
    }
}

TEST_F(LiveGeometryTest, SensorToDisplayAndBackIsTheIdentity)
{
    // 32 combinations: region off and on, four rotations, four mirror settings.
    for (int roi = 0; roi < 2; ++roi)
        for (int rotation : {0, 90, 180, 270})
            for (int flips = 0; flips < 4; ++flips) {
                ResetLiveGeometry();
                LiveGeometry.videoWidth = 640;
                LiveGeometry.videoHeight = 480;
                LiveGeometry.roiActive = roi;
                LiveGeometry.roiWidth = roi ? 320 : 0;
                LiveGeometry.roiHeight = roi ? 200 : 0;
                LiveGeometry.rotation = rotation;
                // Off centre, and inside the 320 x 200 region as well, so that a mirror or a turn
                // moves it.
                const FloatRect sensor{12, 30, 100, 90};
                const bool h = flips & 1, v = flips & 2;
                const FloatRect shown = MapSensorRectWith(LiveGeometry, sensor, false, h, v, rotation);
                const FloatRect back = MapSensorRectWith(LiveGeometry, shown, true, h, v, rotation);
                EXPECT_FLOAT_EQ(back.left, sensor.left) << roi << " " << rotation << " " << flips;
                EXPECT_FLOAT_EQ(back.top, sensor.top) << roi << " " << rotation << " " << flips;
                EXPECT_FLOAT_EQ(back.right, sensor.right);
                EXPECT_FLOAT_EQ(back.bottom, sensor.bottom);
                // (Both mirrors and a half turn cancel out.)
                if ((flips || rotation) && !(rotation == 180 && flips == 3)) {
                    // A mapping that did nothing in either direction would also pass the round
                    // trip, so the displayed corner must have moved.
                    EXPECT_FALSE(shown.left == sensor.left && shown.top == sensor.top);
                }
            }
}

} // namespace

namespace {

TEST(ExposureProgressText, EachRangeAndFactorHasItsForm)
{
    // Times are in tenths of a second: 653 is 01:05.3. The exposure chooses the form of both
    // times, hence 00:00:10.0 beside 01:06:40.0. The percentage is taken of exposure times factor
    // and rounded down: 600 of 1200 x 3 gives 16.
    struct Case {
        unsigned exposure, factor, elapsed;
        const wchar_t* text;
        unsigned percent;
    } cases[] = {
        {30, 1, 0, L"00.0 / 03.0", 0},
        {750, 1, 653, L"01:05.3 / 01:15.0", 87},
        {750, 1, 900, L"01:15.0 / 01:15.0", 100}, // elapsed stops at the exposure
        {36000, 1, 36000, L"01:00:00.0 / 01:00:00.0", 100},
        {50, 2, 30, L"03.0 / (05.0 x 2)", 30},
        {50, 2, 80, L"05.0 / (05.0 x 2)", 50},
        {1200, 3, 600, L"01:00.0 / (02:00.0 x 3)", 16},
        {40000, 2, 100, L"00:00:10.0 / (01:06:40.0 x 2)", 0},
    };
    for (const Case& c : cases) {
        // No row expects 999, so a percentage left unwritten fails.
        unsigned percent = 999;
        EXPECT_EQ(ExposureProgressText(c.exposure, c.factor, c.elapsed, L"x", &percent), c.text) << c.exposure;
        EXPECT_EQ(percent, c.percent) << c.exposure;
    }
}

} // namespace
