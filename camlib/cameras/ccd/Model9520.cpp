#include "ccd/Model9520.h"

#include <algorithm>

#include "ccd/CcdShared.h"
#include "ccd/FieldGrab.h"
#include "services/LibraryEntry.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes2448[] = {{2448, 2040, 1, 1}, {816, 680, 1, 1}};

CcdWalkRules FirstRevisionRules(CcdWriteForm form)
{
    CcdWalkRules r;
    r.form = form;
    if (form == CcdWriteForm::FiveByte) r.reg55 = {true, 36, 32};
    r.substitutions = true;
    return r;
}

CcdWalkRules SecondRevisionRules(const CcdControlFrame& f)
{
    CcdWalkRules r;
    r.form = CcdWriteForm::FiveByte;
    r.controlFrame = true;
    std::copy(f.controls, f.controls + 8, r.controls);
    r.runMode = f.runMode;
    return r;
}

// The full-mode load of each model as data (the family's record of a model's load).
const CcdMemberTiming kFull9520{24,
                                CcdLoadForm::B,
                                &kCcdTimingCoreD0x,
                                &kCcdTimingCoreD0w,
                                FirstRevisionRules(CcdWriteForm::FiveByte),
                                FirstRevisionRules(CcdWriteForm::TwoWord),
                                false};
const CcdMemberTiming kFull8520{41,
                                CcdLoadForm::B,
                                &kCcdTimingD0x,
                                &kCcdTimingD0w,
                                FirstRevisionRules(CcdWriteForm::FiveByte),
                                FirstRevisionRules(CcdWriteForm::TwoWord),
                                false};
const CcdMemberTiming kFull8527{40, CcdLoadForm::C, &kCcdTimingI0, nullptr, SecondRevisionRules(kCcdFrameH0),
                                {}, false};
const CcdMemberTiming kFull8526{42, CcdLoadForm::C, &kCcdTimingH0, nullptr, SecondRevisionRules(kCcdFrameH0),
                                {}, false};

Fpga2448Constants Base2448(std::uint16_t pid, const CcdMemberTiming& full)
{
    Fpga2448Constants c;
    c.pid = pid;
    c.resolutions = kRes2448;
    c.resolutionCount = 2;
    c.frameBufferSize = 4996880;
    c.transferSize = kFastModeTransfer;
    c.bayer = 0;
    c.maxSpeed = 1;
    c.exposureMin = 230;
    c.exposureMax = 60000000;
    c.exposureDefault = 12000;
    c.timing = &full;
    c.frameBytes = kFastModeFullBytes;
    return c;
}

Fpga2448Constants FirstRevision2448(std::uint16_t pid, const CcdMemberTiming& full)
{
    Fpga2448Constants c = Base2448(pid, full);
    // The open decides the form from the camera's revision byte.
    c.fiveByteFlag = false;
    c.revision = Revision2448::First;
    return c;
}

Fpga2448Constants SecondRevision2448(std::uint16_t pid, const CcdMemberTiming& full)
{
    Fpga2448Constants c = Base2448(pid, full);
    c.fiveByteFlag = true;
    c.revision = Revision2448::Second;
    return c;
}

} // namespace

const Fpga2448Constants& Constants9520()
{
    static const Fpga2448Constants c = [] {
        Fpga2448Constants k = FirstRevision2448(0x9520, kFull9520);
        k.exposureMin = 224;
        k.exposureMax = 240000000;
        k.rest = fpga::kRestFpgaCcd24;
        // The core's two loaders over the tables the model hangs on the transport.
        k.loadFull = [](CEzusb& t, bool use, std::uint32_t whole, std::uint32_t shutter, std::uint16_t gain) {
            return t.LoadRegisterTable(use, whole, shutter, gain);
        };
        k.loadFast = [](CEzusb& t) { return t.LoadRegisterTableB(); };
        return k;
    }();
    return c;
}

const Fpga2448Constants& Constants8520()
{
    static const Fpga2448Constants c = [] {
        Fpga2448Constants k = FirstRevision2448(0x8520, kFull8520);
        k.rest = fpga::kRestFpgaCcd41;
        k.loadFull = &LoadCcdTimingD0;
        k.loadFast = &LoadCcdTimingD1;
        return k;
    }();
    return c;
}

const Fpga2448Constants& Constants8527()
{
    static const Fpga2448Constants c = [] {
        Fpga2448Constants k = SecondRevision2448(0x8527, kFull8527);
        k.bayer = 4;
        k.colour = false;
        k.loadFull = [](CEzusb& t, bool, std::uint32_t, std::uint32_t, std::uint16_t) { return LoadCcdTimingI0(t); };
        k.loadFast = &LoadCcdTimingI1;
        return k;
    }();
    return c;
}

