// Models 0x11FD and 0x121A: cooled colour cameras of 4.63 um pixels with four readouts
// (the full frame, 4096 x 2160, and the sensor's 2 x 2 and 3 x 3 binned frames). Each
// readout is loaded into the sensor as a whole request-218 table; window, timing and gain
// go register by register over the Sony I2C link. In software-trigger mode every trigger
// runs the whole bring-up and starts one exposure. The two models differ only in their
// full readout and its window constants.
#pragma once

#include "sonycmos/ModeTablesI2c.h"
#include "sonycmos/SonyCmosModel.h"

enum eSizeModel11FD : std::uint32_t { eSize11FDFull = 0, eSize11FD4K = 1, eSize11FDBin2 = 2, eSize11FDBin3 = 3 };
enum eSizeModel121A : std::uint32_t { eSize121AFull = 0, eSize121A4K = 1, eSize121ABin2 = 2, eSize121ABin3 = 3 };

namespace sonycmos {

// What the cameras on this sensor set differently around the one body: the sensor version,
// whether a bring-up first resets the bridge (FPGA 0xB400 = 7), the settle pause of the rows
// with the fast link, the line-length table and the QueryParam answers.
struct FourModeVariant {
    bool sensor4128 = false; // the 4128 x 2808 version: its mode-0 tables and window constants
    bool resetBridge = true;
    std::uint32_t fastLinkSettleMs = 300;
    std::uint32_t (*lineLength)(bool usb3, unsigned speed, unsigned index, bool hbd) = LineLengthI2cA;
    int (*queryParam)(int index) = QueryParamI2cA;
};

// The construction constants of a camera on this sensor: its name, the sensor version and the
// flags its registry rows store.
ModelConstants FourModeConstants(const char* name, bool sensor4128, std::uint64_t storedFlags);

} // namespace sonycmos

class CModelI2cA : public CSonyCmosModel {
public:
    CModelI2cA(const sonycmos::ModelConstants& constants, const sonycmos::FourModeVariant& variant,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int which) override { return variant_.queryParam(which); }
    int IspSetMode(std::uint8_t mode) override { return Sensor().IspSetModeB600(mode); }
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override;
    HRESULT PLModelHookC(std::uint8_t conversionGain) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Model operations (one body for every camera on this sensor; they differ only by their
    // variant).
    BOOL InitSensor();
    void LoadModeTable();
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetTransferBlocks(std::uint16_t w, std::uint16_t h);
    BOOL SetLineLength(std::uint16_t speed);
    BOOL SetExposure(std::uint32_t microseconds);
    // Sends one table in one request 218.
    void ModeTableRequest(std::span<const sonycmos::I2cWrite> entries);

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 2320;
    std::uint16_t FrameHeight = 0;
    std::uint8_t TriggerReinit = 0;
    std::uint16_t WindowWidth = 0, WindowHeight = 0, WindowX = 0, WindowY = 0;

protected:
    bool Usb3() const;
    bool SoftwareTrigger() const { return triggerMode_ != 0; }
    // The stop after a triggered frame: the transfer flag inverted, the stream stopped and
    // the DMA cleared.
    void StopAfterTrigger();
    // Bring-up, the stored region, the latch and the stream started again.
    void RestartStream();

    const sonycmos::FourModeVariant variant_;
};

class CModel11FD : public CModelI2cA {
public:
    CModel11FD(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11FD();
};

class CModel121A : public CModelI2cA {
public:
    CModel121A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants121A();
};
