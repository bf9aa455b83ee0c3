// The image dialogs' side of the host road: the one preview record of the previewing command
// helpers, the parameter blocks of the threshold and range dialogs, the dialogs' own settings
// and the clipboard copy of a heap block. The document's edits and new windows lie below the
// dialogs, which call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/ImageHelpers.h" // CopyToGlobalMemory, shared with the view's clipboard copy
#include "view/PdViewAccess.h"
#include "win/PackedDib.h"

class CScopeView;

class PictureEdit;

// What a previewing helper holds while its dialog runs: its own copy of the image as it was
// (heap block and size), the view, the edit it previews in and commits, and the helper's
// result. Dialogs are modal, so one suffices.
struct PdPreviewRecord {
    PackedDib backup = nullptr;
    std::size_t size = 0;
    CScopeView* view = nullptr;
    PictureEdit* edit = nullptr;
    int result = 0;
};
extern PdPreviewRecord PdPreviewState;

// The refresh routine the helpers hand their dialogs: the view's display copy is dropped and
// the view repainted.
void PdDropDisplayCache(CScopeView* view);

struct ThresholdParams {
    PackedDibSlot image = nullptr;
    std::int32_t reserved = 0;
    std::int32_t threshold = 255; // the final value on OK
    std::int32_t color = 0;       // DibHasColor
    int luminance[256] = {};
    int red[256] = {}, green[256] = {}, blue[256] = {}; // zero for grey images
    void (*apply)(ThresholdParams* params) = nullptr;
    void (*automatic)(ThresholdParams* params) = nullptr;
};

struct RangeParams {
    PackedDib image = nullptr; // the block itself: the range never replaces it
    std::int32_t reserved = 0;
    std::int32_t low = 0, high = 255; // the final pair on OK
    std::int32_t grey = 0;
    int luminance[256] = {};
    int red[256] = {}, green[256] = {}, blue[256] = {}; // zero for grey images
    void (*change)(RangeParams* params) = nullptr;
    void (*bestFit)(RangeParams* params) = nullptr;
    void (*invert)(RangeParams* params) = nullptr;
    void (*update)(RangeParams* params) = nullptr;
};

// The two choices the rotation and size dialogs keep: a value of a sub-key of the dialogs'
// key, counted only as a 4-byte DWORD, clamped to 0..1 when read and when written. Without
// the key the default is used and writes are skipped.
struct PdSetting {
    const wchar_t* subKey;
    const wchar_t* name;
    int fallback;
};
inline constexpr PdSetting PdRotateQuality{L"Rotate", L"Quality", 0};
inline constexpr PdSetting PdScaleMethod{L"ImageScale", L"Method", 1};
int ReadPdSetting(const PdSetting& setting);
void WritePdSetting(const PdSetting& setting, int value);
// Any DWORD of the dialogs' key; false when there is no key or it cannot be written.
bool WritePdSettingsDword(const wchar_t* subKey, const wchar_t* name, DWORD value);
