// The view's naming slots over the application's settings: each value stays in the
// settings record and is read as it stands when a name is made.
#include "shell/ScopeApp.h"
#include "view/LiveSeries.h"
#include "view/ViewServices.h"

#include "app/AppGlobals.h"

namespace {
RecordNamingValues RecordValues(const ScopeSettings& s)
{
    RecordNamingValues v;
    v.prefix = s.RecordTitle;
    v.fileType = s.RecordExt;
    v.nameFormat = s.RecordFormat;
    v.limitTime = s.bLimitTime;
    v.timeLimit = s.LimitTime;
    v.limitFrame = s.bLimitFrame;
    v.frameLimit = s.LimitFrame;
    v.subfolderMode = s.RecordSubdir;
    v.showRenameDlg = s.RecordShowRenameDlg;
    return v;
}

bool SectionFolder(const wchar_t* section, std::wstring& folder)
{
    return TheScopeApp && GetSaveFolder(TheScopeApp->Profile(), section, TheScopeApp->ProductName(), folder);
}

// The record folder cache, filled from the "Record" section on first use.
std::wstring RecordBase()
{
    std::wstring base = TheScopeApp->RecordNaming().folder;
    if (base.empty()) SectionFolder(L"Record", base);
    return base;
}
} // namespace

void InstallNamingServices()
{
    ViewServices.GetSaveFolder = [](wxWindow*, std::wstring& folder, const wchar_t* section) {
        return SectionFolder(section, folder);
    };
    ViewServices.AppendDateFolder = [](std::wstring& folder, int mode) { AppendDateFolder(folder, mode, folder); };
    ViewServices.AppendCaptureSubfolder = [](std::wstring& folder, int mode) {
        AppendCaptureSubfolder(folder, mode, TheScopeApp ? TheScopeApp->Settings().Target : std::wstring(), folder);
    };
    ViewServices.PrepareRecordFolder = [](std::wstring& folder) {
        if (!TheScopeApp) return false;
        const ScopeSettings& s = TheScopeApp->Settings();
        PrepareRecordFolder(TheScopeApp->RecordNaming(), RecordBase(), s.RecordSubdir, s.Target, folder);
        return !folder.empty();
    };
    ViewServices.NextRecordFileName = [](std::wstring& name, unsigned& seconds, unsigned& frames, int renameAllowed) {
        if (!TheScopeApp) return false;
        const ScopeSettings& s = TheScopeApp->Settings();
        return NextRecordFileName(TheScopeApp->RecordNaming(), RecordValues(s), RecordBase(), s.Target,
                                  renameAllowed != 0, name, seconds, frames);
    };
    ViewServices.GetCaptureNamingSettings = [](AutoCaptureSettings& out) {
        if (!TheScopeApp) return false;
        AstroCaptureSettings& astro = TheScopeApp->AstroCapture();
        if (astro.folder.empty() && !SectionFolder(L"Autoastro", astro.folder)) return false;
        const ScopeSettings& s = TheScopeApp->Settings();
        out.folder = astro.folder;
        out.everyFrame = s.AutoastroAll;
        out.limited = s.bAutoastroTimes;
        out.limit = s.AutoastroTimes;
        out.interval = s.AutoastroInteval;
        return true;
    };
}
