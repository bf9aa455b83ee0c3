// Hands the preferences sheet and its general page their hosts over this application's
// settings, main frame and camera, and fills the view's sheet and grid-preset slots.
#pragma once

void InstallPreferencesServices();

class wxWindow;
// The preferences sheet, modal over `parent`, starting at `startPage` of the mode's order
// with the capture format of the camera it was opened for.
void RunPreferencesSheet(wxWindow* parent, int captureFormat, int startPage);

class MetadataList;
// The application's metadata list (made at start-up; null before).
MetadataList* ApplicationMetadataList();
