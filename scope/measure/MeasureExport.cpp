/*
 * Turns the shapes of a layer set, or the values of one shape, into CSV, HTML, a workbook or
 * clipboard text. Table exports first collect the shapes and drop the columns that none of them
 * fills, then ask ShapeColumnText for each cell and pass it through CsvField or HtmlEscape before
 * it reaches the file. Writers carry an ok flag from step to step and end in FinishFile, so errno
 * still tells the first failure when the command shows it. Finished documents are opened through
 * TheDocumentLauncher, which can be replaced.
 */
#include "measure/MeasureExport.h"

#include "measure/Layer.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"
#include "win/Utf8.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

class DesktopLauncher final : public DocumentLauncher {
public:
    bool Launch(const std::string& path, bool browser) override
    {
        const wxString target = wxString::FromUTF8(path);
        return browser ? wxLaunchDefaultBrowser(wxString("file://") + target) : wxLaunchDefaultApplication(target);
    }
} desktopLauncher;

// An empty text counts as written, and a short write counts as a failure.
bool WriteBytes(std::FILE* file, const std::string& bytes)
{
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A field a spreadsheet would run as a formula: it starts with = + - @ TAB or CR and holds
// something besides what a signed number or a point needs.
bool LooksLikeFormula(const std::wstring& text)
{
    if (text.empty()) return false;
    const wchar_t first = text[0];
    if (first != L'=' && first != L'+' && first != L'-' && first != L'@' && first != L'\t' && first != L'\r')
        return false;
    // Only + and - can pass this loop, since the other four starting characters are not in the
    // plain set and return true at once. So "-12.5" is no formula, while "-12.5 mm" and "=1" are.
    for (wchar_t c : text) {
        const bool plain = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.' || c == L',' || c == L' ' ||
                           c == L'(' || c == L')';
        if (!plain) return true;
    }
    return false;
}

struct ExportRow {
    CLayer* layer;
    int index;
    Shape* shape;
};

// The list is flat, across all layers, and serves only to decide which columns are filled; the
// writers walk the layers themselves. A null set gives an empty list.
std::vector<Shape*> AllShapes(CLayerSet* set)
{
    std::vector<Shape*> shapes;
    if (set) set->CollectAllShapes(shapes);
    return shapes;
}

const char* const AngleUnitKeys[3] = {"ids_angle0", "ids_angle1", "ids_angle2"};

} // namespace

// constinit sets the reference up before any dynamic initialisation runs, so static initialisers
// elsewhere can already use it.
constinit win::HostRef<DocumentLauncher> TheDocumentLauncher("DocumentLauncher", &desktopLauncher);

bool OpenExportedDocument(const std::filesystem::path& path, const char* missingKey, wxWindow* parent)
{
    if (TheDocumentLauncher->Launch(path.string(), false)) return true;
    ui::MessageBox(parent, wxString(MeasureString(missingKey)) + "\n\n" + wxString(path.wstring()), wxString(),
                   MB_OK | MB_ICONWARNING);
    return false;
}

std::filesystem::path ReportFolder()
{
    static std::once_flag once;
    static std::filesystem::path folder;
    // The folder is tried once per run. If mkdtemp fails, the path stays empty and later calls
    // return it empty without another attempt.
    std::call_once(once, [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it
        // holds the real name afterwards.
        std::string pattern = (base / "pellimo-report-XXXXXX").string();
        // mkdtemp makes the folder with mode 0700.
        if (::mkdtemp(pattern.data())) folder = pattern;
    });
    return folder;
}

