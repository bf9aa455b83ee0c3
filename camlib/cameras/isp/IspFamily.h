// The family layer of the Sony-CMOS cameras whose FPGA carries an image signal processor:
// the host brings the sensor up, starts the ISP and feeds it its settings; white balance,
// colour matrix, gamma and demosaic run in the camera. A member is a constants record plus
// its sensor programs; the open with the identity poll and the firmware word, the ISP start,
// the frame read with the ISP trailer, the temperature laws and the speed / exposure /
// window mechanics are written here once, on the Sony-CMOS family layer.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "services/LibraryEntry.h"
#include "sonycmos/SonyCmosModel.h"

namespace isp {

// FPGA words of the on-camera ISP.
constexpr std::uint16_t kRegMode = 0x2000;
constexpr std::uint16_t kRegWidth = 0xA200, kRegHeight = 0xA400, kRegX = 0xA600, kRegY = 0xA800;
constexpr std::uint16_t kRegIspEn = 0xF200, kRegIspGamma = 0xFA00, kRegIspStart = 0xEE00;
constexpr std::uint16_t kRegFirmware = 0xFEFF;

// The ISP and its gamma switched on (traced), then one pair of Bayer and demosaic codes: the
// ISP start every member sends, whatever its bridge.
inline void EnableIsp(CEzusb& t)
{
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspEn = %s", "true");
    t.Commands().bFX2WriteFPGAV2(kRegIspEn, 1);
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspEnGamma = %s", "true");
    t.Commands().bFX2WriteFPGAV2(kRegIspGamma, 1);
}
inline void IspCodes(CEzusb& t, std::uint16_t bayer, std::uint16_t debayer)
{
    t.Commands().IspSetBayer(bayer);
    t.Commands().IspSetDebayer(debayer);
}

// Which temperature law a model reads (none: the bridge's E_NOTIMPL).
enum class TemperatureLaw { None, A, B, C };

// The ISP trailer behind the pixels: the base block, and where the ticks and the frame
// counter sit counted from the transfer's end when it is parsed.
struct Trailer {
    std::uint32_t baseBytes = 52;
    std::uint32_t windowExtra = 8; // added when the firmware word lies in the window
    bool always = false;           // parsed whatever the firmware (and no extra bytes)
    std::uint32_t ticksFromEnd = 12;
    std::uint32_t sequenceFromEnd = 4;
};

// The ISP start: the Bayer and demosaic codes for firmware inside the window and outside
// it, and whether 0xEE00 = 1 goes out (inside the window only).
struct IspStart {
    std::uint16_t bayerNew = 4, debayerNew = 2;
    std::uint16_t bayerOld = 4, debayerOld = 2;
    bool startWord = true;
};

// Everything a member adds to the Sony-CMOS constants record.
struct IspConstants {
    sonycmos::ModelConstants model;
    bool keepsFirmwareWord = true;
    std::uint16_t firmwareLow = 514, firmwareHigh = 4095;
    double tickDivisor = 96.002; // MHz of the camera's tick counter
    Trailer trailer;
    IspStart start;
    TemperatureLaw temperature = TemperatureLaw::A;
    // QueryParam by resolution index 0 and any other.
    int queryParam[2] = {0, 0};
    // The hardware members at construction.
    std::uint32_t lineLength = 0, windowHeight = 0;
    // The exposure law: clamps, factor, margins; the shortest frame by mode below.
    sonycmos::ExposureRule exposure;
    sonycmos::ShutterRegisters shutter;
    // The region rule of mode 0 (mode 1 only rounds) and the full height the bottom-up y
    // of mode 0 is counted from.
    RoiAlignRule roi;
    bool roiRulesEveryMode = false;
    bool mirrorEveryMode = false;
    bool bottomUp = true; // the sensor of mode 0 counts its rows from the bottom
    // No sensor window: every frame is the readout's whole, whatever region is asked for.
    bool wholeFrame = false;
    // The speed level of the default parameter set.
    std::uint16_t defaultParamsSpeed = 1;
};

// A member's record sized: its name, its `count` readouts (one row each), its frame buffer and
// its largest frame.
inline IspConstants SizedConstants(const char* name, const ModelResolutionEntry* res, std::uint32_t count,
                                   std::uint32_t frameBuffer, std::uint32_t width, std::uint32_t height)
{
    IspConstants i;
    sonycmos::ModelConstants& c = i.model;
    c.name = name;
    c.resolutions = res;
    c.resolutionCount = count;
    c.resolutionRows = count;
    c.frameBufferSize = frameBuffer;
    c.maxWidth = width;
    c.maxHeight = height;
    return i;
}

} // namespace isp

// Microseconds from the camera's ticks at `divisorMHz`, through unsigned conversions.
std::uint64_t IspTicksToMicroseconds(std::uint64_t ticks, double divisorMHz);

