/*
 * Makes, configures, starts and destroys the pipeline context, and supplies the locks and zeroed
 * storage it relies on. InitContext copies the parameters, sizes the tables for the sample width,
 * then applies a settings record or loads stored settings; applying turns the record into pixel
 * windows, gains and rebuilt tables. A frame holds the tables shared through PLFrameHold, while a
 * rebuild takes them exclusively through PLTableWrite, and a per-thread list of holds lets a
 * thread give up its own hold first. The 8-bit and 16-bit entry points meet in common functions
 * that branch on the context's width.
 */
#include "pipeline/PipelineContext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pipeline/OclPipeline.h"
#include "pipeline/Statistics.h"
#include "services/LibraryEntry.h"

namespace {

// Bytes a row, rounded up to a multiple of 4: a width of 5 at 3 bytes is 120 bits, (120 + 31) / 32
// = 4 units, so 16 bytes for 15 used.
std::int64_t PitchOf(std::int64_t width, unsigned bpp) { return ((width * bpp * 8 + 31) / 32) * 4; }
// 16-bit pitch in samples: rows of whole 4-byte units.
std::int64_t Pitch16Of(std::int64_t width, unsigned bpp) { return ((width * bpp * 16 + 31) / 16) & ~std::int64_t{1}; }

template <typename T> T ClampTo(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

double ToneMapA(double x) { return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14); }
double Clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Output 0..1 of entry i of n of the model tone-mapping curve.
struct ToneMapCurve {
    double a, b, c;
    // hi and lo are the logarithms of the curve at the two ends of the input range, a and x0; At
    // measures every input against that span.
    double hi, lo, x0;
    const double L = std::log10(0.0003035269835488375); // the linear value of sRGB code 1/255
    ToneMapCurve(double a_, double b_, double c_) : a(a_), b(b_), c(c_)
    {
        hi = std::log10(Clamp01(ToneMapA(a)));
        x0 = a * c / 255;
        lo = std::log10(Clamp01(ToneMapA(x0)));
    }
    double At(double t) const
    {
        // t = 0 maps to x0 and t = 1 to a. With b = 1 and a finite lo, t = 0 makes the exponent
        // below exactly L, so y is 0.00030353 and the linear segment returns 12.92 * y = 1/255.
        const double x = t * (a - x0) + x0;
        const double v = std::log10(Clamp01(ToneMapA(x)));
        double y = Clamp01(std::pow(10.0, (hi - v) / (hi - lo) * L * b));
        // Clamp01 passes a NaN on, as both its comparisons are false, so it is still visible here.
        // With a positive a and c = 0, lo is minus infinity and t = 0 divides infinity by
        // infinity.
        if (!(y == y)) y = 0; // NaN from a degenerate parameter set
        // The table builders truncate, so a result one rounding step under 1 would end as 254
        // instead of 255.
        if (y + 2.220446049250313e-16 >= 1) return 1;
        y = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
        return Clamp01(y);
    }
};

// Answers null for missing parameters, a frame size of zero or less, or storage that cannot be
// had. A processed size of zero or less is accepted and leaves the distance table and the
// vignetting factors empty.
PLContext* InitContext(const PLInitParams* p, bool wide)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("PL_Init");
    if (!p || p->frameWidth <= 0 || p->frameHeight <= 0) return nullptr;
    auto* ctx = new (std::nothrow) PLContext;
    if (!ctx) return nullptr;
    try {
        ctx->wide = wide;
        ctx->pixelFormat = p->pixelFormat;
        // Without a table the 12 bytes stay zero, which PL_MaxBitDepth reads as 8 bits.
        if (p->pixelFormatTable) std::memcpy(ctx->pixelFormatTable, p->pixelFormatTable, 12);
        ctx->maxBitDepth = static_cast<std::uint8_t>(PL_MaxBitDepth(ctx->pixelFormatTable));
        ctx->sampleBits = wide ? ctx->maxBitDepth : 8;
        ctx->timingFlag = p->timingFlag;
        ctx->onCameraIsp = p->onCameraIsp;
        ctx->onCameraBlackBalance = p->onCameraBlackBalance;
        ctx->colour = p->colour;
        ctx->antiFlicker = p->antiFlicker;
        ctx->wbMode = p->wbMode;
        ctx->aeDefault = p->aeDefault;
        ctx->modelCurve = p->modelCurve;
        ctx->bandFlag = p->bandFlag;
        ctx->topDown = p->topDown;
        ctx->conversionGainCapable = p->conversionGainCapable;
        ctx->perResolutionExposure = p->perResolutionExposure;
        ctx->defaultConversionGain = p->defaultConversionGain;
        ctx->defaultAePolicy = p->defaultAePolicy;
        ctx->tailCarriesAbbSums = p->tailCarriesAbbSums;
        ctx->outputMode = p->outputMode;
        ctx->bytesPerPixel = PL_OutputBytesPerPixel(p->outputMode);
        ctx->bayerOrder = p->bayerOrder;
        // Only the pointer is kept, so the string has to outlive the context's use of it.
        ctx->registryPath = p->registryPath;
        ctx->resolutionIndex = p->resolutionIndex;
        ctx->frameWidth = p->frameWidth;
        ctx->frameHeight = p->frameHeight;
        ctx->processedWidth = p->processedWidth;
        ctx->processedHeight = p->processedHeight;
        ctx->maxWidth = static_cast<std::int32_t>(p->maxWidth);
        ctx->maxHeight = static_cast<std::int32_t>(p->maxHeight);

        if (p->gainRange) std::memcpy(ctx->gainRange, p->gainRange, sizeof ctx->gainRange);
        // Automatic exposure may use the whole range at first; entry 2, the default, counts as
        // applied. Exposure below follows the same pattern.
        ctx->aeGainLimit[0] = ctx->gainRange[0];
        ctx->aeGainLimit[1] = ctx->gainRange[1];
        ctx->appliedGain = ctx->gainRange[2];
        if (p->exposureRange) std::memcpy(ctx->exposureRange, p->exposureRange, sizeof ctx->exposureRange);
        ctx->aeExposureLimit[0] = ctx->exposureRange[0];
        ctx->aeExposureLimit[1] = ctx->exposureRange[1];
        ctx->appliedExposure = ctx->exposureRange[2];

        const std::int32_t pw = ctx->processedWidth, ph = ctx->processedHeight;
        RECT window;
        // The middle fifth of each side: 1920 x 1080 gives 768..1152 by 432..648. The fields are
        // written without SetWindow because no other thread knows the context yet.
        window.left = 2 * pw / 5;
        window.top = 2 * ph / 5;
        window.right = window.left + pw / 5;
        window.bottom = window.top + ph / 5;
        ctx->aeRect = ctx->awbRect = ctx->abbRect = window;

        // Has to follow the range, colour and balance fields above, which it reads. It also zeroes
        // the whole record, so stageBits can only be set after it.
        PLContext::SetDefaultSettings(ctx, &ctx->settings);
        ctx->settings.stageBits = 0x3F;

        // Sample-width tables: the 16-bit form covers every 16-bit value, so a stray sample
        // above the depth indexes a clamped entry rather than past the table.
        const int n = wide ? 65536 : 256;
        // These tables start as the identity, sample v giving v, until a Build method replaces
        // them.
        for (int c = 0; c < 3; ++c) {
            if (wide) {
                ctx->wbLut16[c].resize(n);
                for (int v = 0; v < n; ++v) ctx->wbLut16[c][v] = static_cast<std::uint16_t>(v);
            } else {
                for (int v = 0; v < n; ++v) ctx->wbLut8[c][v] = static_cast<std::uint8_t>(v);
            }
        }
        if (wide) {
            ctx->toneCurve16.resize(n);
            for (auto& t : ctx->levelLut16) t.resize(n);
            for (int v = 0; v < n; ++v) {
                ctx->toneCurve16[v] = static_cast<std::uint16_t>(v);
                for (auto& t : ctx->levelLut16) t[v] = static_cast<std::uint16_t>(v);
            }
        } else {
            for (int v = 0; v < n; ++v) {
                ctx->toneCurve8[v] = static_cast<std::uint8_t>(v);
                for (auto& t : ctx->levelLut8) t[v] = static_cast<std::uint8_t>(v);
            }
        }
        // Zeros rather than an identity; colourTablesReady is still 0 at this point.
        for (auto& t : ctx->colourTables) t.assign(n, 0);
        const double lumaWeights[3] = {0.299, 0.587, 0.114};
        for (int c = 0; c < 3; ++c) {
            ctx->lumaTable[c].resize(n);
            for (int v = 0; v < n; ++v) ctx->lumaTable[c][v] = lumaWeights[c] * v;
        }
        // Truncated toward zero and not limited to a byte: entry 0 is -18, entry 235 is 254 and
        // entry 255 is 278, so whoever adds to it must clamp the sum.
        for (int i = 0; i < 256; ++i) ctx->yTable[i] = static_cast<std::int32_t>(1.164 * (i - 16));

        const unsigned bpp = ctx->bytesPerPixel;
        const bool sizesDiffer = ctx->frameWidth != pw || ctx->frameHeight != ph;
        // The working copy holds the larger of the frame and the processed image. The 8-bit form
        // needs it only when the two sizes differ, the 16-bit form also for every output mode but
        // 1.
        if (!wide) {
            if (sizesDiffer) {
                const std::int64_t a = PitchOf(pw, bpp) * (ph > 0 ? ph : 0);
                const std::int64_t b = PitchOf(ctx->frameWidth, bpp) * ctx->frameHeight;
                ctx->scratch.resize(static_cast<std::size_t>(a > b ? a : b));
            }
        } else if (sizesDiffer || ctx->outputMode != 1) {
            const std::int64_t a = Pitch16Of(ctx->frameWidth, bpp) * ctx->frameHeight;
            const std::int64_t b = Pitch16Of(pw, bpp) * (ph > 0 ? ph : 0);
            // Pitch16Of counts samples while scratch counts bytes, hence the factor 2.
            ctx->scratch.resize(static_cast<std::size_t>(2 * (a > b ? a : b)));
        }

        if (pw > 0 && ph > 0) {
            // Untouched zero pages until vignetting is switched on and fills it.
            ctx->distanceTable.resize(static_cast<std::size_t>(pw) * ph);
            // Half the diagonal, rounded to the nearest whole: 1920 x 1080 gives 1101.45, so 1101
            // factors. At 1.0 each leaves its pixels unchanged.
            const auto count =
                static_cast<std::size_t>(std::sqrt((ph * 0.5) * (ph * 0.5) + (pw * 0.5) * (pw * 0.5)) + 0.5);
            ctx->vignetteFactors.assign(count, 1.0);
        }

        if (ctx->modelCurve) {
            PL_BuildToneMapCurve(p->curveParams[0], p->curveParams[1], p->curveParams[2], ctx->modelCurve8);
            // Built for the camera's depth in both forms, so an 8-bit context of a 12-bit camera
            // also has a 4096-entry curve.
            if (ctx->maxBitDepth > 8) {
                ctx->modelCurveWide.resize(std::size_t{1} << ctx->maxBitDepth);
                PL_BuildToneMapCurve16(p->curveParams[0], p->curveParams[1], p->curveParams[2], ctx->maxBitDepth,
                                       ctx->modelCurveWide.data());
            }
        }
    } catch (const std::exception&) { // bad_alloc, or a size past what a vector can hold
        // The destructor frees whatever tables were made before the failure.
        delete ctx;
        return nullptr;
    }