int CreateReportFile(const char* extension, std::filesystem::path& path)
{
    const std::filesystem::path folder = ReportFolder();
    if (folder.empty()) return -1;
    static unsigned serial = 0;
    // The serial grows with each attempt, so a name that is already taken leads to the next one.
    // Errors other than EEXIST end the loop at once, because another name would not help; after
    // 100 taken names the result is -1 with errno still EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "measure-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + extension;
        path = folder / name;
        // O_EXCL makes open fail on an existing name instead of reusing that file, which is what
        // the EEXIST test below relies on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

MeasureListColumnSet PruneEmptyColumns(const MeasureListColumnSet& source,
                                       const std::function<bool(int column)>& filled)
{
    MeasureListColumnSet columns = source;
    // visible is indexed by position, filled is asked by column id. With order[4] == 7, an empty
    // column 7 switches off visible[4]. Columns that are already hidden are not asked about.
    for (int position = 1; position < 13; ++position)
        if (columns.visible[position] && !filled(columns.order[position])) columns.visible[position] = 0;
    return columns;
}

MeasureListColumnSet FilterExportColumns(const std::vector<Shape*>& shapes)
{
    // Without shapes there is nothing to prune by: the captions stay.
    if (shapes.empty()) return MeasureListColumns;
    // A column stays as soon as one shape has a text for it, so a full scan of the shapes happens
    // only for empty columns. The index passed on is the shape's place in its own layer, or 0 for
    // a shape without an owner.
    return PruneEmptyColumns(MeasureListColumns, [&](int column) {
        for (Shape* s : shapes) {
            const int index = s->owner ? s->owner->IndexOfShape(s) : 0;
            if (!ShapeColumnText(s, column, index).empty()) return true;
        }
        return false;
    });
}

std::string EncodeExportText(const std::wstring& text, bool utf8)
{
    return utf8 ? win::ToUtf8(text) : EncodeWindows1252(text);
}

std::string CsvField(const std::wstring& text, bool utf8)
{
    const bool formula = LooksLikeFormula(text);
    // A formula is quoted even without a special character, as the apostrophe goes inside the
    // quotes: =A1 becomes "'=A1". A text like 5,2 becomes "5,2", and a"b becomes "a""b".
    const bool quote = formula || text.find_first_of(L",\"\r\n") != std::wstring::npos;
    if (!quote) return EncodeExportText(text, utf8);
    std::wstring quoted = L"\"";
    if (formula) quoted += L'\'';
    for (wchar_t c : text) {
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    quoted += L'"';
    return EncodeExportText(quoted, utf8);
}

bool WriteCsvField(std::FILE* file, const std::wstring& text, bool utf8)
{
    return WriteBytes(file, CsvField(text, utf8));
}

std::string HtmlEscape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Each source character is looked at once, so the & of an inserted entity is not escaped
    // again.
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out += c;
        }
    }
    return win::ToUtf8(out);
}

bool CsvUtf8Setting()
{
    win::Profile profile;
    profile.SetRegistryKey((CompanyName + L"\\" + ApplicationName).c_str());
    // Without the value the default 0 selects Windows-1252. The profile is read on every call, so
    // a changed setting counts from the next export.
    return profile.GetProfileInt(L"Settings", L"CSVUTF8", 0) != 0;
}

// Writes one line per shape, layer after layer, in the order of the visible positions. It stops at
// the first failed write, leaving the lines written so far in the file.
bool CLayerSet::WriteCsvRows(std::FILE* file, const MeasureListColumnSet& columns, bool utf8) const
{
    for (CLayer* layer : layers) {
        // The index starts again at 0 in each layer, matching the IndexOfShape value used for
        // pruning.
        int index = 0;
        const ShapeNamingPass naming(layer);
        for (Shape* s : layer->shapes) {
            bool first = true;
            for (int position = 0; position < 13; ++position) {
                if (!columns.visible[position]) continue;
                // The comma is written before the cell is known to be empty, so empty cells keep
                // their place and later columns stay under their captions.
                if (!first && std::fputc(',', file) == EOF) return false;
                first = false;
                const std::wstring text = ShapeColumnText(s, columns.order[position], index);
                if (!text.empty() && !WriteCsvField(file, text, utf8)) return false;
            }
            if (!WriteBytes(file, "\r\n")) return false;
            ++index;
        }
    }
    return true;
}

namespace {

// Closes the file and keeps the first error's errno.
bool FinishFile(std::FILE* file, bool ok)
{
    // fclose can overwrite errno, so the value of an earlier failure is put back. When all went
    // well until here, a failure of fclose itself keeps its own errno.
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    if (!ok) errno = saved;
    return ok && closed;
}

} // namespace

