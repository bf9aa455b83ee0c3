// The state of the host image pipeline of one open camera: the user-visible settings at its
// head (also the settings image of a parameter set), the frame format it was made for, the
// balance gains and windows, the auto-exposure state, the hooks into the camera core, the
// locks and every table of the stages. One record serves both sample widths: the 8-bit
// context (PL_Init) keeps 256-entry byte tables, the 16-bit context (PL_Init16) 65,536-entry
// tables of 16-bit values; operations of the 16-bit form carry the suffix 16.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "win/WinTypes.h"

// Zeroed storage straight from the system for frame-sized tables: sizing such a table neither
// writes nor faults in its pages, so a table that is never filled (vignetting off) costs
// nothing but address space, and one that is filled is written once.
void* PL_AllocateZeroed(std::size_t bytes);
void PL_FreeZeroed(void* p, std::size_t bytes) noexcept;

// A vector of zeros in that storage, for the frame-sized tables: it walks no element to make,
// grow or free it (a vector with an allocator of its own constructs and destroys element by
// element, which unoptimised costs more than the zero fill it saves); resize() keeps the
// leading elements and adds zeros, as a vector's. The distance of each pixel from the frame
// centre (the vignetting stage) and the frame roads' working copy live in one: a context is
// made at every open and every readout change, and a vector's zero fill of a big sensor's
// working copy was most of that time.
template <typename T> class PLZeroedTable {
public:
    PLZeroedTable() = default;
    explicit PLZeroedTable(std::size_t n) { resize(n); }
    PLZeroedTable(const PLZeroedTable& other) : PLZeroedTable(other.n_)
    {
        CopyFrom(other, n_);
        builtWidth_ = other.builtWidth_;
        builtHeight_ = other.builtHeight_;
    }
    PLZeroedTable(PLZeroedTable&& other) noexcept
        : p_(std::exchange(other.p_, nullptr)), n_(std::exchange(other.n_, 0)),
          builtWidth_(std::exchange(other.builtWidth_, 0)), builtHeight_(std::exchange(other.builtHeight_, 0))
    {
    }
    PLZeroedTable& operator=(PLZeroedTable other) noexcept
    {
        std::swap(p_, other.p_);
        std::swap(n_, other.n_);
        std::swap(builtWidth_, other.builtWidth_);
        std::swap(builtHeight_, other.builtHeight_);
        return *this;
    }
    ~PLZeroedTable() { PL_FreeZeroed(p_, n_ * sizeof(T)); }

    void resize(std::size_t n)
    {
        if (n == n_) return;
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        PLZeroedTable grown;
        grown.p_ = static_cast<T*>(PL_AllocateZeroed(n * sizeof(T)));
        grown.n_ = n;
        grown.CopyFrom(*this, n < n_ ? n : n_);
        *this = std::move(grown);
    }
    T* data() noexcept { return p_; }
    const T* data() const noexcept { return p_; }
    std::size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    T& operator[](std::size_t i) noexcept { return p_[i]; }
    const T& operator[](std::size_t i) const noexcept { return p_[i]; }

    // Distance tables: the size the vignetting build last filled the whole table for (0 x 0: none since the
    // storage was made). The build is the table's only writer, so a frame of that width can
    // work its distances out from the geometry instead of reading them.
    void MarkBuilt(int width, int height) noexcept
    {
        builtWidth_ = width;
        builtHeight_ = height;
    }
    int BuiltWidth() const noexcept { return builtWidth_; }
    int BuiltHeight() const noexcept { return builtHeight_; }

private:
    void CopyFrom(const PLZeroedTable& other, std::size_t n) noexcept
    {
        if (n) std::memcpy(p_, other.p_, n * sizeof(T));
    }

    T* p_ = nullptr;
    std::size_t n_ = 0;
    int builtWidth_ = 0, builtHeight_ = 0;
};

// The vignetting factor of every pixel of a width x height frame as float, built from the
// distance table's geometry and one factor list. Distances repeat mirrored about the centre,
// so one quarter is kept: row |dy| holds the factors of |dx| = 0 .. width / 2.
struct PLVignetteGainMap {
    int width = 0, height = 0;
    std::vector<double> factors; // the list it was built from
    double largest = 0;          // the largest magnitude in it
    std::vector<float> quarter;  // (height / 2 + 1) rows of (width / 2 + 1)
};
using PLDistanceTable = PLZeroedTable<std::int32_t>;

// Window in units of 1/10,000,000 of the processed width (left, right) and height.
struct PLRelativeRect {
    std::int32_t left, top, right, bottom;
};
static_assert(sizeof(PLRelativeRect) == 16);

constexpr std::int32_t kRelativeWindowScale = 10000000;
constexpr PLRelativeRect kDefaultRelativeWindow = {4000000, 4000000, 6000000, 6000000};

