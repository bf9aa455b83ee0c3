// The live panorama: the canvas, the mask of the pixels that hold picture content, the box
// around that content and the queue of frames waiting to be blended in on the blend thread.
// Canvas rows run in the order the frames' rows do (the live feed is bottom-up), so a
// canvas row index is counted from the picture's bottom.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class CVqProcessor;

class CVqBlend {
public:
    // Called after each blend (code 0) on the blend thread.
    using StatusRelay = void (*)(CVqProcessor* owner, int code);

    CVqBlend(int width, int height, int canvasWidth, int canvasHeight, int originX, int originY, CVqProcessor* owner,
             StatusRelay relay);
    ~CVqBlend();
    CVqBlend(const CVqBlend&) = delete;
    CVqBlend& operator=(const CVqBlend&) = delete;

    // The blend thread; the processor starts it at once, tests of the canvas alone may not.
    void StartBlendThread();
    void StopBlendThread();

    // Worker thread. (x, y) relative to the first frame in, canvas coordinates out.
    bool Track(int& x, int& y, bool& farJump, bool& needsGrowth);
    // Worker thread; (x, y) in canvas coordinates, moved with the canvas. Throws what
    // OpenCV throws (an allocation failure among them).
    void Grow(int& x, int& y);
    void Enqueue(const cv::Mat& frame, int x, int y);

    // Blend thread steps, public for tests: false when the frame was not blended. (x, y)
    // are canvas coordinates as they were when the canvas offset was `at` (by default now).
    bool BlendFrame(const cv::Mat& frame, int x, int y);
    bool BlendFrame(const cv::Mat& frame, int x, int y, cv::Point at);
    cv::Mat Blend(cv::Mat canvas, const cv::Mat& frame, cv::Mat mask);
    // The pyramid level count and the kernel size of the mask (blend rules); `touches` tells
    // whether the content seam reaches the region border.
    int SeamLevels(const cv::Mat& mask, int brightnessOffset, bool& touches, int& kernel) const;
    // Copies the frame-sized canvas and mask regions at (x, y) out (read) or in (write).
    // (x, y) were taken when the canvas offset was `at`: a growth since then has shifted the
    // canvas, so they are moved by the offset change first, and `at` becomes the offset now.
    // False while growing, for an empty canvas or a region not strictly inside the canvas.
    bool AccessRegion(cv::Mat& image, cv::Mat& mask, int& x, int& y, bool write, cv::Point& at);

    // User-interface thread: the canvas rectangle (x, y, w, h; w 0 = all of it) scaled into a
    // 24-bit picture of width x height with rows padded to 4 bytes. False while growing.
    bool RenderCanvas(std::uint8_t* destination, int width, int height, int x, int y, int w, int h);

    // Read after the processor has stopped: the crop rectangle (the box of the blended pixels,
    // the content box in canvas coordinates while nothing is blended, or the whole canvas),
    // clipped to the canvas.
    cv::Rect ResultRect(bool crop);
    const cv::Mat& Canvas() const { return m_canvas; }
    const cv::Mat& Mask() const { return m_mask; }
    int CanvasWidth() const { return m_canvasWidth; }
    int CanvasHeight() const { return m_canvasHeight; }
    cv::Point Offset() const { return {m_offsetX, m_offsetY}; }
    // The content box in origin coordinates (left, top, right, bottom).
    cv::Vec4i ContentBox() const { return {m_contentLeft, m_contentTop, m_contentRight, m_contentBottom}; }
    std::size_t QueuedJobs();
    // Canvas positions of the waiting jobs, oldest first.
    std::deque<cv::Point> QueuedPositions();
    int Levels() const { return m_levels; }

    std::atomic<bool> lastBlendFailed{false};
    std::atomic<bool> lastSharp{true};
    std::atomic<bool> growing{false};

private:
    struct Job {
        cv::Mat frame;
        int x, y;
    };
    cv::Point OffsetNow();
    // BlendFrame, telling a refusal because the canvas was growing (2) from other failures (0)
    // and success (1).
    int TryBlend(const cv::Mat& frame, int x, int y, cv::Point at);
    void BlendLoop();
    bool RefinePosition(const cv::Mat& canvasRegion, const cv::Mat& frame, const cv::Mat& mask, int& x, int& y,
                        bool& moved);
    cv::Rect TexturedWindow(const cv::Mat& grey, const cv::Mat& mask) const;
    static cv::Mat Checkerboard(int width, int height);

    int W, H;
    int m_originX, m_originY;
    int m_moveX = 0, m_moveY = 0;
    int m_halfW, m_halfH;
    int m_lastX, m_lastY;
    int m_lastStepX = -1, m_lastStepY = -1;
    int m_offsetX = 0, m_offsetY = 0; // written under m_canvasLock
    int m_contentRight, m_contentLeft, m_contentBottom, m_contentTop;
    int m_canvasWidth, m_canvasHeight; // written under m_canvasLock
    cv::Mat m_canvas;
    cv::Mat m_mask;
    std::mutex m_canvasLock;
    std::condition_variable m_jobsChanged;
    std::atomic<bool> m_blendRunning{false};
    std::thread m_blendThread;
    int m_lastQueuedX = -1, m_lastQueuedY = -1;
    StatusRelay m_relay;
    CVqProcessor* m_owner;
    std::deque<Job> m_jobs;
    int m_levels;
};
