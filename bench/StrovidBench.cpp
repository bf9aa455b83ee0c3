// Capture layer against its baselines on a 1920x1080 frame, each timed in the same loop
// as its baseline ("x_baseline" = ours / baseline):
//  - the drawing pass (frame to the DC's bitmap) against cv::resize (nearest) + cvtColor
//    (BGR to RGB) + flip of the same frame to the same size;
//  - strovid_grabber (24-bit, whole frame) against memcpy of the same bytes;
//  - SER frame writing (vectored, from the pool buffer) against write() of the same bytes,
//    both into files on /dev/shm renewed every 16 frames.
// The drawing pass needs wx and a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/bitmap.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "StrovidBenchSource.h"
#include "strovid/SerWriter.h"
#include "strovid/StrovidInternal.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& base)
{
    double a = 0, b = 0;
    for (auto _ : state) {
        const double t = Seconds(ours);
        state.SetIterationTime(t);
        a += t;
        b += Seconds(base);
    }
    state.counters["x_baseline"] = a / b;
    state.counters["baseline_ms"] = b * 1000.0 / static_cast<double>(state.iterations());
}

strovid::Frame& BenchFrame()
{
    static strovid::Frame f = [] {
        strovid::Frame fr;
        fr.width = kW;
        fr.height = kH;
        fr.bitCount = 24;
        fr.stride = strovid::RowStride(kW, 24);
        fr.pixels.resize(fr.stride * kH);
        cv::Mat noise(1, static_cast<int>(fr.pixels.size()), CV_8UC1, fr.pixels.data());
        cv::randu(noise, 0, 255);
        return fr;
    }();
    return f;
}

bool StartWx()
{
    static const bool ok = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    return ok;
}

void BM_DrawPass_vs_ResizeCvtFlip(benchmark::State& state)
{
    if (!StartWx()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    strovid::Frame& f = BenchFrame();
    wxBitmap bitmap(kW, kH, 24);
    std::vector<int> columns(kW);
    for (int x = 0; x < kW; ++x) columns[x] = x;
    const RECT r{0, 0, kW, kH};
    const cv::Mat stored(kH, kW, CV_8UC3, f.pixels.data(), f.stride);
    cv::Mat resized, rgb, out;
    Compare(
        state, [&] { strovid::ConvertForDraw(f, nullptr, r, 0, 0, columns, bitmap); },
        [&] {
            cv::resize(stored, resized, cv::Size(kW, kH), 0, 0, cv::INTER_NEAREST);
            cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
            cv::flip(rgb, out, 0);
        });
}

void BM_Grabber_vs_Memcpy(benchmark::State& state)
{
    auto src = std::make_unique<StrovidBenchSource>(kW, kH);
    StrovidBenchSource* source = src.get();
    HSTROVID s = StartBenchSession(std::move(src));
    source->Emit(BenchFrame().pixels.data());
    const std::size_t image = strovid::RowStride(kW, 24) * kH;
    std::vector<std::uint8_t> buffer(40 + image);
    std::vector<std::uint8_t> copy(image);
    Compare(
        state,
        [&] {
            benchmark::DoNotOptimize(
                strovid_grabber(s, buffer.data(), buffer.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
        },
        [&] {
            std::memcpy(copy.data(), BenchFrame().pixels.data(), image);
            benchmark::ClobberMemory();
        });
    strovid_stop(s);
}

void BM_SerWrite_vs_Write(benchmark::State& state)
{
    const std::filesystem::path dir =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::string serPath = (dir / "strovid-bench.ser").string();
    const std::string rawPath = (dir / "strovid-bench.raw").string();
    strovid::Frame& f = BenchFrame();
    const std::size_t bytes = static_cast<std::size_t>(kW) * 3 * kH; // the frame without row padding
    std::vector<std::uint8_t> flat(bytes);
    strovid::SerWriter ser;
    ser.Open(serPath, "bench");
    int fd = ::open(rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int n = 0;
    Compare(
        state,
        [&] {
            if (n % 16 == 0) {
                ser.Close();
                ser.Open(serPath, "bench");
            }
            ser.Write(f, false);
        },
        [&] {
            if (n % 16 == 0) {
                ::close(fd);
                fd = ::open(rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            }
            ++n;
            if (::write(fd, flat.data(), bytes) != static_cast<ssize_t>(bytes)) std::abort();
        });
    ser.Close();
    ::close(fd);
    std::filesystem::remove(serPath);
    std::filesystem::remove(rawPath);
}

} // namespace

BENCHMARK(BM_DrawPass_vs_ResizeCvtFlip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grabber_vs_Memcpy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerWrite_vs_Write)->UseManualTime()->Unit(benchmark::kMillisecond);