// Flag word bits of PLSettings::flags.
constexpr std::uint32_t PLFLAG_NEGATIVE = 1u << 0;
constexpr std::uint32_t PLFLAG_ROTATE90 = 1u << 3;
constexpr std::uint32_t PLFLAG_ROTATE180 = 1u << 4;
constexpr std::uint32_t PLFLAG_ROTATE270 = 1u << 5;
constexpr std::uint32_t PLFLAG_CG_BIT0 = 1u << 6;
constexpr std::uint32_t PLFLAG_TONEMAP1 = 1u << 7;
constexpr std::uint32_t PLFLAG_TONEMAP2 = 1u << 8;
constexpr std::uint32_t PLFLAG_CG_BIT1 = 1u << 9;
constexpr unsigned PLFLAG_USM_SHIFT = 20;
constexpr std::uint32_t PLFLAG_USM_MASK = 0x1FFu << PLFLAG_USM_SHIFT;

// The 152-byte settings record; its bytes travel in parameter sets and files, so every
// offset is fixed.
struct PLSettings {
    std::uint8_t stageBits;      // 0
    std::uint8_t aeTarget;       // 1
    std::uint16_t gain;          // 2, percent
    std::int32_t aeEnable;       // 4
    std::uint32_t exposure;      // 8, microseconds
    std::int32_t hue;            // 12, degrees
    std::int32_t saturation;     // 16
    std::int32_t brightness;     // 20
    std::int32_t contrast;       // 24
    std::int32_t gamma;          // 28, 100 = 1.0
    std::int32_t monochrome;     // 32
    std::int32_t mirror;         // 36: bit 0 left-right, bit 1 top-bottom
    std::int32_t temperature;    // 40: kelvin, or red gain (bits 0..15) and green gain (16..31)
    std::int32_t tint;           // 44: tint, or blue gain
    std::uint8_t levelLow[4];    // 48: blue, green, red, grey
    std::uint8_t levelHigh[4];   // 52
    PLRelativeRect aeWindow;     // 56
    PLRelativeRect awbWindow;    // 72
    std::int32_t vignetteOn;     // 88
    std::uint8_t reserved92[4];  // 92
    double vignetteAmount;       // 96, -100..100
    double vignetteMid;          // 104, 0..0.25
    std::int32_t hzMode;         // 112: 0 60 Hz, 1 50 Hz, 2 off
    std::uint32_t flags;         // 116
    PLRelativeRect abbWindow;    // 120
    std::uint16_t blackLevel[3]; // 136: red, green, blue in sample units
    std::uint8_t reserved142[2]; // 142
    std::uint8_t aePolicy;       // 144
    std::uint8_t reserved145[7]; // 145
};
static_assert(sizeof(PLSettings) == 152);
static_assert(offsetof(PLSettings, aeTarget) == 1);
static_assert(offsetof(PLSettings, gain) == 2);
static_assert(offsetof(PLSettings, aeEnable) == 4);
static_assert(offsetof(PLSettings, exposure) == 8);
static_assert(offsetof(PLSettings, hue) == 12);
static_assert(offsetof(PLSettings, saturation) == 16);
static_assert(offsetof(PLSettings, brightness) == 20);
static_assert(offsetof(PLSettings, contrast) == 24);
static_assert(offsetof(PLSettings, gamma) == 28);
static_assert(offsetof(PLSettings, monochrome) == 32);
static_assert(offsetof(PLSettings, mirror) == 36);
static_assert(offsetof(PLSettings, temperature) == 40);
static_assert(offsetof(PLSettings, tint) == 44);
static_assert(offsetof(PLSettings, levelLow) == 48);
static_assert(offsetof(PLSettings, levelHigh) == 52);
static_assert(offsetof(PLSettings, aeWindow) == 56);
static_assert(offsetof(PLSettings, awbWindow) == 72);
static_assert(offsetof(PLSettings, vignetteOn) == 88);
static_assert(offsetof(PLSettings, vignetteAmount) == 96);
static_assert(offsetof(PLSettings, vignetteMid) == 104);
static_assert(offsetof(PLSettings, hzMode) == 112);
static_assert(offsetof(PLSettings, flags) == 116);
static_assert(offsetof(PLSettings, abbWindow) == 120);
static_assert(offsetof(PLSettings, blackLevel) == 136);
static_assert(offsetof(PLSettings, aePolicy) == 144);

