#include "usbdev/SimFrames.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace usbdev {

namespace {

constexpr std::uint32_t kNoiseSize = 65536;
constexpr std::uint32_t kPhases = 256;
// One row of samples: the pattern plus noise, clipped to the sample range; two-byte samples
// go out little-endian, which is this machine's order.
template <int Bytes, bool Noise>
inline __attribute__((always_inline)) void PatternRow(const std::uint16_t* pattern, const std::uint16_t* noise,
                                                      std::uint32_t width, std::uint16_t maxValue, std::uint8_t* out)
{
    static_assert(std::endian::native == std::endian::little);
    for (std::uint32_t x = 0; x < width; ++x) {
        // No call to a library function here (std::min's out-of-line copy is checked, and
        // would read the unchecked row's stack).
        const auto sum = static_cast<std::uint16_t>(pattern[x] + (Noise ? noise[x] : 0));
        const std::uint16_t v = sum < maxValue ? sum : maxValue;
        if constexpr (Bytes == 2)
            std::memcpy(out + 2 * x, &v, 2);
        else
            out[x] = static_cast<std::uint8_t>(v);
    }
}

// The rows are most of what an unpaced frame costs: built for the wider vector units too,
// the better one picked when the program is loaded. The resolver runs before the thread
// sanitizer's runtime is up and crashes there instrumented, so that build has one version.
#if defined(__SANITIZE_THREAD__)
#define SIM_ROW_CLONES
#else
#define SIM_ROW_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif

#define SIM_PATTERN_ROWS(Name, Bytes, Attributes)                                                                      \
    Attributes void Name(const std::uint16_t* pattern, const std::uint16_t* noise, std::uint32_t width,                \
                         std::uint16_t maxValue, std::uint8_t* out)                                                    \
    {                                                                                                                  \
        if (noise)                                                                                                     \
            PatternRow<Bytes, true>(pattern, noise, width, maxValue, out);                                             \
        else                                                                                                           \
            PatternRow<Bytes, false>(pattern, noise, width, maxValue, out);                                            \
    }

SIM_PATTERN_ROWS(PatternRow8, 1, SIM_ROW_CLONES)
SIM_PATTERN_ROWS(PatternRow16, 2, SIM_ROW_CLONES)

using PatternRowFn = void (*)(const std::uint16_t*, const std::uint16_t*, std::uint32_t, std::uint16_t, std::uint8_t*);

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a check on every sample's load and store costs more than the
// row itself: a row whose memory is all addressable is made by a copy of the rows left
// unchecked, any other by the checked one, which reports the overrun.
#define SIM_ROW_UNCHECKED __attribute__((no_sanitize("address")))
SIM_PATTERN_ROWS(PatternRow8Unchecked, 1, SIM_ROW_CLONES SIM_ROW_UNCHECKED)
SIM_PATTERN_ROWS(PatternRow16Unchecked, 2, SIM_ROW_CLONES SIM_ROW_UNCHECKED)

bool Addressable(const void* p, std::size_t bytes)
{
    return __asan_region_is_poisoned(const_cast<void*>(p), bytes) == nullptr;
}

// The unchecked row where every byte it reads and writes is addressable, else the checked one.
PatternRowFn PatternRowFor(bool wide, const std::uint16_t* pattern, const std::uint16_t* noise, std::uint32_t width,
                           const std::uint8_t* out)
{
    const std::size_t samples = std::size_t{width} * sizeof(std::uint16_t);
    const bool addressable = Addressable(out, std::size_t{width} * (wide ? 2 : 1)) && Addressable(pattern, samples) &&
                             (!noise || Addressable(noise, samples));
    if (addressable) return wide ? PatternRow16Unchecked : PatternRow8Unchecked;
    return wide ? PatternRow16 : PatternRow8;
}
#else
PatternRowFn PatternRowFor(bool wide, const std::uint16_t*, const std::uint16_t*, std::uint32_t, const std::uint8_t*)
{
    return wide ? PatternRow16 : PatternRow8;
}
#endif

template <int Bytes> std::uint32_t SampleAt(const std::uint8_t* row, std::uint32_t x)
{
    if constexpr (Bytes == 2)
        return row[2 * x] | (row[2 * x + 1] << 8);
    else
        return row[x];
}

// Adds the samples of columns [x0, x1) into sums[0] (even columns) and sums[1] (odd ones).
template <int Bytes>
void SumColumnPairs(const std::uint8_t* row, std::uint32_t x0, std::uint32_t x1, std::uint64_t sums[2])
{
    std::uint32_t x = x0;
    if (x < x1 && (x & 1)) sums[1] += SampleAt<Bytes>(row, x++);
    std::uint64_t even = 0, odd = 0;
    for (; x + 1 < x1; x += 2) {
        even += SampleAt<Bytes>(row, x);
        odd += SampleAt<Bytes>(row, x + 1);
    }
    if (x < x1) even += SampleAt<Bytes>(row, x);
    sums[0] += even;
    sums[1] += odd;
}

} // namespace

