// The camera objects and factories of the six models (twelve registry rows).
#include "models/ModelFactories.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model1245.h"
#include "sonycmos/SonyCmosImpl.h"

const char* SonyCmosFirstRowName(std::uint16_t firstPid, const ModelRecord* fallback)
{
    const ModelTableSlot* slot = FindModelByPid(firstPid);
    if (slot && slot->record && slot->record->name) return slot->record->name;
    return fallback ? fallback->name : "";
}

#define SONYCMOS_CAMERA(PID, CONSTANTS)                                                                                \
    class ImplModel##PID final : public SonyCmosImpl<CModel##PID, eSizeModel##PID> {                                   \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : SonyCmosImpl(CONSTANTS(), 0x##PID, id, registryPath, openFlagA, openFlagB, record)                       \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    IZarvix* ModelFactory##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,               \
                               const ModelRecord* record)                                                              \
    {                                                                                                                  \
        return MakeSonyCmosCamera<ImplModel##PID>(id, registryPath, openFlagA, openFlagB, record);                     \
    }

SONYCMOS_CAMERA(11E0, CModel11E0::Constants11E0)
SONYCMOS_CAMERA(11D2, CModel11D2::Constants11D2)
SONYCMOS_CAMERA(124D, CModel124D::Constants124D)
SONYCMOS_CAMERA(1249, CModel1249::Constants1249)
SONYCMOS_CAMERA(1245, CModel1245::Constants1245)
SONYCMOS_CAMERA(1241, CModel1241::Constants1241)
