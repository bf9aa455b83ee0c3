// Native transfer's conversion of scanner frames into the packed bitmap (an A4 page at
// 300 dpi) against memcpy of the same bitmap bytes, side by side (vs_memcpy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "twain/SaneImage.h"

namespace {

constexpr int Width = 2480, Height = 3508;

// Builds one synthetic scanner frame whose rows lie back to back in one buffer. The fill is
// pseudo-random but repeatable, so every run converts the same bytes, and the format goes into the
// seed so that the red, green and blue passes differ.
twain::SaneFrame MakeFrame(SANE_Frame format, int depth)
{
    twain::SaneFrame f;
    const int channels = format == SANE_FRAME_RGB ? 3 : 1;
    f.params.format = format;
    f.params.depth = depth;
    f.params.pixels_per_line = Width;
    f.params.lines = Height;
    // Rounds the row up to whole bytes: 1 bit grey gives (2480 + 7) / 8 = 310, 8 bit RGB gives
    // 7440 and 16 bit RGB 14880.
    f.params.bytes_per_line = (Width * channels * depth + 7) / 8;
    // Red and green are each followed by another pass, so only blue closes a three-pass image; RGB
    // and grey frames stand alone.
    f.params.last_frame = format == SANE_FRAME_RGB || format == SANE_FRAME_GRAY || format == SANE_FRAME_BLUE;
    f.lines = Height;
    f.rows.resize(static_cast<std::size_t>(f.params.bytes_per_line) * Height);
    unsigned seed = 12345u + static_cast<unsigned>(format);
    // Takes the top byte of the generator's state, because the low bits of such a generator repeat
    // after short periods.
    for (auto& b : f.rows) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    return f;
}

// Times WritePackedDib on the frames against a memcpy of as many bytes as the finished bitmap has.
void Convert(benchmark::State& state, std::vector<twain::SaneFrame> frames)
{
    const benchsimd::PathLabel pathLabel(state, win::PellimoSimd());
    const std::size_t bytes = twain::PackedDibBytes(frames);
    // A size of 0 means the frames do not combine, and it must stop the run before any buffer is
    // made from it.
    if (!bytes) {
        state.SkipWithError("frames do not form an image");
        return;
    }
    std::vector<std::uint8_t> out(bytes), copy(bytes), source(bytes, 1);
    sidebyside::Compare(
        state, "memcpy", [&] { twain::WritePackedDib(frames, 300, out.data()); },
        [&] { std::memcpy(copy.data(), source.data(), bytes); });
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(copy.data());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_Colour8(benchmark::State& s) { Convert(s, {MakeFrame(SANE_FRAME_RGB, 8)}); }
void BM_Colour16(benchmark::State& s) { Convert(s, {MakeFrame(SANE_FRAME_RGB, 16)}); }
void BM_Grey8(benchmark::State& s) { Convert(s, {MakeFrame(SANE_FRAME_GRAY, 8)}); }
void BM_Grey16(benchmark::State& s) { Convert(s, {MakeFrame(SANE_FRAME_GRAY, 16)}); }
void BM_LineArt(benchmark::State& s) { Convert(s, {MakeFrame(SANE_FRAME_GRAY, 1)}); }
void BM_ThreePass8(benchmark::State& s)
{
    Convert(s, {MakeFrame(SANE_FRAME_RED, 8), MakeFrame(SANE_FRAME_GREEN, 8), MakeFrame(SANE_FRAME_BLUE, 8)});
}

} // namespace

BENCHMARK(BM_Colour8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineArt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreePass8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
