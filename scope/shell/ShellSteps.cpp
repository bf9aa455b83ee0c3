// The steps of start-up, shutdown and the main frame, carried out by the parts of the shell
// that own them.
#include <wx/utils.h>

#include "analysis/DialogColorComposite.h"
#include "analysis/ProfileDlg.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/MainFrame.h"
#include "shell/ShellHosts.h"
#include "shell/Skins.h"
#include "shell/Updater.h"
#include "view/GridFile.h"
#include "view/UndoHistory.h"

namespace {

// It holds no data of its own: the overrides pass their arguments on to the parts that do the
// work. Where a free function has the same name as the method, the leading :: is essential. Inside
// the class, a plain InitBrowser() would find the method itself and recurse without end.
class ShellSteps final : public ShellStepServices {
public:
    // The answer comes straight from the application's reader; this layer adds no check that the
    // path exists or is non-empty.
    bool ReadGridFile(const std::filesystem::path& path) override { return ReadApplicationGridFile(path); }
    void InitBrowser() override { ::InitBrowser(); }
    void StopThumbnailLoader() override { ::StopThumbnailLoader(); }
    void WriteBrowserSettings() override { ::WriteBrowserSettings(); }
    void CreateMetadataList() override { CreateApplicationMetadataList(); }
    // The caller's vector goes down by reference, so LoadApplicationTargets works on it directly
    // and its contents after a false answer are whatever that function left there.
    bool LoadTargetFile(const std::filesystem::path& path, std::vector<std::wstring>& targets) override
    {
        return LoadApplicationTargets(path, targets);
    }
    bool LoadMagnificationFile(const std::filesystem::path& path) override
    {
        return LoadApplicationMagnifications(path);
    }
    bool SaveMagnificationFile(const std::filesystem::path& path) override
    {
        return SaveApplicationMagnifications(path);
    }
    void CreateUndoHistory() override { ::CreateUndoHistory(); }
    // The same updater functions also stand behind ShellUpdaterHost, so a change to what start,
    // check, log or stop means has to be made in both classes.
    void BmUpdateUpdate(const std::wstring& source) override { StartApplicationUpdater(source); }
    bool OpenFile(const std::wstring& path) override { return OpenFileHook(path); }
    bool OpenVideoFile(const std::wstring& path) override { return OpenVideoFileHook(path); }
    void OpenTwain(wxWindow* frame) override { OpenTwainSession(frame); }
    void CloseTwain() override { CloseTwainSession(); }
    void ApplySkin(int style) override { ApplySkinStyle(style); }
    void RestyleTabGroups(wxAuiMDIParentFrame* frame) override { ::RestyleTabGroups(frame); }
    // Destruction goes through the dialog class's static function, so the caller needs neither a
    // pointer to the window nor knowledge of whether one is open.
    void DestroyProfileDlg() override { CProfileDlg::DestroyInstance(); }
    void DestroyColorComposite() override { CDialogColorComposite::DestroyInstance(); }
    bool ViewsKeepOpen() override { return ViewsKeepOpenHook(); }
    void ViewToolEvent(wxWindow* view, int kind) override { ViewToolEventHook(view, kind); }
    // This program has no image-list page that collects captured images: nobody to tell.
    void SetImageListTarget(wxWindow*, UINT) override {}
    bool SelectPrinterByName(const std::wstring& name) override { return ::SelectPrinterByName(name); }
    std::vector<std::wstring> MagnificationNames() override { return ApplicationMagnificationNames(); }
    // The desktop's default application for a folder: its file manager.
    void OpenFolder(const std::wstring& folder) override { wxLaunchDefaultApplication(wxString(folder)); }
    void BmUpdateCheck() override { bmupdate_check(); }
    void BmUpdateInitLog() override { bmupdate_init_log(); }
    void BmUpdateStop() override { bmupdate_stop(); }
};

} // namespace

// Built at the first call and then shared: later calls get a reference to the same object, which
// lives until the program's static objects are destroyed.
ShellStepServices& ProgramShellSteps()
{
    static ShellSteps steps;
    return steps;
}

// Only the address is handed over, which is why the object behind it must be static. Code that
// reaches the steps through TheShellSteps needs this call to have run first.
void InstallShellSteps() { TheShellSteps.Set(&ProgramShellSteps()); }
