// OpenCV's image codecs, reached through a small module of ours that is loaded on first use.
// Linked directly, they bring some seventy libraries (the geodata readers and theirs) into each
// process that links OpenCV, and most of those processes never read or write an image file
// through them; loading them made every start slower. OpenCV's video readers and writers are
// in the capture layer's video module (strovid/VideoModule.h), with FFmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cv {
class Mat;
} // namespace cv

namespace win {

// The module's file name; it lies beside the program.
inline constexpr const char* kOpenCvFilesModule = "libpellimo_cvfiles.so";
// Raised whenever the table below changes, so an older module beside a newer program is
// refused with a clear message instead of being called wrongly.
inline constexpr int kOpenCvFilesVersion = 2;

// The module's calls, OpenCV's own under them. OpenCV's exceptions pass through unchanged.
struct OpenCvFiles {
    int version;
    // cv::imdecode; with `into`, the decoder writes into that picture when it fits.
    cv::Mat (*decode)(const cv::Mat& bytes, int flags, cv::Mat* into);
    // cv::imencode
    bool (*encode)(const std::string& extension, const cv::Mat& picture, std::vector<std::uint8_t>& out,
                   const std::vector<int>& params);
    // cv::imwrite
    bool (*write)(const std::string& path, const cv::Mat& picture, const std::vector<int>& params);
};

// The table, loaded on the first call: beside the program, beside the library holding this
// code, then where the build tree made it. Null when no candidate loads; `why` then names
// the module and the loader's reason.
const OpenCvFiles* OpenCvFilesModule(std::string* why = nullptr);

// The table from the first of `candidates` that loads (the search above uses it).
const OpenCvFiles* LoadOpenCvFiles(const std::vector<std::filesystem::path>& candidates, std::string* why);

// The files OpenCvFilesModule tries, in order.
std::vector<std::filesystem::path> OpenCvFilesSearch();

// Tests: while one lives, OpenCvFilesModule searches only `candidates` (nothing kept).
class ScopedOpenCvFilesSearch {
public:
    explicit ScopedOpenCvFilesSearch(std::vector<std::filesystem::path> candidates);
    ~ScopedOpenCvFilesSearch();
    ScopedOpenCvFilesSearch(const ScopedOpenCvFilesSearch&) = delete;
    ScopedOpenCvFilesSearch& operator=(const ScopedOpenCvFilesSearch&) = delete;
};

// The four-character code of a video codec (cv::VideoWriter::fourcc without the module).
constexpr int VideoFourCC(char a, char b, char c, char d)
{
    return (a & 0xFF) | (b & 0xFF) << 8 | (c & 0xFF) << 16 | (d & 0xFF) << 24;
}

} // namespace win
