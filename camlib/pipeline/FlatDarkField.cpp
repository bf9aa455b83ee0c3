/*
 * Sums calibration frames sample by sample, turns the sums into flat-field gains or averaged dark
 * planes, and saves and loads both as binary files. An accumulate call adds one frame under its
 * kind's mutex, and the call that reaches the target count builds the result before releasing it,
 * so a frame being corrected meets old or new data but no mixture. Imports skip the sums: they
 * read the file into a buffer and then write gains or planes directly. One-plane data is packed at
 * the frame's size; three-plane data keeps its planes a processed image apart, red first, although
 * the sums run blue, green, red.
 */
#include "pipeline/FlatDarkField.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include "pipeline/Demosaic.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"

const std::uint8_t kDfcFileTag[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                      0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};
const std::uint8_t kFfcFileTag[16] = {0x16, 0x97, 0x9B, 0x19, 0x41, 0xA2, 0xE8, 0x4E,
                                      0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};

namespace {

// 16 tag bytes, 4 of width, 4 of height and 1 of bit depth: 16 + 4 + 4 + 1 = 25. The planes follow
// without padding.
constexpr std::size_t kFdHeaderBytes = 25;

std::size_t FdProcessedSamples(const PLContext& c)
{
    // A size below 0 counts as 0; cast straight to an unsigned type it would become a huge number
    // and defeat the size checks.
    return static_cast<std::size_t>(c.processedWidth > 0 ? c.processedWidth : 0) *
           static_cast<std::size_t>(c.processedHeight > 0 ? c.processedHeight : 0);
}

// Planes hold the processed size; frames of another shape (frame larger than the processed
// image on some models) get room for their own size too.
std::size_t FdPlaneSamples(const PLContext& c, int width, int height)
{
    const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t processed = FdProcessedSamples(c);
    return frame > processed ? frame : processed;
}

// Decides on import whether the file must hold three planes or one, and so which vector receives
// them. The importers refuse formats from 12 up before asking.
bool FdThreePlanes(std::uint8_t pixelFormat) { return (pixelFormat >= 5 && pixelFormat <= 8) || pixelFormat == 11; }

// Gain in 16.16 that brings one sum to the mean of its class. With a total of 400 over 4 pixels, a
// sum of 50 gets 400 * 65536 / (4 * 50) = 131072, which is 2.0. A sum of 0 is divided as 1, and
// results past 32 bits are held at the largest value, because converting an oversized double to an
// integer is undefined.
std::uint32_t FdGain(double total, double count, std::uint32_t sum)
{
    const double g = total * 65536.0 / (count * (sum ? sum : 1));
    return g >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(g);
}

// Adds one frame to the 32-bit sums; 16-bit samples at full scale fit for 65537 frames (65535 *
// 65537 = 4294967295). The builders take no lock themselves, so they run inside the one taken
// here.
template <typename T> void FdAccumulateFlat(PLContext* c, const T* samples, int width, int height)
{
    if (!c || !samples || width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(c->flatFieldMutex);
        const std::size_t n = static_cast<std::size_t>(width) * height;
        if (c->flatFieldSums.size() < n) c->flatFieldSums.assign(FdPlaneSamples(*c, width, height), 0);
        for (std::size_t i = 0; i < n; ++i) c->flatFieldSums[i] += samples[i];
        // The count goes up before the test, so a target of 0 or 1 ends the push with its first
        // frame.
        if (++c->flatFieldCount >= c->flatFieldTarget) {
            if (c->colour)
                PL_BuildFlatField(c, width, height);
            else
                PL_BuildFlatFieldMono(c, width, height);
            // The push ends even when the builder refused the sums, for example an all-black set;
            // the earlier gains then stay.
            c->flatFieldOnePush = 0;
        }
    }
    // Called for each accumulated frame, not just the last, and outside the lock: a hook that
    // exports or imports takes the same non-recursive mutex.
    if (c->flatFieldHook.fn) c->flatFieldHook.fn(c->flatFieldHook.context);
}

// Same course as the flat-field sum, but the result is the plain average, stored in the sample
// type T. darkField1 is a byte buffer, so its size is counted in bytes and one buffer serves both
// sample widths.
template <typename T> void FdAccumulateDark(PLContext* c, const T* samples, int width, int height)
{
    if (!c || !samples || width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(c->darkFieldMutex);
        const std::size_t n = static_cast<std::size_t>(width) * height;
        if (c->darkFieldSums.size() < n) c->darkFieldSums.assign(FdPlaneSamples(*c, width, height), 0);
        for (std::size_t i = 0; i < n; ++i) c->darkFieldSums[i] += samples[i];
        if (++c->darkFieldCount >= c->darkFieldTarget) {
            const std::size_t need = FdPlaneSamples(*c, width, height) * sizeof(T);
            if (c->darkField1.size() < need) c->darkField1.assign(need, 0);
            T* dark = reinterpret_cast<T*>(c->darkField1.data());
            // A target of 0 completes on its first frame, so dividing by 1 gives the true average
            // and avoids a division by zero.
            const std::uint32_t frames = c->darkFieldTarget ? c->darkFieldTarget : 1;
            // Integer division drops the fraction: a sum of 11 over 4 frames stores 2.
            for (std::size_t i = 0; i < n; ++i) dark[i] = static_cast<T>(c->darkFieldSums[i] / frames);
            c->darkFieldPresent = 1;
            // The hot-pixel list is renewed before the lock is released, so list and plane belong
            // together when a frame uses them.
            c->BuildHotPixelList(width, height);
            c->darkFieldOnePush = 0;
        }
    }
    if (c->darkFieldHook.fn) c->darkFieldHook.fn(c->darkFieldHook.context);
}

// RGB sums: three per pixel, blue, green, red.
void FdAddRgb(std::vector<std::uint32_t>& sums, const std::uint8_t* pixels, int width, int height)
{
    // Image rows are padded, the sums are not: 5 pixels take 15 bytes in a row of 16, yet the next
    // row's sums begin at index 15.
    const long long pitch = PL_Pitch8(width, 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * pitch;
        std::uint32_t* s = sums.data() + 3LL * y * width;
        for (int i = 0; i < 3 * width; ++i) s[i] += row[i];
    }
}

// Export of one kind: planes of `element` bytes, `count` planes of at least w x h elements.
HRESULT FdExport(const char* path, const std::uint8_t tag[16], int width, int height, std::uint8_t depth,
                 const std::uint8_t* const* planes, int count, std::size_t element)
{
    std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return E_INVALIDARG;
    std::uint8_t header[kFdHeaderBytes];
    std::memcpy(header, tag, 16);
    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    // Width and height go out lowest byte first whatever the machine's order: 1920 is stored as
    // hex 80 07 00 00.
    for (int i = 0; i < 4; ++i) {
        header[16 + i] = static_cast<std::uint8_t>(w >> (8 * i));
        header[20 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    header[24] = depth;
    std::size_t written = std::fwrite(header, 1, sizeof header, f);
    const std::size_t planeBytes = static_cast<std::size_t>(w) * h * element;
    for (int p = 0; p < count; ++p) written += std::fwrite(planes[p], 1, planeBytes, f);
    // Buffered bytes may reach the disk only at fclose, so a failed close counts as a failed
    // export even when the fwrite totals are right.
    const bool closed = std::fclose(f) == 0;
    return closed && written == sizeof header + planeBytes * count ? S_OK : E_FAIL;
}

// Reads a whole file of one kind into `payload` (count planes of w x h elements); nothing of
// the context is touched here, so a failed import leaves the old data as it was.
HRESULT FdReadFile(const char* path, const std::uint8_t tag[16], int width, int height, std::uint8_t depth, int count,
                   std::size_t element, std::vector<std::uint8_t>& payload)
{
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return E_INVALIDARG;
    std::uint8_t header[kFdHeaderBytes];
    HRESULT hr = S_OK;
    if (std::fread(header, 1, sizeof header, f) != sizeof header || std::memcmp(header, tag, 16) != 0) {
        hr = E_INVALIDARG;
    } else {
        std::uint32_t w = 0, h = 0;
        for (int i = 0; i < 4; ++i) {
            w |= static_cast<std::uint32_t>(header[16 + i]) << (8 * i);
            h |= static_cast<std::uint32_t>(header[20 + i]) << (8 * i);
        }
        const std::uint64_t bytes = std::uint64_t(w) * h * element * static_cast<std::uint64_t>(count);
        // The planes must be in the file before room is made for them: a header alone for a
        // large sensor had cost a frame's worth of memory before the read failed.
        struct stat st {};
        // The depth must match the current one, so a 12-bit file is refused while the context
        // works at 8 bits. A longer file passes, and its surplus is ignored.
        if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height) || header[24] != depth ||
            fstat(fileno(f), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < sizeof header + bytes) {
            hr = E_INVALIDARG;
        } else {
            payload.resize(static_cast<std::size_t>(bytes));
            if (std::fread(payload.data(), 1, payload.size(), f) != payload.size()) hr = E_INVALIDARG;
        }
    }
    std::fclose(f);
    return hr;
}

// Compares sample counts, not sides: 1000 x 2000 is accepted for a processed size of 2000 x 1000.
bool FdSizeAcceptable(const PLContext& c, int width, int height)
{
    return width > 0 && height > 0 &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= FdProcessedSamples(c);
}

// Writes the one-plane buffer whenever it is large enough and turns to the three planes otherwise.
// The mutex stays held while the file is written, so an import or a finishing push waits and
// cannot change the planes halfway.
HRESULT FdDfcExport(PLContext* c, const char* path, int width, int height, std::size_t element)
{
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->darkFieldMutex);
    if (!c->darkFieldPresent) return E_UNEXPECTED;
    if (!FdSizeAcceptable(*c, width, height)) return E_INVALIDARG;
    const std::size_t planeBytes = static_cast<std::size_t>(width) * height * element;
    const std::size_t stride = FdProcessedSamples(*c) * element;
    if (c->darkField1.size() >= planeBytes) {
        const std::uint8_t* plane = c->darkField1.data();
        return FdExport(path, kDfcFileTag, width, height, c->sampleBits, &plane, 1, element);
    }
    // The planes start a whole stride apart but the last needs only its own bytes: with a stride
    // of 100 and planes of 80, 2 * 100 + 80 = 280 bytes are enough.
    if (c->darkField3.size() < 2 * stride + planeBytes) return E_UNEXPECTED;
    const std::uint8_t* planes[3] = {c->darkField3.data(), c->darkField3.data() + stride,
                                     c->darkField3.data() + 2 * stride};
    return FdExport(path, kDfcFileTag, width, height, c->sampleBits, planes, 3, element);
}

HRESULT FdDfcImport(PLContext* c, const char* path, int width, int height, std::size_t element)
{
    if (!c) return E_UNEXPECTED;
    HRESULT result;
    {
        std::lock_guard lock(c->darkFieldMutex);
        if (c->pixelFormat >= 12) return E_UNEXPECTED;
        if (!FdSizeAcceptable(*c, width, height)) return E_INVALIDARG;
        const bool three = FdThreePlanes(c->pixelFormat);
        const int count = three ? 3 : 1;
        std::vector<std::uint8_t> payload;
        const HRESULT hr = FdReadFile(path, kDfcFileTag, width, height, c->sampleBits, count, element, payload);
        if (hr != S_OK) return hr;
        const std::size_t planeBytes = static_cast<std::size_t>(width) * height * element;
        const std::size_t stride = FdProcessedSamples(*c) * element;
        if (three) {
            // Planes are packed in the file and a stride apart in memory, so each is copied on its
            // own. If w x h is below the processed size, the rest of each plane stays as it was.
            if (c->darkField3.size() < 3 * stride) c->darkField3.assign(3 * stride, 0);
            for (int p = 0; p < 3; ++p)
                std::memcpy(c->darkField3.data() + p * stride, payload.data() + p * planeBytes, planeBytes);
            c->BuildHotPixelListRgb(width, height);
        } else {
            if (c->darkField1.size() < stride) c->darkField1.assign(stride, 0);
            std::memcpy(c->darkField1.data(), payload.data(), planeBytes);
            c->BuildHotPixelList(width, height);
        }
        // Must be worked out before the flag is set on the next line, or the answer would be
        // S_FALSE every time.
        result = c->darkFieldPresent ? S_FALSE : S_OK;
        c->darkFieldPresent = 1;
    }
    // Only new data is announced; replacing existing data returns S_FALSE without a call.
    if (result == S_OK && c->darkFieldHook.fn) c->darkFieldHook.fn(c->darkFieldHook.context);
    return result;
}

} // namespace

