// The naming rules over the application's settings: each value stays in the settings record
// and is read as it stands when a name is made.
#include "shell/ScopeApp.h"
#include "view/ImageWindows.h"
#include "view/LiveSeries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <wx/choice.h>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "dialogs/CalibrationFiles.h"
#include "dialogs/MetadataList.h"
#include "dialogs/NamingDlgs.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/NamingRules.h"
#include "view/ScopeView.h"
#include "view/ViewInteraction.h"
#include "win/Utf8.h"

// The magnification calibrations (microscope mode), empty until loaded.
MagnificationRecords& AppMagnification()
{
    static const auto table = [] {
        auto t = std::make_unique<MagnificationRecords>();
        std::memset(t.get(), 0, sizeof *t);
        return t;
    }();
    return *table;
}

void SyncMagnificationScales()
{
    // The views read the scales from their own table of resolutions.
    const MagnificationRecords& table = AppMagnification();
    const int count = table.Count();
    for (int i = 0; i < MagnificationTableSize; ++i)
        MagnificationTable[i] = i < count ? table.entries[i].resolution : 0.0;
}

namespace {
// The application's metadata catalogue, made at start-up.
std::unique_ptr<MetadataList> AppMetadata;
} // namespace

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
    return GetSaveFolder(TheScopeApp->Profile(), section, TheScopeApp->ProductName(), folder);
}

// The record folder cache, filled from the "Record" section on first use.
std::wstring RecordBase()
{
    std::wstring base = TheScopeApp->RecordNaming().folder;
    if (base.empty()) SectionFolder(L"Record", base);
    return base;
}

// An edited target list becomes the application's: saved, and the toolbar's target box
// refilled with the current target selected (N/A, the last item, when it is not listed).
void ApplyTargetList(const TargetList& list)
{
    if (list == TheScopeApp->Targets()) return;
    TheScopeApp->SetTargets(list);
    std::filesystem::path path;
    if (GetAppDataFilePath(path, L".tgt")) SaveTargetFile(path.string(), list);
    if (CMainFrame* main = TheScopeApp->MainFrame()) main->Toolbar().FillTargetCombo();
}

// The naming a capture dialog starts from in the current mode: astronomy takes the capture
// folder and its subfolder mode, microscope the "Auto" folder and the date folder mode.
NamingValues ModeNamingValues()
{
    ScopeSettings& s = TheScopeApp->Settings();
    NamingValues v;
    v.prefix = s.TitleExtTitle;
    v.typeText = s.TitleExtExt;
    v.nameFormat = s.FilenameFormat;
    if (AstronomyMode) {
        AstroCaptureSettings& astro = TheScopeApp->AstroCapture();
        if (astro.folder.empty()) SectionFolder(L"Autoastro", astro.folder);
        v.folder = astro.folder;
        v.subfolderMode = s.AutoastroSubdir;
    } else {
        SectionFolder(L"Auto", v.folder);
        v.subfolderMode = s.AutoSubdir;
    }
    return v;
}

// A confirmed capture naming back into the settings: the save destination (the type only
// where the destination rule takes it), and the folder and subfolder mode of the mode.
void ApplyModeNaming(const NamingValues& out)
{
    ScopeSettings& s = TheScopeApp->Settings();
    SetSaveDestination(out.formatId, out.nameFormat, out.typeText.c_str(), out.prefix.c_str());
    s.TitleExtTitle = out.prefix;
    // The default type follows the destination's rule: not DNG (17), nor an unknown type in
    // microscope mode.
    if ((out.formatId != 0 && out.formatId != 17) || (out.formatId == 0 && AstronomyMode)) s.TitleExtExt = out.typeText;
    s.FilenameFormat = out.nameFormat;
    if (AstronomyMode) {
        if (!out.folder.empty()) TheScopeApp->AstroCapture().folder = out.folder;
        s.AutoastroSubdir = out.subfolderMode;
    } else {
        s.AutoSubdir = out.subfolderMode;
    }
}

// The preferences sheet's metadata page edits the live list.
MetadataList* ApplicationMetadataList() { return AppMetadata.get(); }

void CreateApplicationMetadataList()
{
    AppMetadata = std::make_unique<MetadataList>(TheScopeApp->Profile(), AstronomyMode);
}

bool LoadApplicationTargets(const std::filesystem::path& path, std::vector<std::wstring>& targets)
{
    return LoadTargetFile(path.string(), targets);
}

bool LoadApplicationMagnifications(const std::filesystem::path& path)
{
    int index = -1;
    LoadMagnificationFile(AppMagnification(), index, path.string());
    TheScopeApp->SetMagnificationIndex(index);
    SyncMagnificationScales();
    return AppMagnification().Count() > 0;
}

bool SaveApplicationMagnifications(const std::filesystem::path& path)
{
    return SaveMagnificationFile(AppMagnification(), TheScopeApp->MagnificationIndex(), path.string());
}

std::vector<std::wstring> ApplicationMagnificationNames()
{
    std::vector<std::wstring> names;
    const MagnificationRecords& table = AppMagnification();
    for (int i = 0, n = table.Count(); i < n; ++i) {
        std::wstring name;
        for (const char16_t* c = table.entries[i].name; *c && c < table.entries[i].name + 32; ++c)
            name.push_back(static_cast<wchar_t>(*c));
        names.push_back(name);
    }
    return names;
}
