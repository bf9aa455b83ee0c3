// The image-file layer against OpenCV on the same files: opening a 4000 x 3000 JPEG
// (ratio graviel / imread, target at most 1.15), the reduced preview against the full open
// (speed-up, target at least 3) and writing a PNG (ratio graviel / imwrite at the same
// compression level, target at most 1.15). Each iteration times both sides alternately.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

#include "SideBySide.h"
#include "graviel/FitsCodec.h"
#include "graviel/Graviel.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// One picture held in two forms, a packed DIB and a cv::Mat, plus the paths both libraries use.
// Each path is kept narrow for OpenCV and wide for the layer. The constructor writes only the
// JPEG; the PNG path stays empty on disk until the save benchmark runs.
struct BenchFiles {
    std::string dir;
    std::wstring jpegW, pngW;
    std::string jpeg, png;
    PackedDib image = nullptr;
    cv::Mat mat;
    BenchFiles()
    {
        // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/graviel-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        jpeg = dir + "/photo.jpg";
        png = dir + "/photo.png";
        // Widening char by char is right only for ASCII, which this path is.
        jpegW = std::wstring(jpeg.begin(), jpeg.end());
        pngW = std::wstring(png.begin(), png.end());
        // A smooth picture with noise: compresses like a photograph.
        image = DibAllocate(kWidth, kHeight, 24);
        // A row is 4000 * 3 = 12000 bytes, already a multiple of four, so there is no padding and
        // the size comes to 36,000,000.
        image->biSizeImage = static_cast<DWORD>(DibRowStride(image) * kHeight);
        // A fixed seed gives the same noise, and so the same file to decode, on every run.
        std::mt19937 rng(7);
        for (int r = 0; r < kHeight; ++r) {
            BYTE* row = DibStoredRow(image, r);
            for (int x = 0; x < kWidth; ++x) {
                // Each ramp climbs to 249 at the far edge (3999 / 16, 2999 / 12, 6998 / 28), so
                // noise of 7 makes 256 and the mask wraps it to 0. A larger picture would wrap
                // over whole bands and compress differently.
                row[3 * x] = static_cast<BYTE>((x / 16 + (rng() & 7)) & 0xFF);
                row[3 * x + 1] = static_cast<BYTE>((r / 12 + (rng() & 7)) & 0xFF);
                row[3 * x + 2] = static_cast<BYTE>(((x + r) / 28 + (rng() & 7)) & 0xFF);
            }
        }
        mat = cv::Mat(kHeight, kWidth, CV_8UC3);
        // The DIB stores its bottom row first and the matrix its top row first, so matrix row 0
        // takes stored row 2999. Both keep samples in blue, green, red order, so a plain copy of
        // the pixel bytes is enough.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(mat.ptr(y), DibStoredRow(image, kHeight - 1 - y), static_cast<std::size_t>(kWidth) * 3);
        cv::imwrite(jpeg, mat, {cv::IMWRITE_JPEG_QUALITY, 90});
    }
    // rmdir removes only an empty directory, so both files have to go first. Removing the PNG
    // simply fails when the save benchmark was filtered out.
    ~BenchFiles()
    {
        std::remove(jpeg.c_str());
        std::remove(png.c_str());
        rmdir(dir.c_str());
        std::free(image);
    }
};

BenchFiles& Files()
{
    // Built on the first call and shared by the three benchmarks that use it. They call Files()
    // before their timing starts, so making the picture is not measured.
    static BenchFiles files;
    return files;
}

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs both sides once per iteration but reports only ours as the iteration time; the baseline
// shows up in the counters alone.
void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& base,
             const char* counter)
{
    double a = 0, b = 0;
    for (auto _ : state) {
        const double t = Seconds(ours);
        state.SetIterationTime(t);
        a += t;
        b += Seconds(base);
    }
    // A ratio of totals, not a mean of ratios: over 10 iterations, 300 ms against 250 ms gives
    // 1.2, with baseline_ms at 25.
    state.counters[counter] = a / b;
    state.counters["baseline_ms"] = b * 1000.0 / static_cast<double>(state.iterations());
}

// Each side also releases its picture inside the timed call, the matrix through its destructor, so
// allocation and freeing count equally.
void BM_OpenJpeg_vs_imread(benchmark::State& state)
{
    BenchFiles& f = Files();
    Compare(
        state,
        [&] {
            PackedDib d = Graviel_Open(f.jpegW.c_str(), nullptr);
            benchmark::DoNotOptimize(d);
            Graviel_Free(d);
        },
        [&] {
            cv::Mat m = cv::imread(f.jpeg, cv::IMREAD_UNCHANGED);
            benchmark::DoNotOptimize(m.data);
        },
        "ratio");
}

