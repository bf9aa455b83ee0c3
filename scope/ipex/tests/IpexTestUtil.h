// Images for the processing-layer tests: blocks made like the application makes them,
// with optional guard bytes behind the image to catch writes past its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "ipex/IpexMat.h"

namespace ipextest {

constexpr std::size_t kGuardBytes = 1024;
constexpr BYTE kGuardValue = 0xA5;

// A zeroed image with a grey-ramp table for palette counts (colorCount entries, 0 for
// the default) and kGuardBytes of guard bytes behind it.
inline PackedDib MakeDib(int width, int height, int bits, unsigned colorCount = 0)
{
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biClrUsed = colorCount;
    const std::size_t size = DibImageSize(&h);
    auto* dib = static_cast<PackedDib>(std::calloc(1, size + kGuardBytes));
    *dib = h;
    std::memset(reinterpret_cast<BYTE*>(dib) + size, kGuardValue, kGuardBytes);
    RGBQUAD* table = DibColorTable(dib);
    const int colors = DibColorCount(dib);
    for (int i = 0; i < colors; ++i) {
        const BYTE v = static_cast<BYTE>(colors > 1 ? i * 255 / (colors - 1) : 0);
        table[i] = RGBQUAD{v, v, v, 0};
    }
    return dib;
}

inline bool GuardIntact(ConstPackedDib dib)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(dib) + DibImageSize(dib);
    for (std::size_t i = 0; i < kGuardBytes; ++i)
        if (p[i] != kGuardValue) return false;
    return true;
}

// The image's own pixels as a matrix (natural wrap) and a copy of them.
inline cv::Mat Pixels(PackedDib dib) { return IpexWrapDib(dib); }

inline void FillRandom(PackedDib dib, unsigned seed, int lo = 0, int hi = 256)
{
    cv::RNG rng(seed);
    cv::Mat m = IpexWrapDib(dib);
    if (m.empty()) // palette counts the wrap does not take: fill the raw rows
        m = cv::Mat(1, static_cast<int>(DibRowStride(dib) * dib->biHeight), CV_8UC1, DibPixels(dib));
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
}

inline bool MatsEqual(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    return true;
}

inline double MaxAbsDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

inline std::vector<BYTE> Bytes(ConstPackedDib dib)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(dib);
    return std::vector<BYTE>(p, p + DibImageSize(dib));
}

// Puts an allocator in place for one test and the previous one back after: malloc, a
// function of the test's that records or fails, or none (null: every allocation fails).
class HookScope final : public IpexAllocator {
public:
    explicit HookScope(void* (*fn)(std::size_t) = &std::malloc) : fn_(fn) {}
    void* Allocate(std::size_t bytes) override { return fn_ ? fn_(bytes) : nullptr; }

private:
    void* (*fn_)(std::size_t);
    win::HostRef<IpexAllocator>::Scoped scope_{TheIpexAllocator, this};
};

struct FreeDib {
    void operator()(void* p) const { std::free(p); }
};

} // namespace ipextest
