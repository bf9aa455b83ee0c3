// Fills the preferences sheet's slots and hooks with this application's settings, main frame
// and camera.
#pragma once

void InstallPreferencesServices();

class wxWindow;
// The preferences sheet, modal over `parent`, starting at `startPage` of the mode's order
// with the capture format of the camera it was opened for.
void RunPreferencesSheet(wxWindow* parent, int captureFormat, int startPage);

class MetadataList;
// The application's metadata list (made at start-up; null before).
MetadataList* ApplicationMetadataList();
