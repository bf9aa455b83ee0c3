/*
 * Fills ScopeSettings from the stored profile and brings bad numbers back to usable ones. Each
 * read names a section, an entry and a default, and where a value has limits the result passes
 * through one of the clamps, so a default is clamped just like a stored value. The groups can be
 * called one by one, or mostly together through ReadAllSettings, which leaves out the print and
 * printer reads. Several reads depend on the astronomy flag and leave the other mode's fields as
 * they were. The only writer here is WriteNamingSettings.
 */
#include "shell/ShellSettings.h"

#include <cstdlib>
#include <cwctype>
#include <string_view>

#include "dialogs/CaptureNaming.h"
#include "win/Profile.h"

namespace shellsettings {

int ClampRange(int value, int low, int high)
{
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// A result of 0 can come only from a negative entry: -5 gives 0, but a stored 0 gives 1.
int ClampLimit(int value, int high)
{
    if (value < 0) return 0;
    if (value == 0) return 1;
    return value > high ? high : value;
}

// The unsigned comparison sends negatives to the top, not the bottom: with a high of 99999, -1
// gives 99999.
int ClampCount(int value, int high)
{
    if (value == 0) return 1;
    return static_cast<unsigned>(value) > static_cast<unsigned>(high) ? high : value;
}

// Zero stays zero, unlike in ClampCount, but a negative still becomes high: with a high of 7, -1
// gives 7.
int ClampUnsignedMax(int value, int high)
{
    return static_cast<unsigned>(value) > static_cast<unsigned>(high) ? high : value;
}

int ClampAeMaxExpTime(int value)
{
    const unsigned v = static_cast<unsigned>(value);
    // A value outside 10 to 5000 takes the default, not the nearest bound: 6000 gives 350.
    // Negatives turn into huge unsigned numbers and fail the same test.
    return (v < 10 || v > 5000) ? 350 : value;
}

std::uint16_t ClampAeMaxGain(int value)
{
    const auto v = static_cast<std::uint16_t>(value);
    // The range is tested on the 16-bit value: -1 becomes 65535 and so gives 500, as does 50.
    return (v < 100 || v > 5000) ? 500 : v;
}

int ClampPrintFontSize(int value, int screenDpi, int menuFontHeight)
{
    // At 96 DPI, -16 becomes 16 * 72 / 96 = 12 points. An unknown DPI of 0 or less counts as 96,
    // which also avoids a division by zero.
    if (value < 0) value = MulDiv(-value, 72, screenDpi > 0 ? screenDpi : 96);
    const int magnitude = value < 0 ? -value : value;
    // The menu font's height is returned as it is, without a range test of its own.
    if (magnitude < 6 || magnitude > 72) return menuFontHeight;
    return value;
}

std::wstring CleanRecordTitle(const std::wstring& value)
{
    std::wstring out = TrimBlanks(value);
    StripInvalidFileChars(out);
    return out;
}

int DefaultEndPoint()
{
    // The country of the user's locale; "H" style ends are the Chinese drawing convention.
    for (const char* name : {"LC_ALL", "LC_MEASUREMENT", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // Unset and empty variables are both passed over. The first one with text decides alone,
        // so LC_ALL=C gives 0 even if LANG names China.
        if (!v || !*v) continue;
        const std::string_view locale(v);
        const auto underscore = locale.find('_');
        // In zh_CN.UTF-8 the two letters after the underscore are CN, which gives 1. Without the
        // npos test, the addition would wrap to 0 and compare the start of the name.
        return (underscore != std::string_view::npos && locale.substr(underscore + 1, 2) == "CN") ? 1 : 0;
    }
    return 0;
}

} // namespace shellsettings

using namespace shellsettings;

namespace {
int ReadInt(const win::Profile& p, const wchar_t* section, const wchar_t* entry, int def)
{
    return static_cast<int>(p.GetProfileInt(section, entry, def));
}
bool ReadBool(const win::Profile& p, const wchar_t* section, const wchar_t* entry, bool def)
{
    // Any stored number other than 0 reads as true.
    return p.GetProfileInt(section, entry, def ? 1 : 0) != 0;
}
} // namespace

void ReadSettingsGroupA(const win::Profile& p, bool astronomy, ScopeSettings& s)
{
    s.External = p.GetProfileString(L"Settings", L"External", L"");
    s.QuickSaveShowRenameDlg = ReadBool(p, L"QuickSave", L"ShowRenameDlg", false);
    s.EndPoint = ClampUnsignedMax(ReadInt(p, L"Settings", L"EndPoint", DefaultEndPoint()), 1);
    s.DblclickFolders = ReadInt(p, L"Settings", L"DblclickFolders", 1);
    s.AutoMeasurePane = ReadInt(p, L"Settings", L"AutoMeasurePane", 1);
    s.AutoFoldersPane = ReadInt(p, L"Settings", L"AutoFoldersPane", 1);
    s.StartupCameraPane = ReadInt(p, L"Settings", L"StartupCameraPane", 1);
    s.Centigrade = ReadBool(p, L"Settings", L"Centigrade", true);
    // Astronomy mode forces this on and ignores the stored entry.
    s.RGBGain = astronomy ? true : ReadBool(p, L"Settings", L"RGBGain", false);
    const int policy = ReadInt(p, L"Settings", L"AutoExpoPolicy", 1);
    // An unknown policy falls back to the default 1, not to the nearest bound: 4 gives 1, not 3.
    s.AutoExpoPolicy = (policy < 0 || policy > 3) ? 1 : policy;
    s.AeMaxExpTime = ClampAeMaxExpTime(ReadInt(p, L"Settings", L"AeMaxExpTime", 350));
    s.AeMaxGain = ClampAeMaxGain(ReadInt(p, L"Settings", L"AeMaxGain", 500));
}

void ReadUiStyleSetting(const win::Profile& p, int defaultStyle, ScopeSettings& s)
{
    s.UIStyle = ClampRange(ReadInt(p, L"Settings", L"UIStyle", defaultStyle), 0, 10);
}

void ReadOpenClSettings(const win::Profile& p, ScopeSettings& s)
{
    s.OpenclDev = p.GetProfileString(L"Settings", L"OpenclDev", L"");
    s.Opencl = ReadBool(p, L"Settings", L"Opencl", false);
}

void ReadSequenceSettings(const win::Profile& p, ScopeSettings& s)
{
    s.SeqMode = ReadBool(p, L"SequenceOptions", L"seqmode", false);
    s.SeqStart = ReadInt(p, L"SequenceOptions", L"nseqstart", 1);
    s.SeqStartOn = ReadBool(p, L"SequenceOptions", L"bseqstart", false);
}

void ReadRecordSettings(const win::Profile& p, bool astronomy, ScopeSettings& s)
{
    s.RecordShowRenameDlg = ReadBool(p, L"Record", L"ShowRenameDlg", false);
    // Outside astronomy mode the read ends here, so the formats, limits and automatic capture
    // fields below keep what s already held. In astronomy mode QuickRecord is the one left alone.
    if (!astronomy) {
        s.QuickRecord = ReadBool(p, L"Record", L"QuickRecord", false);
        return;
    }
    s.RecordFormat = ClampRange(ReadInt(p, L"Record", L"Format", 4), 0, 4);
    s.RecordExt = ClampRange(ReadInt(p, L"Record", L"Ext", 0), 0, 1);
    s.RecordTitle = CleanRecordTitle(p.GetProfileString(L"Record", L"Title", L""));
    // The limits are read even when their switches bLimitFrame and bLimitTime are off.
    s.LimitFrame = ClampLimit(ReadInt(p, L"Record", L"LimitFrame", 1000), 1000000);
    s.LimitTime = ClampLimit(ReadInt(p, L"Record", L"LimitTime", 60), 36000);
    s.bLimitTime = ReadBool(p, L"Record", L"bLimitTime", false);
    s.bLimitFrame = ReadBool(p, L"Record", L"bLimitFrame", false);
    s.RecordSubdir = ClampUnsignedMax(ReadInt(p, L"Record", L"Subdir", 6), 7);
    s.AutoastroAll = ReadBool(p, L"Autoastro", L"AutoastroAll", false);
    s.bAutoastroTimes = ReadBool(p, L"Autoastro", L"bAutoastroTimes", true);
    s.AutoastroTimes = ClampCount(ReadInt(p, L"Autoastro", L"AutoastroTimes", 100), 99999);
    s.AutoastroInteval = ClampCount(ReadInt(p, L"Autoastro", L"AutoastroInteval", 6), 3600);
    s.AutoastroSubdir = ClampUnsignedMax(ReadInt(p, L"Autoastro", L"Subdir", 6), 7);
}

void ReadRecentFileSettings(const win::Profile& p, ScopeSettings& s)
{
    s.MaxRecentFiles = ClampRange(ReadInt(p, L"Settings", L"MaxRecentFiles", 4), 0, 16);
    s.PreviewPages = ReadInt(p, L"Settings", L"PreviewPages", 0);
}

void ReadTargetSetting(const win::Profile& p, ScopeSettings& s)
{
    s.Target = p.GetProfileString(L"Settings", L"Target", L"NA");
    // The default above covers only an absent entry; one stored as empty text needs this test.
    if (s.Target.empty()) s.Target = L"NA";
}

void ReadRulerSettings(const win::Profile& p, bool astronomy, ScopeSettings& s)
{
    s.clrGrid = p.GetProfileInt(L"Ruler", L"clrGrid", 255);
    s.GridStyle = ClampRange(ReadInt(p, L"Ruler", L"GridStyle", 0), 0, 3);
    // Here -1 is a valid value and the default, so the lower bound must stay -1.
    s.MouseHv = ClampRange(ReadInt(p, L"imgMouse", L"hv", -1), -1, 5);
    if (astronomy) s.clrReticule = p.GetProfileInt(L"Ruler", L"clrReticule", 255);
    s.StitchScrollMode = ReadBool(p, L"Stitch", L"ScrollMode", true);
}

// Not part of ReadAllSettings: the caller has to supply the built texts and the screen's measures.
// The menu font height serves both as the default size and as the fallback for a bad one.
void ReadPrintSettings(const win::Profile& p, const std::wstring& headerDefault, const std::wstring& footerDefault,
                       int screenDpi, int menuFontHeight, ScopeSettings& s)
{
    s.PrintHeader = p.GetProfileString(L"PrintPage", L"Header", headerDefault.c_str());
    s.PrintFooter = p.GetProfileString(L"PrintPage", L"Footer", footerDefault.c_str());
    s.PrnItem = ReadInt(p, L"PrintPage", L"PrnItem", 1);
    s.PrnTable = ReadInt(p, L"PrintPage", L"PrnTable", 1);
    s.PrnStyle = ReadInt(p, L"PrintPage", L"PrnStyle", 0);
    s.PrintFontSize =
        ClampPrintFontSize(ReadInt(p, L"PrintPage", L"FontSize", menuFontHeight), screenDpi, menuFontHeight);
}

void ReadNamingSettings(const win::Profile& p, bool astronomy, ScopeSettings& s)
{
    s.TitleExtTitle = p.GetProfileString(L"titleext", L"title", L"");
    s.TitleExtExt = NormalizeExtension(p.GetProfileString(L"titleext", L"ext", L""), astronomy ? L"png" : L"tif");
    s.FilenameFormat = ClampRange(ReadInt(p, L"Auto", L"filenameFormat", astronomy ? 0 : 4), 0, 4);
    s.AutoSubdir = ClampUnsignedMax(ReadInt(p, L"Auto", L"Subdir", 0), 2);
}

void ReadPrinterSetting(const win::Profile& p, ScopeSettings& s)
{
    s.PrinterDevName = p.GetProfileString(L"Printer", L"DevName", L"");
}

// Target is read only in astronomy mode and otherwise stays as s had it.
void ReadAllSettings(const win::Profile& p, bool astronomy, int defaultUiStyle, ScopeSettings& s)
{
    s.LanguageName = p.GetProfileString(L"Settings", L"LanguageName", L"auto");
    s.SplashWnd = ReadInt(p, L"Settings", L"SplashWnd", 1);
    ReadSettingsGroupA(p, astronomy, s);
    ReadUiStyleSetting(p, defaultUiStyle, s);
    ReadOpenClSettings(p, s);
    ReadSequenceSettings(p, s);
    ReadRecordSettings(p, astronomy, s);
    ReadRecentFileSettings(p, s);
    if (astronomy) ReadTargetSetting(p, s);
    ReadRulerSettings(p, astronomy, s);
    ReadNamingSettings(p, astronomy, s);
}

void WriteNamingSettings(win::Profile& p, const ScopeSettings& s)
{
    p.WriteProfileString(L"titleext", L"title", s.TitleExtTitle.c_str());
    // An empty extension leaves the stored entry untouched, so an earlier one survives. The
    // subfolder mode that ReadNamingSettings also reads is not written here.
    if (!s.TitleExtExt.empty()) p.WriteProfileString(L"titleext", L"ext", s.TitleExtExt.c_str());
    p.WriteProfileInt(L"Auto", L"filenameFormat", s.FilenameFormat);
}
