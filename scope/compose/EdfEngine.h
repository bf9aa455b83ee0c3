// The stripe engine of the batch EDF methods 0 and 1: the stack as padded 32-bit planes
// (B, G, R, flag) in numbered pool buffers, the pyramid geometry, and up to four workers
// that run the row loops of a step on interleaved rows. Made on the job thread for one job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "compose/EdfBufferPool.h"
#include "compose/EdfProgress.h"

// The transform-friendly size of a side: the smallest n >= size + 4 divisible by 4 whose odd
// part is 1, 3, 5, 7, 9, 15, 21, 25 or 27.
std::int64_t EdfPaddedSize(std::int64_t size);

// Flag bytes of a frame pixel.
constexpr std::uint8_t kEdfFlagImage = 1;
constexpr std::uint8_t kEdfFlagOutside = 16;

// A plane of 32-bit pixels (B, G, R, flag) with rows of `stride` pixels.
struct EdfPlaneView {
    const std::uint32_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};

// The measure of a candidate that the alignment never chooses.
constexpr std::uint64_t kEdfAlignPenalty = std::uint64_t(0x10000000) << 32;

// The difference between `frame` shifted by (dx, dy) and scaled by `scale` about the plane's
// centre and `reference` (same size), summed over a sampling grid and the three channels;
// with `radius2` >= 0 only positions within that squared distance of the centre count.
// Shifts beyond an eighth of the size and scales beyond 5 % give kEdfAlignPenalty.
std::uint64_t EdfAlignMeasure(const EdfPlaneView& frame, const EdfPlaneView& reference, int dx, int dy, double scale,
                              std::int64_t radius2 = -1);

// What the alignment found for frame v against frame v - 1: shifts in pixels of the padded
// plane, the scale, the turn in 1/100 degree, and the number of search levels used.
struct EdfPairTransform {
    int dx = 0, dy = 0;
    double scale = 1;
    double angle = 0;
    int levels = 0;
};

class EdfEngine {
public:
    static constexpr int kMaxLevels = 25;
    // Buffer ids.
    static constexpr int kResult = 512;

    EdfEngine(EdfProgressCallback callback, void* context, EdfRunFlag* runFlag);
    ~EdfEngine();
    EdfEngine(const EdfEngine&) = delete;
    EdfEngine& operator=(const EdfEngine&) = delete;

    void SetFrameCount(int count) { m_frameCount = count; }
    void SetSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    // Sizes, margin, the pool and the result buffer; false when memory runs out.
    bool Allocate();
    // Loads 24-bit bottom-up pixels (rows padded to 4 bytes) as frame `index`: 0 or -3.
    int LoadFrame(int index, const std::uint8_t* pixels);
    // Sets the image rectangle and starts the workers the stack is worth.
    void StartWorkers();
    // Registers every frame to the last one: equalises their brightness, searches each pair
    // of neighbours for shift and scale (mode 1) or also a turn up to `maxAngle` 1/100
    // degree (mode 2), and warps the frames in place. 0, -3 (memory) or -4 (cancelled).
    int Align(int mode, int maxAngle);
    // Entry v: frame v against frame v - 1 (entry 0 unused).
    const std::vector<EdfPairTransform>& PairTransforms() const { return m_pairs; }
    // Whether the last alignment warped frame `index`.
    bool Warped(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_warped.size() &&
               m_warped[static_cast<std::size_t>(index)];
    }

    // Builds the pyramid geometry and zeroes the accumulation planes of method 0 or 1.
    void Prepare(int method);
    // The per-frame and final steps of method 0 (select) and 1 (weighted); false when cancelled.
    bool FuseFrame(int method, int frame);
    bool Finish(int method, int brightness, int foreground, int background);
    // Writes the image rectangle of the result as 24-bit bottom-up rows.
    void WriteOutput(std::uint8_t* pixels);

