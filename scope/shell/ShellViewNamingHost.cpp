// The views' save folders, record file names and metadata fields over the application's
// settings: each value stays in the settings record and is read as it stands when a name is
// made.
#include "shell/ShellViewHosts.h"

#include "dialogs/CaptureNaming.h"
#include "dialogs/MetadataList.h"
#include "shell/NamingRules.h"
#include "shell/Preferences.h"
#include "shell/ScopeApp.h"
#include "view/LiveSeries.h"
#include "win/Utf8.h"

// False when the application has no metadata list as well as when the key is switched off, so the
// views need no separate test for the list.
bool ShellViewNamingHost::IsMetadataEnabled(const char* key)
{
    const MetadataList* list = ApplicationMetadataList();
    return list && list->IsEnabled(win::FromUtf8(key));
}

// An empty string covers three cases alike: no list, a field the program fills itself, and a field
// with an empty value. A caller that must tell program-filled fields apart has to ask elsewhere.
std::wstring ShellViewNamingHost::FindMetadataField(const char* key)
{
    const MetadataList* list = ApplicationMetadataList();
    if (!list) return std::wstring();
    const MetadataField& f = list->Find(win::FromUtf8(key));
    return f.ProgramFilled() ? std::wstring() : f.value;
}

// The leading :: matters, because inside the class the plain name would find this method itself.
// The global function takes the result before the flag, 1 for latitude and 0 otherwise.
bool ShellViewNamingHost::ParseMetadataNumber(const std::wstring& text, bool latitude, double& degrees)
{
    return ::ParseMetadataNumber(text, degrees, latitude ? 1 : 0);
}

bool ShellViewNamingHost::GetSaveFolder(wxWindow*, std::wstring& folder, const wchar_t* section)
{
    // The window argument is ignored; the section name alone selects the folder.
    return SectionFolder(section, folder);
}

// The same string goes in as the base folder and comes back as the result.
void ShellViewNamingHost::AppendDateFolder(std::wstring& folder, int mode) { ::AppendDateFolder(folder, mode, folder); }

void ShellViewNamingHost::AppendCaptureSubfolder(std::wstring& folder, int mode)
{
    ::AppendCaptureSubfolder(folder, mode, TheScopeApp->Settings().Target, folder);
}

bool ShellViewNamingHost::PrepareRecordFolder(std::wstring& folder)
{
    const ScopeSettings& s = TheScopeApp->Settings();
    ::PrepareRecordFolder(TheScopeApp->RecordNaming(), RecordBase(), s.RecordSubdir, s.Target, folder);
    // Success is judged by the folder alone: an empty string after the call means it could not be
    // prepared.
    return !folder.empty();
}

bool ShellViewNamingHost::NextRecordFileName(std::wstring& name, unsigned& seconds, unsigned& frames, int renameAllowed)
{
    const ScopeSettings& s = TheScopeApp->Settings();
    return ::NextRecordFileName(TheScopeApp->RecordNaming(), RecordValues(s), RecordBase(), s.Target,
                                renameAllowed != 0, name, seconds, frames);
}

bool ShellViewNamingHost::GetCaptureNamingSettings(AutoCaptureSettings& out)
{
    AstroCaptureSettings& astro = TheScopeApp->AstroCapture();
    // The section folder is looked up while the stored one is empty, and the lookup writes
    // straight into the capture settings, so a folder found once is reused by later calls. On
    // failure the return comes before the output is touched.
    if (astro.folder.empty() && !SectionFolder(L"Autoastro", astro.folder)) return false;
    const ScopeSettings& s = TheScopeApp->Settings();
    out.folder = astro.folder;
    out.everyFrame = s.AutoastroAll;
    out.limited = s.bAutoastroTimes;
    out.limit = s.AutoastroTimes;
    out.interval = s.AutoastroInteval;
    return true;
}
