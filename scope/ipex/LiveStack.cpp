#include "ipex/LiveStack.h"

#include <chrono>
#include <exception>

LiveStackImpl::LiveStackImpl(int mode, int kind, LiveStackFrameCallback callback, void* user)
    : callback(callback), user(user), stackMode(mode), kind(kind)
{
}

ipex_livestack::ipex_livestack(int mode, int kind, LiveStackFrameCallback callback, void* user)
    : impl(std::make_unique<LiveStackImpl>(mode, kind, callback, user))
{
}

ipex_livestack::~ipex_livestack() = default;

void ipex_livestack::PushFrame(const void* data, int width, int height, int bits, int stride)
{
    LiveStackImpl& s = *impl;
    if (!s.running || !data || width <= 0 || height <= 0) return;
    const int type = bits == 8 ? CV_8UC3 : CV_16UC3;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bits == 8 ? 3 : 6);
    const std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : (rowBytes + 3) / 4 * 4;
    if (step < rowBytes) return;
    const cv::Mat wrapped(height, width, type, const_cast<void*>(data), step);
    cv::Mat copy = wrapped.clone();
    {
        std::lock_guard<std::mutex> lock(s.referenceLock);
        if (s.reference.empty()) {
            // The first frame is the base of the run; it is never stacked itself.
            s.reference = std::move(copy);
            s.referenceWidth = width;
            s.referenceHeight = height;
            s.referenceType = type;
            return;
        }
    }
    if (width != s.referenceWidth || height != s.referenceHeight || type != s.referenceType) return;
    {
        std::lock_guard<std::mutex> lock(s.intakeLock);
        if (static_cast<int>(s.intake.size()) > s.intakeLimit) s.intake.pop_front();
        s.intake.push_back(std::move(copy));
    }
    s.intakeReady.notify_one();
}

void LiveStackAccumulate(LiveStackImpl& s, const cv::Mat& registered)
{
    if (s.stackMode == LiveStackAdditive) {
        if (static_cast<int>(s.window.size()) > s.frameCount) s.window.pop_front();
        s.window.push_back(registered);
        cv::Mat sum, part;
        s.window.front().convertTo(sum, CV_64FC3);
        for (std::size_t i = 1; i < s.window.size(); ++i) {
            s.window[i].convertTo(part, CV_64FC3);
            sum += part;
        }
        sum.convertTo(s.output, s.window.front().type());
    } else if (s.stackMode == LiveStackAverage) {
        if (!s.averageStarted) {
            s.output = registered.clone();
            s.averageCount = 0;
            s.averageStarted = true;
        }
        const int n = ++s.averageCount;
        cv::addWeighted(s.output, static_cast<double>(n) / (n + 1), registered, 1.0 / (n + 1), 0.0, s.output,
                        s.output.depth());
        std::lock_guard<std::mutex> lock(s.referenceLock);
        // Into the reference's own memory when nobody else holds it.
        if (s.reference.u && s.reference.u->refcount == 1 && s.reference.size() == s.output.size() &&
            s.reference.type() == s.output.type())
            s.output.copyTo(s.reference);
        else
            s.reference = s.output.clone();
    } else {
        return;
    }
    if (s.running && s.callback && !s.output.empty()) {
        const cv::Mat& out = s.output;
        s.callback(s.user, out.cols, out.rows, out.type(), LiveStackDelivered, out.data);
    }
}

bool LiveStackTakeOne(LiveStackImpl& s, std::chrono::milliseconds wait)
{
    cv::Mat frame;
    {
        std::unique_lock<std::mutex> lock(s.intakeLock);
        if (s.intake.empty()) {
            // Waiting with the lock released, so a push never waits for the worker; a stop is
            // seen within 100 ms.
            if (wait.count() > 0) s.intakeReady.wait_for(lock, wait);
            if (s.intake.empty()) return false;
        }
        frame = std::move(s.intake.front());
        s.intake.pop_front();
    }
    int status = LiveStackDelivered;
    try {
        if (s.kind == LiveStackPlanet)
            status = RegisterPlanetFrame(s, frame);
        else if (s.kind == LiveStackDeepSky)
            status = RegisterDeepSkyFrame(s, frame);
        else
            return true;
    } catch (const std::exception&) {
        // OpenCV errors and a failed allocation alike: the frame is dropped, the stack stays.
        status = s.kind == LiveStackPlanet ? LiveStackPlanetFailed : LiveStackTooFewMatches;
    }
    if (status != LiveStackDelivered && s.callback) s.callback(s.user, 0, 0, 0, status, nullptr);
    return true;
}

int LiveStackWorker(LiveStackImpl* impl)
{
    while (impl->running) LiveStackTakeOne(*impl);
    return 0;
}
