// The FITS codec, kept apart because CFITSIO's header declares LONGLONG differently from
// our Windows types: its source includes neither.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "graviel/ChildRun.h"

namespace graviel::fitscodec {

// key: null on success, else the translation key of the failure (detail: CFITSIO's text).
struct Result {
    const char* key = nullptr;
    std::string detail;
};

// 2-D or 3-plane images to top-down 8-bit or 16-bit grey or BGR; larger than maxPixels fails.
// The compression library decodes in a child process (ChildRun.h): a file that makes it
// crash, abort or run past the child's limits is a damaged file.
Result Decode(const std::vector<std::uint8_t>& data, std::uint64_t maxPixels, cv::Mat& out);
// The same decoding in the calling process, unguarded: only for measuring what the child
// costs.
Result DecodeInProcess(const std::vector<std::uint8_t>& data, std::uint64_t maxPixels, cv::Mat& out);
// 8-bit or 16-bit grey or BGR (top-down) to a FITS file's bytes.
Result Encode(const cv::Mat& picture, std::vector<std::uint8_t>& out);

// The keyword other FITS programs read for the order of the rows, and its two values.
inline constexpr char RowOrderKeyword[] = "ROWORDER";
inline constexpr char RowOrderTopDown[] = "TOP-DOWN";
inline constexpr char RowOrderBottomUp[] = "BOTTOM-UP";
// Whether an image's first row is the picture's top row, one rule for every reader and every
// BITPIX: the ROWORDER value decides where it names an order; without it a picture of three
// colour planes keeps its first row at the top, as the program has always stored colour
// pictures, and any other image follows the FITS convention of the first row at the bottom.
bool FirstRowIsTop(const std::string& rowOrder, bool colourPlanes);

// The FITS standard allows only printable ASCII in header cards, and the compression
// library's keyword parsing aborts the process on some other bytes: every card of every
// header the file's sizes lead to must be printable before the library sees the file.
bool HeadersArePrintable(const std::vector<std::uint8_t>& data);

// Held around every CFITSIO call in this process: shared hold of the fork guard (a child is
// never forked while another thread is inside the library, holding the library's own
// locks), and the one lock of every FITS user when the library is not built reentrant.
struct FitsLock {
    std::shared_lock<std::shared_mutex> fork;
    std::unique_lock<std::mutex> serial;
};
FitsLock LockFitsIfNeeded();
// Held exclusively while a FITS child is forked.
std::shared_mutex& FitsForkGuard();

// The limits of a FITS child reading `fileBytes` bytes into an answer of at most
// `answerBytes`.
child::Limits FitsChildLimits(std::size_t fileBytes, std::uint64_t answerBytes);

} // namespace graviel::fitscodec
