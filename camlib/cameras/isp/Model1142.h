// IspCam21 (rows 0x1142/0x1143): the on-camera ISP model on the CMOS bridge. Its 18-MP
// sensor (4912 x 3684, 2456 x 1842 and 1228 x 922 by binning or skipping, 1.25 um) has
// 16-bit registers read by request 12 and written by request 13; the FPGA takes the window,
// the packed state and the ISP start words. Every bring-up probes the sensor, long
// exposures double the line length, binning and skipping switch while streaming, and a
// dropped frame brings the sensor up again on the grabber thread. Stop, temperature and
// gain are the CMOS bridge's 18-MP sensor bodies, the open and the deferred recovery its
// USB3 family's.
#pragma once

#include "cmos/Usb3Cmos.h"

enum eSizeModel1142 : std::uint32_t { eSize1142Full = 0, eSize1142Half = 1, eSize1142Quarter = 2 };

class CModel1142 : public CUsb3CmosModel {
public:
    CModel1142(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1142();

    // ---- camera slots ----
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, bool) override { SwitchModeIsp21(index); }
    void StopSensor() override
    {
        ClearPendingRecovery();
        StopSensorIsp21();
    }

    // ---- transport ----
    // The FPGA identity 6176 after the port reset and system init 3, then the revision byte.
    bool AfterPortReset() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return GetTemperatureIsp21(tenths); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;

    // ---- pipeline helper ----
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    // The packed state from the pixel format, then the speed forced.
    void PLModelHookA(bool) override;
    // Binning or skipping: only the read mode changes, never the window.
    void PLModelHookB(std::uint32_t skip) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        PutGainIsp21(percent);
        return S_OK;
    }

    // ---- the USB3 family's parts ----
    bool BringUp() override { return InitSensorIsp21(); }
    void SetSensorClock(std::uint16_t speed) override { SetLineLengthIsp21(speed); }
    void SetExposure(std::uint32_t microseconds, std::uint16_t) override { PutExpoTimeIsp21(microseconds); }
    // Its still switch is its own (SwitchModeIsp21): the family's still hooks are not reached.
    void SetLineLengthForIndex() override {}
    void SetWindowForIndex() override {}

    // ---- the model's bodies ----
    void InitClocksIsp21();
    void SetWindowIsp21(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y);
    void ProgramModeIsp21(std::uint32_t mode);
    void SetLineLengthIsp21(std::uint16_t speed);
    void PutExpoTimeIsp21(std::uint32_t microseconds);
    bool InitSensorIsp21();
    void SwitchModeIsp21(unsigned index);

    // The line length of speed `speed` in readout mode `mode` (before the 0x3064 doubling).
    std::uint32_t LineLengthIsp21(std::uint16_t speed, std::uint32_t mode) const;

    // Bit 13 of register 0x3064 at the last bring-up (a failed read clears it).
    bool flag3064 = true;
    // The height last programmed into the window.
    std::uint32_t windowHeight = 3684;

private:
    // The sensor's read mode (0x3040) of a readout mode, binned or skipped.
    std::uint16_t ReadModeIsp21(std::uint32_t mode) const;
    // What a bring-up and a mode switch share after the probe or the reset: clocks, packed
    // state, the fixed list, the readout mode, streaming on around a 1000 us exposure.
    void ProgramSensorIsp21();
    bool Packed() const { return get_HighBitDepthState(); }
};