// The ISP parts of a member on any Sony-CMOS base: the open with the firmware word, the ISP
// start, the frame read with the ISP trailer, the temperature law, QueryParam and the
// helper's answers. A member whose sensor is one of the Sony-CMOS models' takes that model's
// class as `Base` and keeps its sensor bodies; the others take the family layer below.
template <class Base> class CIspOn : public Base {
public:
    // `rest`: the base's constructor arguments after its constants record.
    template <class... Rest>
    explicit CIspOn(const isp::IspConstants& constants, Rest&&... rest)
        : Base(constants.model, std::forward<Rest>(rest)...), isp_(constants)
    {
    }

    const isp::IspConstants& Isp() const { return isp_; }

    // ---- transport ----
    HRESULT GetTemperature(std::int16_t* tenths) override;
    HRESULT GetFpgaVersion(std::uint16_t* version) override { return this->Sensor().ReadFpgaVersionWord(version); }
    // By the resolution index it is given.
    int QueryParam(int index) override { return isp_.queryParam[index == 1 ? 1 : 0]; }
    // The bridge's own answers: no fan, cooler or FPGA thermometer on these cameras.
    HRESULT put_FanHw(std::uint16_t level) override { return PLHlperBase::put_FanHw(level); }
    HRESULT put_TecHw(bool on) override { return PLHlperBase::put_TecHw(on); }
    HRESULT put_TecTargetHw(std::int32_t tenths) override { return PLHlperBase::put_TecTargetHw(tenths); }

    // ---- pipeline helper ----
    bool OpenDevice() override { return OpenDeviceIspA(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool packed) override { PutPackedFlagFpga(packed); }
    void get_DefaultParams(ParameterSet* record) override { this->DefaultParams(record, isp_.defaultParamsSpeed, 0); }

    // ---- the shared bodies ----
    // Identity poll 100 ms apart for 2000 ms, firmware word, revision byte; a poll that
    // never matches closes the transport again.
    bool OpenDeviceIspA()
    {
        sonycmos::OpenPoll poll;
        poll.identity = isp_.model.fpgaId;
        poll.preReadMs = 100;
        poll.intervalMs = 0;
        poll.timeoutMs = 2000;
        poll.fromOpen = true;
        return this->OpenDevicePoll(poll);
    }
    bool InFirmwareWindow() const
    {
        return isp_.keepsFirmwareWord && firmwareWord >= isp_.firmwareLow && firmwareWord <= isp_.firmwareHigh;
    }
    // IspEn, IspEnGamma, the Bayer and demosaic codes and the ISP start word as the firmware
    // allows.
    void StartIsp()
    {
        typename Base::Hold hold(*this);
        const bool fresh = InFirmwareWindow();
        IspEnable();
        IspCodes(fresh ? isp_.start.bayerNew : isp_.start.bayerOld,
                 fresh ? isp_.start.debayerNew : isp_.start.debayerOld);
        StartWord();
    }
    // The ISP start word, when the firmware lies in the window and the model writes it.
    void StartWord()
    {
        if (InFirmwareWindow() && isp_.start.startWord) this->F(isp::kRegIspStart, 1);
    }
    // Its parts: the ISP and its gamma switched on (traced), and one pair of codes.
    void IspEnable()
    {
        typename Base::Hold hold(*this);
        isp::EnableIsp(*this);
    }
    void IspCodes(std::uint16_t bayer, std::uint16_t debayer) { isp::IspCodes(*this, bayer, debayer); }
    // The packed-mode hooks: the byte given, or the state the flags and pixel format give.
    void PutPackedFlagFpga(bool packed) { this->SetHbdTransfer(packed); }
    void SetPackedModeIsp() { this->SetHbdTransfer(this->Hbd()); }

    std::uint16_t firmwareWord = 0xFFFF;

protected:
    // The firmware word (when the model keeps one) and the revision byte, read once the
    // identity answered.
    void OnIdentityAnswered() override
    {
        // A failed read keeps the word: old-firmware codes, no start, the short trailer.
        if (isp_.keepsFirmwareWord) this->Commands().bFX2ReadFPGAV2(isp::kRegFirmware, &firmwareWord);
        this->firmwareRevision_ = this->Commands().ReadFirmwareRevision();
    }
    bool Packed() const { return this->Hbd(); }

    isp::IspConstants isp_;
};

template <class Base> HRESULT CIspOn<Base>::GetTemperature(std::int16_t* tenths)
{
    switch (isp_.temperature) {
    case isp::TemperatureLaw::A:
        return this->Sensor().template ReadSensorTemperature<float>(tenths, 0x121E);
    case isp::TemperatureLaw::C:
        return this->Sensor().template ReadSensorTemperature<double>(tenths, 0x121E);
    case isp::TemperatureLaw::B: {
        const float degrees = this->Commands().ReadTemperature();
        if (degrees >= 2147483648.0f) return E_FAIL;
        if (tenths) *tenths = static_cast<std::int16_t>(degrees * 10.0f);
        return S_OK;
    }
    case isp::TemperatureLaw::None:
        break;
    }
    return CEzusb::GetTemperature(tenths);
}

template <class Base>
std::int32_t CIspOn<Base>::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                     HANDLE stopEvent, bool)
{
    // A model without a sensor window reads its readout whole, whatever region it is given.
    const auto shape = Base::ShapeOfRead(node, width, height, isp_.wholeFrame ? nullptr : rect);
    const isp::Trailer& t = isp_.trailer;
    const bool parse = t.always || InFirmwareWindow();
    const std::uint32_t size =
        shape.width * shape.height * shape.bytesPerSample + t.baseBytes + (parse && !t.always ? t.windowExtra : 0);
    const std::int32_t r = this->ReadFrameBytes(node, size, stopEvent);
    if (r != 1 || !parse) return r;
    // Read in place from the end of the transfer: no copy of the frame.
    const std::uint8_t* end = node->buffer + size;
    std::uint64_t ticks = 0;
    std::uint32_t sequence = 0;
    std::memcpy(&ticks, end - t.ticksFromEnd, sizeof ticks);
    std::memcpy(&sequence, end - t.sequenceFromEnd, sizeof sequence);
    node->flags = 3;
    node->sequence = sequence;
    node->timestamp = IspTicksToMicroseconds(ticks, isp_.tickDivisor);
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("seq = %u, ts = %llu", sequence, static_cast<unsigned long long>(node->timestamp));
    return r;
}

