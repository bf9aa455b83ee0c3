#include "shell/PreferencesServices.h"

#include "app/AppGlobals.h"
#include "camera/CameraPane.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/GridPage.h"
#include "dialogs/MiscPage.h"
#include "dialogs/PreferencesSheet.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewServices.h"
#include "shell/VideoOverlaySheet.h"
#include "view/ScopeFrame.h"
#include "view/ViewFile.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {

MiscAppValues ReadMiscValues()
{
    MiscAppValues v;
    if (!TheScopeApp) return v;
    const ScopeSettings& s = TheScopeApp->Settings();
    v.DblclickFolders = s.DblclickFolders;
    v.AutoMeasurePane = s.AutoMeasurePane;
    v.AutoFoldersPane = s.AutoFoldersPane;
    v.StartupCameraPane = s.StartupCameraPane;
    v.Centigrade = s.Centigrade;
    v.RGBGain = s.RGBGain;
    v.AutoExpoPolicy = s.AutoExpoPolicy;
    v.AeMaxExpTime = s.AeMaxExpTime;
    v.AeMaxGain = s.AeMaxGain;
    v.UIStyle = s.UIStyle;
    v.External = s.External;
    v.StitchScrollMode = s.StitchScrollMode;
    v.MouseHv = s.MouseHv;
    v.PrintHeader = s.PrintHeader;
    v.PrintFooter = s.PrintFooter;
    v.PrnItem = s.PrnItem;
    v.PrnTable = s.PrnTable;
    v.PrnStyle = s.PrnStyle;
    v.PrintFontSize = s.PrintFontSize;
    v.RecentFileCount = TheScopeApp->RecentFiles() ? TheScopeApp->RecentFiles()->GetVisibleCount() : s.MaxRecentFiles;
    return v;
}

void StoreMiscValues(const MiscAppValues& v)
{
    if (!TheScopeApp) return;
    ScopeSettings& s = TheScopeApp->Settings();
    s.DblclickFolders = v.DblclickFolders;
    s.AutoMeasurePane = v.AutoMeasurePane;
    s.AutoFoldersPane = v.AutoFoldersPane;
    s.StartupCameraPane = v.StartupCameraPane;
    s.Centigrade = v.Centigrade;
    s.AutoExpoPolicy = v.AutoExpoPolicy;
    s.AeMaxExpTime = v.AeMaxExpTime;
    s.AeMaxGain = v.AeMaxGain;
    s.External = v.External;
    s.StitchScrollMode = v.StitchScrollMode;
    s.MouseHv = v.MouseHv;
    s.PrintHeader = v.PrintHeader;
    s.PrintFooter = v.PrintFooter;
    s.PrnItem = v.PrnItem;
    s.PrnTable = v.PrnTable;
    s.PrnStyle = v.PrnStyle;
    s.PrintFontSize = v.PrintFontSize;
    s.MaxRecentFiles = v.RecentFileCount;
    // The white-balance mode and the style are not taken here: the mode waits for the next
    // start, and the style is switched (and stored) by ApplyUiStyle.
}

// The active camera frame's camera, when it is one of the camera library.
void SendAutoExposure(bool limits, int maxTimeMs, int maxGain, bool policyChanged, int policy)
{
    CMainFrame* main = TheScopeApp ? TheScopeApp->MainFrame() : nullptr;
    auto* frame = main ? dynamic_cast<CScopeFrame*>(main->ActiveCameraFrame()) : nullptr;
    if (!frame || frame->SessionKind() != SessionKindCamera || !frame->Session().camera) return;
    auto* camera = static_cast<IZarvix*>(frame->Session().camera);
    if (limits)
        camera->put_MaxAutoExpoTimeAGain(static_cast<unsigned>(maxTimeMs) * 1000u, static_cast<std::uint16_t>(maxGain));
    if (policyChanged) {
        camera->put_Option(16, policy);
        if (main->CameraPane()) main->CameraPane()->RefreshExposure();
    }
}

