// Measurements into a workbook: one row per shape under the shown columns' captions, the
// segment lengths of multi-segment shapes to the right, and the rendered images below.
#pragma once

#include "win/WinTypes.h"

#include <filesystem>
#include <string>
#include <vector>

class Shape;
class CLayerSet;
namespace office {
class Worksheet;
}

// Writes the workbook into path; false with the writer's text in error.
bool WriteShapesWorkbook(const std::filesystem::path& path, const std::vector<const BITMAPINFOHEADER*>& images,
                         const std::vector<Shape*>& shapes, bool calibrated, std::string& error);
// The export command: a workbook in the private report folder, opened with the default
// application; a writer failure shows its text, no application "ids_noexcel" (the file stays).
void ExportShapesToExcel(const std::vector<const BITMAPINFOHEADER*>& images, const std::vector<Shape*>& shapes,
                         bool calibrated);
// The multi-value export's workbook: the texts in A1 down.
bool WriteMultiValuesWorkbook(const std::filesystem::path& path, const std::vector<std::wstring>& texts,
                              std::string& error);
// The multi-value export's Excel target: a workbook opened with the default application.
bool ExportValuesToWorkbook(const std::vector<std::wstring>& texts);
// A value as the panes and lists show it, into a cell: a number cell with the text's decimals
// where the text is one number, else the text (a pair, a point).
void WriteValueTextCell(office::Worksheet* sheet, int row, int column, const std::wstring& text);
// PNG bytes of a 24- or 32-bit packed image; empty when it cannot be encoded.
std::vector<std::uint8_t> EncodeDibAsPng(const BITMAPINFOHEADER* dib);
