// The record and capture pages over the recording settings in memory.
#include "dialogs/NamingDlgs.h"
#include "shell/DialogHosts.h"
#include "shell/NamingRules.h"
#include "shell/ScopeApp.h"

namespace {

// Moves values between the recording and capture pages and the settings held by TheScopeApp. A
// Read method fills the caller's variables, and its Applied partner stores the edited values for
// later readers. The target is handed out for reading only: neither Applied method takes it back.
// TheScopeApp must be set before a page calls in.
class ShellCapturePageHost final : public CapturePageHost {
public:
    void ReadRecord(RecordNamingValues& values, std::wstring& folder, std::wstring& target) override
    {
        values = RecordValues(TheScopeApp->Settings());
        folder = RecordBase();
        target = TheScopeApp->Settings().Target;
    }

    void RecordApplied(const RecordNamingValues& v, const std::wstring& folder) override
    {
        ScopeSettings& s = TheScopeApp->Settings();
        s.RecordTitle = v.prefix;
        s.RecordExt = v.fileType;
        s.RecordFormat = v.nameFormat;
        s.bLimitTime = v.limitTime;
        s.LimitTime = v.timeLimit;
        s.bLimitFrame = v.limitFrame;
        s.LimitFrame = v.frameLimit;
        s.RecordSubdir = v.subfolderMode;
        s.RecordShowRenameDlg = v.showRenameDlg;
        // An empty folder means no change: the folder in RecordNaming stays as it was, while the
        // values above are stored in either case.
        if (!folder.empty()) TheScopeApp->RecordNaming().folder = folder;
    }

    void ReadQuickRecord(bool& quick, bool& rename) override
    {
        quick = TheScopeApp->Settings().QuickRecord;
        rename = TheScopeApp->Settings().RecordShowRenameDlg;
    }

    void QuickRecordApplied(bool quick, bool rename) override
    {
        TheScopeApp->Settings().QuickRecord = quick;
        // RecordApplied sets this same field, so whichever of the two is applied last decides it.
        TheScopeApp->Settings().RecordShowRenameDlg = rename;
    }

    void ReadAstroCapture(NamingValues& naming, CaptureSeriesValues& series, std::wstring& target) override
    {
        const ScopeSettings& s = TheScopeApp->Settings();
        naming = ModeNamingValues();
        series.everyFrame = s.AutoastroAll;
        series.limited = s.bAutoastroTimes;
        // The page counts in unsigned values and AstroCaptureApplied casts them back to int, so
        // with a 32-bit int 0 to 2147483647 survives the round trip.
        series.total = static_cast<unsigned>(s.AutoastroTimes);
        series.interval = static_cast<unsigned>(s.AutoastroInteval);
        target = s.Target;
    }

    // The series values change in memory only: the next start reads them from the profile.
    void AstroCaptureApplied(const NamingValues& naming, const CaptureSeriesValues& series) override
    {
        ApplyModeNaming(naming);
        ScopeSettings& s = TheScopeApp->Settings();
        s.AutoastroAll = series.everyFrame;
        s.bAutoastroTimes = series.limited;
        s.AutoastroTimes = static_cast<int>(series.total);
        s.AutoastroInteval = static_cast<int>(series.interval);
    }
};

} // namespace

void InstallCapturePageHost()
{
    static ShellCapturePageHost host;
    TheCapturePageHost.Set(&host);
}
