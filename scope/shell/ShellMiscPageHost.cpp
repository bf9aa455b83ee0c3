// The general preferences page over the application's settings, its recent-file list, its
// main frame and the active camera.
#include <wx/aui/tabmdi.h>

#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "compose/EdfView.h"
#include "dialogs/MiscPage.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "ui/Messages.h"
#include "view/ScopeFrame.h"
#include "view/ViewFile.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {

// Carries values between the general preferences page and the running program. ReadValues and
// StoreValues only copy fields between ScopeSettings and the page's MiscAppValues, while the other
// methods bring a change to whatever must act on it: the recent-file list, the status display, the
// active camera or the open EDF windows. Those targets are looked up through TheScopeApp on each
// call and tested for null first, so a call made while one is absent does nothing. The object
// keeps no state of its own.
class ShellMiscPageHost final : public MiscPageHost {
public:
    MiscAppValues ReadValues() override
    {
        MiscAppValues v;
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
        // The live list's count wins over the setting; MaxRecentFiles serves only while no list
        // exists.
        v.RecentFileCount =
            TheScopeApp->RecentFiles() ? TheScopeApp->RecentFiles()->GetVisibleCount() : s.MaxRecentFiles;
        return v;
    }

    // Changes the settings in memory only; nothing is written to the profile here.
    void StoreValues(const MiscAppValues& v) override
    {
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
        // This alone does not resize the list. ReadValues prefers the live list's count, so
        // without a call to ResizeRecentFiles the page would show the old number again.
        s.MaxRecentFiles = v.RecentFileCount;
        // The white-balance mode and the style are not taken here: the mode waits for the next
        // start, and the style is switched (and stored) by ApplyUiStyle.
    }

    void ResizeRecentFiles(int count) override
    {
        if (TheScopeApp->RecentFiles()) TheScopeApp->RecentFiles()->SetVisibleCount(count);
    }

    void FixAutoSaveExtension() override
    {
        ScopeSettings& s = TheScopeApp->Settings();
        // The leading :: is needed, since the plain name would find this method, which takes no
        // arguments.
        s.TitleExtExt = ::FixAutoSaveExtension(
            s.TitleExtExt, static_cast<int>(TheScopeApp->Profile().GetProfileInt(L"Auto", L"BMP", 0)));
    }

    void TemperatureUnitChanged() override
    {
        if (TheScopeApp->MainFrame()) TheScopeApp->MainFrame()->Status().OnTemperatureUnitChanged();
    }

    void ApplyUiStyle(int style) override { TheScopeApp->ApplyUiStyle(style); }

    // Only a camera of the camera library takes the limits and the policy.
    void CameraAutoExposure(bool limits, int maxTimeMs, int maxGain, bool policyChanged, int policy) override
    {
        CMainFrame* main = TheScopeApp->MainFrame();
        // The cast gives null both when no camera frame is active and when the active one is of
        // another class.
        auto* frame = main ? dynamic_cast<CScopeFrame*>(main->ActiveCameraFrame()) : nullptr;
        // The cast to IZarvix below is unchecked, so the session kind and the pointer must be
        // tested before it.
        if (!frame || frame->SessionKind() != SessionKindCamera || !frame->Session().camera) return;
        auto* camera = static_cast<IZarvix*>(frame->Session().camera);
        // The page works in milliseconds and the call takes microseconds: 350 becomes 350000.
        if (limits)
            camera->put_MaxAutoExpoTimeAGain(static_cast<unsigned>(maxTimeMs) * 1000u,
                                             static_cast<std::uint16_t>(maxGain));
        if (policyChanged) {
            camera->put_Option(16, policy);
            // The pane is refreshed only after the camera has been given the new policy.
            if (main->CameraPane()) main->CameraPane()->RefreshExposure();
        }
    }

    // The live-EDF windows of the main frame re-read their inset size.
    void EdfDisplayChanged() override
    {
        CMainFrame* main = TheScopeApp->MainFrame();
        wxAuiNotebook* notebook = main ? main->GetNotebook() : nullptr;
        if (!notebook) return;
        // Pages of other classes, and EDF frames without a view, are skipped. The :: picks the
        // message type over this method of the same name.
        for (std::size_t i = 0; i < notebook->GetPageCount(); ++i)
            if (auto* edf = dynamic_cast<CEdfFrame*>(notebook->GetPage(i)); edf && edf->EdfView())
                ui::Post(edf->EdfView(), ::EdfDisplayChanged{});
    }

    bool SplashOffered() override { return !ModuleSiblingPath(".dis").empty(); }
};

} // namespace

void InstallMiscPageHost()
{
    // Being static, the host outlives this call, so the pointer registered below stays valid.
    static ShellMiscPageHost host;
    TheMiscPageHost.Set(&host);
}