    // Settings come last because applying them rebuilds the tables sized above. A record given by
    // the caller takes the place of the stored settings.
    if (p->settingsImage) {
        if (wide)
            PL_ApplySettingsRecord16(ctx, p->settingsImage);
        else
            PL_ApplySettingsRecord(ctx, p->settingsImage);
    } else if (wide) {
        PL_LoadSettings16(ctx);
    } else {
        PL_LoadSettings(ctx);
    }
    return ctx;
}

// The workers are joined and the OpenCL side is closed while the context still exists, and the
// settings are saved from it before it is deleted. Null is accepted.
void FiniContext(PLContext* ctx)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("PL_Fini");
    if (!ctx) return;
    ctx->bandRunning.store(false);
    ctx->bandWorkers.reset(); // stops and joins the workers before the settings are saved
    PL_OclFini(ctx);
    PL_SaveSettings(ctx);
    delete ctx;
}

// Limits a local copy, so the caller's record is never changed, then installs it and rebuilds
// everything derived from it. Answers 0 only when an argument is null.
int ApplySettingsRecordImpl(PLContext* ctx, const PLSettings* image)
{
    if (!ctx || !image) return 0;
    PLSettings s;
    std::memcpy(&s, image, sizeof s);
    s.aeTarget = ClampTo<std::uint8_t>(s.aeTarget, 16, 220);
    if (ctx->colour) {
        s.hue = ClampTo(s.hue, -180, 180);
        s.saturation = ClampTo(s.saturation, 0, 255);
        s.brightness = ClampTo(s.brightness, -64, 64);
        // Only in this mode is the field a temperature. Otherwise it packs two gains, and 128 |
        // (128 << 16) = 8388736 would be clamped to 15000 and lose both.
        if (ctx->wbMode) {
            s.temperature = ClampTo(s.temperature, 2000, 15000);
            s.tint = ClampTo(s.tint, 200, 2500);
        }
    } else {
        s.hue = 0;
        s.saturation = 128;
        s.brightness = 0;
        s.temperature = 6503;
        s.tint = 1000;
        s.monochrome = 1;
    }
    s.contrast = ClampTo(s.contrast, -100, 100);
    s.gamma = ClampTo(s.gamma, 20, 180);
    // Images come from files and other machines: a non-finite double gets its default.
    s.vignetteAmount = std::isfinite(s.vignetteAmount) ? ClampTo(s.vignetteAmount, -100.0, 100.0) : 0.0;
    // ClampTo alone would return a NaN unchanged, since neither of its comparisons holds.
    s.vignetteMid = std::isfinite(s.vignetteMid) ? ClampTo(s.vignetteMid, 0.0, 0.25) : 0.125;
    // An empty or inverted window is replaced; a record with zeros there has left equal to right
    // and is caught too.
    if (s.abbWindow.left >= s.abbWindow.right || s.abbWindow.top >= s.abbWindow.bottom)
        s.abbWindow = kDefaultRelativeWindow;
    std::memcpy(&ctx->settings, &s, sizeof s);
    if (ctx->wide)
        ctx->ApplySettings16(true);
    else
        ctx->ApplySettings(true);
    return 1;
}

