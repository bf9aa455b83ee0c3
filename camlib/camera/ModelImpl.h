// The camera object of one model in one allocation: the camera part (ZarvixImpl, first)
// and the model's hardware class `CModel` (its transport bridge, then its pipeline
// helper). Every family builds its models on it: the factory makes the object; a throwing
// constructor destroys the built parts in reverse order and frees the block, and the
// factory answers null, so nothing escapes to the C interface.
#pragma once

#include <cstdint>
#include <new>

#include "camera/ZarvixImpl.h"
#include "models/ModelTable.h"

// The display name of a model's first row (product id `firstPid`): both rows of a pair
// keep their settings under it. The record's own name when the table lacks the row.
const char* FirstRowName(std::uint16_t firstPid, const ModelRecord* fallback);

template <class CModel, class eSizeModel> class ModelImpl : public ZarvixImpl<CModel, eSizeModel>, public CModel {
public:
    using Camera = ZarvixImpl<CModel, eSizeModel>;

    ModelImpl(std::uint32_t frameBufferSize, const ModelResolutionEntry* resolutions, std::uint16_t firstPid,
              const char* id, const char* registryPath, bool openFlagA, bool openFlagB, const ModelRecord* record,
              std::uint32_t previewIndex = 0)
        : Camera(frameBufferSize, previewIndex, record, registryPath, openFlagA, openFlagB,
                 FirstRowName(firstPid, record), resolutions),
          CModel(record, id, Camera::hasRegistryKey ? Camera::registryKey : nullptr, openFlagA, openFlagB)
    {
        Camera::model = this;
        Camera::transport = static_cast<CEzusb*>(this);
    }

    // Reverse order of the factory: helper, transport (closed by its destructor), camera.
    void* DeletingDestructor(unsigned flags) override
    {
        void* block = static_cast<ModelImpl*>(this);
        this->~ModelImpl();
        if (flags & 1) ::operator delete(block);
        return block;
    }

    IZarvix* Handle() { return static_cast<IZarvix*>(static_cast<BaseImpl*>(static_cast<Camera*>(this))); }

    // The transport and the helper have operations of these names too; the camera
    // object's are the ones a caller of the handle reaches.
    using Camera::CopyRawFrame;
    using Camera::IoControl;
    using Camera::put_Roi;
    using Camera::Trigger;
};

// A camera object whose per-model camera slots are answered by the hardware class: its
// ranges, pixel size and colour data, the readout change, the bring-up and the stop.
template <class CModel, class eSizeModel> class ModelSlotsImpl : public ModelImpl<CModel, eSizeModel> {
public:
    using ModelImpl<CModel, eSizeModel>::ModelImpl;

    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override
    {
        return CModel::get_ExpTimeRange(minimum, maximum, defaultValue);
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override
    {
        return CModel::get_ExpoAGainRange(minimum, maximum, defaultValue);
    }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return CModel::get_PixelSize(index, x, y); }
    void get_DefaultColorMatrix(double matrix[9]) override { CModel::DefaultColorMatrix(matrix); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { CModel::DefaultWBGain(gains); }
    bool ApplyResolution(unsigned index) override { return CModel::ApplyResolution(index); }
    void StopSensor() override { CModel::StopSensor(); }
    void PrepareResolution(unsigned index, int entering) override { CModel::PrepareResolution(index, entering); }
};

// Builds model `Impl` (constructed from the factory's arguments); null when a part cannot
// be built, with nothing left behind.
template <class Impl>
IZarvix* MakeModelCamera(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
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

// The factory a registry row names for model PID, whose camera class is ImplModel##PID.
#define MODEL_CAMERA_FACTORY(PID)                                                                                      \
    IZarvix* ModelFactory##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,               \
                               const ModelRecord* record)                                                              \
    {                                                                                                                  \
        return MakeModelCamera<ImplModel##PID>(id, registryPath, openFlagA, openFlagB, record);                        \
    }
