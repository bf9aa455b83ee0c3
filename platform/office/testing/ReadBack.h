// Reading a written .xlsx back in tests: zip entries and the cells of a sheet.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;

namespace office::test {

// A part parsed with libxml2 (no network, no entity substitution); null when malformed.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;
XmlDoc ParseXml(const std::string& xml);

// Writes a zip of (name, bytes) entries in order; false on failure.
bool WriteZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries);
// True when the bytes parse as XML (no network, no entity substitution).
bool WellFormedXml(const std::string& xml);

// The bytes of a file; empty when it cannot be read.
std::string FileBytes(const std::string& path);

// The bytes of a zip entry; empty when missing.
std::string ReadZipEntry(const std::string& zipPath, const std::string& entry);
std::vector<std::string> ZipEntries(const std::string& zipPath);

struct Cell {
    std::string text; // the shared or inline string, or the value
    std::string type; // the "t" attribute
    int style = 0;    // the "s" attribute
    bool formula = false;
};
// The cells of xl/worksheets/sheet1.xml by A1 name, strings resolved.
std::map<std::string, Cell> ReadSheetCells(const std::string& xlsxPath);
// The number format id of a cell style index (from xl/styles.xml).
int NumberFormatOfStyle(const std::string& xlsxPath, int style);
// The format code of a cell style index ("0.00"): the workbook's own numFmt of that id; empty
// for the spreadsheet's built-in formats.
std::string NumberFormatCodeOfStyle(const std::string& xlsxPath, int style);

struct Anchor {
    int fromColumn, fromColumnOffset, fromRow, fromRowOffset; // EMU offsets
    long long cx, cy;                                         // extent in EMU
};
// The picture anchors of xl/drawings/drawing1.xml, in order.
std::vector<Anchor> ReadAnchors(const std::string& xlsxPath);

} // namespace office::test