// Filled by the pipeline helper on its stack and read once by PL_Init / PL_Init16.
struct PLInitParams {
    std::uint8_t pixelFormat = 0;
    std::uint32_t resolutionIndex = 0;
    std::int32_t frameWidth = 0, frameHeight = 0;
    std::int32_t processedWidth = 0, processedHeight = 0;
    std::uint32_t maxWidth = 0, maxHeight = 0;
    std::uint8_t perResolutionExposure = 0;
    std::uint8_t wbMode = 0; // nonzero: temperature/tint; zero: RGB gains
    std::uint8_t aeDefault = 0;
    std::uint8_t colour = 0;
    std::uint8_t antiFlicker = 0;
    std::uint8_t timingFlag = 0;
    std::uint8_t onCameraIsp = 0;
    std::uint8_t onCameraBlackBalance = 0;
    std::uint8_t modelCurve = 0;
    std::uint8_t bandFlag = 0;
    std::uint8_t conversionGainCapable = 0;
    std::uint8_t topDown = 0;
    std::uint8_t defaultConversionGain = 0;
    std::uint8_t defaultAePolicy = 1;
    std::uint8_t tailCarriesAbbSums = 0; // the frame tail holds the ABB sums at +48..+64
    std::uint32_t outputMode = 0;        // 0..4
    std::uint32_t bayerOrder = 0;
    const char* registryPath = nullptr;           // UTF-8 key below HKEY_CURRENT_USER; null: no persistence
    const std::uint16_t* gainRange = nullptr;     // minimum, maximum, default (percent)
    const std::uint32_t* exposureRange = nullptr; // minimum, maximum, default (microseconds)
    const PLSettings* settingsImage = nullptr;
    const std::uint8_t* pixelFormatTable = nullptr; // 12 bytes
    double curveParams[3] = {0, 0, 0};
};

// Hooks into the camera core; each gets back the context value installed with it.
using PLIspMatrixHook = void (*)(const double coefficients[9], void* context);
using PLIspWhiteBalanceHook = void (*)(const std::int32_t gains[3], void* context);
using PLIspBlackBalanceHook = void (*)(const std::uint16_t levels[3], void* context);
// table: 2^bits entries, bytes when bits is 8, else 16-bit values.
using PLIspCurveHook = void (*)(const void* table, unsigned bits, void* context);
using PLExposureHook = void (*)(std::uint32_t exposure, std::uint16_t gain, void* context);
using PLTempTintResultHook = void (*)(int temperature, int tint, void* context);
using PLBlackBalanceResultHook = void (*)(const std::uint16_t levels[3], void* context);
using PLWhiteBalanceGainResultHook = void (*)(const std::int32_t offsets[3], void* context);
using PLHistogramHook = void (*)(const float* luma, const float* red, const float* green, const float* blue,
                                 void* context);
using PLRawHistogramHook = void (*)(const std::uint32_t* table, std::uint32_t depthCode, void* context);
// The application's demosaic: nonzero when it filled the output, 0 to leave it to ours.
using PLDemosaicHook = int (*)(std::uint32_t fourcc, int width, int height, const void* input, void* output,
                               unsigned bits, void* context);
using PLNotifyHook = void (*)(void* context);

template <typename F> struct PLHook {
    F fn = nullptr;
    void* context = nullptr;
};

// What a one-push measurement on the frame thread leaves for its hooks, which run later with
// no lock held (they reach the camera and the caller, who may call setters).
struct PLBlackBalanceOutcome {
    bool measured = false;
    std::uint16_t levels[3] = {};
    bool toCamera = false; // the levels go to the camera's own black balance
    PLHook<PLBlackBalanceResultHook> resultHook;
};
struct PLWhiteBalanceOutcome {
    bool measured = false;
    bool tempTint = false; // the result is a temperature and tint, else gain offsets
    int temperature = 0, tint = 0;
    std::int32_t offsets[3] = {};
    bool toCamera = false; // cameraGains go to the camera's own white balance
    std::int32_t cameraGains[3] = {};
    PLHook<PLTempTintResultHook> tempTintHook;
    PLHook<PLWhiteBalanceGainResultHook> gainHook;
};

// A raw histogram counted inside a frame, for its hook once the frame lets go of its tables.
struct PLRawHistogram {
    std::vector<std::uint32_t> table; // one sample's counts, or red, green and blue one after another
    std::uint32_t code = 0;           // the sample bits, with 0x8000 for one table
    void Report(const PLHook<PLRawHistogramHook>& hook) const
    {
        if (hook.fn && !table.empty()) hook.fn(table.data(), code, hook.context);
    }
};

struct PLContext;

