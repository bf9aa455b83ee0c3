/*
 * Builds a report by choosing a template, filling it in memory and saving the result under another
 * path, which is then opened. GenerateWordReport drives the path: ResolveReportTemplate picks the
 * template, FillReportInWord runs the date, picture and table steps on it, and OpenDocumentInWord
 * shows the saved copy. The table step derives one list of column kinds from the measurement rows
 * and hands it to both the header writer and the row writer, so cell c means the same in each row.
 * Text stays in wide strings until it enters the document or a path, where it becomes UTF-8.
 */
#include "dialogs/WordReport.h"

#include "dialogs/CaptureNaming.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureSettings.h"
#include "measure/Units.h"
#include "office/WordDocument.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"
#include "win/Utf8.h"

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <memory>

win::HostRef<ReportTemplateHost> TheReportTemplateHost("ReportTemplateHost");

namespace {

namespace fs = std::filesystem;

// The sizes are compared first because this form of std::equal takes no end for `b` and would read
// past a shorter one. Folding goes character by character under the C locale.
bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// The error_code form keeps a missing or unreadable path from throwing; such a path and a
// directory both give false.
bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Copies `from` into a new file `to`; never replaces a file that is there.
bool CopyToNewFile(const fs::path& from, const fs::path& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    // O_EXCL makes the open fail when the name exists, even if another process created it after
    // the caller's check. It also means that the removal further down can only hit a file made by
    // this call.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char buffer[65536];
    bool ok = true;
    while (ok && in) {
        in.read(buffer, sizeof(buffer));
        // One write may take less than it was offered: if 40000 of 65536 bytes go out, the next
        // pass sends the remaining 25536. The last, short read sets the stream's fail state, but
        // gcount still reports its bytes, so they are written before the outer loop ends.
        for (std::streamsize done = 0, n = in.gcount(); ok && done < n;) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w;
        }
    }
    // The loop also ends on a read error, so only reaching the end of the source counts as a whole
    // copy. The close is checked too, since it can report a write error that came late.
    ok = ok && in.eof();
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        std::error_code ec;
        fs::remove(to, ec);
    }
    return ok;
}

std::wstring Translated(const char* key) { return lingrel_string(key); }

// These kinds carry a length unit in their header. Kind 4 takes the area unit and kind 6 the angle
// unit; the rest have none.
bool LengthKind(int kind) { return kind == 3 || kind == 5 || kind == 9 || kind == 10 || kind == 11; }

std::wstring HeaderText(int kind, bool calibrated)
{
    std::wstring title = Translated(MeasureListColumnKeys[kind]);
    if (!ShowUnits) return title;
    // Angles are handled before the calibration test because their unit does not depend on it: an
    // uncalibrated table still shows the angle symbol but no length or area unit.
    if (kind == 6) {
        static const char* const symbols[3] = {"ids_anglesym0", "ids_anglesym1", "ids_anglesym2"};
        // A setting other than 0 or 1 falls to 2, so a value such as 7 still stays inside the
        // three symbols.
        const int unit = AngleUnit == 0 || AngleUnit == 1 ? AngleUnit : 2;
        return title + L"(" + Translated(symbols[unit]) + L")";
    }
    if (!calibrated || (kind != 4 && !LengthKind(kind))) return title;
    std::wstring suffix;
    if (kind == 4)
        AppendAreaUnitSuffix(suffix, true);
    else
        AppendLengthUnitSuffix(suffix, true);
    return title + L"(" + suffix + L")";
}

// The scan is bounded by the cell's size as well as by the terminator, so a cell filled to its end
// is read whole and not beyond. `kind` must be a valid column index, as it is not checked here.
std::wstring RowText(const ShapeRowText& row, int kind)
{
    const auto& cell = row[static_cast<std::size_t>(kind)];
    std::size_t n = 0;
    while (n < cell.size() && cell[n]) ++n;
    return std::wstring(cell.data(), n);
}