bool WriteLayerSetCsv(CLayerSet* set, const std::filesystem::path& path)
{
    const std::vector<Shape*> shapes = AllShapes(set);
    const MeasureListColumnSet columns = FilterExportColumns(shapes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool utf8 = CsvUtf8Setting();
    // The three bytes are the UTF-8 byte order mark, by which AppendLayerSetCsv later recognises
    // the encoding.
    bool ok = !utf8 || WriteBytes(file, "\xEF\xBB\xBF");
    bool first = true;
    for (int position = 0; ok && position < 13; ++position) {
        if (!columns.visible[position]) continue;
        if (!first) ok = std::fputc(',', file) != EOF;
        first = false;
        // Captions are stored by column id, so the position goes through order first.
        if (ok) ok = WriteBytes(file, EncodeExportText(columns.caption[columns.order[position]], utf8));
    }
    if (ok) ok = WriteBytes(file, "\r\n");
    if (ok) ok = set->WriteCsvRows(file, columns, utf8);
    // Flushing here brings out errors of buffered writes while errno still belongs to them.
    if (ok) ok = std::fflush(file) == 0;
    return FinishFile(file, ok);
}

bool AppendLayerSetCsv(CLayerSet* set, const std::filesystem::path& path)
{
    // Append mode creates a missing file and puts every write at the end, wherever the read
    // position is.
    std::FILE* file = std::fopen(path.c_str(), "a+b");
    if (!file) return false;
    bool utf8 = false;
    bool ok = true;
    // The position after opening for append is not fixed by the C standard, so the size is taken
    // after an explicit seek. An existing file of zero bytes is treated like a new one.
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > 0) {
        unsigned char head[3] = {};
        std::rewind(file);
        const std::size_t got = std::fread(head, 1, 3, file);
        utf8 = got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
        // On a stream open for both, C requires a positioning call between reading and writing.
        ok = std::fseek(file, 0, SEEK_END) == 0;
    } else if (CsvUtf8Setting()) {
        utf8 = true;
        ok = WriteBytes(file, "\xEF\xBB\xBF");
    }
    // The unpruned layout is used, so the columns do not depend on which values these shapes
    // happen to have, and rows of several appends line up while the layout stays the same.
    if (ok) ok = set->WriteCsvRows(file, MeasureListColumns, utf8);
    if (ok) ok = std::fflush(file) == 0;
    return FinishFile(file, ok);
}

// Builds the whole page in memory and writes it in one go. The table has one column for the layer
// name and then the visible measurement columns.
bool WriteLayerSetHtml(CLayerSet* set, std::FILE* file)
{
    const std::vector<Shape*> shapes = AllShapes(set);
    const MeasureListColumnSet columns = FilterExportColumns(shapes);
    int shown = 0;
    for (int position = 0; position < 13; ++position)
        if (columns.visible[position]) ++shown;
    std::string out = "<html><head>\r\n"
                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                      "<meta name=\"GENERATOR\" content=\"rezevore\">\r\n"
                      "</head><body><br>\r\n"
                      "<table border=\"1\" align=\"center\" width=\"100%\">\r\n";
    out += "<tr align=\"center\"><th>" + HtmlEscape(MeasureString("ids_layername")) + "</th>";
    for (int position = 0; position < 13; ++position)
        if (columns.visible[position]) out += "<th>" + HtmlEscape(columns.caption[columns.order[position]]) + "</th>";
    out += "</tr>\r\n";
    for (CLayer* layer : set->layers) {
        const std::wstring name = U16ToWide(layer->name, 64);
        // An empty layer still spans its own row only, and closes it.
        out += "<tr align=\"center\"><th rowspan=" + std::to_string(std::max(layer->GetShapeCount(), 1)) + ">" +
               HtmlEscape(name.empty() ? layer->defaultName : name) + "</th>";
        if (layer->shapes.empty()) {
            for (int i = 0; i < shown; ++i) out += "<td>&nbsp;</td>";
            out += "</tr>\r\n";
            continue;
        }
        int index = 0;
        const ShapeNamingPass naming(layer);
        for (Shape* s : layer->shapes) {
            // The first shape continues the row that the name cell opened; only later shapes open
            // their own.
            if (index > 0) out += "<tr align=\"center\">";
            for (int position = 0; position < 13; ++position) {
                if (!columns.visible[position]) continue;
                const std::wstring text = ShapeColumnText(s, columns.order[position], index);
                // The placeholder must bypass HtmlEscape, which would turn its & into visible
                // text.
                out += "<td>" + (text.empty() ? std::string("&nbsp;") : HtmlEscape(text)) + "</td>";
            }
            out += "</tr>\r\n";
            ++index;
        }
    }
    // An uncalibrated set is labelled with unit 0 whatever unit is chosen. An angle unit outside
    // 0..2 falls back to 1, so the key table is not read past its end.
    const int unit = set->IsCalibrated() ? CurrentUnit : 0;
    const int angle = AngleUnit >= 0 && AngleUnit < 3 ? AngleUnit : 1;
    // The footer spans the visible columns plus the layer name, hence shown + 1.
    out += "<tr><td align=\"right\" colspan=" + std::to_string(shown + 1) + "><font size=-2>" +
           HtmlEscape(MeasureString("ids_lengthunit")) + ":" + HtmlEscape(U16ToWide(UnitTable[unit].name, 64)) + ", " +
           HtmlEscape(MeasureString("ids_angleunit")) + ":" + HtmlEscape(MeasureString(AngleUnitKeys[angle])) +
           "</font></td></tr>\r\n</table></body></html>";
    return WriteBytes(file, out);
}