// What one frame is processed with: the copy of the settings (frameSettings) and the tables
// built from them, held together. The copy is taken under aeMutex and the tables are held
// shared before aeMutex is let go; a setter writes the settings and rebuilds the tables under
// aeMutex, so its change lands wholly before the frame or wholly after it. Hooks the frame
// calls (histograms, balance results) run after Release, as they may call setters.
class PLFrameHold {
public:
    explicit PLFrameHold(PLContext& c);
    // With aeMutex already held by the caller (which keeps it).
    PLFrameHold(PLContext& c, const std::unique_lock<std::mutex>& settingsLock);
    PLFrameHold(const PLFrameHold&) = delete;
    PLFrameHold& operator=(const PLFrameHold&) = delete;
    ~PLFrameHold() { Release(); }
    void Release();

private:
    friend class PLTableWrite;
    friend class PLFrameStepAside;
    void Enter();
    PLContext& c_;
    std::shared_lock<std::shared_mutex> tables_;
    PLFrameHold* outer_ = nullptr;
    bool entered_ = false;
    bool asideForCall_ = false; // its tables let go by a PLFrameStepAside
    static thread_local PLFrameHold* current_;
};

// A call into the library made from inside a frame (the caller's demosaic callback runs within
// the frame's hold): every frame hold of this thread lets go of its tables until the call
// returns, and takes them back after. Without it the call would wait for a command or settings
// lock that another thread holds while it waits for this frame's tables to rebuild one. The
// frame goes on with the tables as they are then: a change made from inside its callback, or
// by another thread meanwhile, reaches the stages after the callback.
class PLFrameStepAside {
public:
    PLFrameStepAside();
    PLFrameStepAside(const PLFrameStepAside&) = delete;
    PLFrameStepAside& operator=(const PLFrameStepAside&) = delete;
    ~PLFrameStepAside();

private:
    static void Retake(PLFrameHold* h);
    PLFrameHold* innermost_ = nullptr; // the thread's holds from here outwards stepped aside
};

// A rebuild's sole hold on the tables. Called on a thread inside a frame of the same context
// (a setter from the caller's demosaic, which runs within the frame), the frame steps aside for
// the rebuild rather than wait for itself, and takes its hold back after.
class PLTableWrite {
public:
    explicit PLTableWrite(const PLContext& c);
    PLTableWrite(const PLTableWrite&) = delete;
    PLTableWrite& operator=(const PLTableWrite&) = delete;
    ~PLTableWrite();

private:
    std::unique_lock<std::shared_mutex> lock_;
    PLFrameHold* steppedAside_ = nullptr;
};

struct PLContext {
    // The settings as the setters leave them: written and read across threads under aeMutex.
    PLSettings settings{};
    // The settings one frame is processed with: the frame road copies `settings` whole under
    // aeMutex when the frame starts (TakeFrameSettings) and its stages, band workers included,
    // read this copy only, so a frame sees a change entirely or not at all.
    PLSettings frameSettings{};

    // Band workers: running flag, count and the grey flag of the frame (the workers
    // themselves are in bandWorkers below).
    std::atomic<bool> bandRunning{false};
    std::uint32_t bandWorkerCount = 0;
    std::int32_t bandGrey = 0;

    bool wide = false;           // the 16-bit form
    std::uint8_t sampleBits = 8; // 8, or the camera's maximum depth in the 16-bit form
    std::uint8_t maxBitDepth = 8;
    std::uint8_t pixelFormat = 0;
    std::uint8_t pixelFormatTable[12] = {};

    std::uint8_t timingFlag = 0, onCameraIsp = 0, onCameraBlackBalance = 0, colour = 0, antiFlicker = 0, wbMode = 0,
                 aeDefault = 0, modelCurve = 0, bandFlag = 0, topDown = 0, conversionGainCapable = 0,
                 perResolutionExposure = 0, defaultConversionGain = 0, defaultAePolicy = 1, tailCarriesAbbSums = 0;
    std::uint8_t colourMatrixInstalled = 0;

    std::atomic<std::uint8_t> awbPending{0}, abbPending{0};
    std::uint8_t aeMarkerOn = 0;
    std::atomic<std::uint8_t> wbLutActive{0}; // read by frames, written by rebuilds on any thread
    std::uint8_t histogramThisFrame = 0;
    std::uint8_t flatFieldEnabled = 0, flatFieldOnePush = 0, flatFieldPresent = 0;
    std::uint8_t darkFieldEnabled = 0, darkFieldOnePush = 0, darkFieldPresent = 0;

    std::uint32_t bayerOrder = 0;
    std::uint32_t videoDemosaicMethod = 0, stillDemosaicMethod = 0;
    std::uint32_t outputMode = 0;
    std::uint8_t bytesPerPixel = 3;
    const char* registryPath = nullptr;
    std::uint32_t resolutionIndex = 0;
    std::int32_t frameWidth = 0, frameHeight = 0, processedWidth = 0, processedHeight = 0, maxWidth = 0, maxHeight = 0;

