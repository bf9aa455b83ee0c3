// Model 0x11DE (0x11DF): a monochrome camera with the 5440 x 3648 sensor on the FPGA sensor
// port and four readouts (full, a 4080 x 2160 centre crop, 2 x 2 and 3 x 3). Every change of
// readout or of the transfer depth runs the whole bring-up again with the stream held. Its
// register list, stop and open serve the colour pair of Model1110.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel11DE : std::uint32_t { eSize11DEFull = 0, eSize11DECrop = 1, eSize11DEBin2 = 2, eSize11DEBin3 = 3 };

namespace sonycmos {
// The 5440 x 3648 sensor's fixed list (page:register = value) at the start of a bring-up.
struct PageWrite {
    std::uint8_t page, reg, value;
};
extern const PageWrite kListFpgaPortY[27];
} // namespace sonycmos

class CModelFpgaPortI : public CSonyCmosModel {
public:
    CModelFpgaPortI(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override;
    void StopSensor() override { StopRunTwiceClose(); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int index) override;
    bool OpenDevice() override { return OpenDevicePoll(100, 0); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainReciprocal(percent); }

    void InitSensorFpgaPortY();
    // The bring-up's last step: the stream started (the twins of the second group start it
    // in video mode only and set the fan).
    virtual void StartStreamI();
    void ProgramModeFpgaPortI();
    void SetWindowFpgaPortI(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    std::uint32_t LineLengthI(std::uint16_t speed) const;
    std::uint32_t ShortestFrameI() const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 2320;
    std::uint16_t WindowHeight = 3648;

private:
    // The whole bring-up again with the stream held, the gain (when `gain`) and the exposure
    // re-applied, and the DMA channel cleared before the release.
    void RestartI(bool gain);
};

class CModel11DE : public CModelFpgaPortI {
public:
    CModel11DE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11DE();
};
