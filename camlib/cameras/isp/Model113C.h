// The ISP cameras whose sensor is programmed over the Panasonic SPI link: 0x113C/0x113D, a
// 4632 x 3488 sensor of 1.335 um pixels with 2 x 2 and 3 x 3 binned readouts and no region;
// 0x113E/0x113F, the 4640 x 3506 sensor of 3.8 um pixels with two crops at full scale, two
// scaled readouts and a region. Neither keeps a firmware word (no ISP start word, the short
// trailer never parsed); a still reads two frames and keeps the second.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"

// What the two share: the open on identity 4608, the still's second read, and the exposure
// written to a pair of sensor registers (0 to the first, the shutter's 13 bits to the next)
// with the frame length to the FPGA.
class CIspPanasSpi : public CIspFamily {
public:
    CIspPanasSpi(const isp::IspConstants& constants, std::uint16_t shutterRegister, const ModelRecord* record,
                 const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    // The still path (`live` false) reads twice and keeps the second frame; a first read
    // that fails ends it.
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;

private:
    std::uint16_t shutterRegister_;
};

enum eSizeModel113C : std::uint32_t { eSize113CFull = 0, eSize113CBin2 = 1, eSize113CBin3 = 2 };

class CModel113C : public CIspPanasSpi {
public:
    CModel113C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants113C();
    static const sonycmos::ModelConstants& Record113C() { return Constants113C().model; }

    void PrepareResolution(unsigned index, int entering) override { SwitchModeIsp19(index, entering != 0); }
    void StopSensor() override { StopSensorIsp19(); }
    // No region: the camera sends the readout whole.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }
    int ApplyRoi(const RoiRect&) override { return 0; }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp19(percent); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override;
    void InitSensor() override { InitSensorIsp19(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t, std::uint16_t) override { SetWindowIsp19(w, h); }

    void InitSensorIsp19();
    void ProgramModeIsp19();
    void SetWindowIsp19(std::uint16_t w, std::uint16_t h);
    // Around a still: the whole sensor list and the readout again; entering, the preview's
    // exposure scaled by the readouts' factors at the still's line length.
    void SwitchModeIsp19(unsigned index, bool entering);
    void StopSensorIsp19();
    HRESULT PutGainIsp19(std::uint16_t percent);
};

enum eSizeModel113E : std::uint32_t { eSize113EFull = 0, eSize113ECrop = 1, eSize113EBin2 = 2, eSize113EBin3 = 3 };

class CModel113E : public CIspPanasSpi {
public:
    CModel113E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants113E();
    static const sonycmos::ModelConstants& Record113E() { return Constants113E().model; }

    void PrepareResolution(unsigned index, int) override { SwitchModeIsp20(index); }
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoiIsp20(requested); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp20(percent); }
    int QueryParam(int index) override { return index == 1 || index == 2 ? 30 : index == 3 ? 40 : 20; }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override;
    void InitSensor() override { InitSensorIsp20(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp20(w, h, x, y);
    }

    void InitSensorIsp20();
    void ProgramModeIsp20();
    void SetWindowIsp20(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SwitchModeIsp20(unsigned index);
    RoiRect AlignRoiIsp20(const RoiRect& requested) const;
    HRESULT PutGainIsp20(std::uint16_t percent);
    static std::uint16_t GainCodeIsp20(std::uint16_t percent);
};