    // Dirty flags for an uploader of the tables (the OpenCL back end).
    std::uint8_t toneCurveDirty = 0, colourTablesDirty = 0, levelRangeDirty = 0, wbLutDirty = 0, linearTableDirty = 0;
    std::uint8_t colourTablesReady = 0;
    std::uint8_t oclDescriptor[16] = {};
    bool oclMode = false; // frames run on the OpenCL back end that PL_OclStart made
    const std::uint8_t* installedCurve8 = nullptr;
    const std::uint16_t* installedCurveWide = nullptr;
    double colourMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double hueSatMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t colourCoefficients[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};

    const RECT* frameRoi = nullptr;
    std::uint32_t frameReduction = 1;
    std::uint32_t usmRadius = 2; // set under aeMutex with the amount in the settings' flags
    std::uint32_t usmThreshold = 0;
    std::uint32_t frameUsmRadius = 2, frameUsmThreshold = 0; // the frame's copies (TakeFrameSettings)

    // The measuring windows are set on the caller's thread and read by the grabber thread's
    // measurements: both go through Window and SetWindow, under a lock taken for nothing else.
    RECT aeRect{}, awbRect{}, abbRect{};
    mutable std::mutex windowMutex;
    RECT Window(const RECT& which) const
    {
        std::lock_guard lock(windowMutex);
        return which;
    }
    void SetWindow(RECT& which, const RECT& to)
    {
        std::lock_guard lock(windowMutex);
        which = to;
    }
    std::int32_t wbGain[3] = {256, 256, 256}; // red, green, blue
    std::int32_t initialGain[3] = {256, 256, 256};

    std::uint16_t appliedGain = 0;
    std::uint16_t gainRange[3] = {};
    std::uint16_t aeGainLimit[2] = {};
    std::uint32_t exposureRange[3] = {};
    std::uint32_t aeExposureLimit[2] = {};
    std::uint32_t appliedExposure = 0;
    std::int32_t aeStatus = 0;
    std::int32_t aeRefBri[4] = {};
    std::uint32_t aeRefExpTime[4] = {};
    std::int32_t aeRefGain[4] = {};
    std::int32_t aeAnchorBri = 0;
    std::uint32_t aeFrameCounter = 0;

    // aeMutex is also the settings lock: every writer of `settings` holds it, and so does the
    // frame thread when it takes its copy. Table rebuilds (tableMutex) may run under it, never
    // the other way round.
    mutable std::mutex aeMutex;
    std::mutex histogramMutex, flatFieldMutex, darkFieldMutex;
    // A whole copy of the settings, for readers on any thread but the frame road's.
    PLSettings SettingsNow() const
    {
        std::lock_guard lock(aeMutex);
        return settings;
    }
    // The frame's copy alone (a frame road takes it with the tables in a PLFrameHold).
    void TakeFrameSettings()
    {
        std::lock_guard lock(aeMutex);
        CopyFrameSettings();
    }
    void CopyFrameSettings() // aeMutex held
    {
        frameSettings = settings;
        frameUsmRadius = usmRadius;
        frameUsmThreshold = usmThreshold;
    }
    // The exposure and gain as the grabber thread's auto exposure leaves them; never called with
    // aeMutex held.
    std::uint32_t ExposureNow()
    {
        std::lock_guard lock(aeMutex);
        return settings.exposure;
    }
    // The exposure now, rounded as PL_RoundExposureToHz does, with the anti-flicker mode it
    // rounds by read under the same lock.
    std::uint32_t RoundedExposureNow();
    std::uint16_t GainNow()
    {
        std::lock_guard lock(aeMutex);
        return settings.gain;
    }
    std::int32_t histogramRequest = 0;

    // Guards every table of the stages: rebuilds (any thread) write under it exclusively
    // (PLTableWrite), frame roads hold it shared from their copy of the settings to their
    // last table (PLFrameHold).
    mutable std::shared_mutex tableMutex;

    PLIspMatrixHook ispMatrixHook = nullptr;
    PLIspWhiteBalanceHook ispWhiteBalanceHook = nullptr;
    PLIspBlackBalanceHook ispBlackBalanceHook = nullptr;
    PLIspCurveHook ispCurveHook = nullptr;
    void* hookContext = nullptr; // shared by the four ISP hooks
    PLHook<PLExposureHook> exposureHook;
    PLHook<PLTempTintResultHook> tempTintResultHook;
    PLHook<PLBlackBalanceResultHook> blackBalanceResultHook;
    PLHook<PLWhiteBalanceGainResultHook> whiteBalanceGainResultHook;
    PLHook<PLHistogramHook> histogramHook;
    PLHook<PLRawHistogramHook> rawHistogramHook;
    PLHook<PLDemosaicHook> demosaicHook;
    PLHook<PLNotifyHook> flatFieldHook, darkFieldHook;

