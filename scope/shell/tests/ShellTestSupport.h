// A start-up road with doubles of every outside layer: each double records its call in the
// one log the road's own steps are recorded in, and exit ends the road by throwing.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/ImageHelpers.h"
#include "app/tests/QuietApplication.h"
#include "camerapane/CameraPane.h"
#include "camerapane/LiveStackEngine.h"
#include "graviel/Graviel.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/EdfJob.h"
#include "shell/FoldersPane.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHosts.h"
#include "shell/ShellViewHosts.h"
#include "strovid/Strovid.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/tests/ScriptedViewHosts.h"
#include "win/Registry.h"

// Thrown by the exit double in place of ending the process. It unwinds InitInstance up to
// RoadRun::Start, which catches it and keeps the code.
struct StartupExit {
    int code;
};

// One recorded call of the camera library's start. The texts are copied into strings, so a record
// stays valid after the caller's buffers are gone, and each has to be a real text, not null. The
// recording double fills the struct by position, so the order of the fields must match the list
// there.
struct StrovidInitCall {
    std::wstring maker, product, version, cameraLibrary, sdkPrefix, networkLibrary;
    UINT messages[5];
    int networkCameras, astronomy;
    HWND frame;
    UINT devicesChanged;
    int reserved, direct2d, rgbGain;
};

namespace shelltest {

// Every host the program hands its modules, installed once for the run as start-up
// installs them; a test puts a double over one (HostRef::Scoped) and scripts a view host
// with a forwarding viewtest::ScriptedViewHosts.
class ProgramHostsEnvironment final : public ::testing::Environment {
public:
    // Google Test runs this once before the first test, so a double finds a host in place to cover
    // and to put back afterwards.
    void SetUp() override
    {
        InstallShellHosts();
        InstallProgramHosts();
    }
};
// An inline variable has one definition for the whole program, so the environment is registered
// once however many test sources include this header. Google Test takes ownership of the object,
// so nothing here deletes it.
inline ::testing::Environment* const ProgramHostsInstalled =
    ::testing::AddGlobalTestEnvironment(new ProgramHostsEnvironment);
using viewtest::ScriptedViewHosts;
using viewtest::ViewHostScripts;

// The texts the camera pane's device group shows (its spacers left out).
inline std::vector<wxString> ListedDevices(CMainFrame* frame)
{
    std::vector<wxString> names;
    CCameraPane* pane = frame->CameraPane();
    // Group 0 is the device group. Testing the pane in the loop's condition makes a frame without
    // a camera pane give an empty list.
    for (int t = 0; pane && t < pane->GetTaskCount(0); ++t)
        if (!pane->GetTaskText(0, t).empty()) names.push_back(pane->GetTaskText(0, t));
    return names;
}

// Shared by all test sources as inline variables. The doubles append to the log and OuterDoubles
// empties it when made, so a test compares only what happened since then.
inline std::vector<std::string> Log;
inline std::vector<StrovidInitCall> StrovidInits;
inline std::vector<std::wstring> Opened, OpenedVideos;
// Both stay at 0xFFFF until FakePriFlag stores the arguments it was called with. OuterDoubles sets
// them back to that for each test.
inline std::uint32_t PriFlagValue = 0xFFFF, PriFlagMask = 0xFFFF;
inline std::vector<StrovidDeviceInfo> FakeDevices;
// Kept apart from the list so that a test can tell two cases from each other: false makes FakeEnum
// return null, while true with no devices gives a list holding only its end mark.
inline bool FakeDevicesPresent = false;
// Holds the callers' pointers and no copies, so a pattern must still be alive when a test looks at
// it, as a string literal is.
inline std::vector<const wchar_t*> EnumPatterns;
// A load of exactly this file name answers null. The comparison is made on the narrow form of the
// name.
inline std::string MissingLibrary;
// The time the machine double reports. It moves only when a test changes it, and OuterDoubles does
// not reset it, so a new value carries over to later tests of the same run.
inline std::uint32_t Tick = 100000;

// Reached through the untyped address that the FindSymbol double returns, so the compiler cannot
// check this signature against the caller's. Change it only together with the type the caller
// casts to.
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
    // One element more than there are devices: two devices make an array of three, the last of
    // them the end mark. The array belongs to the caller, who gives it back through FakeFree.
    auto* copy = new StrovidDeviceInfo[FakeDevices.size() + 1];
    for (std::size_t i = 0; i < FakeDevices.size(); ++i) copy[i] = FakeDevices[i];
    // A reader walks the list until it meets the entry with null pointers, so this element must
    // stay last.
    copy[FakeDevices.size()] = StrovidDeviceInfo{nullptr, nullptr, 0};
    return copy;
}

inline void FakeFree(StrovidDeviceInfo* list)
{
    Log.push_back("strovid_free_dsvi");
    // Matches the new[] in FakeEnum. Deleting null does nothing, so the answer for no devices may
    // be passed here too.
    delete[] list;
}

// The extension table ends with a null name, by which a reader finds its end, so new rows go
// before it.
inline const GravielExtFmt FakeExtFmt[] = {{"bmp", 1}, {"jpg", 2}, {"tif", 3}, {nullptr, 0}};
// This table has no end mark and is looked up by format number minus one: format 2 is element 1,
// the JPEG row. Rows must stay in the order of their numbers, and the range check in OuterDoubles
// has to follow their count.
inline const GravielFmtInfo FakeFmtInfo[] = {
    {1, "BMP", "Windows bitmap", 0}, {2, "JPG", "JPEG", 0}, {3, "TIF", "TIFF", 0}};

