// Hands the preferences sheet and its general page their hosts over this application's
// settings, main frame and camera, and fills the view's sheet and grid-preset slots.
#pragma once

void InstallPreferencesServices();

class MetadataList;
// The application's metadata list (made at start-up; null before).
MetadataList* ApplicationMetadataList();
