// The camera object of an FPGA-clocked CCD model: the shared ModelImpl over a CFpgaCcdModel,
// with the camera slots the family answers from the model's constants and wiring row.
#pragma once

#include "camera/ModelImpl.h"
#include "ccd/FpgaCcdFamily.h"

template <class CModel, class eSizeModel> class FpgaCcdImpl : public ModelSlotsImpl<CModel, eSizeModel> {
public:
    using Base = ModelSlotsImpl<CModel, eSizeModel>;

    FpgaCcdImpl(const ccd::FpgaCcdConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath,
                bool openFlagA, bool openFlagB, const ModelRecord* record)
        : Base(c.frameBufferSize, c.resolutions, firstPid, id, registryPath, openFlagA, openFlagB, record)
    {
    }
};

// The hardware class of model `PID` on the family with the constants of CONSTANTS().
#define FPGACCD_MODEL_CLASS(PID, CONSTANTS)                                                                            \
    enum eSizeModel##PID : std::uint32_t{};                                                                            \
    class CModel##PID : public CFpgaCcdModel {                                                                         \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : CFpgaCcdModel(CONSTANTS(), record, deviceId, helperKey, openFlagA, openFlagB)                            \
        {                                                                                                              \
        }                                                                                                              \
    };
// Its camera class and the factory its registry row names.
#define FPGACCD_CAMERA(PID, CONSTANTS)                                                                                 \
    class ImplModel##PID final : public FpgaCcdImpl<CModel##PID, eSizeModel##PID> {                                    \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : FpgaCcdImpl<CModel##PID, eSizeModel##PID>(CONSTANTS(), 0x##PID, id, registryPath, openFlagA, openFlagB,  \
                                                        record)                                                        \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    IZarvix* ModelFactory##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,               \
                               const ModelRecord* record)                                                              \
    {                                                                                                                  \
        return MakeModelCamera<ImplModel##PID>(id, registryPath, openFlagA, openFlagB, record);                        \
    }
