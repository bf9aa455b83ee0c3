// Fills the preferences sheet's slots and hooks with this application's settings, main frame
// and camera.
#pragma once

void InstallPreferencesServices();
