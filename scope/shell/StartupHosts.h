// What start-up, shutdown and the main frame reach outside the road itself, each interface for
// one thing it serves: the outside layers (the process, the library loader, the outside
// libraries, the image-file layer, the machine) and the parts of the shell that own a step
// (the data files, the browser, the updater, opening, the skin, the windows, the scanner and
// printer). The program sets its own at start-up (InstallShellOuter, InstallShellSteps); the
// start-up tests run the whole road with doubles and without ending their process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "win/HostRef.h"
#include "win/WinTypes.h"

struct HKEY__;
struct GravielExtFmt;
struct GravielFmtInfo;
struct BITMAPINFOHEADER;
class wxWindow;
class wxAuiMDIParentFrame;

// The program's own process: its single instance and its end.
class ProcessHost {
public:
    virtual ~ProcessHost() = default;
    virtual void Exit(int code) = 0;
    // True for the first instance; a second one has woken the first when false.
    virtual bool ClaimInstance() = 0;
};
extern win::HostRef<ProcessHost> TheProcessHost;

// Shared libraries found by file name and their entry points by name (null when missing).
class LibraryLoaderHost {
public:
    virtual ~LibraryLoaderHost() = default;
    virtual void* LoadModule(const std::wstring& file) = 0;
    virtual void* FindSymbol(void* module, const char* name) = 0;
};
extern win::HostRef<LibraryLoaderHost> TheLibraryLoaderHost;

// The outside libraries start-up begins and shutdown ends: the marker and option stores, the
// FFT planner's threads and the capture layer.
class OutsideLibraryHost {
public:
    virtual ~OutsideLibraryHost() = default;
    virtual void MarkerInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) = 0;
    virtual void MarkerFini() = 0;
    virtual void IoptInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) = 0;
    virtual void IoptFini() = 0;
    virtual void FftwInitThreads(int threads) = 0;
    virtual void FftwCleanupThreads() = 0;
    virtual int StrovidInit(HKEY__* root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                            const wchar_t* cameraLibrary, const wchar_t* prefix, const wchar_t* networkLibrary,
                            UINT message1, UINT message2, UINT message3, UINT message4, UINT message5, int network,
                            int astronomy, HWND frame, UINT deviceMessage, int reserved, int d2d, int rgbGain) = 0;
    virtual void StrovidFini() = 0;
};
extern win::HostRef<OutsideLibraryHost> TheOutsideLibraryHost;

// The image files start-up reads: the image-file layer's extension table, the information of
// a format, the format of a path, and the splash picture.
class ImageFileHost {
public:
    virtual ~ImageFileHost() = default;
    virtual const GravielExtFmt* ExtensionFormats() = 0;
    virtual const GravielFmtInfo* FormatInfo(int format) = 0;
    virtual int FormatOfPath(const wchar_t* path) = 0;
    virtual BITMAPINFOHEADER* LoadSplashPicture() = 0;
    // Whether files of the format are read through the codec module, whose first load is
    // the slowest part of a process's first such open.
    virtual bool NeedsCodecModule(int format) = 0;
    // Starts loading that module on a thread of its own; returns at once.
    virtual void LoadCodecsInBackground() = 0;
};
extern win::HostRef<ImageFileHost> TheImageFileHost;

// The machine: its memory, its processors and a millisecond clock.
class MachineHost {
public:
    virtual ~MachineHost() = default;
    virtual std::uint32_t PhysicalMemoryMiB() = 0;
    virtual int ProcessorCount() = 0;
    virtual std::uint32_t TickCount() = 0;
};
extern win::HostRef<MachineHost> TheMachineHost;

// The application's data files: the grid, the metadata list, the astronomy targets and the
// magnification calibrations.
class AppDataFileHost {
public:
    virtual ~AppDataFileHost() = default;
    virtual bool ReadGridFile(const std::filesystem::path& path) = 0;
    virtual void CreateMetadataList() = 0;
    virtual bool LoadTargetFile(const std::filesystem::path& path, std::vector<std::wstring>& targets) = 0;
    virtual bool LoadMagnificationFile(const std::filesystem::path& path) = 0;
    virtual bool SaveMagnificationFile(const std::filesystem::path& path) = 0;
    // The names of the magnification calibrations in table order (the toolbar's combo).
    virtual std::vector<std::wstring> MagnificationNames() = 0;
};
extern win::HostRef<AppDataFileHost> TheAppDataFileHost;