void SimFrameSource::Start(const SimFrameGeometry& geo, double level, std::uint64_t index,
                           const std::vector<std::uint16_t>& noise, const SimScene* scene)
{
    geo_ = geo;
    index_ = index;
    fixed_ = false;
    rowBytes_ = static_cast<std::size_t>(geo.width) * geo.bytesPerSample;
    pixelBytes_ = rowBytes_ * geo.height;
    maxValue_ = geo.bytesPerSample == 2 ? 4095 : 255;
    phase0_ = static_cast<std::uint32_t>((geo.originX + geo.originY + index * 4) & (kPhases - 1));
    // The pattern at phase p on a red site is 1.2 times, on a blue site 0.8 times its grey
    // value; a phase-parity plane puts the red sites where the row's phase parity says.
    const std::size_t span = static_cast<std::size_t>(geo.width) + kPhases;
    for (int rowParity = 0; rowParity < 2; ++rowParity)
        for (int phaseParity = 0; phaseParity < 2; ++phaseParity) {
            auto& plane = plane_[rowParity][phaseParity];
            plane.resize(span);
            for (std::size_t k = 0; k < span; ++k) {
                double cast = 1.0;
                if (geo.bayer >= 0) {
                    const bool evenCol = ((k ^ static_cast<std::size_t>(phaseParity)) & 1) == 0;
                    if (rowParity == 0 && evenCol)
                        cast = 1.2; // red
                    else if (rowParity == 1 && !evenCol)
                        cast = 0.8; // blue
                }
                const double pattern = 0.25 + 0.75 * ((k & (kPhases - 1)) / 255.0);
                plane[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pattern * level * cast * maxValue_));
            }
        }
    const bool drawScene = scene && scene->kind != SimSceneKind::Pattern;
    if (drawScene)
        RenderSimScene(*scene, geo, index, level, maxValue_, scene_);
    else
        scene_.clear();
    // A scene's noise is as visible in deep samples as in 8-bit ones (about 2 % of the range).
    const std::uint32_t noiseScale = drawScene ? std::max<std::uint32_t>(1, 2 * maxValue_ / 255) : 1;
    if (noise.empty()) {
        noise_.clear();
    } else {
        noise_.resize(kNoiseSize + geo.width);
        for (std::uint32_t i = 0; i < kNoiseSize; ++i) noise_[i] = static_cast<std::uint16_t>(noise[i] * noiseScale);
        for (std::uint32_t x = 0; x < geo.width; ++x) noise_[kNoiseSize + x] = noise_[x % kNoiseSize];
    }
    header_.assign(geo.headerBytes, 0);
    trailer_.assign(geo.trailerBytes, 0);
    scratch_.resize(rowBytes_);
    SetBalance(256, 256, 256);
}

void SimFrameSource::SetBalance(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    balance_[0] = red;
    balance_[1] = green;
    balance_[2] = blue;
    balanced_ = geo_.bayer >= 0 && (red != 256 || green != 256 || blue != 256);
}

// The sites as the pattern's cast and the sums take them: red and green on even rows, green
// and blue on odd ones.
void SimFrameSource::Balance(std::uint32_t imageRow, std::uint8_t* out) const
{
    const bool wide = geo_.bytesPerSample == 2;
    const std::uint32_t even = balance_[(imageRow & 1) ? 1 : 0], odd = balance_[(imageRow & 1) ? 2 : 1];
    for (std::uint32_t x = 0; x < geo_.width; ++x) {
        const std::uint32_t gain = (x & 1) ? odd : even;
        std::uint32_t v;
        if (wide) {
            std::uint16_t w;
            std::memcpy(&w, out + 2 * x, 2);
            v = std::min<std::uint32_t>(maxValue_, (std::uint32_t{w} * gain) >> 8);
            w = static_cast<std::uint16_t>(v);
            std::memcpy(out + 2 * x, &w, 2);
        } else {
            v = std::min<std::uint32_t>(maxValue_, (std::uint32_t{out[x]} * gain) >> 8);
            out[x] = static_cast<std::uint8_t>(v);
        }
    }
}

const std::uint8_t* SimFrameSource::UnbalancedRows::Row(std::uint32_t y) const
{
    source_.MakeRow(y, source_.scratch_.data(), false);
    return source_.scratch_.data();
}

