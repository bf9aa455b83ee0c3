/*
 * Supplies the pieces that start-up and shutdown rest on: replaceable host references, the
 * installation file reader, the library loader, the saved-layout check and the file-format table.
 * InstallShellSteps points its group of references at the program's own objects, and other code
 * reaches a host through its reference, so installing has to come before use. FillFileFormatTable,
 * for one, asks TheImageFileHost for its formats, and WriteFileFormatSwitches saves the switches
 * of the table filled that way. Narrow text from the installation file and the image library is
 * decoded as UTF-8 by WideText, and NarrowText encodes library names the other way.
 */
#include "shell/AppStartup.h"

#include <dlfcn.h>
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <thread>

#include "graviel/Graviel.h"
#include "ipex/FftwLock.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "win/Trace.h"

SdkEntryPoints SdkEntries;
NetCameraEntryPoints NetCameraEntries;
win::HostRef<ProcessHost> TheProcessHost("ProcessHost");
win::HostRef<LibraryLoaderHost> TheLibraryLoaderHost("LibraryLoaderHost");
win::HostRef<OutsideLibraryHost> TheOutsideLibraryHost("OutsideLibraryHost");
win::HostRef<ImageFileHost> TheImageFileHost("ImageFileHost");
win::HostRef<MachineHost> TheMachineHost("MachineHost");
win::HostRef<AppDataFileHost> TheAppDataFileHost("AppDataFileHost");
win::HostRef<BrowserHost> TheBrowserHost("BrowserHost");
win::HostRef<UpdaterHost> TheUpdaterHost("UpdaterHost");
win::HostRef<OpeningHost> TheOpeningHost("OpeningHost");
win::HostRef<SkinHost> TheSkinHost("SkinHost");
win::HostRef<ViewWindowsHost> TheViewWindowsHost("ViewWindowsHost");
win::HostRef<PeripheralHost> ThePeripheralHost("PeripheralHost");

namespace {
// Discards the step, so RecordStartupStep can call through its reference without first asking
// whether a recorder is present.
class NoStartupRecord final : public StartupStepRecorder {
public:
    void Record(const std::string&) override {}
};
NoStartupRecord NoRecord;
} // namespace

// The module's own implementation, in place before any constructor runs; tests replace it
// with HostRef::Scoped.
constinit win::HostRef<StartupStepRecorder> TheStartupRecorder("StartupStepRecorder", &NoRecord);

// Rows are filled from the front, and the first empty extension ends the used part. A completely
// full table has no such end row, so loops must also stop at FileFormatTableSize.
FileFormatRow FileFormatTable[FileFormatTableSize];

// The position of a name is a contract with the typed getters of NetCameraEntryPoints, which cast
// entries[index] without checking. The put functions have VFlip at 14 before HFlip at 15, while
// the get functions have HFlip at 6 and VFlip at 12; swapping two names would call one function
// through the other's getter.
const char* const NetCameraEntryNames[NetCameraEntryCount] = {
    "Quennet_Open",         "Quennet_PriFlag",      "Quennet_StartPushMode", "Quennet_Stop",
    "Quennet_get_Chrome",   "Quennet_get_Duration", "Quennet_get_HFlip",     "Quennet_get_Inst",
    "Quennet_get_Negative", "Quennet_get_Para",     "Quennet_get_Size",      "Quennet_get_CapSize",
    "Quennet_get_VFlip",    "Quennet_put_Chrome",   "Quennet_put_VFlip",     "Quennet_put_HFlip",
    "Quennet_put_Negative", "Quennet_put_Para",     "Quennet_get_Pos",       "Quennet_Capture",
    "Quennet_get_Codec"};

void RecordStartupStep(const std::string& step) { TheStartupRecorder->Record(step); }

void InstallShellOuter()
{
    InstallProcessHost();
    InstallLibraryLoaderHost();
    InstallOutsideLibraryHost();
    InstallImageFileHost();
    InstallMachineHost();
}

// Each reference receives the address of an object returned by reference, so those objects must
// stay alive for as long as the references are used.
void InstallShellSteps()
{
    TheAppDataFileHost.Set(&ProgramAppDataFileHost());
    TheBrowserHost.Set(&ProgramBrowserHost());
    TheUpdaterHost.Set(&ProgramUpdaterHost());
    TheOpeningHost.Set(&ProgramOpeningHost());
    TheSkinHost.Set(&ProgramSkinHost());
    TheViewWindowsHost.Set(&ProgramViewWindowsHost());
    ThePeripheralHost.Set(&ProgramPeripheralHost());
}

