// What start-up and shutdown are made of: the installation values, the outside layers the
// road calls (replaceable so a test can run the whole road with doubles and without ending
// its process), the table of steps that later modules install, and the small rules of the
// road that stand on their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "quennet/Quennet.h"
#include "shell/DeviceList.h"
#include "win/HostRef.h"
#include "win/WinTypes.h"

struct HKEY__;
struct GravielExtFmt;
struct GravielFmtInfo;
struct StrovidDeviceInfo;
struct BITMAPINFOHEADER;
class wxWindow;
class wxAuiMDIParentFrame;

namespace win {
class Profile;
}

// Values the application is given at start-up and never changes while it runs.
struct InstallationSettings {
    bool AstronomyMode = false;
    bool NetworkCameras = false;
    bool RtpOverRtsp = false;
    std::wstring UpdateSource; // empty or "0..." = no update check
    int UiStyle = -1;
    std::wstring ProductName; // empty = by mode
    std::wstring MakerName;   // empty = "Brennomar"
    std::wstring VersionPrefix;
    std::wstring AboutLink;
    std::wstring AboutLinkText;
    std::wstring CameraLibrary = L"libzarvix.so";
    std::string SdkPrefix = "Zarvix";
    std::wstring NetworkLibrary = L"libquennet.so";
    std::wstring AboutTitle, MakerMark, ProductMark, Telephone, Email;
    bool CustomTitle = false;
    std::wstring CustomTitleText;
    bool MakerInTitle = false;
    std::vector<DeviceNameFlags> DeviceNames;
    // The updater's trust: the base64 Ed25519 public key its downloads are signed with (empty:
    // no update check), and a PEM bundle used in place of the system's certificates (empty:
    // the system's).
    std::wstring UpdateKey;
    std::wstring UpdateCaFile;
};

// Reads `key=value` lines; unknown keys and malformed lines are traced and ignored, values
// out of range keep their defaults. Missing file: false, nothing changed.
bool ReadInstallationFile(const std::filesystem::path& path, InstallationSettings& out);
// "3.7.13814.20190120", or the prefix with ".13814.20190120".
std::wstring BuildVersionText(const std::wstring& prefix);
// The program's path with its extension replaced ("/opt/x/pellimo" + ".dis").
std::filesystem::path ModuleSiblingPath(const char* extension);

std::uint64_t ImageMemoryBudgetFor(std::uint32_t physicalMiB);

// The saved window layout is kept only when it was saved by this layout version in the
// current language and no reset was asked for; otherwise it is dropped and the version and
// language are recorded. A kept layout loses its saved toolbar and key customisations.
void ApplyLayoutVersion(win::Profile& profile, const std::wstring& currentLanguage);