// One table of the document with its layers' rows: header, then the rows numbered from 2.
void FillTable(office::WordDocument& document, std::size_t table, const std::vector<MeasureRowTable>& layers)
{
    // The kinds come from all layers together, so a column filled in just one layer still gets its
    // place in the rows of the others. An empty list returns before the division by m.
    const std::vector<int> kinds = ReportColumnKinds(layers);
    const int m = static_cast<int>(kinds.size());
    if (m == 0) return;
    // The first cell's width is read before the columns change and is shared out evenly: 9000 over
    // 4 columns gives 2250 each, and a remainder is dropped.
    SetReportTableColumns(document, table, m, document.FirstCellWidth(table) / m);
    // The units follow the first layer's calibration, so `layers` must hold at least one entry.
    WriteReportHeaderRow(document, table, kinds, layers.front().calibrated);
    int r = 2;
    for (const MeasureRowTable& layer : layers)
        for (const ShapeRowText& row : layer.rows) AddReportDataRow(document, table, row, kinds, r++);
}

} // namespace

std::wstring ReportTemplateFileName(const std::wstring& name)
{
    const std::wstring ext = L".docx";
    if (name.size() >= ext.size() && EqualNoCase(name.substr(name.size() - ext.size()), ext)) return name;
    if (!name.empty() && name.back() == L'.') return name + L"docx";
    return name + ext;
}

std::vector<fs::path> ReportTemplateFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // An error while opening or advancing ends the walk with what was found so far, so a missing
    // folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        // A name that already has its extension passes through ReportTemplateFileName unchanged,
        // which makes that function the extension test. The length check leaves out a file called
        // just ".docx".
        if (it->is_regular_file(ec) && name.size() > 5 && ReportTemplateFileName(name) == name)
            files.push_back(it->path());
    }
    return files;
}

// The folder is listed instead of testing one path, because "Lab.DOCX" and "lab.docx" are
// different paths where the file system respects letter case. `file` must already carry its
// extension.
bool ReportTemplateNameTaken(const fs::path& folder, const std::wstring& file)
{
    for (const fs::path& p : ReportTemplateFiles(folder))
        if (EqualNoCase(p.filename().wstring(), file)) return true;
    return false;
}

bool EnsureDefaultReportTemplate(fs::path& out)
{
    // From here on `out` holds the path even when the function fails, and ResolveReportTemplate
    // relies on that.
    if (!GetAppDataFilePath(out, L".docx")) return false;
    if (Exists(out)) return true;
    const fs::path installed = TheReportTemplateHost->InstalledTemplatePath();
    if (installed.empty() || !Exists(installed)) return false;
    CopyToNewFile(installed, out); // a file made meanwhile by another run counts as well
    return Exists(out);
}

bool ResolveReportTemplate(fs::path& out, const win::Profile& profile)
{
    fs::path folder;
    if (!GetAppDataFilePath(folder, nullptr)) return false;
    std::wstring name = profile.GetProfileString(L"Settings", L"Report", ApplicationName.c_str());
    if (name.empty()) {
        // The result is ignored on purpose of the caller's check: a template that is still missing
        // is reported there with this path.
        EnsureDefaultReportTemplate(out);
        return true;
    }
    // Only a plain file name in the data folder; anything else stands for the product name.
    if (!IsValidFileName(name) || name == L"." || name == L"..") name = ApplicationName;
    // Joining drops the folder when the right side is an absolute path, so the name has to be
    // checked before this line. "Lab" becomes Lab.docx in the data folder.
    out = folder / win::ToUtf8(ReportTemplateFileName(name));
    // Only the default template can be restored from the installed one. A missing template with
    // another name keeps its path, and the caller reports it.
    if (!Exists(out) && EqualNoCase(name, ApplicationName)) EnsureDefaultReportTemplate(out);
    return true;
}

int WordReplaceAll(office::WordDocument& document, const std::string& placeholder, const std::wstring& text)
{
    return document.ReplaceAll(placeholder, win::ToUtf8(text));
}

