/*
 * Exports measured shapes, or a plain list of value texts, to an .xlsx workbook and opens the
 * result. The exporting calls first reserve a private file, then a writer fills one sheet and
 * closes the book, and its result decides whether the document is launched. Cell texts come from
 * the same formatting as the list; those that read as plain numbers are stored as numbers, the
 * rest as strings. Column widths are gathered while cells are written and applied at the end.
 * Pictures are converted from DIB to PNG and stacked below the rows.
 */
#include "measure/MeasureExcel.h"

#include "measure/Layer.h"
#include "measure/MeasureExport.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "office/Workbook.h"
#include "ui/MessageBox.h"
#include "win/Utf8.h"

#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const char* const AngleSymbolKeys[3] = {"ids_anglesym0", "ids_anglesym1", "ids_anglesym2"};

std::wstring CaptionWithUnit(int column, bool calibrated)
{
    std::wstring caption = MeasureListColumns.caption[column];
    if (!ShowUnits) return caption;
    // These columns hold lengths and the next branch an area; without a calibration they get no
    // unit. The angle column further down gets its unit either way.
    if (calibrated && (column == 3 || column == 5 || column == 9 || column == 10 || column == 11)) {
        caption += L"(";
        AppendLengthUnitSuffix(caption, true);
        caption += L")";
    } else if (calibrated && column == 4) {
        caption += L"(";
        AppendAreaUnitSuffix(caption, true);
        caption += L")";
    } else if (column == 6) {
        // The clamp keeps an out-of-range AngleUnit inside the key table.
        caption += L"(" + MeasureString(AngleSymbolKeys[std::clamp(AngleUnit, 0, 2)]) + L")";
    }
    return caption;
}

// A shape of these kinds without segments counts as not segmented, so it neither brings in the
// segment column nor writes to it.
bool IsMultiSegment(Shape* s)
{
    const int kind = s->GetKind();
    return (kind == KindMultiLine || kind == KindMultiCurve || kind == KindPolygon) && s->GetSegmentCount() > 0;
}

// Widths in characters from the longest text of each column.
class ColumnWidths {
public:
    void Note(int column, const std::string& utf8)
    {
        if (column < 0) return;
        if (static_cast<std::size_t>(column) >= m_widths.size()) m_widths.resize(static_cast<std::size_t>(column) + 1);
        // The length is taken after converting back from UTF-8, so a character stored in several
        // bytes is not counted once per byte.
        const std::size_t length = win::FromUtf8(utf8).size();
        m_widths[static_cast<std::size_t>(column)] = std::max(m_widths[static_cast<std::size_t>(column)], length);
    }
    // Two characters of margin are added to the longest text. Columns with nothing noted keep the
    // sheet's own width.
    void Apply(office::Worksheet* sheet) const
    {
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            if (m_widths[c] > 0) sheet->SetColumnWidth(static_cast<int>(c), static_cast<double>(m_widths[c]) + 2.0);
    }

private:
    std::vector<std::size_t> m_widths;
};

// A value text as a spreadsheet's number: digits with an optional sign and decimal point, as
// the value formats write them (never a pair, a point or a text). The count of decimals keeps
// the cell showing what the pane shows.
bool PlainNumber(const std::wstring& text, double& value, int& decimals)
{
    std::string digits;
    // -1 means that no decimal point has been seen; from the point on, the count grows with each
    // digit. "-12.50" ends as -12.5 with 2 decimals, so the trailing zero can still be shown.
    decimals = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'-' && i == 0) {
            digits += '-';
        } else if (c >= L'0' && c <= L'9') {
            digits += static_cast<char>(c);
            if (decimals >= 0) ++decimals;
        } else if (c == L'.' && decimals < 0 && !digits.empty() && digits != "-") {
            digits += '.';
            decimals = 0;
        } else {
            return false;
        }
    }
    // Refuses an empty text, a lone minus sign and a number that ends in its point, such as "5.".
    if (digits.empty() || digits.back() == '.' || digits.back() == '-') return false;
    // from_chars ignores the locale, so the point is the decimal sign everywhere. A value too
    // large for a double gives an error, and the cell falls back to text.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return false;
    if (decimals < 0) decimals = 0;
    return true;
}

void WriteValueCell(office::Worksheet* sheet, int row, int column, const std::wstring& text, ColumnWidths& widths)
{
    WriteValueTextCell(sheet, row, column, text);
    widths.Note(column, win::ToUtf8(text));
}

