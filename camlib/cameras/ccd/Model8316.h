// The second FPGA revision of the 2048- to 2592-pixel CCD cameras: 0x8316 (2048 x 1536),
// 0x8506 (2560 x 1920) and 0x8516 (2592 x 1944). Each has a full resolution read as two or
// three fields of whole lines and a reduced one read progressively, a timing loader per
// resolution that programs the control registers around its table, a frame-length exposure
// law per resolution, and a still switch that folds the gain into the exposure.
#pragma once

#include "ccd/FieldGrab.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"
#include "ccd/Model8311.h"

namespace ccd {

// What a second-revision model adds to the family's constants (its sensor is its
// first-revision twin's).
struct SecondRevisionConstants {
    FpgaCcdConstants family;
    const TwinSensor* sensor;
    const fpga::SecondRevisionLaws* laws;
    const char* name;            // in traces
    int queryZero;               // QueryParam for 0
    std::uint32_t stillCodes[2]; // the pipeline's processing code of a still by index
};

const SecondRevisionConstants& Constants8316();
const SecondRevisionConstants& Constants8506();
const SecondRevisionConstants& Constants8516();

} // namespace ccd

class CFpgaCcdSecondRevision : public CFpgaCcdModel {
public:
    CFpgaCcdSecondRevision(const ccd::SecondRevisionConstants& constants, const ModelRecord* record,
                           const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    const ccd::SecondRevisionConstants& Member() const { return member_; }
    unsigned Index() const { return resolutionIndex; }
    std::uint32_t StillProcessingCode(unsigned index) const { return member_.stillCodes[index == 0 ? 0 : 1]; }

    // ---- camera slots ----
    bool ApplyResolution(unsigned index);
    void PrepareResolution(unsigned index, int entering) { PrepareStill(index, entering != 0); }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;

    // ---- transport and helper slots ----
    int QueryParam(int which) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Entering: the still's timing, then its exposure and gain (folded); leaving: the
    // preview's timing and the pipeline's values again. False when the load or the closing
    // system init failed (no system init after a failed load).
    bool PrepareStill(unsigned index, bool entering);

private:
    const ccd::SecondRevisionConstants& member_;
};

// The camera object: the CCD one, whose still goes through the pipeline with the model's
// processing code of the still's resolution.
template <class CModel, class eSizeModel> class SecondRevisionImpl : public CcdImpl<CModel, eSizeModel> {
public:
    using CcdImpl<CModel, eSizeModel>::CcdImpl;

    GrabResult* GrabFrame(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stop, int width,
                          int height, int resolutionWidth, int resolutionHeight, unsigned resolutionIndex) override
    {
        return this->GrabFrameAs(result, destination, rawCopy, mode, stop, width, height, resolutionWidth,
                                 resolutionHeight, resolutionIndex, this->CModel::StillProcessingCode(resolutionIndex));
    }
};

#define FPGACCD2_MODEL_CLASS(PID, CONSTANTS) CCD_MODEL_CLASS_ON(PID, CFpgaCcdSecondRevision, CONSTANTS())
#define FPGACCD2_CAMERA(PID, CONSTANTS)                                                                                \
    class ImplModel##PID final : public SecondRevisionImpl<CModel##PID, eSizeModel##PID> {                             \
    public:                                                                                                            \
        ImplModel##PID(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,                       \
                       const ModelRecord* record)                                                                      \
            : SecondRevisionImpl<CModel##PID, eSizeModel##PID>(CONSTANTS().family, 0x##PID, id, registryPath,          \
                                                               openFlagA, openFlagB, record)                           \
        {                                                                                                              \
        }                                                                                                              \
    };                                                                                                                 \
    MODEL_CAMERA_FACTORY(PID)

FPGACCD2_MODEL_CLASS(8316, ccd::Constants8316)
FPGACCD2_MODEL_CLASS(8506, ccd::Constants8506)
FPGACCD2_MODEL_CLASS(8516, ccd::Constants8516)