namespace {

// Encodes each wide character as one code point, relying on the 32-bit wchar_t of Linux; surrogate
// pairs are not joined. For example 0xE9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3,
// and the low six bits 0x29 give 0xA9.
std::string NarrowText(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Reverses NarrowText without rejecting anything: malformed input still yields characters, and a
// sequence cut off by the end of the text yields whatever bits were read.
std::wstring WideText(const std::string& text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte decides how many continuation bytes follow. A stray continuation byte,
        // 0x80 to 0xBF, falls through to 0 and becomes a character of its own value, so the loop
        // moves on by at least one byte each time.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        std::uint32_t u = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : extra == 1 ? (c & 0x1F) : c;
        ++i;
        while (extra-- > 0 && i < text.size()) u = (u << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::filesystem::path ProgramPath()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path instead of an exception; ModuleSiblingPath tests for
    // that.
    return ec ? std::filesystem::path() : p;
}

} // namespace

void* LoadLibraryBesideProgram(const std::wstring& file)
{
    const std::string name = NarrowText(file);
    // If the program's path is unknown, the parent is empty and this is the bare name, so the
    // first dlopen already searches the system's way.
    const auto beside = ProgramPath().parent_path() / name;
    // RTLD_NOW makes a library with unresolved functions fail here, not at a later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so they have to be looked up through
    // the returned handle.
    void* module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror describes the latest failure, so the trace gives the reason of the second
        // attempt, not of the one beside the program.
        const char* why = dlerror();
        OutputDebugStringA(("pellimo: cannot load " + name + ": " + (why ? why : "") + "\n").c_str());
    }
    return module;
}

std::uint32_t PhysicalMemoryMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 when a value is unavailable. The resulting 0 leads ImageMemoryBudgetFor
    // to its smallest budget.
    if (pages <= 0 || pageSize <= 0) return 0;
    // The product is formed in 64 bits before the shift to MiB: 4194304 pages of 4096 bytes are
    // 2^34 bytes, which gives 16384.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 20);
}

std::uint32_t MonotonicTicks()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Compare two
    // readings by unsigned subtraction, which stays right across one wrap, and not by their order.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::wstring BuildVersionText(const std::wstring& prefix)
{
    // This is the other branch's result for the prefix "3.7", so the build number and date have to
    // be changed in both lines together.
    if (prefix.empty()) return L"3.7.13814.20190120";
    return prefix + L".13814.20190120";
}

std::filesystem::path ModuleSiblingPath(const char* extension)
{
    auto p = ProgramPath();
    // Without this test an unknown program path would become a bare extension, a file name
    // relative to the current folder.
    if (p.empty()) return {};
    p.replace_extension(extension);
    return p;
}

