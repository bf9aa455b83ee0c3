// The application object: start-up, the settings the rest of the program reads, the
// capture-device list, shutdown.
//
// The state and the two roads live in ScopeAppState, so a test can run start-up and
// shutdown on its own instance (with doubles of the outside layers in ShellOuter()) while
// the test program's own wxApp stays the wx application. CScopeApp is that state plus wxApp.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/AppStartup.h"
#include "shell/ShellSettings.h"
#include "win/Profile.h"

class CMainFrame;
class CRecentFileListEx;
class CSplashWnd;

class ScopeAppState {
public:
    ScopeAppState();
    virtual ~ScopeAppState();
    ScopeAppState(const ScopeAppState&) = delete;
    ScopeAppState& operator=(const ScopeAppState&) = delete;

    // The start-up road. `args` are the program's arguments after its name. Ends the process
    // (through ShellOuter().exit) instead of failing.
    void InitInstance(const std::vector<std::wstring>& args);
    // The shutdown road; returns the exit code.
    int ExitInstance();

    bool EnumerateDevices();
    void ApplyUiStyle(int style);
    bool SaveAllModified();

    win::Profile& Profile() { return m_profile; }
    const win::Profile& Profile() const { return m_profile; }
    const InstallationSettings& Installation() const { return m_install; }
    InstallationSettings& Installation() { return m_install; }
    ScopeSettings& Settings() { return m_settings; }
    const std::wstring& ProductName() const { return m_productName; }
    const std::wstring& MakerNameText() const { return m_makerName; }
    const std::wstring& VersionText() const { return m_versionText; }
    CMainFrame* MainFrame() const { return m_mainFrame; }
    void SetMainFrame(CMainFrame* frame) { m_mainFrame = frame; }
    CaptureDeviceEntry* DeviceList() const { return m_devices; }
    CRecentFileListEx* RecentFiles() const { return m_recentFiles.get(); }
    const std::vector<std::wstring>& Targets() const { return m_targets; }
    int MagnificationIndex() const { return m_magnificationIndex; }
    CSplashWnd* Splash() const;

private:
    void CloseSplashIfDue();
    void CreateMainFrame();

    InstallationSettings m_install;
    ScopeSettings m_settings;
    win::Profile m_profile;
    std::wstring m_productName;
    std::wstring m_makerName;
    std::wstring m_versionText;
    void* m_cameraLibrary = nullptr;
    void* m_networkLibrary = nullptr;
    CMainFrame* m_mainFrame = nullptr;
    CaptureDeviceEntry* m_devices = nullptr;
    std::unique_ptr<CRecentFileListEx> m_recentFiles;
    std::vector<std::wstring> m_targets;
    int m_magnificationIndex = -1;
    bool m_fftwThreads = false;
};

// The running application's state (the program's CScopeApp, or a test's instance).
extern ScopeAppState* TheScopeApp;

class CScopeApp : public wxApp, public ScopeAppState {
public:
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    // The file to open may follow the options; start-up decides what to do with it.
    void OnInitCmdLine(wxCmdLineParser& parser) override;

    // Closes the main frame (a SIGTERM asks for it).
    void OnTerminateSignal();
};

wxDECLARE_APP(CScopeApp);

// The host callback of the measurement module's layer events.
std::intptr_t LayerEventHostHook(int kind, wxWindow* view, void* argument);
// Posts WMU_PROGRESS (value, 0) to the window when it still exists.
void PostProgress(wxWindow* window, int value);
// What a second start asks of the first: its frame restored and in front.
void RaiseMainFrame(CMainFrame* frame);
int Pow2(int n);
std::uint64_t Pow10U64(int n);
extern const wchar_t* const ViewDragFormat;