    // Planes.
    PLDistanceTable distanceTable;
    std::vector<double> vignetteFactors;
    // Kept across frames and rebuilt when the size or the factors change; band workers take
    // it under the mutex and then read it without.
    mutable std::mutex vignetteMapMutex;
    mutable std::shared_ptr<const PLVignetteGainMap> vignetteMap;
    std::vector<std::uint8_t> rotateScratch; // bytes; 16-bit samples in the 16-bit form
    std::vector<std::uint32_t> flatFieldSums, darkFieldSums, flatFieldGain1, flatFieldGain3;
    std::vector<std::uint8_t> darkField1, darkField3; // bytes; darkField1 holds 16-bit samples in the 16-bit form
    std::vector<std::uint16_t> hotPixelList;          // x, y pairs
    std::uint8_t flatFieldTarget = 0, flatFieldCount = 0, darkFieldTarget = 0, darkFieldCount = 0;

    float histogram[4][256] = {};                  // luma, red, green, blue
    std::uint32_t histogramCounts[2][4][256] = {}; // frame thread, band workers

    std::uint8_t modelCurve8[256] = {};
    std::vector<std::uint16_t> modelCurveWide;
    std::int32_t yTable[256] = {};

    const void* linearTable = nullptr;
    PLZeroedTable<std::uint8_t> scratch;
    std::vector<std::uint8_t> demosaicPlanes[8]; // homogeneity-directed method
    std::vector<std::uint8_t> usmPlanes[3];

    // Sample-width tables: the 8-bit form fills the *8 tables (256 entries), the 16-bit
    // form the *16 tables (65,536 entries); colour tables and luma tables serve both.
    std::vector<std::int64_t> colourTables[9]; // 64-bit: v x coefficient passes 2^31 at 16 bits
    std::uint8_t wbLut8[3][256] = {};          // red, green, blue
    std::uint8_t toneCurve8[256] = {};
    std::uint8_t levelLut8[4][256] = {}; // grey, red, green, blue
    std::vector<std::uint16_t> wbLut16[3], toneCurve16, levelLut16[4];
    std::vector<double> lumaTable[3]; // 0.299 v, 0.587 v, 0.114 v

    std::uint32_t aeMarkerCounter = 0;

    int SampleMax() const { return (1 << sampleBits) - 1; }
    int TableSize() const { return 1 << sampleBits; }

    static void SetDefaultSettings(const PLContext* context, PLSettings* record);
    void ApplySettings(bool fromRecord);
    void ApplySettings16(bool fromRecord);

    // White and black balance.
    void BuildWhiteBalanceLut();
    void BuildWhiteBalanceLut16();
    // A one-push result: the gains (or levels) from measured sums, stored with the settings
    // under aeMutex, which these take. The outcome goes to ReportWhiteBalance
    // (ReportBlackBalance) once no lock is held.
    PLWhiteBalanceOutcome SetWhiteBalanceResult(double sumR, double sumG, double sumB, std::uint32_t countR,
                                                std::uint32_t countG, std::uint32_t countB);
    PLWhiteBalanceOutcome SetWhiteBalanceResult16(double sumR, double sumG, double sumB, std::uint32_t countR,
                                                  std::uint32_t countG, std::uint32_t countB);
    PLBlackBalanceOutcome SetBlackBalanceResult(double sumR, double sumG, double sumB, std::uint32_t countR,
                                                std::uint32_t countG, std::uint32_t countB);
    PLBlackBalanceOutcome SetBlackLevels(const std::uint16_t levels[3]);
    void ApplyWhiteBalanceGains(std::int32_t gains[3]);
    void ApplyWhiteBalanceGains16(std::int32_t gains[3]);
    void ReportWhiteBalance(const PLWhiteBalanceOutcome& outcome);
    void ReportBlackBalance(const PLBlackBalanceOutcome& outcome);
    void RectFromRelative(RECT* out, const PLRelativeRect* in) const;

    // Tone and level.
    void BuildToneCurve();
    void BuildToneCurve16();
    // Bytes at 8 bits, else 16-bit values; the tone-map choice comes from the record given.
    const void* GetCurveTable(const PLSettings& s, unsigned bits) const;
    void BuildLevelRangeLut();
    void BuildLevelRangeLut16();

