// The roads a frame takes through the stages: raw mosaics (8 and 16 bits), monochrome
// frames, packed-YUV frames already turned into RGB, and the still conversion.
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "pipeline/BandWorkers.h"
#include "pipeline/ColourStages.h"
#include "pipeline/CorrectionKernels.h"
#include "pipeline/DeBayer.h"
#include "pipeline/FlatDarkField.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/StageRows.h"
#include "pipeline/Statistics.h"
#include "pipeline/ToneCurves.h"
#include "pipeline/WhiteBalance.h"

namespace {

// The sizes one frame is worked at. W x H is the size the field corrections run on and the output
// is adapted to; PW x PH is the size the stages from black level to sharpening run on. order is
// the Bayer order at the image's first sample.
struct RdSizes {
    int W, H, PW, PH;
    int order;
};

// Divides by k and rounds down to an even number: 1003 / 2 gives 501 and then 500. Even sides keep
// a mosaic in whole 2 x 2 cells. A k of 0 or 1 returns the size as it is, odd or not, and a size
// that falls to 0 makes the live roads return early.
int RdReduce(int size, unsigned k)
{
    if (k <= 1) return size;
    int v = size / static_cast<int>(k);
    return (v & 1) ? v - 1 : v;
}

// Chooses the sizes in three steps: the context's own, then the region's, then the division by k.
// On the raw roads a region replaces both sizes, so they stay equal; on the YUV road only PW x PH
// follows it and the output keeps the frame size.
RdSizes RdWorkingSizes(const PLContext& c, const RECT* roi, unsigned k, bool yuv)
{
    RdSizes s{c.frameWidth, c.frameHeight, c.processedWidth, c.processedHeight, static_cast<int>(c.bayerOrder)};
    if (roi) {
        const int rw = roi->right - roi->left, rh = roi->bottom - roi->top;
        if (!yuv) {
            s.W = rw;
            s.H = rh;
        }
        s.PW = rw;
        s.PH = rh;
        // A region with an odd left or top edge begins on another colour of the 2 x 2 pattern, so
        // the order must be taken anew for its corner.
        s.order = PL_BayerOrderAtOffset(static_cast<int>(c.bayerOrder), roi->left, roi->top);
    }
    s.W = RdReduce(s.W, k);
    s.H = RdReduce(s.H, k);
    s.PW = RdReduce(s.PW, k);
    s.PH = RdReduce(s.PH, k);
    return s;
}

bool RdLevelRangeActive(const PLSettings& s)
{
    for (int i = 0; i < 4; ++i)
        if (s.levelLow[i] != 0 || s.levelHigh[i] != 255) return true;
    return false;
}

bool RdToneActive(const PLSettings& s) { return s.contrast != 0 || s.gamma != 100 || s.brightness != 0; }

// Vignetting runs on whole frames whose tables are there (read under the table lock).
bool RdVignetteOn(const PLContext& c, const RECT* roi, long long pixels)
{
    // The size comparison guards the read of one table entry per pixel: a table built for a
    // smaller frame switches the correction off instead of being read past its end.
    return !roi && c.frameSettings.vignetteOn && !c.distanceTable.empty() && !c.vignetteFactors.empty() &&
           c.distanceTable.size() >= static_cast<std::size_t>(pixels);
}

// Nothing the monochrome road runs after the expansion into three-sample pixels would change
// the image or read it for a hook: the image is the expansion of the samples. Asked within
// the frame's hold.
bool RdMonoTailPlain(PLContext& c, bool sameSize, bool intoOutput, const RECT* roi, long long pixels)
{
    // The hooks and a waiting histogram request would read the expanded pixels, and the AE marker
    // would be drawn into them. A size change or a separate working buffer also needs the
    // expansion done on this road.
    if (!sameSize || !intoOutput || c.bytesPerPixel != 3 || c.demosaicHook.fn || c.rawHistogramHook.fn ||
        c.histogramRequest != 0 || c.aeMarkerOn)
        return false;
    const PLSettings& s = c.frameSettings;
    return !RdVignetteOn(c, roi, pixels) && !RdToneActive(s) && !RdLevelRangeActive(s) &&
           (s.flags & PLFLAG_USM_MASK) == 0 && c.OutputGeometryPlain();
}

// Takes the hook as a copy made while the settings were held, so a hook exchanged during the frame
// cannot pair a new function with an old context.
void RdCallHistogramHook(PLContext* c, const PLHook<PLHistogramHook>& hook)
{
    if (hook.fn) hook.fn(c->histogram[0], c->histogram[1], c->histogram[2], c->histogram[3], hook.context);
}

// A frame's settings and tables. A frame that measures a one-push white balance copies the
// settings and keeps them locked until its gains are stored (Measure), so that the samples it
// measures had the black levels of these settings taken off and its gains take part in it;
// any other frame holds its settings and tables at once. Made in place (the hold is not
// movable and its thread's chain of holds points at it).
class RdFrameSettings {
public:
    // With measureWb the settings mutex is still locked after construction and hold_ is empty, so
    // Measure must run before Release. Without it the frame is already held and the mutex free
    // again.
    RdFrameSettings(PLContext& c, bool measureWb) : c_(c), settingsLock_(c.aeMutex)
    {
        if (measureWb)
            c.CopyFrameSettings();
        else
            Hold();
    }
    RdFrameSettings(const RdFrameSettings&) = delete;
    RdFrameSettings& operator=(const RdFrameSettings&) = delete;

