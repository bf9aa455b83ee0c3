// The loaded module behind win/OpenCvFiles.h: the one place that links OpenCV's image-file and
// video modules.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <memory>

#include "win/OpenCvFiles.h"

namespace {

cv::Mat Decode(const cv::Mat& bytes, int flags, cv::Mat* into)
{
    return into ? cv::imdecode(bytes, flags, into) : cv::imdecode(bytes, flags);
}

bool Encode(const std::string& extension, const cv::Mat& picture, std::vector<std::uint8_t>& out,
            const std::vector<int>& params)
{
    return cv::imencode(extension, picture, out, params);
}

bool Write(const std::string& path, const cv::Mat& picture, const std::vector<int>& params)
{
    return cv::imwrite(path, picture, params);
}

cv::VideoWriter* OpenWriter(const std::string& path, int api, int fourcc, double fps, int width, int height,
                            const std::vector<int>& params, bool color)
{
    auto writer = std::make_unique<cv::VideoWriter>();
    std::vector<int> all = params;
    all.insert(all.end(), {cv::VIDEOWRITER_PROP_IS_COLOR, color ? 1 : 0});
    if (!writer->open(path, api, fourcc, fps, cv::Size(width, height), all) || !writer->isOpened()) return nullptr;
    return writer.release();
}

cv::VideoCapture* OpenReader(const std::string& path, int api)
{
    auto reader = std::make_unique<cv::VideoCapture>();
    if (!reader->open(path, api) || !reader->isOpened()) return nullptr;
    return reader.release();
}

const win::OpenCvFiles kTable{win::kOpenCvFilesVersion, Decode, Encode, Write, OpenWriter, OpenReader};

} // namespace

extern "C" __attribute__((visibility("default"))) const win::OpenCvFiles* PellimoCvFiles_Table() { return &kTable; }
