// The window a counting result opens in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ViewTestSupport.h"
#include "ipex/Ipex.h"
#include "view/ImageWindows.h"

using namespace viewtest;

TEST(ResultWindow, HandsTheResultToTheCountingSetUpOrShowsItPlain)
{
    TestHost host;
    PackedDib source = MakeImage(32, 24, 24);
    CaptureInfo capture{};
    std::strcpy(capture.model, "SIM-1");
    capture.gain = 250;
    CountParams params{};
    params.outlineStyle = 1;
    const auto* settings = reinterpret_cast<const CountSettings*>(&params); // only passed through

    // With the counting set-up: every argument arrives, the view takes image and engine.
    struct Seen {
        CScopeView* view = nullptr;
        PackedDib image = nullptr;
        CountEngine* engine = nullptr;
        int den = 0, num = 0, kind = -1, outline = -1;
        const CountSettings* settings = nullptr;
        std::string model;
        double resolution = 0;
    } seen;
    ViewServices.InitCountResultImage = [&](CScopeView* view, PackedDib image, CountEngine* engine, int den, int num,
                                            int kind, const CountParams& p, const CountSettings* s,
                                            const CaptureInfo* info, double resolution) {
        seen = Seen{view, image, engine, den, num, kind, p.outlineStyle, s, info ? info->model : "", resolution};
    };
    PackedDib result = DibDuplicate(source);
    CountEngine* engine = IpexCountCreate(source, CountOtsuDark);
    ASSERT_NE(engine, nullptr);
    CScopeView* view = OpenResultImage(result, engine, 2, 1, CountOtsuDark, params, settings, &capture, 5000.0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(seen.view, view);
    EXPECT_EQ(seen.image, result);
    EXPECT_EQ(seen.engine, engine);
    EXPECT_EQ(seen.den, 2);
    EXPECT_EQ(seen.num, 1);
    EXPECT_EQ(seen.kind, CountOtsuDark);
    EXPECT_EQ(seen.outline, 1);
    EXPECT_EQ(seen.settings, settings);
    EXPECT_EQ(seen.model, "SIM-1");
    EXPECT_EQ(seen.resolution, 5000.0);
    // The set-up took them over; here the test gives them back.
    std::free(result);
    IpexCountFree(engine);

    // Without it: the result opens as an image with its zoom, capture fields and resolution.
    ViewServices.InitCountResultImage = nullptr;
    result = DibDuplicate(source);
    view = OpenResultImage(result, IpexCountCreate(source, CountOtsuDark), 2, 1, CountOtsuDark, params, settings,
                           &capture, 5000.0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Image(), result);
    EXPECT_EQ(view->ZoomNumerator(), 1);
    EXPECT_EQ(view->ZoomDenominator(), 2);
    EXPECT_STREQ(view->Info().model, "SIM-1");
    EXPECT_EQ(view->Info().gain, 250);
    EXPECT_EQ(view->Info().resolution, 5000.0);

    // No window: nothing opens; image and engine are released with it.
    host.failCreate = true;
    const std::size_t frames = host.frames.size();
    EXPECT_EQ(OpenResultImage(DibDuplicate(source), IpexCountCreate(source, CountOtsuDark), 1, 1, CountOtsuDark, params,
                              settings, nullptr, 0),
              nullptr);
    EXPECT_EQ(host.frames.size(), frames);
    std::free(source);
}
