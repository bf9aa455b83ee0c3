// The naming rules over the application's settings that the shell's naming, capture-page and
// preferences hosts share.
#pragma once

#include <string>

#include "dialogs/CalibrationFiles.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/NamingDlgs.h"

struct ScopeSettings;

// The recording settings as the naming rules take them.
RecordNamingValues RecordValues(const ScopeSettings& s);
// The folder of a profile section (false before start-up or when it cannot be had).
bool SectionFolder(const wchar_t* section, std::wstring& folder);
// The record folder cache, filled from the "Record" section on first use.
std::wstring RecordBase();
// The naming a capture dialog starts from in the current mode, and a confirmed one back into
// the settings.
NamingValues ModeNamingValues();
void ApplyModeNaming(const NamingValues& out);
// An edited target list becomes the application's.
void ApplyTargetList(const TargetList& list);
