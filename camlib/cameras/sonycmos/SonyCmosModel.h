// The family layer of the Sony-CMOS models whose sensor sits behind the camera FPGA: one
// object is the transport (CEzusbSonyCmos) and the pipeline helper at once, so a helper
// operation reaches its transport as `this` and the other way round. The shared bodies
// (temperature, cooler, fan, latch, mode byte, trigger-mode change, defaults) live here,
// and the recurring algorithms are functions whose parameters each model fills in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>

#include "camera/BaseImpl.h"
#include "helper/PLHlperBase.h"
#include "helper/PLHlperModel.h"
#include "transport/EzusbSony.h"
#include "zarvix.h"

// FPGA registers of the family.
namespace sonycmos {
constexpr std::uint16_t kRegHbd = 0x0200;
constexpr std::uint16_t kRegRun = 0x0A00;
constexpr std::uint16_t kRegCoolerTarget = 0x2600;
constexpr std::uint16_t kRegCoolerPower = 0x2700;
constexpr std::uint16_t kRegFrameHigh = 0x4000;
constexpr std::uint16_t kRegFrameLow = 0x5000;
constexpr std::uint16_t kRegTemperature = 0x6000;
constexpr std::uint16_t kRegLineLength = 0x8000;
constexpr std::uint16_t kRegCoolerSetting = 0xA000;
constexpr std::uint16_t kRegFanOn = 0xB000;
constexpr std::uint16_t kRegLatch = 0xB200;
constexpr std::uint16_t kRegModeB600 = 0xB600;
constexpr std::uint16_t kRegCoolerStart = 0xD000;
constexpr std::uint16_t kRegCoolerStop = 0xE000;
constexpr std::uint16_t kRegFooter = 0xE400;
constexpr std::uint16_t kRegModeEA00 = 0xEA00;
constexpr std::uint16_t kRegFanOff = 0xF000;
constexpr std::uint16_t kRegIdentity = 0xFFFF;
constexpr std::uint16_t kFreeRun = 0xFFFF;

// ---- exposure writer arithmetic ----
struct ExposureRule {
    std::uint32_t offset = 0; // subtracted from the time before clamping
    std::uint32_t minimum = 0, maximum = 0;
    std::uint32_t clockMHz = 1; // K: periods of the line-length clock per microsecond
    std::uint32_t minLines = 1;
    std::uint32_t shutterMargin = 0;
    std::uint32_t capThreshold = 0xFFFFFFFFu; // lines at or above it program frameCap
    std::uint32_t frameCap = 0xFFFFFFFFu;
    // Non-zero: lines = t·clockFactor·clockScale / L in double precision, multiplied in
    // that order and truncated (clockMHz unused).
    double clockFactor = 0.0;
    double clockScale = 1.0;
    // Integer law only: taken off t·K before the division, which then truncates.
    std::uint32_t productOffset = 0;
    bool truncate = false;
    // Non-zero: the shortest frame holds while lines <= F - shortUpTo (else while
    // lines < F - shutterMargin), with the shutter F - lines - shutterLess.
    std::uint32_t shortUpTo = 0;
    std::uint32_t shutterLess = 0;
    // The truncated line count is multiplied by this (a binned readout counting pairs).
    std::uint32_t linesFactor = 1;
    // The long branch writes shutter 0 (the frame still adds shutterMargin to the lines).
    bool longShutterZero = false;
    // With a clock factor: taken off the clamped time before it is multiplied (a sensor
    // whose exposure starts a fraction of a microsecond late).
    double clampedOffset = 0.0;
};
struct ExposureLines {
    std::uint32_t lines = 0, frame = 0, shutter = 0;
};
// lines = (t·K + L/2) / L rounded (or truncated with a clock factor), raised to the
// minimum; shortest frame `shortestFrame`.
ExposureLines ComputeExposure(std::uint32_t microseconds, std::uint32_t lineLength, std::uint32_t shortestFrame,
                              const ExposureRule& rule);
// The line count of the clamped time `e` at line length `lineLength` (before the minimum).
std::uint64_t ExposureLineCount(std::uint32_t e, std::uint32_t lineLength, const ExposureRule& rule);
// The longest time (microseconds, the rule's offset included) whose line count at line
// length `lineLength` still gives frame - shutter == lines, i.e. lines + margin <= frameCap.
std::uint32_t LongestExactExposure(std::uint32_t lineLength, const ExposureRule& rule);

// ---- transfer blocks ----
struct TransferBlocks {
    std::uint16_t geometry = 0; // (rest << 8) | full
    std::uint32_t total = 0;    // blocks x lines
};
// 512-pixel blocks (256 in HBD transfer), the rest counted in units of block / 64 pixels.
TransferBlocks ComputeTransferBlocks(std::uint32_t width, std::uint32_t lines, bool hbd);

// ---- ROI alignment (the transport's rules, by their family names) ----
using ::AlignRoiRule;
using ::RoiAlignRule;
using ::RoundRoi;
// As AlignRoiRule, but the rounded edges stay inside the W x H mode, and a minimum taken
// from the right or bottom edge keeps its start on the step. A zero minimum is none.
RoiRect AlignRoiCapped(const RoiRect& in, std::int32_t W, std::int32_t H, const RoiAlignRule& rule);

// ---- per-model constants ----
struct ModelConstants {
    const char* name = "";
    const ModelResolutionEntry* resolutions = nullptr;
    std::uint32_t resolutionCount = 0;
    std::uint32_t frameBufferSize = 0;
    std::uint32_t maxWidth = 0, maxHeight = 0;
    std::uint32_t bayer = 1; // colour-arrangement code; 4 mono
    std::uint64_t storedFlags = 0;
    std::uint32_t resolutionRows = 1;
    std::uint16_t maxSpeed = 0, defaultSpeed = 0, maxFan = 1;
    std::uint16_t gainMax = 5000, gainDefault = 100;
    std::uint32_t exposureMin = 0, exposureMax = 0, exposureDefault = 10000;
    float pixelSize = 0.0f;
    std::uint16_t fpgaId = 0;
    std::uint8_t defaultConversionGain = 1;
    // The model's default colour matrix and white-balance gains; null: none (zeros, and
    // unity gains for the helper).
    const double* colourMatrix = nullptr;
    const std::int32_t* wbGains = nullptr;
    // The pipeline helper's flag byte (1 on some colour models).
    std::uint8_t flagByte = 0;
    // The transport's transfer size (and the frame read's piece).
    std::uint32_t transferSize = 0x80000;
    // The bulk-in endpoint the frames come on.
    std::uint8_t endpoint = 1;
    // The readout the camera object starts at (a stored "PreviewSize" replaces it).
    std::uint32_t previewIndex = 0;
};

// A sensor value written inside a register hold: the hold register = 1, the low byte to
// page:reg, the high bits (`highMask` of value >> 8) to page:reg + 1, the hold = 0.
// Where an FPGA-port sensor takes its shutter value: the hold register, and the shutter's
// bytes from page:reg on, low byte first (the last byte keeps four bits).
struct ShutterRegisters {
    std::uint8_t holdPage = 2, holdReg = 0x08;
    std::uint8_t page = 2, reg = 0x8D;
    std::uint8_t bytes = 3;
};

struct HeldRegisterPair {
    std::uint8_t holdPage = 2, holdReg = 0x08;
    std::uint8_t page = 4, reg = 0x04;
    std::uint8_t highMask = 0x01;
};

// One write of a sensor register over the Sony I2C link.
struct I2cWrite {
    std::uint16_t reg;
    std::uint8_t value;
};

// A register list the Parts give only in part: the known head and tail, and the count of
// the entries between them that are not known. The missing ones are never sent.
template <class Word> struct ListWithGap {
    std::span<const Word> head;
    std::uint32_t missing = 0;
    std::span<const Word> tail;
    std::size_t Size() const { return head.size() + missing + tail.size(); }
};

// Where an I2C sensor takes a held value: the hold register, and the value's bytes from `reg`
// on, low byte first (the last byte keeps the bits of `highMask`).
struct I2cHeldValue {
    std::uint16_t hold = 0x3007;
    std::uint16_t reg = 0x3034;
    std::uint8_t bytes = 3;
    std::uint8_t highMask = 0x01;
};

// The timing of an FPGA-port sensor whose shortest frame follows its window height: the
// line length by speed index (8-bit, high-bit-depth transfer) and for any other index, the
// exposure law, the lines the shortest frame adds to the window height, and where the
// shutter goes.
struct WindowTiming {
    std::uint32_t lineLength[3][2] = {};
    std::uint32_t otherSpeed = 0;
    ExposureRule rule;
    std::uint32_t frameOverWindow = 0;
    ShutterRegisters shutter;
};

// Identity poll of OpenDevice.
struct OpenPoll {
    std::uint16_t identity = 0;
    std::uint16_t address = kRegIdentity; // where the identity word is read
    std::uint32_t preReadMs = 0;          // pause before each read
    std::uint32_t intervalMs = 30;        // pause after a mismatch
    std::uint32_t timeoutMs = 2000;
    bool fromOpen = false; // the time-out counts from Open's return (else from the first read)
};

} // namespace sonycmos