namespace {
// Accepts the exact lower-case spellings alone, so "True" or "1 " fails. On failure the output is
// left as it was.
bool ParseFlag(const std::string& value, bool& out)
{
    if (value == "1" || value == "true" || value == "on") return out = true, true;
    if (value == "0" || value == "false" || value == "off") return out = false, true;
    return false;
}

// "name part|display name|flagA|flagB|fbs|nxp|third"
bool ParseDeviceRow(const std::string& value, DeviceNameFlags& row)
{
    // Only the name part is required, and fields left off the end keep the row's defaults. On
    // false the row may already be partly filled, so the caller must drop it.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto bar = value.find('|', start);
        // For the last part bar is npos, and the huge count makes substr run to the end of the
        // text.
        parts.push_back(value.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Seven is two names plus the five bytes listed below; this limit is what keeps the index i -
    // 2 inside that array.
    if (parts.empty() || parts[0].empty() || parts.size() > 7) return false;
    row.namePart = WideText(parts[0]);
    if (parts.size() > 1) row.displayName = WideText(parts[1]);
    std::uint8_t* bytes[] = {&row.startFlagA, &row.startFlagB, &row.fbs, &row.nxpLevel, &row.thirdStartArgument};
    for (std::size_t i = 2; i < parts.size(); ++i) {
        char* end = nullptr;
        const long v = std::strtol(parts[i].c_str(), &end, 10);
        // strtol reads an empty field as 0, hence the separate test. A trailing bar, as in
        // "Cam|Name|", therefore makes a third, empty part and rejects the whole row.
        if (parts[i].empty() || *end || v < 0 || v > 255) return false;
        *bytes[i - 2] = static_cast<std::uint8_t>(v);
    }
    return true;
}
} // namespace

// True means the file could be opened, even if some of its lines were ignored. When a key is
// repeated the last accepted line wins, except for DeviceName, which collects rows.
bool ReadInstallationFile(const std::filesystem::path& path, InstallationSettings& out)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Files saved with CR LF line ends keep the CR after getline; left in place it would make
        // every flag and number fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // The first equals sign splits the line, so a value may contain more of them, as base64
        // padding does. Blanks before the sign are trimmed from the key, but the value is taken as
        // it stands: "AstronomyMode= 1" is ignored.
        const auto eq = line.find('=');
        std::string key = eq == std::string::npos ? std::string() : line.substr(first, eq - first);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        bool ok = !key.empty();
        bool flag = false;
        // An empty key, from a line with no equals sign or nothing before it, skips the
        // comparisons and goes straight to the trace below.
        if (!ok) {
        } else if (key == "AstronomyMode") {
            // The comma expression assigns only after the flag was parsed, so a bad value leaves
            // the earlier setting in place; the other flags work the same way.
            ok = ParseFlag(value, flag) && ((out.AstronomyMode = flag), true);
        } else if (key == "NetworkCameras") {
            ok = ParseFlag(value, flag) && ((out.NetworkCameras = flag), true);
        } else if (key == "RtpOverRtsp") {
            ok = ParseFlag(value, flag) && ((out.RtpOverRtsp = flag), true);
        } else if (key == "CustomTitle") {
            ok = ParseFlag(value, flag) && ((out.CustomTitle = flag), true);
        } else if (key == "MakerInTitle") {
            ok = ParseFlag(value, flag) && ((out.MakerInTitle = flag), true);
        } else if (key == "UiStyle") {
            char* end = nullptr;
            const long v = std::strtol(value.c_str(), &end, 10);
            ok = !value.empty() && !*end && v >= -1 && v <= 10;
            if (ok) out.UiStyle = static_cast<int>(v);
        } else if (key == "UpdateSource") {
            // Plain text keys accept an empty value, which overwrites what was there.
            out.UpdateSource = WideText(value);
        } else if (key == "UpdateKey") {
            out.UpdateKey = WideText(value);
        } else if (key == "UpdateCaFile") {
            out.UpdateCaFile = WideText(value);
        } else if (key == "ProductName") {
            out.ProductName = WideText(value);
        } else if (key == "MakerName") {
            out.MakerName = WideText(value);
        } else if (key == "VersionPrefix") {
            out.VersionPrefix = WideText(value);
        } else if (key == "AboutLink") {
            out.AboutLink = WideText(value);
        } else if (key == "AboutLinkText") {
            out.AboutLinkText = WideText(value);
        } else if (key == "CameraLibrary") {
            // The two library names and the SDK prefix refuse an empty value and so keep their
            // defaults.
            ok = !value.empty() && ((out.CameraLibrary = WideText(value)), true);
        } else if (key == "SdkPrefix") {
            ok = !value.empty() && ((out.SdkPrefix = value), true);
        } else if (key == "NetworkLibrary") {
            ok = !value.empty() && ((out.NetworkLibrary = WideText(value)), true);
        } else if (key == "AboutTitle") {
            out.AboutTitle = WideText(value);
        } else if (key == "MakerMark") {
            out.MakerMark = WideText(value);
        } else if (key == "ProductMark") {
            out.ProductMark = WideText(value);
        } else if (key == "Telephone") {
            out.Telephone = WideText(value);
        } else if (key == "Email") {
            out.Email = WideText(value);
        } else if (key == "CustomTitleText") {
            out.CustomTitleText = WideText(value);
        } else if (key == "DeviceName") {
            DeviceNameFlags row;
            ok = ParseDeviceRow(value, row);
            if (ok) out.DeviceNames.push_back(row);
        } else {
            ok = false;
        }
        if (!ok)
            OutputDebugStringA(("pellimo: installation file line " + std::to_string(lineNo) + " ignored\n").c_str());
    }
    return true;
}

// Takes the highest step the memory reaches: 2047 MiB still gives 512 MiB, 2048 gives 1 GiB, and
// anything under 512, an unknown 0 included, gives 128 MiB.
std::uint64_t ImageMemoryBudgetFor(std::uint32_t mib)
{
    if (mib >= 2048) return 1073741824ull;
    if (mib >= 1024) return 512ull << 20;
    if (mib >= 512) return 256ull << 20;
    return 128ull << 20;
}