// The entry points found by name in the two libraries (null when missing).
struct SdkEntryPoints {
    void* deBayerV2 = nullptr;
    void* putPrivateFlag = nullptr;
    void* getPrivateFlag = nullptr;
};
constexpr int NetCameraEntryCount = 21;
extern const char* const NetCameraEntryNames[NetCameraEntryCount];
// Typed by the network-camera library's header, in the order of NetCameraEntryNames.
struct NetCameraEntryPoints {
    void* entries[NetCameraEntryCount] = {};
    using PriFlagFn = decltype(&Quennet_PriFlag);
    decltype(&Quennet_Open) Open() const { return At<decltype(&Quennet_Open)>(0); }
    PriFlagFn PriFlag() const { return At<PriFlagFn>(1); }
    decltype(&Quennet_StartPushMode) StartPushMode() const { return At<decltype(&Quennet_StartPushMode)>(2); }
    decltype(&Quennet_Stop) Stop() const { return At<decltype(&Quennet_Stop)>(3); }
    decltype(&Quennet_get_Chrome) GetChrome() const { return At<decltype(&Quennet_get_Chrome)>(4); }
    decltype(&Quennet_get_Duration) GetDuration() const { return At<decltype(&Quennet_get_Duration)>(5); }
    decltype(&Quennet_get_HFlip) GetHFlip() const { return At<decltype(&Quennet_get_HFlip)>(6); }
    decltype(&Quennet_get_Inst) GetInst() const { return At<decltype(&Quennet_get_Inst)>(7); }
    decltype(&Quennet_get_Negative) GetNegative() const { return At<decltype(&Quennet_get_Negative)>(8); }
    decltype(&Quennet_get_Para) GetPara() const { return At<decltype(&Quennet_get_Para)>(9); }
    decltype(&Quennet_get_Size) GetSize() const { return At<decltype(&Quennet_get_Size)>(10); }
    decltype(&Quennet_get_CapSize) GetCapSize() const { return At<decltype(&Quennet_get_CapSize)>(11); }
    decltype(&Quennet_get_VFlip) GetVFlip() const { return At<decltype(&Quennet_get_VFlip)>(12); }
    decltype(&Quennet_put_Chrome) PutChrome() const { return At<decltype(&Quennet_put_Chrome)>(13); }
    decltype(&Quennet_put_VFlip) PutVFlip() const { return At<decltype(&Quennet_put_VFlip)>(14); }
    decltype(&Quennet_put_HFlip) PutHFlip() const { return At<decltype(&Quennet_put_HFlip)>(15); }
    decltype(&Quennet_put_Negative) PutNegative() const { return At<decltype(&Quennet_put_Negative)>(16); }
    decltype(&Quennet_put_Para) PutPara() const { return At<decltype(&Quennet_put_Para)>(17); }
    decltype(&Quennet_get_Pos) GetPos() const { return At<decltype(&Quennet_get_Pos)>(18); }
    decltype(&Quennet_Capture) Capture() const { return At<decltype(&Quennet_Capture)>(19); }
    decltype(&Quennet_get_Codec) GetCodec() const { return At<decltype(&Quennet_get_Codec)>(20); }

private:
    template <class F> F At(int index) const { return reinterpret_cast<F>(entries[index]); }
};
extern SdkEntryPoints SdkEntries;
extern NetCameraEntryPoints NetCameraEntries;

// The outside layers start-up and shutdown call: the program's own (ShellOuterCalls.cpp), set
// by the application object before start-up; the start-up tests run the whole road with
// doubles and without ending their process.
class ShellOuterServices {
public:
    virtual ~ShellOuterServices() = default;
    virtual void Exit(int code) = 0;
    // Step 1: true for the first instance; a second one has woken the first when false.
    virtual bool ClaimInstance() = 0;
    virtual void MarkerInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) = 0;
    virtual void MarkerFini() = 0;
    virtual void* LoadModule(const std::wstring& file) = 0;
    virtual void* FindSymbol(void* module, const char* name) = 0;
    virtual void FftwInitThreads(int threads) = 0;
    virtual void FftwCleanupThreads() = 0;
    virtual void IoptInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) = 0;
    virtual void IoptFini() = 0;
    // The image-file layer's extension table, the information of a format, the format of a path.
    virtual const GravielExtFmt* ExtensionFormats() = 0;
    virtual const GravielFmtInfo* FormatInfo(int format) = 0;
    virtual int FormatOfPath(const wchar_t* path) = 0;
    virtual int StrovidInit(HKEY__* root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                            const wchar_t* cameraLibrary, const wchar_t* prefix, const wchar_t* networkLibrary,
                            UINT message1, UINT message2, UINT message3, UINT message4, UINT message5, int network,
                            int astronomy, HWND frame, UINT deviceMessage, int reserved, int d2d, int rgbGain) = 0;
    virtual void StrovidFini() = 0;
    virtual std::uint32_t PhysicalMemoryMiB() = 0;
    virtual int ProcessorCount() = 0;
    virtual std::uint32_t TickCount() = 0;
    virtual BITMAPINFOHEADER* LoadSplashPicture() = 0;
};
extern win::HostRef<ShellOuterServices> TheShellOuter;
// The program's own outside layers (CScopeApp::OnInit).
void InstallShellOuter();
// What they are made of: the shared library of that name beside the program (else found the
// system's way), the machine's memory and a millisecond clock.
void* LoadLibraryBesideProgram(const std::wstring& file);
std::uint32_t PhysicalMemoryMiB();
std::uint32_t MonotonicTicks();