// The outside layers as a test answers them: each call a function of the test's own (set by
// OuterDoubles to recording doubles; a test changes the ones it needs).
struct ProcessCalls {
    std::function<void(int code)> exit;
    std::function<bool()> claimInstance;
};
// Passes each call on without testing whether a function is set, so an empty one would throw
// std::bad_function_call. OuterDoubles fills the tables of all the outside layers for this reason;
// the doubles of the shell's steps further down do test.
class ProcessHostDouble final : public ProcessHost {
public:
    ProcessCalls on;
    void Exit(int code) override { on.exit(code); }
    bool ClaimInstance() override { return on.claimInstance(); }

private:
    // Declared after the function table, so it is made last and destroyed first: the host is given
    // back before the functions it would call are gone. The other doubles keep the same order.
    win::HostRef<ProcessHost>::Scoped m_scoped{TheProcessHost, this};
};

struct LibraryLoaderCalls {
    std::function<void*(const std::wstring& file)> loadLibrary;
    std::function<void*(void* module, const char* name)> findSymbol;
};
// The two calls work as a pair: what loadLibrary answers is later handed to findSymbol as its
// module. A test that changes one should keep the other able to take its value.
class LibraryLoaderHostDouble final : public LibraryLoaderHost {
public:
    LibraryLoaderCalls on;
    void* LoadModule(const std::wstring& file) override { return on.loadLibrary(file); }
    void* FindSymbol(void* module, const char* name) override { return on.findSymbol(module, name); }

private:
    win::HostRef<LibraryLoaderHost>::Scoped m_scoped{TheLibraryLoaderHost, this};
};

struct OutsideLibraryCalls {
    std::function<void(HKEY__*, const wchar_t*, const wchar_t*)> markerInit;
    std::function<void()> markerFini;
    std::function<void(HKEY__*, const wchar_t*, const wchar_t*)> ioptInit;
    std::function<void()> ioptFini;
    std::function<void(int threads)> fftwInitThreads;
    std::function<void()> fftwCleanupThreads;
    // The nineteen arguments are matched by position only, and many neighbours have the same type.
    // Two swapped ones would still compile, so this list, the forwarding override and the
    // recording lambda must change together.
    std::function<int(HKEY__*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                      const wchar_t*, UINT, UINT, UINT, UINT, UINT, int, int, HWND, UINT, int, int, int)>
        strovidInit;
    std::function<void()> strovidFini;
};
// Each start call has its closing counterpart, and both are forwarded, so a test can check from
// the log that what was started was also closed, and in which order.
class OutsideLibraryHostDouble final : public OutsideLibraryHost {
public:
    OutsideLibraryCalls on;
    void MarkerInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        on.markerInit(root, maker, product);
    }
    void MarkerFini() override { on.markerFini(); }
    void IoptInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        on.ioptInit(root, maker, product);
    }
    void IoptFini() override { on.ioptFini(); }
    void FftwInitThreads(int threads) override { on.fftwInitThreads(threads); }
    void FftwCleanupThreads() override { on.fftwCleanupThreads(); }
    int StrovidInit(HKEY__* root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                    const wchar_t* cameraLibrary, const wchar_t* prefix, const wchar_t* networkLibrary, UINT m1,
                    UINT m2, UINT m3, UINT m4, UINT m5, int network, int astronomy, HWND frame, UINT deviceMessage,
                    int reserved, int d2d, int rgbGain) override
    {
        return on.strovidInit(root, maker, product, version, cameraLibrary, prefix, networkLibrary, m1, m2, m3, m4, m5,
                              network, astronomy, frame, deviceMessage, reserved, d2d, rgbGain);
    }
    void StrovidFini() override { on.strovidFini(); }

private:
    win::HostRef<OutsideLibraryHost>::Scoped m_scoped{TheOutsideLibraryHost, this};
};

struct ImageFileCalls {
    std::function<const GravielExtFmt*()> gravielExtFmt;
    std::function<const GravielFmtInfo*(int)> gravielGetFmtInfo;
    std::function<int(const wchar_t*)> gravielGetExtFmt;
    std::function<BITMAPINFOHEADER*()> loadSplashPicture;
    std::function<bool(int)> needsCodecModule;
    std::function<void()> loadCodecsInBackground;
};
// The table's members are mostly named after the library's functions and not after the host's
// methods: FormatOfPath, for instance, ends in gravielGetExtFmt.
class ImageFileHostDouble final : public ImageFileHost {
public:
    ImageFileCalls on;
    const GravielExtFmt* ExtensionFormats() override { return on.gravielExtFmt(); }
    const GravielFmtInfo* FormatInfo(int format) override { return on.gravielGetFmtInfo(format); }
    int FormatOfPath(const wchar_t* path) override { return on.gravielGetExtFmt(path); }
    BITMAPINFOHEADER* LoadSplashPicture() override { return on.loadSplashPicture(); }
    bool NeedsCodecModule(int format) override { return on.needsCodecModule(format); }
    void LoadCodecsInBackground() override { on.loadCodecsInBackground(); }

private:
    win::HostRef<ImageFileHost>::Scoped m_scoped{TheImageFileHost, this};
};

struct MachineCalls {
    std::function<std::uint32_t()> physicalMemoryMiB;
    std::function<int()> processorCount;
    std::function<std::uint32_t()> tickCount;
};
// Memory, processors and clock come from the test, so code that chooses by them behaves the same
// on every machine that runs the tests.
class MachineHostDouble final : public MachineHost {
public:
    MachineCalls on;
    std::uint32_t PhysicalMemoryMiB() override { return on.physicalMemoryMiB(); }
    int ProcessorCount() override { return on.processorCount(); }
    std::uint32_t TickCount() override { return on.tickCount(); }

private:
    win::HostRef<MachineHost>::Scoped m_scoped{TheMachineHost, this};
};

// The shell's steps as a test runs them: each a function of the test's own; a step left empty
// is skipped (and answers false or nothing). Program() gives every step as the program
// carries it out.
inline void RunStep(const std::function<void()>& step)
{
    // Calling an empty std::function throws, so the test for one is what lets a test leave out
    // steps it has no interest in.
    if (step) step();
}

