// The preferences sheet over the application's quick-save settings, target list, file-type
// table and metadata list, with the live overlay's video text page.
#include "dialogs/PreferencesSheet.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"
#include "shell/NamingRules.h"
#include "shell/Preferences.h"
#include "shell/ScopeApp.h"
#include "shell/VideoOverlaySheet.h"
#include "view/ViewFile.h"

namespace {

class ShellPreferencesSheetHost final : public PreferencesSheetHost {
public:
    void ReadQuickSave(NamingValues& v, bool& showRename) override
    {
        const ScopeSettings& s = TheScopeApp->Settings();
        v.prefix = s.TitleExtTitle;
        v.typeText = s.TitleExtExt;
        v.nameFormat = s.FilenameFormat;
        v.subfolderMode = s.AutoSubdir;
        GetSaveFolder(TheScopeApp->Profile(), L"QuickSave", TheScopeApp->ProductName(), v.folder);
        showRename = s.QuickSaveShowRenameDlg;
    }

    void QuickSaveApplied(const NamingValues& v, bool showRename) override
    {
        TheScopeApp->Settings().QuickSaveShowRenameDlg = showRename;
        // Prefix, type and name format become the quick save's naming (kept at exit with the
        // other settings); the page is the microscope mode's, whose folder is QuickSave/Path.
        ApplyModeNaming(v);
    }

    TargetList Targets() override { return TheScopeApp->Targets(); }

    void ApplyTargets(const TargetList& list) override { ApplyTargetList(list); }

    std::vector<FileTypeRow> FileTypes() override
    {
        std::vector<FileTypeRow> rows;
        for (const FileFormatRow& r : FileFormatTable) {
            if (r.extension.empty()) break;
            rows.push_back(FileTypeRow{r.extension, r.shortName, r.longName, r.enabled});
        }
        return rows;
    }

    void FileTypesApplied(const std::vector<int>& switches) override
    {
        for (std::size_t i = 0; i < switches.size() && i < static_cast<std::size_t>(FileFormatTableSize); ++i)
            FileFormatTable[i].enabled = switches[i];
    }

    MetadataList* ApplicationMetadata() override { return ApplicationMetadataList(); }

    PreferencesPage MakeMarkerTxtPage(wxWindow* parent) override
    {
        auto* page = new CMarkerTxtPage(parent, TheScopeApp->MainFrame());
        return PreferencesPage{page, page->Title(), [page] { return page->OnApply(); }, {}};
    }
};

} // namespace

void InstallPreferencesSheetHost()
{
    static ShellPreferencesSheetHost host;
    ThePreferencesSheetHost.Set(&host);
}
