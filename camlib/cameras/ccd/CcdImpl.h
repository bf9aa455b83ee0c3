// The camera object of a CCD model: the shared ModelImpl over the model's hardware class,
// sized from its family's constants record (frame buffer and resolution rows).
#pragma once

#include "camera/ModelImpl.h"

template <class CModel, class eSizeModel> class CcdImpl : public ModelSlotsImpl<CModel, eSizeModel> {
public:
    using Base = ModelSlotsImpl<CModel, eSizeModel>;

    template <class Constants>
    CcdImpl(const Constants& c, std::uint16_t firstPid, const char* id, const char* registryPath, bool openFlagA,
            bool openFlagB, const ModelRecord* record)
        : Base(c.frameBufferSize, c.resolutions, firstPid, id, registryPath, openFlagA, openFlagB, record)
    {
    }
};

// The hardware class of model `PID` on the family or member class BASE, built from the
// arguments after BASE.
#define CCD_MODEL_CLASS_ON(PID, BASE, ...)                                                                             \
    enum eSizeModel##PID : std::uint32_t{};                                                                            \
    class CModel##PID : public BASE {                                                                                  \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : BASE(__VA_ARGS__, record, deviceId, helperKey, openFlagA, openFlagB)                                     \
        {                                                                                                              \
        }                                                                                                              \
    };
// Its camera class and the factory its registry row names.
#define CCD_CAMERA(PID, CONSTANTS) CCD_CAMERA_ON(PID, CcdImpl, CONSTANTS)
// The same on the camera-object template IMPL (a CcdImpl with slots of its own).
#define CCD_CAMERA_ON(PID, IMPL, CONSTANTS)                                                                            \
    class ImplModel##PID final : public IMPL<CModel##PID, eSizeModel##PID> {                                           \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : IMPL<CModel##PID, eSizeModel##PID>(CONSTANTS(), 0x##PID, id, registryPath, openFlagA, openFlagB, record) \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    MODEL_CAMERA_FACTORY(PID)