struct AppDataFileCalls {
    std::function<bool(const std::filesystem::path&)> ReadGridFile;
    std::function<void()> CreateMetadataList;
    std::function<bool(const std::filesystem::path&, std::vector<std::wstring>&)> LoadTargetFile;
    std::function<bool(const std::filesystem::path&)> LoadMagnificationFile, SaveMagnificationFile;
    std::function<std::vector<std::wstring>()> MagnificationNames;
    static AppDataFileCalls Program()
    {
        // Takes the program's own host directly and not through TheAppDataFileHost, which names
        // the double while one is in place; a step fetched that way would call itself. The lambdas
        // keep a reference, so the host must outlive the table. The Program functions of the other
        // tables follow the same pattern.
        AppDataFileHost& p = ProgramAppDataFileHost();
        AppDataFileCalls t;
        t.ReadGridFile = [&p](const std::filesystem::path& f) { return p.ReadGridFile(f); };
        t.CreateMetadataList = [&p] { p.CreateMetadataList(); };
        t.LoadTargetFile = [&p](const std::filesystem::path& f, std::vector<std::wstring>& targets) {
            return p.LoadTargetFile(f, targets);
        };
        t.LoadMagnificationFile = [&p](const std::filesystem::path& f) { return p.LoadMagnificationFile(f); };
        t.SaveMagnificationFile = [&p](const std::filesystem::path& f) { return p.SaveMagnificationFile(f); };
        t.MagnificationNames = [&p] { return p.MagnificationNames(); };
        return t;
    }
};
class AppDataFileHostDouble final : public AppDataFileHost {
public:
    AppDataFileCalls on;
    // The function is tested before it is called, so an unset step answers false, the same as a
    // file that could not be read.
    bool ReadGridFile(const std::filesystem::path& path) override { return on.ReadGridFile && on.ReadGridFile(path); }
    void CreateMetadataList() override { RunStep(on.CreateMetadataList); }
    bool LoadTargetFile(const std::filesystem::path& path, std::vector<std::wstring>& targets) override
    {
        return on.LoadTargetFile && on.LoadTargetFile(path, targets);
    }
    bool LoadMagnificationFile(const std::filesystem::path& path) override
    {
        return on.LoadMagnificationFile && on.LoadMagnificationFile(path);
    }
    bool SaveMagnificationFile(const std::filesystem::path& path) override
    {
        return on.SaveMagnificationFile && on.SaveMagnificationFile(path);
    }
    std::vector<std::wstring> MagnificationNames() override
    {
        // OuterDoubles leaves this step empty, so the list of names is empty until a test sets the
        // step or calls UseProgramNamingSteps.
        return on.MagnificationNames ? on.MagnificationNames() : std::vector<std::wstring>{};
    }

private:
    win::HostRef<AppDataFileHost>::Scoped m_scoped{TheAppDataFileHost, this};
};

struct BrowserCalls {
    std::function<void()> InitBrowser, StopThumbnailLoader, WriteBrowserSettings;
    static BrowserCalls Program()
    {
        BrowserHost& p = ProgramBrowserHost();
        BrowserCalls t;
        t.InitBrowser = [&p] { p.InitBrowser(); };
        t.StopThumbnailLoader = [&p] { p.StopThumbnailLoader(); };
        t.WriteBrowserSettings = [&p] { p.WriteBrowserSettings(); };
        return t;
    }
};
// With OuterDoubles each of these steps only writes its name to the log, so no thumbnail thread
// starts unless a test asks for the program's own steps.
class BrowserHostDouble final : public BrowserHost {
public:
    BrowserCalls on;
    void InitBrowser() override { RunStep(on.InitBrowser); }
    void StopThumbnailLoader() override { RunStep(on.StopThumbnailLoader); }
    void WriteBrowserSettings() override { RunStep(on.WriteBrowserSettings); }

private:
    win::HostRef<BrowserHost>::Scoped m_scoped{TheBrowserHost, this};
};

struct UpdaterCalls {
    std::function<void(const std::wstring&)> BmUpdateUpdate;
    std::function<void()> BmUpdateCheck, BmUpdateInitLog, BmUpdateStop;
    static UpdaterCalls Program()
    {
        UpdaterHost& p = ProgramUpdaterHost();
        UpdaterCalls t;
        t.BmUpdateUpdate = [&p](const std::wstring& source) { p.BmUpdateUpdate(source); };
        t.BmUpdateCheck = [&p] { p.BmUpdateCheck(); };
        t.BmUpdateInitLog = [&p] { p.BmUpdateInitLog(); };
        t.BmUpdateStop = [&p] { p.BmUpdateStop(); };
        return t;
    }
};
// Of these steps OuterDoubles sets only BmUpdateUpdate. The other three do nothing and leave no
// trace in the log until a test sets them.
class UpdaterHostDouble final : public UpdaterHost {
public:
    UpdaterCalls on;
    void BmUpdateUpdate(const std::wstring& source) override
    {
        if (on.BmUpdateUpdate) on.BmUpdateUpdate(source);
    }
    void BmUpdateCheck() override { RunStep(on.BmUpdateCheck); }
    void BmUpdateInitLog() override { RunStep(on.BmUpdateInitLog); }
    void BmUpdateStop() override { RunStep(on.BmUpdateStop); }

private:
    win::HostRef<UpdaterHost>::Scoped m_scoped{TheUpdaterHost, this};
};