// Windows and gains are worked out first and the tables rebuilt after them. fromRecord matters
// only in gain mode: when false, the gains already in wbGain are kept and merely clamped.
void ApplySettingsImpl(PLContext& c, bool fromRecord)
{
    RECT ae, awb, abb;
    c.RectFromRelative(&ae, &c.settings.aeWindow);
    c.RectFromRelative(&awb, &c.settings.awbWindow);
    c.RectFromRelative(&abb, &c.settings.abbWindow);
    c.SetWindow(c.aeRect, ae);
    c.SetWindow(c.awbRect, awb);
    c.SetWindow(c.abbRect, abb);
    if (c.wbMode) {
        int gains[3];
        PL_TempTintToGains(c.settings.temperature, c.settings.tint, gains);
        for (int i = 0; i < 3; ++i) c.wbGain[i] = gains[i];
    } else {
        if (fromRecord) {
            // Undoes the packing: 128 | (128 << 16) gives red 128 and green 128, and tint carries
            // blue.
            c.wbGain[0] = c.settings.temperature & 0xFFFF;
            c.wbGain[1] = c.settings.temperature >> 16;
            c.wbGain[2] = c.settings.tint;
        }
        for (auto& g : c.wbGain) g = ClampTo(g, 1, 255);
    }
    if (c.wide) {
        c.BuildLevelRangeLut16();
        c.BuildWhiteBalanceLut16();
        c.BuildHueSaturationMatrix16();
        c.BuildToneCurve16();
    } else {
        c.BuildLevelRangeLut();
        c.BuildWhiteBalanceLut();
        c.BuildHueSaturationMatrix();
        c.BuildToneCurve();
    }
    // With vignetting off the distance table is not touched, so its pages stay unused. Both tables
    // are empty when the processed size was not positive.
    if (c.settings.vignetteOn && !c.distanceTable.empty() && !c.vignetteFactors.empty())
        c.BuildVignetteTable(c.processedWidth, c.processedHeight, c.distanceTable.data(), c.vignetteFactors.data());
}