void BM_OpenJpegReduced_vs_full(benchmark::State& state)
{
    BenchFiles& f = Files();
    Compare(
        state,
        [&] {
            // Zeroed anew each run, so no open starts from values an earlier call left behind.
            ImageInfo info{};
            info.reduced = 1;
            PackedDib d = Graviel_Open(f.jpegW.c_str(), &info);
            benchmark::DoNotOptimize(d);
            Graviel_Free(d);
        },
        [&] {
            PackedDib d = Graviel_Open(f.jpegW.c_str(), nullptr);
            benchmark::DoNotOptimize(d);
            Graviel_Free(d);
        },
        "reduced_over_full"); // target at most 1/3
}

void BM_SavePng_vs_imwrite(benchmark::State& state)
{
    BenchFiles& f = Files();
    // The level comes from the layer's own PNG default, so imwrite is asked for the same
    // compression effort. Both sides write the same path, each replacing the other's file.
    const int level = iopt_builtin_default(GRAVIEL_PNG).value;
    Compare(
        state, [&] { Graviel_Save(f.pngW.c_str(), f.image, nullptr); },
        [&] {
            cv::imwrite(f.png, f.mat, {cv::IMWRITE_PNG_COMPRESSION, level});
        },
        "ratio");
}

// A 20 MP FITS file (5472 x 3648, 16-bit grey) decoded through the program's road, where the
// compression library runs in a child process, against the same decoding in this process
// (vs_in_process; target under 1.3).
void BM_FitsChild_vs_in_process(benchmark::State& state)
{
    constexpr int w = 5472, h = 3648;
    cv::Mat picture(h, w, CV_16UC1);
    std::mt19937 rng(11);
    // The largest sample is 5471 * 7 + 3647 * 3 + 255 = 49493, so the 16-bit cast never wraps.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>((x * 7 + y * 3) + (rng() & 255));
    std::vector<std::uint8_t> file;
    // A set key in the result means failure, here and in the decoders below.
    if (graviel::fitscodec::Encode(picture, file).key) {
        state.SkipWithError("the FITS file could not be made");
        return;
    }
    sidebyside::Compare(
        state, "in_process",
        [&] {
            // The output starts empty on both sides, so each decode pays for its own picture.
            cv::Mat out;
            if (graviel::fitscodec::Decode(file, std::uint64_t(1) << 28, out).key) std::abort();
        },
        [&] {
            cv::Mat out;
            if (graviel::fitscodec::DecodeInProcess(file, std::uint64_t(1) << 28, out).key) std::abort();
        },
        {9, {}});
}

// A 20 MP picture (5472 x 3648, colour; 16-bit too where the coding has it) opened through
// the layer against cv::imread of the same file, alternating A B B A: uncompressed and LZW
// TIFF, PNG and JPEG. Target vs_imread at most 1.5. Both sides make a new picture each run.
struct OpenRow {
    // An empty path marks a file that could not be written; callers must test it before opening.
    std::string path;
    std::wstring wide;
};

// Writes a generated picture and returns its paths. The extension in the name picks OpenCV's
// encoder, and the caller removes the file.
OpenRow MakeOpenFile(const char* name, int depth, const std::vector<int>& params, int channels = 3)
{
    constexpr int w = 5472, h = 3648;
    // Made once and shared by every file, so names must differ if two files are to exist together.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/graviel-open-bench-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    cv::Mat picture(h, w, CV_MAKETYPE(depth, channels));
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Braced initialisers run left to right, so the three noise draws fall in a fixed
            // order and are taken even when fewer channels are stored. The fourth value, used as
            // alpha, runs from 200 to 231 without noise.
            const unsigned v[4] = {
                static_cast<unsigned>(x / 16 + (rng() & 7)), static_cast<unsigned>(y / 12 + (rng() & 7)),
                static_cast<unsigned>((x + y) / 28 + (rng() & 7)), static_cast<unsigned>(200 + (x & 31))};
            for (int c = 0; c < channels; ++c) {
                // At 8 bits the ramp wraps: the top value 341 + 7 = 348 is stored as 92. At 16
                // bits it is spread by 181 to at most 62988, which fits.
                if (depth == CV_8U)
                    picture.ptr<std::uint8_t>(y)[channels * x + c] = static_cast<std::uint8_t>(v[c] & 0xFF);
                else
                    picture.ptr<std::uint16_t>(y)[channels * x + c] = static_cast<std::uint16_t>((v[c] * 181) & 0xFFFF);
            }
        }
    OpenRow row;
    row.path = dir + "/" + name;
    row.wide = std::wstring(row.path.begin(), row.path.end());
    if (!cv::imwrite(row.path, picture, params)) row.path.clear();
    return row;
}

