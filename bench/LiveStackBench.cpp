// Live stacking of 2048 × 2048 24-bit planet frames with known whole-pixel shifts, planet
// registration with alignment on and the average mode: the time per stacked picture while
// frames are pushed as fast as the worker takes them. The baseline takes the same road with
// the library's phase correlation on the float grey images in place of our cross-correlation;
// "x_phasecorrelate" is our time over the baseline's (target 0.25 or less) and "fps" the
// stacked pictures a second (target 10 or more); "cpu_ms_per_picture" is the processor time
// of the whole process (every thread) a picture, which a loaded machine must find. FFTW's
// thread count is set as the program sets it (our correlation plans one thread a transform
// and shares its rows and columns out over the library's worker threads).
// Deep-sky registration of 3080 x 2048 star fields (target 0.2 s a frame) against an ORB and
// homography road of the library, alternating (vs_orb_homography).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "SideBySide.h"
#include "ipex/FftwLock.h"
#include "ipex/LiveStack.h"
#include "usbdev/SimFrames.h"
#include "usbdev/SimScene.h"

namespace {

constexpr int kSide = 2048;

// The planet scene's first frame in colour, then copies moved by whole pixels.
const std::vector<cv::Mat>& Frames()
{
    static const std::vector<cv::Mat> frames = [] {
        usbdev::SimFrameGeometry geo;
        geo.width = kSide;
        geo.height = kSide;
        geo.bayer = -1;
        std::vector<std::uint16_t> samples;
        usbdev::RenderSimScene(usbdev::SimScene{usbdev::SimSceneKind::Planet, 1, {}}, geo, 0, 1.0, 255, samples);
        cv::Mat grey(kSide, kSide, CV_8U);
        for (std::size_t i = 0; i < samples.size(); ++i) grey.data[i] = static_cast<std::uint8_t>(samples[i]);
        cv::Mat noise(grey.size(), CV_8U), colour;
        cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 12);
        grey += noise;
        cv::merge(std::vector<cv::Mat>{grey * 0.6, grey * 0.8, grey}, colour);
        std::vector<cv::Mat> out;
        const int shifts[][2] = {{0, 0}, {3, -2}, {-5, 4}, {7, 1}, {-2, -6}, {4, 5}, {-6, 2}, {1, -3}};
        for (const auto& s : shifts) {
            const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, s[0], 0, 1, s[1]);
            cv::Mat moved;
            cv::warpAffine(colour, moved, m, colour.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
            out.push_back(moved);
        }
        return out;
    }();
    return frames;
}

void ThreadedPlans()
{
    static const bool once = [] {
        FftwPlannerGuard guard;
        fftwf_init_threads();
        fftwf_plan_with_nthreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        return true;
    }();
    (void)once;
}

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int Ignore(void*, int, int, int, int, const void*) { return 0; }

double g_ours = 0, g_baseline = 0;

void Report(benchmark::State& state, double& store, double seconds, int pictures)
{
    store = seconds / pictures;
    state.counters["ms_per_picture"] = 1000.0 * store;
    state.counters["fps"] = 1.0 / store;
    if (g_ours > 0 && g_baseline > 0) state.counters["x_phasecorrelate"] = g_ours / g_baseline;
}

