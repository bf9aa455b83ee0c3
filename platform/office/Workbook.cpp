/*
 * Builds a spreadsheet file through libxlsxwriter, which writes the file only when the workbook is
 * closed. A Workbook owns the library handle, the formats and the sheets; a Worksheet borrows them
 * and reports library results as true or false. Number cells fetch their format back from the
 * workbook, so sheets share one format per count of decimals. Sheets must not be used after Close,
 * since the library frees its own sheets with the workbook.
 */
#include "office/Workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace office {

bool Worksheet::WriteString(int row, int column, const std::string& utf8, bool asText)
{
    if (row < 0 || column < 0) return false;
    return worksheet_write_string(m_sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), utf8.c_str(),
                                  asText ? m_text : nullptr) == LXW_NO_ERROR;
}

bool Worksheet::WriteNumber(int row, int column, double value, int decimals)
{
    if (row < 0 || column < 0 || !std::isfinite(value)) return false;
    lxw_format* format = decimals >= 0 ? m_book->DecimalFormat(decimals) : nullptr;
    return worksheet_write_number(m_sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value,
                                  format) == LXW_NO_ERROR;
}

bool Worksheet::SetColumnWidth(int column, double characters)
{
    if (column < 0) return false;
    const auto c = static_cast<lxw_col_t>(column);
    return worksheet_set_column(m_sheet, c, c, characters, nullptr) == LXW_NO_ERROR;
}

bool Worksheet::InsertPng(double topPoints, const std::vector<std::uint8_t>& png, double scale)
{
    if (png.empty() || topPoints < 0) return false;
    // Growing the outer vector moves the inner ones but not their bytes, so pointers passed on for
    // earlier pictures stay valid.
    m_pictures.push_back(png);
    // The added 0.5 rounds to the nearest pixel: 10 points are 13.33 and become 13, 11 points are
    // 14.67 and become 15.
    lxw_image_options options{};
    // The writer places by pixels at 96 DPI: 4/3 pixels per point.
    options.y_offset = static_cast<std::int32_t>(topPoints * 4.0 / 3.0 + 0.5);
    options.x_scale = scale;
    options.y_scale = scale;
    options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
    const std::vector<std::uint8_t>& kept = m_pictures.back();
    return worksheet_insert_image_buffer_opt(m_sheet, 0, 0, kept.data(), kept.size(), &options) == LXW_NO_ERROR;
}

Workbook::Workbook(const std::string& path)
{
    m_book = workbook_new(path.c_str());
    if (!m_book) return;
    m_text = workbook_add_format(m_book);
    format_set_num_format_index(m_text, 49); // "@": the cell is text
}

// A workbook still open is written here and its error dropped, so a caller who needs the result
// calls Close first.
Workbook::~Workbook()
{
    std::string ignored;
    if (m_book) Close(ignored);
    for (Worksheet* s : m_sheets) delete s;
}

Worksheet* Workbook::AddSheet(const std::string& name)
{
    if (!m_book) return nullptr;
    lxw_worksheet* sheet = workbook_add_worksheet(m_book, name.empty() ? nullptr : name.c_str());
    if (!sheet) return nullptr;
    // Every row keeps the default height, so picture positions follow from the row count.
    worksheet_set_default_row(sheet, RowHeightPoints, LXW_FALSE);
    m_sheets.push_back(new Worksheet(this, sheet, m_text));
    return m_sheets.back();
}

lxw_format* Workbook::DecimalFormat(int decimals)
{
    if (!m_book) return nullptr;
    // More decimals than a double holds say nothing more.
    decimals = std::min(decimals, 15);
    if (static_cast<std::size_t>(decimals) >= m_decimals.size())
        m_decimals.resize(static_cast<std::size_t>(decimals) + 1, nullptr);
    // A failed creation leaves the slot null, so the next call with this count tries again.
    lxw_format*& format = m_decimals[static_cast<std::size_t>(decimals)];
    if (!format) {
        format = workbook_add_format(m_book);
        if (format) {
            const std::string pattern = decimals == 0 ? std::string("0") : "0." + std::string(decimals, '0');
            format_set_num_format(format, pattern.c_str());
        }
    }
    return format;
}

bool Workbook::Close(std::string& error)
{
    if (!m_book) {
        error = "The workbook could not be created.";
        return false;
    }
    const lxw_error result = workbook_close(m_book);
    // Cleared on failure too, because workbook_close frees the workbook either way and the
    // destructor must not close it twice.
    m_book = nullptr;
    if (result == LXW_NO_ERROR) return true;
    error = lxw_strerror(result);
    return false;
}

std::string CellName(int row, int column)
{
    std::string letters;
    // Letters have no zero digit, hence the c - 1 in both steps. Column 701 starts as 702, gives Z
    // and leaves 26, gives Z again and leaves 0: "ZZ". Column 702 gives "AAA".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

} // namespace office
