// Options of the camera object (put_Option / get_Option): the values the object keeps,
// those of the transport and the pipeline helper, and the ones that restart streaming.
#include <functional>
#include <shared_mutex>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "pipeline/PipelineContext.h"
#include "services/LibraryEntry.h"
#include "transport/Ezusb.h"
#include "zarvix_model_rules.h"

namespace {

// Options 10 and 30 work on the 8-bit context, else on the 16-bit one of a high-depth model.
PLHlperBase::HeldContext OptionsToneContext(PLHlperBase* helper, std::uint64_t flags)
{
    // The returned object carries the hold together with the pointer, so a caller keeps it in a
    // local for as long as it works on the context.
    PLHlperBase::HeldContext held = PLHlperBase::HoldContextOf(helper);
    // The helper is dereferenced only once a context came back, so a null helper ends as a null
    // context. Callers test held.context and nothing else.
    if (held.context && !helper->context8 && !modelflags::HasHighBitDepth(flags)) held.context = nullptr;
    return held;
}

} // namespace

// Tells whether the caller runs on one of the object's own streaming threads. Setters that stop
// and restart streaming ask this first and answer RPC_E_WRONG_THREAD. The delivery thread is
// tested first, then the recorded grabber id.
bool BaseImpl::OnStreamingThread() const
{
    if (OnDeliveryThread()) return true;
    // The exposure and notify callbacks run on the grabber: a restart there would wait
    // for its own thread.
    const std::thread::id id = grabberThreadId.load();
    // A default-constructed id stands for no thread at all, so with no grabber recorded the answer
    // is false.
    return id != std::thread::id{} && id == std::this_thread::get_id();
}

// Applies a change while the streaming threads are stopped, then starts them again if they ran
// before. With the camera idle the change is simply made and S_OK returned. The callable runs
// before this returns, so callers may capture locals by reference.
HRESULT BaseImpl::RestartWith(const std::function<void()>& change)
{
    // Tested before the lock is taken: a streaming thread waiting here for streamControl could be
    // the one that the lock's owner is waiting to see end.
    if (OnStreamingThread()) return RPC_E_WRONG_THREAD;
    // Held from the reading of streaming to the end of the restart, so no other caller that takes
    // this lock can start or stop the camera in between.
    std::lock_guard<std::recursive_mutex> control(streamControl);
    const bool was = streaming != 0;
    if (was) stop_step();
    change();
    if (!was) return S_OK;
    streaming = 1;
    if (SUCCEEDED(start_step(false, false))) return S_OK;
    // A restart that fails is reported: the camera is left stopped, the new value kept.
    Stop();
    return E_FAIL;
}