void StartContext(PLContext* ctx, const void* descriptor)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("PL_Start");
    if (!ctx) return;
    // The bytes are copied, so the caller need not keep the descriptor; null leaves the context's
    // own bytes as they are.
    if (descriptor) std::memcpy(ctx->oclDescriptor, descriptor, sizeof ctx->oclDescriptor);
    // With a shared-texture descriptor the frame road may move to the OpenCL device; band
    // workers start only when it stays on the CPU.
    PL_OclStart(ctx);
    PL_StartBandWorkers(ctx);
}

} // namespace

// Head of this thread's list of live holds, innermost first, linked through outer_.
thread_local PLFrameHold* PLFrameHold::current_ = nullptr;

PLFrameHold::PLFrameHold(PLContext& c) : c_(c), tables_(c.tableMutex, std::defer_lock)
{
    // Lives until the closing brace, past Enter. Let go earlier, a setter could rebuild the tables
    // between the copy and the hold, and the frame would pair old settings with new tables.
    std::unique_lock settingsLock(c.aeMutex);
    c_.CopyFrameSettings();
    Enter();
}

PLFrameHold::PLFrameHold(PLContext& c, const std::unique_lock<std::mutex>&)
    : c_(c), tables_(c.tableMutex, std::defer_lock)
{
    c_.CopyFrameSettings();
    Enter();
}

