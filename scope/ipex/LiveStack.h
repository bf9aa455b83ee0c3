// Live stacking: camera frames, pushed on the capture thread, are registered to a reference
// frame on a worker thread and summed (additive) or averaged; every stacked picture, and every
// frame that could not be registered, is reported through a callback on the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

// (user, width, height, OpenCV type, status, pixels): status 0 with the unpadded rows of the
// stacked picture (valid during the call only); for a failure sizes, type and pixels are 0.
using LiveStackFrameCallback = int (*)(void* user, int width, int height, int type, int status, const void* pixels);

enum LiveStackMode : int { LiveStackAdditive = 1, LiveStackAverage = 2 };
enum LiveStackKind : int { LiveStackPlanet = 1, LiveStackDeepSky = 2 };
enum LiveStackStatus : int {
    LiveStackDelivered = 0,
    LiveStackPlanetFailed = 1,
    LiveStackTooFewStars = 2,
    LiveStackTooFewMatches = 3,
};

// The transform buffers and plans of the cross-correlation for one frame size, kept from frame
// to frame by the engine that uses them (made anew, they cost page faults and planning).
struct CrossCorrelationBuffers;
struct CrossCorrelationBuffersFree {
    void operator()(CrossCorrelationBuffers* buffers) const;
};
using CrossCorrelationKeep = std::unique_ptr<CrossCorrelationBuffers, CrossCorrelationBuffersFree>;

struct LiveStackImpl {
    LiveStackImpl(int mode, int kind, LiveStackFrameCallback callback, void* user);

    // Written by the first push while empty; in average mode the worker makes it the stack
    // (the same memory) after the first stacked frame. Both sides take referenceLock for the test and the assignment;
    // once the first frame's width is set, pushes no longer take it.
    cv::Mat reference;
    std::mutex referenceLock;
    // The first frame's size and type, for the push's check without the lock (0 until then;
    // the width is set last).
    std::atomic<int> referenceWidth{0}, referenceHeight{0}, referenceType{-1};

    cv::Mat output;
    // Average mode: the running mean in 32-bit floats; output is it rounded to the frames'
    // type. Rounded at every step, each new frame's share (1 / (n + 1) of its difference from
    // the mean) falls below one step within a few dozen frames and the mean stops moving.
    cv::Mat mean;
    std::mutex intakeLock;
    std::condition_variable intakeReady;
    std::deque<cv::Mat> intake;
    // A frame the worker is done with, whose memory the next push copies into (intakeLock).
    cv::Mat spare;
    std::deque<cv::Mat> window;
    // The sum of the frames in the additive window, one number a sample.
    cv::Mat windowSum;
    LiveStackFrameCallback callback;
    void* user;
    std::atomic<bool> running{false};
    int stackMode;
    int kind;
    std::thread workerThread;
    std::atomic<bool> averageStarted{false};
    std::atomic<bool> align{false};
    float detectorFactor = 1.0f;
    int boxSize = 30;
    int averageCount = 0;
    int intakeLimit = 5;
    std::atomic<int> frameCount{10};
    // The worker's, kept from frame to frame: the correlation's buffers, the grey images of
    // the planet road and its pasted frame (average mode).
    CrossCorrelationKeep correlation;
    cv::Mat greyReference, greyFrame, pasted;
};

class ipex_livestack {
public:
    ipex_livestack(int mode, int kind, LiveStackFrameCallback callback, void* user);
    ~ipex_livestack();
    ipex_livestack(const ipex_livestack&) = delete;
    ipex_livestack& operator=(const ipex_livestack&) = delete;

    // One frame of three channels, 8 bits each (bits 8) or 16 bits each (any other bits),
    // rows `stride` bytes apart (0: the row's bytes rounded up to 4). Copied before return;
    // never waits for the worker.
    void PushFrame(const void* data, int width, int height, int bits, int stride = 0);

    std::unique_ptr<LiveStackImpl> impl;
};

// The worker's procedure: takes frames while running is set; returns 0.
int LiveStackWorker(LiveStackImpl* impl);
// One turn of the worker: waits up to `wait` for a frame (the intake lock released while
// waiting), then registers, accumulates and reports it. False when no frame came.
bool LiveStackTakeOne(LiveStackImpl& impl, std::chrono::milliseconds wait = std::chrono::milliseconds(100));

// body(first, end) over the pieces of [0, count), `piece` long (the last one shorter), run
// on the library's worker threads; an exception of a piece reaches the caller.
void LiveStackInPieces(int count, int piece, const std::function<void(int first, int end)>& body);
// Rows of a picture in one piece of the passes over whole pictures.
constexpr int kBandRows = 32;

// Accumulation of one registered frame into the stack (additive window or running average),
// then the picture to the callback while running. `fill`, where given, writes the rows
// [first, end) of the registered frame into `rows` before they are read: those rows of
// `registered` (allocated, not yet written), or, in the running average, which reads each band
// once, the working memory of the thread (`registered` then only gives the size and type).
void LiveStackAccumulate(LiveStackImpl& impl, const cv::Mat& registered,
                         const std::function<void(int first, int end, cv::Mat& rows)>& fill = {});

// Registration onto the engine's reference; both accumulate on success.
int RegisterPlanetFrame(LiveStackImpl& impl, const cv::Mat& frame);
int RegisterDeepSkyFrame(LiveStackImpl& impl, const cv::Mat& frame);
// The whole-pixel shift (dx, dy) that moves the frame's content onto the reference's, from the
// peak of the circular cross-correlation of their grey images (one channel, or three 8-bit
// channels whose grey is taken here band by band), by FFTW transforms whose rows and columns
// are shared out over the library's worker threads.
// `keep`, where given, holds the buffers from one call to the next.
cv::Point2d CrossCorrelationShift(const cv::Mat& referenceGrey, const cv::Mat& frameGrey,
                                  CrossCorrelationKeep* keep = nullptr);
// Stars of a grey image: blobs above a local background, centred on their squared brightness;
// those nearer the border than a twentieth of the smaller side are left out.
std::vector<cv::KeyPoint> DetectStars(const cv::Mat& grey, int boxSize, float detectorFactor);
// The motion of the sky between a frame and the reference (frame -> reference, 2 x 3: a shift,
// a turn and a scale near 1), from the shapes of the triangles their brightest stars form: the
// motion under which most of those stars fall on a reference star. The lists come brightest
// first. Empty when no such motion brings at least `least` stars (and never fewer than four)
// together, as for frames of another part of the sky.
cv::Mat MatchStarPattern(const std::vector<cv::Point2f>& frameStars, const std::vector<cv::Point2f>& refStars,
                         std::size_t least);
// Between frames of one camera the sky shifts and turns: a homography (3 x 3) that keeps the
// frame's orientation, leaves it convex and keeps roughly its area. One from wrong pairs folds,
// flips or stretches it.
bool PlausibleCameraMotion(const cv::Mat& homography, cv::Size size);
// The homography (frame -> reference) measured on the stars it pairs, proposed by the pattern
// of the brightest stars, else by their descriptors or the shift of the whole pictures; empty
// when no proposal brings six stars (all, when fewer) onto reference stars by a plausible
// motion, or either list holds fewer than four. `keep` as for CrossCorrelationShift;
// `agreeing`, where given, receives the number of stars that agree with it.
cv::Mat StarHomography(const cv::Mat& frameGrey, const std::vector<cv::KeyPoint>& frameStars, const cv::Mat& refGrey,
                       const std::vector<cv::KeyPoint>& refStars, CrossCorrelationKeep* keep = nullptr,
                       std::size_t* agreeing = nullptr);