class CSonyCmosModel;

// The sensor and FPGA writes the family's models share: a value written across its bytes
// inside the sensor's hold register, shutter and frame lengths, gains as tenths of a decibel
// or as reciprocals, black levels, crops, whole sensor tables, temperature reads and the ISP
// bridge's reset and mode words. Each runs inside the model's hold (its transport's command
// lock, parameter callbacks after the release), as the model's own bodies do. A model holds
// one; its models reach it through Sensor().
class SonySensorWrites {
public:
    explicit SonySensorWrites(CSonyCmosModel& model) : m_(model) {}
    SonySensorWrites(const SonySensorWrites&) = delete;
    SonySensorWrites& operator=(const SonySensorWrites&) = delete;

    // The temperature word at FPGA 0x6000: primed by two zero writes (with `primePauseMs`
    // after each) when `prime`; 0xFFFF or a failed read is E_FAIL with the output untouched.
    HRESULT ReadTemperatureWord(std::int16_t* tenths, bool prime, std::uint32_t primePauseMs);
    // The ISP bridge's FPGA version: the firmware word at 0xFEFF (E_FAIL when unread).
    HRESULT ReadFpgaVersionWord(std::uint16_t* version);
    // The ISP bridge's reset (the latch 0xB200 or the word 0xE800 pulsed) and its mode word
    // (0xB600 or 0xEA00); each answers 0.
    int IspResetLatch();
    int IspResetE800();
    int IspSetModeB600(std::uint8_t mode);
    int IspSetModeEA00(std::uint8_t mode);
    // The camera's temperature by request 40 in tenths of a degree, truncated; a failed request
    // is E_FAIL with the output untouched.
    HRESULT GetTemperatureP(std::int16_t* tenths);
    // The gain law in tenths of a decibel, trunc(200·log10(percent / 100)), written as a
    // nine-bit value inside the model's hold (below 100 % the code stays 0).
    static std::uint32_t GainCodeTenthDb(std::uint16_t percent);
    HRESULT SetGainTenthDb(std::uint16_t percent, const sonycmos::HeldRegisterPair& at = {});
    // The same law over the Sony I2C link, to `at` inside its hold.
    HRESULT SetGainTenthDbI2c(std::uint16_t percent, const sonycmos::I2cHeldValue& at);
    // `value` to `at`'s registers inside its hold (the I2C sensors' held writes).
    BOOL WriteHeldI2c(const sonycmos::I2cHeldValue& at, std::uint32_t value);
    void WriteInHold(const sonycmos::HeldRegisterPair& at, std::uint32_t value);
    // Hold on, the shutter value, the frame length to FPGA 0x4000/0x5000, hold off.
    void WriteShutterAndFrame(const sonycmos::ShutterRegisters& at, const sonycmos::ExposureLines& lines);
    // The sensor's temperature bytes: latched by 2:0x1D = 1, 0, then read at `lowAddress`
    // (low byte) and the address after it; tenths of a degree, trunc((246.312 - raw·0.304)·10)
    // in the precision `Real`. Either read failing answers E_FAIL and writes nothing.
    template <class Real> HRESULT ReadSensorTemperature(std::int16_t* tenths, std::uint16_t lowAddress = 0x321E);
    // The common gain law of the I2C-programmed sensors: a code of 0.1 dB steps to
    // 0x301F/0x3020 inside the register hold 0x3007.
    HRESULT PutGainI2c(std::uint16_t percent);
    // The Sony-I2C family's held writes: the shutter to `shutter`'s registers and the frame
    // length to FPGA 0x4000/0x5000 inside one hold (so both change on one frame boundary).
    BOOL WriteShutterAndFrameI2c(const sonycmos::ExposureLines& lines, const sonycmos::I2cHeldValue& shutter);
    // A whole sensor table in one vendor request (`request`, host to device, wValue and wIndex
    // 0): 4 bytes an entry, the register and the value little-endian; a failure is traced.
    void SendSensorTable(std::uint8_t request, std::span<const sonycmos::I2cWrite> entries);
    // The 0.1 dB law as a ten-bit code to 0x3014/0x3015 in the hold 0x3001.
    HRESULT PutGainI2cP(std::uint16_t percent);
    // The black level to 0x300A/0x300B (nine bits) in the hold 0x3001: four times the level in
    // 8-bit transfer, as given in high bit depth.
    HRESULT PutBlackLevelI2cP(std::uint16_t level);
    // The I2C models' exposure registers: the shutter to 0x3034-0x3036 inside the hold
    // 0x3007, then the frame length to FPGA 0x4000/0x5000; the last write's result.
    BOOL WriteExposureI2c(const sonycmos::ExposureLines& lines, const sonycmos::I2cHeldValue& shutter = {});
    // The sensor's temperature latched by 2:1D and read at 0x121E/0x121F (either read failing
    // is E_FAIL with nothing written).
    HRESULT GetTemperatureFpgaA(std::int16_t* tenths) { return ReadSensorTemperature<double>(tenths, 0x121E); }
    // The 5440 x 3648 sensor's page-0 bodies: the reciprocal gain law (code = (1 - 100 / g) x
    // 2048 to 0.09/0.0A), the black level (0.45, a quarter in high-bit-depth transfer, else four
    // times, one byte), and the shutter to 0.0B/0.0C with the frame length, without a hold.
    // With `integerQuotient` the code is 2048 - 204800 / g in integer division instead.
    HRESULT PutGainReciprocal(std::uint16_t percent, bool integerQuotient = false);
    HRESULT SetBlackLevelPage0(std::uint16_t level);
    void WriteShutterPage0(const sonycmos::ExposureLines& lines);
    // The sensor's own crop on page 5: first column and row at 0x10-0x13, the crop's width + 16
    // at 0x14/0x15 and height + 8 at 0x16/0x17.
    void WriteSensorCropPage5(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);

private:
    CSonyCmosModel& m_;
};

