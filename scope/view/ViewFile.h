// Writing images: the image-file layer's save with a wait cursor for large images, the
// automatic names of quick save, batch save and captures, and the two small numeric rules of
// rulers and scale bars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/DocumentHosts.h"
#include "graviel/Graviel.h"
#include "win/PackedDib.h"

class CScopeView;
class CImageDocument;
class wxWindow;

// Graviel_Save with the wait cursor above 5,242,880 pixels; non-zero when written.
int SaveImageFile(const std::wstring& path, PackedDib image, ImageInfo* options);

bool MakeAutoSavePath(AutoSaveRequest& request);
// Auto/BMP 0 with the default extension "bmp": the extension becomes "tif"; the new value.
std::wstring FixAutoSaveExtension(const std::wstring& extension, int autoBmp);
// The default extension for a layer block of `size` (with its dot).
std::wstring GetDefaultSaveExtension(int size, bool forSaveAs);
// Resets the running number of pattern 4 (a new program run starts at 0).
void ResetAutoSaveNumber();
// The number the next automatic name of pattern 4 takes when its request brings none.
int NextAutoSaveNumber();
// The first free path of an automatic save: `stem` (folder, title and its hyphen, then the
// number or time stamp) with `extension` (with its dot); while that exists, the counter 2, 3,
// ... follows the stem as "-2" (astronomy's raw FITS names) or as "(2)".
std::wstring FreeAutoSavePath(const std::wstring& stem, const std::wstring& extension, bool hyphenCounter);
bool SaveToAutoPath(PackedDib image, int width, int height, const ImageInfo* captureInfo, const std::wstring& folder,
                    int number);
// What a batch save of several windows is for: a save the windows stay open after, or the
// save before they close, which must not leave their shapes behind.
enum class BatchSaveFor { Keeping, Closing };
bool SaveModifiedViews(const std::vector<CScopeView*>& views, BatchSaveFor purpose);
bool DocumentNeedsSaving(const CImageDocument& document);
int ComputeScaleBar(double resolution, int* exponentOut, int a, int b, double zoom, double factor);
int ChooseRulerStep(int numerator, int denominator);

// The save dialog's filter list for the image (the formats it can be saved in, the mode
// entries, all supported, all files) and the index of the entry of an extension (-1 none).
std::wstring BuildSaveFilter(ConstPackedDib image, int layerBlockSize, std::vector<std::wstring>* extensions);
// The save dialog road: proposes a name, runs the dialog, stores the options; false on cancel.
// `keepingType` (an extension without its dot, or empty) is the type the file is offered in
// when only that type keeps what must be saved: the proposed name takes it and the dialog
// starts on it.
bool RunSaveAsDialog(wxWindow* parent, ConstPackedDib image, std::wstring& path, ImageInfo& meta,
                     const std::wstring& keepingType);