void ReplaceDateTimeFields(office::WordDocument& document, const std::tm& now)
{
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024 and 3; {{mm}} then reads
    // "03" and {{m}} reads "3".
    const unsigned year = static_cast<unsigned>(now.tm_year + 1900), month = static_cast<unsigned>(now.tm_mon + 1);
    const auto number = [](unsigned v, bool twoDigits) {
        wchar_t text[16];
        std::swprintf(text, 16, twoDigits ? L"%02u" : L"%u", v);
        return std::wstring(text);
    };
    const wxDateTime date(now);
    const std::wstring shortDate =
        date.IsValid() ? date.Format(wxLocale::GetInfo(wxLOCALE_SHORT_DATE_FMT, wxLOCALE_CAT_DATE)).ToStdWstring()
                       : std::wstring();
    const std::wstring longDate =
        date.IsValid() ? date.Format(wxLocale::GetInfo(wxLOCALE_LONG_DATE_FMT, wxLOCALE_CAT_DATE)).ToStdWstring()
                       : std::wstring();
    // Letter case tells fields apart: {{mm}} is the month, {{MM}} the minutes. The braces belong
    // to each placeholder, so {{m}} does not match inside {{mm}} and the order of the entries does
    // not matter.
    const std::pair<const char*, std::wstring> fields[] = {
        {"{{YYYY}}", number(year, false)},
        {"{{YY}}", number(year % 100, false)},
        {"{{mm}}", number(month, true)},
        {"{{m}}", number(month, false)},
        {"{{DD}}", number(static_cast<unsigned>(now.tm_mday), true)},
        {"{{D}}", number(static_cast<unsigned>(now.tm_mday), false)},
        {"{{SD}}", shortDate},
        {"{{LD}}", longDate},
        {"{{HH}}", number(static_cast<unsigned>(now.tm_hour), true)},
        {"{{MM}}", number(static_cast<unsigned>(now.tm_min), true)},
        {"{{SS}}", number(static_cast<unsigned>(now.tm_sec), true)},
    };
    for (const auto& [placeholder, text] : fields) WordReplaceAll(document, placeholder, text);
}

void InsertReportPictures(office::WordDocument& document, const std::vector<PackedDib>& pictures)
{
    // Slot k takes picture k. Surplus pictures are not inserted and surplus placeholders stay. The
    // indices come from this single search, so the loop relies on them holding while earlier slots
    // are filled or removed.
    const auto slots = document.FindPicturePlaceholders("{{IP}}");
    for (std::size_t k = 0; k < slots.size() && k < pictures.size(); ++k) {
        const PackedDib picture = pictures[k];
        // A null picture gives an empty PNG, and the test on that comes first below, so the header
        // of a null picture is not read.
        const std::vector<std::uint8_t> png = picture ? EncodeDibAsPng(picture) : std::vector<std::uint8_t>();
        // A picture that cannot be encoded takes its placeholder with it.
        if (png.empty() || !document.ReplacePicture(k, png, picture->biWidth, std::abs(picture->biHeight)))
            document.RemovePicture(k);
    }
}

std::vector<int> ReportColumnKinds(const std::vector<MeasureRowTable>& tables)
{
    MeasureListColumnSet columns;
    CountFilledColumns(columns, MeasureListColumns, tables);
    std::vector<int> kinds;
    // p is a position on screen and order[p] the kind shown there, so the result keeps the order
    // of the list. The range check matters because the kinds later serve as unchecked indices.
    for (int p = 0; p < 13; ++p)
        if (columns.visible[p] && columns.order[p] >= 0 && columns.order[p] < 13) kinds.push_back(columns.order[p]);
    return kinds;
}

void SetReportTableColumns(office::WordDocument& document, std::size_t table, int columns, long long width)
{
    document.SetColumns(table, columns, width);
}

void WriteReportHeaderRow(office::WordDocument& document, std::size_t table, const std::vector<int>& kinds,
                          bool calibrated)
{
    for (std::size_t c = 0; c < kinds.size(); ++c)
        document.SetCellText(table, 0, static_cast<int>(c), win::ToUtf8(HeaderText(kinds[c], calibrated)));
}

