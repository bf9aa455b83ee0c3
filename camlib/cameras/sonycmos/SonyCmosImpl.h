// The camera object of a Sony-CMOS model: the shared ModelImpl over a CSonyCmosModel, with
// the camera slots the family answers from its constants record.
#pragma once

#include "camera/ModelImpl.h"
#include "sonycmos/SonyCmosModel.h"

template <class CModel, class eSizeModel> class SonyCmosImpl : public ModelSlotsImpl<CModel, eSizeModel> {
public:
    using Base = ModelSlotsImpl<CModel, eSizeModel>;

    SonyCmosImpl(const sonycmos::ModelConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath,
                 bool openFlagA, bool openFlagB, const ModelRecord* record)
        : Base(c.frameBufferSize, c.resolutions, firstPid, id, registryPath, openFlagA, openFlagB, record,
               c.previewIndex)
    {
    }
};

// The camera class of model `PID` (class CModel##PID, sizes eSizeModel##PID) with the
// constants record CONSTANTS, and the factory its registry rows name. A model that needs a
// camera slot of its own writes its class by hand and uses SONYCMOS_FACTORY alone.
#define SONYCMOS_CAMERA_CLASS_ON(PID, CONSTANTS, IMPL)                                                                 \
    class ImplModel##PID final : public IMPL<CModel##PID, eSizeModel##PID> {                                           \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : IMPL<CModel##PID, eSizeModel##PID>(CONSTANTS(), 0x##PID, id, registryPath, openFlagA, openFlagB, record) \
        {                                                                                                              \
        }                                                                                                              \
    };
#define SONYCMOS_CAMERA_CLASS(PID, CONSTANTS) SONYCMOS_CAMERA_CLASS_ON(PID, CONSTANTS, SonyCmosImpl)
#define SONYCMOS_FACTORY(PID) MODEL_CAMERA_FACTORY(PID)
#define SONYCMOS_CAMERA(PID, CONSTANTS) SONYCMOS_CAMERA_CLASS(PID, CONSTANTS) SONYCMOS_FACTORY(PID)

// The camera object of a model with a second readout for stills: the camera's
// PrepareResolution runs the model's mode change (CModel::PrepareStill).
template <class CModel, class eSizeModel> class SonyCmosStillImpl : public SonyCmosImpl<CModel, eSizeModel> {
public:
    using SonyCmosImpl<CModel, eSizeModel>::SonyCmosImpl;
    void PrepareResolution(unsigned index, int entering) override { CModel::PrepareStill(index, entering != 0); }
};
#define SONYCMOS_STILL_CAMERA(PID, CONSTANTS)                                                                          \
    SONYCMOS_CAMERA_CLASS_ON(PID, CONSTANTS, SonyCmosStillImpl) SONYCMOS_FACTORY(PID)
