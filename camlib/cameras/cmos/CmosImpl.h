// The camera object of the CMOS-bridge models and the macros that bind a model's hardware
// class to it and to the factory its registry rows name. A later module whose models sit
// on this bridge (an on-camera ISP model) uses them too.
#pragma once

#include "camera/ModelImpl.h"
#include "cameras/ModelFactories.h"
#include "cmos/CmosScheme.h"

namespace cmos {

// The shared camera object with the camera slots the family answers from its constants.
template <class CModel, class eSizeModel> class CmosImpl : public ModelImpl<CModel, eSizeModel> {
public:
    using Base = ModelImpl<CModel, eSizeModel>;
    CmosImpl(const ModelConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath, bool openFlagA,
             bool openFlagB, const ModelRecord* record)
        : Base(c.frameBufferSize, c.resolutions, firstPid, id, registryPath, openFlagA, openFlagB, record,
               c.initialIndex)
    {
    }
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) override
    {
        return CModel::get_ExpTimeRange(minimum, maximum, defaultValue);
    }
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) override
    {
        return CModel::get_ExpoAGainRange(minimum, maximum, defaultValue);
    }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return CModel::get_PixelSize(index, x, y); }
    void get_DefaultColorMatrix(double matrix[9]) override { CModel::get_DefaultColorMatrix(matrix); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { CModel::get_DefaultWBGain(gains); }
    bool ApplyResolution(unsigned index) override { return CModel::ApplyResolution(index); }
    void PrepareResolution(unsigned index, int entering) override { CModel::PrepareResolution(index, entering != 0); }
    void StopSensor() override { CModel::StopSensor(); }
    // The ROI mode where the model has one (else the camera object's E_NOTIMPL).
    HRESULT put_RoiMode(int mode, int x, int y) override
    {
        if constexpr (requires(CModel & m, int a) { m.PutRoiMode(a, a, a); })
            return CModel::PutRoiMode(mode, x, y);
        else
            return Base::put_RoiMode(mode, x, y);
    }
    HRESULT get_RoiMode(int* mode, int* x, int* y) override
    {
        if constexpr (requires(CModel & m, int* a) { m.GetRoiMode(a, a, a); })
            return CModel::GetRoiMode(mode, x, y);
        else
            return Base::get_RoiMode(mode, x, y);
    }
};

} // namespace cmos

// The camera class of model PID (hardware class MODEL, sizes eSizeModel##PID) and the
// factory its registry rows name.
#define CMOS_CAMERA_WITH(PID, MODEL, CONSTANTS)                                                                        \
    class ImplModel##PID final : public cmos::CmosImpl<MODEL, eSizeModel##PID> {                                       \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : CmosImpl(CONSTANTS, 0x##PID, id, registryPath, openFlagA, openFlagB, record)                             \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    MODEL_CAMERA_FACTORY(PID)
#define CMOS_CAMERA(PID, MODEL) CMOS_CAMERA_WITH(PID, MODEL, MODEL::Constants##PID())