// Both halves of a Sony-CMOS FPGA-port model: the bridge, then the helper layer's template
// (instantiated once for the family). Per-model classes derive from it.
class CSonyCmosModel : public CEzusbSonyCmos, public PLHlper<CSonyCmosModel> {
public:
    CSonyCmosModel(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                   const char* helperKey, bool openFlagA, bool openFlagB);
    ~CSonyCmosModel() override;

    const sonycmos::ModelConstants& Constants() const { return constants_; }
    // The shared sensor writes.
    SonySensorWrites& Sensor() { return sensor_; }

    // The per-model camera slots (the camera object forwards to them).
    virtual bool ApplyResolution(unsigned index) = 0;
    virtual void StopSensor();
    // A readout change around a still (nothing unless the model switches modes).
    virtual void PrepareResolution(unsigned, int) {}
    // How StopSensor stops the frame output (FPGA 0x0A00 = 0; models with their own
    // trigger body stop through it).
    virtual void StopOutput() { F(sonycmos::kRegRun, 0); }
    virtual float BasePixelSize() const { return constants_.pixelSize; }
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) const;
    void DefaultColorMatrix(double matrix[9]) const;
    void DefaultWBGain(std::int32_t gains[3]) const;

    // ---- shared transport bodies ----
    HRESULT GetTemperature(std::int16_t* tenths) override { return GetTemperatureFpga(tenths); }
    HRESULT GetTemperatureFpga(std::int16_t* tenths);
    void ApplyTriggerModeDmaClear();
    HRESULT Trigger(std::uint16_t frames) override; // the common body: 0x0A00 = 0, then = count
    // The serial-bus scheme's trigger (SerialBus.cpp): 0x0A00 = 0, a 10 ms pause, the count.
    HRESULT TriggerI2cF(std::uint16_t frames);
    // The serial-bus sensors' readiness probe (SerialBus.cpp): every register of `probe` read
    // over I2C each round, 30 ms apart, until all hold their values (true) or 2000 ms passed
    // (false). A read that fails keeps the register's last answer.
    bool ProbeSensor(std::initializer_list<sonycmos::I2cWrite> probe);
    // The serial-bus opens (SerialBus.cpp): the transport opened with its system start, and the
    // camera counted open only when `ready` (run right after) answers true; otherwise the
    // transport is closed again. A camera already open is left alone.
    // `systemInit` false: the transport opens without its system start (`ready` sends its own).
    bool OpenDeviceWhen(const std::function<bool()>& ready, bool systemInit = true);

    // ---- shared helper bodies ----
    HRESULT put_FanHw(std::uint16_t level) override;
    HRESULT put_TecHw(bool on) override;
    HRESULT put_TecTargetHw(std::int32_t tenths) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 2, 1); }
    void DefaultParams(ParameterSet* record, std::uint16_t speed, std::uint16_t fan);
    // The serial-bus scheme's defaults (SerialBus.cpp): the family's at speed 1.
    void DefaultParamsSerialBus(ParameterSet* record);
    std::int32_t PLModelHookD() override { return 61; }
    // The common high-bit-depth hook: transfer flag, then the speed again.
    void SetHbdTransfer(bool on);
    // The serial-bus bridge's hook (SerialBus.cpp): the flag through the bridge's bit-depth
    // command, then the speed again (forced, so a call in 8-bit transfer rewrites too).
    void SetHbdTransferBridge(bool on);
    // The end of a bring-up: free run for `ms`, a stop, a DMA clear when `clearDma`, and free
    // run again unless a trigger mode is chosen (each through the model's Trigger), that
    // after `afterStopMs`. `runWord`: the run word written directly, ending in free run
    // whatever the trigger mode (a camera without a trigger input).
    void RunPulse(std::uint32_t ms, bool clearDma = false, std::uint32_t afterStopMs = 0, bool runWord = false);
    // The speed rule: unless forced nothing happens for the current index; the index is
    // stored, `writeLineLength` programs its line length, the context's exposure is written
    // again with it, and the parameter callback follows.
    template <class WriteLineLength> void ApplySpeedRule(std::uint16_t s, bool force, WriteLineLength&& writeLineLength)
    {
        Hold hold(*this);
        if (!force && s == speedLevel) return;
        speedLevel = s;
        writeLineLength(s);
        std::uint32_t x = 0;
        if (RoundedContextExposure(&x)) {
            hardwareExposure = x;
            put_ExpoTime(x);
        }
        NotifyParameterChanged();
    }
    // The ApplyResolution of the multi-readout bodies: the index stored in `resIndex`, the
    // pipeline set for the index's frame, then `bringUp`; its answer when it gives one, else
    // success.
    template <class BringUp> bool ApplyIndex(unsigned index, std::uint32_t& resIndex, BringUp&& bringUp)
    {
        Hold hold(*this);
        resIndex = index;
        InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
        if constexpr (std::is_same_v<decltype(bringUp()), bool>) {
            return bringUp();
        } else {
            bringUp();
            return true;
        }
    }
    // The active context's gain becomes the current gain and is written again (after a
    // conversion-gain change or a bring-up); nothing without a context.
    void ReapplyContextGain();
    // The active context's exposure, rounded to the mains period, becomes the current exposure
    // and is written again; the parameter callback follows (after the outermost release).
    void ReapplyContextExposure();
    // The FPGA's transfer window: width in the model's units (0xA200), lines (0xA400), the
    // horizontal (0xA600) and vertical (0xA800) start.
    void WriteFpgaWindow(std::uint16_t units, std::uint16_t lines, std::uint16_t x, std::uint16_t y);
    // The stop of the Sony-I2C sensors that reset: trigger word 0, 0x3003 = 1, 10 ms, the close.
    void StopSensorByReset();
    // A depth switch that repeats the bring-up in the system hold, then writes the context's
    // gain and its exposure again (each followed by the parameter callback), then a DMA clear.
    template <class BringUp> void RebringUpGainThenExposure(BringUp&& bringUp)
    {
        Hold hold(*this);
        Commands().bSystemInit(0);
        bringUp();
        ReapplyContextGain();
        NotifyParameterChanged();
        ReapplyContextExposure();
        Commands().bFX3DMAClear();
        Commands().bSystemInit(3);
    }

    // ---- helper slots the family answers itself ----
    void put_Roi(FrameNode* node) override;
    using PLHlper<CSonyCmosModel>::IspSetWB;
    using PLHlper<CSonyCmosModel>::IspSetBB;
    using PLHlper<CSonyCmosModel>::IspSetLut;
    using PLHlper<CSonyCmosModel>::IspSetMatrix;
    using PLHlper<CSonyCmosModel>::IspEnWB;
    using PLHlper<CSonyCmosModel>::IspEnMatrix;
    using PLHlper<CSonyCmosModel>::HasNewFirmware;
    using PLHlper<CSonyCmosModel>::ReadInfoBlock;

    // ---- bodies the second group's FPGA-port and Panasonic-SPI models share (GroupBFpga.cpp) ----
    // The fan level (0 off, 1, 2) written unchanged to FPGA 0x0C00.
    HRESULT PutFanLevelFpgaA(std::uint16_t level);
    // The 30-word list of the 1440 x 1080 sensor behind the port; the last write's result.
    BOOL InitSensorFpgaPortJ();
    static int QueryParamFpgaC() { return 160; }
    // The stop of the 1920 x 1200 FPGA-port bodies: the output off through Trigger(0), the
    // sensor to standby (2:00 = 1), the fan word off, the close.
    void StopSensorFpgaA();
    // The black level in the hold 2:0C at 4:58/4:59: as given in high bit depth, else shifted
    // left by `shift8Bit`.
    HRESULT PutBlackLevelFpgaA(std::uint16_t level, unsigned shift8Bit = 4);

    // The cooler-state byte of the bridge (0 off, 1 on).
    std::uint8_t coolerState = 0;

    // The command hold of the helper template (one for every family).
    using Hold = PLHlper<CSonyCmosModel>::Hold;
    using PLHlper<CSonyCmosModel>::NotifyParameterChanged;
    using PLHlper<CSonyCmosModel>::HeldByThisThread;

