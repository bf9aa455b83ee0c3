#include "usbdev/SimFrames.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "win/PastCaches.h"
#include "win/SimdCap.h"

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

// The rows are most of what an unpaced frame costs: built for the wider vector units too
// (SSE4.1, AVX2, AVX-512 as x86-64-v4), the widest the processor has within the camera
// library's vector cap (ZARVIX_SIMD) taken, so a forced lower path runs its own build.
#define SIM_PATTERN_ROW(Name, Bytes, Attributes)                                                                       \
    Attributes void Name(const std::uint16_t* pattern, const std::uint16_t* noise, std::uint32_t width,                \
                         std::uint16_t maxValue, std::uint8_t* out)                                                    \
    {                                                                                                                  \
        if (noise)                                                                                                     \
            PatternRow<Bytes, true>(pattern, noise, width, maxValue, out);                                             \
        else                                                                                                           \
            PatternRow<Bytes, false>(pattern, noise, width, maxValue, out);                                            \
    }

using PatternRowFn = void (*)(const std::uint16_t*, const std::uint16_t*, std::uint32_t, std::uint16_t, std::uint8_t*);

#if defined(__x86_64__)
// Name is the build the processor and the cap allow, chosen at each call (the cap may change
// while a program runs: tests and benchmarks lower it).
#define SIM_PATTERN_ROWS(Name, Bytes, Attributes)                                                                      \
    SIM_PATTERN_ROW(Name##Plain, Bytes, Attributes)                                                                    \
    SIM_PATTERN_ROW(Name##Sse4, Bytes, Attributes __attribute__((target("sse4.1"))))                                   \
    SIM_PATTERN_ROW(Name##Avx2, Bytes, Attributes __attribute__((target("avx2"))))                                     \
    SIM_PATTERN_ROW(Name##Avx512, Bytes, Attributes __attribute__((target("arch=x86-64-v4"))))                         \
    void Name(const std::uint16_t* pattern, const std::uint16_t* noise, std::uint32_t width, std::uint16_t maxValue,   \
              std::uint8_t* out)                                                                                       \
    {                                                                                                                  \
        win::OnCappedPath<PatternRowFn>(win::ZarvixSimd(), Name##Plain, Name##Sse4, Name##Avx2,                        \
                                        Name##Avx512)(pattern, noise, width, maxValue, out);                           \
    }

#else
#define SIM_PATTERN_ROWS(Name, Bytes, Attributes) SIM_PATTERN_ROW(Name, Bytes, Attributes)
#endif

SIM_PATTERN_ROWS(PatternRow8, 1, )
SIM_PATTERN_ROWS(PatternRow16, 2, )

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a check on every sample's load and store costs more than the
// row itself: a row whose memory is all addressable is made by a copy of the rows left
// unchecked, any other by the checked one, which reports the overrun.
#define SIM_ROW_UNCHECKED __attribute__((no_sanitize("address")))
SIM_PATTERN_ROWS(PatternRow8Unchecked, 1, SIM_ROW_UNCHECKED)
SIM_PATTERN_ROWS(PatternRow16Unchecked, 2, SIM_ROW_UNCHECKED)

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

// Frames take their windows at this many row offsets (a prime, so the windows of the
// pattern, which repeats every 64 frames, come back only after 64 x 127 frames).
constexpr std::uint32_t kRowOffsets = 127;

// The pattern's value before noise at phase k, [row parity][phase parity] as the colour sites
// fall: a ramp along the diagonals, 1.2 times on a red site and 0.8 times on a blue one.
void MakePlanes(std::uint32_t span, bool colour, double level, std::uint32_t maxValue,
                std::vector<std::uint16_t> (&planes)[2][2])
{
    for (int rowParity = 0; rowParity < 2; ++rowParity)
        for (int phaseParity = 0; phaseParity < 2; ++phaseParity) {
            auto& plane = planes[rowParity][phaseParity];
            plane.resize(span);
            for (std::size_t k = 0; k < span; ++k) {
                double cast = 1.0;
                if (colour) {
                    const bool evenCol = ((k ^ static_cast<std::size_t>(phaseParity)) & 1) == 0;
                    if (rowParity == 0 && evenCol)
                        cast = 1.2; // red
                    else if (rowParity == 1 && !evenCol)
                        cast = 0.8; // blue
                }
                const double pattern = 0.25 + 0.75 * ((k & (kPhases - 1)) / 255.0);
                plane[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pattern * level * cast * maxValue));
            }
        }
}

// The noise table repeated past its end by `extra` samples, each scaled, so a row reads it
// without wrapping; empty for no noise.
void ExtendNoise(const std::vector<std::uint16_t>& noise, std::uint32_t extra, std::uint32_t scale,
                 std::vector<std::uint16_t>& out)
{
    if (noise.empty()) {
        out.clear();
        return;
    }
    out.resize(kNoiseSize + extra);
    for (std::uint32_t i = 0; i < kNoiseSize; ++i) out[i] = static_cast<std::uint16_t>(noise[i] * scale);
    for (std::uint32_t x = 0; x < extra; ++x) out[kNoiseSize + x] = out[x % kNoiseSize];
}

} // namespace

// The pattern with its noise for one geometry and level, rows phase-shifted by one step each
// as a frame's are; frames are windows of it.
struct SimPatternPicture {
    std::uint32_t width = 0, height = 0, bytesPerSample = 1;
    std::uint16_t maxValue = 255;
    bool packedYuv = false;
    bool topBitsFirst = false;
    bool colour = false;
    std::uint32_t originParity = 0;
    double level = 0;
    std::vector<std::uint16_t> noise; // the camera's table (empty: no noise)

    std::uint32_t columns = 0, rows = 0;
    std::size_t rowBytes = 0;
    // rows x rowBytes samples at the start of `capacity` bytes. Not a vector: it would zero
    // the bytes first, and the rows are written whole anyway.
    std::unique_ptr<std::uint8_t[]> pixels;
    std::size_t capacity = 0;
    // A row is made the first time a frame reads it: a frame reads fewer rows than the picture
    // holds, and a test's search rejects most frames it makes on their first row (a picture
    // for each level an auto exposure passed). Made rows never change, so they are read
    // without the lock.
    std::unique_ptr<std::atomic<bool>[]> made;
    std::uint32_t madeCapacity = 0;
    std::mutex making;
    std::vector<std::uint16_t> planes[2][2];
    std::vector<std::uint16_t> extendedNoise;

    const std::uint8_t* Row(std::uint32_t r) const
    {
        if (!made[r].load(std::memory_order_acquire)) const_cast<SimPatternPicture*>(this)->MakeRow(r);
        return pixels.get() + rowBytes * r;
    }
    void MakeRow(std::uint32_t r);

    bool Fits(const SimFrameGeometry& geo, double lvl, const std::vector<std::uint16_t>& table) const
    {
        return width == geo.width && height == geo.height && bytesPerSample == geo.bytesPerSample &&
               maxValue == SimFullSample(geo) && packedYuv == geo.packedYuv && topBitsFirst == geo.topBitsFirst &&
               colour == (geo.bayer >= 0) && originParity == ((geo.originX + geo.originY) & 1) && level == lvl &&
               noise.size() == table.size() &&
               (table.empty() || std::memcmp(noise.data(), table.data(), table.size() * sizeof(table[0])) == 0);
    }
};

namespace {

// Little-endian 12-bit samples rewritten in the order of a sensor that sends the top bits first.
void ToTopBitsFirst(std::uint8_t* row, std::uint32_t samples)
{
    for (std::uint32_t i = 0; i < samples; ++i) {
        const unsigned v = row[2 * i] | (row[2 * i + 1] << 8);
        row[2 * i] = static_cast<std::uint8_t>(v >> 4);
        row[2 * i + 1] = static_cast<std::uint8_t>((v & 0xF) << 4);
    }
}

// The first `pixels` bytes of `row` (8-bit samples) as the luma of packed YUV pixels, each
// after a grey chroma byte.
void ToPackedYuv(std::uint8_t* row, std::uint32_t pixels)
{
    for (std::uint32_t i = pixels; i-- > 0;) {
        row[2 * i + 1] = row[i];
        row[2 * i] = 128;
    }
}

// `p` made the picture of `geo` and `level`, keeping its memory where it holds the picture.
void BuildPicture(SimPatternPicture* p, const SimFrameGeometry& geo, double level,
                  const std::vector<std::uint16_t>& table)
{
    p->width = geo.width;
    p->height = geo.height;
    p->bytesPerSample = geo.bytesPerSample;
    p->maxValue = SimFullSample(geo);
    p->packedYuv = geo.packedYuv;
    p->topBitsFirst = geo.topBitsFirst;
    p->colour = geo.bayer >= 0;
    p->originParity = (geo.originX + geo.originY) & 1;
    p->level = level;
    p->noise = table;
    // Column offsets 0..255 and the row offsets of the frames.
    p->columns = geo.width + kPhases - 1;
    p->rows = geo.height + 2 * (kRowOffsets - 1);
    p->rowBytes = std::size_t{p->columns} * geo.bytesPerSample;
    const std::size_t bytes = p->rowBytes * p->rows;
    if (p->capacity < bytes) {
        p->pixels.reset(); // before the new one: both at once may not fit
        p->pixels.reset(new std::uint8_t[bytes]);
        p->capacity = bytes;
    }
    if (p->madeCapacity < p->rows) {
        p->made.reset(new std::atomic<bool>[p->rows]);
        p->madeCapacity = p->rows;
    }
    for (std::uint32_t r = 0; r < p->rows; ++r) p->made[r].store(false, std::memory_order_relaxed);
    MakePlanes(p->columns + kPhases, p->colour, level, p->maxValue, p->planes);
    ExtendNoise(table, p->columns, 1, p->extendedNoise);
}

} // namespace

void SimPatternPicture::MakeRow(std::uint32_t r)
{
    std::lock_guard<std::mutex> g(making);
    if (made[r].load(std::memory_order_relaxed)) return;
    const bool wide = bytesPerSample == 2 && !packedYuv;
    // Row r at phase r: the cast falls on the frame's colour sites whatever the window's
    // column offset, whose parity is the origin's.
    const std::uint16_t* pattern = planes[r & 1][(r + originParity) & 1].data() + (r & (kPhases - 1));
    const std::uint16_t* n = extendedNoise.empty() ? nullptr : extendedNoise.data() + SimNoiseRowStart(r);
    std::uint8_t* out = pixels.get() + rowBytes * r;
    PatternRowFor(wide, pattern, n, columns, out)(pattern, n, columns, maxValue, out);
    if (wide && topBitsFirst) ToTopBitsFirst(out, columns);
    if (packedYuv) ToPackedYuv(out, columns);
    made[r].store(true, std::memory_order_release);
}

namespace {

// The pictures made last: a stream asks for the same one frame after frame, a test that
// searches its frames for a few. A new one is made in the memory of the one it pushes out
// when no frame holds that any more: memory the process has not touched yet costs a page
// fault every 4 KiB, more than the pattern's rows themselves (an auto exposure settling
// asks for a picture at every new level).
std::shared_ptr<const SimPatternPicture> PictureFor(const SimFrameGeometry& geo, double level,
                                                    const std::vector<std::uint16_t>& table)
{
    static std::mutex lock;
    static std::vector<std::shared_ptr<SimPatternPicture>> recent; // newest last
    std::shared_ptr<SimPatternPicture> p;
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if ((*it)->Fits(geo, level, table)) {
                p = *it;
                recent.erase(it);
                recent.push_back(p);
                return p;
            }
        // Only the list hands pictures out, under the lock, so one it alone holds stays free.
        if (recent.size() >= 3) {
            if (recent.front().use_count() == 1) p = std::move(recent.front());
            recent.erase(recent.begin());
        }
    }
    if (!p) p = std::make_shared<SimPatternPicture>();
    BuildPicture(p.get(), geo, level, table);
    std::lock_guard<std::mutex> g(lock);
    recent.push_back(p);
    if (recent.size() > 3) recent.erase(recent.begin());
    return p;
}

// A frame at least this large goes into the reader's buffer past the caches, as a device's
// transfer does: the reader's own pass over it reads it from memory either way, and the
// copy neither reads the destination's lines first nor evicts what the reader works on.
constexpr std::size_t kStreamFrameBytes = std::size_t{8} << 20;

template <int Bytes> std::uint32_t SampleAt(const std::uint8_t* row, std::uint32_t x)
{
    if constexpr (Bytes == 2)
        return row[2 * x] | (row[2 * x + 1] << 8);
    else
        return row[x];
}

// Adds the samples of columns [x0, x1) into sums[0] (even columns) and sums[1] (odd ones).
// A frame's window sums read every sample of every frame a trailer-writing model sends, so
// the pairs are added sixteen bytes at a time: the even and odd samples masked apart, bytes
// through the absolute-difference sum against zero, two-byte samples in 32-bit lanes.
template <int Bytes>
void SumColumnPairs(const std::uint8_t* row, std::uint32_t x0, std::uint32_t x1, std::uint64_t sums[2])
{
    std::uint32_t x = x0;
    if (x < x1 && (x & 1)) sums[1] += SampleAt<Bytes>(row, x++);
    std::uint64_t even = 0, odd = 0;
#if defined(__SSE2__)
    constexpr std::uint32_t kStep = 16 / Bytes; // samples a vector
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Bytes == 1) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        __m128i e = zero, o = zero;
        for (; x + kStep <= x1; x += kStep) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            e = _mm_add_epi64(e, _mm_sad_epu8(_mm_and_si128(v, low), zero));
            o = _mm_add_epi64(o, _mm_sad_epu8(_mm_srli_epi16(v, 8), zero));
        }
        std::uint64_t le[2], lo[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(le), e);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), o);
        even += le[0] + le[1];
        odd += lo[0] + lo[1];
    } else {
        const __m128i low = _mm_set1_epi32(0xFFFF);
        while (x + kStep <= x1) {
            // 32-bit lanes hold 65536 additions of a 16-bit sample.
            __m128i e = zero, o = zero;
            for (std::uint32_t n = 0; n < 65536 && x + kStep <= x1; ++n, x += kStep) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
                e = _mm_add_epi32(e, _mm_and_si128(v, low));
                o = _mm_add_epi32(o, _mm_srli_epi32(v, 16));
            }
            std::uint32_t le[4], lo[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(le), e);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), o);
            for (int k = 0; k < 4; ++k) {
                even += le[k];
                odd += lo[k];
            }
        }
    }
