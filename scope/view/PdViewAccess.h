// What the image dialogs read from a view beside the edit of its picture (document/PictureEdit.h)
// and its new windows (view/ImageWindows.h), which they call directly: the samples under the
// profile line and the one settings key the dialogs share for their own values.
#pragma once

#include <cstdint>
#include <vector>

#include "document/DocumentFiles.h"
#include "win/PackedDib.h"
#include "win/Registry.h"

class CScopeView;

// The image dialogs' settings key (SOFTWARE\<maker>\<product>\pddll); null until start-up
// opens it, and then every reader uses its defaults.
extern HKEY PdSettingsKey;

// Appends the samples under the view's profile line; returns the top of the value range
// (255, or 1023 ... 65535 for deep images), 0 when there is nothing to show.
std::uint16_t ForwardProfileSource(CScopeView* view, std::vector<COLORREF16>* samples);
// A value of a sub-key of the dialogs' key when it is a DWORD of exactly 4 bytes; otherwise
// (no key, missing, other type or size) the fallback.
DWORD ReadPdSettingsDword(const wchar_t* subKey, const wchar_t* name, DWORD fallback);
