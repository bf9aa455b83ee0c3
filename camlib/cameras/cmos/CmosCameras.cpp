// The camera objects and factories of the CMOS-bridge models.
#include "cmos/Model120F.h"
#include "models/ModelFactories.h"
#include "sonycmos/SonyCmosImpl.h"

namespace cmos {

// What the camera object shell reads of a model's constants.
sonycmos::ModelConstants ShellConstants(const cmos::ModelConstants& c)
{
    sonycmos::ModelConstants k;
    k.resolutions = c.resolutions;
    k.resolutionCount = c.resolutionCount;
    k.frameBufferSize = c.frameBufferSize;
    return k;
}

// The shell with the model's own colour data and still-mode switch.
template <class CModel, class eSizeModel> class CmosImpl : public SonyCmosImpl<CModel, eSizeModel> {
public:
    using Base = SonyCmosImpl<CModel, eSizeModel>;
    CmosImpl(const cmos::ModelConstants& c, std::uint16_t firstPid, const char* id, const char* registryPath,
             bool openFlagA, bool openFlagB, const ModelRecord* record)
        : Base(ShellConstants(c), firstPid, id, registryPath, openFlagA, openFlagB, record)
    {
    }
    void get_DefaultColorMatrix(double matrix[9]) override { CModel::get_DefaultColorMatrix(matrix); }
    void get_DefaultWBGain(std::int32_t gains[3]) override { CModel::get_DefaultWBGain(gains); }
    void PrepareResolution(unsigned index, int entering) override { CModel::PrepareResolution(index, entering != 0); }
};

} // namespace cmos

#define CMOS_CAMERA(PID, MODEL)                                                                                        \
    class ImplModel##PID final : public cmos::CmosImpl<MODEL, eSizeModel##PID> {                                       \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : CmosImpl(MODEL::Constants##PID(), 0x##PID, id, registryPath, openFlagA, openFlagB, record)               \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    IZarvix* ModelFactory##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,               \
                               const ModelRecord* record)                                                              \
    {                                                                                                                  \
        return MakeSonyCmosCamera<ImplModel##PID>(id, registryPath, openFlagA, openFlagB, record);                     \
    }

CMOS_CAMERA(120F, CModel120F)
CMOS_CAMERA(1236, CModel1236)
CMOS_CAMERA(1187, CModel1187)