#endif
    for (; x + 1 < x1; x += 2) {
        even += SampleAt<Bytes>(row, x);
        odd += SampleAt<Bytes>(row, x + 1);
    }
    if (x < x1) even += SampleAt<Bytes>(row, x);
    sums[0] += even;
    sums[1] += odd;
}

} // namespace

SimPatternOffset SimPatternOffsetOf(std::uint64_t index, std::uint32_t originX, std::uint32_t originY)
{
    const auto row = static_cast<std::uint32_t>(2 * (index % kRowOffsets));
    const auto column = static_cast<std::uint32_t>((index * 4 + originX + originY - row) & (kPhases - 1));
    return {row, column};
}

std::uint32_t SimNoiseRowStart(std::uint32_t r) { return (r * 2654435761u) >> 16; }

void SimFrameSource::Start(const SimFrameGeometry& geo, double level, std::uint64_t index,
                           const std::vector<std::uint16_t>& noise, const SimScene* scene)
{
    geo_ = geo;
    index_ = index;
    fixed_ = false;
    rowBytes_ = static_cast<std::size_t>(geo.width) * geo.bytesPerSample;
    pixelBytes_ = rowBytes_ * geo.height;
    maxValue_ = SimFullSample(geo);
    const bool drawScene = scene && scene->kind != SimSceneKind::Pattern;
    if (drawScene) {
        picture_.reset();
        RenderSimScene(*scene, geo, index, level, maxValue_, scene_);
        // A scene's noise is as visible in deep samples as in 8-bit ones (about 2 % of the range).
        ExtendNoise(noise, geo.width, std::max<std::uint32_t>(1, 2 * maxValue_ / 255), noise_);
    } else {
        scene_.clear();
        noise_.clear();
        picture_ = geo.width && geo.height ? PictureFor(geo, level, noise) : nullptr;
        offset_ = SimPatternOffsetOf(index, geo.originX, geo.originY);
    }
    // A balanced copy of a picture no longer in use would only keep it from being reused.
    if (balancedOf_ != picture_) balancedOf_.reset();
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
    balancedCopy_ = false;
    if (!balanced_ || !picture_) return;
    const std::uint32_t parity = (offset_.row & 1) << 1 | (offset_.column & 1);
    if (balancedOf_ != picture_ || parity != balancedParity_ || !std::equal(balance_, balance_ + 3, balancedGains_)) {
        // New gains: this frame balances its rows as they are sent. A source made for one
        // frame (a test's search through the frames a camera sent makes one for each it looks
        // at) never pays for a frame's worth of copy it reads a row of.
        balancedOf_ = picture_;
        std::copy(balance_, balance_ + 3, balancedGains_);
        balancedParity_ = parity;
        balancedMade_.clear();
        return;
    }
    // The same gains a second frame running: from now on the balanced copy, a row made the
    // first time a frame reads it.
    if (balancedMade_.empty()) {
        const std::size_t bytes = picture_->rowBytes * picture_->rows;
        if (balancedCapacity_ < bytes) {
            balancedPixels_.reset(new std::uint8_t[bytes]);
            balancedCapacity_ = bytes;
        }
        balancedMade_.assign(picture_->rows, 0);
    }
    balancedCopy_ = true;
}

