// The 5.1-MP sensor family of the USB3 CMOS-bridge models: MC510 and M3510 read 2560 x 1922
// and 1280 x 960 or 640 x 480 by binning or skipping. 8-bit register addresses, 16-bit
// values; pixels of 2.2 um. The family starts at index 1 and its shutter holds 20 bits in
// two registers, so no line-length doubling is needed.
#pragma once

#include "cmos/Usb3Cmos.h"

enum eSizeModelC510 : std::uint32_t { eSizeC510Full = 0, eSizeC510Half = 1, eSizeC510Quarter = 2 };
using eSizeModel3510 = eSizeModelC510;

namespace cmos {

struct FiveMpModel {
    ModelConstants constants;
    Usb3ReadRule read;
    // Second-revision product ids whose bring-up leaves out the 0x0A write.
    std::uint16_t noReg0A[2];
};

const FiveMpModel& FiveMpC510();
const FiveMpModel& FiveMp3510();

} // namespace cmos

class CModelC510 : public CUsb3CmosModel {
public:
    CModelC510(const cmos::FiveMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
               bool openFlagA, bool openFlagB);

    bool BringUp() override { return InitSensor5Mp(); }
    void AfterBringUp() override { SetWindow5Mp(); }
    void SetSensorClock(std::uint16_t speed) override { SetSensorClock5Mp(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t speed) override { SetExposure5Mp(microseconds, speed); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    bool ApplyResolution(unsigned index) override { return ApplyResolutionUsb3(index); }
    void PrepareResolution(unsigned index, bool entering) override;
    void StopSensor() override;
    void PLModelHookB(std::uint32_t mode) override;
    // The family has no line-length register.
    void SetLineLengthForIndex() override {}
    void SetWindowForIndex() override { SetWindow5Mp(); }

    bool InitSensor5Mp();
    void SetSensorClock5Mp(std::uint16_t speed);
    void SetExposure5Mp(std::uint32_t microseconds, std::uint16_t speed);
    void SetWindow5Mp();

private:
    const cmos::FiveMpModel& data_;
};

template <const cmos::FiveMpModel& (*Data)()> class CFiveMpRow : public CModelC510 {
public:
    CFiveMpRow(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelC510(Data(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};
