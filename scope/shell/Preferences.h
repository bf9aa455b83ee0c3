// The preferences sheet as the program runs it, and the metadata list its page edits.
#pragma once

class wxWindow;
// The preferences sheet, modal over `parent`, starting at `startPage` of the mode's order
// with the capture format of the camera it was opened for.
void RunPreferencesSheet(wxWindow* parent, int captureFormat, int startPage);

class MetadataList;
// The application's metadata list (made at start-up; null before).
MetadataList* ApplicationMetadataList();
