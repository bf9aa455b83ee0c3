// What start-up and shutdown are made of: the installation values, the outside layers and the
// shell's steps the road calls (StartupHosts.h: replaceable so a test can run the whole road
// with doubles and without ending its process), and the small rules of the road that stand on
// their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "quennet/Quennet.h"
#include "shell/DeviceList.h"
#include "shell/StartupHosts.h"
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

// What the program's outside layers are made of: the shared library of that name beside the
// program (else found the system's way), the machine's memory and a millisecond clock.
void* LoadLibraryBesideProgram(const std::wstring& file);
std::uint32_t PhysicalMemoryMiB();
std::uint32_t MonotonicTicks();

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
