#include "compose/StitchContext.h"

#include <cstdlib>
#include <cstring>

#include "compose/ComposeEntries.h"

win::HostRef<ComposeServices> TheComposeServices("ComposeServices");

PackedDib StitchContextBase::Stitch(const ConstPackedDib* images, unsigned count)
{
    const StitchSettings& s = settings;
    return TheComposeServices->IpexStitch(s.Wraptype, s.reserved, s.SeamFinder, s.ExposureCompensation, s.BundleAdjust,
                                          s.matchconf, s.confthresh, s.blendstrength, s.matchstrength, images, count,
                                          s.Direction, progressWindow.load(), CancelFlag());
}

bool StitchImageVideoContext::AddCopy(ConstPackedDib image, std::size_t size)
{
    if (size == 0 && DibHeaderValid(image)) size = DibImageSize(image);
    PackedDib copy = size && image ? static_cast<PackedDib>(std::malloc(size)) : nullptr;
    if (copy) std::memcpy(copy, image, size);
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
        std::free(frame);
        frame = nullptr;
    }
}
