// A start-up road with doubles of every outside layer: each double records its call in the
// one log the road's own steps are recorded in, and exit ends the road by throwing.
#pragma once

#include <wx/app.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraPane.h"
#include "graviel/Graviel.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/EdfJob.h"
#include "shell/FoldersPane.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewServices.h"
#include "strovid/Strovid.h"
#include "ui/testing/GuiTest.h"
#include "view/tests/ScriptedViewServices.h"
#include "win/Registry.h"

struct StartupExit {
    int code;
};

struct StrovidInitCall {
    std::wstring maker, product, version, cameraLibrary, sdkPrefix, networkLibrary;
    UINT messages[5];
    int networkCameras, astronomy;
    HWND frame;
    UINT devicesChanged;
    int reserved, direct2d, rgbGain;
};

namespace shelltest {

// The views' services are the application's own, as start-up hands them down; a test scripts
// a function with a forwarding viewtest::ScriptedViewServices.
inline const bool ViewServicesInstalled = (InstallViewServices(), true);
using viewtest::ScriptedViewServices;
using viewtest::ViewServiceSlots;

// The texts the camera pane's device group shows (its spacers left out).
inline std::vector<wxString> ListedDevices(CMainFrame* frame)
{
    std::vector<wxString> names;
    CCameraPane* pane = frame->CameraPane();
    for (int t = 0; pane && t < pane->GetTaskCount(0); ++t)
        if (!pane->GetTaskText(0, t).empty()) names.push_back(pane->GetTaskText(0, t));
    return names;
}

inline std::vector<std::string> Log;
inline std::vector<StrovidInitCall> StrovidInits;
inline std::vector<std::wstring> Opened;
inline std::uint32_t PriFlagValue = 0xFFFF, PriFlagMask = 0xFFFF;
inline std::vector<StrovidDeviceInfo> FakeDevices;
inline bool FakeDevicesPresent = false;
inline std::vector<const wchar_t*> EnumPatterns;
inline std::string MissingLibrary;
inline std::uint32_t Tick = 100000;

inline std::uint32_t FakePriFlag(std::uint32_t value, std::uint32_t mask)
{
    Log.push_back("Quennet_PriFlag");
    PriFlagValue = value;
    PriFlagMask = mask;
    return value;
}

inline StrovidDeviceInfo* FakeEnum(const wchar_t* pattern)
{
    Log.push_back("strovid_enum_device");
    EnumPatterns.push_back(pattern);
    if (!FakeDevicesPresent) return nullptr;
    auto* copy = new StrovidDeviceInfo[FakeDevices.size() + 1];
    for (std::size_t i = 0; i < FakeDevices.size(); ++i) copy[i] = FakeDevices[i];
    copy[FakeDevices.size()] = StrovidDeviceInfo{nullptr, nullptr, 0};
    return copy;
}

inline void FakeFree(StrovidDeviceInfo* list)
{
    Log.push_back("strovid_free_dsvi");
    delete[] list;
}

inline const GravielExtFmt FakeExtFmt[] = {{"bmp", 1}, {"jpg", 2}, {"tif", 3}, {nullptr, 0}};
inline const GravielFmtInfo FakeFmtInfo[] = {
    {1, "BMP", "Windows bitmap", 0}, {2, "JPG", "JPEG", 0}, {3, "TIF", "TIFF", 0}};

// Installs the doubles and the hooks; the destructor puts the real layers back.
class OuterDoubles {
public:
    OuterDoubles()
    {
        Log.clear();
        StrovidInits.clear();
        Opened.clear();
        EnumPatterns.clear();
        FakeDevices.clear();
        FakeDevicesPresent = false;
        MissingLibrary.clear();
        PriFlagValue = PriFlagMask = 0xFFFF;
        // Every test starts from an empty store.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        ShellOuterCalls& c = ShellOuter();
        c.exit = [](int code) {
            Log.push_back("exit");
            throw StartupExit{code};
        };
        c.claimInstance = [] { return true; };
        c.markerInit = [](HKEY__*, const wchar_t*, const wchar_t*) { Log.push_back("marker_init"); };
        c.markerFini = [] { Log.push_back("marker_fini"); };
        c.loadLibrary = [](const std::wstring& file) -> void* {
            const std::string name = wxString(file).ToStdString();
            Log.push_back("load " + name);
            return name == MissingLibrary ? nullptr : reinterpret_cast<void*>(0x1000);
        };
        c.findSymbol = [](void*, const char* name) -> void* {
            if (std::string(name) == "Quennet_PriFlag") return reinterpret_cast<void*>(&FakePriFlag);
            return nullptr;
        };
        c.fftwInitThreads = [](int) { Log.push_back("fftwf_init_threads"); };
        c.fftwCleanupThreads = [] { Log.push_back("fftwf_cleanup_threads"); };
        c.ioptInit = [](HKEY__*, const wchar_t*, const wchar_t*) { Log.push_back("iopt_init"); };
        c.ioptFini = [] { Log.push_back("iopt_fini"); };
        c.gravielExtFmt = [] {
            Log.push_back("Graviel_ExtFmt");
            return FakeExtFmt;
        };
        c.gravielGetFmtInfo = [](int f) -> const GravielFmtInfo* {
            return f >= 1 && f <= 3 ? &FakeFmtInfo[f - 1] : nullptr;
        };
        c.gravielGetExtFmt = [](const wchar_t* path) {
            const std::wstring p(path);
            return p.size() > 4 && p.substr(p.size() - 4) == L".jpg" ? 2 : 0;
        };
        c.strovidInit = [](HKEY__*, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                           const wchar_t* cam, const wchar_t* prefix, const wchar_t* net, UINT m1, UINT m2, UINT m3,
                           UINT m4, UINT m5, int netOn, int astro, HWND frame, UINT dev, int reserved, int d2d,
                           int rgb) {
            Log.push_back("strovid_init");
            StrovidInits.push_back({maker,
                                    product,
                                    version,
                                    cam,
                                    prefix,
                                    net,
                                    {m1, m2, m3, m4, m5},
                                    netOn,
                                    astro,
                                    frame,
                                    dev,
                                    reserved,
                                    d2d,
                                    rgb});
            return 0;
        };
        c.strovidFini = [] { Log.push_back("strovid_fini"); };
        c.physicalMemoryMiB = [] { return std::uint32_t{4096}; };
        c.processorCount = [] { return 4; };
        c.tickCount = [] { return Tick; };
        c.loadSplashPicture = [] { return static_cast<BITMAPINFOHEADER*>(nullptr); };
        DeviceEnumerator() = DeviceEnumCalls{&FakeEnum, &FakeFree};

        ShellHooks = ShellHookTable{};
        ShellHooks.CreateMetadataList = [] { Log.push_back("CreateMetadataList"); };
        ShellHooks.ReadGridFile = [](const std::filesystem::path&) {
            Log.push_back("ReadGridFile");
            return false;
        };
        ShellHooks.InitBrowser = [] { Log.push_back("InitBrowser"); };
        ShellHooks.InstallPdHostHooks = [] { Log.push_back("PdHostHooks"); };
        ShellHooks.LoadTargetFile = [](const std::filesystem::path&, std::vector<std::wstring>&) {
            Log.push_back("LoadTargetFile");
            return false;
        };
        ShellHooks.LoadMagnificationFile = [](const std::filesystem::path&) {
            Log.push_back("LoadMagnificationFile");
            return false;
        };
        ShellHooks.SaveMagnificationFile = [](const std::filesystem::path&) {
            Log.push_back("SaveMagnificationFile");
            return true;
        };
        ShellHooks.CreateUndoHistory = [] { Log.push_back("UndoHistory"); };
        ShellHooks.OpenFile = [](const std::wstring& path) {
            Log.push_back("OpenFile");
            Opened.push_back(path);
            return true;
        };
        ShellHooks.StopThumbnailLoader = [] { Log.push_back("StopThumbnailLoader"); };
        ShellHooks.WriteBrowserSettings = [] { Log.push_back("WriteBrowserSettings"); };
        ShellHooks.BmUpdateUpdate = [](const std::wstring&) { Log.push_back("bmupdate_update"); };
        ShellHooks.SetImageListTarget = [](wxWindow*, UINT) { Log.push_back("SetImageListTarget"); };
    }
    ~OuterDoubles()
    {
        ResetShellOuter();
        ShellHooks = ShellHookTable{};
        DeviceEnumerator() = DeviceEnumCalls{&strovid_enum_device, &strovid_free_dsvi};
        StartupRecorder = nullptr;
    }
};

// An application state that runs the road and always cleans up after itself.
class RoadRun {
public:
    explicit RoadRun(bool astronomy)
    {
        app = std::make_unique<ScopeAppState>();
        app->Installation().AstronomyMode = astronomy;
        StartupRecorder = [](const std::string& step) { Log.push_back(step); };
    }
    // False when the road ended through exit.
    bool Start(const std::vector<std::wstring>& args = {})
    {
        try {
            app->InitInstance(args);
            return true;
        } catch (const StartupExit& e) {
            exitCode = e.code;
            return false;
        }
    }
    int Exit()
    {
        exited = true;
        return app->ExitInstance();
    }
    ~RoadRun()
    {
        if (!exited && EdfJobThreadRunning()) StopEdfJobThread();
        if (CMainFrame* frame = app->MainFrame()) {
            frame->Destroy();
            wxTheApp->ProcessIdle();
        }
        app.reset();
        AstronomyMode = false;
    }
    std::unique_ptr<ScopeAppState> app;
    int exitCode = -1;
    bool exited = false;
};

// A menu command sent to a window as the menu sends it, and whether the window's update
// handlers enable it.
inline void SendCommand(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
}
inline bool Enabled(wxWindow* window, int id)
{
    wxUpdateUIEvent event(id);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
    return event.GetSetEnabled() && event.GetEnabled();
}

// A folder of its own under /tmp, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        char name[] = "/tmp/shelltest-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path path;
};

// Start-up with the browser's hooks: the main frame and its folders pane.
struct BrowserRoad {
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    CFoldersPane* pane = nullptr;
    // The loader thread lives for the process otherwise, and must not outlive it joinable.
    ~BrowserRoad() { StopThumbnailLoader(); }
    bool Start()
    {
        InstallBrowserShellHooks();
        run = std::make_unique<RoadRun>(false);
        if (!run->Start()) return false;
        main = run->app->MainFrame();
        pane = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr;
        return pane != nullptr;
    }
};

// The application data folder in a folder of the test's own while it lives.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const char* name)
        : m_previous(std::getenv("XDG_DATA_HOME")), m_keep(m_previous ? m_previous : ""),
          m_folder(std::filesystem::temp_directory_path() / (name + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        if (m_previous)
            ::setenv("XDG_DATA_HOME", m_keep.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_folder);
    }

private:
    const char* m_previous;
    std::string m_keep;
    std::filesystem::path m_folder;
};

} // namespace shelltest
