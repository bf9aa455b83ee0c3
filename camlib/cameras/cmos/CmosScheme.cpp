/*
 * Carries the common behaviour of the CMOS-bridge cameras, so a model adds only its constants and
 * sensor-specific bodies. The constructor builds bridge and helper from one descriptor,
 * ApplyHelperDefaults then fills the helper's state, and an open routine brings up the transport.
 * Changes of region, speed or sampling mode are mostly deferred: they mark the region as changed,
 * and put_Roi aligns and programs it with the next frame. Bodies that talk to the device take the
 * command hold first, and the open and stop routines release it before AfterOpen or a normal
 * Close.
 */
#include "cmos/CmosScheme.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "usbdev/SimProfilesCmos.h"
#include "zarvix_flags.h"

namespace cmos {

// 100,000 lines is 0x186A0, so high is 1 and low is 0x86A0 (34,464).
ShutterWords SplitShutter20(std::uint64_t lines)
{
    // Clamping before the split keeps the high word within four bits; any larger count gives high
    // 15 and low 65,535.
    if (lines > 0xFFFFFu) lines = 0xFFFFFu;
    return {static_cast<std::uint16_t>(lines >> 16), static_cast<std::uint16_t>(lines & 0xFFFF)};
}

// The minimum is taken in 64 bits before narrowing. A bare cast would turn 65,536 lines into 0,
// the shortest exposure instead of the longest.
std::uint16_t SaturateShutter16(std::uint64_t lines)
{
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(lines, 0xFFFF));
}

// Keeps lines times line length nearly constant. 200,000 lines at length 1000 become 100,000 at
// 2000, then 50,000 at 4000. An odd count loses its remainder when halved, so the exposure can
// come out slightly shorter.
FittedShutter FitShutterByLineLength(std::uint64_t lines, std::uint32_t lineLength)
{
    while (lines > 0xFFFF) {
        lines /= 2;
        lineLength *= 2;
    }
    return {static_cast<std::uint16_t>(lines), lineLength};
}

// Adding half the divisor rounds to nearest: t = 100, k = 48, d = 1000 gives (4800 + 500) / 1000 =
// 5, where plain division would give 4. The cast widens before the multiplication, so the product
// of two 32-bit values cannot wrap.
std::uint64_t RoundedLines(std::uint32_t t, std::uint32_t k, std::uint32_t d)
{
    if (d == 0) return 0;
    return (static_cast<std::uint64_t>(t) * k + d / 2) / d;
}

// Edges 3, 5, 101, 100 (left, top, right, bottom) become 2, 4, 102, 100. The result always covers
// the request, but nothing here clamps it to a frame, so the caller has to know that an odd right
// or bottom edge grows.
RoiRect AlignRoiEven(const RoiRect& in)
{
    RoiRect o = in;
    if (o.left & 1) o.left -= 1;
    if (o.top & 1) o.top -= 1;
    if (o.right & 1) o.right += 1;
    if (o.bottom & 1) o.bottom += 1;
    return o;
}

// A step of 1, 0 or less returns the input untouched, so RoundRoi is only called with a step of at
// least 2.
RoiRect AlignRoiStep(const RoiRect& in, std::int32_t step) { return step <= 1 ? in : RoundRoi(in, step, 1); }

RoiRect AlignRoi2630(const RoiRect& in, std::int32_t W, std::int32_t H)
{
    return AlignRoiRule(in, W, H, RoiAlignRule{8, 2, 80, 32});
}

} // namespace cmos

using namespace cmos;

