// The camera object of a Sony-CMOS model: one allocation holding the camera part
// (ZarvixImpl, first), the transport and the pipeline helper (the CModel part). The
// factory builds it; a throwing constructor destroys the built parts in reverse order and
// frees the block, and the factory answers null, so nothing escapes to the C interface.
#pragma once

#include <new>
#include <type_traits>

#include "camera/ZarvixImpl.h"
#include "camera/ZeroDefaults.h"
#include "models/ModelTable.h"
#include "sonycmos/SonyCmosModel.h"

// The display name of the model's first row: both rows keep their settings under it.
const char* SonyCmosFirstRowName(std::uint16_t firstPid, const ModelRecord* fallback);

// Camera slots that the shared camera-object layer does not answer yet (vignetting and raw
// pipe access) answer E_NOTIMPL here; the moment the shared layer declares them, this
// layer steps aside on its own and theirs are used.
template <class Base, bool kMissing = std::is_same_v<decltype(&Base::put_VignetEnable), HRESULT (IZarvix::*)(int)>>
class SonyCmosPendingSlots : public Base {
public:
    using Base::Base;
};
template <class Base> class SonyCmosPendingSlots<Base, true> : public Base {
public:
    using Base::Base;
    HRESULT put_VignetEnable(int) override { return E_NOTIMPL; }
    HRESULT get_VignetEnable(int*) override { return E_NOTIMPL; }
    HRESULT put_VignetAmount(double) override { return E_NOTIMPL; }
    HRESULT get_VignetAmount(double*) override { return E_NOTIMPL; }
    HRESULT put_VignetMidPoint(double) override { return E_NOTIMPL; }
    HRESULT get_VignetMidPoint(double*) override { return E_NOTIMPL; }
    HRESULT put_VignetAmountInt(int) override { return E_NOTIMPL; }
    HRESULT get_VignetAmountInt(int*) override { return E_NOTIMPL; }
    HRESULT put_VignetMidPointInt(int) override { return E_NOTIMPL; }
    HRESULT get_VignetMidPointInt(int*) override { return E_NOTIMPL; }
};
template <class Base,
          bool kMissing = std::is_same_v<decltype(&Base::read_Pipe), HRESULT (IZarvix::*)(unsigned, void*, unsigned)>>
class SonyCmosPendingPipes : public Base {
public:
    using Base::Base;
};
template <class Base> class SonyCmosPendingPipes<Base, true> : public Base {
public:
    using Base::Base;
    HRESULT read_Pipe(unsigned, void*, unsigned) override { return E_NOTIMPL; }
    HRESULT write_Pipe(unsigned, const void*, unsigned) override { return E_NOTIMPL; }
};

template <class CModel, class eSizeModel>
class SonyCmosImpl : public SonyCmosPendingPipes<SonyCmosPendingSlots<ZarvixImpl<CModel, eSizeModel>>>, public CModel {
public:
    using Camera = ZarvixImpl<CModel, eSizeModel>;
    using CameraPart = SonyCmosPendingPipes<SonyCmosPendingSlots<Camera>>;

    SonyCmosImpl(const sonycmos::ModelConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath,
                 bool openFlagA, bool openFlagB, const ModelRecord* record)
        : CameraPart(c.frameBufferSize, 0, record, registryPath, openFlagA, openFlagB,
                     SonyCmosFirstRowName(firstPid, record), c.resolutions),
          CModel(record, id, Camera::hasRegistryKey ? Camera::registryKey : nullptr, openFlagA, openFlagB)
    {
        Camera::model = this;
        Camera::transport = static_cast<CEzusb*>(this);
    }

    // camera slots of the model
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override
    {
        return CModel::get_ExpTimeRange(minimum, maximum, defaultValue);
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override
    {
        return CModel::get_ExpoAGainRange(minimum, maximum, defaultValue);
    }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return CModel::get_PixelSize(index, x, y); }
    void get_DefaultColorMatrix(double matrix[9]) override { ZeroDefaultColorMatrix(matrix); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { ZeroDefaultWBGain(gains); }
    bool ApplyResolution(unsigned index) override { return CModel::ApplyResolution(index); }
    void StopSensor() override { CModel::StopSensor(); }

    // Reverse order of the factory: helper, transport (closed by its destructor), camera.
    void* DeletingDestructor(unsigned flags) override
    {
        void* block = static_cast<SonyCmosImpl*>(this);
        this->~SonyCmosImpl();
        if (flags & 1) ::operator delete(block);
        return block;
    }

    IZarvix* Handle() { return static_cast<IZarvix*>(static_cast<BaseImpl*>(static_cast<Camera*>(this))); }
};

// Builds model `Impl`; null when a part cannot be built (nothing is left behind).
template <class Impl>
IZarvix* MakeSonyCmosCamera(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                            const ModelRecord* record)
{
    if (!record) return nullptr;
    try {
        auto* camera = new Impl(id, registryPath, openFlagA, openFlagB, record);
        if (!camera->IsConstructed()) {
            camera->DeletingDestructor(1);
            return nullptr;
        }
        return camera->Handle();
    } catch (...) {
        return nullptr;
    }
}