void PL_AccumulateFlatField(PLContext* c, const std::uint8_t* s, int w, int h) { FdAccumulateFlat(c, s, w, h); }
void PL_AccumulateFlatField16(PLContext* c, const std::uint16_t* s, int w, int h) { FdAccumulateFlat(c, s, w, h); }
void PL_AccumulateDarkField(PLContext* c, const std::uint8_t* s, int w, int h) { FdAccumulateDark(c, s, w, h); }
void PL_AccumulateDarkField16(PLContext* c, const std::uint16_t* s, int w, int h) { FdAccumulateDark(c, s, w, h); }

void PL_AccumulateFlatFieldRgb(PLContext* c, const std::uint8_t* pixels, int width, int height)
{
    if (!c || !pixels || width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(c->flatFieldMutex);
        const std::size_t n = 3 * static_cast<std::size_t>(width) * height;
        if (c->flatFieldSums.size() < n) c->flatFieldSums.assign(3 * FdPlaneSamples(*c, width, height), 0);
        FdAddRgb(c->flatFieldSums, pixels, width, height);
        if (++c->flatFieldCount >= c->flatFieldTarget) {
            PL_BuildFlatFieldRgb(c, width, height);
            c->flatFieldOnePush = 0;
        }
    }
    if (c->flatFieldHook.fn) c->flatFieldHook.fn(c->flatFieldHook.context);
}

