// Measurements out of the program: CSV files (export and append), the HTML report and the
// texts they share. Every text from users or layer data is quoted, neutralised or escaped
// on the way out.
#pragma once

#include "measure/MeasureSettings.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win/HostRef.h"

class CLayerSet;
class Shape;
class wxWindow;

// Opens an exported document: a file with the default application, or (browser) a report in
// the default browser. Answers false when nothing could open it. The program asks the desktop;
// tests put a recorder in place, so that nothing opens.
class DocumentLauncher {
public:
    virtual ~DocumentLauncher() = default;
    virtual bool Launch(const std::string& path, bool browser) = 0;
};
extern win::HostRef<DocumentLauncher> TheDocumentLauncher;

// Opens an exported document with the desktop's application for it. When none opens it, a
// warning with the translation of `missingKey` and the file's full path, so that the user can
// still find the file that was kept. False when nothing opened it.
bool OpenExportedDocument(const std::filesystem::path& path, const char* missingKey, wxWindow* parent = nullptr);

// The run's private report folder (made once with mkdtemp, 0700); empty when it cannot be made.
std::filesystem::path ReportFolder();
// A new file in the report folder, created exclusively with mode 0600; -1 on failure (errno set).
int CreateReportFile(const char* extension, std::filesystem::path& path);

// The layout with every visible position 1..12 switched off that none of the shapes fills.
MeasureListColumnSet FilterExportColumns(const std::vector<Shape*>& shapes);
// The one filter under it and the printed table's: positions 1..12 whose column `filled`
// calls empty are switched off; position 0 stays as it is. `filled` is the one caller's
// question about its own table.
MeasureListColumnSet PruneEmptyColumns(const MeasureListColumnSet& source,
                                       const std::function<bool(int column)>& filled);

// The bytes of a text in the file's encoding: UTF-8, or Windows-1252 with "?" for what it
// cannot hold.
std::string EncodeExportText(const std::wstring& text, bool utf8);
// One CSV field: quoted when it holds a comma, a quote, CR or LF (quotes doubled); a text
// that a spreadsheet would take for a formula gets a leading apostrophe inside quotes.
std::string CsvField(const std::wstring& text, bool utf8);
bool WriteCsvField(std::FILE* file, const std::wstring& text, bool utf8);
// The HTML form of a text: & < > " ' escaped.
std::string HtmlEscape(const std::wstring& text);

// The "Settings"/"CSVUTF8" profile value.
bool CsvUtf8Setting();

// Writes the CSV export (mark by setting, header, rows) of the set into path; false with errno
// on a failed open, write or close.
bool WriteLayerSetCsv(CLayerSet* set, const std::filesystem::path& path);
// Appends the set's rows (all visible columns, no header) to path in the encoding the file
// already has (a new file: by setting); false with errno on failure.
bool AppendLayerSetCsv(CLayerSet* set, const std::filesystem::path& path);
// Writes the HTML report of the set into an open file; false on a failed write.
bool WriteLayerSetHtml(CLayerSet* set, std::FILE* file);

// The commands: ask for a file and export (errors shown with ShowLastErrorMessage).
void ExportLayerSetToCsv(CLayerSet* set, wxWindow* parent);
// The report in the private folder, opened in the browser; errors shown.
void ExportLayerSetToHtml(CLayerSet* set, wxWindow* parent);

// The texts of a shape's segment lengths (selector 1) or vertex angles (0) in the one-value
// format; a value the shape cannot give is an empty text.
std::vector<std::wstring> MultiValueTexts(Shape* shape, int selector);
// The non-empty texts joined by ",".
std::wstring JoinMultiValues(const std::vector<std::wstring>& texts);
// Writes the joined text as Windows-1252 without line end or mark; false with errno.
bool WriteMultiValuesCsv(const std::wstring& text, const std::filesystem::path& path);
