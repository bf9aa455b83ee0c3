/*
 * Opens two modal dialogs for a camera view: the preferences sheet and the grid preset manager.
 */
#include "shell/PreferencesServices.h"

#include "app/AppGlobals.h"
#include "dialogs/GridPage.h"
#include "dialogs/PreferencesSheet.h"
#include "shell/DialogHosts.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewHosts.h"

void RunPreferencesSheet(wxWindow* parent, int captureFormat, int startPage)
{
    // The sheet works on the application's profile, so without an application nothing opens.
    if (!TheScopeApp) return;
    CPreferencesSheet sheet(parent, TheScopeApp->Profile(), AstronomyMode, captureFormat, startPage);
    sheet.ShowModal();
}

void ShellViewCameraHost::PreferencesSheet(wxWindow* parent, int captureFormat, int startPage)
{
    RunPreferencesSheet(parent, captureFormat, startPage);
}

bool ShellViewCameraHost::GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets)
{
    CGridManDlg dialog(parent, presets);
    // Only OK copies the dialog's list back, and true tells the caller so.
    if (dialog.ShowModal() != wxID_OK) return false;
    presets = dialog.Presets();
    return true;
}