struct OpeningCalls {
    std::function<bool(const std::wstring&)> OpenFile, OpenVideoFile;
    std::function<void(const std::wstring&)> OpenFolder;
    std::function<void(wxWindow*)> SetImageListTarget;
    static OpeningCalls Program()
    {
        OpeningHost& p = ProgramOpeningHost();
        OpeningCalls t;
        t.OpenFile = [&p](const std::wstring& path) { return p.OpenFile(path); };
        t.OpenVideoFile = [&p](const std::wstring& path) { return p.OpenVideoFile(path); };
        t.OpenFolder = [&p](const std::wstring& folder) { p.OpenFolder(folder); };
        t.SetImageListTarget = [&p](wxWindow* frame) { p.SetImageListTarget(frame); };
        return t;
    }
};
// An unset OpenFile or OpenVideoFile answers false, but the recording ones of OuterDoubles answer
// true, so by default each opening succeeds. OpenFolder has no default and is skipped.
class OpeningHostDouble final : public OpeningHost {
public:
    OpeningCalls on;
    bool OpenFile(const std::wstring& path) override { return on.OpenFile && on.OpenFile(path); }
    bool OpenVideoFile(const std::wstring& path) override { return on.OpenVideoFile && on.OpenVideoFile(path); }
    void OpenFolder(const std::wstring& folder) override
    {
        if (on.OpenFolder) on.OpenFolder(folder);
    }
    void SetImageListTarget(wxWindow* frame) override
    {
        if (on.SetImageListTarget) on.SetImageListTarget(frame);
    }

private:
    win::HostRef<OpeningHost>::Scoped m_scoped{TheOpeningHost, this};
};

struct SkinCalls {
    std::function<void(int)> ApplySkin;
    std::function<void(wxAuiMDIParentFrame*)> RestyleTabGroups;
    static SkinCalls Program()
    {
        SkinHost& p = ProgramSkinHost();
        SkinCalls t;
        t.ApplySkin = [&p](int style) { p.ApplySkin(style); };
        t.RestyleTabGroups = [&p](wxAuiMDIParentFrame* frame) { p.RestyleTabGroups(frame); };
        return t;
    }
};
// OuterDoubles sets neither step, so a change of style reaches this double and ends here without
// touching the windows. The test of ApplyUiStyle relies on that.
class SkinHostDouble final : public SkinHost {
public:
    SkinCalls on;
    void ApplySkin(int style) override
    {
        if (on.ApplySkin) on.ApplySkin(style);
    }
    void RestyleTabGroups(wxAuiMDIParentFrame* frame) override
    {
        if (on.RestyleTabGroups) on.RestyleTabGroups(frame);
    }

private:
    win::HostRef<SkinHost>::Scoped m_scoped{TheSkinHost, this};
};

struct ViewWindowsCalls {
    std::function<void()> CreateUndoHistory;
    std::function<bool()> ViewsKeepOpen;
    std::function<void(wxWindow*, int)> ViewToolEvent;
    std::function<void()> DestroyProfileDlg, DestroyColorComposite;
    static ViewWindowsCalls Program()
    {
        ViewWindowsHost& p = ProgramViewWindowsHost();
        ViewWindowsCalls t;
        t.CreateUndoHistory = [&p] { p.CreateUndoHistory(); };
        t.ViewsKeepOpen = [&p] { return p.ViewsKeepOpen(); };
        t.ViewToolEvent = [&p](wxWindow* view, int kind) { p.ViewToolEvent(view, kind); };
        t.DestroyProfileDlg = [&p] { p.DestroyProfileDlg(); };
        t.DestroyColorComposite = [&p] { p.DestroyColorComposite(); };
        return t;
    }
};
// Only CreateUndoHistory has a default from OuterDoubles. An unset ViewsKeepOpen answers false,
// and the remaining steps are skipped.
class ViewWindowsHostDouble final : public ViewWindowsHost {
public:
    ViewWindowsCalls on;
    void CreateUndoHistory() override { RunStep(on.CreateUndoHistory); }
    bool ViewsKeepOpen() override { return on.ViewsKeepOpen && on.ViewsKeepOpen(); }
    void ViewToolEvent(wxWindow* view, int kind) override
    {
        if (on.ViewToolEvent) on.ViewToolEvent(view, kind);
    }
    void DestroyProfileDlg() override { RunStep(on.DestroyProfileDlg); }
    void DestroyColorComposite() override { RunStep(on.DestroyColorComposite); }

private:
    win::HostRef<ViewWindowsHost>::Scoped m_scoped{TheViewWindowsHost, this};
};

struct PeripheralCalls {
    std::function<void(wxWindow*)> OpenTwain;
    std::function<void()> CloseTwain;
    std::function<bool(const std::wstring&)> SelectPrinterByName;
    static PeripheralCalls Program()
    {
        PeripheralHost& p = ProgramPeripheralHost();
        PeripheralCalls t;
        t.OpenTwain = [&p](wxWindow* frame) { p.OpenTwain(frame); };
        t.CloseTwain = [&p] { p.CloseTwain(); };
        t.SelectPrinterByName = [&p](const std::wstring& name) { return p.SelectPrinterByName(name); };
        return t;
    }
};
// The scanner steps are skipped unless a test sets them, while choosing a printer is already the
// program's own step, as OuterDoubles puts it in.
class PeripheralHostDouble final : public PeripheralHost {
public:
    PeripheralCalls on;
    void OpenTwain(wxWindow* frame) override
    {
        if (on.OpenTwain) on.OpenTwain(frame);
    }
    void CloseTwain() override { RunStep(on.CloseTwain); }
    bool SelectPrinterByName(const std::wstring& name) override
    {
        return on.SelectPrinterByName && on.SelectPrinterByName(name);
    }

private:
    win::HostRef<PeripheralHost>::Scoped m_scoped{ThePeripheralHost, this};
};

// Every outside layer a double.
struct OuterHostDoubles {
    // Making this struct is enough to put all five doubles in place, since each member installs
    // itself, and destroying it takes them out in reverse order.
    ProcessHostDouble process;
    LibraryLoaderHostDouble loader;
    OutsideLibraryHostDouble libraries;
    ImageFileHostDouble files;
    MachineHostDouble machine;
};

