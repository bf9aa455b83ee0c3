// The window a counting result opens in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ViewTestSupport.h"
#include "ipex/Ipex.h"
#include "view/ImageWindows.h"

using namespace viewtest;

// OpenResultImage runs twice here, once with a window that can be created and once with creation
// failing, and the view is read back to see where each argument landed. `source` stays with the
// test: the calls get duplicates of it, so it is freed once at the end, while `result` and
// `engine` are not freed here.
TEST(ResultWindow, HandsTheResultToTheCountingSetUpOrShowsItPlain)
{
    TestHost host;
    PackedDib source = MakeImage(32, 24, 24);
    CaptureInfo capture{};
    std::strcpy(capture.model, "SIM-1");
    capture.gain = 250;
    CountParams params{};
    params.outlineStyle = 1;
    const CountSettings countSettings{};
    const CountSettings* settings = &countSettings;

    // The new window takes over the engine and the result with every argument.
    PackedDib result = DibDuplicate(source);
    CountEngine* engine = IpexCountCreate(source, CountOtsuDark);
    ASSERT_NE(engine, nullptr);
    // The 2 and 1 after the engine are the zoom as denominator and numerator: they come back below
    // as 1/2, half size. 5000.0 becomes the document's resolution.
    CScopeView* view = OpenResultImage(result, engine, 2, 1, CountOtsuDark, params, settings, &capture, 5000.0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Counting().CountState().engine, engine);
    EXPECT_EQ(view->Counting().CountState().kind, CountOtsuDark);
    EXPECT_EQ(view->Counting().CountState().values.outline, 1);
    ASSERT_NE(view->Document().Image(), nullptr);
    EXPECT_EQ(view->Document().Image()->biWidth, source->biWidth);
    EXPECT_EQ(view->ZoomNumerator(), 1);
    EXPECT_EQ(view->ZoomDenominator(), 2);
    EXPECT_STREQ(view->Document().Info().model, "SIM-1");
    EXPECT_EQ(view->Document().Info().gain, 250);
    EXPECT_EQ(view->Document().Info().resolution, 5000.0);

    // No window: nothing opens; image and engine are released with it.
    host.failCreate = true;
    // Counted first, because the frame of the first result is still in the list.
    const std::size_t frames = host.frames.size();
    EXPECT_EQ(OpenResultImage(DibDuplicate(source), IpexCountCreate(source, CountOtsuDark), 1, 1, CountOtsuDark, params,
                              settings, nullptr, 0),
              nullptr);
    EXPECT_EQ(host.frames.size(), frames);
    std::free(source);
}