void PL_AccumulateDarkFieldRgb(PLContext* c, const std::uint8_t* pixels, int width, int height)
{
    if (!c || !pixels || width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(c->darkFieldMutex);
        const std::size_t n = static_cast<std::size_t>(width) * height;
        if (c->darkFieldSums.size() < 3 * n) c->darkFieldSums.assign(3 * FdPlaneSamples(*c, width, height), 0);
        FdAddRgb(c->darkFieldSums, pixels, width, height);
        if (++c->darkFieldCount >= c->darkFieldTarget) {
            const std::size_t stride = FdProcessedSamples(*c);
            if (n > stride) return; // the three planes hold the processed size
            if (c->darkField3.size() < 3 * stride) c->darkField3.assign(3 * stride, 0);
            const std::uint32_t frames = c->darkFieldTarget ? c->darkFieldTarget : 1;
            // Sums run blue, green, red per pixel; the planes red, green, blue.
            for (std::size_t p = 0; p < n; ++p)
                for (int ch = 0; ch < 3; ++ch)
                    c->darkField3[(2 - ch) * stride + p] =
                        static_cast<std::uint8_t>(c->darkFieldSums[3 * p + ch] / frames);
            c->darkFieldPresent = 1;
            c->BuildHotPixelListRgb(width, height);
            c->darkFieldOnePush = 0;
        }
    }
    if (c->darkFieldHook.fn) c->darkFieldHook.fn(c->darkFieldHook.context);
}

