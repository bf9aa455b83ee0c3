/*
 * Builds the constant records of four 2448-pixel CCD models and carries out their resolution
 * changes, frame reads, exposure, gain and still switches. Most operations split on the record's
 * revision: the first goes through register forms and period laws that also depend on the speed
 * level, the second through laws shared by its two models. A resolution change runs the record's
 * timing loader for that index, and exposure later picks its law by the resolution index then set.
 * A still either carries its exposure and gain inside the full-mode load or writes them after the
 * load.
 */
#include "ccd/Model9520.h"

#include <algorithm>
#include <stdexcept>

#include "ccd/CcdShared.h"
#include "ccd/FieldGrab.h"
#include "ccd/Model8311.h"
#include "services/LibraryEntry.h"

namespace ccd {

namespace {

// The second entry is a third of the first on each side, but it is a window cut from the sensor,
// so one pixel size serves both.
constexpr ModelResolutionEntry kRes2448[] = {{2448, 2040, 1, 1}, {816, 680, 1, 1}};

Fpga2448Constants Record2448(std::uint16_t pid, Revision2448 revision, const char* name,
                             CFpgaCcdModel::IndexLoader full, CFpgaCcdModel::IndexLoader fast, std::uint32_t bayer,
                             const FpgaColourDefaults* colour)
{
    Fpga2448Constants c;
    // The cast assigns the base part alone, so the members that Fpga2448Constants adds keep their
    // defaults until they are set below.
    static_cast<FpgaCcdConstants&>(c) = TwoResolutionRecord(pid, kRes2448, 4996880, kFastModeTransfer, bayer,
                                                            {230, 60000000, 12000}, full, fast, colour);
    c.revision = revision;
    c.name = name;
    // The first revision's open decides the form from the camera's revision byte.
    c.fiveByteFlag = revision == Revision2448::Second;
    return c;
}

// The core's two loaders over the tables the model hangs on the transport (0x9520), or the
// first revision's D0 and D1 (0x8520); with the still in the full-mode load.
bool CoreFull(CEzusb& t) { return t.CcdWalker().LoadRegisterTable(true, 0, 0, 0); }
// CoreFull, like D0Full, passes true to keep the table's own values, so its three zeros are not
// used as a still's numbers; CoreStill passes the numbers through.
bool CoreFast(CEzusb& t) { return t.CcdWalker().LoadRegisterTableB(); }
bool CoreStill(CEzusb& t, bool use, std::uint32_t whole, std::uint32_t shutter, std::uint16_t gain)
{
    return t.CcdWalker().LoadRegisterTable(use, whole, shutter, gain);
}
bool D0Full(CEzusb& t) { return LoadCcdTimingD0(t, true, 0, 0, 0); }

// Completes a first-revision record. The limits Record2448 gave are replaced by those of `rest`,
// so the advertised range and the clamp inside the exposure law cannot drift apart.
Fpga2448Constants FirstRevision2448(Fpga2448Constants c, decltype(Fpga2448Constants::stillLoad) still,
                                    const fpga::Range& rest)
{
    c.stillLoad = still;
    // The exposure law's remainder clamp is the model's exposure range.
    c.rest = rest;
    c.exposureMin = rest.minimum;
    c.exposureMax = rest.maximum;
    return c;
}

// Built once, on the first call, and alive until the program ends, which lets the camera objects
// hold plain references to the rows. The accessors below pick rows by position, so a reordered row
// needs its accessor changed too.
const Fpga2448Constants* Records2448()
{
    // clang-format off
    static const Fpga2448Constants r[4] = {
        FirstRevision2448(Record2448(0x9520, Revision2448::First, "FpgaCcd24", CoreFull, CoreFast, 0, &kColourFpgaCcd41),
                          CoreStill, fpga::kRestFpgaCcd24),
        FirstRevision2448(Record2448(0x8520, Revision2448::First, "FpgaCcd41", D0Full, LoadCcdTimingD1, 0, &kColourFpgaCcd41),
                          LoadCcdTimingD0, fpga::kRestFpgaCcd41),
        Record2448(0x8527, Revision2448::Second, "FpgaCcd40", LoadCcdTimingI0, LoadCcdTimingI1, 4, nullptr),
        Record2448(0x8526, Revision2448::Second, "FpgaCcd42", LoadCcdTimingH0, LoadCcdTimingH1, 0, &kColourFpgaCcd41),
    };
    // clang-format on
    return r;
}

} // namespace

const Fpga2448Constants& Constants9520() { return Records2448()[0]; }
const Fpga2448Constants& Constants8520() { return Records2448()[1]; }
const Fpga2448Constants& Constants8527() { return Records2448()[2]; }
const Fpga2448Constants& Constants8526() { return Records2448()[3]; }

} // namespace ccd

using namespace ccd;

