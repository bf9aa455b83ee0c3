// M117D and M117C: colour cameras around one 3840 x 2160 sensor whose 8-bit registers in
// pages 0-6 are reached through the FPGA sensor port (FPGA 0x1000 + page, register << 8 |
// value). M117C reads the whole array and a 1920 x 1080 mode; M117D reads four crops. The
// two differ only in data (a `PortVariant`): FPGA id, gain factor, line lengths, frame
// lengths, crop offset and the readout-mode tables.
#pragma once

#include "cmos/FpgaWindow.h"
#include "cmos/SensorListPort3840.h"

enum eSizeModel117D : std::uint32_t { eSize117D3072x2160 = 0, eSize117D2592, eSize117D3072x1728, eSize117D2160 };
enum eSizeModel117C : std::uint32_t { eSize117CFull = 0, eSize117CHalf = 1 };

namespace cmos {

struct PortMode {
    const PortWrite* writes;
    std::size_t count;
    std::int16_t fpgaMode; // FPGA 0x2000 before the writes (-1: none)
};
struct PortVariant {
    std::uint16_t fpgaId;
    double gainFactor;
    std::uint32_t lineLength[3][4]; // [table speed][index]
    std::uint32_t frameLength[4];   // 0: twice the window height + 142
    std::uint32_t cropOffset;       // first sensor column of a window at x = 0 (index 0)
    PortMode modes[4];
    bool halfMode; // index 1 is the 2 x 2 mode (window in 4-pixel units, no crop writes)
};

} // namespace cmos

class CPortSensorModel : public CFpgaWindowModel {
public:
    CPortSensorModel(const cmos::ModelConstants& constants, const cmos::PortVariant& variant, const ModelRecord* record,
                     const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool OpenDevice() override { return OpenDeviceFpga(variant_.fpgaId); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PrepareResolution(unsigned index, bool entering) override;
    // The frame engine held twice, then close.
    void StopSensor() override { StopFpgaWindow({}, 0); }

    static std::uint16_t GainCodePort(std::uint16_t percent, double factor);

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;

private:
    void P(std::uint8_t page, std::uint8_t reg, std::uint32_t value)
    {
        F(static_cast<std::uint16_t>(0x1000 + page), static_cast<std::uint16_t>((reg << 8) | (value & 0xFF)));
    }
    void SetMode();
    void WriteCommonList();

    const cmos::PortVariant& variant_;
};

class CModel117D : public CPortSensorModel {
public:
    CModel117D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants117D();
};

class CModel117C : public CPortSensorModel {
public:
    CModel117C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants117C();
};
