// Live stitching: camera frames queued by the view are registered against a reference frame
// on the worker thread and placed on the growing canvas, which blends them in on a thread of
// its own. The view hears of every processed frame through the compose callback and of
// failures and state changes through the status callback.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "livestitch/VqBlend.h"

namespace cv {
class Feature2D;
class DescriptorMatcher;
} // namespace cv

// Called on the worker thread after every processed frame: user data, canvas pixels and row
// step, canvas width and height, frame width, height and pixel type, the frame's canvas
// position, its status, its sharpness score, canvas changed, canvas grown.
using VqComposeCallback = void (*)(void* user, const std::uint8_t* canvas, std::size_t step, int canvasWidth,
                                   int canvasHeight, int frameWidth, int frameHeight, int pixelType, int x, int y,
                                   int status, float score, bool changed, bool grown);
// Status codes: 1 processing failed, 2 out of memory, 3 canvas starts to grow, 4 canvas could
// not grow, 5 canvas has grown, 7 tracking lost, 8 tracking regained.
using VqStatusCallback = void (*)(void* user, int code);

class CVqProcessor {
public:
    CVqProcessor(int width, int height, int canvasWidth, int canvasHeight, void* user, VqComposeCallback compose,
                 VqStatusCallback status);
    virtual ~CVqProcessor();
    CVqProcessor(const CVqProcessor&) = delete;
    CVqProcessor& operator=(const CVqProcessor&) = delete;

    // Sets running, starts the worker and enters the tracking state.
    void Start();
    // The running flag alone (frames are taken while it is set).
    void SetRunning(bool on) { running = on; }
    // Clears running and joins the worker.
    void Stop();
    bool Running() const { return running; }

    // Capture thread: a deep copy of a bottom-up 24-bit frame (rows of width x 3 bytes) joins
    // the queue; the oldest goes when more than 20 wait. Frames of another size than the
    // processor's, and frames while it is not running, are ignored.
    void PushFrame(const void* pixels, int width, int height);
    std::size_t QueuedFrames();

    CVqBlend& Blend() { return m_blend; }
    int FrameWidth() const { return W; }
    int FrameHeight() const { return H; }
    int Margin() const { return M; }
    int TemplateSize() const { return T; }

    // The worker's steps, public for tests.
    void RunOnce();
    void ProcessFrame(const cv::Mat& frame);
    void Place(const cv::Mat& frame, int x, int y, int status, double score);
    int Register(const cv::Mat& grey, const cv::Mat& reference, double& dx, double& dy);
    double Match(const cv::Mat& grey, const cv::Mat& reference, double& dx, double& dy, double& background);
    double Sharpness(const cv::Mat& image) const;
    // Translation between two 8-bit square patches (reference minus frame), or false.
    bool MatchFeatures(const cv::Mat& a, const cv::Mat& b, double& fx, double& fy, int* survivors = nullptr);
    static int FeatureThreshold(const cv::Mat& patch);
    bool EstimateTranslation(const std::vector<cv::Point2f>& sampleA, const std::vector<cv::Point2f>& sampleB,
                             const std::vector<cv::Point2f>& allA, const std::vector<cv::Point2f>& allB, int k,
                             double rejectRatio, double& fx, double& fy);

    // The random generator's seed; the clock by default, a fixed value in tests.
    std::function<std::uint32_t()> seedSource;
    // Called where the worker may meet an allocation failure (1 registration, 2 canvas
    // growth); tests throw from it.
    std::function<void(int stage)> faultProbe;

    // State shared with the tests.
    int state = 0; // 0 before start, 1 tracking, 2 lost
    cv::Point2d currentPosition{0, 0}, referencePosition{0, 0};
    double currentScore = 0, referenceScore = 0;
    int stableCount = 0, missCount = 0;
    bool previousMatchGood = true;
    bool unambiguous = true;
    bool farJump = false;
    bool firstPlaced = false;
    cv::Mat referenceImage, referenceGrey;

    static constexpr double kMatchFailure = 4294967296.0;

private:
    struct Candidate {
        int tx = 0, ty = 0, sx = 0, sy = 0;
    };
    static void RelayStatus(CVqProcessor* self, int code);
    void Raise(int code);
    void Run();
    void CoarseSearch(const cv::Mat& grey, const cv::Mat& smallReference, int& cx, int& cy);
    double ScoreShift(const cv::Mat& a, const cv::Mat& b, int x, int y) const;
    void ChooseTemplate(const cv::Mat& integral, int bx, int by, Candidate& out) const;
    double weightedCentroid(const cv::Mat& grey, const cv::Mat& reference, const Candidate& c, double& dx, double& dy,
                            double& background);

    const int kScale = 10;
    int W, H;
    CVqBlend m_blend;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::thread m_worker;
    cv::Ptr<cv::Feature2D> m_orb;
    cv::Ptr<cv::DescriptorMatcher> m_matcher;
    VqComposeCallback m_compose;
    VqStatusCallback m_status;
    void* m_user;
    std::deque<cv::Mat> m_queue;
    Candidate m_best, m_second;
    std::uint8_t m_gradient[256];
    std::atomic<bool> running{false};
    std::atomic<bool> growing{true};
    std::atomic<bool> canvasChanged{false};
    int T, M;
    const int kFineMargin = 20;
};
