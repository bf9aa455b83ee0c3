// Models 0x11F6 (monochrome) and 0x11EA (colour): the later FPGA revision of 0x106D/0x106B.
// Sensor, readouts, gain, black level, ROI rule, cooling and answers are theirs; this
// revision has its own register map for the frame and line length, a run gate at 0x5200
// closed while the transfer geometry changes, transfer-block registers, a DMA clear before
// every normal window, a 20-byte trailer, the long-exposure footer read back from the FPGA,
// and a mode sequence without the start pulse.
#pragma once

#include "sonycmos/Model106D.h"

enum eSizeModel11F6 : std::uint32_t { eSize11F6Full = 0, eSize11F6Bin2 = 1, eSize11F6Bin3 = 2 };
enum eSizeModel11EA : std::uint32_t { eSize11EAFull = 0, eSize11EABin2 = 1, eSize11EABin3 = 2 };

class CModelPanasSpiC : public CModelPanasSpiA {
public:
    using CModelPanasSpiA::CModelPanasSpiA;
    static const PanasRevision& RevisionC();

    HRESULT Trigger(std::uint16_t count) override { return TriggerPanasSpiC(count); }
    int IspReset() override { return IspResetPanasSpiC(); }
    int IspSetMode(std::uint8_t mode) override { return IspSetModePanasSpiC(mode); }

    void SetExposurePanasSpiC(std::uint32_t microseconds) { SetExposurePanasSpi(microseconds); }
    BOOL SetLineLengthPanasSpiC(std::uint16_t speed) { return SetLineLengthPanasSpi(speed); }
    void ProgramModePanasSpi();
    void SetWindowPanasSpiC(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetWindowPanasSpiD(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void RealignLongExposureFrameC(FrameNode* node, std::uint32_t rowWidth);
    // The first revision's trigger on this revision's writers; a stop (count 0) ends with
    // the output stopped whatever the exposure.
    HRESULT TriggerPanasSpiC(std::uint16_t count);
    void StartLongExposurePanasSpiC(std::uint16_t count, std::uint32_t exposure)
    {
        StartLongExposurePanasSpi(count, exposure, true);
    }
    void SwitchBitDepthPanasSpiC(bool on);
    int IspResetPanasSpiC();
    int IspSetModePanasSpiC(std::uint8_t mode);

protected:
    const PanasRevision& Revision() const override { return RevisionC(); }
    void ProgramMode() override { ProgramModePanasSpi(); }
    void SetWindowNormal(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowPanasSpiC(w, h, x, y);
    }
    void SetWindowLong(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowPanasSpiD(w, h, x, y);
    }
    void StartLongExposure(std::uint16_t count, std::uint32_t exposure) override
    {
        StartLongExposurePanasSpiC(count, exposure);
    }
    void Realign(FrameNode* node, std::uint32_t, std::uint32_t rowWidth) override
    {
        RealignLongExposureFrameC(node, rowWidth);
    }
    void SwitchBitDepth(bool on) override { SwitchBitDepthPanasSpiC(on); }
    bool ReopensE600OnReturn() const override { return true; }

    // The DMA clear before a normal window; the run gate, transfer blocks and free run after.
    void BeforeWindow(bool longExposure) override;
    void AfterWindow(std::uint16_t width, std::uint16_t lines, bool hbd, bool longExposure) override;

private:
    // Stops the output and clears the FX3 DMA with 1 ms around the clear.
    void StopAndClearDma();
};

namespace sonycmos {
const ModelConstants& Constants11F6();
const ModelConstants& Constants11EA();
} // namespace sonycmos

using CModel11F6 = PanasSpiModel<CModelPanasSpiC, sonycmos::Constants11F6>;
using CModel11EA = PanasSpiModel<CModelPanasSpiC, sonycmos::Constants11EA>;