    bool Running() const { return !m_runFlag || m_runFlag->load() != 0; }
    void Report(void* item, int code) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int PaddedWidth() const { return m_pw; }
    int PaddedHeight() const { return m_ph; }
    int Margin() const { return m_margin; }
    int FrameCount() const { return m_frameCount; }
    int Levels() const { return m_levels; }
    EdfBufferPool& Pool() { return m_pool; }
    // The image rectangle (inclusive), shrunk where a warp left pixels uncovered.
    struct Rect {
        int left = 0, top = 0, right = -1, bottom = -1;
    };
    const Rect& ImageRect() const { return m_rect; }
    int WorkerCount() const { return static_cast<int>(m_workers.size()); }
    // Tests force the number of workers (-1: the engine's own rule).
    static void ForceWorkerCount(int count);
    // The pixel of a frame buffer at padded (x, y).
    static std::uint32_t* Pixel(void* buffer, int pw, int x, int y)
    {
        return static_cast<std::uint32_t*>(buffer) + static_cast<std::size_t>(y) * pw + x;
    }
    // Rebuilds the mirrored margins of a frame buffer about the image rectangle.
    void MirrorMargins(std::uint32_t* frame);

private:
    struct Level {
        int w = 0, h = 0;   // stored size with the 2-pixel border
        int iw = 0, ih = 0; // computed inner size (the stored one may be one larger)
        std::int64_t offset = 0;
    };
    // Runs task(startRow, step) over `rows` rows, on the workers when there are any and the
    // step is not small (fewer than kOwnThreadRows rows, or `small`); a small one runs on the
    // calling thread.
    static constexpr int kOwnThreadRows = 256;
    void Dispatch(int rows, const std::function<void(int, int)>& task, bool small = false);
    void WorkerLoop(int index);
    void StopWorkers();

    std::int32_t* Plane(int id);
    void ReleasePlane(int id, bool keep = true);
    void Replicate(std::int32_t* p, int k, int border) const;
    void BuildNext(std::int32_t* level0, std::int32_t* pyramid, int k, bool box, bool activity);
    void BuildPyramid(const std::uint32_t* frame, int shift, std::int32_t* level0, std::int32_t* pyramid);
    // The binomial blur / 16 of level a - 1's expansion of level a (`upper`) by repetition, its
    // border replicated, into `out` at level a - 1, or with `detail` subtracted from `out`
    // (squared for activity); a 1-pixel border replicated.
    void BlurExpansion(const std::int32_t* upper, int a, std::int32_t* out, bool detail, bool activity);

    // Alignment (EdfAlign.cpp).
    struct Affine;
    int Equalise();
    std::vector<EdfPlaneView> ReduceChain(const std::uint32_t* frame, std::uint32_t* store);
    std::uint64_t Measure(const EdfPlaneView& frame, const EdfPlaneView& reference, int dx, int dy, double scale,
                          std::int64_t radius2);
    bool SearchPair(const std::vector<EdfPlaneView>& frame, const std::vector<EdfPlaneView>& reference, bool disc,
                    EdfPairTransform& found, std::uint64_t& measure);
    void RotatePreview(const std::uint32_t* frame, std::uint32_t* out, double radians);
    void WarpShiftScale(std::uint32_t* frame, const std::uint32_t* source, const Affine& map);
    void WarpRotate(std::uint32_t* frame, const std::uint32_t* source, const Affine& map);

    EdfProgressCallback m_callback;
    void* m_context;
    EdfRunFlag* m_runFlag;
    int m_frameCount = 0;
    int m_width = 0, m_height = 0;
    int m_pw = 0, m_ph = 0, m_margin = 0;
    Rect m_rect;
    EdfBufferPool m_pool;
    std::vector<Level> m_level; // 0 … L + 1
    int m_levels = 0;
    std::int64_t m_p1 = 0, m_p2 = 0;
    std::vector<EdfPairTransform> m_pairs;
    std::vector<bool> m_warped;

    // Workers: one start and done signal each, the task of the current dispatch.
    struct Worker {
        std::thread thread;
        bool start = false;
        bool done = false;
        int first = 0, step = 1;
    };
    std::vector<Worker> m_workers;
    std::mutex m_lock;
    std::condition_variable m_startCv, m_doneCv;
    const std::function<void(int, int)>* m_task = nullptr;
    bool m_quit = false;
    int m_activeWorkers = 0;
};
