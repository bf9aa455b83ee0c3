/*
 * Builds the preferences sheet on the application's profile and current mode, and returns once the
 * user has closed it.
 */
#include "shell/Preferences.h"

#include "app/AppGlobals.h"
#include "dialogs/PreferencesSheet.h"
#include "shell/DialogHosts.h"
#include "shell/ScopeApp.h"

void RunPreferencesSheet(wxWindow* parent, int captureFormat, int startPage)
{
    CPreferencesSheet sheet(parent, TheScopeApp->Profile(), AstronomyMode, captureFormat, startPage);
    sheet.ShowModal();
}