namespace {

// in[x] times the gain of its site (256 = 1.0), at most maxValue; sample 0 takes `first`,
// sample 1 `second`, and so on alternately. `in` may be `out`.
void BalanceSamples(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, std::uint32_t first,
                    std::uint32_t second, bool wide, std::uint32_t maxValue)
{
    const std::uint32_t gains[2] = {first, second};
    if (wide) {
        for (std::uint32_t x = 0; x < count; ++x) {
            std::uint16_t w;
            std::memcpy(&w, in + 2 * x, 2);
            w = static_cast<std::uint16_t>(std::min<std::uint32_t>(maxValue, (std::uint32_t{w} * gains[x & 1]) >> 8));
            std::memcpy(out + 2 * x, &w, 2);
        }
        return;
    }
    // Two sites, 256 values each: a table is cheaper than a multiplication a sample.
    std::uint8_t table[2][256];
    for (int s = 0; s < 2; ++s)
        for (std::uint32_t v = 0; v < 256; ++v)
            table[s][v] = static_cast<std::uint8_t>(std::min<std::uint32_t>(maxValue, (v * gains[s]) >> 8));
    std::uint32_t x = 0;
    for (; x + 1 < count; x += 2) {
        out[x] = table[0][in[x]];
        out[x + 1] = table[1][in[x + 1]];
    }
    if (x < count) out[x] = table[0][in[x]];
}

} // namespace

