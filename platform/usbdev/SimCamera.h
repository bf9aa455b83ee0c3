// The simulated camera: a device model behind usbdev::Device that answers the vendor
// requests, register commands and information-block reads of the camera transport,
// records every request, and streams frames of the programmed geometry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "usbdev/Device.h"
#include "usbdev/SimScene.h"

namespace usbdev {

class SimCamera;

// What a frame looks like, as the profile reads it from the programmed registers.
struct SimFrameGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerSample = 1;
    // The significant bits of a two-byte sample: the depth the camera's deep transfer carries
    // (full is all of them set).
    std::uint32_t sampleBits = 12;
    // Two bytes a pixel of packed YUV, a chroma byte then a luma byte, as a sensor with its own
    // processor sends them: the luma is the 8-bit sample, the chroma 128 (grey).
    bool packedYuv = false;
    // Two-byte samples as the sensor sends them: little-endian words, or (set) the sample's
    // top eight bits first and its low four in the high half of the next byte.
    bool topBitsFirst = false;
    std::uint32_t trailerBytes = 0;
    // Bytes before the pixels (a framing word), filled by the profile's header writer.
    std::uint32_t headerBytes = 0;
    // Bayer order code of the mosaic (0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG); -1 mono.
    int bayer = 1;
    // Time from one frame to the next (pacing).
    std::uint32_t frameTimeUs = 10000;
    // Sensor position of the frame's first pixel: the test pattern is fixed to the sensor,
    // so a window shows the part of it under the window.
    std::uint32_t originX = 0, originY = 0;
    // Lines of zeros the frame starts with; the image moves down by as many and loses its
    // last lines (a late readout).
    std::uint32_t lateLines = 0;
    // Each row starts with its own row number (16 bits, high byte first in 8-bit rows), so a
    // reader sees where every row landed.
    bool rowNumbers = false;
    // Interlaced sensors send their rows as `sentFields` fields one after the other: field
    // `firstSentField` first (rows f, f + n, ...), then the next one modulo n. The frame's
    // image (ExpectedFrame) stays in row order.
    std::uint32_t sentFields = 1;
    std::uint32_t firstSentField = 0;

    bool operator==(const SimFrameGeometry&) const = default;
};

// The largest sample a frame of `geo` carries.
inline std::uint16_t SimFullSample(const SimFrameGeometry& geo)
{
    return geo.bytesPerSample == 2 && !geo.packedYuv ? static_cast<std::uint16_t>((1u << geo.sampleBits) - 1) : 255;
}

// The rows of a frame being sent, made on request (a frame is never held whole).
class SimFrameRows {
public:
    virtual ~SimFrameRows() = default;
    // Row y as sent; valid until the next call.
    virtual const std::uint8_t* Row(std::uint32_t y) const = 0;
};

// A thermoelectric cooler behind FPGA words: the host switches it and sets its target; the
// sensor's temperature and the cooler's drive follow in time (the clock of win/Clock.h).
struct SimCooler {
    std::uint16_t temperatureReg = 0x6000; // tenths of a degree Celsius, signed
    std::uint16_t powerReg = 0x7200;       // drive, 0..fullPower
    std::uint16_t targetReg = 0x2600;      // tenths of a degree Celsius, signed
    std::uint16_t onReg = 0x2700;          // non-zero: on
    std::uint16_t fullPower = 61;
    double ambient = 25.0; // degrees Celsius
    double maxDrop = 35.0; // the coldest it gets below ambient at full drive
    double rate = 0.5;     // degrees a second while it cools down or warms up
};