// Every step of the shell a double.
struct StepHostDoubles {
    AppDataFileHostDouble dataFiles;
    BrowserHostDouble browser;
    UpdaterHostDouble updater;
    OpeningHostDouble opening;
    SkinHostDouble skin;
    ViewWindowsHostDouble windows;
    PeripheralHostDouble peripherals;
    // The calls of the double of a table's interface.
    template <class Calls> Calls& On()
    {
        // The branch is chosen at compile time from the type of the table, so BrowserCalls gives
        // the browser double's functions. A new table needs a line of its own here as well as its
        // double among the members.
        if constexpr (std::is_same_v<Calls, AppDataFileCalls>) return dataFiles.on;
        if constexpr (std::is_same_v<Calls, BrowserCalls>) return browser.on;
        if constexpr (std::is_same_v<Calls, UpdaterCalls>) return updater.on;
        if constexpr (std::is_same_v<Calls, OpeningCalls>) return opening.on;
        if constexpr (std::is_same_v<Calls, SkinCalls>) return skin.on;
        if constexpr (std::is_same_v<Calls, ViewWindowsCalls>) return windows.on;
        if constexpr (std::is_same_v<Calls, PeripheralCalls>) return peripherals.on;
    }
};

// Installs the doubles and the hooks; the destructor puts the real layers back.
class OuterDoubles {
public:
    // The doubles are members and so already installed when this body starts, but their tables are
    // still empty; nothing may call an outside layer before the assignments below. The earlier
    // Current is kept for nested use. Nested doubles share the log and the other records, so
    // making an inner one also clears what the outer one had recorded.
    OuterDoubles() : m_previous(Current)
    {
        Current = this;
        Log.clear();
        StrovidInits.clear();
        Opened.clear();
        OpenedVideos.clear();
        EnumPatterns.clear();
        FakeDevices.clear();
        FakeDevicesPresent = false;
        MissingLibrary.clear();
        PriFlagValue = PriFlagMask = 0xFFFF;
        // Every test starts from an empty store.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        // The program expects exit not to return, and throwing keeps that true: nothing after the
        // call runs. The entry is logged first, so it stands as the last step of the road.
        outer.process.on.exit = [](int code) {
            Log.push_back("exit");
            throw StartupExit{code};
        };
        // Answering true lets the road go on. A test of the refused case sets its own function
        // after making the doubles.
        outer.process.on.claimInstance = [] { return true; };
        OutsideLibraryCalls& libraries = outer.libraries.on;
        libraries.markerInit = [](HKEY__*, const wchar_t*, const wchar_t*) { Log.push_back("marker_init"); };
        libraries.markerFini = [] { Log.push_back("marker_fini"); };
        outer.loader.on.loadLibrary = [](const std::wstring& file) -> void* {
            // The name is logged before the answer is chosen, so a load that fails shows in the
            // log too.
            const std::string name = wxString(file).ToStdString();
            Log.push_back("load " + name);
            // The module address only has to differ from null. It points at nothing usable and
            // must never be read through; the symbol double below ignores it.
            return name == MissingLibrary ? nullptr : reinterpret_cast<void*>(0x1000);
        };
        outer.loader.on.findSymbol = [](void*, const char* name) -> void* {
            // This is the one symbol that is found; a lookup of any other name answers null.
            if (std::string(name) == "Quennet_PriFlag") return reinterpret_cast<void*>(&FakePriFlag);
            return nullptr;
        };
        libraries.fftwInitThreads = [](int) { Log.push_back("fftwf_init_threads"); };
        libraries.fftwCleanupThreads = [] { Log.push_back("fftwf_cleanup_threads"); };
        libraries.ioptInit = [](HKEY__*, const wchar_t*, const wchar_t*) { Log.push_back("iopt_init"); };
        libraries.ioptFini = [] { Log.push_back("iopt_fini"); };
        ImageFileCalls& files = outer.files.on;
        files.gravielExtFmt = [] {
            Log.push_back("Graviel_ExtFmt");
            return FakeExtFmt;
        };
        files.gravielGetFmtInfo = [](int f) -> const GravielFmtInfo* {
            // The range is tested before the index is formed, since format 0 would give element
            // -1. Formats 1 to 3 map to elements 0 to 2, and any other number gives null.
            return f >= 1 && f <= 3 ? &FakeFmtInfo[f - 1] : nullptr;
        };
        files.gravielGetExtFmt = [](const wchar_t* path) {
            const std::wstring p(path);
            // Requires at least one character before the extension: "a.jpg" has five and gives 2,
            // while ".jpg" alone gives 0. The comparison is exact, so capitals give 0, as do the
            // other extensions of the fake table.
            return p.size() > 4 && p.substr(p.size() - 4) == L".jpg" ? 2 : 0;
        };
        libraries.strovidInit = [](HKEY__*, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                                   const wchar_t* cam, const wchar_t* prefix, const wchar_t* net, UINT m1, UINT m2,
                                   UINT m3, UINT m4, UINT m5, int netOn, int astro, HWND frame, UINT dev, int reserved,
                                   int d2d, int rgb) {
            Log.push_back("strovid_init");
            // The values go in by position in the order of StrovidInitCall, the five messages as
            // one nested array. The registry root is not recorded.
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
        libraries.strovidFini = [] { Log.push_back("strovid_fini"); };
        outer.machine.on.physicalMemoryMiB = [] { return std::uint32_t{4096}; };
        outer.machine.on.processorCount = [] { return 4; };
        outer.machine.on.tickCount = [] { return Tick; };
        files.loadSplashPicture = [] { return static_cast<BITMAPINFOHEADER*>(nullptr); };
        files.needsCodecModule = [](int f) { return f == 2; }; // the fake table's JPEG
        files.loadCodecsInBackground = [] { Log.push_back("LoadCodecsInBackground"); };
        // The enumerator is a plain pair of function pointers and has no scoped host, so it is
        // replaced by assignment and the destructor has to write the library's functions back
        // itself.
        DeviceEnumerator() = DeviceEnumCalls{&FakeEnum, &FakeFree};

        steps.dataFiles.on.CreateMetadataList = [] { Log.push_back("CreateMetadataList"); };
        // The reading steps answer false, as if there were nothing to load, so a road under test
        // does not depend on files of the machine it runs on.
        steps.dataFiles.on.ReadGridFile = [](const std::filesystem::path&) {
            Log.push_back("ReadGridFile");
            return false;
        };
        steps.browser.on.InitBrowser = [] { Log.push_back("InitBrowser"); };
        steps.dataFiles.on.LoadTargetFile = [](const std::filesystem::path&, std::vector<std::wstring>&) {
            Log.push_back("LoadTargetFile");
            return false;
        };
        steps.dataFiles.on.LoadMagnificationFile = [](const std::filesystem::path&) {
            Log.push_back("LoadMagnificationFile");
            return false;
        };
        steps.dataFiles.on.SaveMagnificationFile = [](const std::filesystem::path&) {
            Log.push_back("SaveMagnificationFile");
            return true;
        };
        // Logged as "UndoHistory" and not under the step's own name, which matters when a test
        // compares the whole log.
        steps.windows.on.CreateUndoHistory = [] { Log.push_back("UndoHistory"); };
        steps.opening.on.OpenFile = [](const std::wstring& path) {
            Log.push_back("OpenFile");
            // The log keeps the order of the calls and this list keeps their paths, so a test can
            // check either one without the other.
            Opened.push_back(path);
            return true;
        };
        steps.opening.on.OpenVideoFile = [](const std::wstring& path) {
            Log.push_back("OpenVideoFile");
            OpenedVideos.push_back(path);
            return true;
        };
        steps.browser.on.StopThumbnailLoader = [] { Log.push_back("StopThumbnailLoader"); };
        steps.browser.on.WriteBrowserSettings = [] { Log.push_back("WriteBrowserSettings"); };
        steps.updater.on.BmUpdateUpdate = [](const std::wstring&) { Log.push_back("bmupdate_update"); };
        steps.opening.on.SetImageListTarget = [](wxWindow*) { Log.push_back("SetImageListTarget"); };
        // Installed by the application commands at every start.
        steps.peripherals.on.SelectPrinterByName = PeripheralCalls::Program().SelectPrinterByName;
    }
    ~OuterDoubles()
    {
        // Only the pointer and the enumerator are put back in this body. The hosts follow right
        // after it, when the members are destroyed.
        Current = m_previous;
        DeviceEnumerator() = DeviceEnumCalls{&strovid_enum_device, &strovid_free_dsvi};
    }
    // The installed hosts and Current hold the address of this very object, so a copy could not
    // stand in for it.
    OuterDoubles(const OuterDoubles&) = delete;
    OuterDoubles& operator=(const OuterDoubles&) = delete;
    // The doubles of the test that runs now (the innermost when nested).
    inline static OuterDoubles* Current = nullptr;
    // Reached through Current by the helper functions below. They do not test it for null, so they
    // may be called only while an OuterDoubles lives.
    OuterHostDoubles outer;
    StepHostDoubles steps;

private:
    OuterDoubles* m_previous;
};

// The shell's steps of the test that runs now.
inline StepHostDoubles& Steps() { return OuterDoubles::Current->steps; }

// The named steps of the test that runs now become the program's own.
template <class Calls, class Step> void UseProgramStep(Step Calls::*step)
{
    // The member pointer names the step twice: once in a fresh table of the program's steps, once
    // in the double that is in place. With &BrowserCalls::InitBrowser the table type is deduced as
    // BrowserCalls, and just that one function is replaced.
    Steps().On<Calls>().*step = Calls::Program().*step;
}
// The comma fold handles the steps one after another, from left to right, and they may come from
// different tables.
template <class... Steps> void UseProgramSteps(Steps... steps) { (UseProgramStep(steps), ...); }
// What the view hooks, the naming services, the browser and the updater bring along.
inline void UseProgramViewSteps()
{
    // Call this before the road starts, since only later calls see the change. A replaced step
    // loses its recording double, so entries such as "ReadGridFile" are no longer written by it.
    UseProgramSteps(&ViewWindowsCalls::ViewToolEvent, &OpeningCalls::OpenFile, &ViewWindowsCalls::CreateUndoHistory,
                    &AppDataFileCalls::ReadGridFile, &ViewWindowsCalls::ViewsKeepOpen);
}
inline void UseProgramNamingSteps()
{
    // Loading, saving and listing the magnifications are switched together, so that the names come
    // from the same program data that the other two steps work on.
    UseProgramSteps(&AppDataFileCalls::CreateMetadataList, &AppDataFileCalls::LoadTargetFile,
                    &AppDataFileCalls::LoadMagnificationFile, &AppDataFileCalls::SaveMagnificationFile,
                    &AppDataFileCalls::MagnificationNames);
}
inline void UseProgramBrowserSteps()
{
    // InitBrowser and StopThumbnailLoader belong together: once the program's own browser is
    // started, its loader thread has to be stopped before the process ends, as BrowserRoad does.
    UseProgramSteps(&BrowserCalls::InitBrowser, &BrowserCalls::StopThumbnailLoader,
                    &BrowserCalls::WriteBrowserSettings);
}

// The outside layers' doubles of the test that runs now.
inline OuterHostDoubles& Outer() { return OuterDoubles::Current->outer; }

// The road's steps into the log.
struct LogRecorder final : StartupStepRecorder {
    void Record(const std::string& step) override { Log.push_back(step); }
};

// An application state that runs the road and always cleans up after itself.
class RoadRun {
public:
    explicit RoadRun(bool astronomy)
    {
        // A run starts as a new process does: no capture type chosen by an earlier run's dialogs.
        AppSaveDestination = SaveDestination{};
        // Make the OuterDoubles before this object, so that the road meets doubles and not the
        // real layers. The state is created first, since both hosts below point at it.
        app = std::make_unique<ScopeAppState>();
        hosting = std::make_unique<win::HostRef<AppHost>::Scoped>(TheAppHost, app.get());
        running = std::make_unique<win::HostRef<ScopeAppState>::Scoped>(TheScopeApp, app.get());
        // Set before Start, so that InitInstance already finds the wanted mode.
        app->Installation().AstronomyMode = astronomy;
        recording = std::make_unique<win::HostRef<StartupStepRecorder>::Scoped>(TheStartupRecorder, &recorder);
    }
    // False when the road ended through exit.
    bool Start(const std::vector<std::wstring>& args = {})
    {
        // True says only that InitInstance returned instead of going through exit. After false the
        // code is in exitCode, which otherwise keeps its -1. Other exceptions pass through to the
        // test.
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
        // Set before the call, so that the destructor leaves the worker thread to ExitInstance
        // even if that call is left by an exception.
        exited = true;
        return app->ExitInstance();
    }
    ~RoadRun()
    {
        // The worker thread is stopped first, while the application and its windows still exist.
        // After Exit this is skipped.
        if (!exited && EdfJobThreadRunning()) StopEdfJobThread();
        if (CMainFrame* frame = app->MainFrame()) {
            // wxWidgets deletes a top-level window only at the next idle time, so the idle pass
            // makes the frame go now, while the application it may still call is alive.
            frame->Destroy();
            wxTheApp->ProcessIdle();
        }
        // Both hosts are given back before the state is deleted, so neither is left pointing at a
        // dead object.
        running.reset();
        hosting.reset();
        app.reset();
        // This global outlives the application object; without the reset, a run with astronomy
        // would change the mode of the tests after it.
        AstronomyMode = false;
    }
    std::unique_ptr<ScopeAppState> app;
    // The road's application is the one the windows reach while the road runs.
    std::unique_ptr<win::HostRef<AppHost>::Scoped> hosting;
    std::unique_ptr<win::HostRef<ScopeAppState>::Scoped> running;
    int exitCode = -1;
    bool exited = false;
    // Declared before the object that installs it, so the recorder is destroyed after it has been
    // taken out of use.
    LogRecorder recorder;
    std::unique_ptr<win::HostRef<StartupStepRecorder>::Scoped> recording;
};

// The microscope road started with its main frame shown, as a fixture's SetUp starts it; a
// road that does not come up fails the test there.
inline void StartShownRoad(std::unique_ptr<RoadRun>& run, CMainFrame*& main)
{
    // The pointer should come in empty: assigning over a running road would build the new one
    // before the old one was taken down.
    run = std::make_unique<RoadRun>(false);
    // ASSERT_TRUE leaves only this function. When it is called from SetUp, Google Test sees the
    // fatal failure and does not run the test's body, so the body may use the frame without
    // testing it.
    ASSERT_TRUE(run->Start());
    main = run->app->MainFrame();
    ASSERT_NE(main, nullptr);
    main->Show();
    // Handles what Show has queued, so a test starts with no events left over from start-up.
    wxTheApp->ProcessPendingEvents();
}

// Every still window closed without its save question.
inline void DestroyStillViews()
{
    // The list is asked for again in each pass, because closing a window changes it. A frame is
    // only marked by Destroy; without the idle pass its view could still be listed and be picked
    // again.
    while (!OpenStillViews().empty()) {
        CScopeView* view = OpenStillViews().back();
        view->Document().SetModified(false);
        view->Frame()->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// A menu command sent to a window as the menu sends it, and whether the window's update
// handlers enable it.
inline void SendCommand(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    // Runs the handlers at once, so their effect can be checked as soon as this returns. A command
    // event that the window does not handle goes on to its parents.
    window->ProcessWindowEvent(event);
}
inline bool Enabled(wxWindow* window, int id)
{
    wxUpdateUIEvent event(id);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
    // Enabled is the starting state of the event, so GetEnabled alone would be true even with no
    // handler. Asking for GetSetEnabled as well makes a command without an update handler count as
    // not enabled.
    return event.GetSetEnabled() && event.GetEnabled();
}

// A left-button drag over an image's pixels (zoom 1, not scrolled) as the mouse sends it:
// press, a move halfway, a move to the end, release.
inline void DragOverImage(CScopeView* view, wxPoint from, wxPoint to)
{
    RECT r;
    // The rectangle places the image inside the view. With its corner at 5, 7, the image pixel 10,
    // 20 is sent as the window position 15, 27.
    view->GetImageRect(r);
    auto send = [&](wxEventType type, wxPoint at) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(r.left + at.x, r.top + at.y));
        // The button counts as held for the press and for both moves but not for the release, as
        // handlers that look at the button during a move expect.
        e.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    };
    send(wxEVT_LEFT_DOWN, from);
    // The point halfway gives the handlers a real movement before the end is reached: a drag from
    // 0, 0 to 10, 6 passes 5, 3.
    send(wxEVT_MOTION, (from + to) / 2);
    send(wxEVT_MOTION, to);
    send(wxEVT_LEFT_UP, to);
    wxTheApp->ProcessPendingEvents();
}

// A line made as a user makes it with a drawing tool: a click on its start, the mouse moved
// to its end and a click there (image pixels, zoom 1, not scrolled).
inline void ClickLine(CScopeView* view, wxPoint from, wxPoint to)
{
    RECT r;
    view->GetImageRect(r);
    // The button state is given for each event here, since a move in this gesture happens with the
    // button up, unlike in DragOverImage.
    auto send = [&](wxEventType type, wxPoint at, bool down) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(r.left + at.x, r.top + at.y));
        e.m_leftDown = down;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    };
    // The first click is complete, press and release, before the mouse moves. Leaving out the
    // release would turn the gesture into a drag.
    send(wxEVT_LEFT_DOWN, from, true);
    send(wxEVT_LEFT_UP, from, false);
    send(wxEVT_MOTION, (from + to) / 2, false);
    send(wxEVT_MOTION, to, false);
    send(wxEVT_LEFT_DOWN, to, true);
    send(wxEVT_LEFT_UP, to, false);
    wxTheApp->ProcessPendingEvents();
}

