// Word reports: a copy of the chosen .docx template filled with the date and time, the report
// pictures and the measurement tables, written into the run's private report folder and opened
// with the desktop's application for documents. The template itself is never written.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win/PackedDib.h"
#include "view/ViewPrint.h"
#include "win/HostRef.h"

class wxWindow;
namespace office {
class WordDocument;
}
namespace win {
class Profile;
}

// Where the report road finds the installed default template beside the program; the shell
// implements it.
class ReportTemplateHost {
public:
    virtual ~ReportTemplateHost() = default;
    // The installed template; an empty path: there is none.
    virtual std::filesystem::path InstalledTemplatePath() = 0;
};
extern win::HostRef<ReportTemplateHost> TheReportTemplateHost;

// A template name with its extension: "a." gets "docx", a name not ending in ".docx" (in any
// letter case) gets ".docx", "a.DOCX" stays as it is.
std::wstring ReportTemplateFileName(const std::wstring& name);
// The .docx files directly in a folder (the extension in any letter case).
std::vector<std::filesystem::path> ReportTemplateFiles(const std::filesystem::path& folder);
// True when the folder holds a .docx file called `file` (letter case ignored, as the names of
// the desktop's file systems are compared).
bool ReportTemplateNameTaken(const std::filesystem::path& folder, const std::wstring& file);
// The user's default template (named like the program, in the data folder); copied from the
// installed one when missing (never over an existing file). True when it exists afterwards.
bool EnsureDefaultReportTemplate(std::filesystem::path& out);
// The template the report uses, from Settings/Report; false when there is no data folder.
// A value that is not a single valid file name counts as the product name.
bool ResolveReportTemplate(std::filesystem::path& out, const win::Profile& profile);

// The filling steps over an open document.
void ReplaceDateTimeFields(office::WordDocument& document, const std::tm& now);
int WordReplaceAll(office::WordDocument& document, const std::string& placeholder, const std::wstring& text);
void InsertReportPictures(office::WordDocument& document, const std::vector<PackedDib>& pictures);
void FillMeasurementTables(office::WordDocument& document, const std::vector<MeasureRowTable>& tables);
// The kinds of the report's columns, in order: the shown columns less those empty in every row
// of the tables (position 0 always kept).
std::vector<int> ReportColumnKinds(const std::vector<MeasureRowTable>& tables);
void SetReportTableColumns(office::WordDocument& document, std::size_t table, int columns, long long width);
void WriteReportHeaderRow(office::WordDocument& document, std::size_t table, const std::vector<int>& kinds,
                          bool calibrated);
void AddReportDataRow(office::WordDocument& document, std::size_t table, const ShapeRowText& row,
                      const std::vector<int>& kinds, int rowNumber);

// Fills the template into `working` (which exists, created by the caller); false with the
// reason in `error`.
bool FillReportInWord(const std::filesystem::path& templatePath, const std::filesystem::path& working,
                      const std::vector<PackedDib>& pictures, const std::vector<MeasureRowTable>& tables,
                      std::string& error);
// Opens a document with the desktop's application for it; "ids_noword" and the document's path
// when there is none.
bool OpenDocumentInWord(const std::filesystem::path& path, wxWindow* parent = nullptr);
// The report command: takes every picture and frees it before returning, whatever happens.
// Failures are shown; the filled copy is left open for the user.
void GenerateWordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables,
                        const win::Profile& profile, wxWindow* parent = nullptr);