// Per-model behaviour. Model code adds profiles of its own with RegisterSimProfile.
struct SimProfile {
    std::string name = "sim";
    std::uint16_t vendorId = 0x0547;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t revisionByte = 60; // request 16
    std::uint8_t deviceFlag = 0;    // request 46
    // FPGA register file at power-up (identity at 0xFFFF, version 0xFEFF, revision 0x7200).
    std::map<std::uint16_t, std::uint16_t> fpga;
    // Request 12 answers the 32-bit big-endian register value (CCD bridges) instead of
    // the register word followed by the status bytes 8, 7.
    bool request12Wide = false;
    // The sensor port carries SPI addresses of a Sony sensor: its words are logged as SonySpi.
    bool sonySpiPort = false;
    // Request 13 carries masked words (the obscured write and the front-end high half).
    bool request13Masked = true;
    // After request 37 the sensor register `readyRegister` reads `readyValue` (request 39).
    std::uint16_t readyRegister = 0x3037;
    std::uint16_t readyValue = 7;
    // The bulk-in endpoint frames come on; 0: any.
    std::uint8_t bulkEndpoint = 0;
    // Frame rule; null: no frames.
    std::function<SimFrameGeometry(const SimCamera&)> frame;
    // Trailer writer: fills `trailer` behind the pixels of a frame (zeros when null).
    std::function<void(const SimCamera&, const SimFrameGeometry&, const SimFrameRows& rows, std::uint8_t* trailer)>
        writeTrailer;
    // Header writer: fills the `headerBytes` before the pixels (zeros when null).
    std::function<void(const SimCamera&, const SimFrameGeometry&, std::uint8_t* header)> writeHeader;
    // FPGA words the host cannot change: writes to them are logged and dropped.
    std::set<std::uint16_t> readOnlyFpga;
    // The cooler of a cooled model; its temperature and drive words read what it does.
    std::optional<SimCooler> cooler;
    // The 2630 bridge: the short tail of a frame is always followed by a zero-length block.
    bool bridge2630 = false;
    // The camera balances its mosaic itself: FPGA 0xFC00 switches it on, 0xD400, 0xD600 and
    // 0xD800 hold the red, green and blue gains (256 = 1.0); its sums are taken before it.
    bool ispWhiteBalance = false;
    // Request codes whose wValue and wIndex travel scrambled with the session word; null:
    // the transport's own rule (10, 11, 14, 38, 13 when masked, 8 unless 5 bytes long).
    std::function<bool(std::uint8_t request, std::uint16_t length)> scrambled;
    // Asked before the simulator's own decoders, with the fields unscrambled: the error of
    // a request the profile answers (kOk or a failure), or nothing to leave it to them.
    std::function<std::optional<std::uint32_t>(SimCamera&, bool in, std::uint8_t request, std::uint16_t value,
                                               std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                                               std::uint32_t* transferred)>
        firstRequest;
    // Frames flow while this answers true; null: while FPGA 0x0A00 is non-zero.
    std::function<bool(const SimCamera&)> running;
    // A gate in front of the run rule: while it answers false no frame starts (the run
    // rule, a frame count in 0x0A00 included, holds once it opens); null: always open.
    std::function<bool(const SimCamera&)> gate;
    // State of a profile layer, shared by its rules (the layer casts it back).
    std::shared_ptr<void> layer;
    // Further request codes of the model: return true when handled (stall otherwise).
    std::function<bool(SimCamera&, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::uint8_t* data, std::uint16_t length, std::uint32_t* transferred)>
        extraRequest;
    // Told, under the camera's lock, when a frame starts (a camera that counts its frames).
    std::function<void(SimCamera&)> frameStarted;
    // The pattern's level (0..1) from the profile's own exposure and gain registers; null: the
    // reference sensor's registers.
    std::function<double(const SimCamera&)> level;
    // Told, under the camera's lock, the length of the read a new frame starts on, before the
    // frame is made (a camera whose readout the host's transfer size shows).
    std::function<void(SimCamera&, std::uint32_t readLength)> frameRead;
    // The transfers a frame goes out in, made from its rows (fields with bytes that are not
    // image, zero-length transfers); a read ends with its transfer. Null: one run of rows.
    std::function<std::vector<std::vector<std::uint8_t>>(const SimCamera&, const SimFrameGeometry&,
                                                         const SimFrameRows&)>
        transfers;
};

// The reference Sony-CMOS model (0x1146/0x1147).
SimProfile ReferenceSimProfile(std::uint16_t productId = 0x1146);
// A CCD bridge that identifies as 0x9928 and takes 5-byte register writes.
SimProfile CcdTestSimProfile(std::uint16_t productId);
// Profile for a product id: a registered one, else a generic camera of that id.
SimProfile SimProfileFor(std::uint16_t productId);
void RegisterSimProfile(std::uint16_t productId, std::function<SimProfile()> make);

// Sensor: the 8-bit register file of the FPGA sensor port; SensorWord: 16-bit sensor
// registers written through the CMOS bridges' sensor request; Bridge: the 2630 bridge;
// SonySpi: the sensor-port words of a sensor programmed in its SPI address space (the
// address is page << 8 | register; the value is kept in the Sensor register file).
// Fx2Sensor: an 8-bit sensor register written by the FX2 controller's sensor request.
// CcdControl: a control register of the FPGA-clocked CCD cameras (request 13 with a status).
enum class SimSpace { Fpga, Sensor, FrontEnd, CcdRegister, Lut, SensorWord, Bridge, SonySpi, Fx2Sensor, CcdControl };

