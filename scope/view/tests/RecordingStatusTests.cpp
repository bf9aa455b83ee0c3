#include <gtest/gtest.h>
#include <wx/string.h>

#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "view/LiveGeometry.h"
#include "view/LiveSeries.h"

namespace {

// The status text with the labels of the string table put in for $B (batch), $R (record),
// $T (time), $F (frame), $L (file) and $V (free).
std::wstring WithLabels(std::wstring text)
{
    const std::pair<const wchar_t*, const char*> labels[] = {{L"$B", "ids_batchrecord"}, {L"$R", "ids_record"},
                                                             {L"$T", "ids_time"},        {L"$F", "ids_frame"},
                                                             {L"$L", "ids_file"},        {L"$V", "ids_free"}};
    for (const auto& [mark, key] : labels)
        for (std::size_t at; (at = text.find(mark)) != std::wstring::npos;)
            text.replace(at, 2, wxString(lingrel_string(key)).ToStdWstring());
    return text;
}

TEST(RecordingStatus, OneTextPerFormatFamily)
{
    struct Case {
        RecordingFigures f;
        const wchar_t* want;
    } cases[] = {
        // Plain recordings: seconds only while both are under a minute (20 s of 30 s).
        {{false, true, 0, 0, 0, 0, 20, 30, 5, 0, 1.25, 3.5}, L"$R: $T=20/30; $F=5; $L=1.2M; $V=3.5G"},
        {{false, true, 0, 0, 0, 0, 75, 600, 9, 100, 2, 1}, L"$R: $T=01:15/10:00; $F=9/100; $L=2.0M; $V=1.0G"},
        {{false, true, 0, 0, 0, 0, 3725, 7200, 9, 0, 2, 1}, L"$R: $T=01:02:05/02:00:00; $F=9; $L=2.0M; $V=1.0G"},
        {{false, true, 0, 0, 0, 0, 75, 0, 4, 0, 0.5, 1}, L"$R: $T=01:15; $F=4; $L=0.5M; $V=1.0G"},
        {{false, true, 0, 0, 0, 0, 3725, 0, 4, 50, 0.5, 1}, L"$R: $T=01:02:05; $F=4/50; $L=0.5M; $V=1.0G"},
        // Without any limit and no frame yet the frame part is left out.
        {{false, true, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}, L"$R: $T=00:03; $L=0.0M; $V=1.0G"},
        // Batch recordings, recording and waiting.
        {{true, true, 2, 5, 0, 0, 20, 30, 7, 0, 1, 2}, L"$B: 2/5; $T=20/30; $F=7; $L=1.0M; $V=2.0G"},
        {{true, true, 2, 5, 0, 0, 3725, 0, 0, 0, 1, 2}, L"$B: 2/5; $T=01:02:05; $F=0; $L=1.0M; $V=2.0G"},
        {{true, false, 1, 5, 12, 30, 0, 0, 0, 0, 0, 2}, L"$B: 1/5; $T=12/30; $V=2.0G"},
        {{true, false, 1, 5, 90, 60, 0, 0, 0, 0, 0, 2}, L"$B: 1/5; $T=01:00/01:00; $V=2.0G"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatRecordingStatus(c.f), WithLabels(c.want)) << wxString(c.want);
}

} // namespace

namespace {

class LiveScaleHelpers : public ::testing::Test {
protected:
    void SetUp() override { ResetLiveGeometry(); }
    void TearDown() override { ResetLiveGeometry(); }
};

TEST_F(LiveScaleHelpers, ZoomRotationAndPixelUnits)
{
    LiveGeometry.zoomNumerator = 1;
    LiveGeometry.zoomDenominator = 4;
    EXPECT_EQ(GetLiveZoomPercent(), 25);
    LiveGeometry.zoomDenominator = 0;
    EXPECT_EQ(GetLiveZoomPercent(), 100);
    for (int r : {0, 90, 180, 270}) {
        LiveGeometry.rotation = r;
        EXPECT_EQ(IsQuarterRotation(), r == 90 || r == 270) << r;
    }
    // Uncalibrated, or a size unknown: the live picture is measured in pixels.
    LiveGeometry.sensorWidth = LiveGeometry.videoWidth = 3080;
    LiveGeometry.sensorHeight = LiveGeometry.videoHeight = 2048;
    LiveGeometry.resolution = 0;
    EXPECT_TRUE(LiveUsesPixelUnits());
    // Calibrated (a length unit in use and a live resolution): real units and a ruler step.
    const UnitEntry saved = UnitTable[1];
    const std::int32_t unit = CurrentUnit;
    UnitTable[1].factor = 1e6; // micrometres per metre
    CurrentUnit = 1;
    LiveGeometry.resolution = 400000; // sensor pixels per metre (2.5 um pixels)
    LiveGeometry.zoomNumerator = LiveGeometry.zoomDenominator = 1;
    EXPECT_FALSE(LiveUsesPixelUnits());
    int e = 99;
    const int m = LiveRulerStep(&e);
    EXPECT_TRUE(m == 1 || m == 2 || m == 5) << m;
    EXPECT_NE(e, 99);
    LiveGeometry.videoWidth = 0;
    EXPECT_TRUE(LiveUsesPixelUnits());
    UnitTable[1] = saved;
    CurrentUnit = unit;
}

} // namespace
