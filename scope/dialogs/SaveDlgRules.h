// The save dialog's rules over its file types, kept apart from the dialog so that they run
// without a window: which filter a proposed name starts on, which format a filter means, and
// how the name follows a change of type. Filters are written "name|patterns|name|patterns"
// as the file dialogs take them; indices count from 0.
#pragma once

#include <string>
#include <vector>

namespace savedlg {

// Format codes of the save road beside the image-file layer's own.
constexpr int FormatLyr = 64;
constexpr int FormatFits = 65;

// The pattern part of each of the first `count` filters, upper-cased ("*.JPG;*.JPEG").
std::vector<std::wstring> ParseFilterPatterns(const std::wstring& filter, int count);

// True when the extension (without dot) is one of the patterns, without regard to case. An
// empty list, and a pattern "*" or "*.*", match every extension.
bool ExtensionInPatterns(const std::wstring& extension, const std::wstring& patterns);

// The first extension of a pattern list, lower-cased and without dot; empty when the first
// pattern names none (the all-files filter).
std::wstring FirstExtension(const std::wstring& patterns);

// The filter a dialog starts on: by the proposed name's extension, else by the default
// extension, else by the last saved one (`storedExtension`); 0 when none matches.
int SelectInitialFilter(const std::vector<std::wstring>& patterns, const std::wstring& name,
                        const std::wstring& defaultExtension, const std::wstring& storedExtension);

// The format code of a filter: FormatFits for fit/fits in astronomy mode, FormatLyr for lyr
// in microscope mode, else the image-file layer's format of the first extension (0 unknown
// or out of range).
int CurrentFormatCode(const std::vector<std::wstring>& patterns, int index, bool astronomy);

// The name (path part dropped) with its extension replaced by the filter's first one when it
// does not already match the filter. The all-files filter leaves the name as it is.
std::wstring NameForCurrentType(const std::wstring& name, const std::wstring& patterns);

// The name Save takes for the filter `index` (path part kept): a name whose extension the
// filter holds stays; one whose extension another filter of the list names (a typed "m42.jpg"
// under TIFF) gets the filter's first extension in its place; a name without extension, or with
// one no filter names ("v1.2"), gets it added. A filter naming no extension (all files) leaves
// the name as typed.
std::wstring NameOnSave(const std::wstring& name, const std::vector<std::wstring>& patterns, int index);

// The lines the measurement reminder lists: one per image-file format that carries the
// measurement block (JPEG only while the block fits its limit), then LYR. Unless the shapes
// are embedded in image files, their lines say that they keep the calibration only.
std::wstring MeasurementFormatLines(unsigned blockSize, bool shapesEmbedded);

} // namespace savedlg
