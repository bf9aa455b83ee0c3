// The timers of a camera frame: 62 keep-awake, 63 slider, 64 status, 65 temperature, and the
// series' 3 (auto capture) and 66 (between batch recordings). Each is made on its first start;
// every tick goes to the frame's OnFrameTimer. Other ids are not timers of the frame.
#pragma once

#include <array>
#include <memory>

class CScopeFrame;
class wxTimer;

class CFrameTimers {
public:
    explicit CFrameTimers(CScopeFrame& frame);
    ~CFrameTimers();
    CFrameTimers(const CFrameTimers&) = delete;
    CFrameTimers& operator=(const CFrameTimers&) = delete;

    void Start(int id, int ms);
    void Stop(int id);
    void StopAll();
    bool Running(int id) const;

private:
    CScopeFrame& m_frame;
    std::array<std::unique_ptr<wxTimer>, 6> m_timers; // 62..65, 3, 66
};
