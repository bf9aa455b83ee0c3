// The network-camera library's conversion pass (a 1920 x 1080 YUV420 frame into the
// bottom-up 24-bit DIB) side by side with sws_scale of the same frame to plain BGR24 in one
// process (SideBySide.h: alternating runs, medians, vs_sws = ours / sws; the target is at
// most 1.1 with the effects off). With grey, negative and both flips on, the same ratio is
// printed. Both sides are swscale's code: FFmpeg picks its vector path by the processor, and
// ZARVIX_SIMD caps it here as it caps the camera library's kernels, so a run forced to a lower
// path times what a processor without the wider one gets (PELLIMO_SIMD, the application's
// variable, caps it too); the label names the path.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "quennet/FrameConvert.h"
#include "win/SimdCap.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

AVFrame* MakeFrame()
{
    AVFrame* f = av_frame_alloc();
    f->width = kW;
    f->height = kH;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(x + y);
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(x * 3);
            f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(y * 5);
        }
    return f;
}

// FFmpeg's processor flags capped to the path ZARVIX_SIMD and PELLIMO_SIMD allow; the path's
// name.
std::string CapFfmpegFlags()
{
    int flags = av_get_cpu_flags();
    const win::SimdPath cap = std::min(win::ZarvixSimd().Cap(), win::PellimoSimd().Cap());
    if (cap != win::SimdPath::Avx512) flags &= ~AV_CPU_FLAG_AVX512 & ~AV_CPU_FLAG_AVX512ICL;
    // A processor without AVX2 is held to what OpenCV is held to for such a run
    // (OPENCV_CPU_DISABLE=AVX2,FMA3,AVX): no 256-bit paths at all.
    if (cap < win::SimdPath::Avx2)
        flags &= ~(AV_CPU_FLAG_AVX2 | AV_CPU_FLAG_AVX | AV_CPU_FLAG_AVXSLOW | AV_CPU_FLAG_FMA3 | AV_CPU_FLAG_FMA4 |
                   AV_CPU_FLAG_XOP);
    if (cap == win::SimdPath::Scalar) flags = 0;
    av_force_cpu_flags(flags);
    const int ran = av_get_cpu_flags();
    return std::string("swscale ") + (ran & AV_CPU_FLAG_AVX512  ? "avx512"
                                      : ran & AV_CPU_FLAG_AVX2  ? "avx2"
                                      : ran & AV_CPU_FLAG_AVX   ? "avx"
                                      : ran & AV_CPU_FLAG_SSE4  ? "sse4"
                                      : ran & AV_CPU_FLAG_SSSE3 ? "ssse3"
                                      : ran & AV_CPU_FLAG_SSE2  ? "sse2"
                                                                : "plain C");
}

void Conversion(benchmark::State& state, bool effects)
{
    // The flags are read when a scaler is made: set them first.
    state.SetLabel(CapFfmpegFlags());
    AVFrame* frame = MakeFrame();
    quennet::DibConverter converter;
    quennet::Effects fx;
    fx.grey = fx.negative = fx.hflip = fx.vflip = effects;
    SwsContext* sws =
        sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(kW) * 3 * kH);
    std::uint8_t* dst[4] = {plain.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {kW * 3, 0, 0, 0};
    sidebyside::Options o;
    o.runs = 101; // a frame takes about a millisecond
    sidebyside::Compare(
        state, "sws", [&] { benchmark::DoNotOptimize(converter.Convert(*frame, fx)); },
        [&] {
            sws_scale(sws, frame->data, frame->linesize, 0, kH, dst, dstStride);
            benchmark::DoNotOptimize(plain.data());
        },
        o);
    sws_freeContext(sws);
    av_frame_free(&frame);
}

void BM_ConvertEffectsOff(benchmark::State& state) { Conversion(state, false); }
void BM_ConvertEffectsOn(benchmark::State& state) { Conversion(state, true); }

} // namespace

BENCHMARK(BM_ConvertEffectsOff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertEffectsOn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
