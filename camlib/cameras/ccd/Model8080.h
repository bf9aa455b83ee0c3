// The one-resolution FPGA-clocked CCD models with 4.65 and 4.4 um pixels: 0x8080 (1024 x 768
// colour), the 1360 x 1024 models 0x7140, 0x7141, 0x8149 (mono) and 0x8140, 0x8146, 0x8148
// (colour), and the 1600 x 1200 colour models 0x8200 and 0x8206. Three FPGA generations share
// them: the first always writes its timing registers in the 2-word form (0x8080, 0x7140,
// 0x8140), the second decides the form from the firmware revision byte at every open
// (0x7141, 0x8146, 0x8200), and the third writes the 5-byte form and steers the frame through
// the control registers (0x8149, 0x8148, 0x8206).
//
// A model is the family's constants record plus a member record that names its open, its
// exposure and gain laws and its constant answers; one member class writes what the laws
// compute.
#pragma once

#include <cstdint>

#include "ccd/CcdTiming.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

enum class SingleOpen : std::uint8_t {
    Family,        // open with system init (the family's)
    DriverState,   // open, driver state, reset path, system init 1, 0, 1
    Revision,      // the same, then the revision byte picks the register form
    RevisionBayer, // the same, and the colour arrangement with the form
};

// What a one-resolution member answers and programs beyond the family's record.
struct FpgaCcdSingleMember {
    SingleOpen open = SingleOpen::DriverState;
    // Stop by timing register 0 := 3 in the flag's form (else the family's 5-byte stop).
    bool stopByFlag = true;
    int queryParam = 12;
    float pixelSize = 4.65f;
    // Exposure: a period law (its 5-byte record where the model can take that form), or a
    // frame-length law on the control-register models.
    const fpga::PeriodLaw* periodTwoWord = nullptr;
    const fpga::PeriodLaw* periodFiveByte = nullptr;
    const fpga::FrameLaw* frameLaw = nullptr;
    fpga::GainLaw gain{};
    // The raw 8-bit table handed to the pipeline (only once complete).
    const CcdLookupTable* rawTable = nullptr;
    // RevisionBayer: the arrangement with revision byte 1 / with any other.
    std::uint32_t bayerRevisionOne = 0, bayerOther = 0;
};

const FpgaCcdConstants& Constants8080();
const FpgaCcdConstants& Constants7140();
const FpgaCcdConstants& Constants7141();
const FpgaCcdConstants& Constants8149();
const FpgaCcdConstants& Constants8140();
const FpgaCcdConstants& Constants8146();
const FpgaCcdConstants& Constants8148();
const FpgaCcdConstants& Constants8200();
const FpgaCcdConstants& Constants8206();
const FpgaCcdSingleMember& Member8080();
const FpgaCcdSingleMember& Member7140();
const FpgaCcdSingleMember& Member7141();
const FpgaCcdSingleMember& Member8149();
const FpgaCcdSingleMember& Member8140();
const FpgaCcdSingleMember& Member8146();
const FpgaCcdSingleMember& Member8148();
const FpgaCcdSingleMember& Member8200();
const FpgaCcdSingleMember& Member8206();

} // namespace ccd

class CFpgaCcdModel8080 : public CFpgaCcdModel {
public:
    CFpgaCcdModel8080(const ccd::FpgaCcdConstants& constants, const ccd::FpgaCcdSingleMember& member,
                      const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                      bool openFlagB);

    const ccd::FpgaCcdSingleMember& Member() const { return member_; }
    // The register form the transport writes now.
    ccd::fpga::Form CurrentForm() const
    {
        return modelFlagByte_ ? ccd::fpga::Form::FiveByte : ccd::fpga::Form::TwoWord;
    }

    // ---- camera slots ----
    void StopSensor();
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void DefaultColorMatrix(double matrix[9]) const;
    void DefaultWBGain(std::int32_t gains[3]) const;

    // ---- transport and helper slots ----
    int QueryParam(int which) override;
    bool OpenDevice() override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

private:
    ccd::FpgaCcdSingleMember member_;
};

CCD_MODEL_CLASS_ON(8080, CFpgaCcdModel8080, ccd::Constants8080(), ccd::Member8080())
CCD_MODEL_CLASS_ON(7140, CFpgaCcdModel8080, ccd::Constants7140(), ccd::Member7140())
CCD_MODEL_CLASS_ON(7141, CFpgaCcdModel8080, ccd::Constants7141(), ccd::Member7141())
CCD_MODEL_CLASS_ON(8149, CFpgaCcdModel8080, ccd::Constants8149(), ccd::Member8149())
CCD_MODEL_CLASS_ON(8140, CFpgaCcdModel8080, ccd::Constants8140(), ccd::Member8140())
CCD_MODEL_CLASS_ON(8146, CFpgaCcdModel8080, ccd::Constants8146(), ccd::Member8146())
CCD_MODEL_CLASS_ON(8148, CFpgaCcdModel8080, ccd::Constants8148(), ccd::Member8148())
CCD_MODEL_CLASS_ON(8200, CFpgaCcdModel8080, ccd::Constants8200(), ccd::Member8200())
CCD_MODEL_CLASS_ON(8206, CFpgaCcdModel8080, ccd::Constants8206(), ccd::Member8206())
