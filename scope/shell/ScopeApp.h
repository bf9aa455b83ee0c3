// The application object: start-up, the settings the rest of the program reads, the
// capture-device list, shutdown.
//
// The state and the two roads live in ScopeAppState, so a test can run start-up and
// shutdown on its own instance (with doubles of the outside layers, StartupHosts.h) while
// the test program's own wxApp stays the wx application. CScopeApp is that state plus wxApp.
#pragma once

#include <wx/app.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AppHost.h"
#include "dialogs/CaptureNaming.h"
#include "shell/AppStartup.h"
#include "shell/ShellSettings.h"
#include "win/HostRef.h"
#include "win/Profile.h"

class CMainFrame;
class CRecentFileListEx;
class CSplashWnd;
class ShellInputFilter;

class ScopeAppState : public AppHost {
public:
    ScopeAppState();
    virtual ~ScopeAppState();
    ScopeAppState(const ScopeAppState&) = delete;
    ScopeAppState& operator=(const ScopeAppState&) = delete;

    // The start-up road. `args` are the program's arguments after its name. Ends the process
    // (through TheProcessHost->Exit) instead of failing.
    void InitInstance(const std::vector<std::wstring>& args);
    // The shutdown road; returns the exit code.
    int ExitInstance();

    // The opener of every road (command line, File Open, recent files, drops, the browser):
    // the frame that shows the path, or null.
    wxWindow* OpenFile(const std::wstring& path) override;
    // AppHost
    win::Profile& Profile() override { return m_profile; }
    wxAuiMDIParentFrame* MainWindow() override;
    wxWindow* CreateChildFrame(ChildFrameKind kind) override;
    void SetZoomText(int numerator, int denominator) override;
    void AddRecentFile(const std::wstring& path) override;
    int MagnificationIndex() const override { return m_magnificationIndex; }
    void SetMagnificationIndex(int index) { m_magnificationIndex = index; }
    std::wstring TitleExtTitle() const override { return m_settings.TitleExtTitle; }
    std::wstring TitleExtExt() const override { return m_settings.TitleExtExt; }
    int FilenameFormat() const override { return m_settings.FilenameFormat; }
    int AutoSubdir() const override { return m_settings.AutoSubdir; }
    int AutoastroSubdir() const override { return m_settings.AutoastroSubdir; }
    bool QuickSaveShowRenameDlg() const override { return m_settings.QuickSaveShowRenameDlg; }
    int AutoFoldersPane() const override { return m_settings.AutoFoldersPane; }
    LiveCameraSettings LiveCamera() const override
    {
        return LiveCameraSettings{m_settings.AeMaxExpTime, m_settings.AeMaxGain, m_settings.AutoExpoPolicy};
    }
    bool SequenceSavesToDisk() const override { return m_settings.SeqMode; }
    int SequenceFirstNumber() const override { return m_settings.SeqStartOn ? m_settings.SeqStart : 0; }
    bool DeviceStartFlags(const std::wstring& path, std::uint8_t out[5]) const override;
    void SetPaneText(int id, const std::wstring& text) override;
    std::wstring CaptureObjectName() const override { return m_settings.Target; }
    std::wstring CaptureImageType() const override;
    void SetCameraStateFlag(bool on, std::uint32_t bits) override;
    wxWindow* ActiveCameraFrame() const override;
    int StatusMode() const override;
    void SetPaneProgress(int id, int percent) override;
    bool FullScreenMode() const override;
    void SetFullScreenMode(bool on) override;

    bool EnumerateDevices();
    void ApplyUiStyle(int style);
    bool SaveAllModified();

    const win::Profile& Profile() const { return m_profile; }
    const InstallationSettings& Installation() const { return m_install; }
    InstallationSettings& Installation() { return m_install; }
    ScopeSettings& Settings() { return m_settings; }
    const std::wstring& ProductName() const { return m_productName; }
    const std::wstring& MakerNameText() const { return m_makerName; }
    const std::wstring& VersionText() const { return m_versionText; }
    // The main frame from the end of start-up until the frame goes; null before and after.
    CMainFrame* MainFrame() const { return m_mainFrame; }
    void SetMainFrame(CMainFrame* frame) { m_mainFrame = frame; }
    CaptureDeviceEntry* DeviceList() const { return m_devices; }
    CRecentFileListEx* RecentFiles() const { return m_recentFiles.get(); }
    const std::vector<std::wstring>& Targets() const { return m_targets; }
    void SetTargets(const std::vector<std::wstring>& targets) { m_targets = targets; }
    CSplashWnd* Splash() const;
    // The naming records of recordings and astronomy captures (folder caches, counter).
    RecordNamingSettings& RecordNaming() { return m_recordNaming; }
    AstroCaptureSettings& AstroCapture() { return m_astroCapture; }

private:
    void CloseSplashIfDue();
    // Tells the user what went wrong with the settings store since it last asked.
    void TellSettingsProblems();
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
    RecordNamingSettings m_recordNaming;
    AstroCaptureSettings m_astroCapture;
    bool m_fftwThreads = false;
    // Every event of the process passes the shell's filter first, from start-up on.
    std::unique_ptr<ShellInputFilter> m_inputFilter;
};

// The running application's state: the program's CScopeApp, set once at start-up (a test
// puts its own instance in place for its run).
extern win::HostRef<ScopeAppState> TheScopeApp;

// What the program hands its lower modules at start-up (their hosts), beside
// the outer layers and start-up steps; a test of the whole program calls it as start-up does.
void InstallProgramHosts();

class CScopeApp : public wxApp, public ScopeAppState {
public:
    bool OnInit() override;
    int OnExit() override;
    // The file to open may follow the options; start-up decides what to do with it.
    void OnInitCmdLine(wxCmdLineParser& parser) override;

    // Ends the dialogs that are up and closes the main frame (a SIGTERM asks for it).
    void OnTerminateSignal();

private:
    bool m_starting = false;    // inside start-up: the main frame is not ready to close
    bool m_terminating = false; // an end request came
    std::unique_ptr<wxTimer> m_terminateRetry;
};

wxDECLARE_APP(CScopeApp);

// The three hooks the file browser installs at its start: open a path through the main
// frame (FrameOpen), whether an extension's format is enabled, and its view becoming
// active (no undo list, no measurement target).
void BrowserOpenPath(const std::wstring& path);
int IsFormatEnabled(const wchar_t* extension);
void BrowserViewActivated();

// Posts WMU_PROGRESS (value, 0) to the window when it still exists.
void PostProgress(wxWindow* window, int value);

// The program's own end of start-up: its threads stopped, then the process ends with `code`.
void EndProgram(int code);
// One instance per user: true for the first; a second start wakes the first and answers false.
bool ClaimProgramInstance();
// What a second start asks of the first: its frame restored and in front.
void RaiseMainFrame(CMainFrame* frame);
int Pow2(int n);
std::uint64_t Pow10U64(int n);
extern const wchar_t* const ViewDragFormat;