// The steps of start-up, shutdown and the frame that other parts of the shell carry out
// (ShellSteps.cpp); the start-up tests run the road with steps of their own.
class ShellStepServices {
public:
    virtual ~ShellStepServices() = default;
    virtual bool ReadGridFile(const std::filesystem::path& path) = 0;
    virtual void InitBrowser() = 0;
    virtual void StopThumbnailLoader() = 0; // also flushes the thumbnail cache
    virtual void WriteBrowserSettings() = 0;
    virtual void CreateMetadataList() = 0;
    virtual bool LoadTargetFile(const std::filesystem::path& path, std::vector<std::wstring>& targets) = 0;
    virtual bool LoadMagnificationFile(const std::filesystem::path& path) = 0;
    virtual bool SaveMagnificationFile(const std::filesystem::path& path) = 0;
    virtual void CreateUndoHistory() = 0;
    virtual void BmUpdateUpdate(const std::wstring& source) = 0;
    virtual bool OpenFile(const std::wstring& path) = 0;
    // A video file in a playback window, as Open Video opens a file it chose.
    virtual bool OpenVideoFile(const std::wstring& path) = 0;
    virtual void OpenTwain(wxWindow* frame) = 0;
    virtual void CloseTwain() = 0;
    virtual void ApplySkin(int style) = 0;
    // The skin's colours and button images on the tab groups of the main frame's MDI area,
    // after every child frame the factory tried to make.
    virtual void RestyleTabGroups(wxAuiMDIParentFrame* frame) = 0;
    virtual void DestroyProfileDlg() = 0;
    virtual void DestroyColorComposite() = 0;
    // True when an open view must stay (modified, or unsaved layers): closing is refused.
    virtual bool ViewsKeepOpen() = 0;
    // A layer event for a view, when it is an open view or the live view.
    virtual void ViewToolEvent(wxWindow* view, int kind) = 0;
    // The image-list page's target for captured images (frame, message).
    virtual void SetImageListTarget(wxWindow* frame, UINT message) = 0;
    // Makes the named printer the application's printer; false when not found.
    virtual bool SelectPrinterByName(const std::wstring& name) = 0;
    // The names of the magnification calibrations in table order (the toolbar's combo).
    virtual std::vector<std::wstring> MagnificationNames() = 0;
    // Shows a folder in the desktop's file manager.
    virtual void OpenFolder(const std::wstring& folder) = 0;
    // The online updater's check: runs a downloaded setup that is ready (WMU_UPDATE_READY).
    virtual void BmUpdateCheck() = 0;
    // The updater's log, opened for the run at step 17; and the end of its thread and log at
    // shutdown step 15 and on the early-exit road.
    virtual void BmUpdateInitLog() = 0;
    virtual void BmUpdateStop() = 0;
};
extern win::HostRef<ShellStepServices> TheShellSteps;
// The program's own steps, set by the application object before start-up (a test forwards to
// the ones it runs for real).
ShellStepServices& ProgramShellSteps();
void InstallShellSteps();

// Where the road's steps are told as they are taken: the program keeps no record (this
// module's own recorder, set in place here); tests put one in that records.
class StartupStepRecorder {
public:
    virtual ~StartupStepRecorder() = default;
    virtual void Record(const std::string& step) = 0;
};
extern win::HostRef<StartupStepRecorder> TheStartupRecorder;
void RecordStartupStep(const std::string& step);

// One row of the file-format table start-up fills.
struct FileFormatRow {
    std::wstring extension;
    std::wstring shortName;
    std::wstring longName;
    int enabled = 0;
};
constexpr int FileFormatTableSize = 128;
extern FileFormatRow FileFormatTable[FileFormatTableSize];
void FillFileFormatTable(const win::Profile& profile, bool astronomy);
void WriteFileFormatSwitches(win::Profile& profile);

// The ten targets of astronomy mode when no target file can be read.
std::vector<std::wstring> DefaultTargetList();

// Whether the one file named on the command line is one the program opens at start.
bool CommandLineFileOpenable(const std::wstring& path, bool astronomy);
