// Process-wide state of Strovid: what strovid_init was given, the settings it keeps and the
// sessions that are open.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "strovid/Strovid.h"

namespace strovid {

class Session;
class CameraLibrary;

struct Globals {
    std::mutex lock;
    bool initialised = false;
    UINT msgCameraEvent = 1128;
    UINT msgLiveLayout = 1131;
    UINT msgCaptureState = 1126;
    UINT msgCorrectionProgress = 1127;
    UINT msgNewFrame = 2124;
    UINT msgDevicesChanged = 1164;
    HWND mainFrame = nullptr;
    bool astronomy = false;
    bool rgbGain = false;
    bool networkCameras = false;
    std::wstring maker = L"Brennomar";
    std::wstring product = L"Pellimo";
    std::wstring version;
    std::wstring cameraLibraryName;
    std::wstring sdkPrefix = L"Zarvix";
    std::wstring networkLibraryName;
    std::set<Session*> sessions;

    // Persisted (strovid settings key).
    std::atomic<int> factoryMode{0};
    std::atomic<int> frameRateLimit{0};
    std::atomic<int> bitrateBaseline{100};
};

Globals& G();

// The settings key, Software\<maker>\<product>\strovid.
std::wstring SettingsKey();
int ReadSettingInt(const wchar_t* name, int fallback, int minimum, int maximum);
void WriteSettingInt(const wchar_t* name, int value);
std::wstring ReadSettingText(const wchar_t* name, const std::wstring& fallback);
void WriteSettingText(const wchar_t* name, const std::wstring& value);

// Messages to windows: any thread. False when the window is gone.
bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs `work` on the user-interface thread later (posted); false when wx is not running.
bool RunOnUi(std::function<void()> work);
// Runs the window's handler of the message now (user-interface thread only; the caller knows
// the window lives).
void SendNow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the window to repaint (user-interface thread only; the caller knows it lives).
void RefreshWindow(HWND window);
// Whether a refresh of the window paints it: it is shown, and so are its parents (user-interface
// thread only; the caller knows it lives).
bool ShownOnScreen(HWND window);
// Runs `gone` when the window is destroyed (user-interface thread; null windows are ignored).
void WatchForDestroy(HWND window, std::function<void()> gone);
// One translated error box for a recording that could not be written (UI thread).
void ShowRecordingError(HWND parent);
// A module of the program that could not be loaded: `why` names its file and the reasons.
void ShowModuleMissing(HWND parent, const std::string& why);

} // namespace strovid
