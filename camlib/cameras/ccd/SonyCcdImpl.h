// The camera object of a Sony-CCD model: the shared ModelImpl over a CSonyCcdModel, with
// the camera slots the family answers from its constants record.
#pragma once

#include "camera/ModelImpl.h"
#include "ccd/SonyCcdFamily.h"

template <class CModel, class eSizeModel> class SonyCcdImpl : public ModelSlotsImpl<CModel, eSizeModel> {
public:
    using Base = ModelSlotsImpl<CModel, eSizeModel>;

    SonyCcdImpl(const ccd::SonyCcdConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath,
                bool openFlagA, bool openFlagB, const ModelRecord* record)
        : Base(c.frameBufferSize, c.resolutions, firstPid, id, registryPath, openFlagA, openFlagB, record)
    {
    }
};

// The hardware class of model `PID` on the family with the constants of CONSTANTS(), its
// camera class and the factory its registry rows name.
#define SONYCCD_MODEL_CLASS(PID, CONSTANTS) SONYCCD_MODEL_CLASS_ON(PID, CSonyCcdModel, CONSTANTS())
// The same on a member class BASE with bodies of its own, built from the arguments after BASE.
#define SONYCCD_MODEL_CLASS_ON(PID, BASE, ...)                                                                         \
    enum eSizeModel##PID : std::uint32_t{};                                                                            \
    class CModel##PID : public BASE {                                                                                  \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : BASE(__VA_ARGS__, record, deviceId, helperKey, openFlagA, openFlagB)                                     \
        {                                                                                                              \
        }                                                                                                              \
    };
#define SONYCCD_CAMERA(PID, CONSTANTS)                                                                                 \
    class ImplModel##PID final : public SonyCcdImpl<CModel##PID, eSizeModel##PID> {                                    \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : SonyCcdImpl<CModel##PID, eSizeModel##PID>(CONSTANTS(), 0x##PID, id, registryPath, openFlagA, openFlagB,  \
                                                        record)                                                        \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    IZarvix* ModelFactory##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,               \
                               const ModelRecord* record)                                                              \
    {                                                                                                                  \
        return MakeModelCamera<ImplModel##PID>(id, registryPath, openFlagA, openFlagB, record);                        \
    }
