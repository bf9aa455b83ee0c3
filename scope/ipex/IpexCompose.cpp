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
        bool anyDeep = false;
        for (unsigned i = 0; i < count; ++i) {
            cv::Mat m = IpexDibToMat(images[i]);
            if (m.empty()) return nullptr;
            anyDeep = anyDeep || m.depth() != CV_8U;
            sources.push_back(std::move(m));
        }
        // The fusion reads every input as 0..255; with deep channels among them all inputs
        // go there as floats, each from its own full scale, so no precision is lost.
        if (anyDeep)
            for (unsigned i = 0; i < count; ++i) {
                const double scale =
                    sources[i].depth() == CV_8U ? 1.0 : 255.0 / ((1 << (images[i]->biBitCount / 3)) - 1.0);
                sources[i].convertTo(sources[i], CV_32FC3, scale);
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
