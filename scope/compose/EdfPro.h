// Live EDF: camera frames queued by the view are gated (only a picture that settled after a
// change goes on), aligned to the running result by shift and scale, and fused into it on a
// thread of the processor's own. The view reads the result under the processor's lock.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "compose/LocalFuser.h"

// Called on the processor's thread after every new result: user, 0, the result's pixels, row
// step, columns, rows and OpenCV type. The pixels are the processor's and only valid under its
// lock; a view posts itself a message and copies the result from there.
using EdfResultCallback = void (*)(void* user, int zero, const std::uint8_t* pixels, std::size_t step, int columns,
                                   int rows, int type);
// Called once on the processor's thread when it fails and ends: 2 out of memory, 1 otherwise.
using EdfErrorCallback = void (*)(void* user, int code);

// Decides which frames are fused: the first frame, then once per change of the picture the
// average of the change frame and the six unchanged frames that follow it.
class EdfFrameGate {
public:
    // May replace the frame by the running average; true when the frame is to be fused.
    bool Accept(cv::Mat& frame);
    // Compares the frame's grey image with the grey image of the last change by an 8 x 8 block
    // score; a change becomes the new comparison image.
    bool HasChanged(const cv::Mat& frame);

    bool started = false;
    bool changed = false;
    cv::Mat average;
    cv::Mat previous;
    int stillCount = 0;
};

// The sum of squared differences between the result level and the frame level shifted by
// (dx, dy) and scaled by s about the centre, on a sampled grid.
double EdfShiftCost(const cv::Mat& frame, const cv::Mat& result, int dx, int dy, float s);
// Coarse-to-fine search of the frame's shift and scale against the result (8-bit images of
// one or three channels); dx, dy and s hold the start and receive the answer.
void SearchShiftScale(const cv::Mat& frame, const cv::Mat& result, int& dx, int& dy, float& s);
// Moves the frame's pixels by (dx, dy) and the scale s about the centre; pixels whose source
// lies outside keep their value.
void EdfWarp(cv::Mat& frame, int dx, int dy, float s);

class CEdfPro {
public:
    // Method 0 and 1: a pyramid fuser of that type; 2: the stack fuser; any other: none (the
    // first frame stays the result).
    CEdfPro(int method, void* user, EdfResultCallback onResult, EdfErrorCallback onError);
    virtual ~CEdfPro();
    CEdfPro(const CEdfPro&) = delete;
    CEdfPro& operator=(const CEdfPro&) = delete;

    // Sets running and starts the thread.
    void Start();
    // Clears running and joins the thread; the result stays readable.
    void Stop();
    bool Running() const { return running.load(); }

    // Capture thread: a deep copy of the frame joins the queue, the oldest going when more
    // than two wait. Rows are width x 3 bytes without padding, as the capture layer hands them.
    // Frames of another size than the first one taken are refused (false), as are frames
    // while not running.
    bool PushFrame(const void* pixels, int width, int height);
    bool PushFrame(const cv::Mat& frame);
    std::size_t QueuedFrames();

    // The result is replaced and brightness-adjusted only under this lock; hold it while
    // reading Result(). Empty until the first frame was taken.
    std::unique_lock<std::mutex> LockResult() { return std::unique_lock<std::mutex>(lock); }
    const cv::Mat& Result() const { return result; }
    // A copy of the result, taken under the lock.
    cv::Mat CopyResult();

    // The thread's steps, public for tests.
    void ProcessFrame(cv::Mat& frame);
    void Accumulate(cv::Mat& frame);
    // Equalises the brightness of frame and result (the result's pixels under the lock), then
    // searches the frame's shift and scale and warps it onto the result's geometry.
    void AlignToResult(cv::Mat& frame);

    // Called before each frame is processed on the thread; tests throw from it. Per engine:
    // only the test that owns the engine sets it.
    std::function<void()> faultProbe;

    EdfFrameGate gate;
    CLocalFuser* Fuser() const { return fuser.get(); }

private:
    void Run();

    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    std::deque<cv::Mat> queue;
    EdfResultCallback onResult;
    EdfErrorCallback onError;
    void* user;
    std::atomic<bool> running{false};
    cv::Mat result;
    std::unique_ptr<CLocalFuser> fuser;
    int frameWidth = 0, frameHeight = 0;
};
