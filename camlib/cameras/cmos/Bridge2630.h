// What the four models on the 2630 bridge share: the bridge's register set-up, the bridge
// window that goes with every sensor window, the open with its chip probe, and the frame
// read. The sensor programming is the models'.
#pragma once

#include "cmos/CmosScheme.h"

// The bridge window: output size and start, line and frame totals, timing and control words.
struct BridgeWindow2630 {
    std::uint16_t w[13];
};

namespace cmos {
// The open of one 2630 model: its preparation before the set-up and its chip probe.
struct Open2630 {
    std::uint32_t pauseBefore = 0; // before the system-init command
    int systemInit = -1;           // -1: none
    std::uint32_t pauseAfter = 0;
    bool probe = true; // false: open once the set-up is written
    std::uint32_t probePauseMs = 100;
    std::uint8_t chipHigh = 0; // expected high byte of sensor register 0
    std::uint32_t probeLimitMs = 2000;
};
} // namespace cmos

class CBridge2630Model : public CCmos2630Model {
public:
    using CCmos2630Model::CCmos2630Model;

    // The 42 set-up writes; write 33 sends `write33` (0 on the 3.1 MP model, else 1).
    void InitBridge2630();
    // The window record as bridge writes, then the frame-size request; its result.
    BOOL SetBridgeWindow2630(const BridgeWindow2630& record);
    // One bridge register write (request 0x51, not scrambled; its result is not examined).
    void BridgeWrite(std::uint16_t reg, std::uint8_t value);

    // The open: preparation, set-up, probe; a failed probe closes the transport.
    bool OpenDevice2630(const cmos::Open2630& plan);
    // A frame in requests of `requestBytes`; `fullFrame`: width × height whatever the rectangle.
    std::int32_t ReadFrame2630(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                               HANDLE stopEvent, std::uint32_t requestBytes, bool fullFrame);

protected:
    std::uint8_t write33_ = 1;
};