void ExportLayerSetToCsv(CLayerSet* set, wxWindow* parent)
{
    if (!set || set->GetShapeCount() == 0) return;
    wxFileDialog dialog(parent, wxString(), wxString(), wxString(), "CSV File (*.csv)|*.csv",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    wxString path = dialog.GetPath();
    if (!path.Lower().EndsWith(".csv")) path += ".csv";
    if (!WriteLayerSetCsv(set, std::filesystem::path(path.utf8_string()))) ShowLastErrorMessage(errno, parent);
}

void ExportLayerSetToHtml(CLayerSet* set, wxWindow* parent)
{
    if (!set || set->GetShapeCount() == 0) return;
    std::filesystem::path path;
    const int fd = CreateReportFile(".html", path);
    if (fd < 0) {
        ShowLastErrorMessage(errno, parent);
        return;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // The descriptor still belongs to this function when fdopen fails. errno is saved first
        // because close may change it.
        const int error = errno;
        ::close(fd);
        ShowLastErrorMessage(error, parent);
        return;
    }
    bool ok = WriteLayerSetHtml(set, file);
    if (ok) ok = std::fflush(file) == 0;
    // From fdopen on, closing the stream also closes the descriptor, so this is the only close on
    // this path. It comes before the launch, so the browser finds a complete file.
    if (!FinishFile(file, ok)) {
        ShowLastErrorMessage(errno, parent);
        return;
    }
    TheDocumentLauncher->Launch(path.string(), true);
}

// The result has one entry per segment or angle, empty ones included, so an entry's place is its
// index in the shape.
std::vector<std::wstring> MultiValueTexts(Shape* shape, int selector)
{
    std::vector<std::wstring> texts;
    const int n = selector == 1 ? shape->GetSegmentCount() : shape->GetVertexAngleCount();
    for (int i = 0; i < n; ++i) {
        std::wstring text;
        if (selector == 1)
            shape->Values().FormatSegmentLength(text, i);
        else
            shape->Values().FormatVertexAngle(text, i);
        texts.push_back(text);
    }
    return texts;
}

std::wstring JoinMultiValues(const std::vector<std::wstring>& texts)
{
    std::wstring joined;
    // Empty texts vanish with their comma: "1.5", "", "2" gives "1.5,2", so places in the joined
    // text need not match the segment index.
    for (const std::wstring& t : texts) {
        if (t.empty()) continue;
        if (!joined.empty()) joined += L',';
        joined += t;
    }
    return joined;
}

bool WriteMultiValuesCsv(const std::wstring& text, const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = WriteBytes(file, EncodeWindows1252(text));
    if (ok) ok = std::fflush(file) == 0;
    return FinishFile(file, ok);
}

void ShapeValues::ExportSegmentLengths() const { ExportMultiValues(1); }
void ShapeValues::ExportVertexAngles() const { ExportMultiValues(0); }

void ShapeValues::ExportMultiValues(int selector) const
{
    const std::vector<std::wstring> texts = MultiValueTexts(&shape_, selector);
    CLayerSet* set = shape_.Site().GetLayerSet();
    wxWindow* view = set ? set->DialogParent() : nullptr;
    // ExportSeglength picks the target: 2 a workbook, 1 a CSV file, any other value the clipboard.
    // The workbook gets the unjoined list, so this case comes before the test for an empty text.
    if (ExportSeglength == 2) {
        ExportValuesToWorkbook(texts);
        return;
    }
    const std::wstring joined = JoinMultiValues(texts);
    if (joined.empty()) return;
    if (ExportSeglength == 1) {
        wxFileDialog dialog(view, wxString(), wxString(), wxString(), "CSV File (*.csv)|*.csv",
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        wxString path = dialog.GetPath();
        if (!path.Lower().EndsWith(".csv")) path += ".csv";
        if (!WriteMultiValuesCsv(joined, std::filesystem::path(path.utf8_string()))) ShowLastErrorMessage(errno, view);
        return;
    }
    wxClipboardLocker lock;
    // The clipboard takes ownership of the data object, so it is not deleted here. The locker
    // keeps the clipboard open until the function ends; if it could not be opened, nothing is
    // copied.
    if (!!lock) wxTheClipboard->SetData(new wxTextDataObject(wxString(joined)));
}