protected:
    // Register writes: an FPGA word, and register `reg` of sensor page `page`.
    BOOL F(std::uint16_t address, std::uint16_t value) { return Commands().bFX2WriteFPGAV2(address, value); }
    BOOL S(std::uint8_t page, std::uint8_t reg, std::uint8_t value)
    {
        return Commands().bFX2WriteFPGAV2(static_cast<std::uint16_t>(0x1000 + page),
                                          static_cast<std::uint16_t>((reg << 8) | value));
    }
    // A sensor register over the Sony I2C link, and a list of them in order.
    BOOL I(std::uint16_t reg, std::uint8_t value) { return Commands().bFX3WriteSonyI2C(reg, value); }
    // A sensor register over the Panasonic SPI link, and the plain FPGA write (request 13).
    BOOL P(std::uint16_t reg, std::uint16_t value) { return Commands().bFX3WritePanasSPI(reg, value); }
    BOOL Plain(std::uint16_t address, std::uint16_t value) { return Commands().bFX2WriteFPGA(address, value); }
    template <std::size_t N> void I(const sonycmos::I2cWrite (&list)[N])
    {
        for (const sonycmos::I2cWrite& w : list) I(w.reg, w.value);
    }
    void Wait(std::uint32_t ms) { Sleep(ms); }
    bool Hbd() const { return get_HighBitDepthState(); }
    bool RecordBit6() const;
    // The exposure the speed path rewrites: the active context's, rounded to the mains period.
    bool RoundedContextExposure(std::uint32_t* exposure) const;
    // Opens the transport and polls the FPGA identity; closes the transport when it never
    // answers.
    bool OpenDevicePoll(const sonycmos::OpenPoll& poll);
    // The same with the model's FPGA identity: a pause before each read, one after a
    // mismatch, the time-out and whether it counts from the transport's open.
    bool OpenDevicePoll(std::uint32_t preReadMs, std::uint32_t intervalMs, std::uint32_t timeoutMs = 2000,
                        bool fromOpen = true)
    {
        sonycmos::OpenPoll poll;
        poll.identity = constants_.fpgaId;
        poll.preReadMs = preReadMs;
        poll.intervalMs = intervalMs;
        poll.timeoutMs = timeoutMs;
        poll.fromOpen = fromOpen;
        return OpenDevicePoll(poll);
    }
    // Runs between the transport's open and the first identity read.
    virtual void OnTransportOpened() {}
    // Runs once the identity answered, before the helper's after-open step.
    virtual void OnIdentityAnswered() {}
    // Reads `bytes` of one frame into the node's buffer with the family's time-out rule.
    std::int32_t ReadFrameBytes(FrameNode* node, std::uint32_t bytes, HANDLE stopEvent, std::uint32_t piece = 0x80000);
    // A frame of `bytes` framed by two equal 32-bit words (counted in `bytes`): one whose words
    // differ is no frame (0); the image starts `skip` bytes after the first word.
    std::int32_t ReadFramedBytes(FrameNode* node, std::uint32_t bytes, std::size_t skip, HANDLE stopEvent);
    // The plain frame read: the pixels of the region (or w x h), two bytes a sample in
    // high-bit-depth transfer, and a 4-byte trailer, without a header check.
    std::int32_t ReadFrameWithTrailer(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                      HANDLE stopEvent, std::uint32_t piece = 0x80000);
    // The read of firmware that frames each image with two equal words from revision byte 1
    // on: the region (or w x h) and 8 bytes, a frame whose words differ dropped (0), the image
    // 4 bytes in; older firmware (revision 0, or its read failed) sends 4 trailing bytes.
    std::int32_t ReadFrameFramedByRevision(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                           HANDLE stopEvent);
    // The pixels of one frame read: the requested region when there is one, else w × h; and
    // the bytes each sample takes on the wire.
    struct FrameShape {
        std::uint32_t width, height, bytesPerSample;
    };
    static FrameShape ShapeOfRead(const FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect);
    // The camera's hardware reset (request 37, traced), then `pauseMs` for the sensor.
    void ResetHardware(std::uint32_t pauseMs);
    // The stop of the two-mode bodies: the run off, the sensor to standby, the transport closed.
    void StopRunStandbyClose();
    // The stop of the 5440 x 3648 FPGA-port bodies: the run off twice, 10 ms apart, the close.
    void StopRunTwiceClose();
    // The fan output word FPGA 0x0C00 (`onWord` for any nonzero speed, else 0); a failed write
    // is E_UNEXPECTED.
    HRESULT PutFanWord(std::uint16_t level, std::uint16_t onWord = 1);
    // The common stop shape of the cooled models, after the frame output was stopped.
    void CoolerAndFanOffThenClose();
    // The frame sizes of the resolution table.
    std::uint32_t ResWidth(unsigned index) const;
    std::uint32_t ResHeight(unsigned index) const;
    // An applied region: the all-zero rectangle stands for the whole frame of readout `index`.
    RoiRect WholeIfEmpty(const RoiRect& aligned, unsigned index) const
    {
        return aligned.IsEmpty() ? RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(index)),
                                           static_cast<std::int32_t>(ResHeight(index))}
                                 : aligned;
    }
    // The helper constructor's defaults (steps 1-9).
    void ApplyHelperDefaults();

    sonycmos::ModelConstants constants_;
    SonySensorWrites sensor_{*this};