office::Worksheet* FirstSheet(office::Workbook& book, std::string& error)
{
    office::Worksheet* sheet = book.AddSheet();
    // Without a sheet there is nothing to write, so closing serves here to obtain the reason; the
    // fixed text steps in when none is given.
    if (!sheet) book.Close(error);
    if (!sheet && error.empty()) error = "The workbook could not be created.";
    return sheet;
}

bool NewWorkbookPath(std::filesystem::path& path)
{
    const int fd = CreateReportFile(".xlsx", path);
    if (fd < 0) {
        // errno is read straight after the failed creation, before another call can overwrite it.
        ShowLastErrorMessage(errno);
        return false;
    }
    ::close(fd); // the writer replaces the empty file we made exclusively in the private folder
    return true;
}

} // namespace

void WriteValueTextCell(office::Worksheet* sheet, int row, int column, const std::wstring& text)
{
    double value = 0;
    int decimals = 0;
    if (PlainNumber(text, value, decimals))
        sheet->WriteNumber(row, column, value, decimals);
    else
        sheet->WriteString(row, column, win::ToUtf8(text));
}

// Accepts 24 and 32 bits per pixel and returns an empty vector for anything else, for a null or
// empty picture, and when the PNG encoding fails.
std::vector<std::uint8_t> EncodeDibAsPng(const BITMAPINFOHEADER* dib)
{
    std::vector<std::uint8_t> png;
    if (!dib || dib->biWidth <= 0 || dib->biHeight == 0 || (dib->biBitCount != 24 && dib->biBitCount != 32)) return png;
    const int width = dib->biWidth;
    const int height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    const int bytes = dib->biBitCount / 8;
    // DIB rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which round up
    // to 4 words, or 16 bytes.
    const std::size_t stride =
        (static_cast<std::size_t>(width) * static_cast<std::size_t>(dib->biBitCount) + 31) / 32 * 4;
    // The pixels are expected directly behind the header, with no colour table or masks between.
    const auto* bits = reinterpret_cast<const std::uint8_t*>(dib) + dib->biSize;
    wxImage image(width, height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < height; ++y) {
        const int sourceRow = dib->biHeight > 0 ? height - 1 - y : y; // bottom-up unless the height is negative
        const std::uint8_t* row = bits + static_cast<std::size_t>(sourceRow) * stride;
        for (int x = 0; x < width; ++x) {
            unsigned char* p =
                out + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            // A DIB stores blue, green, red while wxImage wants red, green, blue. The fourth byte
            // of a 32-bit pixel is skipped, so transparency is not carried over.
            p[0] = row[x * bytes + 2];
            p[1] = row[x * bytes + 1];
            p[2] = row[x * bytes + 0];
        }
    }
    // The handler is added when none is registered yet; wxImage takes ownership of it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryOutputStream stream;
    if (!image.SaveFile(stream, wxBITMAP_TYPE_PNG)) return png;
    png.resize(stream.GetLength());
    stream.CopyTo(png.data(), png.size());
    return png;
}

