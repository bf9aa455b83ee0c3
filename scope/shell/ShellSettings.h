// The settings the application reads at start-up and writes at exit, with the rules that
// bring stored values back into range. Values of the wrong type read as absent (the
// profile layer's rule), so they take their defaults before any clamp applies.
#pragma once

#include <cstdint>
#include <string>

#include "app/AppText.h"
#include "win/WinTypes.h"

namespace win {
class Profile;
}

struct ScopeSettings {
    // Settings (group A, step 16 of start-up)
    std::wstring LanguageName = L"auto";
    int SplashWnd = 1;
    std::wstring External;
    bool QuickSaveShowRenameDlg = false;
    int EndPoint = 0;
    int DblclickFolders = 1;
    int AutoMeasurePane = 1;
    int AutoFoldersPane = 1;
    int StartupCameraPane = 1;
    bool Centigrade = true;
    bool RGBGain = false;
    int AutoExpoPolicy = 1;
    int AeMaxExpTime = 350;
    std::uint16_t AeMaxGain = 500;
    int UIStyle = 0;
    std::wstring OpenclDev;
    bool Opencl = false;
    // SequenceOptions
    bool SeqMode = false;
    int SeqStart = 1;
    bool SeqStartOn = false;
    // Record and automatic capture
    bool RecordShowRenameDlg = false;
    int RecordFormat = 4;
    int RecordExt = 0;
    std::wstring RecordTitle;
    int LimitFrame = 1000;
    int LimitTime = 60;
    bool bLimitTime = false;
    bool bLimitFrame = false;
    int RecordSubdir = 6;
    bool AutoastroAll = false;
    bool bAutoastroTimes = true;
    int AutoastroTimes = 100;
    int AutoastroInteval = 6;
    int AutoastroSubdir = 6;
    bool QuickRecord = false;
    // Recent files and preview
    int MaxRecentFiles = 4;
    int PreviewPages = 0;
    std::wstring Target = L"NA";
    // Ruler and view
    COLORREF clrGrid = 255;
    int GridStyle = 0;
    int MouseHv = -1;
    COLORREF clrReticule = 255;
    bool StitchScrollMode = true;
    // Printing (microscope mode)
    std::wstring PrintHeader;
    std::wstring PrintFooter;
    int PrnItem = 1;
    int PrnTable = 1;
    int PrnStyle = 0;
    int PrintFontSize = 0;
    std::wstring PrinterDevName;
    // Naming
    std::wstring TitleExtTitle;
    std::wstring TitleExtExt;
    int FilenameFormat = 4;
    int AutoSubdir = 0;
};

// The clamps of the settings table, one per rule, for the values that have one.
namespace shellsettings {
int ClampRange(int value, int low, int high);
int ClampLimit(int value, int high);       // <0 -> 0, 0 -> 1, above high -> high
int ClampCount(int value, int high);       // 0 -> 1, unsigned above high -> high
int ClampUnsignedMax(int value, int high); // unsigned above high -> high
int ClampAeMaxExpTime(int value);
std::uint16_t ClampAeMaxGain(int value);
// A negative size is pixels and becomes points at the screen's DPI; a magnitude below 6 or
// above 72 takes the menu font's height.
int ClampPrintFontSize(int value, int screenDpi, int menuFontHeight);
// Trimmed at both ends, then every character that cannot stand in a file name removed.
std::wstring CleanRecordTitle(const std::wstring& value);
// 1 where the user's country uses "H" style calibration line ends, else 0.
int DefaultEndPoint();
} // namespace shellsettings

// The reads of start-up, grouped as start-up reads them.
void ReadSettingsGroupA(const win::Profile& profile, bool astronomy, ScopeSettings& s);
void ReadUiStyleSetting(const win::Profile& profile, int defaultStyle, ScopeSettings& s);
void ReadOpenClSettings(const win::Profile& profile, ScopeSettings& s);
void ReadSequenceSettings(const win::Profile& profile, ScopeSettings& s);
void ReadRecordSettings(const win::Profile& profile, bool astronomy, ScopeSettings& s);
void ReadRecentFileSettings(const win::Profile& profile, ScopeSettings& s);
void ReadTargetSetting(const win::Profile& profile, ScopeSettings& s);
void ReadRulerSettings(const win::Profile& profile, bool astronomy, ScopeSettings& s);
// headerDefault/footerDefault are the built default texts (they need translations).
void ReadPrintSettings(const win::Profile& profile, const std::wstring& headerDefault,
                       const std::wstring& footerDefault, int screenDpi, int menuFontHeight, ScopeSettings& s);
void ReadNamingSettings(const win::Profile& profile, bool astronomy, ScopeSettings& s);
void ReadPrinterSetting(const win::Profile& profile, ScopeSettings& s);
// Every value start-up reads, in its order (for tests and the Preferences reset).
void ReadAllSettings(const win::Profile& profile, bool astronomy, int defaultUiStyle, ScopeSettings& s);

// The naming settings as exit writes them: the title always, the extension only when set.
void WriteNamingSettings(win::Profile& profile, const ScopeSettings& s);