    // Colour, vignetting and geometry.
    void BuildHueSaturationMatrix();
    void BuildHueSaturationMatrix16();
    void BuildVignetteTable(int width, int height, std::int32_t* distance, double* factors);
    void ApplyVignette(std::uint8_t* pixels, int width, int rows, const std::int32_t* distance, const double* factors,
                       unsigned bits);
    void ApplyVignette16(std::uint16_t* pixels, int width, int rows, const std::int32_t* distance,
                         const double* factors, unsigned bits);
    // Two blocks of rows that share none, each with its rows of the distance table: a row of one
    // and its mirror about the centre row in the other go through together, as within one block
    // (the band workers hand out a block above the centre with the block of its mirrors).
    void ApplyVignetteMirrored(std::uint8_t* pixels, int rows, const std::int32_t* distance, std::uint8_t* otherPixels,
                               int otherRows, const std::int32_t* otherDistance, int width, const double* factors,
                               unsigned bits);
    void ApplyVignetteMirrored16(std::uint16_t* pixels, int rows, const std::int32_t* distance,
                                 std::uint16_t* otherPixels, int otherRows, const std::int32_t* otherDistance,
                                 int width, const double* factors, unsigned bits);
    void ExpandMono(int width, int height, const std::uint8_t* in, std::uint8_t* out);
    void ExpandMono16(int width, int height, const std::uint16_t* in, std::uint16_t* out);
    PLRawHistogram CountRawHistogram(const std::uint8_t* pixels, int width, int height, bool grey) const;
    PLRawHistogram CountRawHistogram16(const std::uint16_t* pixels, int width, int height, bool grey) const;
    // The stages below read the frame's copy of the settings (frameSettings).
    void ApplyUnsharpMask(std::uint8_t* pixels, int width, int height);
    void ApplyUnsharpMask16(std::uint16_t* pixels, int width, int height);
    void MarkAeWindow(std::uint8_t* pixels);
    void MarkAeWindow16(std::uint16_t* pixels);
    void ApplyOutputGeometry(std::uint8_t* pixels8, std::uint16_t* pixels16, int width, int height);
    void ApplyOutputGeometry16(std::uint8_t* pixels8, std::uint16_t* pixels16, int width, int height);
    // The output geometry leaves every image as it is (no mirror, negative or rotation).
    bool OutputGeometryPlain() const;

    // Demosaic.
    int DemosaicHomogeneity(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                            std::uint8_t spp, bool topDown);
    int DemosaicHomogeneity16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                              std::uint8_t spp, bool topDown);

    // Kernels.
    void AllocRotateScratch();
    // From the dark field of the context (darkField1: one sample a pixel; darkField3: the
    // red, green and blue planes one after another). Each build replaces the list.
    void BuildHotPixelList(int width, int height);
    void BuildHotPixelList16(int width, int height);
    void BuildHotPixelListRgb(int width, int height);

    // ---- Frame roads, corrections, band workers and auto exposure (FrameRoads.cpp,
    // BandWorkers.cpp, AutoExposure.cpp) ----
    // Defect pixels of the current resolution on a raw frame (entries: DefectPixelEntry of
    // pipeline/CorrectionKernels.h); packed-YUV frames take the height too.
    void CorrectDefectPixels(int count, const struct DefectPixelEntry* entries, int width, int height,
                             std::uint8_t* samples, const RECT* roi);
    void CorrectDefectPixels16(int count, const struct DefectPixelEntry* entries, int width, int height,
                               std::uint16_t* samples, const RECT* roi);
    // One controller step on a raw frame; region: the frame's ROI in processed pixels or null.
    // summed: how many raw samples each delivered sample adds up (the square of an additive
    // binning's factor, else 1): the delivered picture is what the exposure is set for.
    void AutoExposure(const void* frame, const RECT* region, int summed);
    void AeNextStep(std::uint32_t* newExposure, std::uint16_t* newGain, std::uint8_t policy);
    bool AeConditionChanged(int brightness, std::uint8_t policy);
    bool AeRestart(int brightness, std::uint8_t policy, std::uint32_t* newExposure, std::uint16_t* newGain);
    // Threads, events, bands and per-worker histogram tables of the band workers; dropping
    // the record stops and joins every worker.
    struct BandWorkers;
    struct BandWorkersStop {
        void operator()(BandWorkers* workers) const;
    };
    std::unique_ptr<BandWorkers, BandWorkersStop> bandWorkers;
    // ---- end of frame roads, corrections, band workers and auto exposure ----
};

// Bytes (8-bit) or samples (16-bit) per output pixel of each output mode 0..4.
std::uint8_t PL_OutputBytesPerPixel(std::uint32_t outputMode);

PLContext* PL_Init(const PLInitParams* params);
PLContext* PL_Init16(const PLInitParams* params);
void PL_Fini(PLContext* context);
void PL_Fini16(PLContext* context);
void PL_Start(PLContext* context, const void* sharedTexture16Bytes);
void PL_Start16(PLContext* context, const void* sharedTexture16Bytes);
int PL_ApplySettingsRecord(PLContext* context, const PLSettings* image);
int PL_ApplySettingsRecord16(PLContext* context, const PLSettings* image);
int PL_MaxBitDepth(const std::uint8_t* pixelFormatTable);
void PL_BuildToneMapCurve(double a, double b, double c, std::uint8_t table[256]);
void PL_BuildToneMapCurve16(double a, double b, double c, unsigned bits, std::uint16_t* table);