void SimFrameSource::StartFixed(std::uint32_t bytes, std::uint64_t index)
{
    geo_ = SimFrameGeometry{};
    index_ = index;
    fixed_ = true;
    rowBytes_ = 0;
    pixelBytes_ = bytes;
    header_.clear();
    trailer_.clear();
}

void SimFrameSource::MakeRow(std::uint32_t y, std::uint8_t* out, bool balance) const
{
    if (y < geo_.lateLines) {
        std::memset(out, 0, rowBytes_);
        return;
    }
    const std::uint32_t iy = y - geo_.lateLines;
    const std::uint32_t s = (phase0_ + iy) & (kPhases - 1);
    const std::uint16_t* pattern =
        scene_.empty() ? plane_[iy & 1][s & 1].data() + s : scene_.data() + static_cast<std::size_t>(iy) * geo_.width;
    const std::uint16_t* noise = nullptr;
    if (!noise_.empty()) {
        // The noise moves by a prime stride from frame to frame.
        const std::uint64_t n = static_cast<std::uint64_t>(iy) * geo_.width + index_ * 7919;
        noise = noise_.data() + (n & (kNoiseSize - 1));
    }
    const auto maxValue = static_cast<std::uint16_t>(maxValue_);
    const bool wide = geo_.bytesPerSample == 2;
    PatternRowFor(wide, pattern, noise, geo_.width, out)(pattern, noise, geo_.width, maxValue, out);
    if (balance && balanced_) Balance(iy, out);
    if (geo_.rowNumbers && geo_.width >= 2) {
        if (wide) {
            out[0] = static_cast<std::uint8_t>(y);
            out[1] = static_cast<std::uint8_t>(y >> 8);
        } else {
            out[0] = static_cast<std::uint8_t>(y >> 8);
            out[1] = static_cast<std::uint8_t>(y);
        }
    }
}

const std::uint8_t* SimFrameSource::Row(std::uint32_t y) const
{
    MakeRow(y, scratch_.data());
    return scratch_.data();
}

void SimFrameSource::Copy(std::size_t pos, std::size_t bytes, std::uint8_t* out) const
{
    if (fixed_) {
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(pos + i + index_);
        return;
    }
    if (pos < header_.size()) {
        const std::size_t take = std::min(bytes, header_.size() - pos);
        std::memcpy(out, header_.data() + pos, take);
        out += take;
        pos += take;
        bytes -= take;
    }
    pos -= header_.size();
    // Whole rows are made in place; a row the read cuts goes through the scratch row.
    while (bytes > 0 && pos < pixelBytes_) {
        const auto y = SentRow(static_cast<std::uint32_t>(pos / rowBytes_));
        const std::size_t inRow = pos % rowBytes_;
        const std::size_t take = std::min(bytes, rowBytes_ - inRow);
        if (inRow == 0 && take == rowBytes_)
            MakeRow(y, out);
        else
            std::memcpy(out, Row(y) + inRow, take);
        out += take;
        pos += take;
        bytes -= take;
    }
    if (bytes > 0) std::memcpy(out, trailer_.data() + (pos - pixelBytes_), bytes);
}

std::uint32_t SimFrameSource::SentRow(std::uint32_t line) const
{
    const std::uint32_t n = geo_.sentFields;
    if (n <= 1 || fixed_) return line;
    std::uint32_t field = geo_.firstSentField % n;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Rows field, field + n, ... below the frame's height.
        const std::uint32_t rows = geo_.height > field ? (geo_.height - field + n - 1) / n : 0;
        if (line < rows) return field + line * n;
        line -= rows;
        field = (field + 1) % n;
    }
    return geo_.height; // past the frame: never asked for
}

void SimFrameSource::CopyImage(std::uint8_t* out) const
{
    if (fixed_ || rowBytes_ == 0) {
        Copy(HeaderBytes(), pixelBytes_, out);
        return;
    }
    for (std::uint32_t y = 0; y < geo_.height; ++y) MakeRow(y, out + static_cast<std::size_t>(y) * rowBytes_);
}

void SumBayerWindow(const SimFrameRows& rows, std::uint32_t bytesPerSample, std::uint32_t x0, std::uint32_t y0,
                    std::uint32_t x1, std::uint32_t y1, std::uint64_t rgb[3])
{
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = rows.Row(y);
        std::uint64_t sums[2] = {0, 0}; // even, odd columns
        if (bytesPerSample == 2)
            SumColumnPairs<2>(row, x0, x1, sums);
        else
            SumColumnPairs<1>(row, x0, x1, sums);
        if ((y & 1) == 0) {
            rgb[0] += sums[0];
            rgb[1] += sums[1];
        } else {
            rgb[1] += sums[0];
            rgb[2] += sums[1];
        }
    }
}

} // namespace usbdev