const Fpga2448Constants& Constants8526()
{
    static const Fpga2448Constants c = [] {
        Fpga2448Constants k = SecondRevision2448(0x8526, kFull8526);
        k.loadFull = [](CEzusb& t, bool, std::uint32_t, std::uint32_t, std::uint16_t) { return LoadCcdTimingH0(t); };
        k.loadFast = &LoadCcdTimingH1;
        return k;
    }();
    return c;
}

} // namespace ccd

using namespace ccd;

CFpgaCcdModel9520::CFpgaCcdModel9520(const Fpga2448Constants& c, const ModelRecord* record, const char* deviceId,
                                     const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaCcdModel(c, record, deviceId, helperKey, openFlagA, openFlagB), c_(c)
{
    if (!c.loadFull || !c.loadFast) throw std::invalid_argument("a 2448-pixel model without its two loads");
    // The core's loaders of 0x9520 walk these.
    ccdTables_ = &kCcdCoreTables;
}

bool CFpgaCcdModel9520::Record(bool loaded)
{
    if (!loaded && TraceOn(PRIVFLAG_TRACE)) PrintMessage("LoadTiming, failed");
    loadFailed_.store(!loaded);
    return loaded;
}

bool CFpgaCcdModel9520::LoadIndex(unsigned index)
{
    Hold hold(*this);
    // The walker follows the transport's speed index.
    ccdSpeedIndex_ = speedLevel;
    return Record(index != 0 ? c_.loadFast(*this) : c_.loadFull(*this, true, 0, 0, 0));
}

void CFpgaCcdModel9520::WriteTiming(fpga::Form form, const fpga::TimingWrite& w)
{
    if (form == fpga::Form::FiveByte)
        WriteRegisterEx(w.reg, w.value);
    else
        WriteRegister2Word(w.reg, w.value);
}

void CFpgaCcdModel9520::WriteFrameExposure(const fpga::FrameExposure& x)
{
    Hold hold(*this);
    WriteRegisterEx(x.delay.reg, x.delay.value);
    Control(0, x.control0);
    Control(1, x.control1);
    Latch();
}

// ---- camera slots ----

bool CFpgaCcdModel9520::ApplyResolution(unsigned index)
{
    const unsigned i = index < c_.resolutionCount ? index : 0;
    Hold hold(*this);
    index_.store(i);
    InitPipeLineStep1(i, c_.resolutions[i].width, c_.resolutions[i].height, nullptr, 0, 0);
    if (!LoadIndex(i)) return false;
    Wait(50);
    bSystemInit(3);
    return true;
}

void CFpgaCcdModel9520::StopSensor()
{
    if (Wiring().stop != FpgaStop::C) {
        CFpgaCcdModel::StopSensor();
        return;
    }
    {
        Hold hold(*this);
        // In the form the camera takes.
        WriteRegister(0, 3);
    }
    Close();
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
    const std::uint32_t count =
        std::min<std::uint32_t>(modelRecord_ ? modelRecord_->previewCount : c_.resolutionCount, c_.resolutionCount);
    return PixelSizeOfRow(3.45f, c_.resolutions, count, index, x, y);
}

void CFpgaCcdModel9520::DefaultColorMatrix(double matrix[9]) const
{
    static constexpr double kMatrix[9] = {1.035416,  -0.201492, 0.166076,  -0.241309, 1.310634,
                                          -0.069325, -0.048737, -0.257595, 1.306332};
    if (!c_.colour) {
        CFpgaCcdModel::DefaultColorMatrix(matrix);
        return;
    }
    std::copy(kMatrix, kMatrix + 9, matrix);
}

void CFpgaCcdModel9520::DefaultWBGain(std::int32_t gains[3]) const
{
    static constexpr std::int32_t kGains[3] = {78, 50, 87};
    if (!c_.colour) {
        CFpgaCcdModel::DefaultWBGain(gains);
        return;
    }
    std::copy(kGains, kGains + 3, gains);
}

bool CFpgaCcdModel9520::StillWaitStopped(HANDLE stopEvent)
{
    if (!Wiring().ownGrabFrame || !stopEvent) return false;
    return WaitForSingleObject(stopEvent, speedLevel == 0 ? 450 : 250) == WAIT_OBJECT_0;
}

// ---- transport and helper slots ----

int CFpgaCcdModel9520::QueryParam(int which) { return which == 0 ? 4 : 30; }

bool CFpgaCcdModel9520::OpenDevice()
{
    if (Wiring().open != FpgaOpen::Own) return CFpgaCcdModel::OpenDevice();
    // Nothing stays claimed after a failed open, so a later call starts afresh.
    return OpenDeviceDriverState([&] {
        // A failed request counts as 0: the 2-word form.
        revisionByte_ = ReadFirmwareRevision();
        modelFlagByte_ = revisionByte_ == 1 ? 1 : 0;
    });
}

std::int32_t CFpgaCcdModel9520::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t, const RECT*,
                                          HANDLE stopEvent, bool)
{
    if (!node || !node->buffer) return -1;
    // A failed load left the FPGA half-programmed: no frame comes that is worth reading.
    if (loadFailed_.load()) return -1;
    node->data = node->buffer;
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    const std::int32_t r = ReadFrameData(node->buffer, stopEvent, kFastModeTransfer, FastModeFrameBytes(width), timeout,
                                         0, nullptr, rawFrameBufferSize);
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
    Hold hold(*this);
    const unsigned i = index_.load();
    if (!FirstRevision()) {
        WriteFrameExposure(fpga::FrameLengthExposure(fpga::kFpgaCcd40.index[i ? 1 : 0], us, speedLevel));
        return;
    }
    const fpga::Form form = Form();
    const fpga::PeriodExposure p = fpga::PeriodShutterExposure(fpga::Law2448(i, form, c_.rest), us, speedLevel);
    WriteTiming(form, p.wholeWrite);
    WriteTiming(form, p.shutterWrite);
}