// One log line: a request as sent on the wire and unmasked, a decoded register write, or
// a device operation (pipe and port calls).
struct SimLogEntry {
    enum Kind { Request, Write, Operation } kind = Request;
    std::uint64_t timeMs = 0;
    // The thread that reached the device (tests tell the grabber's work from the caller's).
    std::thread::id thread = std::this_thread::get_id();
    // Request
    bool in = false;
    std::uint8_t request = 0;
    std::uint16_t wireValue = 0, wireIndex = 0; // as on the wire
    std::uint16_t value = 0, index = 0;         // unmasked
    std::vector<std::uint8_t> data;             // unmasked (out: as sent; in: as answered)
    bool stalled = false;
    // Write
    SimSpace space = SimSpace::Fpga;
    std::uint32_t reg = 0;
    std::uint32_t regValue = 0;
    // Operation
    std::string operation;
};

enum class SimReadFault { None, Timeout, Stall, NoDevice };

class SimCamera : public std::enable_shared_from_this<SimCamera> {
public:
    explicit SimCamera(SimProfile profile);
    ~SimCamera();

    const SimProfile& profile() const { return profile_; }
    std::uint16_t productId() const { return profile_.productId; }
    // Bus position used in device paths: "0-<serial>".
    unsigned serial() const { return serial_; }

    // A new handle; null (kErrDeviceGone) once unplugged.
    std::unique_ptr<Device> Open(std::uint32_t* error);
    int OpenHandles() const;

    // Plugging: unplug fails every later transfer with "device gone" and removes the
    // camera from enumeration; replug brings it back as a new device (old handles stay dead).
    void Unplug();
    void Replug();
    bool Plugged() const;
    // Unplugs once `reads` more bulk reads have completed.
    void UnplugAfterReads(int reads);
    // The raw bulk pipes (not the frame reads) answer nothing: a transfer ends with a
    // time-out when its time-out passes, never with INFINITE, or with "device gone" on unplug.
    void SilencePipes(bool silent);
    // Once unplugged, plugs itself in again at the `looks`-th look at the bus after that (an
    // enumeration), as a camera plugged back in while the program runs; 0: stays unplugged.
    void ReplugAfterLooks(int looks);
    // A look at the bus (SimBus::NoteLook).
    void NoteLook();

    // Faults.
    void FailReads(int count, SimReadFault fault);
    // The read `after` reads from now delivers `bytes` and the rest of the frame is lost.
    void TruncateRead(int after, std::uint32_t bytes);
    // The read `after` reads from now delivers `bytes`; the rest follows as another read.
    void SplitRead(int after, std::uint32_t bytes);
    void StallRequest(std::uint8_t request, bool stall);
    // Status byte other than 8 for a request code.
    void BadStatus(std::uint8_t request, bool bad);
    void ProbeNeverReady(bool never);
    // Port resets (the driver's device-failure recovery) fail.
    void FailPortReset(bool fail);
    // The next `count` pipe aborts leave the reads in flight running (a driver slow to
    // cancel): they complete with data once frames flow, or at a later abort.
    void IgnoreAborts(int count);
    void SensorNeverReady(bool never);
    void SetInfoBlock(std::vector<std::uint8_t> block);
    void CorruptInfoBlock();
    // Frames of exactly this many bytes, whatever the registers say (0: the profile's rule).
    void SetFixedFrameLength(std::uint32_t bytes);
    void SetPacing(bool on);
    // Noise on the pattern (on by default); off, every pixel is the pattern's own value.
    void SetNoise(bool on);
    // Streaming as FPGA 0x0A00 would set it: 0xFFFF free run, n frames, 0 off.
    void SetStreaming(std::uint16_t frames);
    // The picture frames show: the moving pattern (the default) or a scene.
    void SetScene(const SimScene& scene);
    SimScene Scene() const;