void PLFrameHold::Enter()
{
    // Locked before the hold joins the list, so a lock that throws leaves the list unchanged.
    tables_.lock();
    outer_ = current_;
    current_ = this;
    entered_ = true;
}

void PLFrameHold::Release()
{
    // Makes a second call harmless: a frame may release early to run its hooks, and the destructor
    // then calls this again.
    if (!entered_) return;
    entered_ = false;
    // Holds end in the reverse order of their start on one thread.
    current_ = outer_;
    // A hold that has stepped aside owns no lock, and unlocking it would throw.
    if (tables_.owns_lock()) tables_.unlock();
}

// Walks the holds of every context on this thread, not just one, and marks each it lets go so that
// Retake knows which to lock again.
PLFrameStepAside::PLFrameStepAside() : innermost_(PLFrameHold::current_)
{
    for (PLFrameHold* h = innermost_; h; h = h->outer_)
        if (h->tables_.owns_lock()) {
            h->tables_.unlock();
            h->asideForCall_ = true;
        }
}

PLFrameStepAside::~PLFrameStepAside() { Retake(innermost_); }

void PLFrameStepAside::Retake(PLFrameHold* h)
{
    if (!h) return;
    Retake(h->outer_); // outermost first, the order they were taken in
    if (!h->asideForCall_) return;
    h->asideForCall_ = false;
    h->tables_.lock();
}

// Lets go of the innermost hold this thread has on the same context. If a PLFrameStepAside already
// did so, owns_lock is false, nothing is remembered and the lock is simply taken.
PLTableWrite::PLTableWrite(const PLContext& c) : lock_(c.tableMutex, std::defer_lock)
{
    for (PLFrameHold* h = PLFrameHold::current_; h; h = h->outer_)
        if (&h->c_ == &c && h->tables_.owns_lock()) {
            h->tables_.unlock();
            steppedAside_ = h;
            break;
        }
    lock_.lock();
}