// The sites as the pattern's cast and the sums take them: red and green on even rows, green
// and blue on odd ones.
void SimFrameSource::Balance(std::uint32_t imageRow, std::uint8_t* out) const
{
    const std::uint32_t even = balance_[(imageRow & 1) ? 1 : 0], odd = balance_[(imageRow & 1) ? 2 : 1];
    BalanceSamples(out, out, geo_.width, even, odd, geo_.bytesPerSample == 2, maxValue_);
}

const std::uint8_t* SimFrameSource::BalancedPictureRow(std::uint32_t iy) const
{
    const std::uint32_t r = iy + offset_.row;
    std::uint8_t* row = balancedPixels_.get() + picture_->rowBytes * r;
    if (!balancedMade_[r]) {
        // Picture row r is image row r - offset.row and column c image column c - offset.column,
        // so their sites' parities are the ones the balance was made for.
        const std::uint32_t imageRow = (r ^ (balancedParity_ >> 1)) & 1;
        const std::uint32_t even = balance_[imageRow ? 1 : 0], odd = balance_[imageRow ? 2 : 1];
        const bool oddFirst = balancedParity_ & 1;
        BalanceSamples(picture_->Row(r), row, picture_->columns, oddFirst ? odd : even, oddFirst ? even : odd,
                       geo_.bytesPerSample == 2, maxValue_);
        balancedMade_[r] = 1;
    }
    return row + std::size_t{offset_.column} * geo_.bytesPerSample;
}