    // State.
    std::uint16_t Fpga(std::uint16_t reg) const;
    void SetFpga(std::uint16_t reg, std::uint16_t value);
    // Sets a word the host's writes then no longer change (a sensor reading such as the
    // temperature, which some models prime with dummy writes before reading).
    void SetReadOnlyFpga(std::uint16_t reg, std::uint16_t value);
    std::uint8_t Sensor(std::uint16_t reg) const;
    std::uint32_t CcdRegister(std::uint32_t reg) const;
    std::uint32_t FrontEnd(std::uint32_t reg) const;
    std::uint16_t SessionWord() const;
    bool St4PulseRunning() const;
    std::vector<std::uint8_t> Eeprom(std::uint32_t offset, std::uint32_t length) const;
    std::uint8_t Led() const;
    std::vector<std::uint16_t> Lut() const;
    SimFrameGeometry Geometry() const;
    std::uint32_t FrameLength() const;
    // Sums the trailer of the last frame carried (AE then AWB, red, green, blue).
    std::vector<std::uint64_t> LastTrailerSums() const;
    // Frames started so far; frame n (from 0) is the n-th one started.
    std::uint64_t FramesStarted() const;
    // Reads the host has waiting here for data no frame holds yet (a camera waiting for a
    // trigger); a camera that sends frames on its own fills a read at once.
    std::size_t ReadsWaitingForData() const;
    // The pixels of frame `frame` exactly as this camera sends (or sent) them, trailer left
    // out: what a model reading that frame must deliver. One of the last 1024 frames sent is
    // made with the geometry, origin and level it had; any other with the registers
    // programmed now. The noise setting is the current one. `geometry` receives the frame's.
    std::vector<std::uint8_t> ExpectedFrame(std::uint64_t frame, SimFrameGeometry* geometry = nullptr) const;
    // The geometry frame `frame` has in ExpectedFrame, without making the frame.
    SimFrameGeometry ExpectedGeometry(std::uint64_t frame) const;
    // The same frame made row by row as they are asked for: Row(y) is row y of ExpectedFrame's
    // image. A search rejects a wrong frame on its first rows and makes whole only the frame
    // that matches.
    std::unique_ptr<SimFrameRows> ExpectedRows(std::uint64_t frame, SimFrameGeometry* geometry = nullptr) const;

    // Log.
    std::vector<SimLogEntry> Log() const;
    std::vector<SimLogEntry> Requests() const;
    std::vector<SimLogEntry> Writes(SimSpace space) const;
    void ClearLog();
    // The log is kept while on (the default, for the tests that read it); off, nothing is
    // recorded and what was is dropped, so a camera a program streams from for hours keeps
    // no growing record.
    void SetLogging(bool on);

    // Device side, called by handles (public for handles of this file only).
    struct Handle;
    std::uint32_t DoControl(Handle& h, bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* data, std::uint16_t length, std::uint32_t* transferred);
    std::uint32_t DoSubmitRead(Handle& h, unsigned slot, void* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                               HANDLE done);
    std::uint32_t DoReadResult(Handle& h, unsigned slot, std::uint32_t* transferred);
    std::uint32_t DoOperation(Handle& h, const std::string& op);
    std::uint32_t DoAbort(Handle& h);
    std::uint32_t DoDescriptor(Handle& h, std::uint8_t descriptor[18]);
    std::uint32_t DoBulk(Handle& h, std::uint8_t pipe, void* data, std::uint32_t length, std::uint32_t* transferred,
                         std::uint32_t timeoutMs);
    bool HandleDead(const Handle& h) const;
    void HandleClosed(Handle& h);

    // Register writes decoded by the request handler (profiles use these too).
    void WriteFpgaLocked(std::uint16_t reg, std::uint16_t value);
    void WriteSensorLocked(std::uint16_t reg, std::uint8_t value);
    void LogWriteLocked(SimSpace space, std::uint32_t reg, std::uint32_t value);

    // Hands reads that wait for data the frames that flow now (after a run-state change).
    void WakeWaitingReadsLocked();
    // Drops the rest of the frame being sent (the bridge stopped its output).
    void AbortFrameLocked();
    // Runs `f` under the camera's lock (a test changing a profile layer's state).
    void WithLock(const std::function<void()>& f);

    // Register reads for profile rules, which run with the camera's lock held.
    std::uint16_t FpgaLocked(std::uint16_t reg) const;
    std::uint8_t SensorLocked(std::uint16_t reg) const;
    std::uint16_t SessionWordLocked() const;

    struct Impl;

private:
    SimProfile profile_;
    unsigned serial_;
    std::unique_ptr<Impl> impl_;
};

// The simulated bus: every plugged camera of the process.
class SimBus {
public:
    static SimBus& Instance();
    std::shared_ptr<SimCamera> Plug(SimProfile profile);
    std::shared_ptr<SimCamera> PlugProduct(std::uint16_t productId) { return Plug(SimProfileFor(productId)); }
    // Cameras plugged in now, in plug order.
    std::vector<std::shared_ptr<SimCamera>> Present() const;
    // Unplugs and forgets every camera.
    void Clear();
    // Someone looks at the bus (an enumeration): cameras waiting to be plugged in again count it.
    void NoteLook();

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<SimCamera>> cameras_;
};

} // namespace usbdev