PLTableWrite::~PLTableWrite()
{
    // The exclusive lock goes first, or the shared one would wait for this same thread. Another
    // thread's rebuild may run between the two steps.
    lock_.unlock();
    if (steppedAside_) steppedAside_->tables_.lock();
}

namespace {
// Past this the pages come from an anonymous mapping of their own: zero until first touched,
// whatever the heap held before, and handed back whole when the table goes.
constexpr std::size_t kZeroedMappingBytes = std::size_t{1} << 20;

// Under the address sanitizer such a mapping lies between two inaccessible pages, and the bytes
// of its pages before and after the table are marked unaddressable, so a step past either end is
// reported as the sanitizer's guard zones would. Its own allocator is not used for these
// tables: it writes the shadow of the whole block at every allocation and again at every free,
// and a context is made at every open and readout change, which cost most of the camera tests'
// time under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGuardPages = true;
#else
constexpr bool kGuardPages = false;
#endif

// Layout of a guarded table: one page, the body in whole pages, one page. The table is pushed to
// the end of the body as far as 64-byte alignment allows. With 4096-byte pages, 1,050,000 bytes
// need a body of 1,052,672; the 2,672 spare bytes become an offset of 2,624 and a tail of 48.
struct ZeroedMapping {
    std::size_t page, body, offset;
    explicit ZeroedMapping(std::size_t bytes)
        : page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), body(0), offset(0)
    {
        // Leaves room for rounding up and both outer pages, so none of the sums below can wrap.
        if (bytes > std::size_t(-1) - 3 * page) throw std::bad_alloc();
        body = (bytes + page - 1) / page * page;
        offset = (body - bytes) & ~std::size_t{63};
    }
    std::size_t Total() const { return body + 2 * page; }
};
} // namespace

