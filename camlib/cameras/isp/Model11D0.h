// The ISP cameras whose sensor registers go through the FPGA sensor port: 0x11D0/0x11D1, a
// 1440 x 1080 colour sensor with a binned 720 x 540 readout; 0x11C0/0x11C1, 1920 x 1080 in
// one readout.
#pragma once

#include <cstdint>

#include "isp/IspFamily.h"
#include "sonycmos/Model11CE.h"

enum eSizeModel11D0 : std::uint32_t { eSize11D0Full = 0, eSize11D0Bin2 = 1 };

class CModel11D0 : public CIspFamily {
public:
    CModel11D0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11D0();
    static const sonycmos::ModelConstants& Record11D0() { return Constants11D0().model; }

    void PrepareResolution(unsigned index, int) override { SwitchModeIspA(index); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode == 0 ? windowHeight + 46 : 586; }
    void InitSensor() override { InitSensorIspA(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIspA(w, h, x, y);
    }

    void InitSensorIspA();
    void ProgramModeIspA();
    void SetWindowIspA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SwitchModeIspA(unsigned index)
    {
        SwitchMode(index, [this] { ProgramModeIspA(); });
    }

protected:
    // Another camera of this hardware with its own constants.
    CModel11D0(const isp::IspConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CIspFamily(constants, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};

enum eSizeModel11C0 : std::uint32_t { eSize11C0Full = 0 };

class CModel11C0 : public CIspFamily {
public:
    CModel11C0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11C0();
    static const sonycmos::ModelConstants& Record11C0() { return Constants11C0().model; }

    void StopSensor() override { StopSensorIsp02(); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp02(percent); }
    void PLModelHookA(bool) override { SetPackedModeIsp(); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return windowHeight + 40; }
    void InitSensor() override { InitSensorIsp02(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp02(w, h, x, y);
    }

    void InitSensorIsp02();
    void SetWindowIsp02(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    HRESULT PutGainIsp02(std::uint16_t percent);
    void StopSensorIsp02();

protected:
    // Another camera of this hardware with its own constants.
    CModel11C0(const isp::IspConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB)
        : CIspFamily(constants, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
};

// The 2048 x 1536 and 2448 x 2048 models whose bring-up is a long sensor table: 0x1138
// (0x1139), 0x111C (0x111D) and 0x114C (0x114D). One set of bodies; the readout, window,
// line-length cells and table come from the model's record.
struct IspTableReadout {
    std::uint16_t fullWidth, fullHeight, reducedWidth, reducedHeight;
    std::uint16_t unit;               // pixels of a 0xA200 unit
    std::uint16_t fullX, fullY;       // 0xA600/0xA800 in mode 0
    std::uint16_t reducedX, reducedY; // mode 1: (x + reducedX) / unit, y + reducedY
    std::uint32_t reducedFrame;       // the shortest frame of mode 1
    std::uint32_t cells[2][3][2][2];  // [bit 6][speed][mode][packed]
    std::uint32_t otherSpeed;
    const sonycmos::PortWordList& (*list)(); // the sensor table
    std::span<const sonycmos::PortWord> after;
    std::uint16_t cropRowMargin = 8;    // rows the sensor's crop adds to the window
    std::uint32_t frameOverWindow = 46; // the shortest frame of mode 0 over the window height
};

enum eSizeModel1138 : std::uint32_t { eSize1138Full = 0, eSize1138Bin2 = 1 };
enum eSizeModel111C : std::uint32_t { eSize111CFull = 0, eSize111CBin2 = 1 };
enum eSizeModel114C : std::uint32_t { eSize114CFull = 0, eSize114CBin2 = 1 };

class CIspTableModel : public CIspFamily {
public:
    CIspTableModel(const isp::IspConstants& constants, const IspTableReadout& readout, const ModelRecord* record,
                   const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    void PrepareResolution(unsigned index, int) override
    {
        SwitchMode(
            index, [this] { ProgramModeFpgaPort(); }, 10);
    }
    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override
    {
        return readoutMode == 0 ? windowHeight + readout_.frameOverWindow : readout_.reducedFrame;
    }
    void InitSensor() override;
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override;

    // The readout mode's sensor words and its whole window.
    void ProgramModeFpgaPort();
    const IspTableReadout& Readout() const { return readout_; }

private:
    const IspTableReadout& readout_;
};

#define ISP_TABLE_MODEL(PID)                                                                                           \
    class CModel##PID : public CIspTableModel {                                                                        \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB);                                                                                   \
        static const isp::IspConstants& Constants##PID();                                                              \
        static const sonycmos::ModelConstants& Record##PID() { return Constants##PID().model; }                        \
        static const IspTableReadout& Readout##PID();                                                                  \
    };
ISP_TABLE_MODEL(1138)
ISP_TABLE_MODEL(111C)
ISP_TABLE_MODEL(114C)
#undef ISP_TABLE_MODEL