void InstallSheetHooks()
{
    PreferencesSheetHooks.readQuickSave = [](NamingValues& v, bool& showRename) {
        if (!TheScopeApp) return;
        const ScopeSettings& s = TheScopeApp->Settings();
        v.prefix = s.TitleExtTitle;
        v.typeText = s.TitleExtExt;
        v.nameFormat = s.FilenameFormat;
        v.subfolderMode = s.AutoSubdir;
        GetSaveFolder(TheScopeApp->Profile(), L"QuickSave", TheScopeApp->ProductName(), v.folder);
        showRename = s.QuickSaveShowRenameDlg;
    };
    PreferencesSheetHooks.quickSaveApplied = [](const NamingValues& v, bool showRename) {
        if (!TheScopeApp) return;
        TheScopeApp->Settings().QuickSaveShowRenameDlg = showRename;
        TheScopeApp->Settings().AutoSubdir = v.subfolderMode;
    };
    PreferencesSheetHooks.fileTypes = [] {
        std::vector<FileTypeRow> rows;
        for (const FileFormatRow& r : FileFormatTable) {
            if (r.extension.empty()) break;
            rows.push_back(FileTypeRow{r.extension, r.shortName, r.longName, r.enabled});
        }
        return rows;
    };
    PreferencesSheetHooks.fileTypesApplied = [](const std::vector<int>& switches) {
        for (std::size_t i = 0; i < switches.size() && i < static_cast<std::size_t>(FileFormatTableSize); ++i)
            FileFormatTable[i].enabled = switches[i];
    };
    PreferencesSheetHooks.metadataList = [] { return ApplicationMetadataList(); };
    PreferencesSheetHooks.readTargets = [] { return TheScopeApp ? TheScopeApp->Targets() : TargetList{}; };
    PreferencesSheetHooks.makeMarkerTxtPage = [](wxWindow* parent) {
        auto* page = new CMarkerTxtPage(parent, TheScopeApp ? TheScopeApp->MainFrame() : nullptr);
        return PreferencesPage{page, page->Title(), [page] { return page->OnApply(); }, {}};
    };
}

} // namespace

void InstallPreferencesServices()
{
    InstallSheetHooks();
    MiscPageHooks.read = ReadMiscValues;
    MiscPageHooks.store = StoreMiscValues;
    MiscPageHooks.resizeRecentFiles = [](int count) {
        if (TheScopeApp && TheScopeApp->RecentFiles()) TheScopeApp->RecentFiles()->SetVisibleCount(count);
    };
    MiscPageHooks.fixAutoSaveExtension = [] {
        if (!TheScopeApp) return;
        ScopeSettings& s = TheScopeApp->Settings();
        s.TitleExtExt = FixAutoSaveExtension(
            s.TitleExtExt, static_cast<int>(TheScopeApp->Profile().GetProfileInt(L"Auto", L"BMP", 0)));
    };
    MiscPageHooks.temperatureUnitChanged = [] {
        if (TheScopeApp && TheScopeApp->MainFrame()) TheScopeApp->MainFrame()->OnTemperatureUnitChanged();
    };
    MiscPageHooks.applyUiStyle = [](int style) {
        if (TheScopeApp) TheScopeApp->ApplyUiStyle(style);
    };
    MiscPageHooks.cameraAutoExposure = SendAutoExposure;
    MiscPageHooks.splashOffered = [] { return !ModuleSiblingPath(".dis").empty(); };
}

void ShellViewCameraServices::PreferencesSheet(wxWindow* parent, int captureFormat, int startPage)
{
    if (!TheScopeApp) return;
    CPreferencesSheet sheet(parent, TheScopeApp->Profile(), AstronomyMode, captureFormat, startPage);
    sheet.ShowModal();
}

bool ShellViewCameraServices::GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets)
{
    CGridManDlg dialog(parent, presets);
    if (dialog.ShowModal() != wxID_OK) return false;
    presets = dialog.Presets();
    return true;
}