// Settings persistence under the context's registry path.
void PL_LoadSettings(PLContext* context);
void PL_LoadSettings16(PLContext* context);
void PL_SaveSettings(PLContext* context);
PLRelativeRect* PL_RectToRelative(PLRelativeRect* out, const PLContext* context, const RECT* pixels);
int PL_PutWhiteBalanceGain(PLContext* context, const std::int32_t offsets[3]);
int PL_PutWhiteBalanceGain16(PLContext* context, const std::int32_t offsets[3]);

// Clamping readers of REG_DWORD values below HKEY_CURRENT_USER; anything missing, of another
// type or size gives the default.
std::uint32_t PL_RegReadDword(const char* subKey, const char* valueName, std::uint32_t defaultValue,
                              std::uint32_t minValue, std::uint32_t maxValue);
std::int32_t PL_RegReadInt(const char* subKey, const char* valueName, std::int32_t defaultValue, std::int32_t minValue,
                           std::int32_t maxValue);
std::int32_t PL_RegReadRelative(const char* subKey, const char* valueName, std::int32_t defaultValue);
// Writes one REG_DWORD, opening and closing the key around it; failures are ignored.
void PL_RegWriteDword(const char* subKey, const char* valueName, std::uint32_t value);

// ---- Frame roads and band workers (FrameRoads.cpp, BandWorkers.cpp) ----
void PL_ProcessFrame(PLContext* context, std::uint8_t* input, std::uint8_t* output, void* unused, const RECT* roi,
                     std::uint8_t k);
void PL_ProcessFrame16(PLContext* context, std::uint16_t* input, void* output, std::uint16_t* fullDepth,
                       const RECT* roi, std::uint8_t k);
void PL_ProcessYuvFrame(PLContext* context, std::uint8_t* rgb, const RECT* roi, std::uint8_t k,
                        const std::uint8_t* packed);
void PL_ProcessMonoFrame(PLContext* context, std::uint8_t* input, std::uint8_t* output, void* unused, const RECT* roi,
                         std::uint8_t k);
void PL_ProcessMonoFrame16(PLContext* context, std::uint16_t* input, void* output, std::uint16_t* fullDepth,
                           const RECT* roi, std::uint8_t k);
// A monochrome frame whose image is its grey samples spread over the channels of each pixel.
struct PLGreyFrame {
    int width = 0, height = 0;
    bool topDown = false; // else the image's first row is the last row of samples
};
// PL_ProcessMonoFrame that stops before the expansion into pixels when no stage after it would
// change the image or read it for a hook: it then answers true with the frame's size in `grey`,
// the image being PL_ExpandGreyRows of the first width x height samples of `input` and `output`
// untouched. Otherwise the whole road runs into `output` and it answers false.
bool PL_ProcessMonoFrameUpToGrey(PLContext* context, std::uint8_t* input, std::uint8_t* output, const RECT* roi,
                                 std::uint8_t k, PLGreyFrame* grey);
// Rows [y0, y1) of the image of a grey frame (PLGreyFrame) at `bpp` samples a pixel (1, 3 or 4;
// a fourth sample is 0), rows `pitch` bytes apart in `out`; pad bytes up to `padTo` bytes a row
// are zeroed. `imageBytes`, when not 0, is the size of the whole image the rows belong to: a
// large one goes past the caches however few of its rows one call writes.
void PL_ExpandGreyRows(const std::uint8_t* samples, const PLGreyFrame& grey, int bpp, std::uint8_t* out,
                       std::size_t pitch, std::size_t padTo, int y0, int y1, std::size_t imageBytes = 0);
int PL_ConvertFrame(PLContext* context, std::uint8_t* input, std::uint8_t* output, int outputBits, int outputWidth,
                    int outputHeight, int inputWidth, int inputHeight, std::uint32_t order);
int PL_ConvertFrame16(PLContext* context, std::uint16_t* input, void* output, int outputBits, int outputWidth,
                      int outputHeight, int inputWidth, int inputHeight, std::uint32_t order);
void PL_AdaptOutputSize(int width, int height, int processedWidth, int processedHeight, std::uint8_t* output,
                        std::uint8_t* image, int bpp);
void PL_ReduceWidth(int processedWidth, int width, int processedHeight, std::uint8_t* output,
                    const std::uint8_t* image);
void PL_ExpandHeight(int processedHeight, int height, int width, std::uint8_t* output, const std::uint8_t* image,
                     int bpp);
// Starts the band workers of a started context when its camera and the machine call for
// them (a context that already has workers keeps them); PL_Start runs it.
void PL_StartBandWorkers(PLContext* context);
// Test seam: a worker count >= 0 replaces the processor rule; -1 restores it.
void PL_SetBandWorkerCountForTesting(int count);
// ---- end of frame roads and band workers ----