// Delegates to one of two private constructors through a type tag, because the two bridges take
// different constructor arguments. The choice is made at compile time.
template <class B>
CCmosFamily<B>::CCmosFamily(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                            const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosFamily(std::is_same<B, CEzusb2630>{}, c, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// One argument list serves both constructors, so they cannot drift apart. It relies on their
// parameter names, and it indexes the resolution table with initialIndex unchecked, so a
// descriptor must hold at least that entry.
#define CMOS_HELPER_ARGS                                                                                               \
    helperKey, c.bayer, c.fullWidth, c.fullHeight, c.resolutions[c.initialIndex].width,                                \
        c.resolutions[c.initialIndex].height, openFlagA, openFlagB, c.option10, c.storedFlags, c.resolutionRows,       \
        c.maxSpeed, 0, c.frameBufferSize, 0, 1, 0.5, 1.0, 1.0

// The base classes are built before the members, so they must read the parameter c; constants_ is
// not yet filled while they run.
template <class B>
CCmosFamily<B>::CCmosFamily(std::true_type, const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                            const char* helperKey, bool openFlagA,
                            bool openFlagB) requires std::is_same_v<B, CEzusb2630>
    : B(c.transferSize, c.endpoint, record, deviceId, c.slots),
      Helper(CMOS_HELPER_ARGS),
      ResIndex(c.initialIndex),
      LineLength(c.initialLineLength),
      constants_(c)
{
}

// The requires clause keeps this body out of the explicit instantiation for the 2630 bridge at the
// end of the file.
template <class B>
CCmosFamily<B>::CCmosFamily(std::false_type, const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                            const char* helperKey, bool openFlagA,
                            bool openFlagB) requires(!std::is_same_v<B, CEzusb2630>)
    : B(c.transferSize, c.endpoint, record, deviceId, c.slots, 0), Helper(CMOS_HELPER_ARGS), ResIndex(c.initialIndex),
      LineLength(c.initialLineLength), constants_(c)
{
}
#undef CMOS_HELPER_ARGS

template <class B> CCmosFamily<B>::~CCmosFamily() = default;

// The order matters. Descriptor values go in first, so whatever LoadParameters stores afterwards
// wins over them, and PLInit runs before the black balance is copied into the active context.
template <class B> void CCmosFamily<B>::ApplyHelperDefaults()
{
    const ModelConstants& c = constants_;
    this->speedLevel = c.initialSpeed;
    this->coolerTarget = 0;
    this->resolutionIndex = c.initialIndex;
    std::copy(c.colour->whiteBalance, c.colour->whiteBalance + 3, this->initialGains);
    std::copy(c.colour->matrix, c.colour->matrix + 9, this->colourMatrix);
    // Format 0, or the first the model has where it lacks the 8-bit raw one (the packed-YUV
    // camera, whose frames are nothing else).
    std::uint8_t format = 0;
    while (format < 11 && !this->formatAvailable[format]) ++format;
    // The search tests formats 0 to 10 and leaves 11 when none is available.
    this->pixelFormat = format;
    this->gainMin = c.gain.minimum;
    this->gainMax = c.gain.maximum;
    this->gainDefault = c.gain.defaultValue;
    this->exposureMin = c.exposure.minimum;
    this->exposureMax = c.exposure.maximum;
    this->exposureDefault = c.exposure.defaultValue;
    this->videoModeExposure = c.exposure.defaultValue;
    // Five seconds in microseconds, or the model's longest exposure if that is shorter: a maximum
    // of 2,000,000 gives 2,000,000.
    this->triggerModeExposure = std::min<std::uint32_t>(5000000, c.exposure.maximum);
    // Only a triple that is zero throughout counts as absent and is replaced by equal gains; a
    // single zero is kept.
    if (!c.colour->whiteBalance[0] && !c.colour->whiteBalance[1] && !c.colour->whiteBalance[2])
        this->initialGains[0] = this->initialGains[1] = this->initialGains[2] = 256;
    // The automatic exposure limits are capped in the same way, so a model with a maximum gain of
    // 300 gets 300 rather than 500.
    this->aeTimeLimit = std::min<std::uint32_t>(350000, c.exposure.maximum);
    this->aeGainLimit = std::min<std::uint16_t>(500, c.gain.maximum);
    this->LoadParameters();
    this->PLInit(nullptr, 0, 0);
    // The triple starts at zero, so a load that writes nothing leaves a black level of zero in the
    // context.
    if (this->registryPath) {
        std::uint16_t triple[3] = {};
        this->LoadBlackBalance(triple, 0);
        if (PLContext* ctx = this->ActiveContext()) std::copy(triple, triple + 3, ctx->settings.blackLevel);
    }
    // The helper keeps a pointer into the table, not a copy, so a descriptor's table must outlive
    // the camera.
    if (c.lookupTable) {
        this->linearTable8 = c.lookupTable->data();
        this->linearTable16 = nullptr;
        this->ApplyLinearTable();
    }
}

// An index past the table yields 0 instead of reading beyond it; ResHeight does the same.
template <class B> std::uint32_t CCmosFamily<B>::ResWidth(unsigned i) const
{
    return i < constants_.resolutionCount ? constants_.resolutions[i].width : 0;
}
template <class B> std::uint32_t CCmosFamily<B>::ResHeight(unsigned i) const
{
    return i < constants_.resolutionCount ? constants_.resolutions[i].height : 0;
}
// A camera without a model record answers false.
template <class B> bool CCmosFamily<B>::RecordBit6() const
{
    return this->modelRecord_ && (this->modelRecord_->flags & (1ull << 6));
}

// Null pointers are skipped, so a caller may ask for a single value.
template <class B>
HRESULT CCmosFamily<B>::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const
{
    if (minimum) *minimum = constants_.exposure.minimum;
    if (maximum) *maximum = constants_.exposure.maximum;
    if (defaultValue) *defaultValue = constants_.exposure.defaultValue;
    return S_OK;
}

template <class B>
HRESULT CCmosFamily<B>::get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum,
                                           std::uint16_t* defaultValue) const
{
    if (minimum) *minimum = constants_.gain.minimum;
    if (maximum) *maximum = constants_.gain.maximum;
    if (defaultValue) *defaultValue = constants_.gain.defaultValue;
    return S_OK;
}

template <class B> HRESULT CCmosFamily<B>::get_PixelSize(unsigned index, float* x, float* y) const
{
    // A model record may offer fewer resolutions than the descriptor lists. The index must pass
    // both limits, as the entry is read from the descriptor's table.
    const std::uint32_t count = this->modelRecord_ ? this->modelRecord_->previewCount : constants_.resolutionCount;
    if (index >= count || index >= constants_.resolutionCount) return E_INVALIDARG;
    if (!x && !y) return E_POINTER;
    const ModelResolutionEntry& e = constants_.resolutions[index];
    // The ratio scales the pitch for binned or skipped modes: a pitch of 1.4 with 2/1 gives 2.8 on
    // both axes.
    const float size = constants_.pixelPitch * static_cast<float>(e.numerator) / static_cast<float>(e.denominator);
    if (x) *x = size;
    if (y) *y = size;
    return S_OK;
}

template <class B> void CCmosFamily<B>::get_DefaultColorMatrix(double matrix[9]) const
{
    std::copy(constants_.colour->matrix, constants_.colour->matrix + 9, matrix);
}

// Returns the stored triple as it is, so a model without one reports zeros here although
// ApplyHelperDefaults started it with 256 for each gain.
template <class B> void CCmosFamily<B>::get_DefaultWBGain(std::int32_t gains[3]) const
{
    std::copy(constants_.colour->whiteBalance, constants_.colour->whiteBalance + 3, gains);
}

// ---- refreshes ----

template <class B> void CCmosFamily<B>::RefreshExposure()
{
    Hold hold(*this);
    if (PLContext* ctx = this->ActiveContext()) {
        const std::uint32_t t = ctx->RoundedExposureNow();
        // Recorded before the model's put_ExpoTime runs, so that body already finds the new value.
        this->hardwareExposure = t;
        this->put_ExpoTime(t);
    }
    NotifyParameterChanged();
}

template <class B> void CCmosFamily<B>::RefreshGain()
{
    Hold hold(*this);
    if (PLContext* ctx = this->ActiveContext()) {
        this->currentGain = ctx->GainNow();
        this->put_ExpoAGain(this->currentGain);
    }
    // Sent even when there is no active context and nothing was written.
    NotifyParameterChanged();
}

// ResIndex changes first, so code reached from the pipeline setup sees the new mode. An index past
// the table would set up a 0 x 0 pipeline.
template <class B> void CCmosFamily<B>::EnterResolution(unsigned index)
{
    ResIndex = index;
    this->InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
}

// Puts the pending rectangle back over itself: the value stays the same, but the next Take reports
// a change.
template <class B> void CCmosFamily<B>::MarkRoiChanged() { this->Roi().SetPending(this->Roi().Pending()); }

template <class B> int CCmosFamily<B>::UpdateRoiNow()
{
    Hold hold(*this);
    RoiRect requested;
    // The result is ignored and the last argument is true, unlike in put_Roi, so the window is
    // programmed even when nothing changed.
    this->Roi().Take(&requested, nullptr, true);
    alignedRoi = this->AlignRoi(requested);
    return this->ApplyRoi(alignedRoi);
}

// ---- helper slots ----

template <class B> void CCmosFamily<B>::put_Roi(FrameNode* node)
{
    Hold hold(*this);
    // Reading and clearing in one atomic step means a request that arrives later is kept for the
    // next frame. The row is selected before the region, so ApplyRoi works with the new row.
    if (rowReselect_.exchange(false)) this->SelectResolutionRow();
    RoiRect requested, applied;
    if (!this->Roi().Take(&requested, &applied, false)) {
        // Unchanged: the frame carries the rectangles taken and programmed last.
        if (node) {
            node->roi = requested;
            node->window = alignedRoi;
        }
        return;
    }
    const RoiRect aligned = this->AlignRoi(requested);
    if (node) {
        node->roi = requested;
        node->window = aligned;
    }
    // Stored before programming, because later frames with an unchanged region copy it into their
    // node.
    alignedRoi = aligned;
    this->ApplyRoi(aligned);
}

template <class B> void CCmosFamily<B>::PLModelHookB(std::uint32_t skip)
{
    Hold hold(*this);
    // Only zero against non-zero counts, so going from 1 to 2 is no change and the old value stays
    // stored.
    if ((skip != 0) == (this->skipMode != 0)) return;
    this->skipMode = skip;
    // At resolution 0 the new mode is only remembered; no row or window is redone.
    if (this->resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    MarkRoiChanged();
}

template <class B> void CCmosFamily<B>::DefaultParams(ParameterSet* record, std::uint16_t speed) const
{
    if (!record) return;
    record->triggerExposure = 5000000;
    record->videoExposure = this->exposureDefault;
    record->speed = static_cast<std::uint8_t>(speed);
    record->fan = 0;
    record->coolerTarget = 0;
    // Without this model flag the record keeps the black level it came in with.
    if (this->ModelFlag(22)) record->blackLevel = 3;
}

template <class B> void CCmosFamily<B>::StoreSpeedAndMark(std::uint16_t level, bool force)
{
    Hold hold(*this);
    // With force, an unchanged level still marks the region, which makes the next frame program
    // the speed again.
    if (!force && level == this->speedLevel) return;
    this->speedLevel = level;
    MarkRoiChanged();
}

// ---- shared bodies ----

template <class B> bool CCmosFamily<B>::OpenDeviceNoInit()
{
    {
        Hold hold(*this);
        if (this->IsOpen()) return true;
        if (!this->Open(false)) return false;
        this->SetOpenFlag(true);
    }
    // Runs after the hold is released and only for a fresh open; an already open device returned
    // above.
    this->AfterOpen();
    return true;
}

template <class B> bool CCmosFamily<B>::OpenDeviceCmos(bool readVariant)
{
    return this->OpenDeviceDriverState([&] {
        if (readVariant) this->deviceFlag_ = this->Commands().ReadFlag46() ? 1 : 0;
    });
}

template <class B> bool CCmosFamily<B>::OpenDeviceSystemInit()
{
    {
        Hold hold(*this);
        if (this->IsOpen()) return true;
        if (!this->Open(true)) {
            // Undoes a partly completed open before reporting failure.
            this->Close();
            return false;
        }
        this->SetOpenFlag(true);
    }
    this->AfterOpen();
    return true;
}

template <class B> bool CCmosFamily<B>::OpenDeviceFpga(std::uint16_t identity)
{
    {
        Hold hold(*this);
        if (this->IsOpen()) return true;
        if (!this->Open(false)) return false;
        const std::uint64_t start = GetTickCount64();
        for (;;) {
            Wait(100);
            std::uint16_t id = 0;
            // The elapsed time is checked after the read, so the identity is tested at least once,
            // even if the first read is slow.
            if (this->Commands().bFX2ReadFPGA(0xFFFF, &id) && id == identity) {
                this->SetOpenFlag(true);
                break;
            }
            if (GetTickCount64() - start > 2000) break;
        }
        // The open flag is set only on a match, so it also tells whether the loop ended by success
        // or by timeout.
        if (!this->IsOpen()) {
            this->Close();
            return false;
        }
    }
    this->AfterOpen();
    return true;
}

// The right and bottom edges are exclusive: a rectangle from 100, 100 to 900, 700 gives 800 * 600
// = 480,000 bytes.
template <class B> std::uint32_t CCmosFamily<B>::FrameBytes(std::uint32_t w, std::uint32_t h, const RECT* rect)
{
    if (rect) return static_cast<std::uint32_t>((rect->right - rect->left) * (rect->bottom - rect->top));
    return w * h;
}

template <class B>
std::int32_t CCmosFamily<B>::ReadFrameBytes(FrameNode* node, std::uint32_t bytes, std::uint32_t requestBytes,
                                            HANDLE stopEvent)
{
    if (!node || !node->buffer) return -1;
    node->data = node->buffer;
    // With a longest exposure of 15,000,000 microseconds the wait is 15,000 + 3000 = 18,000 ms
    // outside the trigger modes.
    const std::uint32_t timeout = FrameTimeoutMs(this->get_TriggerMode() != 0, this->exposureMax);
    return this->ReadFrameData(node->buffer, stopEvent, requestBytes, bytes, timeout, 0, nullptr,
                               this->rawFrameBufferSize);
}

template <class B> void CCmosFamily<B>::StopResetHeld()
{
    {
        Hold hold(*this);
        W(13, 1);
    }
    this->Close();
}

template <class B> void CCmosFamily<B>::StopResetPulsed()
{
    {
        Hold hold(*this);
        W(13, 1);
        Wait(10);
        W(13, 0);
    }
    this->Close();
}

template <class B> void CCmosFamily<B>::StopSensorIsp21()
{
    {
        Hold hold(*this);
        W(0x0100, 0);
        Wait(20);
        this->Commands().bSystemInit(0);
        Wait(10);
    }
    this->Close();
}

template <class B> HRESULT CCmosFamily<B>::GetTemperatureIsp21(std::int16_t* tenths)
{
    Hold hold(*this);
    std::uint16_t raw = 0;
    // The short circuit skips the read when the write fails, so a stale reading is not converted.
    if (!this->bFX2WriteSensor(0x30B4, 0x0011) || !ReadSensor(0x30B2, &raw)) return E_FAIL;
    if (tenths) *tenths = cmos::TemperatureIsp21(raw);
    return S_OK;
}

template <class B> void CCmosFamily<B>::PutGainIsp21(std::uint16_t percent)
{
    Hold hold(*this);
    W(0x0104, 0x0100);
    W(0x305E, cmos::GainCodeIsp21(percent, ResIndex != 0));
    W(0x0104, 0);
}

template <class B> bool CCmosFamily<B>::ReadSensor(std::uint16_t reg, std::uint16_t* value)
{
    std::uint8_t b[3] = {};
    std::uint32_t n = 0;
    if (!this->VenReq({1, constants_.sensorRead, 0, reg}, b, 3, &n) || n < 3) return false;
    // The first byte is the high one: 0x24 then 0x02 gives 0x2402. The third byte must arrive but
    // is not used.
    if (value) *value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}

template <class B>
bool CCmosFamily<B>::ProbeCounted(std::uint16_t reg, int tries, std::uint32_t pauseMs, std::uint16_t mask,
                                  std::uint16_t want)
{
    Hold hold(*this);
    std::uint16_t value = 0;
    for (int i = 0; i < tries; ++i) {
        ReadSensor(reg, &value);
        if ((value & mask) == want) return true;
        // The pause also follows the last miss, so 10 tries at 50 ms take at least 500 ms to fail,
        // with the hold kept throughout.
        Wait(pauseMs);
    }
    return false;
}

template <class B>
bool CCmosFamily<B>::ProbeTimed(std::uint16_t reg, std::uint16_t mask, std::uint16_t want, std::uint32_t timeoutMs,
                                std::uint32_t pauseMs, bool pauseFirst)
{
    Hold hold(*this);
    const std::uint64_t start = GetTickCount64();
    std::uint16_t id = 0xFFFF;
    for (;;) {
        if (pauseFirst) Wait(pauseMs);
        ReadSensor(reg, &id);
        if ((id & mask) == want) return true;
        // Checked after the read, so even a timeout of 0 allows one attempt.
        if (GetTickCount64() - start > timeoutMs) return false;
        if (!pauseFirst) Wait(pauseMs);
    }
}

// These match the extern template declarations in the header. Other files link against the bodies
// built here, so a further bridge type would need its own pair of lines.
template class CCmosFamily<CEzusbCmos>;
template class CCmosFamily<CEzusb2630>;

namespace {
// The simulated camera knows these models from the library's load on.
const bool kCmosSimProfilesRegistered = (usbdev::RegisterCmosSimProfiles(), true);
} // namespace