// The baseline registration: the library's phase correlation on float grey images, the same
// paste and accumulation.
void BaselineRegister(LiveStackImpl& s, const cv::Mat& frame)
{
    cv::Mat refGrey, frameGrey, a, b;
    cv::cvtColor(s.reference, refGrey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(frame, frameGrey, cv::COLOR_RGB2GRAY);
    refGrey.convertTo(a, CV_32F);
    frameGrey.convertTo(b, CV_32F);
    const cv::Point2d shift = cv::phaseCorrelate(b, a);
    const int dx = cvRound(shift.x), dy = cvRound(shift.y);
    cv::Mat registered = s.reference.clone();
    const cv::Rect target = cv::Rect(dx, dy, frame.cols, frame.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (!target.empty()) frame(target - cv::Point(dx, dy)).copyTo(registered(target));
    LiveStackAccumulate(s, registered);
}

template <bool Baseline> void BM_LiveStackPlanetAverage(benchmark::State& state)
{
    ThreadedPlans();
    const auto& frames = Frames();
    double seconds = 0, cpu = 0;
    int pictures = 0;
    for (auto _ : state) {
        ipex_livestack stack(LiveStackAverage, LiveStackPlanet, &Ignore, nullptr);
        stack.impl->running = true;
        stack.impl->align = true;
        const cv::Mat& first = frames[0];
        stack.PushFrame(first.data, kSide, kSide, 8, static_cast<int>(first.step));
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ProcessSeconds();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const cv::Mat& f = frames[i];
            stack.PushFrame(f.data, kSide, kSide, 8, static_cast<int>(f.step));
            if (Baseline) {
                cv::Mat taken;
                {
                    std::lock_guard<std::mutex> lock(stack.impl->intakeLock);
                    taken = stack.impl->intake.front();
                    stack.impl->intake.pop_front();
                }
                BaselineRegister(*stack.impl, taken);
            } else {
                LiveStackTakeOne(*stack.impl, std::chrono::milliseconds(0));
            }
            ++pictures;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ProcessSeconds() - c0;
    }
    Report(state, Baseline ? g_baseline : g_ours, seconds, pictures);
    state.counters["cpu_ms_per_picture"] = 1000.0 * cpu / pictures;
}

// Deep-sky frames: the simulated star field at 3080 x 2048 in colour with sky noise, then
// copies turned by a fraction of a degree about a point off the centre and moved.
constexpr int kSkyW = 3080, kSkyH = 2048;
const std::vector<cv::Mat>& SkyFrames()
{
    static const std::vector<cv::Mat> frames = [] {
        usbdev::SimFrameGeometry geo;
        geo.width = kSkyW;
        geo.height = kSkyH;
        geo.bayer = -1;
        std::vector<std::uint16_t> samples;
        usbdev::RenderSimScene(usbdev::SimScene{usbdev::SimSceneKind::StarField, 7, {}}, geo, 0, 1.0, 255, samples);
        cv::Mat grey(kSkyH, kSkyW, CV_8U);
        for (std::size_t i = 0; i < samples.size(); ++i) grey.data[i] = static_cast<std::uint8_t>(samples[i]);
        cv::Mat colour;
        cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colour);
        std::vector<cv::Mat> out;
        const double moves[][3] = {{0, 0, 0}, {0.2, 6, -3}, {-0.3, -4, 5}, {0.1, 9, 2}, {-0.15, -7, -6}, {0.25, 3, 8}};
        cv::RNG rng(5);
        for (const auto& m : moves) {
            cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(kSkyW * 0.4f, kSkyH * 0.6f), m[0], 1.0);
            turn.at<double>(0, 2) += m[1];
            turn.at<double>(1, 2) += m[2];
            cv::Mat moved, noise(colour.size(), CV_8UC3);
            cv::warpAffine(colour, moved, turn, colour.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
            out.push_back(moved + noise);
        }
        return out;
    }();
    return frames;
}

double g_skyOurs = 0, g_skyAnchor = 0;

// The anchor: the library's own road of the same work on the same frames (grey of both, ORB
// features of both, their nearest pairs, a RANSAC homography, the warp and the running
// average).
void AnchorRegisterSky(LiveStackImpl& s, const cv::Mat& frame)
{
    cv::Mat refGrey, frameGrey, refDesc, frameDesc;
    cv::cvtColor(s.reference, refGrey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(frame, frameGrey, cv::COLOR_RGB2GRAY);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(500);
    std::vector<cv::KeyPoint> refPoints, framePoints;
    orb->detectAndCompute(refGrey, cv::noArray(), refPoints, refDesc);
    orb->detectAndCompute(frameGrey, cv::noArray(), framePoints, frameDesc);
    std::vector<cv::DMatch> matches;
    if (!refDesc.empty() && !frameDesc.empty())
        cv::BFMatcher(cv::NORM_HAMMING, true).match(frameDesc, refDesc, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : matches) {
        from.push_back(framePoints[static_cast<std::size_t>(m.queryIdx)].pt);
        to.push_back(refPoints[static_cast<std::size_t>(m.trainIdx)].pt);
    }
    cv::Mat h = from.size() >= 4 ? cv::findHomography(from, to, cv::RANSAC, 1.0) : cv::Mat();
    if (h.empty()) h = cv::Mat::eye(3, 3, CV_64F);
    cv::Mat warped;
    cv::warpPerspective(frame, warped, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    LiveStackAccumulate(s, warped);
}

// Deep-sky registration of 3080 x 2048 frames, average mode with alignment on: time per frame
// (target 0.2 s in a release build) against the anchor above, the two alternating frame by
// frame (A B B A) on stacks of their own; every frame of ours must be registered.
void BM_LiveStackDeepSky(benchmark::State& state)
{
    const auto& frames = SkyFrames();
    std::vector<double> ours, anchor;
    int failed = 0;
    const auto callback = [](void* user, int, int, int, int status, const void*) {
        if (status != LiveStackDelivered) ++*static_cast<int*>(user);
        return 0;
    };
    for (auto _ : state) {
        ipex_livestack a(LiveStackAverage, LiveStackDeepSky, callback, &failed),
            b(LiveStackAverage, LiveStackDeepSky, &Ignore, nullptr);
        for (auto* st : {&a, &b}) {
            st->impl->running = true;
            st->impl->align = true;
            st->PushFrame(frames[0].data, kSkyW, kSkyH, 8, static_cast<int>(frames[0].step));
            LiveStackTakeOne(*st->impl, std::chrono::milliseconds(0));
        }
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const cv::Mat& f = frames[i];
            for (int k = 0; k < 2; ++k) {
                const bool oursFirst = (i + k) % 2 == 0; // A B, then B A
                for (int side = 0; side < 2; ++side) {
                    const bool runOurs = (side == 0) == oursFirst;
                    ipex_livestack& st = runOurs ? a : b;
                    st.PushFrame(f.data, kSkyW, kSkyH, 8, static_cast<int>(f.step));
                    const auto t0 = std::chrono::steady_clock::now();
                    if (runOurs) {
                        LiveStackTakeOne(*st.impl, std::chrono::milliseconds(0));
                    } else {
                        cv::Mat taken;
                        {
                            std::lock_guard<std::mutex> lock(st.impl->intakeLock);
                            taken = st.impl->intake.front();
                            st.impl->intake.pop_front();
                        }
                        AnchorRegisterSky(*st.impl, taken);
                    }
                    (runOurs ? ours : anchor)
                        .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                }
            }
        }
    }
    if (failed) state.SkipWithError("a frame was not registered");
    g_skyOurs = sidebyside::Median(ours);
    g_skyAnchor = sidebyside::Median(anchor);
    state.counters["ms_per_frame"] = 1000.0 * g_skyOurs;
    state.counters["anchor_ms"] = 1000.0 * g_skyAnchor;
    state.counters["vs_orb_homography"] = g_skyAnchor > 0 ? g_skyOurs / g_skyAnchor : 0;
}

} // namespace

BENCHMARK_TEMPLATE(BM_LiveStackPlanetAverage, true)
    ->Name("baseline_phasecorrelate")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LiveStackPlanetAverage, false)
    ->Name("livestack_planet_average")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveStackDeepSky)->Name("livestack_deepsky_average")->Iterations(1)->Unit(benchmark::kMillisecond);
