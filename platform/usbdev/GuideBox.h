// The HID guide box of the stand-alone ST4 guider: report 3 starts a pulse, report 5
// reads whether one runs. A hidapi back end and a simulated box.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace usbdev {

class GuideBox {
public:
    virtual ~GuideBox() = default;
    // Sends an output report (byte 0 the report id); true when all bytes went out.
    virtual bool WriteReport(const std::uint8_t* report, std::size_t length) = 0;
    // Reads an input report (byte 0 set to the report id first); bytes read, or -1.
    virtual int ReadInputReport(std::uint8_t* report, std::size_t length) = 0;
};

// "\\?\usb#vid_10c4&pid_82cd#<where>#{05476310-...}" of each box present (simulated first).
std::vector<std::string> GuideBoxPaths();
std::unique_ptr<GuideBox> OpenGuideBox(const std::string& path);

class SimGuideBox {
public:
    explicit SimGuideBox(unsigned serial);
    unsigned serial() const { return serial_; }
    void Unplug();
    bool Plugged() const;
    int OpenHandles() const;
    std::vector<std::vector<std::uint8_t>> Reports() const;
    void ClearReports();
    // Overrides byte 1 of the input report (-1: follow the pulses); `failInput` makes
    // input reports fail, `shortInput` answers one byte only.
    void SetInputByte(int value);
    void FailInput(bool fail);
    void ShortInput(bool shortReport);

    struct State;
    std::shared_ptr<State> state() const { return state_; }

private:
    unsigned serial_;
    std::shared_ptr<State> state_;
};

class SimGuideBoxBus {
public:
    static SimGuideBoxBus& Instance();
    std::shared_ptr<SimGuideBox> Plug();
    std::vector<std::shared_ptr<SimGuideBox>> Present() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<SimGuideBox>> boxes_;
};

} // namespace usbdev