HRESULT CFpgaCcdModel9520::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    const fpga::GainWrite g = FirstRevision() ? fpga::GainWriteOf(fpga::kGainFpgaCcd24, percent, Form())
                                              : fpga::GainWriteOf(fpga::kGainFpgaCcd40, percent, fpga::Form::FiveByte);
    WriteTiming(g.form, g.write);
    return S_OK;
}

std::uint16_t CFpgaCcdModel9520::GainCode(std::uint16_t percent)
{
    return fpga::GainCode(fpga::kGainFpgaCcd24, percent);
}

// ---- the still switch ----

std::uint32_t CFpgaCcdModel9520::CurrentExposure() const
{
    if (PLContext* ctx = ActiveContext()) return PL_RoundExposureToHz(ctx, ctx->settings.exposure);
    // No pipeline yet: the helper's current exposure.
    const std::uint32_t x = hardwareExposure.load();
    return x ? x : exposureDefault;
}

std::uint16_t CFpgaCcdModel9520::CurrentGain() const
{
    if (PLContext* ctx = ActiveContext()) return ctx->settings.gain;
    return gainDefault;
}

void CFpgaCcdModel9520::ReapplyPreview()
{
    PLContext* ctx = ActiveContext();
    if (ctx) {
        const std::uint32_t x = PL_RoundExposureToHz(ctx, ctx->settings.exposure);
        hardwareExposure = x;
        put_ExpoTime(x);
    }
    NotifyParameterChanged();
    if (ctx) {
        currentGain = ctx->settings.gain;
        put_ExpoAGain(ctx->settings.gain);
        NotifyParameterChanged();
    }
}

bool CFpgaCcdModel9520::SwitchMode(unsigned index)
{
    Hold hold(*this);
    ccdSpeedIndex_ = speedLevel;
    if (index != 0) {
        // The switch checks its load: a half-loaded FPGA must not be started as good.
        if (!Record(c_.loadFast(*this))) return false;
        ReapplyPreview();
    } else {
        const fpga::StillLoad s = fpga::StillLoad2448(CurrentExposure(), CurrentGain(), speedLevel, Form(), c_.rest);
        if (!Record(c_.loadFull(*this, false, s.whole, s.shutterLines, s.gainCode))) return false;
        Wait(10);
    }
    Wait(50);
    return bSystemInit(3) != FALSE;
}

bool CFpgaCcdModel9520::PrepareStill(unsigned index, bool entering)
{
    Hold hold(*this);
    const unsigned i = index != 0 ? 1 : 0;
    if (entering) {
        const fpga::StillFrame s =
            fpga::StillSecondRevision(fpga::kFpgaCcd40, i, CurrentExposure(), CurrentGain(), speedLevel);
        fpga::TraceStillFold(c_.pid == 0x8527 ? "FpgaCcd40" : "FpgaCcd42", s.fold);
        if (!LoadIndex(i)) return false;
        WriteFrameExposure(s.exposure);
        WriteTiming(s.gain.form, s.gain.write);
    } else {
        if (!LoadIndex(i)) return false;
        ReapplyPreview();
    }
    Wait(50);
    return bSystemInit(3) != FALSE;
}