private:
    friend class SonySensorWrites;
};

template <class Real> HRESULT SonySensorWrites::ReadSensorTemperature(std::int16_t* tenths, std::uint16_t lowAddress)
{
    std::uint16_t low = 0, high = 0;
    bool read = false;
    {
        CSonyCmosModel::Hold hold(m_);
        m_.S(2, 0x1D, 0x01);
        m_.S(2, 0x1D, 0x00);
        read = m_.Commands().bFX2ReadFPGAV2(lowAddress, &low) &&
               m_.Commands().bFX2ReadFPGAV2(static_cast<std::uint16_t>(lowAddress + 1), &high);
    }
    if (!read) return E_FAIL;
    const auto raw = static_cast<std::uint16_t>((high * 256u + (low & 0xFFu)) & 0xFFFFu);
    if (tenths)
        *tenths = static_cast<std::int16_t>(
            (static_cast<Real>(246.312) - static_cast<Real>(raw) * static_cast<Real>(0.304)) * static_cast<Real>(10));
    return S_OK;
}

// A model timed by a WindowTiming record: the speed writes the record's line length to FPGA
// 0x8000, and the exposure law counts the shortest frame from the window height the window
// writer stored.
class CFpgaPortWindowModel : public CSonyCmosModel {
public:
    using CSonyCmosModel::CSonyCmosModel;

    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;