    // The one-push measurement, run with the settings locked; the tables are held after it.
    template <typename F> PLWhiteBalanceOutcome Measure(F&& measure)
    {
        // The callable gets the lock itself and has to hand it back locked: Hold passes it on and
        // then unlocks it, and unlocking a lock that is not owned throws.
        PLWhiteBalanceOutcome wb = measure(settingsLock_);
        Hold();
        return wb;
    }
    void Release() { hold_->Release(); }

private:
    // The hold is made while the settings mutex is still owned. Unlocking first would let another
    // thread change the settings before the hold is in place.
    void Hold()
    {
        hold_.emplace(c_, settingsLock_);
        settingsLock_.unlock();
    }
    PLContext& c_;
    // Declared before hold_, so destruction ends the hold first and the lock second.
    std::unique_lock<std::mutex> settingsLock_;
    std::optional<PLFrameHold> hold_;
};

// Replaces n samples by table entries, in place, when a table is installed and bit 0x04 of the
// stage bits is set. The table is read as elements of T, so it must have been built for this
// sample width.
template <typename T> void RdLinearTable(PLContext* c, T* samples, long long n)
{
    if (!c->linearTable || !(c->frameSettings.stageBits & 0x04)) return;
    const T* table = static_cast<const T*>(c->linearTable);
    const unsigned max = static_cast<unsigned>(c->SampleMax());
    if constexpr (sizeof(T) == 1) {
        // Every byte is within the table: the look-up kernel over all of them.
        if (max >= 255 && n > 0) {
            // The kernel takes three tables; the same one in each place treats the samples alike.
            // With max at 255 or more no byte can exceed it, so the clamp of the loop below can be
            // left out.
            const std::uint8_t* const tables[3] = {table, table, table};
            PL_LookUp8(samples, static_cast<std::size_t>(n), tables);
            return;
        }
    }
    // Samples above the maximum use the last entry: with a 12-bit maximum of 4095, a sample of
    // 5000 reads table[4095] and not memory behind the table.
    for (long long i = 0; i < n; ++i) samples[i] = table[samples[i] > max ? max : samples[i]];
}

template <typename T> long long RdPitch(int width, int bpp)
{
    return sizeof(T) == 1 ? PL_Pitch8(width, bpp) : PL_Pitch16(width, bpp);
}

// Narrows a 16-bit working image of bpp samples a pixel to bytes (in place allowed).
void RdNarrow(const std::uint16_t* in, std::uint8_t* out, int width, int height, int bpp, unsigned bits)
{
    // 12-bit samples move down by 4, so 4095 becomes 255. Depths of 8 or less are not shifted, and
    // larger values are clipped at 255.
    const unsigned shift = bits > 8 ? bits - 8 : 0;
    const long long inPitch = PL_Pitch16(width, bpp), outPitch = PL_Pitch8(width, bpp);
    // Rows and samples must run forwards: a byte lands no further on than the two-byte sample it
    // came from, so in place no unread sample is overwritten.
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = in + y * inPitch;
        std::uint8_t* dst = out + y * outPitch;
        for (long long i = 0; i < static_cast<long long>(width) * bpp; ++i) {
            const unsigned v = src[i] >> shift;
            dst[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
}

// A one-push of a field is asked for by its setter and ended by the frame that completes it,
// both under the field's mutex.
bool RdOnePushRunning(std::mutex& fieldMutex, const std::uint8_t& onePush)
{
    // Locked just for the look at the flag: the accumulate functions lock the same mutex
    // themselves, and a std::mutex must not be locked twice by one thread.
    std::lock_guard lock(fieldMutex);
    return onePush != 0;
}

// The corrections before black balance (flat field, dark field), on W x H samples.
template <typename T> void RdCorrections(PLContext* c, T* input, int W, int H)
{
    // The push sums the samples before a flat-field gain touches them, or the old gains would be
    // measured along with the shading. When this frame completes the push, the correction below,
    // if enabled, already uses the new gains.
    if (RdOnePushRunning(c->flatFieldMutex, c->flatFieldOnePush)) {
        if constexpr (sizeof(T) == 1)
            PL_AccumulateFlatField(c, input, W, H);
        else
            PL_AccumulateFlatField16(c, input, W, H);
    }
    const std::size_t n = static_cast<std::size_t>(W) * H;
    // The fields and the hot-pixel list are replaced by an import or a one-push on other
    // threads under these locks; a frame uses one whole field, never one half rewritten.
    {
        std::lock_guard lock(c->flatFieldMutex);
        if (c->flatFieldEnabled && c->flatFieldPresent && c->flatFieldGain1.size() >= n) {
            if constexpr (sizeof(T) == 1)
                PL_ApplyFlatField(W, H, input, c->sampleBits, c->flatFieldGain1.data());
            else
                PL_ApplyFlatField16(W, H, input, c->sampleBits, c->flatFieldGain1.data());
        }
    }
    // The dark push comes after the flat field, so it sums samples in the same state as those the
    // plane is later subtracted from.
    if (RdOnePushRunning(c->darkFieldMutex, c->darkFieldOnePush)) {
        if constexpr (sizeof(T) == 1)
            PL_AccumulateDarkField(c, input, W, H);
        else
            PL_AccumulateDarkField16(c, input, W, H);
    }
    std::lock_guard lock(c->darkFieldMutex);
    // The plane is a byte buffer, so the test is in bytes, and a 16-bit frame needs two per
    // sample.
    if (c->darkFieldEnabled && c->darkFieldPresent && c->darkField1.size() >= n * sizeof(T)) {
        const T* dark = reinterpret_cast<const T*>(c->darkField1.data());
        if constexpr (sizeof(T) == 1) {
            // Subtraction first, repair second, and both under the one lock, because the hot-pixel
            // list is rebuilt together with the plane.
            PL_SubtractDarkField(W, H, input, dark);
            PL_RepairHotPixels(W, H, input, c);
        } else {
            PL_SubtractDarkField16(W, H, input, dark);
            PL_RepairHotPixels16(W, H, input, c);
        }
    }
}

// Stages after demosaic of the colour raw roads, unbanded.
template <typename T> void RdUnbandedStages(PLContext* c, T* image, const PLBandFrame& f)
{
    // Takes the whole image through the stages when the band runner did not. The order is
    // vignetting, colour, histogram, level range, curve, so the histogram shows the image before
    // the level range is applied. The caller must still hold the frame's tables, since they are
    // used through plain pointers.
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c->colourTables[i].data();
    const PLSettings& s = c->frameSettings;
    const unsigned bits = c->sampleBits;
    const int bpp = c->bytesPerPixel;
    if (f.vignette) {
        if constexpr (sizeof(T) == 1)
            c->ApplyVignette(image, f.width, f.height, c->distanceTable.data(), c->vignetteFactors.data(), bits);
        else
            c->ApplyVignette16(image, f.width, f.height, c->distanceTable.data(), c->vignetteFactors.data(), bits);
    }
    auto& counts = c->histogramCounts[0];
    if constexpr (sizeof(T) == 1) {
        PL_ApplyColour(f.grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(), c->lumaTable[1].data(),
                       c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve8, tables, f.width, f.height, image,
                       s.contrast, s.gamma, s.hue, s.saturation, s.brightness, bits, bpp);
        if (f.histogram)
            PL_CollectHistogram(c, f.grey, image, f.width, f.height, true, counts[0], counts[1], counts[2], counts[3]);
        PL_ApplyLevelRangeThenCurve(
            RdLevelRangeActive(s), f.grey, c->levelLut8[0], c->lumaTable[0].data(), c->lumaTable[1].data(),
            c->lumaTable[2].data(), c->levelLut8[1], c->levelLut8[2], c->levelLut8[3],
            c->modelCurve && !c->onCameraIsp ? static_cast<const std::uint8_t*>(c->GetCurveTable(s, 8)) : nullptr,
            f.width, f.height, image, bpp);
    } else {
        PL_ApplyColour16(f.grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(),
                         c->lumaTable[1].data(), c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve16.data(), tables,
                         f.width, f.height, image, s.contrast, s.gamma, s.hue, s.saturation, s.brightness, bits, bpp);
        if (f.histogram)
            PL_CollectHistogram16(c, f.grey, image, f.width, f.height, true, counts[0], counts[1], counts[2],
                                  counts[3]);
        if (RdLevelRangeActive(s))
            PL_ApplyLevelRange16(f.grey, c->levelLut16[0].data(), c->lumaTable[0].data(), c->lumaTable[1].data(),
                                 c->lumaTable[2].data(), c->levelLut16[1].data(), c->levelLut16[2].data(),
                                 c->levelLut16[3].data(), f.width, f.height, image, bpp);
        if (c->modelCurve && !c->onCameraIsp)
            PL_ApplyCurve16(static_cast<const std::uint16_t*>(c->GetCurveTable(s, bits)), bits, f.width, f.height,
                            image, bpp);
    }
}

// The live raw roads, colour and monochrome, in both sample widths.
template <typename T>
void RdRawRoad(PLContext* c, T* input, void* output, T* fullDepth, const RECT* roi, std::uint8_t k, bool mono,
               PLGreyFrame* greyOut = nullptr)
{
    // Runs one live frame. Field corrections, black levels, white balance and the linear table
    // rewrite the caller's input in place. Colour frames are then demosaiced into work and mono
    // frames expanded into it; the later stages run on work, and the last step brings it to the
    // output.
    if (!c || !input || !output) return;
    const RdSizes z = RdWorkingSizes(*c, roi, k, false);
    if (z.W <= 0 || z.H <= 0 || z.PW <= 0 || z.PH <= 0) return;
    const bool wide = sizeof(T) == 2;
    const bool sameSize = z.W == z.PW && z.H == z.PH;
    // Picks where the image is built. The full-depth buffer is used directly if the frame is 16
    // bits wide and keeps its size; otherwise the scratch buffer, or the output itself when there
    // is no scratch.
    T* work;
    if (wide && fullDepth && sameSize)
        work = fullDepth;
    else if (!c->scratch.empty())
        work = reinterpret_cast<T*>(c->scratch.data());
    else
        work = static_cast<T*>(output);
    c->frameRoi = roi;
    c->frameReduction = k;
    const int bpp = c->bytesPerPixel;
    const long long pixels = static_cast<long long>(z.PW) * z.PH;

    RdCorrections(c, input, z.W, z.H);

    // Black balance: the measured levels take part in this frame already.
    if (c->abbPending.exchange(0)) {
        PLBlackBalanceOutcome measured;
        if constexpr (sizeof(T) == 1)
            measured = mono ? BlackBalanceInitMono(c, input, roi, k) : BlackBalanceInit(c, input, roi, k);
        else
            measured = mono ? BlackBalanceInitMono16(c, input, roi, k) : BlackBalanceInit16(c, input, roi, k);
        c->ReportBlackBalance(measured);
    }
    // The frame's settings and tables from here on. A one-push white balance measures samples
    // the black levels of these settings came off, and its gains take part in this frame: the
    // settings stay locked until they are stored.
    const bool measureWb = !mono && c->colour && c->awbPending.exchange(0);
    RdFrameSettings frame(*c, measureWb);
    // The histogram request and hook are set with the settings and tables locked.
    if (!mono) {
        c->histogramThisFrame = c->histogramRequest != 0 ? 1 : 0;
        // Clears bit 0 only: a request of 1 is served once, while 3 becomes 2 and goes on asking
        // with the next frame. Mono frames leave this to their own branch, because RdMonoTailPlain
        // must still see the request.
        c->histogramRequest &= ~1;
    }
    const PLHook<PLHistogramHook> histogramHook = c->histogramHook;
    const bool grey = c->frameSettings.monochrome != 0;
    if (!c->onCameraBlackBalance) {
        const std::uint16_t* bl = c->frameSettings.blackLevel;
        // Mono frames use the first level alone. Results stop at 0: with a level of 16, a sample
        // of 200 becomes 184 and one of 10 becomes 0 instead of wrapping round.
        if (mono) {
            const unsigned level = wide ? bl[0] : (bl[0] & 0xFF);
            if (level)
                for (long long i = 0; i < pixels; ++i)
                    input[i] = input[i] > level ? static_cast<T>(input[i] - level) : T{0};
        } else if (bl[0] || bl[1] || bl[2]) {
            if constexpr (sizeof(T) == 1) {
                const std::uint8_t levels[3] = {static_cast<std::uint8_t>(bl[0]), static_cast<std::uint8_t>(bl[1]),
                                                static_cast<std::uint8_t>(bl[2])};
                PL_SubtractBlackLevels(z.order, levels, z.PW, z.PH, input);
            } else {
                PL_SubtractBlackLevels16(z.order, bl, z.PW, z.PH, input);
            }
        }
    }
    // White balance.
    PLWhiteBalanceOutcome wb;
    if (measureWb) {
        wb = frame.Measure([&](std::unique_lock<std::mutex>& settingsLock) {
            if constexpr (sizeof(T) == 1)
                return WhiteBalanceInit(c, input, roi, k, settingsLock);
            else
                return WhiteBalanceInit16(c, input, roi, k, settingsLock);
        });
    }
    // wbLutActive is read after the measurement above, so tables it has just switched on are used
    // at once. The samples are still a mosaic, hence the order argument that tells which table
    // each one takes.
    if (!mono && c->colour && !c->onCameraIsp && c->wbLutActive) {
        if constexpr (sizeof(T) == 1)
            PL_ApplyWhiteBalanceLut(z.order, c->wbLut8[0], c->wbLut8[1], c->wbLut8[2], z.PW, z.PH, input);
        else
            PL_ApplyWhiteBalanceLut16(z.order, c->wbLut16[0].data(), c->wbLut16[1].data(), c->wbLut16[2].data(), z.PW,
                                      z.PH, input);
    }
    RdLinearTable(c, input, pixels);

    bool monoHistogram = false;
    if (!mono) {
        PLBandFrame f;
        f.width = z.PW;
        f.height = z.PH;
        f.grey = grey;
        f.vignette = RdVignetteOn(*c, roi, pixels);
        f.histogram = c->histogramThisFrame != 0;
        // With band workers the demosaic runs in the bands too. A block's rows stay in the
        // cache for its stages; with none to read them, a frame too large to stay there is
        // written past the caches.
        std::unique_ptr<PLBandDemosaic> bandDemosaic;
        // A band demosaic is only set up here and does its work inside the banded run. A null
        // result falls back to demosaicing the whole frame below.
        if (PL_BandsReady(c)) {
            if constexpr (sizeof(T) == 1) {
                const bool stream =
                    !PL_BandStagesReadRows(c, f) && PL_DemosaicOutputPassesTheCaches(RdPitch<T>(z.PW, bpp) * z.PH);
                bandDemosaic = PL_BandDemosaic(c, c->videoDemosaicMethod, z.order, z.PW, z.PH, input, work, stream);
            } else {
                bandDemosaic = PL_BandDemosaic16(c, c->videoDemosaicMethod, z.order, z.PW, z.PH, input, work);
            }
        }
        if (!bandDemosaic) {
            if constexpr (sizeof(T) == 1)
                PL_Demosaic(c, c->videoDemosaicMethod, z.order, z.PW, z.PH, input, work);
            else
                PL_Demosaic16(c, c->videoDemosaicMethod, z.order, z.PW, z.PH, input, work);
        }
        f.demosaic = bandDemosaic.get();
        bool banded;
        if constexpr (sizeof(T) == 1)
            banded = PL_RunBanded(c, work, f);
        else
            banded = PL_RunBanded16(c, work, f);
        if (!banded) RdUnbandedStages(c, work, f);
    } else {
        // Leaves early with the grey samples in input and no expansion written; the size in
        // greyOut tells the caller so. The hold is released first, as on the full road, because
        // the report must run without it.
        if (greyOut && RdMonoTailPlain(*c, sameSize, static_cast<void*>(work) == output, roi, pixels)) {
            frame.Release();
            c->ReportWhiteBalance(wb);
            *greyOut = PLGreyFrame{z.PW, z.PH, c->topDown != 0};
            return;
        }
        if constexpr (sizeof(T) == 1)
            c->ExpandMono(z.PW, z.PH, input, work);
        else
            c->ExpandMono16(z.PW, z.PH, input, work);
        if (RdVignetteOn(*c, roi, pixels)) {
            if constexpr (sizeof(T) == 1)
                c->ApplyVignette(work, z.PW, z.PH, c->distanceTable.data(), c->vignetteFactors.data(), c->sampleBits);
            else
                c->ApplyVignette16(work, z.PW, z.PH, c->distanceTable.data(), c->vignetteFactors.data(), c->sampleBits);
        }
        if (RdToneActive(c->frameSettings)) {
            if constexpr (sizeof(T) == 1)
                PL_ApplyToneCurveGrey(c->toneCurve8, z.PW, z.PH, work, bpp);
            else
                PL_ApplyToneCurveGrey16(c->toneCurve16.data(), z.PW, z.PH, work, bpp);
        }
        // Counted after the tone curve and before the level range. The local flag carries the
        // result past the release, where the hook is called.
        if (c->histogramRequest != 0) {
            c->histogramRequest &= ~1;
            auto& counts = c->histogramCounts[0];
            if constexpr (sizeof(T) == 1)
                PL_CollectHistogram(c, true, work, z.PW, z.PH, true, counts[0], counts[1], counts[2], counts[3]);
            else
                PL_CollectHistogram16(c, true, work, z.PW, z.PH, true, counts[0], counts[1], counts[2], counts[3]);
            monoHistogram = true;
        }
    }
    // The hook is copied and the counting done under the hold, while the report waits until the
    // hold is gone. On the mono road the counts precede the level range below.
    const PLHook<PLRawHistogramHook> rawHook = c->rawHistogramHook;
    PLRawHistogram raw;
    if (rawHook.fn) {
        if constexpr (sizeof(T) == 1)
            raw = c->CountRawHistogram(work, z.PW, z.PH, mono || grey);
        else
            raw = c->CountRawHistogram16(work, z.PW, z.PH, mono || grey);
    }
    if (mono && RdLevelRangeActive(c->frameSettings)) {
        if constexpr (sizeof(T) == 1)
            PL_ApplyLevelRange(true, c->levelLut8[0], c->lumaTable[0].data(), c->lumaTable[1].data(),
                               c->lumaTable[2].data(), c->levelLut8[1], c->levelLut8[2], c->levelLut8[3], z.PW, z.PH,
                               work, bpp);
        else
            PL_ApplyLevelRange16(true, c->levelLut16[0].data(), c->lumaTable[0].data(), c->lumaTable[1].data(),
                                 c->lumaTable[2].data(), c->levelLut16[1].data(), c->levelLut16[2].data(),
                                 c->levelLut16[3].data(), z.PW, z.PH, work, bpp);
    }
    // The stages below read the frame's copy of the settings only. Hooks run with no lock
    // held: they may change settings, which rebuilds tables.
    frame.Release();
    c->ReportWhiteBalance(wb);
    if (monoHistogram) {
        RdCallHistogramHook(c, histogramHook);
    } else if (!mono && c->histogramThisFrame) {
        c->histogramThisFrame = 0;
        RdCallHistogramHook(c, histogramHook);
    }
    raw.Report(rawHook);
    if constexpr (sizeof(T) == 1) {
        c->ApplyUnsharpMask(work, z.PW, z.PH);
        // Drawn after sharpening, so the marker's edges are not sharpened with the image.
        if (c->aeMarkerOn) c->MarkAeWindow(work);
        auto* out8 = static_cast<std::uint8_t*>(output);
        PL_AdaptOutputSize(z.W, z.H, z.PW, z.PH, out8, work, bpp);
        c->ApplyOutputGeometry(out8, nullptr, z.W, z.H);
    } else {
        c->ApplyUnsharpMask16(work, z.PW, z.PH);
        if (c->aeMarkerOn) c->MarkAeWindow16(work);
        const bool wideOut = c->outputMode == 1 || c->outputMode == 4;
        if (sameSize) {
            if (wideOut) {
                // The image already sits in the output unless the full-depth buffer took it.
                if (static_cast<void*>(work) != output)
                    std::memcpy(output, work, static_cast<std::size_t>(RdPitch<T>(z.W, bpp) * z.H) * sizeof(T));
            } else {
                RdNarrow(work, static_cast<std::uint8_t*>(output), z.W, z.H, bpp, c->sampleBits);
            }
        } else {
            // The size change works on bytes only, so the image is narrowed in place first. The
            // output is therefore 8-bit here whatever the mode.
            auto* bytes = reinterpret_cast<std::uint8_t*>(work);
            RdNarrow(work, bytes, z.PW, z.PH, bpp, c->sampleBits);
            PL_AdaptOutputSize(z.W, z.H, z.PW, z.PH, static_cast<std::uint8_t*>(output), bytes, bpp);
        }
        // Repeats the condition under which the output holds 16-bit samples. Otherwise the byte
        // output goes in the first slot and the full-depth buffer in the second, unless that
        // buffer is the output itself, which would then be handled twice.
        if (wideOut && sameSize)
            c->ApplyOutputGeometry16(nullptr, static_cast<std::uint16_t*>(output), z.W, z.H);
        else
            c->ApplyOutputGeometry16(static_cast<std::uint8_t*>(output), fullDepth != output ? fullDepth : nullptr, z.W,
                                     z.H);
    }
}

// Still conversion of one image. It shares the colour, level and curve stages of the live roads
// but uses the still demosaic method, skips the field corrections and measures nothing. Black
// levels, white balance and the linear table rewrite the input in place. Returns 1 on success and
// 0 for bad arguments or when the temporary image cannot be allocated.
template <typename T>
int RdConvert(PLContext* c, T* input, void* output, int outputBits, int outW, int outH, int inW, int inH,
              std::uint32_t order)
{
    if (!c || !input || !output || inW <= 0 || inH <= 0 || outW <= 0 || outH <= 0) return 0;
    const int bpp = c->bytesPerPixel;
    const bool wide = sizeof(T) == 2;
    const bool sizesDiffer = outW != inW || outH != inH;
    // The output can serve as working buffer if the sizes agree and the samples need no narrowing.
    // 16-bit samples do need it unless the output is 48 bits a pixel or the output mode is 1.
    const bool needTemp = sizesDiffer || (wide && outputBits != 48 && c->outputMode != 1);
    std::vector<T> temp;
    if (needTemp) {
        // Room for the larger of both images, since PL_AdaptOutputSize also writes an intermediate
        // image back into this buffer.
        const long long a = RdPitch<T>(inW, bpp) * inH, b = RdPitch<T>(outW, bpp) * outH;
        try {
            temp.resize(static_cast<std::size_t>(a > b ? a : b));
        } catch (const std::exception&) { // out of memory, or a size no vector can hold
            return 0;
        }
    }
    if (order == 4) order = c->bayerOrder;
    const long long n = static_cast<long long>(inW) * inH;
    // Lasts to the end of the function, so settings and tables stay the same throughout. Unlike
    // the live roads, this function itself reports nothing and calls no hook that would need an
    // earlier release.
    const PLFrameHold hold(*c);
    const PLSettings& s = c->frameSettings;
    const bool grey = s.monochrome != 0;
    if (!c->onCameraBlackBalance && (s.blackLevel[0] || s.blackLevel[1] || s.blackLevel[2])) {
        if constexpr (sizeof(T) == 1) {
            const std::uint8_t levels[3] = {static_cast<std::uint8_t>(s.blackLevel[0]),
                                            static_cast<std::uint8_t>(s.blackLevel[1]),
                                            static_cast<std::uint8_t>(s.blackLevel[2])};
            PL_SubtractBlackLevels(static_cast<int>(order), levels, inW, inH, input);
        } else {
            PL_SubtractBlackLevels16(static_cast<int>(order), s.blackLevel, inW, inH, input);
        }
    }
    if (c->colour && c->wbLutActive && !c->onCameraIsp) {
        if constexpr (sizeof(T) == 1)
            PL_ApplyWhiteBalanceLut(static_cast<int>(order), c->wbLut8[0], c->wbLut8[1], c->wbLut8[2], inW, inH, input);
        else
            PL_ApplyWhiteBalanceLut16(static_cast<int>(order), c->wbLut16[0].data(), c->wbLut16[1].data(),
                                      c->wbLut16[2].data(), inW, inH, input);
    }
    RdLinearTable(c, input, n);
    T* image = needTemp ? temp.data() : static_cast<T*>(output);
    if (c->colour) {
        if constexpr (sizeof(T) == 1)
            PL_Demosaic(c, c->stillDemosaicMethod, static_cast<int>(order), inW, inH, input, image);
        else
            PL_Demosaic16(c, c->stillDemosaicMethod, static_cast<int>(order), inW, inH, input, image);
    } else {
        if constexpr (sizeof(T) == 1)
            c->ExpandMono(inW, inH, input, image);
        else
            c->ExpandMono16(inW, inH, input, image);
    }
    // Builds tables of its own for this image size, because the context's tables belong to the
    // live frame size. If memory runs out the correction is skipped and the conversion goes on.
    if (s.vignetteOn) {
        try {
            PLDistanceTable dist(static_cast<std::size_t>(n)); // filled whole by the build below
            // One factor per whole radius from the centre to the corner: 640 x 480 has a half
            // diagonal of 400, so 401 factors cover radii 0 to 400.
            std::vector<double> factors(
                static_cast<std::size_t>(std::sqrt((inW * 0.5) * (inW * 0.5) + (inH * 0.5) * (inH * 0.5)) + 0.5) + 1,
                1.0);
            c->BuildVignetteTable(inW, inH, dist.data(), factors.data());
            if constexpr (sizeof(T) == 1)
                c->ApplyVignette(image, inW, inH, dist.data(), factors.data(), c->sampleBits);
            else
                c->ApplyVignette16(image, inW, inH, dist.data(), factors.data(), c->sampleBits);
        } catch (const std::bad_alloc&) {
        }
    }
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c->colourTables[i].data();
    if constexpr (sizeof(T) == 1) {
        if (c->colour)
            PL_ApplyColour(grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(),
                           c->lumaTable[1].data(), c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve8, tables, inW,
                           inH, image, s.contrast, s.gamma, s.hue, s.saturation, s.brightness, c->sampleBits, bpp);
        else if (RdToneActive(s))
            PL_ApplyToneCurveGrey(c->toneCurve8, inW, inH, image, bpp);
        if (RdLevelRangeActive(s))
            PL_ApplyLevelRange(grey || !c->colour, c->levelLut8[0], c->lumaTable[0].data(), c->lumaTable[1].data(),
                               c->lumaTable[2].data(), c->levelLut8[1], c->levelLut8[2], c->levelLut8[3], inW, inH,
                               image, bpp);
        if (c->modelCurve && !c->onCameraIsp)
            PL_ApplyCurve(static_cast<const std::uint8_t*>(c->GetCurveTable(s, 8)), inW, inH, image, bpp);
        c->ApplyUnsharpMask(image, inW, inH);
        auto* out8 = static_cast<std::uint8_t*>(output);
        PL_AdaptOutputSize(outW, outH, inW, inH, out8, image, bpp);
        // The bit count chooses the pointer slot, bytes first and 16-bit samples second. With
        // other counts the geometry step is not run.
        if (outputBits == 24) c->ApplyOutputGeometry(out8, nullptr, outW, outH);
        if (outputBits == 48) c->ApplyOutputGeometry(nullptr, static_cast<std::uint16_t*>(output), outW, outH);
    } else {
        if (c->colour)
            PL_ApplyColour16(grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(),
                             c->lumaTable[1].data(), c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve16.data(),
                             tables, inW, inH, image, s.contrast, s.gamma, s.hue, s.saturation, s.brightness,
                             c->sampleBits, bpp);
        else if (RdToneActive(s))
            PL_ApplyToneCurveGrey16(c->toneCurve16.data(), inW, inH, image, bpp);
        if (RdLevelRangeActive(s))
            PL_ApplyLevelRange16(grey || !c->colour, c->levelLut16[0].data(), c->lumaTable[0].data(),
                                 c->lumaTable[1].data(), c->lumaTable[2].data(), c->levelLut16[1].data(),
                                 c->levelLut16[2].data(), c->levelLut16[3].data(), inW, inH, image, bpp);
        if (c->modelCurve && !c->onCameraIsp)
            PL_ApplyCurve16(static_cast<const std::uint16_t*>(c->GetCurveTable(s, c->sampleBits)), c->sampleBits, inW,
                            inH, image, bpp);
        c->ApplyUnsharpMask16(image, inW, inH);
        // Three endings: differing sizes are narrowed to bytes and resized into the output, equal
        // sizes with a temporary are narrowed into it, and without a temporary the image already
        // stands there.
        if (sizesDiffer) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(image);
            RdNarrow(image, bytes, inW, inH, bpp, c->sampleBits);
            PL_AdaptOutputSize(outW, outH, inW, inH, static_cast<std::uint8_t*>(output), bytes, bpp);
        } else if (needTemp) {
            RdNarrow(image, static_cast<std::uint8_t*>(output), inW, inH, bpp, c->sampleBits);
        }
        if (outputBits == 24) c->ApplyOutputGeometry16(static_cast<std::uint8_t*>(output), nullptr, outW, outH);
        if (outputBits == 48) c->ApplyOutputGeometry16(nullptr, static_cast<std::uint16_t*>(output), outW, outH);
    }
    return 1;
}

} // namespace

// The unnamed pointer is accepted and ignored: an 8-bit frame has no full-depth copy.
void PL_ProcessFrame(PLContext* c, std::uint8_t* input, std::uint8_t* output, void*, const RECT* roi, std::uint8_t k)
{
    RdRawRoad<std::uint8_t>(c, input, output, nullptr, roi, k, false);
}
void PL_ProcessFrame16(PLContext* c, std::uint16_t* input, void* output, std::uint16_t* fullDepth, const RECT* roi,
                       std::uint8_t k)
{
    RdRawRoad<std::uint16_t>(c, input, output, fullDepth, roi, k, false);
}
void PL_ProcessMonoFrame(PLContext* c, std::uint8_t* input, std::uint8_t* output, void*, const RECT* roi,
                         std::uint8_t k)
{
    RdRawRoad<std::uint8_t>(c, input, output, nullptr, roi, k, true);
}
// Answers true when the road stopped at the grey samples: they are then in input, corrected, and
// the expansion is left to the caller. False means the output was completed as by
// PL_ProcessMonoFrame, or that the arguments were refused.
bool PL_ProcessMonoFrameUpToGrey(PLContext* c, std::uint8_t* input, std::uint8_t* output, const RECT* roi,
                                 std::uint8_t k, PLGreyFrame* grey)
{
    if (!grey) return false;
    *grey = PLGreyFrame{};
    RdRawRoad<std::uint8_t>(c, input, output, nullptr, roi, k, true, grey);
    return grey->width > 0;
}
void PL_ProcessMonoFrame16(PLContext* c, std::uint16_t* input, void* output, std::uint16_t* fullDepth, const RECT* roi,
                           std::uint8_t k)
{
    RdRawRoad<std::uint16_t>(c, input, output, fullDepth, roi, k, true);
}

int PL_ConvertFrame(PLContext* c, std::uint8_t* input, std::uint8_t* output, int outputBits, int outW, int outH,
                    int inW, int inH, std::uint32_t order)
{
    return RdConvert<std::uint8_t>(c, input, output, outputBits, outW, outH, inW, inH, order);
}
int PL_ConvertFrame16(PLContext* c, std::uint16_t* input, void* output, int outputBits, int outW, int outH, int inW,
                      int inH, std::uint32_t order)
{
    return RdConvert<std::uint16_t>(c, input, output, outputBits, outW, outH, inW, inH, order);
}

// Live road for frames already converted to blue, green, red bytes. The whole chain works in place
// in rgb; packed is only handed on to the black and white balance measurements.
void PL_ProcessYuvFrame(PLContext* c, std::uint8_t* rgb, const RECT* roi, std::uint8_t k, const std::uint8_t* packed)
{
    if (!c || !rgb) return;
    const RdSizes z = RdWorkingSizes(*c, roi, k, true);
    if (z.W <= 0 || z.H <= 0 || z.PW <= 0 || z.PH <= 0) return;
    c->frameRoi = roi;
    c->frameReduction = k;
    const long long pitch = PL_Pitch8(z.W, 3);
    const std::size_t stride = static_cast<std::size_t>(c->processedWidth > 0 ? c->processedWidth : 0) *
                               (c->processedHeight > 0 ? c->processedHeight : 0);
    const std::size_t n = static_cast<std::size_t>(z.W) * z.H;

    if (RdOnePushRunning(c->flatFieldMutex, c->flatFieldOnePush)) PL_AccumulateFlatFieldRgb(c, rgb, z.W, z.H);
    std::unique_lock flatLock(c->flatFieldMutex);
    // n must fit in one plane: a larger frame would run on into the next colour's values.
    if (c->flatFieldEnabled && c->flatFieldPresent && n <= stride && c->flatFieldGain3.size() >= 3 * stride) {
        for (int y = 0; y < z.H; ++y) {
            std::uint8_t* row = rgb + y * pitch;
            for (int x = 0; x < z.W; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t p = static_cast<std::size_t>(y) * z.W + x;
                    // 64 bits, because a byte times a 32-bit gain can pass 32 bits. A sample of
                    // 100 with gain 1.5 (98304) gives 9830400 >> 16 = 150; 200 with gain 2.0 gives
                    // 400 and is clipped to 255.
                    const std::uint64_t v =
                        (static_cast<std::uint64_t>(row[3 * x + ch]) * c->flatFieldGain3[(2 - ch) * stride + p]) >> 16;
                    row[3 * x + ch] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                }
        }
    }
    // Given up before the dark field's mutex is taken, so this road does not hold both at once.
    flatLock.unlock();
    if (RdOnePushRunning(c->darkFieldMutex, c->darkFieldOnePush)) PL_AccumulateDarkFieldRgb(c, rgb, z.W, z.H);
    std::unique_lock darkLock(c->darkFieldMutex);
    if (c->darkFieldEnabled && c->darkFieldPresent && n <= stride && c->darkField3.size() >= 3 * stride) {
        for (int y = 0; y < z.H; ++y) {
            std::uint8_t* row = rgb + y * pitch;
            for (int x = 0; x < z.W; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const std::uint8_t d = c->darkField3[(2 - ch) * stride + static_cast<std::size_t>(y) * z.W + x];
                    std::uint8_t& s = row[3 * x + ch];
                    // Clipped at 0, or a sample of 5 under a dark value of 8 would wrap to 253.
                    s = s > d ? static_cast<std::uint8_t>(s - d) : 0;
                }
        }
        PL_RepairHotPixelsRgb(z.W, z.H, rgb, c);
    }
    darkLock.unlock();
    // Black balance: the measured levels take part in this frame already.
    if (c->abbPending.exchange(0)) c->ReportBlackBalance(BlackBalanceInitYuv(c, roi, k, packed));
    // The frame's settings and tables from here on; a one-push white balance keeps the
    // settings locked until its gains are stored, as the raw roads' does.
    const bool measureWb = c->colour && c->awbPending.exchange(0);
    RdFrameSettings frame(*c, measureWb);
    const PLHook<PLHistogramHook> histogramHook = c->histogramHook;
    const bool grey = c->frameSettings.monochrome != 0;
    const long long ppitch = PL_Pitch8(z.PW, 3);
    const std::uint16_t* bl = c->frameSettings.blackLevel;
    if (!c->onCameraBlackBalance && (bl[0] || bl[1] || bl[2])) {
        const unsigned lv[3] = {bl[2] & 0xFFu, bl[1] & 0xFFu, bl[0] & 0xFFu}; // blue, green, red
        for (int y = 0; y < z.PH; ++y) {
            std::uint8_t* row = rgb + y * ppitch;
            // x counts the bytes of a row, so x % 3 tells the colour; starting afresh at each row
            // keeps the padding out of the count.
            for (int x = 0; x < 3 * z.PW; ++x) {
                const unsigned l = lv[x % 3];
                row[x] = row[x] > l ? static_cast<std::uint8_t>(row[x] - l) : 0;
            }
        }
    }
    PLWhiteBalanceOutcome wb;
    if (measureWb) {
        // The measured frame keeps its colours: the gains apply from the next frame on.
        wb = frame.Measure([&](std::unique_lock<std::mutex>& settingsLock) {
            return WhiteBalanceInitRgb(c, rgb, roi, k, packed, settingsLock);
        });
    } else if (c->colour) {
        if (!c->onCameraIsp && c->wbLutActive) {
            for (int y = 0; y < z.PH; ++y) {
                std::uint8_t* row = rgb + y * ppitch;
                for (int x = 0; x < z.PW; ++x) {
                    // Pixels are stored blue first while the tables are numbered red first, so
                    // byte 0 takes table 2.
                    row[3 * x] = c->wbLut8[2][row[3 * x]];
                    row[3 * x + 1] = c->wbLut8[1][row[3 * x + 1]];
                    row[3 * x + 2] = c->wbLut8[0][row[3 * x + 2]];
                }
            }
        }
    }
    RdLinearTable(c, rgb, static_cast<long long>(z.PW) * z.PH);
    if (RdVignetteOn(*c, roi, static_cast<long long>(z.PW) * z.PH))
        c->ApplyVignette(rgb, z.PW, z.PH, c->distanceTable.data(), c->vignetteFactors.data(), 8);
    const std::int64_t* tables[9];
    for (int i = 0; i < 9; ++i) tables[i] = c->colourTables[i].data();
    const PLSettings& s = c->frameSettings;
    // Depth 8 and 3 bytes a pixel are fixed on this road, whatever sampleBits and bytesPerPixel
    // say.
    PL_ApplyColour(grey, c->onCameraIsp, c->colourMatrixInstalled, c->lumaTable[0].data(), c->lumaTable[1].data(),
                   c->lumaTable[2].data(), c->hueSatMatrix, c->toneCurve8, tables, z.PW, z.PH, rgb, s.contrast, s.gamma,
                   s.hue, s.saturation, s.brightness, 8, 3);
    const bool histogram = c->histogramRequest != 0;
    if (histogram) {
        c->histogramRequest &= ~1;
        auto& counts = c->histogramCounts[0];
        PL_CollectHistogram(c, grey, rgb, z.PW, z.PH, true, counts[0], counts[1], counts[2], counts[3]);
    }
    const PLHook<PLRawHistogramHook> rawHook = c->rawHistogramHook;
    PLRawHistogram raw;
    if (rawHook.fn) raw = c->CountRawHistogram(rgb, z.PW, z.PH, grey);
    if (RdLevelRangeActive(s))
        PL_ApplyLevelRange(grey, c->levelLut8[0], c->lumaTable[0].data(), c->lumaTable[1].data(),
                           c->lumaTable[2].data(), c->levelLut8[1], c->levelLut8[2], c->levelLut8[3], z.PW, z.PH, rgb,
                           3);
    if (c->modelCurve && !c->onCameraIsp)
        PL_ApplyCurve(static_cast<const std::uint8_t*>(c->GetCurveTable(s, 8)), z.PW, z.PH, rgb, 3);
    // The stages below read the frame's copy of the settings only. Hooks run with no lock
    // held: they may change settings, which rebuilds tables.
    frame.Release();
    c->ReportWhiteBalance(wb);
    if (histogram) RdCallHistogramHook(c, histogramHook);
    raw.Report(rawHook);
    c->ApplyUnsharpMask(rgb, z.PW, z.PH);
    if (c->aeMarkerOn) c->MarkAeWindow(rgb);
    PL_AdaptOutputSize(z.W, z.H, z.PW, z.PH, rgb, rgb, 3);
    c->ApplyOutputGeometry(rgb, nullptr, z.W, z.H);
}

// Chooses the repair by pixel format: 0 to 4, 9 and 10 go to the Bayer or the mono repair
// depending on the colour flag, 6 and 11 to the packed one, which takes no region. Samples of
// other formats are left as they are.
void PLContext::CorrectDefectPixels(int count, const DefectPixelEntry* entries, int width, int height,
                                    std::uint8_t* samples, const RECT* roi)
{
    switch (pixelFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 10:
        if (colour)
            PL_CorrectDefectsBayer(count, entries, width, height, samples, roi);
        else
            PL_CorrectDefectsMono(count, entries, width, height, samples, roi);
        break;
    case 6:
    case 11:
        PL_CorrectDefectPixelsPacked(count, entries, width, height, samples);
        break;
    default:
        break;
    }
}

// Same choice of formats as the 8-bit form. Keep the two switches in step, or a format would be
// repaired at one depth and not at the other.
void PLContext::CorrectDefectPixels16(int count, const DefectPixelEntry* entries, int width, int height,
                                      std::uint16_t* samples, const RECT* roi)
{
    switch (pixelFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 10:
        if (colour)
            PL_CorrectDefectsBayer16(count, entries, width, height, samples, roi);
        else
            PL_CorrectDefectsMono16(count, entries, width, height, samples, roi);
        break;
    case 6:
    case 11:
        PL_CorrectDefectPixelsPacked(count, entries, width, height, reinterpret_cast<std::uint8_t*>(samples));
        break;
    default:
        break;
    }
}

void PL_ReduceWidth(int PW, int W, int PH, std::uint8_t* output, const std::uint8_t* image)
{
    if (!output || !image || W <= 0 || PW < W || PH <= 0) return;
    const int k = PW / W;
    // Columns left over are cut evenly from both sides: 1930 down to 640 gives k = 3 and 10 spare
    // columns, so output pixel 0 averages source pixels 5, 6 and 7.
    const int start = (PW - k * W) / 2;
    const long long srcPitch = PL_Pitch8(PW, 3), outPitch = PL_Pitch8(W, 3);
    // Forward order lets output and image be the same buffer, as a byte is written at or before
    // the place of its sources.
    for (int y = 0; y < PH; ++y) {
        const std::uint8_t* src = image + y * srcPitch + 3LL * start;
        std::uint8_t* dst = output + y * outPitch;
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                unsigned sum = 0;
                for (int i = 0; i < k; ++i) sum += src[3LL * (x * k + i) + ch];
                dst[3 * x + ch] = static_cast<std::uint8_t>(sum / k);
            }
    }
}

