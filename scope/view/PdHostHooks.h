// What the image dialogs may do to a view and its undo history: one table of process-wide
// function pointers. Start-up binds the undo and new-window entries, the first view binds the
// profile source, and each previewing dialog helper sets the refresh entry while it runs.
// The dialogs also share one settings key for their own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageops/PackedDib.h"
#include "win/Registry.h"

class CScopeView;

// One profile sample: red, green and blue of a pixel under the profile line, 16 bits each.
struct COLORREF16 {
    std::uint16_t red, green, blue;
};

struct PdHostHookTable {
    // Puts the image of the view's current undo step back into the view.
    int (*PdRestoreImage)(CScopeView* view) = nullptr;
    // Removes the newest undo step of the view.
    void (*PdDropUndoStep)(CScopeView* view) = nullptr;
    // Records an undo step holding a copy of the image.
    int (*PdPushUndoStep)(CScopeView* view, const wchar_t* text, ConstPackedDib image) = nullptr;
    // Opens a copy of the image (size in bytes, 0 = the block's heap size) in a new window.
    CScopeView* (*PdOpenImageWindow)(ConstPackedDib image, std::size_t size) = nullptr;
    // Appends the samples under the view's profile line; returns the top of the value range
    // (255, or 1023 ... 65535 for deep images), 0 when there is nothing to show.
    std::uint16_t (*PdProfileSource)(CScopeView* view, std::vector<COLORREF16>* samples) = nullptr;
    // Repaints a view whose image a dialog changed (its display copy is dropped).
    void (*PdRefreshHook)(CScopeView* view) = nullptr;
};
extern PdHostHookTable PdHostHooks;

// The image dialogs' settings key (SOFTWARE\<maker>\<product>\pddll); null until start-up
// opens it, and then every reader uses its defaults.
extern HKEY PdSettingsKey;

// Binds the undo and new-window entries (start-up, before the main frame exists).
void InstallPdHostHooks();
// The profile source the views bind: the samples of CScopeView::GetProfileSamples.
std::uint16_t ForwardProfileSource(CScopeView* view, std::vector<COLORREF16>* samples);
// A value of a sub-key of the dialogs' key when it is a DWORD of exactly 4 bytes; otherwise
// (no key, missing, other type or size) the fallback.
DWORD ReadPdSettingsDword(const wchar_t* subKey, const wchar_t* name, DWORD fallback);
