// The anchors of the capture-file benchmarks: the same work done with CFITSIO and pread
// alone. Plain types only, so CFITSIO's header stays in its own source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capturefilesbench {
// fits_read_pix of a 2-axis 16-bit image into `out` (opened and closed each time).
bool ReadFitsPixels(const std::string& path, std::vector<std::uint16_t>& out);
// fits_write_img of three 16-bit planes, then fsync, into `path` (replaced).
bool WriteFitsPlanes(const std::string& path, const std::vector<std::uint16_t>& planes, long width, long height);
} // namespace capturefilesbench
