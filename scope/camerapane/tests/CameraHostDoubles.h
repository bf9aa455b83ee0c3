// What the camera module's tests put in the application's place: the side bar's host, the
// live-stack services and the trigger watchdog's clock, each recording what it was asked.
// A fixture holds one; the references are put back when it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/tests/QuietApplication.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraTriggerDlg.h"
#include "camerapane/LiveStackEngine.h"

class CameraHostDoubles : public CameraPaneHost, public LiveStackHost, public TriggerClock {
public:
    struct PreferencesCall {
        wxWindow* parent;
        int captureFormat;
        int startPage;
    };

    void OpenPreferences(wxWindow* mainFrame, int captureFormat, int startPage) override
    {
        preferences.push_back({mainFrame, captureFormat, startPage});
    }
    std::shared_ptr<LiveStackEngine> MakeEngine(int mode, int type, LiveStackResultFn result, void* context) override
    {
        return makeEngine ? makeEngine(mode, type, result, context) : nullptr;
    }
    bool StartWorker(std::thread& thread, std::function<void()> body) override
    {
        if (!workerStarts) return false;
        try {
            thread = std::thread(std::move(body));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    std::uint32_t Milliseconds() override { return tick ? tick() : GetTickCount(); }

    std::vector<PreferencesCall> preferences;
    // No factory: this program cannot stack.
    std::function<std::shared_ptr<LiveStackEngine>(int, int, LiveStackResultFn, void*)> makeEngine;
    bool workerStarts = true;
    // Empty: the system's tick count.
    std::function<std::uint32_t()> tick;

private:
    win::HostRef<CameraPaneHost>::Scoped m_pane{TheCameraPaneHost, this};
    win::HostRef<LiveStackHost>::Scoped m_stack{TheLiveStackHost, this};
    win::HostRef<TriggerClock>::Scoped m_clock{TheTriggerClock, this};
};
