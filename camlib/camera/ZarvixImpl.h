// The camera object of one model: BaseImpl completed with the slots every model shares
// and the way from the camera object to the model's pipeline helper. `CModel` is the
// model's hardware class (its transport bridge first, then its pipeline helper); the
// object behind a handle derives from ZarvixImpl<CModel, eSizeModel> and from CModel.
#pragma once

#include <cstring>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "pipeline/PipelineContext.h"
#include "pipeline/Statistics.h"
#include "transport/Ezusb.h"
#include "win/Registry.h"
#include "zarvix_model_rules.h"

// The raw FourCC of a frame whose origin lies at (x, y); 0 when there is none.
std::uint32_t ZarvixRawFourCC(std::uint64_t modelFlags, std::uint8_t pixelFormat, std::uint32_t bayerOrder, int x,
                              int y);

template <class CModel, class eSizeModel> class ZarvixImpl : public BaseImpl {
public:
    using BaseImpl::BaseImpl;

    // The CModel part of the same object. Storing it also points the camera object's
    // pipeline-helper pointer at that part.
    struct ModelPart {
        ZarvixImpl* owner;
        CModel* part = nullptr;
        ModelPart& operator=(CModel* m)
        {
            part = m;
            owner->pipelineHelper = m;
            return *this;
        }
        operator CModel*() const { return part; }
        CModel* operator->() const { return part; }
    };
    ModelPart model{this};

    PLHlperBase* Helper() const { return model.part; }

    // ---- shared slots ----
    void CopyRawFrame(std::uint8_t* data, int width, int height, std::uint8_t format) override
    {
        Helper()->CopyRawFrame(data, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format);
    }

    void CopyFrame(std::uint8_t* data, std::uint8_t format, void* destination, void* fullDepth, const RECT* roi,
                   int binFactor) override
    {
        PLHlperBase* h = Helper();
        const bool highDepthFormat = (format >= 1 && format <= 4) || format == 10;
        if (highDepthFormat) {
            // A high-bit-depth code on a model without such a depth converts nothing.
            if (!modelflags::HasHighBitDepth(Flags()) || !h->context16) return;
            auto* samples = reinterpret_cast<std::uint16_t*>(data);
            auto* full = static_cast<std::uint16_t*>(fullDepth);
            const auto k = static_cast<std::uint8_t>(binFactor);
            if (Flags() & FLAG_MONO)
                PL_ProcessMonoFrame16(h->context16, samples, destination, full, roi, k);
            else
                PL_ProcessFrame16(h->context16, samples, destination, full, roi, k);
            return;
        }
        auto* out = static_cast<std::uint8_t*>(destination);
        h->CopyFrame8Bit(data, out, out, roi, static_cast<std::uint8_t>(binFactor));
    }

    bool HelperCopyFrameOrGrey(std::uint8_t* data, std::uint8_t format, void* destination, const RECT* roi,
                               int binFactor, PLGreyFrame* grey) override
    {
        const bool highDepthFormat = (format >= 1 && format <= 4) || format == 10;
        if (highDepthFormat) {
            CopyFrame(data, format, destination, nullptr, roi, binFactor);
            return false;
        }
        return Helper()->CopyFrame8BitOrGrey(data, static_cast<std::uint8_t*>(destination), roi,
                                             static_cast<std::uint8_t>(binFactor), grey);
    }

    void PrepareResolution(unsigned, int) override {}

    GrabResult* GrabFrame(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stop, int width,
                          int height, int resolutionWidth, int resolutionHeight, unsigned resolutionIndex) override
    {
        return GrabFrameAs(result, destination, rawCopy, mode, stop, width, height, resolutionWidth, resolutionHeight,
                           resolutionIndex, 4);
    }
    // The still grab with the frame size the camera sends and the pipeline's processing code.
    GrabResult* GrabFrameAs(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stop, int width,
                            int height, int resolutionWidth, int resolutionHeight, unsigned resolutionIndex,
                            std::uint32_t processing)
    {
        const StillFrameResult r =
            Helper()->ProcessFrame(static_cast<std::uint8_t*>(destination), static_cast<std::uint8_t*>(rawCopy), mode,
                                   stop, width, height, resolutionWidth, resolutionHeight, resolutionIndex, processing);
        result->status = r.result;
        result->pixelFormat = r.pixelFormat;
        result->flag = r.flags;
        result->sequence = r.sequence;
        result->timestamp = r.timestamp;
        return result;
    }

    // ---- the way to the pipeline helper ----
    bool HelperOpenDevice() override { return Helper()->OpenDevice(); }
    void HelperReapplyCorrections() override
    {
        Helper()->put_Dfc(0xFFFFFFFFu);
        Helper()->put_Ffc(0xFFFFFFFFu);
    }
    void HelperSendRectsToIsp() override { Helper()->SendRectsToIsp(); }
    bool HelperSerialArea(char area[32]) override
    {
        // The open that made the device usable may not have read the block yet (an open on
        // demand on another thread reads it after marking the device open): read here then.
        auto commands = Helper()->HoldCommands();
        if (transport && transport->IsOpen()) Helper()->ReadInfoBlockOnce();
        // A block without an id (and none could be made) has no serial number.
        const DefectTables& block = Helper()->Defects();
        if (!block.infoBlockRead || !block.deviceIdValid) return false;
        std::memcpy(area, block.deviceId, 32);
        return true;
    }
    int HelperGrabStep(FrameNode* node, HANDLE stopEvent) override { return Helper()->GrabStep(node, stopEvent); }
    void HelperPrepareStart(ZarvixImplCallback* callbacks) override
    {
        PLHlperBase* h = Helper();
        if (PLContext* c = h->ActiveContext()) c->aeMarkerOn = 0;
        CameraHooks& hooks = h->Hooks();
        hooks.parameterChangedHook = {&ZarvixHookExposure, callbacks};
        hooks.chromeChangedHook = {&ZarvixHookChrome, callbacks};
        hooks.flatFieldChangedHook = {&ZarvixHookEvent9, callbacks};
        hooks.darkFieldChangedHook = {&ZarvixHookEvent10, callbacks};
    }
    void HelperStartPipeline() override { Helper()->InitPipeLineStep2(); }
    void HelperStop() override
    {
        PLHlperBase* h = Helper();
        if (h->modelFlags & FLAG_FAN) h->put_FanHw(0);
        if ((h->modelFlags & FLAG_TEC_ONOFF) && (h->modelFlags & FLAG_TEC)) h->put_TecHw(false);
        if (!hasRegistryKey || !h->registryPath) return;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, h->registryPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
        RECT roi{};
        h->get_PendingRoi(&roi);
        const DWORD values[5] = {static_cast<DWORD>(h->get_Binning() & 0xFF), static_cast<DWORD>(roi.left),
                                 static_cast<DWORD>(roi.top), static_cast<DWORD>(roi.right),
                                 static_cast<DWORD>(roi.bottom)};
        const char* names[5] = {"Binning", "RoiLeft", "RoiTop", "RoiRight", "RoiBottom"};
        for (int i = 0; i < 5; ++i)
            RegSetValueEx(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
        RegCloseKey(key);
    }
    std::uint32_t HelperExposureTime() override
    {
        PLContext* c = Helper()->ActiveContext();
        return c ? c->ExposureNow() : Helper()->exposureDefault;
    }
    std::uint32_t HelperOutputMode() override { return Helper()->outputMode; }
    std::uint8_t HelperPixelFormat() override { return Helper()->pixelFormat; }
    bool HelperRotationSwaps() override { return Helper()->IsRotated90(); }
    std::uint32_t HelperFourCC(int x, int y) override
    {
        return ZarvixRawFourCC(Flags(), Helper()->pixelFormat, Helper()->bayerOrder, x, y);
    }
};
