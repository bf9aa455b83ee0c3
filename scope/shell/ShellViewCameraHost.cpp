// The camera windows' dialogs (capture series, ST4, watermark, preferences, grid presets,
// stacking) and the network-camera library's still and parameter calls.
#include "shell/ShellViewHosts.h"

#include "app/AppGlobals.h"
#include "compose/StackingDlg.h"
#include "dialogs/GridPage.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/SmallDlgs.h"
#include "dialogs/St4Dlg.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/NamingRules.h"
#include "shell/Preferences.h"
#include "shell/ScopeApp.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

// The dialog opens with the naming values of the current mode. On OK the naming is stored for the
// mode first, and then the folder, timing, limit and numbering are copied to the settings. On
// Cancel neither the stored naming nor the settings change. The unnamed parameter is the device
// type, which has no effect here.
bool ShellViewCameraHost::AutoDialog(wxWindow* parent, bool raw, int, AutoCaptureSettings& settings)
{
    CAutoDlg dialog(parent, TheScopeApp->Profile(), raw, ModeNamingValues());
    if (dialog.ShowModal() != wxID_OK) return false;
    // These are references into the dialog, so they may be used only while it is in scope.
    const NamingValues& out = dialog.Values();
    const CaptureSeriesValues& series = dialog.Series();
    ApplyModeNaming(out);
    settings.folder = out.folder;
    settings.everyFrame = series.everyFrame;
    settings.interval = static_cast<int>(series.interval);
    settings.limited = series.limited;
    settings.limit = static_cast<int>(series.total);
    settings.numbering = out.counterOn;
    settings.firstNumber = static_cast<int>(out.counterStart);
    return true;
}

// The sequence keeps a counter of its own in the settings. It replaces the mode's counter before
// the dialog opens and is written back on OK.
bool ShellViewCameraHost::SequenceOptionsDialog(wxWindow* parent, int captureFormat, std::wstring& folder)
{
    ScopeSettings& s = TheScopeApp->Settings();
    NamingValues v = ModeNamingValues();
    v.counterOn = s.SeqStartOn;
    v.counterStart = static_cast<unsigned>(s.SeqStart);
    CSequenceOptionsDlg dialog(parent, TheScopeApp->Profile(), AstronomyMode, captureFormat, v, s.SeqMode, s.Target);
    if (dialog.ShowModal() != wxID_OK) return false;
    const NamingValues& out = dialog.Values();
    s.SeqMode = dialog.SaveToDiskMode();
    s.SeqStartOn = out.counterOn;
    s.SeqStart = static_cast<int>(out.counterStart);
    // The mode's naming changes only if the user applied it in the dialog, whereas the folder is
    // returned after each OK.
    if (dialog.NamingApplied()) ApplyModeNaming(out);
    folder = out.folder;
    return true;
}

void ShellViewCameraHost::WatermarkDialog(wxWindow* parent, StrovidSession* session, int transparency)
{
    CWatermarkDlg dialog(parent, TheScopeApp->Profile(), session, transparency);
    dialog.ShowModal();
}

// Without a view there is no dialog and the result is null. A view whose frame is missing or runs
// another kind of session still gets the dialog, but with a null camera.
St4Window* ShellViewCameraHost::St4Dialog(StrovidSession* session, CScopeView* view, int durationMs)
{
    if (!view) return nullptr;
    // Only the camera library's cameras have the guide port.
    CScopeFrame* frame = view->Frame();
    StrovidSession* camera = frame && frame->SessionKind() == SessionKindCamera ? session : nullptr;
    // The dialog is made with new and outlives this call; the caller receives only its view
    // handle.
    return (new CSt4Dlg(view, TheScopeApp->Profile(), camera, durationMs))->ViewHandle();
}

void ShellViewCameraHost::SetActiveCameraFrame(wxWindow* frame)
{
    // Before the main frame exists, or once it is gone, the notice is simply dropped.
    if (TheScopeApp->MainFrame()) TheScopeApp->MainFrame()->SetActiveCameraFrame(frame);
}

bool ShellViewCameraHost::StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height,
                                         int& frames, std::vector<std::uint64_t> sums[3])
{
    // The stacking dialog gets the library's entry points as a table, so it can play the video
    // without reaching for NetCameraEntries itself.
    const QuennetVideoFunctions functions{NetCameraEntries.Open(), NetCameraEntries.GetDuration(),
                                          NetCameraEntries.StartPushMode(), NetCameraEntries.GetPos(),
                                          NetCameraEntries.Stop()};
    return RunStackingDialog(parent, functions, video, width, height, frames, sums);
}

void ShellViewCameraHost::PreferencesSheet(wxWindow* parent, int captureFormat, int startPage)
{
    RunPreferencesSheet(parent, captureFormat, startPage);
}

bool ShellViewCameraHost::GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets)
{
    CGridManDlg dialog(parent, presets);
    if (dialog.ShowModal() != wxID_OK) return false;
    // The edited list replaces the caller's as a whole, and only after OK.
    presets = dialog.Presets();
    return true;
}

int ShellViewCameraHost::NetStillCapture(void* instance, void* context, QuennetStillCallback callback, int code)
{
    auto capture = NetCameraEntries.Capture();
    // A missing library entry gives -1, a negative code like a failed call's, so callers need only
    // one test for failure.
    return capture ? static_cast<int>(capture(static_cast<HQUENNET>(instance), context, callback, code)) : -1;
}

bool ShellViewCameraHost::NetCameraRecord(void* instance, NetCameraInfo& out)
{
    auto inst = NetCameraEntries.GetInst();
    // False means that the library entry is absent; out is then left as it was.
    if (!inst) return false;
    out = inst(static_cast<HQUENNET>(instance));
    return true;
}

int ShellViewCameraHost::NetCameraParameter(void* instance, int id, int& value)
{
    auto get = NetCameraEntries.GetPara();
    std::int32_t v = 0;
    const int hr = get ? static_cast<int>(get(static_cast<HQUENNET>(instance), id, &v)) : -1;
    // A negative result leaves the caller's value alone. With no entry hr is -1 and v is ignored;
    // with hr 0 and v 40, value becomes 40.
    if (hr >= 0) value = v;
    return hr;
}

int ShellViewCameraHost::NetCameraPutParameter(void* instance, int id, int value)
{
    auto put = NetCameraEntries.PutPara();
    // Uses the same convention as the read: -1 when the entry is absent, otherwise the library's
    // own result.
    return put ? static_cast<int>(put(static_cast<HQUENNET>(instance), id, value)) : -1;
}
