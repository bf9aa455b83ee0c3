// The FITS codec, kept apart because CFITSIO's header declares LONGLONG differently from
// our Windows types: its source includes neither.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace graviel::fitscodec {

// key: null on success, else the translation key of the failure (detail: CFITSIO's text).
struct Result {
    const char* key = nullptr;
    std::string detail;
};

// 2-D or 3-plane images to top-down 8-bit or 16-bit grey or BGR; larger than maxPixels fails.
Result Decode(const std::vector<std::uint8_t>& data, std::uint64_t maxPixels, cv::Mat& out);
// 8-bit or 16-bit grey or BGR (top-down) to a FITS file's bytes.
Result Encode(const cv::Mat& picture, std::vector<std::uint8_t>& out);

// Held around every CFITSIO call when the library is not built reentrant (empty otherwise):
// the one lock of every FITS user in the program.
std::unique_lock<std::mutex> LockFitsIfNeeded();

} // namespace graviel::fitscodec
