/*
 * Hands packed bitmaps to the host's stitcher and words its failure for the user. A job first
 * collects private copies through AddCopy; Run then passes them all in one call and keeps the
 * panorama in the job, while the stitcher leaves its reason in the failure record. The copies live
 * until the job is destroyed.
 */
#include "compose/StitchContext.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "compose/ComposeEntries.h"
#include "lingrel/Lingrel.h"

PackedDib StitchContextBase::Stitch(const ConstPackedDib* images, unsigned count)
{
    const StitchSettings& s = settings;
    return TheStitchingHost->IpexStitch(s.Wraptype, s.reserved, s.SeamFinder, s.ExposureCompensation, s.BundleAdjust,
                                        s.matchconf, s.confthresh, s.blendstrength, s.matchstrength, images, count,
                                        s.Direction, progressWindow.load(), CancelFlag(), &failure);
}

std::wstring StitchFailureText(const IpexStitchFailure& failure, int confidenceThreshold)
{
    std::wstring text = lingrel_string("ids_stitchfail");
    wchar_t reason[512] = L"";
    switch (failure.reason) {
    case IpexStitchFailure::None:
        return text;
    case IpexStitchFailure::FewFeatures:
        // Ready sentences go through "%ls", so a percent sign in a translation is never read as a
        // format. The sentences used as formats must keep their placeholders in the order of the
        // arguments.
        std::swprintf(reason, std::size(reason), L"%ls", lingrel_string("ids_stitchfailfeatures"));
        break;
    case IpexStitchFailure::FewMatches:
        std::swprintf(reason, std::size(reason), L"%ls", lingrel_string("ids_stitchfailmatches"));
        break;
    case IpexStitchFailure::LowConfidence:
        std::swprintf(reason, std::size(reason), lingrel_string("ids_stitchfailconfidence"), failure.confidence,
                      confidenceThreshold);
        break;
    case IpexStitchFailure::NoLayout:
        std::swprintf(reason, std::size(reason), lingrel_string("ids_stitchfaillayout"), failure.width, failure.height);
        break;
    case IpexStitchFailure::NoMemory:
        // The sentence with a size is used only when both sides are known; otherwise the general
        // memory message stands in.
        if (failure.width > 0 && failure.height > 0)
            std::swprintf(reason, std::size(reason), lingrel_string("ids_stitchfailmemory"), failure.width,
                          failure.height);
        else
            std::swprintf(reason, std::size(reason), L"%ls", lingrel_string("ids_memory"));
        break;
    case IpexStitchFailure::Failed:
        std::swprintf(reason, std::size(reason), L"%ls", lingrel_string("ids_stitchfaillibrary"));
        break;
    }
    return text + L"\n\n" + reason;
}

bool StitchImageVideoContext::AddCopy(ConstPackedDib image, std::size_t size)
{
    // An invalid header leaves the size at 0, which gives a null copy below.
    if (size == 0 && DibHeaderValid(image)) size = DibImageSize(image);
    PackedDib copy = size && image ? static_cast<PackedDib>(std::malloc(size)) : nullptr;
    if (copy) std::memcpy(copy, image, size);
    // The entry is added even when null, so a caller must heed the return value before it lets Run
    // pass the list on.
    frames.push_back(copy);
    return copy != nullptr;
}

void StitchImageVideoContext::Run()
{
    std::vector<ConstPackedDib> images(frames.begin(), frames.end());
    result = Stitch(images.data(), static_cast<unsigned>(images.size()));
}

StitchImageVideoContext::~StitchImageVideoContext()
{
    for (PackedDib& frame : frames) {
        // Pairs with the malloc in AddCopy; entries whose copy failed are null, which free
        // accepts.
        std::free(frame);
        frame = nullptr;
    }
}
