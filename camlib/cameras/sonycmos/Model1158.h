// Models 0x1158 (colour), 0x107D (monochrome), 0x107C (colour) and 0x3016 (colour): the
// Panasonic-SPI cameras without trigger or window that change their readout around a still
// without a restart. 0x1158 keeps the start sequence and exposure law of 0x1104 with its own
// line lengths; 0x107D/0x107C start shorter, count the line with another clock and write a
// plain gain; 0x3016 programs its sensor from the list its ISP sibling uses, takes shutter
// and gain in other registers and scales the exposure it carries across a readout change.
#pragma once

#include "sonycmos/Model1104.h"

enum eSizeModel1158 : std::uint32_t { eSize1158Full = 0, eSize1158Bin2 = 1, eSize1158Bin3 = 2 };
enum eSizeModel107D : std::uint32_t { eSize107DFull = 0, eSize107DBin2 = 1, eSize107DBin3 = 2 };
enum eSizeModel107C : std::uint32_t { eSize107CFull = 0, eSize107CBin2 = 1, eSize107CBin3 = 2 };
enum eSizeModel3016 : std::uint32_t { eSize3016Full = 0, eSize3016Bin2 = 1, eSize3016Bin3 = 2 };

// Which of the three start and switch sequences a camera runs.
enum class PanasStillKind : std::uint8_t { Fan1158, Short107D, List3016 };

class CModelPanasSpi1158 : public CModelPanasSpi1104 {
public:
    CModelPanasSpi1158(const sonycmos::ModelConstants& constants, PanasStillKind kind, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override { SwitchResolution(index, entering != 0); }
    void StopSensor() override;
    // No trigger input: the transport's own answers (the library triggers from the frames
    // the camera sends in free run).
    HRESULT Trigger(std::uint16_t count) override { return CEzusb::Trigger(count); }
    void ApplyTriggerMode() override { CEzusb::ApplyTriggerMode(); }
    int QueryParam(int index) override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT put_FanHw(std::uint16_t level) override;

    sonycmos::ExposureLines ExposureLinesFor(std::uint32_t t) const override;
    std::uint32_t LineLengthCell(std::uint16_t s) const override;
    void SetExposure1158(std::uint32_t microseconds);
    // The readout's FPGA mode words and their pause.
    void ModeSelect();
    // The readout change around a still: nothing for the current index.
    void SwitchResolution(unsigned index, bool entering);
    // 0x107D/0x107C's gain code: the dB law without the family's offset (160..576).
    static std::uint16_t GainCode107D(std::uint16_t percent);
    PanasStillKind Kind() const { return kind_; }

protected:
    void SwitchBitDepth(bool on) override;
    void RestartAfterDepth() override;

private:
    void BringUp1158();
    void BringUp107D();
    void BringUp3016();
    PanasStillKind kind_;
};

// A camera of this kind: the body with its constants record.
template <PanasStillKind kind, const sonycmos::ModelConstants& (*constants)()>
class PanasStillModel : public CModelPanasSpi1158 {
public:
    PanasStillModel(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                    bool openFlagB)
        : CModelPanasSpi1158(constants(), kind, record, deviceId, helperKey, openFlagA, openFlagB)
    {
        ApplyHelperDefaults();
    }
};

namespace sonycmos {
const ModelConstants& Constants1158();
const ModelConstants& Constants107D();
const ModelConstants& Constants107C();
const ModelConstants& Constants3016();
// 0x3016's colour defaults.
extern const double kColourMatrixPanasB[9];
extern const std::int32_t kWbGainsPanasB[3];
} // namespace sonycmos

using CModel1158 = PanasStillModel<PanasStillKind::Fan1158, sonycmos::Constants1158>;
using CModel107D = PanasStillModel<PanasStillKind::Short107D, sonycmos::Constants107D>;
using CModel107C = PanasStillModel<PanasStillKind::Short107D, sonycmos::Constants107C>;
using CModel3016 = PanasStillModel<PanasStillKind::List3016, sonycmos::Constants3016>;