CFpgaCcdModel9520::CFpgaCcdModel9520(const Fpga2448Constants& c, const ModelRecord* record, const char* deviceId,
                                     const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaCcdModel(c, record, deviceId, helperKey, openFlagA, openFlagB), c_(c)
{
    // The second revision needs no stillLoad, because PrepareStill writes the still's values after
    // an ordinary timing load.
    if (!c.indexLoaders[0] || !c.indexLoaders[1] || (FirstRevision() && !c.stillLoad))
        throw std::invalid_argument("a 2448-pixel model without its loads");
    // The core's loaders of 0x9520 walk these.
    CcdWalker().tables = &kCcdCoreTables;
}

// ---- camera slots ----

bool CFpgaCcdModel9520::ApplyResolution(unsigned index)
{
    // An index past the table falls back to the full resolution instead of failing.
    const unsigned i = index < c_.resolutionCount ? index : 0;
    return ApplyResolutionTwo(i, nullptr, 0, 0, c_.indexLoaders[i]);
}

void CFpgaCcdModel9520::PrepareResolution(unsigned index, int entering)
{
    if (FirstRevision())
        SwitchMode(index);
    else
        PrepareStill(index, entering != 0);
}

HRESULT CFpgaCcdModel9520::get_PixelSize(unsigned index, float* x, float* y) const
{
    return PixelSizeAt(3.45f, index, x, y);
}

bool CFpgaCcdModel9520::StillWaitStopped(HANDLE stopEvent)
{
    // Without an event, or on wiring without its own grab, there is no wait at all. A wait that
    // times out also gives false, and the still then goes ahead.
    if (!Wiring().ownGrabFrame || !stopEvent) return false;
    return WaitForSingleObject(stopEvent, speedLevel == 0 ? 450 : 250) == WAIT_OBJECT_0;
}

// ---- transport and helper slots ----

int CFpgaCcdModel9520::QueryParam(int which) { return which == 0 ? 4 : 30; }

bool CFpgaCcdModel9520::OpenDevice()
{
    if (Wiring().open != FpgaOpen::Own) return CFpgaCcdModel::OpenDevice();
    // The first revision: the form from the revision byte.
    return OpenDeviceCcdB(true);
}

std::int32_t CFpgaCcdModel9520::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t, const RECT*,
                                          HANDLE stopEvent, bool)
{
    if (!node || !node->buffer) return -1;
    // A failed load left the FPGA half-programmed: no frame comes that is worth reading.
    if (LastLoadFailed()) return -1;
    node->data = node->buffer;
    // The timeout is taken from the trigger mode and the longest exposure of the model, not from
    // the exposure now set.
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    const std::int32_t r = ReadFrameData(node->buffer, stopEvent, kFastModeTransfer, FastModeFrameBytes(width), timeout,
                                         0, nullptr, rawFrameBufferSize);
    // The fast mode delivers more lines than the picture has, so the centre window is moved to the
    // buffer's start before the caller sees the frame. The return value remains what the read
    // gave.
    MoveFastModeWindow(node->buffer, rawFrameBufferSize, r, width);
    return r;
}

HRESULT CFpgaCcdModel9520::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

void CFpgaCcdModel9520::SetExposure(std::uint32_t us)
{
    // Resolution, form and speed level are read under the hold that also covers the write, so a
    // switch on another thread cannot slip between choosing the law and writing its result.
    Hold hold(*this);
    const unsigned i = resolutionIndex == 0 ? 0 : 1;
    if (!FirstRevision()) {
        SetExposureWith(fpga::kFpgaCcd40.index[i], us);
        return;
    }
    const fpga::Form form = CurrentForm();
    // The period law splits the time into whole frame periods and a shutter part, with the
    // remainder kept inside `rest`; the speed level enters because it changes how long a period
    // lasts.
    WritePeriods(fpga::PeriodShutterExposure(fpga::Law2448(i, form, c_.rest), us, speedLevel), form);
}

HRESULT CFpgaCcdModel9520::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    if (!FirstRevision()) {
        SetGainWith(fpga::kGainFpgaCcd40, percent);
        return S_OK;
    }
    const fpga::GainWrite g = fpga::GainWriteOf(fpga::kGainFpgaCcd24, percent, CurrentForm());
    // The write goes out in the form GainWriteOf returned, which need not be assumed equal to the
    // one passed in.
    WriteTiming(g.form, g.write);
    return S_OK;
}

std::uint16_t CFpgaCcdModel9520::GainCode(std::uint16_t percent)
{
    return fpga::GainCode(fpga::kGainFpgaCcd24, percent);
}

// ---- the still switches ----

bool CFpgaCcdModel9520::SwitchMode(unsigned index)
{
    // The full mode's load carries the still itself; the fast mode is a plain load.
    return SwitchStill(index == 0, index != 0 ? c_.indexLoaders[1] : nullptr, [this](std::uint32_t e, std::uint16_t g) {
        // Turns the still's exposure and gain into the three numbers that the load puts into its
        // substitution entries. Speed level and form must be those in force at the load, so they
        // are read here and not earlier.
        const fpga::StillLoad s = fpga::StillLoad2448(e, g, speedLevel, CurrentForm(), c_.rest);
        if (!c_.stillLoad(*this, false, s.whole, s.shutterLines, s.gainCode)) return false;
        // The pause follows a successful load only; a failed one returns at once and reports false
        // to SwitchStill.
        Wait(10);
        return true;
    });
}

bool CFpgaCcdModel9520::PrepareStill(unsigned index, bool entering)
{
    const unsigned i = index != 0 ? 1 : 0;
    // The same loader serves both directions. The lambda supplies the still's exposure and gain
    // writes, and the model's name goes along for the traces.
    return SwitchStill(entering, c_.indexLoaders[i], [this, i](std::uint32_t e, std::uint16_t g) {
        return WriteStillFrame(fpga::kFpgaCcd40, c_.name, i, e, g);
    });
}