// Sets one option. S_FALSE means that the value was already in force, E_NOTIMPL that the model
// lacks the option, E_INVALIDARG that the value or option number is out of range, and E_UNEXPECTED
// that the helper, context or transport is absent or the camera must be stopped first. When
// several apply, the order of the tests in the case decides which one the caller sees.
HRESULT BaseImpl::put_Option(unsigned option, int value)
{
    PLHlperBase* h = pipelineHelper;
    const std::uint64_t f = Flags();
    // The unsigned copy lets one upper bound reject negative values too: -1 becomes 0xFFFFFFFF and
    // fails a test such as u > 2.
    const auto u = static_cast<std::uint32_t>(value);
    switch (option) {
    case ZARVIX_OPTION_FRAME_WAIT_LIMIT:
        // Any nonzero value is kept as on. timeoutPickup goes back to 0 with every put, so nothing
        // counted under the previous setting carries over.
        noFrameTimeout = value != 0;
        timeoutPickup.store(0);
        return S_OK;
    case ZARVIX_OPTION_WORKER_PRIORITY:
        if (u > 2) return E_INVALIDARG;
        return PutThreadPriority(u);
    case ZARVIX_OPTION_PROCESSING_KIND:
        return put_ProcessMode(u);
    case ZARVIX_OPTION_RAW_OUTPUT:
        // Refused while streaming instead of restarting: the caller has to stop the camera first.
        // The RGB, band worker and upside-down options follow the same rule.
        if (streaming) return E_UNEXPECTED;
        rawOutput = value != 0;
        return S_OK;
    case ZARVIX_OPTION_HISTOGRAM_MODE:
        histogramMode = value != 0;
        return S_OK;
    case ZARVIX_OPTION_BITDEPTH: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_BITDEPTH: %d", value);
        if (!modelflags::HasHighBitDepth(f)) return E_NOTIMPL;
        std::uint8_t code = 0;
        if (value != 0) {
            // The first matching flag wins, from the lowest depth up. A model with FLAG_RAW12 but
            // not FLAG_RAW10 gets code 2 for any nonzero value; code 10 is left for a high-depth
            // model with none of the four flags.
            code = (f & FLAG_RAW10) ? 1 : (f & FLAG_RAW12) ? 2 : (f & FLAG_RAW14) ? 3 : (f & FLAG_RAW16) ? 4 : 10;
        } else if (f & FLAG_RAW8) {
            code = 0;
        } else if (f & FLAG_CMY8) {
            code = 9;
        } else {
            return E_INVALIDARG;
        }
        if (!h) return E_UNEXPECTED;
        // Comparing codes first spares a running camera a needless stop and start.
        if (code == h->PixelFormatNow()) return S_FALSE;
        return RestartWith([&] { h->SetPixelFormat(code, false); });
    }
    case ZARVIX_OPTION_FAN_LEVEL:
        return put_Fan(static_cast<std::uint16_t>(u & 0xFFFF));
    case ZARVIX_OPTION_COOLER_ON:
        return put_Tec(value != 0);
    case ZARVIX_OPTION_LINEAR_TABLE: {
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        // Only bit 0x04 is changed and the other stage bits are passed back as read. With 0x03
        // stored, switching on sends 0x07 and switching off sends 0x03. put_ProcessFlag then
        // stores the byte and rebuilds the tables.
        const std::uint8_t stage = c->SettingsNow().stageBits;
        return static_cast<IZarvixProcessFlag*>(this)->put_ProcessFlag(value ? (stage | 0x04) : (stage & ~0x04));
    }
    case ZARVIX_OPTION_TONE_CURVE: {
        if (u > 2) return E_INVALIDARG;
        // The curve must be present in the helper and also in the chosen context, which is tested
        // once it is held.
        if (!h || !h->modelCurve) return E_NOTIMPL;
        const auto held = OptionsToneContext(h, f);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        if (!c->modelCurve) return E_NOTIMPL;
        // Zero can be read back when neither tone map bit is set, but it cannot be chosen here: a
        // put selects curve 1 or 2.
        if (value == 0) return E_INVALIDARG;
        std::lock_guard lock(c->aeMutex);
        const std::uint32_t before = c->settings.flags;
        // Both bits are cleared before one is set, so the two curves are never selected together.
        // The other bits of the word, such as the negative and unsharp mask ones, stay as they
        // were.
        std::uint32_t flags = before & ~(PLFLAG_TONEMAP1 | PLFLAG_TONEMAP2);
        flags |= value == 1 ? PLFLAG_TONEMAP1 : PLFLAG_TONEMAP2;
        if (flags == before) return S_FALSE;
        c->settings.flags = flags;
        // The table is rebuilt under the same lock as the flag, with the builder that fits the
        // sample width. In a context without onCameraIsp the flag alone changes here.
        if (c->onCameraIsp) {
            if (c->wide)
                c->BuildToneCurve16();
            else
                c->BuildToneCurve();
        }
        return S_OK;
    }
    case ZARVIX_OPTION_TRIGGER: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_TRIGGER: %d", value);
        if (u > 2) return E_INVALIDARG;
        const HRESULT allowed = modelflags::CheckTriggerMode(f, value);
        // Mode 0 passes on every model, whatever CheckTriggerMode answers; only the modes 1 and 2
        // need the model's consent.
        if (u != 0 && allowed != S_OK) return E_NOTIMPL;
        if (!transport) return E_UNEXPECTED;
        // The mode changes under the stream control, with the streaming threads stopped (they
        // read it without a lock): two callers compare and change it one after the other.
        if (OnStreamingThread()) return u == transport->triggerMode_ ? S_FALSE : RPC_E_WRONG_THREAD;
        std::lock_guard<std::recursive_mutex> control(streamControl);
        // The comparison is made under the lock, so of two callers asking for the same mode the
        // second finds it set and does not restart the stream again.
        if (u == transport->triggerMode_) return S_FALSE;
        const bool was = streaming != 0;
        if (was) stop_step();
        frameRate.Reset();
        // Stored before the exposure, the ISP mode and, on a running camera, ApplyTriggerMode are
        // brought up to date, so that these steps follow the new mode. An idle camera gets no
        // ApplyTriggerMode call here.
        transport->triggerMode_ = static_cast<std::uint8_t>(u);
        if (h) h->ReapplyModeExposure();
        UpdateIspMode();
        if (!was) return S_OK;
        streaming = 1;
        transport->ApplyTriggerMode();
        if (SUCCEEDED(start_step(false, false))) return S_OK;
        Stop();
        return E_FAIL;
    }
    case ZARVIX_OPTION_RGB: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_RGB: %d", value);
        // Any answer other than S_OK goes back to the caller unchanged, ahead of the test for a
        // running camera.
        const HRESULT check = modelflags::CheckOutputMode(f, value);
        if (check != S_OK) return check;
        if (streaming) return E_UNEXPECTED;
        if (!h) return E_UNEXPECTED;
        h->outputMode = u;
        return S_OK;
    }
    case ZARVIX_OPTION_MATRIX_SWITCH:
        if (h) {
            // The switch and the matrix it installs are one step beside other callers.
            auto commands = h->HoldCommands();
            // The matrix is installed again only on a real change. Nonzero values count alike, so
            // going from 1 to 5 does nothing.
            if (h->colourMatrixEnabled != (value != 0)) {
                h->colourMatrixEnabled = value != 0;
                h->put_ColorMatrix();
            }
        }
        return S_OK;
    case ZARVIX_OPTION_INITIAL_GAINS:
        if (h) {
            auto commands = h->HoldCommands();
            // ApplyRangeOption runs only when the switch really flips, and within the hold, so
            // another caller using the command lock cannot come between the new value and its
            // effect.
            if (h->initialGainsOption != (value != 0)) {
                h->initialGainsOption = value != 0;
                h->ApplyRangeOption();
            }
        }
        return S_OK;
    case ZARVIX_OPTION_COOLER_TARGET:
        return put_TecTarget(value);
    case ZARVIX_AUTOEXP_POLICY: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("AUTOEXP_POLICY: %d", value);
        if (u > 3) return E_INVALIDARG;
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        // aeMutex guards the settings of a context, so single fields are written under it here as
        // in the property setters.
        std::lock_guard lock(c->aeMutex);
        c->settings.aePolicy = static_cast<std::uint8_t>(u);
        return S_OK;
    }
    case ZARVIX_OPTION_FPS_LIMIT:
        // Accepts 0 to 63; a negative value is rejected as a large unsigned one.
        if (u > 63) return E_INVALIDARG;
        frameRate.SetLimit(u);
        return S_OK;
    case ZARVIX_OPTION_DEMOSAIC_BOTH:
    case ZARVIX_OPTION_DEMOSAIC_LIVE:
    case ZARVIX_OPTION_DEMOSAIC_SNAP: {
        if (f & FLAG_MONO) return E_NOTIMPL;
        // The still method exists only on models with still resolutions. The combined option is
        // not refused there; get_Option then reports the live method alone.
        if (option == ZARVIX_OPTION_DEMOSAIC_SNAP && modelRecord->stillCount == 0) return E_NOTIMPL;
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        if (u > 3) return E_INVALIDARG;
        // Frames read the methods within their hold on the tables.
        PLTableWrite tables(*c);
        if (option == ZARVIX_OPTION_DEMOSAIC_LIVE) {
            c->videoDemosaicMethod = u;
        } else if (option == ZARVIX_OPTION_DEMOSAIC_SNAP) {
            c->stillDemosaicMethod = u;
        } else {
            // S_FALSE needs both methods to match already. If just one differs, both are written.
            // The single options store their value without comparing.
            if (c->videoDemosaicMethod == u && c->stillDemosaicMethod == u) return S_FALSE;
            c->videoDemosaicMethod = c->stillDemosaicMethod = u;
        }
        return S_OK;
    }
    case ZARVIX_OPTION_BLACK_OFFSET: {
        if (!(f & FLAG_BLACKLEVEL)) return E_NOTIMPL;
        if (!h) return E_UNEXPECTED;
        // The level is kept in the scale of the model's high depth. While such a model runs in a
        // low-depth format the caller's value is in 8-bit steps and is scaled up: with FLAG_RAW12,
        // 10 becomes 160, and get_Option shifts it back to 10.
        int level = value;
        if (modelflags::HasHighBitDepth(f) && !modelflags::IsHighBitDepthFormat(h->PixelFormatNow())) {
            const int factor = (f & FLAG_RAW10)                  ? 4
                               : (f & (FLAG_RAW12 | FLAG_CMY12)) ? 16
                               : (f & FLAG_RAW14)                ? 64
                                                                 : 256;
            level = value * factor;
        }
        // The range is tested after scaling, so the largest accepted value depends on the format:
        // with a factor of 16, 4095 gives 65520 and passes, while 4096 gives 65536 and is refused.
        if (level < 0 || level > 0xFFFF) return E_INVALIDARG;
        return h->SetBlackLevel(static_cast<std::uint16_t>(level));
    }
    case ZARVIX_OPTION_BAND_WORKERS:
        if (streaming) return E_UNEXPECTED;
        if (h) h->bandFlag = value != 0;
        return S_OK;
    case ZARVIX_OPTION_BINNING: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_BINNING: 0x%08x", u);
        // Two ranges are valid, 1 to 4 and 0x81 to 0x84; the second has the high bit set.
        if (!((u >= 1 && u <= 4) || (u >= 0x81 && u <= 0x84))) return E_INVALIDARG;
        // 0x81 is folded into 1, so asking for 0x81 while 1 is in use returns S_FALSE and does not
        // restart. 0x82 to 0x84 are stored as given and stay distinct from 2 to 4.
        const std::uint8_t byte = u == 0x81 ? 1 : static_cast<std::uint8_t>(u);
        if (!transport) return E_UNEXPECTED;
        if (byte == transport->binningFactor_) return S_FALSE;
        return RestartWith([&] {
            transport->binningFactor_ = byte;
            if (h) {
                h->put_Ffc(0xFFFFFFFFu);
                h->put_Dfc(0xFFFFFFFFu);
            }
        });
    }
    case ZARVIX_OPTION_ROTATE: {
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_ROTATE: %d", value);
        if (value != 0 && value != 90 && value != 180 && value != 270) return E_INVALIDARG;
        if (!h) return E_UNEXPECTED;
        // Only a change between upright and quarter-turned needs a restart. From 90 to 270 both
        // sides are turned, so the angle is set directly; from 0 to 90 they differ and streaming
        // is restarted.
        const bool turned = value == 90 || value == 270;
        {
            // A switch on another thread replaces the context the turn is read from.
            const auto commands = h->HoldCommands();
            if (turned == h->IsRotated90()) {
                h->put_Rotate(value);
                return S_OK;
            }
        }
        // The command hold ended with the block above. RestartWith takes streamControl, and
        // PgtLoad takes that lock first and the command lock second, so keeping the hold here
        // would reverse the order and could deadlock.
        return RestartWith([&] { h->put_Rotate(value); });
    }
    case ZARVIX_OPTION_CONVERSION_GAIN: {
        if (!(f & FLAG_CG)) return E_NOTIMPL;
        const HRESULT check = modelflags::CheckConversionGain(f, value);
        if (check != S_OK) return check;
        if (!h) return E_UNEXPECTED;
        return h->put_ConversionGain(static_cast<std::uint8_t>(u));
    }
    case ZARVIX_OPTION_TRANSFER_FORMAT: {
        if (u > 11) return E_INVALIDARG;
        if (!modelflags::IsPixelFormatAvailable(f, u)) return E_NOTIMPL;
        if (!h) return E_UNEXPECTED;
        // With a single format there is nothing to switch to, so this too counts as no change.
        if (u == h->PixelFormatNow() || h->formatCount == 1) return S_FALSE;
        return RestartWith([&] { h->SetPixelFormat(static_cast<std::uint8_t>(u), false); });
    }
    case ZARVIX_OPTION_FLAT_FIELD:
        return h ? h->put_Ffc(u) : E_UNEXPECTED;
    case ZARVIX_OPTION_DARK_FIELD:
        return h ? h->put_Dfc(u) : E_UNEXPECTED;
    case ZARVIX_OPTION_CAMERA_ISP_MODE:
        if (!modelflags::IsOption28Available(f)) return E_NOTIMPL;
        // Tested as a signed value because -1 is a valid setting. At 0, put_AutoExpoEnable also
        // refreshes the ISP mode.
        if (value < -1 || value > 1) return E_INVALIDARG;
        if (value == ispModeOption) return S_FALSE;
        ispModeOption = value;
        UpdateIspMode();
        return S_OK;
    case ZARVIX_OPTION_UNSHARP_MASK: {
        const auto held = OptionsToneContext(h, f);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        // Three numbers share the value: the amount in the low 16 bits, the radius in the next 8
        // and the threshold in the top 8. For example 0x0A030064 means amount 100, radius 3 and
        // threshold 10.
        const std::uint32_t amount = u & 0xFFFF;
        std::uint32_t radius = (u >> 16) & 0xFF;
        const std::uint32_t threshold = u >> 24;
        if (amount > 500) return E_INVALIDARG;
        // A radius of 0 selects 2, and since the replaced number is stored, reading the option
        // back gives 2 as well.
        if (radius == 0) radius = 2;
        if (radius > 10) return E_INVALIDARG;
        // Taken after the checks, so a refused value changes nothing. The amount, radius and
        // threshold are written under one lock, and get_Option reads them under the same one.
        std::lock_guard lock(c->aeMutex);
        c->settings.flags = (c->settings.flags & ~PLFLAG_USM_MASK) | (amount << PLFLAG_USM_SHIFT);
        c->usmRadius = radius;
        c->usmThreshold = threshold;
        return S_OK;
    }
    case ZARVIX_OPTION_FACTORY:
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("OPTION_FACTORY");
        // The option is a command and carries no setting, so only 0 is accepted. Index -1 tells
        // PgtLoad to return to the factory defaults, which can stop and restart the stream.
        if (value != 0) return E_INVALIDARG;
        if (OnStreamingThread()) return RPC_E_WRONG_THREAD;
        return static_cast<IZarvixPgt*>(this)->PgtLoad(-1);
    // These two can only be read, through get_Option.
    case ZARVIX_OPTION_FPGA_REV_READ:
    case ZARVIX_OPTION_MODEL_CONSTANT:
        return E_NOTIMPL;
    case ZARVIX_DEVICE_RESET:
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("DEVICE_RESET");
        if (DeviceGone()) return ZARVIX_E_DEVICE_GONE;
        if (!transport) return E_FAIL;
        return transport->VenReq({0, 48, 0, 0}, nullptr, 0, nullptr) ? S_OK : E_FAIL;
    case ZARVIX_UPSIDE_DOWN:
        if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("UPSIDE_DOWN: %d", value);
        if (streaming) return E_UNEXPECTED;
        // Kept in the camera object and in the helper, so both must be written together.
        upsideDown = value != 0;
        if (h) h->upsideDown = value != 0;
        return S_OK;
    case ZARVIX_OPTION_RAW_BLACK_OFFSET:
        if (!h) return E_UNEXPECTED;
        // The level is passed on without the scaling of the other black level option. On a
        // FLAG_RAW12 model in a low-depth format, 160 here is what that option reads as 10.
        return h->SetBlackLevel(static_cast<std::uint16_t>(u));
    default:
        return E_INVALIDARG;
    }
}

