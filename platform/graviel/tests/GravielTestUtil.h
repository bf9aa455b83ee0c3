// Images and files made in the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graviel/Graviel.h"
#include "win/PackedDib.h"

namespace gvtest {

// Frees with std::free because the blocks come from the C allocator, as the calloc in MakeRaw
// shows; delete would not match it.
struct DibDeleter {
    void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibDeleter>;

// Takes over the block, so the caller must not free it again. A null image gives an empty DibPtr,
// which lets tests wrap the result of an open call before checking it.
inline DibPtr Own(PackedDib dib) { return DibPtr(dib); }

// 8-bit grey with 256 grey entries, a pattern that uses every level.
inline DibPtr MakeGrey8(int w, int h, unsigned seed = 1)
{
    PackedDib d = DibAllocate(w, h, 8, 256);
    RGBQUAD* t = DibColorTable(d);
    // Entry i is grey level i, so a pixel's index is also its brightness.
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::mt19937 rng(seed);
    // The mask wraps the sum into a byte: x = 10, r = 20 and noise 5 give 70 + 260 + 5 = 335,
    // stored as 79. The fixed seed repeats the same noise on each run.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) DibStoredRow(d, r)[x] = BYTE((x * 7 + r * 13 + (rng() & 15)) & 0xFF);
    // Counts the row padding too; ExpectTrustworthy holds returned images to the same formula.
    d->biSizeImage = DWORD(DibRowStride(d) * h);
    return Own(d);
}

// A smooth colour picture with a little noise (JPEG-friendly) or pure noise.
inline DibPtr MakeRgb24(int w, int h, bool smooth = false, unsigned seed = 2)
{
    PackedDib d = DibAllocate(w, h, 24, 0);
    std::mt19937 rng(seed);
    for (int r = 0; r < h; ++r) {
        BYTE* row = DibStoredRow(d, r);
        for (int x = 0; x < w; ++x) {
            if (smooth) {
                // The ramps stay within a byte because x < w and r < h: at w = 40 the last column
                // gets 39 * 255 / 40 = 248. The third channel only wavers between 128 and 132.
                row[3 * x] = BYTE(x * 255 / w);
                row[3 * x + 1] = BYTE(r * 255 / h);
                row[3 * x + 2] = BYTE(128 + (rng() % 5));
            } else {
                row[3 * x] = BYTE(rng());
                row[3 * x + 1] = BYTE(rng());
                row[3 * x + 2] = BYTE(rng());
            }
        }
    }
    d->biSizeImage = DWORD(DibRowStride(d) * h);
    return Own(d);
}

inline DibPtr MakeDeep(int w, int h, int bits = 48, unsigned seed = 3)
{
    PackedDib d = DibAllocate(w, h, bits, 0);
    std::mt19937 rng(seed);
    // A sample takes two bytes whatever the bit count; bits only limits the values. The modulus
    // below is maxv + 1 so that the maximum itself can occur.
    const unsigned maxv = DibChannelMax(bits);
    for (int r = 0; r < h; ++r) {
        auto* row = reinterpret_cast<std::uint16_t*>(DibStoredRow(d, r));
        for (int x = 0; x < 3 * w; ++x) row[x] = std::uint16_t(rng() % (maxv + 1));
    }
    d->biSizeImage = DWORD(DibRowStride(d) * h);
    return Own(d);
}

// The array of five takes exactly four characters and their terminator, checked at compile time.
// The first character lands in the lowest byte: "RGGB" becomes 0x42474752. The BYTE casts keep a
// negative char from spilling into the higher bytes.
constexpr DWORD Fcc(const char (&s)[5])
{
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

// A raw frame: header then width x height samples (top row first), 1 or 2 bytes each.
// sample(x, y) gives each sample's value.
template <class F> DibPtr MakeRaw(int w, int h, const char (&fourcc)[5], int bits, F sample)
{
    const int bytes = bits > 8 ? 2 : 1;
    // calloc leaves the header fields not set below at zero. There is no colour table and no row
    // padding, so the samples start at byte 40 and sample (x, y) has index y * w + x.
    auto* d = static_cast<PackedDib>(std::calloc(1, 40 + std::size_t(w) * h * bytes));
    d->biSize = 40;
    d->biWidth = w;
    d->biHeight = h;
    d->biPlanes = 1;
    d->biBitCount = WORD(bits);
    d->biCompression = Fcc(fourcc);
    d->biSizeImage = DWORD(w * h * bytes);
    auto* p = reinterpret_cast<BYTE*>(d) + 40;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned v = sample(x, y);
            if (bytes == 1)
                p[y * w + x] = BYTE(v);
            else
                reinterpret_cast<std::uint16_t*>(p)[y * w + x] = std::uint16_t(v);
        }
    return Own(d);
}

// A flat scene of one colour as a sensor with the given filter order would see it.
inline DibPtr MakeFlatRaw(int w, int h, const char (&fourcc)[5], int bits, unsigned r, unsigned g, unsigned b)
{
    return MakeRaw(w, h, fourcc, bits, [&](int x, int y) {
        // The four letters are the 2 x 2 filter tile read row by row: with "GBRG", x = 0 and y = 1
        // give index 2, which is 'R'. Any letter other than R or G takes b, so for "YYYY" the last
        // argument is the grey level.
        const char c = fourcc[(y & 1) * 2 + (x & 1)];
        return c == 'R' ? r : c == 'G' ? g : b;
    });
}

// The image's pixels as the picture shows them, compared row by row (padding excluded).
inline bool SamePixels(ConstPackedDib a, ConstPackedDib b)
{
    // Must come first: equal sizes and depths are what allow one byte count to serve for both
    // images below.
    if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount) return false;
    // Bytes that hold pixels, rounded up: 41 pixels stored in 24 bits use 123, and whatever pads
    // the row after them is ignored.
    const std::size_t used = (std::size_t(a->biWidth) * DibStorageBits(a->biBitCount) + 7) / 8;
    for (int r = 0; r < a->biHeight; ++r)
        if (std::memcmp(DibStoredRow(a, r), DibStoredRow(b, r), used) != 0) return false;
    return true;
}

// Both images must be 24-bit and of the same size, because the dimensions of a drive the reads
// from both. A mean square error of 4 gives about 42.1 dB.
inline double Psnr24(ConstPackedDib a, ConstPackedDib b)
{
    double se = 0;
    std::size_t n = 0;
    for (int r = 0; r < a->biHeight; ++r)
        for (int x = 0; x < 3 * a->biWidth; ++x) {
            const double d = double(DibStoredRow(a, r)[x]) - double(DibStoredRow(b, r)[x]);
            se += d * d;
            ++n;
        }
    const double mse = se / double(n);
    // Identical images would divide by zero, so 99 stands for a perfect match.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Header and block agree: what every returned image must satisfy.
inline void ExpectTrustworthy(ConstPackedDib d)
{
    // A failed ASSERT leaves only this function, and the caller carries on.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->biSize, 40u);
    EXPECT_EQ(d->biPlanes, 1);
    EXPECT_TRUE(DibHeaderValid(d));
    EXPECT_EQ(d->biSizeImage, DibRowStride(d) * std::size_t(d->biHeight));
    EXPECT_TRUE(d->biBitCount == 8 || d->biBitCount == 24 || (d->biBitCount >= 30 && d->biBitCount <= 48));
    // Grey images must state their 256 entries outright, although 0 would mean the same in a DIB
    // header.
    if (d->biBitCount == 8) {
        EXPECT_EQ(d->biClrUsed, 256u);
    }
}

// A folder of its own for each object, deleted with its contents by the destructor, so it has to
// outlive the use of its files. File gives wide paths for the Graviel calls, Narrow the same paths
// as bytes for the standard streams.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/graviel-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence the writable array.
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::wstring File(const std::string& name) const
    {
        const std::string p = path_ + "/" + name;
        std::wstring w;
        // Test names are UTF-8; widen them code point by code point.
        for (std::size_t i = 0; i < p.size();) {
            unsigned char c = p[i];
            unsigned cp = c;
            int n = 1;
            // Lead bytes are tested from the highest down, since a four-byte lead is also above
            // 0xC0. For 0xC3 0xA9 the lead leaves 3 and the next byte adds 0x29, giving 0xE9.
            // Names must be well-formed, as the continuation bytes are not checked.
            if (c >= 0xF0) {
                cp = c & 7;
                n = 4;
            } else if (c >= 0xE0) {
                cp = c & 15;
                n = 3;
            } else if (c >= 0xC0) {
                cp = c & 31;
                n = 2;
            }
            for (int k = 1; k < n; ++k) cp = cp << 6 | (p[i + k] & 0x3F);
            w.push_back(wchar_t(cp));
            i += n;
        }
        return w;
    }
    std::string Narrow(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A file that cannot be opened reads as an empty vector.
inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Turns characters from 0x80 up into a question mark, so the result suits test messages and not
// paths.
inline std::string Utf8(const wchar_t* w)
{
    std::string s;
    for (; *w; ++w) {
        unsigned c = unsigned(*w);
        if (c < 0x80)
            s += char(c);
        else
            s += '?';
    }
    return s;
}

} // namespace gvtest

namespace gvtest {

// How far the process's resident peak rose while fn ran, in bytes (the kernel's high-water
// mark is reset first). -1 when this kernel does not let a process reset it.
template <class F> std::int64_t PeakGrowth(F&& fn)
{
    auto status = [](const char* key) -> std::int64_t {
        std::ifstream f("/proc/self/status");
        std::string line;
        // The kernel gives these values in kB after the key, hence the factor 1024.
        while (std::getline(f, line))
            if (line.rfind(key, 0) == 0) return std::strtoll(line.c_str() + std::strlen(key), nullptr, 10) * 1024;
        return -1;
    };
    {
        // Writing 5 sets the peak back to the present resident size. The stream buffers, so only
        // the flush tells whether the kernel accepted it.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return -1;
    }
    const std::int64_t before = status("VmRSS:");
    fn();
    const std::int64_t peak = status("VmHWM:");
    return before < 0 || peak < 0 ? -1 : std::max<std::int64_t>(0, peak - before);
}

} // namespace gvtest

namespace gvtest {

// A small valid file of every format the layer reads, with layer block and metadata where the
// format carries them: the seeds of the mutation tests.
struct SampleFile {
    // Not copied, so it must outlive the struct; the tests use string literals.
    const char* name;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<SampleFile> MakeSampleFiles(const TempDir& dir)
{
    auto rgb = MakeRgb24(40, 36, true);
    auto grey = MakeGrey8(40, 36);
    auto deep = MakeDeep(40, 36);
    auto deep12 = MakeDeep(40, 36, 36);
    auto raw = MakeFlatRaw(40, 36, "GBRG", 12, 4000, 100, 50);
    std::vector<std::uint8_t> block(3000);
    // 31 is odd, so the bytes run through all 256 values before repeating, and a shifted or cut
    // block would differ from the original.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 31);
    ImageInfo meta{};
    std::strcpy(meta.model, "Fuzz camera");
    std::strcpy(meta.comment, "metadata to break");
    meta.gain = 7;
    meta.latitude = 123;
    // Copies of meta share this pointer, so block has to stay alive until the last save.
    meta.layerData = block.data();
    meta.layerSize = std::uint32_t(block.size());
    struct Made {
        const char* name;
        ConstPackedDib image;
        bool extras;
    } made[] = {{"a.bmp", grey.get(), false},  {"a.jpg", rgb.get(), true},      {"a.png", deep.get(), true},
                {"b.png", deep12.get(), true}, {"a.tif", rgb.get(), true},      {"b.tif", deep12.get(), true},
                {"a.webp", rgb.get(), true},   {"a.jp2", rgb.get(), false},     {"a.ppm", deep.get(), false},
                {"a.fits", rgb.get(), false},  {"b.fits", deep12.get(), false}, {"a.dng", raw.get(), true}};
    std::vector<SampleFile> samples;
    for (const Made& m : made) {
        // Each save gets a fresh copy, so an error text left by one cannot show up in the next.
        // The format stays 0 and the name's extension decides.
        ImageInfo si = m.extras ? meta : ImageInfo{};
        EXPECT_NE(Graviel_Save(dir.File(m.name).c_str(), m.image, &si), 0) << m.name << Utf8(si.errorText);
        samples.push_back({m.name, ReadFile(dir.Narrow(m.name))});
    }
    return samples;
}

} // namespace gvtest
