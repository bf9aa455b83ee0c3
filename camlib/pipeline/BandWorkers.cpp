#include "pipeline/BandWorkers.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "pipeline/ColourStages.h"
#include "pipeline/Demosaic.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"
#include "services/LibraryEntry.h"

namespace {

std::atomic<int> g_bandWorkerSeam{-1};

template <typename T> long long BwPitch(int width, int bpp)
{
    return sizeof(T) == 1 ? PL_Pitch8(width, bpp) : PL_Pitch16(width, bpp);
}

bool BwLevelRangeActive(const PLSettings& s)
{
    for (int i = 0; i < 4; ++i)
        if (s.levelLow[i] != 0 || s.levelHigh[i] != 255) return true;
    return false;
}

} // namespace

// An auto-reset event: one wait consumes one signal.
class PLBandAutoEvent {
public:
    void Set()
    {
        {
            std::lock_guard lock(m_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    void Wait()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

struct PLContext::BandWorkers {
    struct Slot {
        std::thread thread;
        PLBandAutoEvent start;
        int firstRow = 0, rows = 0;
        std::uint32_t tables[4][256] = {};
        // The number of the last frame this worker joined (its tables hold that frame's
        // counts); written by the worker inside the gate, read by the frame thread after it.
        std::uint32_t joinedFrame = 0;
    };
    PLContext* context = nullptr;
    Slot slots[3];
    unsigned count = 0;
    // Every band (the workers and the frame thread) between the phases of a demosaic.
    std::unique_ptr<std::barrier<>> phaseBarrier;
    // The frame being handed out. The frame thread writes it while the gate is shut and no
    // worker is inside; a worker reads it only after getting in.
    PLBandFrame frame;
    void* image = nullptr;
    std::uint32_t frameNumber = 0;
    // Every band must take part (a demosaic of several phases meets at the barrier, each band
    // on its own rows): the frame thread waits until `finished` counts every worker.
    bool everyBand = false;
    // The first picture row of the next row block of the frame; every band takes blocks
    // from here until the frame is done.
    std::atomic<int> nextRow{0};
    // The gate of the frame: kGateOpen while workers may join, and how many are inside.
    // A frame of row blocks needs no worker: the frame thread shuts the gate once the blocks
    // are taken and waits only for the workers inside, so a worker the scheduler wakes late
    // costs the frame nothing (waiting for every worker's wake-up each frame did).
    static constexpr std::uint32_t kGateOpen = 0x80000000u;
    std::atomic<std::uint32_t> gate{0};
    std::atomic<std::uint32_t> finished{0};
};

void PLContext::BandWorkersStop::operator()(BandWorkers* bw) const
{
    if (!bw) return;
    PLContext* c = bw->context;
    c->bandRunning.store(false);
    for (unsigned i = 0; i < bw->count; ++i) {
        auto& slot = bw->slots[i];
        slot.start.Set();
        if (slot.thread.joinable()) slot.thread.join();
    }
    c->bandWorkerCount = 0;
    delete bw;
}

namespace {

// The demosaic of a band: the raw rows that become its picture rows, phase by phase, all
// bands meeting between phases when there is more than one.
void BwDemosaic(PLContext::BandWorkers* bw, const PLBandFrame& f, int band, int bands, int firstRow, int rows,
                bool topDown)
{
    PLBandDemosaic* job = f.demosaic;
    const int y0 = topDown ? firstRow : f.height - firstRow - rows;
    const int y1 = y0 + rows;
    const int phases = job->Phases();
    for (int phase = 0; phase < phases; ++phase) {
        job->Run(phase, band, bands, y0, y1);
        if (phases > 1 && bw && bw->phaseBarrier) bw->phaseBarrier->arrive_and_wait();
    }
}

// The vignetting of a block and the block of its mirror rows, together.
template <typename T>
void BwVignetteMirrored(PLContext* c, T* image, const PLBandFrame& f, int firstRow, int rows, int mirrorRow,
                        int mirrorRows)
{
    if (!c || !image || f.width <= 0) return;
    const long long pitch = BwPitch<T>(f.width, c->bytesPerPixel);
    const std::int32_t* dist = c->distanceTable.data();
    const auto distRow = [&](int row) { return dist + static_cast<long long>(row) * f.width; };
    if constexpr (sizeof(T) == 1)
        c->ApplyVignetteMirrored(image + pitch * firstRow, rows, distRow(firstRow), image + pitch * mirrorRow,
                                 mirrorRows, distRow(mirrorRow), f.width, c->vignetteFactors.data(), c->sampleBits);
    else
        c->ApplyVignetteMirrored16(image + pitch * firstRow, rows, distRow(firstRow), image + pitch * mirrorRow,
                                   mirrorRows, distRow(mirrorRow), f.width, c->vignetteFactors.data(), c->sampleBits);
}

// vignetted: the block's vignetting is done (with its mirror block).
template <typename T>
void BwStages(PLContext* c, T* image, const PLBandFrame& f, int firstRow, int rows, std::uint32_t (*tables)[256],
              bool vignetted = false)
{
    if (!c || !image || rows <= 0 || f.width <= 0) return;
    const int bpp = c->bytesPerPixel;
    const long long pitch = BwPitch<T>(f.width, bpp);
    T* band = image + pitch * firstRow;
    const PLSettings& s = c->frameSettings;
    const unsigned bits = c->sampleBits;
    if (f.vignette && !vignetted) {
        const std::int32_t* dist = c->distanceTable.data() + static_cast<long long>(firstRow) * f.width;
        if constexpr (sizeof(T) == 1)
            c->ApplyVignette(band, f.width, rows, dist, c->vignetteFactors.data(), bits);
        else
            c->ApplyVignette16(band, f.width, rows, dist, c->vignetteFactors.data(), bits);
    }
    const std::int64_t* colourTables[9];
    for (int i = 0; i < 9; ++i) colourTables[i] = c->colourTables[i].data();
    if constexpr (sizeof(T) == 1) {
        PL_ApplyColour(f.grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(), c->lumaTable[1].data(),
                       c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve8, colourTables, f.width, rows, band,
                       s.contrast, s.gamma, s.hue, s.saturation, s.brightness, bits, bpp);
        if (f.histogram && tables)
            PL_CollectHistogram(c, f.grey, band, f.width, rows, false, tables[0], tables[1], tables[2], tables[3]);
        PL_ApplyLevelRangeThenCurve(
            BwLevelRangeActive(s), f.grey, c->levelLut8[0], c->lumaTable[0].data(), c->lumaTable[1].data(),
            c->lumaTable[2].data(), c->levelLut8[1], c->levelLut8[2], c->levelLut8[3],
            c->modelCurve && !c->onCameraIsp ? static_cast<const std::uint8_t*>(c->GetCurveTable(s, 8)) : nullptr,
            f.width, rows, band, bpp);
    } else {
        PL_ApplyColour16(f.grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(),
                         c->lumaTable[1].data(), c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve16.data(),
                         colourTables, f.width, rows, band, s.contrast, s.gamma, s.hue, s.saturation, s.brightness,
                         bits, bpp);
        if (f.histogram && tables)
            PL_CollectHistogram16(c, f.grey, band, f.width, rows, false, tables[0], tables[1], tables[2], tables[3]);
        if (BwLevelRangeActive(s))
            PL_ApplyLevelRange16(f.grey, c->levelLut16[0].data(), c->lumaTable[0].data(), c->lumaTable[1].data(),
                                 c->lumaTable[2].data(), c->levelLut16[1].data(), c->levelLut16[2].data(),
                                 c->levelLut16[3].data(), f.width, rows, band, bpp);
        if (c->modelCurve && !c->onCameraIsp)
            PL_ApplyCurve16(static_cast<const std::uint16_t*>(c->GetCurveTable(s, bits)), bits, f.width, rows, band,
                            bpp);
    }
}

// Rows a block: its demosaic output and its stage rows stay in the second-level cache.
constexpr int kBlockRows = 32;

// A band's share of the frame. The stages run on row blocks taken from one counter, so a
// band that the scheduler sets aside holds back one block, not a fixed share of the frame.
// With vignetting on, the counter walks the rows above the centre row and each block comes
// with the block of its mirror rows below it (the last with the centre row too): a row and its
// mirror share their gains, worked out once for both (in blocks of rows on one side only, the
// stage took a fifth to a quarter longer at 8 bits and a quarter to two fifths at 16).
// A one-phase demosaic runs block by block just before the block's stages; the phases of
// any other meet at barriers, so they run on the band's fixed rows first. Histogram counts
// are summed per band over its blocks (whole numbers, so the order does not matter).
template <typename T>
void BwBand(PLContext* c, PLContext::BandWorkers* bw, int band, int firstRow, int rows, std::uint32_t (*tables)[256])
{
    const PLBandFrame& f = bw->frame;
    const bool topDown = c->topDown != 0;
    const bool perBlock = !f.demosaic || f.demosaic->Phases() <= 1;
    if (!perBlock) BwDemosaic(bw, f, band, static_cast<int>(bw->count + 1), firstRow, rows, topDown);
    const bool counts = f.histogram && tables;
    if (counts)
        for (int t = 0; t < 4; ++t) std::memset(tables[t], 0, sizeof tables[t]);
    std::uint32_t block[4][256];
    T* const image = static_cast<T*>(bw->image);
    const auto stages = [&](int first, int blockRows, bool vignetted) {
        if (!counts) {
            BwStages(c, image, f, first, blockRows, nullptr, vignetted);
            return;
        }
        std::memset(block, 0, sizeof block);
        BwStages(c, image, f, first, blockRows, block, vignetted);
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 256; ++k) tables[t][k] += block[t][k];
    };
    // The vignetting's centre row: row middle - d mirrors row middle + d.
    const int middle = f.height / 2;
    const bool mirrored = f.vignette && middle >= 1;
    for (;;) {
        const int first = bw->nextRow.fetch_add(kBlockRows, std::memory_order_relaxed);
        if (mirrored) {
            if (first >= middle) break;
            const int end = std::min(first + kBlockRows, middle);
            const int mirrorFirst = end == middle ? middle : 2 * middle - end + 1;
            const int mirrorEnd = std::min(2 * middle - first + 1, f.height);
            if (perBlock && f.demosaic) {
                BwDemosaic(nullptr, f, band, 1, first, end - first, topDown);
                BwDemosaic(nullptr, f, band, 1, mirrorFirst, mirrorEnd - mirrorFirst, topDown);
            }
            BwVignetteMirrored(c, image, f, first, end - first, mirrorFirst, mirrorEnd - mirrorFirst);
            stages(first, end - first, true);
            stages(mirrorFirst, mirrorEnd - mirrorFirst, true);
            continue;
        }
        if (first >= f.height) break;
        const int blockRows = f.height - first < kBlockRows ? f.height - first : kBlockRows;
        if (perBlock && f.demosaic) BwDemosaic(nullptr, f, band, 1, first, blockRows, topDown);
        stages(first, blockRows, false);
    }
}

// Gets a worker into the open frame; false when the gate is shut (the frame is done, or
// none is being handed out).
bool BwJoin(PLContext::BandWorkers* bw)
{
    std::uint32_t g = bw->gate.load(std::memory_order_relaxed);
    while (g & PLContext::BandWorkers::kGateOpen)
        if (bw->gate.compare_exchange_weak(g, g + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
}

void BwLeave(PLContext::BandWorkers* bw)
{
    // The last one out of a shut gate wakes the frame thread.
    if (bw->gate.fetch_sub(1, std::memory_order_acq_rel) == 1) bw->gate.notify_all();
}

template <typename T> void BwWorkerLoop(PLContext::BandWorkers* bw, unsigned index)
{
    PLContext* c = bw->context;
    auto& slot = bw->slots[index];
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("threadBottom: enter");
    while (c->bandRunning.load()) {
        slot.start.Wait();
        if (!c->bandRunning.load()) break;
        // A start that came while this worker was on an earlier frame finds the gate shut.
        if (!BwJoin(bw)) continue;
        if (slot.joinedFrame == bw->frameNumber) { // one start, one part in a frame
            BwLeave(bw);
            continue;
        }
        slot.joinedFrame = bw->frameNumber;
        BwBand<T>(c, bw, static_cast<int>(index), slot.firstRow, slot.rows, slot.tables);
        if (bw->everyBand) {
            bw->finished.fetch_add(1, std::memory_order_release);
            bw->finished.notify_all();
        }
        BwLeave(bw);
    }
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("threadBottom: leave");
}

template <typename T> bool BwRunBanded(PLContext* c, T* image, const PLBandFrame& f)
{
    if (!PL_BandsReady(c)) {
        if (c && f.demosaic) BwDemosaic(nullptr, f, 0, 1, 0, f.height, c->topDown != 0);
        return false;
    }
    auto* bw = c->bandWorkers.get();
    const unsigned n = bw->count;
    c->bandGrey = f.grey ? 1 : 0;
    // The gate is shut and empty here: no worker reads what follows until it opens.
    bw->frame = f;
    bw->image = image;
    bw->everyBand = f.demosaic && f.demosaic->Phases() > 1;
    const std::uint32_t frameNumber = ++bw->frameNumber;
    bw->finished.store(0, std::memory_order_relaxed);
    bw->nextRow.store(0, std::memory_order_relaxed);
    const int rows = f.height / static_cast<int>(n + 1);
    for (unsigned i = 0; i < n; ++i) {
        bw->slots[i].firstRow = static_cast<int>(i) * rows;
        bw->slots[i].rows = rows;
    }
    bw->gate.store(PLContext::BandWorkers::kGateOpen, std::memory_order_release);
    for (unsigned i = 0; i < n; ++i) bw->slots[i].start.Set();
    std::uint32_t(*own)[256] = c->histogramCounts[0];
    const int ownFirst = static_cast<int>(n) * rows, ownRows = f.height - static_cast<int>(n) * rows;
    BwBand<T>(c, bw, static_cast<int>(n), ownFirst, ownRows, own);
    if (bw->everyBand)
        for (std::uint32_t done; (done = bw->finished.load(std::memory_order_acquire)) < n;)
            bw->finished.wait(done, std::memory_order_acquire);
    bw->gate.fetch_and(~PLContext::BandWorkers::kGateOpen, std::memory_order_acq_rel);
    for (std::uint32_t inside; (inside = bw->gate.load(std::memory_order_acquire)) != 0;)
        bw->gate.wait(inside, std::memory_order_acquire);
    if (f.histogram) {
        const double area = static_cast<double>(f.width) * f.height;
        const bool one = f.grey || c->bytesPerPixel == 1;
        std::lock_guard lock(c->histogramMutex);
        for (int t = 0; t < 4; ++t) {
            if (one && t > 0) {
                std::memcpy(c->histogram[t], c->histogram[0], sizeof c->histogram[0]);
                continue;
            }
            for (int k = 0; k < 256; ++k) {
                // Every band that joined the frame cleared its tables, also one that took no
                // block; a worker that did not join holds an older frame's counts.
                double sum = own[t][k];
                for (unsigned i = 0; i < n; ++i)
                    if (bw->slots[i].joinedFrame == frameNumber) sum += bw->slots[i].tables[t][k];
                c->histogram[t][k] = area > 0 ? static_cast<float>(sum / area) : 0.0f;
            }
        }
    }
    return true;
}

} // namespace

bool PL_BandStagesReadRows(const PLContext* c, const PLBandFrame& f)
{
    if (!c) return false;
    const PLSettings& s = c->frameSettings;
    return f.vignette || f.histogram || BwLevelRangeActive(s) || (c->modelCurve && !c->onCameraIsp) ||
           PL_ColourStageActive(f.grey, c->onCameraIsp, c->colourMatrixInstalled, s.contrast, s.gamma, s.hue,
                                s.saturation, s.brightness);
}

bool PL_BandsReady(const PLContext* c)
{
    return c && c->bandWorkers && c->bandWorkerCount > 0 && (c->frameSettings.stageBits & 0x80);
}

void PL_RunBandStages(PLContext* c, std::uint8_t* image, const PLBandFrame& f, int firstRow, int rows,
                      std::uint32_t (*tables)[256])
{
    BwStages(c, image, f, firstRow, rows, tables);
}
void PL_RunBandStages16(PLContext* c, std::uint16_t* image, const PLBandFrame& f, int firstRow, int rows,
                        std::uint32_t (*tables)[256])
{
    BwStages(c, image, f, firstRow, rows, tables);
}
bool PL_RunBanded(PLContext* c, std::uint8_t* image, const PLBandFrame& f) { return BwRunBanded(c, image, f); }
bool PL_RunBanded16(PLContext* c, std::uint16_t* image, const PLBandFrame& f) { return BwRunBanded(c, image, f); }

int PL_BandRowsOfWorker(const PLContext* c, int worker)
{
    if (!c || !c->bandWorkers || worker < 0 || static_cast<unsigned>(worker) >= c->bandWorkers->count) return -1;
    return c->bandWorkers->slots[worker].rows;
}
int PL_BandFirstRowOfWorker(const PLContext* c, int worker)
{
    if (!c || !c->bandWorkers || worker < 0 || static_cast<unsigned>(worker) >= c->bandWorkers->count) return -1;
    return c->bandWorkers->slots[worker].firstRow;
}

void PL_SetBandWorkerCountForTesting(int count) { g_bandWorkerSeam.store(count > 3 ? 3 : count); }

void PL_StartBandWorkers(PLContext* c)
{
    // A context started twice keeps the workers it has.
    if (!c || c->bandWorkers) return;
    if (c->oclMode || !c->colour || c->onCameraIsp || !c->bandFlag) return;
    const int seam = g_bandWorkerSeam.load();
    unsigned n;
    if (seam >= 0) {
        n = static_cast<unsigned>(seam);
    } else {
        const std::uint32_t processors = GetProcessorCount();
        if (processors < 4) return;
        n = processors < 8 ? 1 : 3;
    }
    if (n == 0) return;
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("PL_Start: thread = %u", n);
    auto* bw = new (std::nothrow) PLContext::BandWorkers;
    if (!bw) return;
    bw->context = c;
    c->bandRunning.store(true);
    c->bandWorkers.reset(bw);
    for (unsigned i = 0; i < n; ++i) {
        try {
            if (c->wide)
                bw->slots[bw->count].thread = std::thread(BwWorkerLoop<std::uint16_t>, bw, bw->count);
            else
                bw->slots[bw->count].thread = std::thread(BwWorkerLoop<std::uint8_t>, bw, bw->count);
            ++bw->count;
        } catch (const std::system_error&) {
            break; // the started workers keep the first slots
        }
    }
    c->bandWorkerCount = bw->count;
    if (bw->count > 0) {
        bw->phaseBarrier = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(bw->count + 1));
        std::lock_guard lock(c->aeMutex);
        c->settings.stageBits |= 0xC0;
    }
}