// Reads one option back, mostly from the stored state and not from the device. Some options give 0
// with S_OK when there is no context, others fail with E_UNEXPECTED, so callers should go by the
// result code.
HRESULT BaseImpl::get_Option(unsigned option, int* value)
{
    if (!value) return E_POINTER;
    PLHlperBase* h = pipelineHelper;
    const std::uint64_t f = Flags();
    switch (option) {
    case ZARVIX_OPTION_FRAME_WAIT_LIMIT:
        *value = noFrameTimeout;
        return S_OK;
    case ZARVIX_OPTION_WORKER_PRIORITY:
        *value = static_cast<int>(threadPriority);
        return S_OK;
    case ZARVIX_OPTION_PROCESSING_KIND: {
        unsigned mode = 0;
        const HRESULT hr = get_ProcessMode(&mode);
        // The getter fills a local of its own type, and the caller's value is written only on
        // success. The fan, cooler and rotation cases do the same.
        if (SUCCEEDED(hr)) *value = static_cast<int>(mode);
        return hr;
    }
    case ZARVIX_OPTION_RAW_OUTPUT:
        *value = rawOutput;
        return S_OK;
    case ZARVIX_OPTION_HISTOGRAM_MODE:
        *value = histogramMode;
        return S_OK;
    case ZARVIX_OPTION_BITDEPTH:
        if (!modelflags::HasHighBitDepth(f)) return E_NOTIMPL;
        *value = h && modelflags::IsHighBitDepthFormat(h->PixelFormatNow()) ? 1 : 0;
        return S_OK;
    case ZARVIX_OPTION_FAN_LEVEL: {
        std::uint16_t speed = 0;
        const HRESULT hr = get_Fan(&speed);
        if (SUCCEEDED(hr)) *value = speed;
        return hr;
    }
    case ZARVIX_OPTION_COOLER_ON: {
        int on = 0;
        const HRESULT hr = get_Tec(&on);
        if (SUCCEEDED(hr)) *value = on != 0;
        return hr;
    }
    case ZARVIX_OPTION_LINEAR_TABLE: {
        const auto held = PLHlperBase::HoldContextOf(h);
        // Without a context the stage counts as off and the call still succeeds.
        PLContext* c = held.context;
        *value = c ? (c->SettingsNow().stageBits >> 2) & 1 : 0;
        return S_OK;
    }
    case ZARVIX_OPTION_TONE_CURVE: {
        if (!h || !h->modelCurve) return E_NOTIMPL;
        const auto held = OptionsToneContext(h, f);
        PLContext* c = held.context;
        // SettingsNow gives a copy of the settings, so the two bits tested next come from the same
        // moment. No context, or one without the curve, reads as 0.
        const std::uint32_t flags = c && c->modelCurve ? c->SettingsNow().flags : 0;
        *value = (flags & PLFLAG_TONEMAP1) ? 1 : (flags & PLFLAG_TONEMAP2) ? 2 : 0;
        return S_OK;
    }
    case ZARVIX_OPTION_TRIGGER:
        if (!transport) return E_UNEXPECTED;
        *value = transport->triggerMode_;
        return S_OK;
    case ZARVIX_OPTION_RGB:
        if (!h) return E_UNEXPECTED;
        *value = static_cast<int>(h->outputMode);
        return S_OK;
    case ZARVIX_OPTION_MATRIX_SWITCH:
        if (!h) return E_UNEXPECTED;
        *value = h->colourMatrixEnabled;
        return S_OK;
    case ZARVIX_OPTION_INITIAL_GAINS:
        if (!h) return E_UNEXPECTED;
        *value = h->initialGainsOption;
        return S_OK;
    case ZARVIX_OPTION_COOLER_TARGET:
        return get_TecTarget(value);
    case ZARVIX_AUTOEXP_POLICY: {
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        *value = c->SettingsNow().aePolicy;
        return S_OK;
    }
    case ZARVIX_OPTION_FPS_LIMIT:
        *value = static_cast<int>(frameRate.fpsLimit);
        return S_OK;
    case ZARVIX_OPTION_DEMOSAIC_BOTH:
    case ZARVIX_OPTION_DEMOSAIC_LIVE:
    case ZARVIX_OPTION_DEMOSAIC_SNAP: {
        if (f & FLAG_MONO) return E_NOTIMPL;
        if (option == ZARVIX_OPTION_DEMOSAIC_SNAP && modelRecord->stillCount == 0) return E_NOTIMPL;
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        // Shared, since this only reads: several readers may hold the tables at once, while a
        // writer has to wait.
        std::shared_lock tables(c->tableMutex);
        if (option == ZARVIX_OPTION_DEMOSAIC_LIVE) {
            *value = static_cast<int>(c->videoDemosaicMethod);
        } else if (option == ZARVIX_OPTION_DEMOSAIC_SNAP) {
            *value = static_cast<int>(c->stillDemosaicMethod);
        } else if (modelRecord->stillCount == 0 || c->videoDemosaicMethod == c->stillDemosaicMethod) {
            *value = static_cast<int>(c->videoDemosaicMethod);
        } else {
            // The live and still methods differ, so no single number answers for both; the caller
            // has to ask for each one separately.
            return E_INVALIDARG;
        }
        return S_OK;
    }
    case ZARVIX_OPTION_BLACK_OFFSET: {
        if (!(f & FLAG_BLACKLEVEL)) return E_NOTIMPL;
        if (!h) return E_UNEXPECTED;
        const auto commands = h->HoldCommands(); // the level is stored under it
        int level = h->blackLevel;
        // The shifts undo the factors used when the level is set: 2, 4, 6 and 8 bits for 4, 16, 64
        // and 256. Fractions are dropped, so a raw level of 170 on a FLAG_RAW12 model reads as 10,
        // the same as 160.
        if (modelflags::HasHighBitDepth(f) && !modelflags::IsHighBitDepthFormat(h->PixelFormatNow()))
            level >>= (f & FLAG_RAW10) ? 2 : (f & (FLAG_RAW12 | FLAG_CMY12)) ? 4 : (f & FLAG_RAW14) ? 6 : 8;
        *value = level;
        return S_OK;
    }
    case ZARVIX_OPTION_BAND_WORKERS:
        if (!h) return E_UNEXPECTED;
        *value = h->bandFlag;
        return S_OK;
    case ZARVIX_OPTION_BINNING:
        if (!transport) return E_UNEXPECTED;
        *value = transport->binningFactor_;
        return S_OK;
    case ZARVIX_OPTION_ROTATE: {
        if (!h) return E_UNEXPECTED;
        std::int32_t angle = 0;
        const HRESULT hr = h->get_Rotate(&angle);
        if (SUCCEEDED(hr)) *value = angle;
        return hr;
    }
    case ZARVIX_OPTION_CONVERSION_GAIN:
        if (!(f & FLAG_CG)) return E_NOTIMPL;
        if (!h) return E_UNEXPECTED;
        *value = h->get_ConversionGain();
        return S_OK;
    case ZARVIX_OPTION_TRANSFER_FORMAT:
        if (!h) return E_UNEXPECTED;
        *value = h->PixelFormatNow();
        return S_OK;
    case ZARVIX_OPTION_FLAT_FIELD:
    case ZARVIX_OPTION_DARK_FIELD: {
        const auto held = PLHlperBase::HoldContextOf(h);
        PLContext* c = held.context;
        if (!c) return E_UNEXPECTED;
        // Both corrections share one answer: 0 when no correction data is present, 1 when it is
        // present and applied, 2 when it is present but switched off.
        const bool flat = option == ZARVIX_OPTION_FLAT_FIELD;
        const bool present = flat ? c->flatFieldPresent : c->darkFieldPresent;
        const bool enabled = flat ? c->flatFieldEnabled : c->darkFieldEnabled;
        *value = present ? (enabled ? 1 : 2) : 0;
        return S_OK;
    }
    case ZARVIX_OPTION_CAMERA_ISP_MODE:
        *value = ispModeOption;
        return S_OK;
    case ZARVIX_OPTION_UNSHARP_MASK: {
        const auto held = OptionsToneContext(h, f);
        PLContext* c = held.context;
        // No usable context reads as 0 with S_OK, whereas setting the option then fails.
        if (!c) {
            *value = 0;
            return S_OK;
        }
        // Held over all three fields, so the packed value never mixes two puts. Amount 100, radius
        // 3 and threshold 10 come back as 0x0A030064.
        std::lock_guard lock(c->aeMutex);
        *value = static_cast<int>(((c->settings.flags & PLFLAG_USM_MASK) >> PLFLAG_USM_SHIFT) | (c->usmRadius << 16) |
                                  (c->usmThreshold << 24));
        return S_OK;
    }
    case ZARVIX_OPTION_FACTORY:
        return E_NOTIMPL;
    case ZARVIX_OPTION_FPGA_REV_READ:
    case ZARVIX_OPTION_MODEL_CONSTANT: {
        if (!(f & FLAG_TEC_ONOFF)) return E_NOTIMPL;
        if (!h) return E_UNEXPECTED;
        const std::int32_t constant = h->PLModelHookD();
        if (option == ZARVIX_OPTION_MODEL_CONSTANT) {
            *value = constant;
            return S_OK;
        }
        // 0xFFFFFFFF marks a failed read, and a missing transport is given the same number, so one
        // test covers both.
        const std::uint32_t revision = transport ? transport->GetFpgaRevision() : 0xFFFFFFFFu;
        if (revision == 0xFFFFFFFFu) return E_FAIL;
        *value = static_cast<int>(revision);
        return S_OK;
    }
    case ZARVIX_UPSIDE_DOWN:
        *value = UpsideDown();
        return S_OK;
    case ZARVIX_OPTION_RAW_BLACK_OFFSET:
        if (!(f & FLAG_BLACKLEVEL)) return E_NOTIMPL;
        // Returned in the stored scale, without the shift of the other black level option.
        if (!h) return E_UNEXPECTED;
        *value = h->blackLevel;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}