// Stretches by a whole factor m: an output row whose index divides by m copies a source row, and
// those between get the average of the two source rows around them. Rows of 10 and 20 doubled
// begin 10, 15, 20. With m = 3 both rows between hold the same average, not a ramp.
void PL_ExpandHeight(int PH, int H, int W, std::uint8_t* output, const std::uint8_t* image, int bpp)
{
    if (!output || !image || PH <= 0 || H <= 0 || W <= 0 || bpp <= 0) return;
    const int m = H / PH > 0 ? H / PH : 1;
    const long long pitch = PL_Pitch8(W, bpp);
    const int channels = bpp < 3 ? bpp : 3;
    // Work from the last row up: output row i never reads a source row below i / m, so the
    // image may be the output itself.
    for (int i = H - 1; i >= 0; --i) {
        const int s = i / m;
        std::uint8_t* dst = output + i * pitch;
        // A height that is no multiple runs out of source: 3 rows to 8 gives m = 2, and output
        // rows 6 and 7 would ask for source row 3, so they take row 2.
        if (s + 1 >= PH || i % m == 0) {
            // Rows past the last source row repeat it.
            const std::uint8_t* src = image + (s < PH ? s : PH - 1) * pitch;
            if (src != dst) std::memmove(dst, src, static_cast<std::size_t>(pitch));
            continue;
        }
        // In place, output row 1 is written over source row 1 while that is averaged with row 0;
        // each byte is read before it is replaced, so the result holds.
        const std::uint8_t* a = image + s * pitch;
        const std::uint8_t* b = a + pitch;
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < channels; ++ch)
                dst[x * bpp + ch] = static_cast<std::uint8_t>((a[x * bpp + ch] + b[x * bpp + ch]) >> 1);
    }
}

// Fits the PW x PH image into W x H. Equal sizes are copied, a wider image is reduced and, if it
// also has fewer rows, stretched afterwards; with equal widths a lower image needs the stretch
// alone.
void PL_AdaptOutputSize(int W, int H, int PW, int PH, std::uint8_t* output, std::uint8_t* image, int bpp)
{
    if (!output || !image || W <= 0 || H <= 0 || PW <= 0 || PH <= 0) return;
    if (W == PW && H == PH) {
        if (output != image) std::memcpy(output, image, static_cast<std::size_t>(PL_Pitch8(W, bpp) * H));
        return;
    }
    if (PW > W) {
        if (bpp != 3) return; // width reduction is defined for 3-byte pixels only
        PL_ReduceWidth(PW, W, PH < H ? PH : H, output, image);
        if (PH < H) {
            // The reduced rows go back into image to be the source of the stretch. The caller's
            // image is therefore overwritten, which is why it is not const.
            std::memcpy(image, output, static_cast<std::size_t>(PL_Pitch8(W, 3) * PH));
            PL_ExpandHeight(PH, H, W, output, image, bpp);
        }
        return;
    }
    if (PW == W && PH < H) PL_ExpandHeight(PH, H, W, output, image, bpp);
}
