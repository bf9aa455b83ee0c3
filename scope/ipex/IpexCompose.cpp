// Exposure fusion and frame registration for the composition commands.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "ipex/FeatureMatcher.h"
#include "ipex/IpexMat.h"

PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count)
{
    if (!images || count < 2 || !images[0]) return nullptr;
    return IpexGuardPtr([&]() -> PackedDib {
        const int bits = images[0]->biBitCount;
        const bool deep = DibIsDeep(bits);
        // Full scale of the result's channels; palette and 32-bit sources are 8-bit colour.
        const double fullScale = deep ? static_cast<double>(1 << (bits / 3)) : 256.0;
        std::vector<cv::Mat> sources;
        for (unsigned i = 0; i < count; ++i) {
            cv::Mat m = IpexDibToMat(images[i]);
            if (m.empty()) return nullptr;
            // The fusion reads every input as 0..255; deep channels are brought there as
            // floats so no precision is lost on the way.
            if (m.depth() != CV_8U) m.convertTo(m, CV_32FC3, 255.0 / (fullScale - 1.0));
            sources.push_back(std::move(m));
        }
        const cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens(1.f, 1.f, 0.f);
        cv::Mat fused;
        if (IpexOpenClAvailable()) {
            std::vector<cv::UMat> device(sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i) sources[i].copyTo(device[i]);
            cv::UMat out;
            merge->process(device, out);
            out.copyTo(fused);
        } else {
            merge->process(sources, fused);
        }
        cv::Mat result;
        fused.convertTo(result, deep ? CV_16UC3 : CV_8UC3, fullScale);
        return IpexMatToDib(result, nullptr, deep ? bits : 24);
    });
}

IpexResult IpexAlignToReference(BYTE* frame, const BYTE* reference, int width, int height)
{
    if (!frame || !reference || width <= 0 || height <= 0) return IpexFailed;
    const IpexResult r = IpexGuard([&]() -> IpexResult {
        const cv::Mat image = IpexBitsToMat(frame, width, height);
        const cv::Mat target = IpexBitsToMat(reference, width, height);
        const cv::Mat registered = IpexAlignToReferenceImpl(image, target);
        if (registered.size() != image.size() || registered.type() != CV_8UC3) return IpexFailed;
        IpexMatToBits(registered, frame);
        return IpexOk;
    });
    return r < 0 ? IpexFailed : r;
}