// Two passes over the mosaic: totals per colour class, then a gain for each pixel against its own
// class's mean. Separate means keep the colour of the light out of the gains, so they even out
// shading without shifting the balance between colours.
void PL_BuildFlatField(PLContext* c, int width, int height)
{
    if (!c || width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (c->flatFieldSums.size() < n) return;
    // Doubles, because a class total outgrows 32 bits: 2 million pixels with sums of 4000 make
    // 8000000000.
    double total[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = BayerClassAt(static_cast<int>(c->bayerOrder), x, y);
            total[k] += c->flatFieldSums[static_cast<std::size_t>(y) * width + x];
            count[k] += 1;
        }
    // A total above 0 also shows that the class has at least one pixel, so the count FdGain
    // divides by cannot be 0.
    if (!(total[0] > 0 && total[1] > 0 && total[2] > 0)) return;
    if (c->flatFieldGain1.size() < n) c->flatFieldGain1.assign(FdPlaneSamples(*c, width, height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = BayerClassAt(static_cast<int>(c->bayerOrder), x, y);
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            c->flatFieldGain1[i] = FdGain(total[k], count[k], c->flatFieldSums[i]);
        }
    c->flatFieldPresent = 1;
}

void PL_BuildFlatFieldMono(PLContext* c, int width, int height)
{
    if (!c || width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (c->flatFieldSums.size() < n) return;
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) total += c->flatFieldSums[i];
    if (!(total > 0)) return;
    if (c->flatFieldGain1.size() < n) c->flatFieldGain1.assign(FdPlaneSamples(*c, width, height), 0);
    for (std::size_t i = 0; i < n; ++i)
        c->flatFieldGain1[i] = FdGain(total, static_cast<double>(n), c->flatFieldSums[i]);
    c->flatFieldPresent = 1;
}

void PL_BuildFlatFieldRgb(PLContext* c, int width, int height)
{
    if (!c || width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (c->flatFieldSums.size() < 3 * n) return;
    double total[3] = {0, 0, 0}; // blue, green, red as summed
    for (std::size_t p = 0; p < n; ++p)
        for (int ch = 0; ch < 3; ++ch) total[ch] += c->flatFieldSums[3 * p + ch];
    if (!(total[0] > 0 && total[1] > 0 && total[2] > 0)) return;
    const std::size_t stride = FdProcessedSamples(*c);
    if (n > stride) return; // the three planes hold the processed size
    if (c->flatFieldGain3.size() < 3 * stride) c->flatFieldGain3.assign(3 * stride, 0);
    // With a stride of 1000, pixel 7 has its blue sum at index 21 and its blue gain at 2007, and
    // its red sum at 23 and its red gain at 7.
    for (std::size_t p = 0; p < n; ++p)
        for (int ch = 0; ch < 3; ++ch)
            c->flatFieldGain3[(2 - ch) * stride + p] =
                FdGain(total[ch], static_cast<double>(n), c->flatFieldSums[3 * p + ch]);
    c->flatFieldPresent = 1;
}

// The last argument is the bytes per sample. It must fit the type the plane was built with, since
// darkField1 holds bare bytes.
HRESULT PL_DfcExport(PLContext* c, const char* path, int width, int height)
{
    return FdDfcExport(c, path, width, height, 1);
}
HRESULT PL_DfcExport16(PLContext* c, const char* path, int width, int height)
{
    return FdDfcExport(c, path, width, height, 2);
}
HRESULT PL_DfcImport(PLContext* c, const char* path, int width, int height)
{
    return FdDfcImport(c, path, width, height, 1);
}
HRESULT PL_DfcImport16(PLContext* c, const char* path, int width, int height)
{
    return FdDfcImport(c, path, width, height, 2);
}

HRESULT PL_FfcExport(PLContext* c, const char* path, int width, int height)
{
    if (!c) return E_UNEXPECTED;
    std::lock_guard lock(c->flatFieldMutex);
    if (!c->flatFieldPresent) return E_UNEXPECTED;
    if (!FdSizeAcceptable(*c, width, height)) return E_INVALIDARG;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (c->flatFieldGain1.size() >= n) {
        const auto* plane = reinterpret_cast<const std::uint8_t*>(c->flatFieldGain1.data());
        return FdExport(path, kFfcFileTag, width, height, c->sampleBits, &plane, 1, 4);
    }
    const std::size_t stride = FdProcessedSamples(*c);
    if (c->flatFieldGain3.size() < 2 * stride + n) return E_UNEXPECTED;
    const auto* base = reinterpret_cast<const std::uint8_t*>(c->flatFieldGain3.data());
    // base points to bytes, so the strides are scaled by hand: with 1000 gains per plane the
    // planes begin at bytes 0, 4000 and 8000.
    const std::uint8_t* planes[3] = {base, base + 4 * stride, base + 8 * stride};
    return FdExport(path, kFfcFileTag, width, height, c->sampleBits, planes, 3, 4);
}

HRESULT PL_FfcImport(PLContext* c, const char* path, int width, int height)
{
    if (!c) return E_UNEXPECTED;
    HRESULT result;
    {
        std::lock_guard lock(c->flatFieldMutex);
        if (c->pixelFormat >= 12) return E_UNEXPECTED;
        if (!FdSizeAcceptable(*c, width, height)) return E_INVALIDARG;
        const bool three = FdThreePlanes(c->pixelFormat);
        const int count = three ? 3 : 1;
        std::vector<std::uint8_t> payload;
        const HRESULT hr = FdReadFile(path, kFfcFileTag, width, height, c->sampleBits, count, 4, payload);
        if (hr != S_OK) return hr;
        const std::size_t n = static_cast<std::size_t>(width) * height;
        const std::size_t stride = FdProcessedSamples(*c);
        std::vector<std::uint32_t>& target = three ? c->flatFieldGain3 : c->flatFieldGain1;
        if (target.size() < count * stride) target.assign(count * stride, 0);
        // Gains are put together byte by byte, lowest first, which needs no alignment: hex 00 00
        // 02 00 becomes 0x00020000, a gain of 2.0.
        for (int p = 0; p < count; ++p) {
            const std::uint8_t* src = payload.data() + p * n * 4;
            for (std::size_t i = 0; i < n; ++i)
                target[p * stride + i] = static_cast<std::uint32_t>(src[4 * i]) |
                                         (static_cast<std::uint32_t>(src[4 * i + 1]) << 8) |
                                         (static_cast<std::uint32_t>(src[4 * i + 2]) << 16) |
                                         (static_cast<std::uint32_t>(src[4 * i + 3]) << 24);
        }
        result = c->flatFieldPresent ? S_FALSE : S_OK;
        c->flatFieldPresent = 1;
    }
    if (result == S_OK && c->flatFieldHook.fn) c->flatFieldHook.fn(c->flatFieldHook.context);
    return result;
}
