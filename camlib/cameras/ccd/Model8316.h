// The second FPGA revision of the 2048- to 2592-pixel CCD cameras: 0x8316 (2048 x 1536),
// 0x8506 (2560 x 1920) and 0x8516 (2592 x 1944). Each has a full resolution read as two or
// three fields of whole lines and a reduced one read progressively, a timing loader per
// resolution that programs the control registers around its table, a frame-length exposure
// law per resolution, and a still switch that folds the gain into the exposure.
#pragma once

#include "ccd/FieldGrab.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

// What a second-revision model adds to the family's constants.
struct SecondRevisionConstants {
    FpgaCcdConstants family;
    const fpga::SecondRevisionLaws* laws;
    const char* name;                    // in traces
    float pixelSize;                     // um at a factor of 1
    std::int32_t wbGain[3];              // R, G, B (256 = 1.0)
    double colorMatrix[9];               // rows in order
    int queryNonZero, queryZero;         // QueryParam for a nonzero / zero type
    std::int32_t bayerByIndex[2];        // -1: the constructor's code at every index
    std::uint32_t rawWidth1, rawHeight1; // what the camera sends at index 1
    std::uint32_t stillCodes[2];         // the pipeline's processing code of a still by index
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
    unsigned Index() const { return index_; }
    std::uint32_t StillProcessingCode(unsigned index) const { return member_.stillCodes[index == 0 ? 0 : 1]; }

    // ---- camera slots ----
    bool ApplyResolution(unsigned index);
    void PrepareResolution(unsigned index, int entering) { PrepareStill(index, entering != 0); }
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void DefaultColorMatrix(double matrix[9]) const;
    void DefaultWBGain(std::int32_t gains[3]) const;

    // ---- transport slots ----
    int QueryParam(int which) override;
    bool Grab(GrabState& state, std::uint32_t slot, void* context) override;

    // ---- helper slots ----
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // The timing loader of resolution `index`, under the command lock at the helper's speed.
    bool LoadIndex(unsigned index);
    // Entering: the still's exposure and gain (folded) after the still's timing; leaving: the
    // preview's timing and the pipeline's values again. False when the load or the closing
    // system init failed (no system init after a failed load).
    bool PrepareStill(unsigned index, bool entering);

private:
    const ccd::SecondRevisionConstants& member_;
    unsigned index_ = 0;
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
                                       resolutionHeight, resolutionIndex,
                                       this->CModel::StillProcessingCode(resolutionIndex));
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
