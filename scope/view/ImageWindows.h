// New image windows and the file-format helpers that opening, saving and naming share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/DocumentFiles.h"
#include "graviel/Graviel.h"
#include "win/PackedDib.h"

class CScopeView;
class CountEngine;
struct CountParams;
struct CountSettings;
struct CaptureInfo;
class wxWindow;

// New image windows. OpenImageWithInfo leaves the image to its caller on failure (null);
// OpenImageWindow frees it then (0); OpenImageCopy copies the block (size 0 = its heap size).
CScopeView* OpenImageWithInfo(PackedDib image, std::uint8_t* layerBlob, const ImageInfo* captureInfo, int flag,
                              double resolution, int zoomDenominator, int zoomNumerator);
int OpenImageWindow(PackedDib image, double resolution, const ImageInfo* captureInfo, int flag);
CScopeView* OpenImageCopy(ConstPackedDib block, std::size_t size);
// A captured image (flag 1, resolution of the size pair); frees image and blob on failure.
CScopeView* OpenCapturedImage(PackedDib image, std::uint8_t* layerBlob, const ImageInfo* captureInfo, int width,
                              int height, int zoomDenominator, int zoomNumerator);

// A new image window for a counting result; the window takes over image and engine. When no
// window can be made the image is freed and the engine released (null).
CScopeView* OpenResultImage(PackedDib image, CountEngine* engine, int zoomDenominator, int zoomNumerator, int kind,
                            const CountParams& params, const CountSettings* settings, const CaptureInfo* captureInfo,
                            double resolution);

// The magnification records (pixels per metre; 0 = unused), zeroed until start-up loads them.
constexpr int MagnificationTableSize = 1024;
extern double MagnificationTable[MagnificationTableSize];
// Pixels per metre of the current magnification, times q / p for a pair (p, q) of non-zero
// sizes; 0 when there is no current record.
double GetCalibrationScale(int p = 0, int q = 0);
bool GetCurrentMagnification(double& value);

// "name", "pattern" appended to a "name|pattern|" filter; the pattern joins allPatterns.
void AppendFileFilter(std::wstring& filter, std::wstring& allPatterns, const std::wstring& name,
                      const std::wstring& pattern);
// The Open dialog's filter list: every readable format, the mode entries, all supported,
// all files. `allSupportedIndex` receives the index of the all-supported entry.
std::wstring BuildOpenFilter(int* allSupportedIndex);
bool IsVideoFileName(const std::wstring& path);
// The translated text of `key` with its first "%s" (and second) filled, in order.
std::wstring FillText(const char* key, const std::wstring& a);
std::wstring FillText(const char* key, const std::wstring& a, const std::wstring& b);
// The patterns "*.ext;*.ext2" of a format's extensions.
std::wstring FormatPatterns(int format);
// A scheme of letters followed by "://".
bool PathIsUrl(const std::wstring& path);
// A pasted CF_DIB block as an upright image the view can hold: null when the block is not a
// bitmap it can hold entirely (header, table, masks and rows inside the block).
PackedDib PackedDibFromClipboardDib(const std::uint8_t* block, std::size_t size);
// Paste as New File: the clipboard's bitmap in a new window; false when there is none.
bool PasteAsNewFile();
// The clipboard offers a picture in a form Paste as New File reads.
bool ClipboardHoldsImage();