const std::uint8_t* SimFrameSource::UnbalancedRows::Row(std::uint32_t y) const
{
    // A pattern row lies in the picture as made: the camera's measurements read it there
    // instead of a copy of every row they sum.
    if (source_.SentAsInPicture(y)) return source_.PictureRow(y - source_.geo_.lateLines);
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

const std::uint8_t* SimFrameSource::PictureRow(std::uint32_t iy) const
{
    return picture_->Row(iy + offset_.row) + std::size_t{offset_.column} * geo_.bytesPerSample;
}

void SimFrameSource::MakeRow(std::uint32_t y, std::uint8_t* out, bool balance) const
{
    if (y < geo_.lateLines) {
        std::memset(out, 0, rowBytes_);
        return;
    }
    const std::uint32_t iy = y - geo_.lateLines;
    const bool wide = geo_.bytesPerSample == 2 && !geo_.packedYuv;
    if (picture_) {
        std::memcpy(out, balance && balancedCopy_ ? BalancedPictureRow(iy) : PictureRow(iy), rowBytes_);
    } else if (!scene_.empty()) {
        const std::uint16_t* pattern = scene_.data() + static_cast<std::size_t>(iy) * geo_.width;
        const std::uint16_t* noise = nullptr;
        if (!noise_.empty()) {
            // The noise moves by a prime stride from frame to frame.
            const std::uint64_t n = static_cast<std::uint64_t>(iy) * geo_.width + index_ * 7919;
            noise = noise_.data() + (n & (kNoiseSize - 1));
        }
        const auto maxValue = static_cast<std::uint16_t>(maxValue_);
        PatternRowFor(wide, pattern, noise, geo_.width, out)(pattern, noise, geo_.width, maxValue, out);
        if (wide && geo_.topBitsFirst) ToTopBitsFirst(out, geo_.width);
        if (geo_.packedYuv) ToPackedYuv(out, geo_.width);
    } else {
        std::memset(out, 0, rowBytes_);
    }
    // The pattern's balanced rows come from its balanced copy once it has one; the others
    // are made here.
    if (balance && balanced_ && !(picture_ && balancedCopy_)) Balance(iy, out);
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
    // A pattern row as it is sent lies in the picture or its balanced copy already.
    if (SentAsInPicture(y) && SentInPlace()) return SentPictureRow(y - geo_.lateLines);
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
    const bool stream = pixelBytes_ >= kStreamFrameBytes;
    bool streamed = false;
    while (bytes > 0 && pos < pixelBytes_) {
        const auto y = SentRow(static_cast<std::uint32_t>(pos / rowBytes_));
        const std::size_t inRow = pos % rowBytes_;
        const std::size_t take = std::min(bytes, rowBytes_ - inRow);
        if (inRow == 0 && take == rowBytes_) {
            if (stream && SentAsInPicture(y) && SentInPlace()) {
                win::CopyPastCaches(out, SentPictureRow(y - geo_.lateLines), rowBytes_);
                streamed = true;
            } else {
                MakeRow(y, out);
            }
        } else {
            std::memcpy(out, Row(y) + inRow, take);
        }
        out += take;
        pos += take;
        bytes -= take;
    }
    if (streamed) win::StoresPastCachesDone();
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
