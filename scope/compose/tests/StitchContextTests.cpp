#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ComposeHostDoubles.h"
#include "compose/ComposeEntries.h"
#include "compose/StitchContext.h"
#include "win/PackedDib.h"
#include "lingrel/Lingrel.h"

namespace {

struct Call {
    std::vector<int> ints;
    std::vector<ConstPackedDib> images;
    unsigned count = 0;
    wxWindow* window = nullptr;
    std::int32_t* cancel = nullptr;
};

} // namespace

TEST(StitchContext, CopiesReachTheStitcherWithTheSettingsInItsOrder)
{
    Call call;
    PackedDib produced = DibAllocate(3, 3, 24);
    StitchingHostDouble stitching;
    stitching.on.IpexStitch = [&](int warp, int feature, int seam, int exposure, int adjuster, int matchconf,
                                  int confthresh, int blend, int match, const ConstPackedDib* images, unsigned count,
                                  int direction, wxWindow* window, std::int32_t* cancel) {
        call.ints = {warp, feature, seam, exposure, adjuster, matchconf, confthresh, blend, match, direction};
        call.images.assign(images, images + count);
        call.count = count;
        call.window = window;
        call.cancel = cancel;
        return produced;
    };
    // Ten distinct values, named as the wizard keeps them.
    StitchSettings settings{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto* job = new StitchImageVideoContext(settings);
    std::vector<PackedDib> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(DibAllocate(4 + i, 2, 24));
        std::memset(DibPixels(sources.back()), 10 * (i + 1), DibRowStride(sources.back()) * 2);
        ASSERT_TRUE(job->AddCopy(sources.back(), 0));
    }
    auto* window = reinterpret_cast<wxWindow*>(0x1000);
    job->progressWindow = window;
    job->Run();
    // Wraptype, reserved, SeamFinder, ExposureCompensation, BundleAdjust, matchconf,
    // confthresh, blendstrength, matchstrength, ..., Direction.
    EXPECT_EQ(call.ints, (std::vector<int>{6, 7, 8, 9, 10, 2, 3, 5, 4, 1}));
    ASSERT_EQ(call.count, 3u);
    for (int i = 0; i < 3; ++i) {
        // Private copies, byte for byte.
        EXPECT_NE(call.images[i], sources[i]);
        EXPECT_EQ(std::memcmp(call.images[i], sources[i], DibImageSize(sources[i])), 0);
    }
    EXPECT_EQ(call.window, window);
    EXPECT_EQ(call.cancel, job->CancelFlag());
    EXPECT_EQ(job->result, produced);
    // The sources may go while the job lives.
    for (PackedDib source : sources) std::free(source);
    EXPECT_EQ(job->frames[2]->biWidth, 6);
    job->progressWindow = nullptr;
    job->Release(); // frees the copies and the result nobody took
}

TEST(StitchContext, NoStitcherGivesNoResult)
{
    const StitchingHostDouble stitching;
    auto* job = new StitchImageVideoContext(StitchSettings{});
    PackedDib source = DibAllocate(2, 2, 24);
    ASSERT_TRUE(job->AddCopy(source, 0));
    EXPECT_FALSE(job->AddCopy(nullptr, 0)); // a copy that cannot be made leaves a null entry
    EXPECT_EQ(job->frames.size(), 2u);
    job->Run();
    EXPECT_EQ(job->result, nullptr);
    job->Release();
    std::free(source);
}

// The failure's sentence follows the general one, with its numbers where the text puts them; a
// failure without a reason, or memory running out before any size was known, says no more than
// it knows.
TEST(StitchContext, TheFailureMessageNamesTheReasonWithItsNumbers)
{
    const std::wstring general = lingrel_string("ids_stitchfail");
    IpexStitchFailure none;
    EXPECT_EQ(StitchFailureText(none, 100), general);
    IpexStitchFailure matches;
    matches.reason = IpexStitchFailure::FewMatches;
    EXPECT_EQ(StitchFailureText(matches, 100), general + L"\n\n" + lingrel_string("ids_stitchfailmatches"));
    IpexStitchFailure early;
    early.reason = IpexStitchFailure::NoMemory;
    EXPECT_EQ(StitchFailureText(early, 100), general + L"\n\n" + lingrel_string("ids_memory"));

    IpexStitchFailure low;
    low.reason = IpexStitchFailure::LowConfidence;
    low.confidence = 17;
    const std::wstring lowText = StitchFailureText(low, 30);
    EXPECT_NE(lowText.find(L"confidence of 17, below the Panorama Confidence of 30"), std::wstring::npos) << lowText;
    IpexStitchFailure layout;
    layout.reason = IpexStitchFailure::NoLayout;
    layout.width = 4407;
    layout.height = 7239;
    const std::wstring layoutText = StitchFailureText(layout, 100);
    EXPECT_NE(layoutText.find(L"(4407 x 7239 pixels)"), std::wstring::npos) << layoutText;
    layout.reason = IpexStitchFailure::NoMemory;
    const std::wstring memoryText = StitchFailureText(layout, 100);
    EXPECT_NE(memoryText.find(L"a panorama of 4407 x 7239 pixels"), std::wstring::npos) << memoryText;
}