// The file browser's start and end.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    virtual void InitBrowser() = 0;
    virtual void StopThumbnailLoader() = 0; // also flushes the thumbnail cache
    virtual void WriteBrowserSettings() = 0;
};
extern win::HostRef<BrowserHost> TheBrowserHost;

// The online updater.
class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;
    // Hands the updater its source before the names exist.
    virtual void BmUpdateUpdate(const std::wstring& source) = 0;
    // The check: runs a downloaded setup that is ready (UpdateReady).
    virtual void BmUpdateCheck() = 0;
    // Its log, opened for the run; and the end of its thread and log at shutdown and on the
    // early-exit road.
    virtual void BmUpdateInitLog() = 0;
    virtual void BmUpdateStop() = 0;
};
extern win::HostRef<UpdaterHost> TheUpdaterHost;

// Opening what the user names: an image file, a video file, a folder; and where captured
// images are listed.
class OpeningHost {
public:
    virtual ~OpeningHost() = default;
    virtual bool OpenFile(const std::wstring& path) = 0;
    // A video file in a playback window, as Open Video opens a file it chose.
    virtual bool OpenVideoFile(const std::wstring& path) = 0;
    // Shows a folder in the desktop's file manager.
    virtual void OpenFolder(const std::wstring& folder) = 0;
    // The image-list page's target for captured images (sent to it as OpenImageDib).
    virtual void SetImageListTarget(wxWindow* frame) = 0;
};
extern win::HostRef<OpeningHost> TheOpeningHost;

// The skin: the application's colours, and the tab groups of the main frame's MDI area
// restyled after every child frame the factory tried to make.
class SkinHost {
public:
    virtual ~SkinHost() = default;
    virtual void ApplySkin(int style) = 0;
    virtual void RestyleTabGroups(wxAuiMDIParentFrame* frame) = 0;
};
extern win::HostRef<SkinHost> TheSkinHost;

// The image windows (whether one must stay open, their layer events) and
// the analysis tool windows that shutdown destroys.
class ViewWindowsHost {
public:
    virtual ~ViewWindowsHost() = default;
    // True when an open view must stay (modified, or unsaved layers): closing is refused.
    virtual bool ViewsKeepOpen() = 0;
    // A layer event for a view, when it is an open view or the live view.
    virtual void ViewToolEvent(wxWindow* view, int kind) = 0;
    virtual void DestroyProfileDlg() = 0;
    virtual void DestroyColorComposite() = 0;
};
extern win::HostRef<ViewWindowsHost> TheViewWindowsHost;

// The scanner session and the printer.
class PeripheralHost {
public:
    virtual ~PeripheralHost() = default;
    virtual void OpenTwain(wxWindow* frame) = 0;
    virtual void CloseTwain() = 0;
    // Makes the named printer the application's printer; false when not found.
    virtual bool SelectPrinterByName(const std::wstring& name) = 0;
};
extern win::HostRef<PeripheralHost> ThePeripheralHost;

// The program's own outside layers (CScopeApp::OnInit); one per implementation, in its file.
void InstallShellOuter();
void InstallProcessHost();
void InstallLibraryLoaderHost();
void InstallOutsideLibraryHost();
void InstallImageFileHost();
void InstallMachineHost();

// The program's own steps, set by the application object before start-up (a test forwards to
// the ones it runs for real); each in the file of its implementation.
void InstallShellSteps();
AppDataFileHost& ProgramAppDataFileHost();
BrowserHost& ProgramBrowserHost();
UpdaterHost& ProgramUpdaterHost();
OpeningHost& ProgramOpeningHost();
SkinHost& ProgramSkinHost();
ViewWindowsHost& ProgramViewWindowsHost();
PeripheralHost& ProgramPeripheralHost();