void ApplyLayoutVersion(win::Profile& profile, const std::wstring& currentLanguage)
{
    if (profile.GetRegistryKeyPath().empty()) return;
    bool reset = true;
    if (profile.GetProfileInt(L"Ui", L"UiVersion", 0) == 12) {
        // The marker works once: it is cleared here while reset stays true, so the next start with
        // the same version and language keeps its layout.
        if (profile.GetProfileInt(L"Ui", L"ResetLayout", 0) == 0x12345678u) {
            profile.WriteProfileInt(L"Ui", L"ResetLayout", 0);
        } else if (profile.GetProfileString(L"Ui", L"UiLangName", currentLanguage.c_str()) == currentLanguage) {
            // The current language is also the default of the lookup, so a profile without a
            // recorded language counts as matching.
            reset = false;
        }
    }
    const std::wstring workspace = profile.GetProfileKeyPath() + L"\\Workspace";
    if (!reset) {
        for (const wchar_t* sub : {L"Keyboard-0", L"MFCToolBarParameters", L"MFCToolBar-1", L"CommandManager"})
            SHDeleteKeyW(HKEY_CURRENT_USER, (workspace + L"\\" + sub).c_str());
        return;
    }
    // Recording the version and language along with the deletion ends the reset: a profile at
    // version 11 loses its workspace now and is accepted as version 12 at the next start.
    profile.WriteProfileInt(L"Ui", L"UiVersion", 12);
    profile.WriteProfileString(L"Ui", L"UiLangName", currentLanguage.c_str());
    SHDeleteKeyW(HKEY_CURRENT_USER, workspace.c_str());
}

void FillFileFormatTable(const win::Profile& profile, bool astronomy)
{
    // Clears rows of an earlier fill, which might otherwise remain behind a shorter new list and
    // be taken for current ones.
    for (auto& row : FileFormatTable) row = FileFormatRow{};
    int n = 0;
    auto add = [&](const std::wstring& ext, const std::wstring& shortName, const std::wstring& longName) {
        // An extension the mode's own rows already hold (the image-file layer reads FITS too)
        // keeps that one row: one switch per extension, as the browser and the profile key it.
        if (n >= FileFormatTableSize || std::any_of(FileFormatTable, FileFormatTable + n,
                                                    [&](const FileFormatRow& row) { return row.extension == ext; }))
            return;
        FileFormatTable[n++] = FileFormatRow{ext, shortName, longName,
                                             static_cast<int>(profile.GetProfileInt(L"filefmt", ext.c_str(), 1))};
    };
    // The mode's own rows go in first, so on a duplicate extension their names win over those of
    // the image library.
    if (astronomy) {
        add(L"ser", L"SER", L"SER");
        add(L"fits", L"FITS", L"FITS");
        add(L"fit", L"FITS", L"FITS");
    } else {
        add(L"lyr", L"LYR", L"LYR");
    }
    const GravielExtFmt* pairs = TheImageFileHost->ExtensionFormats();
    // The list ends at a null extension, and a null list adds nothing. Formats without information
    // are skipped; missing names become empty text.
    for (; pairs && pairs->ext; ++pairs) {
        const GravielFmtInfo* info = TheImageFileHost->FormatInfo(pairs->format);
        if (info)
            add(WideText(pairs->ext), WideText(info->shortName ? info->shortName : ""),
                WideText(info->longName ? info->longName : ""));
    }
}

void WriteFileFormatSwitches(win::Profile& profile)
{
    for (const auto& row : FileFormatTable) {
        if (row.extension.empty()) break;
        profile.WriteProfileInt(L"filefmt", row.extension.c_str(), row.enabled);
    }
}

std::vector<std::wstring> DefaultTargetList()
{
    return {L"Sun", L"Moon", L"Mercury", L"Venus", L"Mars", L"Jupiter", L"Saturn", L"Uranus", L"Neptune", L"Pluto"};
}

bool CommandLineFileOpenable(const std::wstring& path, bool astronomy)
{
    if (TheImageFileHost->FormatOfPath(path.c_str()) != 0) return true;
    auto endsWith = [&](const wchar_t* suffix) {
        const std::wstring s(suffix);
        // Something must precede the suffix, so a path that is just ".ser" is refused; this also
        // keeps the index below from going negative. Only the path is lowered for the comparison,
        // so suffixes passed in must be lower case.
        if (path.size() <= s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (static_cast<wchar_t>(std::towlower(path[path.size() - s.size() + i])) != s[i]) return false;
        return true;
    };
    if (astronomy) return endsWith(L".ser") || endsWith(L".fit") || endsWith(L".fits");
    return endsWith(L".lyr");
}