// A folder of its own under /tmp, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        // mkdtemp writes the unique ending over the six X characters, so this must be an array
        // that can be changed and not a pointer to a literal. The new name keeps parallel test
        // runs apart.
        char name[] = "/tmp/shelltest-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder()
    {
        // The form with an error code does not throw when something cannot be removed, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would own the same folder, and the first of the two to go would delete it under the
    // other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path path;
};

// Start-up with the browser's hooks: the main frame and its folders pane.
struct BrowserRoad {
    // Declared first and so destroyed last: the road is taken down while the doubles are still in
    // place.
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    CFoldersPane* pane = nullptr;
    // The loader thread lives for the process otherwise, and must not outlive it joinable.
    ~BrowserRoad() { StopThumbnailLoader(); }
    bool Start()
    {
        // Has to come before the road, which calls InitBrowser during start-up; later it would be
        // too late for the real folders pane.
        UseProgramBrowserSteps();
        run = std::make_unique<RoadRun>(false);
        if (!run->Start()) return false;
        main = run->app->MainFrame();
        // The cast gives null if pane 22 is of another class. Start then answers false, as it does
        // when the road ended in exit or made no main frame, and the test can stop there.
        pane = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr;
        return pane != nullptr;
    }
};

// The application data folder in a folder of the test's own while it lives.
class ScopedDataHome {
public:
    // The old value is copied because setenv may invalidate the pointer from getenv; after that
    // the pointer serves only to tell whether the variable was set. The folder's name is the given
    // one with the process number: name "edf" in process 1234 gives edf1234. Make this before the
    // road looks up its data folder.
    explicit ScopedDataHome(const char* name)
        : m_previous(std::getenv("XDG_DATA_HOME")), m_keep(m_previous ? m_previous : ""),
          m_folder(std::filesystem::temp_directory_path() / (name + std::to_string(::getpid())))
    {
        // Clears what an earlier process with the same number may have left. The folder is not
        // created here; only the variable is pointed at it.
        std::filesystem::remove_all(m_folder);
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        // A variable that was not set is removed again and not set to an empty text, as the two
        // can mean different things to a reader.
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

// The application commands' dialogs as a test answers them; a dialog left empty answers Cancel
// (and the mosaic sheet shows nothing). In place while it lives.
struct AppDialogTable {
    // The table and the current index come by reference, so a test's function can change them as a
    // user would in the dialog and then answer true to accept.
    std::function<bool(wxWindow*, MagnificationRecords&, int&)> MagDlg;
    std::function<void(wxWindow*, const std::vector<std::pair<std::wstring, PackedDib*>>&)> MosaicPrintSheet;
    std::function<bool(wxWindow*, wxPrintData&)> PrintSetup;
};
class AppDialogHostDouble final : public AppDialogHost {
public:
    AppDialogTable on;
    bool MagDlg(wxWindow* parent, MagnificationRecords& table, int& current) override
    {
        return on.MagDlg && on.MagDlg(parent, table, current);
    }
    void MosaicPrintSheet(wxWindow* parent, const std::vector<std::pair<std::wstring, PackedDib*>>& images) override
    {
        if (on.MosaicPrintSheet) on.MosaicPrintSheet(parent, images);
    }
    bool PrintSetup(wxWindow* parent, wxPrintData& data) override
    {
        // With no function set the printer data stays as the caller passed it, and the false
        // answer stands for Cancel.
        return on.PrintSetup && on.PrintSetup(parent, data);
    }

private:
    win::HostRef<AppDialogHost>::Scoped m_scoped{TheAppDialogHost, this};
};

// Live stacking through engines of the test's making, the workers started as the program
// starts them; in place while it lives (made after start-up, which sets the program's own).
class LiveStackDouble final : public LiveStackHost {
public:
    using Factory = std::function<std::shared_ptr<LiveStackEngine>(int, int, LiveStackResultFn, void*)>;
    // Fetches the host now in place before this double covers it. That works because m_real is
    // declared ahead of m_scoped and members are made in that order; the other way round,
    // StartWorker would forward to itself without end.
    explicit LiveStackDouble(Factory factory) : make(std::move(factory)), m_real(TheLiveStackHost.Get()) {}
    std::shared_ptr<LiveStackEngine> MakeEngine(int mode, int type, LiveStackResultFn result, void* context) override
    {
        // The factory gets the result callback and its context unchanged, so an engine made by a
        // test can deliver results to the program just as a real one would. It must not be empty,
        // as it is called without a test.
        return make(mode, type, result, context);
    }
    bool StartWorker(std::thread& thread, std::function<void()> body) override
    {
        // Only the engine is replaced. The worker is still a real thread started by the covered
        // host, so a test has to wait for its results.
        return m_real.StartWorker(thread, std::move(body));
    }
    Factory make;

private:
    LiveStackHost& m_real;
    win::HostRef<LiveStackHost>::Scoped m_scoped{TheLiveStackHost, this};
};

} // namespace shelltest