bool WriteShapesWorkbook(const std::filesystem::path& path, const std::vector<const BITMAPINFOHEADER*>& images,
                         const std::vector<Shape*>& shapes, bool calibrated, std::string& error)
{
    const MeasureListColumnSet columns = FilterExportColumns(shapes);
    office::Workbook book(path.string());
    office::Worksheet* sheet = FirstSheet(book, error);
    if (!sheet) return false;
    ColumnWidths widths;
    int flags = 0;
    for (Shape* s : shapes)
        if (IsMultiSegment(s)) flags |= s->GetKind() == KindPolygon ? 2 : 1;
    // Captions of the shown positions 1..12 (the ordinal is not exported).
    int column = 0;
    for (int position = 1; position < 13; ++position) {
        if (!columns.visible[position]) continue;
        const std::string text = win::ToUtf8(CaptionWithUnit(columns.order[position], calibrated));
        sheet->WriteString(0, column, text);
        widths.Note(column++, text);
    }
    // Segment lengths start right after the last shown column. The first has the caption, and
    // further ones run on to the right without one.
    const int segmentColumn = column;
    if (flags) {
        std::wstring caption = MeasureString(flags == 2 ? "ids_edgelen" : "ids_seglength");
        if (ShowUnits && calibrated) {
            caption += L"(";
            AppendLengthUnitSuffix(caption, true);
            caption += L")";
        }
        const std::string text = win::ToUtf8(caption);
        sheet->WriteString(0, column, text);
        widths.Note(column, text);
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        Shape* s = shapes[i];
        // Row 0 holds the captions, so shape i goes to row i + 1.
        const int row = static_cast<int>(i) + 1;
        // The index is the shape's place in its owning layer, which can differ from its place in
        // this list; a shape without an owner uses the list position.
        const int index = s->owner ? s->owner->IndexOfShape(s) : static_cast<int>(i);
        column = 0;
        for (int position = 1; position < 13; ++position) {
            if (!columns.visible[position]) continue;
            const int id = columns.order[position];
            const std::wstring text = ShapeColumnText(s, id, index);
            if (id == 1 && !text.empty()) {
                // A name stays the text it is, even one that reads as a number.
                const std::string utf8 = win::ToUtf8(text);
                sheet->WriteString(row, column, utf8, true);
                widths.Note(column, utf8);
            } else if (!text.empty()) {
                WriteValueCell(sheet, row, column, text, widths);
            }
            // Advances for an empty value too, otherwise the following values would slide under
            // the wrong captions.
            ++column;
        }
        if (IsMultiSegment(s)) {
            const std::vector<std::wstring> lengths = MultiValueTexts(s, 1);
            for (std::size_t k = 0; k < lengths.size(); ++k)
                if (!lengths[k].empty())
                    WriteValueCell(sheet, row, segmentColumn + static_cast<int>(k), lengths[k], widths);
        }
    }
    // Has to follow the last cell, since every noted text may still widen a column.
    widths.Apply(sheet);
    // Pictures below the rows: 2/3 point per pixel, a row's height between them.
    if (!shapes.empty()) {
        const double row = office::RowHeightPoints;
        // Leaves two blank rows below the table: with 3 shapes, captions and data fill 4 rows and
        // the first picture starts 6 row heights down.
        double top = row + static_cast<double>(shapes.size() + 2) * row;
        for (const BITMAPINFOHEADER* image : images) {
            const std::vector<std::uint8_t> png = EncodeDibAsPng(image);
            // A pixel at 96 dpi is 3/4 point, and 3/4 * 8/9 gives the 2/3 used for the advance
            // below: a picture 300 pixels high moves the next one down by 200 points plus a row.
            // One that cannot be encoded or inserted is skipped, takes no space and does not fail
            // the export.
            if (png.empty() || !sheet->InsertPng(top, png, 8.0 / 9.0)) continue;
            const int height = image->biHeight < 0 ? -image->biHeight : image->biHeight;
            top += height * 2.0 / 3.0 + row;
        }
    }
    return book.Close(error);
}

void ExportShapesToExcel(const std::vector<const BITMAPINFOHEADER*>& images, const std::vector<Shape*>& shapes,
                         bool calibrated)
{
    wxBusyCursor wait;
    std::filesystem::path path;
    if (!NewWorkbookPath(path)) return;
    std::string error;
    if (!WriteShapesWorkbook(path, images, shapes, calibrated, error)) {
        ui::MessageBox(nullptr, wxString::FromUTF8(error), wxString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    OpenExportedDocument(path, "ids_noexcel");
}

// Does nothing without a current layer or when it has no shapes. A null image gives a workbook
// with the table alone.
void CLayerSet::ExportCurrentLayerToExcel(const BITMAPINFOHEADER* image)
{
    if (!currentLayer || currentLayer->GetShapeCount() == 0) return;
    std::vector<Shape*> shapes;
    currentLayer->CollectShapes(shapes);
    std::vector<const BITMAPINFOHEADER*> images;
    if (image) images.push_back(image);
    ExportShapesToExcel(images, shapes, IsCalibrated());
}

bool WriteMultiValuesWorkbook(const std::filesystem::path& path, const std::vector<std::wstring>& texts,
                              std::string& error)
{
    office::Workbook book(path.string());
    office::Worksheet* sheet = FirstSheet(book, error);
    if (!sheet) return false;
    ColumnWidths widths;
    // Text i stays in row i; an empty one leaves its row blank instead of pulling the later ones
    // up.
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) WriteValueCell(sheet, static_cast<int>(i), 0, texts[i], widths);
    widths.Apply(sheet);
    return book.Close(error);
}

bool ExportValuesToWorkbook(const std::vector<std::wstring>& texts)
{
    std::filesystem::path path;
    if (!NewWorkbookPath(path)) return false;
    std::string error;
    // Failures of this export are silent, as its automation counterpart was.
    if (!WriteMultiValuesWorkbook(path, texts, error)) return false;
    // Once the workbook is written, the result is that of the launch, so false can also mean that
    // the file exists but was not opened.
    return TheDocumentLauncher->Launch(path.string(), false);
}
