// Named parameter sets of the camera object and the return to factory defaults.
#include <cstring>
#include <new>
#include <string>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "pipeline/PipelineContext.h"
#include "transport/Ezusb.h"
#include "win/Utf8.h"
#include "zarvix_flags.h"

namespace {

BaseImpl* PgtOwner(PgtPart* part) { return static_cast<BaseImpl*>(part); }

// UTF-8 to the record's UTF-16; false for malformed text or a name that does not fit with
// its terminator.
bool PgtNameToUtf16(const char* name, char16_t (&out)[128])
{
    if (!win::IsValidUtf8(name)) return false;
    const std::wstring wide = win::FromUtf8(name);
    std::size_t n = 0;
    for (wchar_t ch : wide) {
        const auto cp = static_cast<std::uint32_t>(ch);
        if (cp >= 0x10000) {
            if (n + 2 >= 128) return false;
            out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            if (n + 1 >= 128) return false;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    out[n] = 0;
    return true;
}

bool PgtSameName(const char16_t* a, const char16_t* b)
{
    for (std::size_t i = 0; i < 128; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

} // namespace

int PgtPart::get_PgtCount()
{
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    return h ? static_cast<int>(h->sets.size()) : 0;
}

HRESULT PgtPart::get_PgtName(char name[32])
{
    if (!name) return E_POINTER;
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    std::wstring wide;
    if (h)
        for (std::size_t i = 0; i < 32 && h->keyName[i]; ++i) wide.push_back(static_cast<wchar_t>(h->keyName[i]));
    std::string text = win::ToUtf8(wide);
    // Within the 32 bytes, cut at a character boundary.
    std::size_t n = text.size() > 31 ? 31 : text.size();
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(name, text.data(), n);
    name[n] = 0;
    return S_OK;
}

HRESULT PgtPart::get_PgtItem(int index, void* record)
{
    if (!record) return E_POINTER;
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    auto* out = static_cast<ParameterSet*>(record);
    if (!h || index < 0)
        std::memset(out, 0, sizeof *out);
    else
        h->GetItem(out, static_cast<std::uint32_t>(index));
    return S_OK;
}

int PgtPart::PgtSave(const char* name)
{
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    if (!h) return -1;
    auto commands = h->HoldCommands(); // the context is replaced under it
    if (!h->context8 && !h->context16) return -1;
    ParameterSet record;
    h->CaptureParameterSet(&record);
    if (!name || !*name) return -2;
    // A name that does not fit the record's field is refused rather than cut or overrun.
    char16_t wide[128] = {};
    if (!PgtNameToUtf16(name, wide)) return -2;
    for (const ParameterSet& s : h->sets)
        if (PgtSameName(s.name, wide)) return -3;
    std::memcpy(record.name, wide, sizeof record.name);
    try {
        h->sets.push_back(record);
    } catch (...) {
        return -1;
    }
    return h->Save();
}

int PgtPart::PgtOverwrite(int index)
{
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    if (!h) return -1;
    ParameterSet record;
    h->CaptureParameterSet(&record);
    if (index < 0 || static_cast<std::size_t>(index) >= h->sets.size()) return -1;
    std::memcpy(record.name, h->sets[static_cast<std::size_t>(index)].name, sizeof record.name);
    h->sets[static_cast<std::size_t>(index)] = record;
    return h->Save();
}

int PgtPart::PgtPutAll(const void* records, unsigned count)
{
    PLHlperBase* h = PgtOwner(this)->pipelineHelper;
    if (!h) return -1;
    if (count == 0) {
        h->sets.clear();
        return h->Save();
    }
    if (!records) return -1;
    std::vector<ParameterSet> copy;
    try {
        copy.assign(static_cast<const ParameterSet*>(records), static_cast<const ParameterSet*>(records) + count);
    } catch (...) {
        return -1; // the list stays as it was
    }
    if (h->restoreVignetting == 0) {
        for (ParameterSet& s : copy) {
            PLSettings settings;
            std::memcpy(&settings, s.settings, sizeof settings);
            settings.vignetteOn = 0;
            settings.vignetteAmount = 0;
            settings.vignetteMid = 0;
            std::memcpy(s.settings, &settings, sizeof settings);
        }
    }
    h->sets.swap(copy);
    return h->Save();
}

int PgtPart::PgtLoad(int index)
{
    BaseImpl* self = PgtOwner(this);
    PLHlperBase* h = self->pipelineHelper;
    if (!h) return -1;
    // Loading may restart the streaming threads: not from the threads themselves.
    if (self->OnStreamingThread()) return RPC_E_WRONG_THREAD;
    std::lock_guard<std::recursive_mutex> control(self->streamControl);
    CEzusb* t = self->transport;
    const std::uint8_t binning = t ? t->binningFactor_.load() : std::uint8_t{1};
    const bool turned = h->IsRotated90();
    const std::uint8_t format = h->PixelFormatNow();
    // The speed is stored by setters on other threads under the command lock.
    const auto speedNow = [h] {
        const auto commands = h->HoldCommands();
        return h->speedLevel;
    };
    const std::uint16_t speed = speedNow();
    // The set's pixel format is switched to below, once the grabber is stopped: the pipeline of
    // the format in use goes only with a switch from it (recorded at once, a set of another depth
    // kept the old pipeline, and no frame was processed or measured again).
    std::uint8_t wanted = format;
    const int applied = h->ApplyParameterSet(index, &wanted);
    if (applied < 0) return applied;
    if (!self->streaming) {
        h->SetPixelFormat(wanted, true);
        if (index == -1) self->ResetToDefaults();
        return S_OK;
    }
    const bool speedRestart = speed != speedNow() && t && t->IsSpeedDeferred();
    if (index == -1 && (speedRestart || self->defaultPreviewIndex != self->previewIndex)) {
        const bool resolutionChanged = self->defaultPreviewIndex != self->previewIndex;
        self->Stop();
        h->SetPixelFormat(wanted, true);
        self->ResetToDefaults();
        self->streaming = 1;
        if (SUCCEEDED(self->start_step(resolutionChanged, false))) return S_OK;
        self->Stop();
        return E_FAIL;
    }
    if (index >= 0) {
        if (speedRestart) {
            self->stop_step();
            self->StopSensor();
            h->SetPixelFormat(wanted, true);
            h->put_Speed(speedNow(), true);
            self->streaming = 1;
            if (SUCCEEDED(self->start_step(true, false))) return S_OK;
            self->Stop();
            return E_FAIL;
        }
        if (format == wanted && turned == h->IsRotated90() && (!t || binning == t->binningFactor_)) return S_OK;
    }
    // Only the pipeline restarts.
    self->stop_step();
    if (index == -1) {
        self->ResetToDefaults();
        if (t) t->Roi().SetPending(t->Roi().Pending());
    }
    h->SetPixelFormat(wanted, true);
    self->streaming = 1;
    if (FAILED(self->start_step(false, index == -1))) {
        self->Stop();
        return E_FAIL;
    }
    if (index == -1) {
        if (t && (self->Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2))) t->ApplyTriggerMode();
        self->UpdateIspMode();
    }
    return S_OK;
}

void BaseImpl::ResetToDefaults()
{
    ispModeOption = 0;
    if (!streaming) put_eSize(defaultPreviewIndex);
    if (modelRecord->stillCount) stillIndex = 0;
    if (transport) {
        transport->Roi().Reset();
        transport->binningFactor_ = 1;
    }
    if (pipelineHelper) {
        pipelineHelper->put_Dfc(0xFFFFFFFFu);
        pipelineHelper->put_Ffc(0xFFFFFFFFu);
    }
    if ((Flags() & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) && transport) {
        transport->triggerMode_ = 0;
        if (hasRegistryKey && pipelineHelper) put_ExpoTime(pipelineHelper->videoModeExposure);
    }
    RaiseEvent(ZARVIX_EVENT_FACTORY_DEFAULTS);
}
