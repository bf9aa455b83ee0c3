// The loaded module behind win/OpenCvFiles.h: the one place that links OpenCV's image codecs.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "win/OpenCvFiles.h"

namespace {

cv::Mat Decode(const cv::Mat& bytes, int flags, cv::Mat* into)
{
    // Without a target picture the shorter call is used, and the result gets a buffer of its own.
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

// Filled by position, so the order must follow the struct's members; the version is first because
// the loader reads it as an int.
const win::OpenCvFiles kTable{win::kOpenCvFilesVersion, Decode, Encode, Write};

} // namespace

// C linkage keeps the name unmangled for dlsym, and default visibility exports it.
extern "C" __attribute__((visibility("default"))) const win::OpenCvFiles* PellimoCvFiles_Table() { return &kTable; }
