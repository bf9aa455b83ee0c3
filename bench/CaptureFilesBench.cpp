// Capture files at 4096 x 2160: a 12-bit RGGB SER frame read and demosaiced against pread of
// its bytes plus the same demosaic; a 16-bit mosaic FITS read against fits_read_pix plus the
// demosaic; a 48-bit picture written as FITS against fits_write_img of the same planes, both
// synced in the same folder. vs_<anchor> = ours / anchor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "CaptureFilesAnchors.h"
#include "SideBySide.h"
#include "SimdLabel.h"
#include "dialogs/FitsFile.h"
#include "dialogs/SerFile.h"
#include "zarvix.h"

namespace fs = std::filesystem;

namespace {
constexpr int W = 4096, H = 2160;

fs::path Folder()
{
    // Built on the first call only, so the benchmarks share one path; the process id keeps runs at
    // the same time apart.
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("bench-capture-files-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

std::vector<std::uint16_t> Samples()
{
    std::vector<std::uint16_t> s(std::size_t(W) * H);
    // The fixed seed gives the same samples on each call, and the mask keeps them within 12 bits,
    // 0 to 4095.
    std::mt19937 rng(3);
    for (auto& v : s) v = static_cast<std::uint16_t>(rng() & 0xFFF);
    return s;
}

void BM_SerReadFrame(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    // The same function the anchor calls directly, so that neither side gains from a different
    // demosaic.
    DeBayerV2Export = &Zarvix_deBayerV2;
    const fs::path path = Folder() / "bench.ser";
    {
        std::vector<std::uint8_t> header(178, 0);
        std::memcpy(header.data(), "LUCAM-RECORDER", 14);
        // Seven 32-bit fields, lowest byte first, right after the 14-byte signature. The width is
        // field 3: 4096 is 0x1000, so bytes 26 to 29 become 00 10 00 00. The fields end before
        // byte 42 and the rest of the header stays zero.
        const std::uint32_t fields[] = {0, 8, 0, W, H, 12, 2};
        for (int i = 0; i < 7; ++i)
            for (int b = 0; b < 4; ++b) header[14 + 4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 178);
        const auto s = Samples();
        for (int f = 0; f < 2; ++f) out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
    }
    SerFile file;
    SerOpen(path.wstring().c_str(), &file);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<std::uint16_t> raw(std::size_t(W) * H);
    PackedDib picture = DibAllocate(W, H, 48);
    sidebyside::Compare(
        state, "pread_demosaic", [&] { std::free(SerReadFrame(&file, ~1)); },
        [&] {
            // The anchor allocates its output as ours does.
            PackedDib out = DibAllocate(W, H, 48);
            std::vector<std::uint16_t> in(raw.size());
            // Skips the header and one whole frame of 4096 x 2160 x 2 = 17694720 bytes, so the
            // read starts at byte 17694898, the second frame.
            [[maybe_unused]] const ssize_t n = ::pread(fd, in.data(), in.size() * 2, 178 + off_t(in.size()) * 2);
            // 0x42474752 spells RGGB from its lowest byte up: 0x52, 0x47, 0x47, 0x42.
            Zarvix_deBayerV2(0x42474752, W, H, in.data(), DibPixels(out), 12, 48);
            std::free(out);
        });
    std::free(picture);
    ::close(fd);
    SerClose(&file);
}
BENCHMARK(BM_SerReadFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadFitsImage(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    DeBayerV2Export = &Zarvix_deBayerV2;
    const fs::path path = Folder() / "mosaic.fits";
    // The samples follow the 40-byte header directly. A row is 4096 x 2 = 8192 bytes, a multiple
    // of four, so rows need no padding and one memcpy fills them all.
    std::vector<std::uint8_t> block(40 + std::size_t(W) * H * 2);
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    hdr->biSize = 40;
    hdr->biWidth = W;
    hdr->biHeight = H;
    hdr->biBitCount = 16;
    hdr->biCompression = MakeFourCC("RGGB");
    const auto s = Samples();
    std::memcpy(block.data() + 40, s.data(), s.size() * 2);
    // Written once before the timing, so only reading is measured.
    WriteFitsBayer(path.wstring().c_str(), hdr, false, {}, 0, false);
    sidebyside::Compare(
        state, "fits_read_pix_demosaic", [&] { std::free(ReadFitsImage(path.wstring().c_str())); },
        [&] {
            // Starts empty on each run, so the anchor pays for its buffer inside the timing.
            std::vector<std::uint16_t> in;
            capturefilesbench::ReadFitsPixels(path.string(), in);
            PackedDib out = DibAllocate(W, H, 48);
            Zarvix_deBayerV2(MakeFourCC("RGGB"), W, H, in.data(), DibPixels(out), 16, 48);
            std::free(out);
        },
        {5, {}});
}
BENCHMARK(BM_ReadFitsImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteFitsImage(benchmark::State& state)
{
    PackedDib picture = DibAllocate(W, H, 48);
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < DibRowStride(picture) * H; ++i) DibPixels(picture)[i] = static_cast<BYTE>(rng());
    // Three whole planes one after another, the order in which fits_write_img fills a width x
    // height x 3 image. They are made before the timing, so the anchor writes ready planes.
    std::vector<std::uint16_t> planes(std::size_t(W) * H * 3);
    for (auto& v : planes) v = static_cast<std::uint16_t>(rng());
    const fs::path ours = Folder() / "ours.fits", theirs = Folder() / "theirs.fits";
    sidebyside::Compare(
        state, "fits_write_img", [&] { WriteFitsImage(ours.wstring().c_str(), picture, false, {}, 0); },
        [&] { capturefilesbench::WriteFitsPlanes(theirs.string(), planes, W, H); }, {5, {}});
    std::free(picture);
    // Folder() creates the directory once per process and would return a missing path after this,
    // so this benchmark has to stay the last one that uses it.
    fs::remove_all(Folder());
}
BENCHMARK(BM_WriteFitsImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