    std::uint32_t LineLengthFor(std::uint16_t speed, bool hbd) const;
    void SetLineLength(std::uint16_t speed);
    void SetExposure(std::uint32_t microseconds);
    virtual const sonycmos::WindowTiming& Timing() const = 0;

    std::uint32_t LineLength = 0;
    std::uint16_t WindowHeight = 0;
};

namespace sonycmos {

// One word through the FPGA sensor port: page:reg = value.
struct PortWord {
    std::uint8_t page, reg, value;
};

// The sensor's own crop of the FPGA-port sensors on page 5: the first column and row, and
// the crop's size with the sensor's margins (16 columns, `rowMargin` rows).
std::array<PortWord, 8> SensorCropPage5(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y,
                                        std::uint16_t rowMargin = 8);

} // namespace sonycmos

// The least of `longest(speed)` over every timing cell a model's line-length tables can
// reach: each readout (stored in `resIndex` while it is looked at), the row with and without
// bit 6, one byte a sample and the high-bit-depth pixel format `hbdFormat`, every speed up to
// the model's highest. The model's readout, pixel format and row are as before afterwards.
// (The Sony-SPI models and the FPGA-port models with one exposure cap use it for the longest
// time they program exactly.)
template <class Longest>
std::uint32_t LeastOverTimingCells(const CSonyCmosModel& model, std::uint32_t& resIndex, std::uint8_t hbdFormat,
                                   Longest&& longest)
{
    auto& m = const_cast<CSonyCmosModel&>(model);
    const std::uint32_t savedRes = resIndex;
    const std::uint8_t savedFormat = m.pixelFormat;
    const ModelRecord* savedRecord = m.modelRecord_;
    ModelRecord bit6 = {}, noBit6 = {};
    bit6.flags = 1ull << 6;
    std::uint32_t best = 0xFFFFFFFFu;
    for (std::uint32_t res = 0; res < model.Constants().resolutionCount; ++res)
        for (const ModelRecord* row : {&bit6, &noBit6})
            for (std::uint8_t format : {std::uint8_t{0}, hbdFormat})
                for (std::uint16_t s = 0; s <= model.Constants().maxSpeed; ++s) {
                    resIndex = res;
                    m.modelRecord_ = row;
                    m.pixelFormat = format;
                    best = std::min<std::uint32_t>(best, longest(s));
                }
    resIndex = savedRes;
    m.pixelFormat = savedFormat;
    m.modelRecord_ = savedRecord;
    return best;
}