// Throws std::bad_alloc instead of returning null. The size alone decides between heap and
// mapping, so PL_FreeZeroed must be given the same one.
void* PL_AllocateZeroed(std::size_t bytes)
{
    if (bytes >= kZeroedMappingBytes) {
        if (!kGuardPages) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            return p;
        }
        const ZeroedMapping m(bytes);
        // The whole range is reserved without access and only the body is opened, which leaves the
        // outer pages closed.
        void* base = mmap(nullptr, m.Total(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        char* body = static_cast<char*>(base) + m.page;
        if (mprotect(body, m.body, PROT_READ | PROT_WRITE) != 0) {
            munmap(base, m.Total());
            throw std::bad_alloc();
        }
        ASAN_POISON_MEMORY_REGION(body, m.offset);
        ASAN_POISON_MEMORY_REGION(body + m.offset + bytes, m.body - m.offset - bytes);
        return body + m.offset;
    }
    // calloc may answer null for a size of 0, which would look like a failure, so one byte is
    // asked for.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void PL_FreeZeroed(void* p, std::size_t bytes) noexcept
{
    if (!p) return;
    if (bytes < kZeroedMappingBytes) {
        std::free(p);
    } else if (!kGuardPages) {
        munmap(p, bytes);
    } else {
        // The same size gives the same layout, so the mapping's start is found by stepping back
        // over the offset and one page. The size passed the overflow check at allocation, so the
        // constructor does not throw inside this noexcept function.
        const ZeroedMapping m(bytes);
        char* body = static_cast<char*>(p) - m.offset;
        // The marks outlive the mapping: a later one at the same place must start addressable.
        ASAN_UNPOISON_MEMORY_REGION(body, m.offset);
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(p) + bytes, m.body - m.offset - bytes);
        munmap(body - m.page, m.Total());
    }
}

std::uint8_t PL_OutputBytesPerPixel(std::uint32_t outputMode)
{
    switch (outputMode) {
    case 2:
        return 4;
    case 3:
    case 4:
        return 1;
    // Modes 0 and 1, and any value past 4.
    default:
        return 3;
    }
}

PLContext* PL_Init(const PLInitParams* params) { return InitContext(params, false); }
PLContext* PL_Init16(const PLInitParams* params) { return InitContext(params, true); }
// Only the init functions choose a width; from here on both forms share one function, which reads
// it from the context where it matters.
void PL_Fini(PLContext* context) { FiniContext(context); }
void PL_Fini16(PLContext* context) { FiniContext(context); }
void PL_Start(PLContext* context, const void* descriptor) { StartContext(context, descriptor); }
void PL_Start16(PLContext* context, const void* descriptor) { StartContext(context, descriptor); }
int PL_ApplySettingsRecord(PLContext* context, const PLSettings* image)
{
    return ApplySettingsRecordImpl(context, image);
}
int PL_ApplySettingsRecord16(PLContext* context, const PLSettings* image)
{
    return ApplySettingsRecordImpl(context, image);
}

void PLContext::SetDefaultSettings(const PLContext* c, PLSettings* r)
{
    if (!c || !r) return;
    std::memset(r, 0, sizeof *r);
    r->aeTarget = 120;
    r->gain = c->gainRange[2];
    r->aeEnable = c->aeDefault ? 1 : 0;
    r->exposure = c->exposureRange[2];
    r->saturation = 128;
    r->gamma = 100;
    r->monochrome = c->colour ? 0 : 1;
    if (c->wbMode) {
        r->temperature = 6503;
        r->tint = 1000;
    } else {
        // Gain mode: red and green share this field, in the packing that ApplySettingsImpl takes
        // apart.
        r->temperature = 128 | (128 << 16);
        r->tint = 128;
    }
    // levelLow stays 0 from the memset, so the default range is the full 0..255.
    for (auto& h : r->levelHigh) h = 255;
    r->aeWindow = r->awbWindow = r->abbWindow = kDefaultRelativeWindow;
    r->vignetteMid = 0.125;
    r->hzMode = 2;
    r->flags = PLFLAG_TONEMAP2;
    // The two bits land on separate flag bits, 6 and 9: a default of 3 turns flags from 0x100 into
    // 0x340.
    if (c->conversionGainCapable) {
        if (c->defaultConversionGain & 1) r->flags |= PLFLAG_CG_BIT0;
        if (c->defaultConversionGain & 2) r->flags |= PLFLAG_CG_BIT1;
    }
    r->aePolicy = c->defaultAePolicy;
}

void PLContext::ApplySettings(bool fromRecord) { ApplySettingsImpl(*this, fromRecord); }
void PLContext::ApplySettings16(bool fromRecord) { ApplySettingsImpl(*this, fromRecord); }

// Tests the deepest formats first, so the first hit is the maximum: with t[1] and t[10] both set
// the answer is 12. Null or no match gives 8.
int PL_MaxBitDepth(const std::uint8_t* t)
{
    if (!t) return 8;
    if (t[4]) return 16;
    if (t[3]) return 14;
    if (t[2] || t[10]) return 12;
    if (t[1]) return 10;
    return 8;
}

void PL_BuildToneMapCurve(double a, double b, double c, std::uint8_t table[256])
{
    if (!table) return;
    const ToneMapCurve curve(a, b, c);
    // Dividing by 255 makes the last index exactly t = 1; the product is truncated, not rounded.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(curve.At(i / 255.0) * 255);
}

void PL_BuildToneMapCurve16(double a, double b, double c, unsigned bits, std::uint16_t* table)
{
    // Zero bits would make n - 1 zero and divide by it, and more than 16 would not fit the
    // entries. The table must hold 2^bits values: 12 bits fill 4096, with 4095 as the largest
    // possible value.
    if (!table || bits < 1 || bits > 16) return;
    const ToneMapCurve curve(a, b, c);
    const std::uint32_t n = 1u << bits;
    for (std::uint32_t i = 0; i < n; ++i)
        table[i] = static_cast<std::uint16_t>(curve.At(static_cast<double>(i) / (n - 1)) * (n - 1));
}
