// The two colour models whose Sony sensor is programmed in its SPI address space through the
// FPGA sensor port (the port's page:register is the SPI address high:low byte), timed by the
// FPGA: 0x4002 (0x4003), 4000 x 3000 at 1.85 um with a 2 x 2 binned 2048 x 1080 readout,
// and 0x1233 (0x1234), 5200 x 3888 at 1.2 um with 2 x 2 binned 2592 x 1458 and 3 x 3 binned
// 1728 x 1296 readouts. Both open on FPGA identity 0x1200, switch the readout around
// stills, stop alike and share the colour defaults; the rest is each sensor's own.
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel4002 : std::uint32_t { eSize4002Full = 0, eSize4002Bin = 1 };
enum eSizeModel1233 : std::uint32_t { eSize1233Full = 0, eSize1233Bin2 = 1, eSize1233Bin3 = 2 };

namespace sonycmos {

// One write of a sensor register in the Sony SPI address space.
struct SpiWrite {
    std::uint16_t address;
    std::uint8_t value;
};

// The fixed group of the 4000 x 3000 sensor (also the set-up of later models of this sensor).
std::span<const SpiWrite> FixedGroupSonySpi();
// Its 47-pair register list.
std::span<const SpiWrite> RegisterListSpiA();
// The fixed group of the 5200 x 3888 sensor.
std::span<const SpiWrite> SensorDefaultsSpiB();

} // namespace sonycmos

// What both SPI models share: the open on identity 0x1200 (the transport closed again when it
// never answers), the stop, the speed (each sensor's line-length table to FPGA 0x8000) and the
// SPI writes.
class CModelSonySpi : public CFullFrameModel<CSonyCmosModel> {
public:
    CModelSonySpi(const sonycmos::ModelConstants& constants, std::uint32_t lineLength, const ModelRecord* record,
                  const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    // The index stored, the pipeline set for it, the sensor's bring-up; always success.
    bool ApplyResolution(unsigned index) override;
    // Run word off, the sensor to standby, the transport closed.
    void StopSensor() override;
    bool OpenDevice() override { return OpenDevicePoll(0, 30, 2000, true); }
    void put_Speed(std::uint16_t level, bool force) override;

    // The sensor's line length at `speed` for the current readout, row and depth.
    virtual std::uint32_t LineLengthFor(std::uint16_t speed) const = 0;
    // The line length of `speed` stored and written.
    void SetLineLength(std::uint16_t speed);

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 0;

protected:
    virtual void InitSensor() = 0;
    BOOL Spi(std::uint16_t address, std::uint8_t value) { return Commands().bFX3WriteSonySPI(address, value); }
    // A list of SPI writes (each failure traced by the transport; the walk goes on), then `pauseMs`.
    void WriteSpiList(std::span<const sonycmos::SpiWrite> list, std::uint32_t pauseMs);
};

// The 4000 x 3000 sensor.
class CModelSpiA : public CModelSonySpi {
public:
    CModelSpiA(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants4002();

    void PrepareResolution(unsigned index, int entering) override { SwitchResolutionSpiA(index, entering != 0); }
    int QueryParam(int index) override { return index == 1 ? 30 : 7; }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransferBridge(on); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureSpiA(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainReciprocal(percent, true); }

    void InitSensorSonySpi();
    void LoadRegisterListSpiA();
    // The four readout registers of the current index (0x0003, 0x0004, 0x0005, 0x00B6).
    void WriteModeRegistersSpiA();
    // The sensor's set-up: 0x0012, the readout registers (unless `modeRegisters` is false: a
    // camera that writes them with its readout), the fixed writes, the fixed group and the
    // list (each list with its 5 ms).
    void SensorSetUpSpiA(bool modeRegisters = true);
    void InitSensorSpiA();
    void SwitchResolutionSpiA(unsigned index, bool entering);
    // SetLineLengthSpiA is the shared SetLineLength over this table.
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetExposureSpiA(std::uint32_t microseconds);
    sonycmos::ExposureRule RuleSpiA() const;
    std::uint32_t ShortestFrameSpiA() const { return ResIndex == 1 ? 2275u : 3120u; }
    // The longest time every line length of the table programs exactly (frame - shutter =
    // lines): above it the frame-length cap would cut the exposure short.
    std::uint32_t LongestExactExposureSpiA() const;

protected:
    // Another model of this sensor: its own constants and first line length; it applies the
    // helper's defaults itself.
    CModelSpiA(const sonycmos::ModelConstants& constants, std::uint32_t lineLength, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelSonySpi(constants, lineLength, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    void InitSensor() override { InitSensorSpiA(); }

private:
    // The sensor's set-up, the mode word and its 10 ms.
    void SetUpSpiA();
    // Run word on, the sensor started, 0x0001 = 0x11.
    void StartSpiA();
};

// The 5200 x 3888 sensor.
class CModelSpiB : public CModelSonySpi {
public:
    CModelSpiB(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1233();

    void PrepareResolution(unsigned index, int entering) override;
    int QueryParam(int index) override { return index == 1 ? 30 : index == 2 ? 45 : 5; }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureSpiB(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainReciprocal(percent); }

    void WriteSensorDefaultsSpiB();
    void ProgramModeSpiB();
    void SetWindowSpiB(std::uint16_t mode, std::uint16_t width, std::uint16_t height);
    void InitSensorSpiB();
    // SetLineLengthSpiB is the shared SetLineLength over this table.
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetExposureSpiB(std::uint32_t microseconds);
    std::uint32_t ShortestFrameSpiB() const { return ResIndex == 1 ? 2981u : ResIndex == 2 ? 3984u : 3968u; }

protected:
    void InitSensor() override { InitSensorSpiB(); }

private:
    // The sensor started (2, 3 ms, 0, 10 ms, 0x0001 = 0x11).
    void StartSpiB();
};

class CModel4002 : public CModelSpiA {
public:
    using CModelSpiA::CModelSpiA;
};

class CModel1233 : public CModelSpiB {
public:
    using CModelSpiB::CModelSpiB;
};
