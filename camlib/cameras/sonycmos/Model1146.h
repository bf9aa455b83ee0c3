// The reference Sony-CMOS model (product ids 0x1146 and 0x1147): a 3080 x 2048 colour
// sensor programmed over the controller's I2C command, an FPGA with an on-camera ISP in
// front of it, and a focus motor with a limit switch. Its transport part is the ISP
// Sony-CMOS bridge; its helper part is PLHlper<CModel1146>.
#pragma once

#include <cstdint>

#include "helper/PLHlperModel.h"

enum eSizeModel1146 : std::uint32_t { eSize1146Full = 0, eSize1146Bin2 = 1 };

class CModel1146 : public CEzusbSonyCmosIsp, public PLHlper<CModel1146> {
public:
    using Bridge = CEzusbSonyCmosIsp;
    static constexpr std::uint32_t kFrameBufferSize = 12622864;
    static constexpr std::uint64_t kFlags = 0x938C2049ull;

    CModel1146(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    ~CModel1146() override;

    // ---- camera-interface slots of the model ----
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) const;
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void get_DefaultColorMatrix(double matrix[9]) const;
    void get_DefaultWBGain(std::int32_t gains[3]) const;
    // Programs resolution `index` and brings the sensor up; false when the sensor never
    // reports ready.
    bool ApplyResolution(unsigned index);
    void StopSensor();

    // ---- transport ----
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;

    // ---- pipeline helper ----
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Roi(FrameNode* node) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void ApplyModelSettings(std::uint8_t pixelFormat) override;

    // ---- sensor programming ----
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    // The window writer: crop, FPGA window and transfer blocks, speed, restart.
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramMode();
    // The whole bring-up; false when the sensor never reports ready.
    bool ResetHW();
    void HomeFocus();

    std::uint16_t winWidth = 0, winHeight = 0, winX = 0, winY = 0;
    std::uint32_t lineLength = 0;
    std::uint32_t programmedResolution = 0;
    bool focusHomed = false;
    std::uint16_t focusLimitWord = 0;
    std::uint16_t focusTarget = 0;
    std::uint8_t focusDirection = 0;

private:
    // Holds the command lock for one multi-command sequence; the parameter-changed hook
    // raised inside runs when the outermost hold ends, with the lock released.
    class Hold {
    public:
        explicit Hold(CModel1146& m);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CModel1146& m_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    void NotifyParameterChanged();
    void ApplySpeed(std::uint16_t level, bool force);
    void S(std::uint16_t reg, std::uint16_t value) { bFX3WriteSonyI2C(reg, value); }
    BOOL F(std::uint16_t reg, std::uint16_t value) { return bFX2WriteFPGAV2(reg, value); }
    std::uint32_t ResWidth() const { return programmedResolution == 1 ? 1520u : 3080u; }
    std::uint32_t ResHeight() const { return programmedResolution == 1 ? 1024u : 2048u; }

    int holdDepth_ = 0;
    bool notifyPending_ = false;
};
