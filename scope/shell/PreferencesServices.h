// Fills the preferences sheet's slots and hooks with this application's settings, main frame
// and camera.
#pragma once

void InstallPreferencesServices();

class MetadataList;
// The application's metadata list (made at start-up; null before).
MetadataList* ApplicationMetadataList();