// The family layer of the members whose sensor bodies are the family's own: the speed,
// exposure, window and mode-switch mechanics over the hardware members below.
class CIspFamily : public CIspOn<CSonyCmosModel> {
public:
    CIspFamily(const isp::IspConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);

    // ---- the camera slots ----
    bool ApplyResolution(unsigned index) override;
    void StopSensor() override { StopSensorFpgaPortA(); }

    // ---- transport ----
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;

    // ---- pipeline helper ----
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainFpgaPortDb(percent); }

    // ---- the shared bodies ----
    // The readout-mode switch: nothing for the current mode; else the run stopped, the sensor
    // in standby, `program` run, standby off and the run released, with the model's pauses.
    template <class Program> void SwitchMode(unsigned index, Program&& program, std::uint32_t firstPauseMs = 0)
    {
        Hold hold(*this);
        if (index == readoutMode) return;
        readoutMode = index;
        F(sonycmos::kRegRun, 0);
        if (firstPauseMs) Wait(firstPauseMs);
        F(sonycmos::kRegRun, 0);
        S(2, 0x00, 0x01);
        program();
        S(2, 0x00, 0x00);
        if (firstPauseMs) {
            Wait(25);
            F(sonycmos::kRegRun, 0);
            Wait(firstPauseMs);
        } else {
            Wait(30);
            F(sonycmos::kRegRun, 0);
        }
        F(sonycmos::kRegRun, sonycmos::kFreeRun);
    }
    HRESULT PutGainFpgaPortDb(std::uint16_t percent)
    {
        return Sensor().SetGainTenthDb(percent, {2, 0x08, 4, 0x04, 0x01});
    }
    // 0x0A00 = 0, the sensor to standby, the transport closed.
    void StopSensorFpgaPortA();
    // The reference sensor's stop over I2C: 0x0A00 = 0 twice, 0x3009 = 1, 20 ms, the close.
    void StopSensorIsp07();
    // Line length by speed through the model's table, stored and written to 0x8000.
    void SetLineLengthIsp(std::uint16_t speed);
    // The line-length rule of the 3840 x 2160 models: cells [speed][mode] with the timing bit
    // (only the whole-array readout's doubled in the packed state) and without it (doubled in
    // the packed state), `other` for any other speed.
    std::uint32_t LineLengthModeZeroPacked(std::uint16_t speed, const std::uint32_t (&withBit6)[3][2],
                                           const std::uint32_t (&withoutBit6)[3][2], std::uint32_t other) const;

    // ---- what a member supplies ----
    virtual std::uint32_t LineLengthIsp(std::uint16_t speed) const = 0;
    // The frame length a short exposure keeps in the current mode.
    virtual std::uint32_t ShortestFrame() const = 0;
    // The sensor bring-up before the ISP start (the pipeline is set for the index).
    virtual void InitSensor() = 0;
    // The window writer: (width, height, x, y) in sensor pixels of the mode.
    virtual void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) = 0;

    // The hardware members.
    std::uint32_t readoutMode = 0;
    std::uint32_t lineLength = 0;
    std::uint32_t windowHeight = 0;

protected:
    // The model's FPGA 0x0200 word at bring-up.
    void WritePackedState() { F(sonycmos::kRegHbd, Packed() ? 1 : 0); }
    // The FPGA window words and the speed forced (the end of every window writer).
    void WriteFpgaWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // A 16-bit value to two I2C sensor registers, low byte first.
    void I2cPair(std::uint16_t reg, unsigned v)
    {
        I(reg, static_cast<std::uint8_t>(v & 0xFF));
        I(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    // A list of sensor-port words in order.
    void WritePort(std::span<const sonycmos::PortWord> words)
    {
        for (const sonycmos::PortWord& w : words) S(w.page, w.reg, w.value);
    }
};