void OpenVsImread(benchmark::State& state, const char* name, int depth, const std::vector<int>& params,
                  int channels = 3)
{
    const OpenRow f = MakeOpenFile(name, depth, params, channels);
    if (f.path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    // A failed open aborts, since a quick failure would otherwise be timed as a fast decode.
    sidebyside::Compare(
        state, "imread",
        [&] {
            PackedDib d = Graviel_Open(f.wide.c_str(), nullptr);
            if (!d) std::abort();
            Graviel_Free(d);
        },
        [&] {
            cv::Mat m = cv::imread(f.path, cv::IMREAD_UNCHANGED);
            if (m.empty()) std::abort();
        },
        {9, {}});
    std::remove(f.path.c_str());
}

// 1 and 5 are TIFF's own compression codes for none and LZW.
void BM_OpenTiff8_vs_imread(benchmark::State& s) { OpenVsImread(s, "8.tif", CV_8U, {cv::IMWRITE_TIFF_COMPRESSION, 1}); }
void BM_OpenTiff16_vs_imread(benchmark::State& s)
{
    OpenVsImread(s, "16.tif", CV_16U, {cv::IMWRITE_TIFF_COMPRESSION, 1});
}
void BM_OpenTiffLzw8_vs_imread(benchmark::State& s)
{
    OpenVsImread(s, "8l.tif", CV_8U, {cv::IMWRITE_TIFF_COMPRESSION, 5});
}
void BM_OpenTiffLzw16_vs_imread(benchmark::State& s)
{
    OpenVsImread(s, "16l.tif", CV_16U, {cv::IMWRITE_TIFF_COMPRESSION, 5});
}
// PNG is lossless, so the level (0 to 9) alters the file's size and the decoding work but not the
// pixels.
void BM_OpenPng8_vs_imread(benchmark::State& s) { OpenVsImread(s, "8.png", CV_8U, {cv::IMWRITE_PNG_COMPRESSION, 3}); }
void BM_OpenPng16_vs_imread(benchmark::State& s)
{
    OpenVsImread(s, "16.png", CV_16U, {cv::IMWRITE_PNG_COMPRESSION, 3});
}
// 16-bit grey, which the layer opens as 48-bit colour (the grey in all three samples): against
// imread of the file then cv::cvtColor to three channels, the same result (vs_imread_bgr, the
// row's reading), and against imread alone, which stops at one channel (vs_imread).
void BM_OpenPngGrey16_vs_imread(benchmark::State& state)
{
    // With one channel only the horizontal ramp v[0] is stored.
    const OpenRow f = MakeOpenFile("g16.png", CV_16U, {cv::IMWRITE_PNG_COMPRESSION, 3}, 1);
    if (f.path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    sidebyside::Options o;
    o.runs = 9;
    sidebyside::CompareMany(
        state,
        [&] {
            PackedDib d = Graviel_Open(f.wide.c_str(), nullptr);
            // 48 bits is three 16-bit samples. The check makes sure the grey really was expanded,
            // as otherwise the bgr baseline would be doing more work than ours.
            if (!d || d->biBitCount != 48) std::abort();
            Graviel_Free(d);
        },
        {{"imread_bgr",
          [&] {
              const cv::Mat m = cv::imread(f.path, cv::IMREAD_UNCHANGED);
              // The file must come back as one channel, or the conversion to three would not be
              // the work being measured.
              if (m.empty() || m.channels() != 1) std::abort();
              cv::Mat bgr;
              cv::cvtColor(m, bgr, cv::COLOR_GRAY2BGR);
              benchmark::DoNotOptimize(bgr.data);
          }},
         {"imread",
          [&] {
              const cv::Mat m = cv::imread(f.path, cv::IMREAD_UNCHANGED);
              if (m.empty()) std::abort();
          }}},
        o);
    std::remove(f.path.c_str());
}
// Colour with alpha (dropped), the same size.
void BM_OpenPngAlpha8_vs_imread(benchmark::State& s)
{
    // IMREAD_UNCHANGED keeps the fourth channel, so the baseline's matrix holds four samples a
    // pixel.
    OpenVsImread(s, "a8.png", CV_8U, {cv::IMWRITE_PNG_COMPRESSION, 3}, 4);
}
void BM_OpenPngAlpha16_vs_imread(benchmark::State& s)
{
    OpenVsImread(s, "a16.png", CV_16U, {cv::IMWRITE_PNG_COMPRESSION, 3}, 4);
}
void BM_OpenJpeg20MP_vs_imread(benchmark::State& s) { OpenVsImread(s, "8.jpg", CV_8U, {cv::IMWRITE_JPEG_QUALITY, 90}); }

} // namespace

// The functions registered with one iteration have no state loop of their own; the repeats come
// from the run count handed to sidebyside.
BENCHMARK(BM_OpenTiff8_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTiff16_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTiffLzw8_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTiffLzw16_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPng8_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPng16_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPngGrey16_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPngAlpha8_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPngAlpha16_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenJpeg20MP_vs_imread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsChild_vs_in_process)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// These three loop over the state in the local Compare, so the benchmark library chooses the
// iteration count from the minimum time. They take longer than the reported time suggests, because
// the baseline runs in every iteration too.
BENCHMARK(BM_OpenJpeg_vs_imread)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenJpegReduced_vs_full)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SavePng_vs_imwrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