void AddReportDataRow(office::WordDocument& document, std::size_t table, const ShapeRowText& row,
                      const std::vector<int>& kinds, int rowNumber)
{
    // rowNumber counts from 1 with the header as row 1, while the document counts from 0: the
    // first data row has number 2 and is written at index 1. The caller must raise the number by
    // one for each row.
    if (!document.AddRow(table)) return;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        const std::wstring text = RowText(row, kinds[c]);
        if (!text.empty()) document.SetCellText(table, rowNumber - 1, static_cast<int>(c), win::ToUtf8(text));
    }
}

void FillMeasurementTables(office::WordDocument& document, const std::vector<MeasureRowTable>& tables)
{
    if (tables.empty()) return;
    const std::size_t found = document.FindTables("{{MT}}");
    // A single table collects all layers in one run of rows. With several, columns are chosen for
    // each layer separately, and with three tables and two layers the third table stays as it is.
    if (found == 1) {
        FillTable(document, 0, tables);
        return;
    }
    // Several tables: table j takes layer j alone.
    for (std::size_t j = 0; j < found && j < tables.size(); ++j) FillTable(document, j, {tables[j]});
}

bool FillReportInWord(const fs::path& templatePath, const fs::path& working, const std::vector<PackedDib>& pictures,
                      const std::vector<MeasureRowTable>& tables, std::string& error)
{
    office::WordDocument document;
    if (!document.Open(templatePath.string(), error)) return false;
    // One clock reading for every field; without a local time the fields stay.
    const std::time_t clock = std::time(nullptr);
    std::tm now{};
    if (::localtime_r(&clock, &now)) ReplaceDateTimeFields(document, now);
    InsertReportPictures(document, pictures);
    // Without a single row the marked tables are left as the template has them.
    std::size_t rows = 0;
    for (const MeasureRowTable& table : tables) rows += table.rows.size();
    if (rows > 0) FillMeasurementTables(document, tables);
    return document.Save(working.string(), error);
}

bool OpenDocumentInWord(const fs::path& path, wxWindow* parent)
{
    wxBusyCursor wait;
    return OpenExportedDocument(path, "ids_noword", parent);
}

void GenerateWordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables,
                        const win::Profile& profile, wxWindow* parent)
{
    // Frees the pictures on each return path below and also when an exception passes through. The
    // blocks must come from malloc; a null entry does no harm.
    struct Release {
        std::vector<PackedDib>& list;
        ~Release()
        {
            for (PackedDib p : list) std::free(p);
        }
    } release{pictures};

    fs::path templatePath;
    if (!ResolveReportTemplate(templatePath, profile)) return;
    if (!Exists(templatePath)) {
        ui::MessageBox(parent, wxString(Translated("ids_reportnoexist")) + L"\n" + wxString(templatePath.wstring()),
                       wxString(), MB_OK | MB_ICONWARNING);
        return;
    }
    fs::path working;
    // The call creates the file and so reserves its name. The descriptor is not needed afterwards,
    // because saving goes by path.
    const int fd = CreateReportFile(".docx", working);
    if (fd < 0) {
        ShowLastErrorMessage(errno, parent);
        return;
    }
    ::close(fd);
    std::string error;
    bool filled;
    {
        // The inner block ends the busy cursor before a message box can appear.
        wxBusyCursor wait;
        filled = FillReportInWord(templatePath, working, pictures, tables, error);
    }
    if (!filled) {
        // The working file has existed since it was created above, so a failed fill has to remove
        // it.
        std::error_code ec;
        fs::remove(working, ec);
        ui::MessageBox(parent,
                       wxString(Translated("ids_reportbadtemplate")) + L"\n" + wxString(templatePath.wstring()) +
                           L"\n" + wxString::FromUTF8(error),
                       wxString(), MB_OK | MB_ICONWARNING);
        return;
    }
    OpenDocumentInWord(working, parent);
}
