// The workbook writer that stands in for spreadsheet automation: a .xlsx file with
// worksheets of text and number cells, column widths and PNG pictures. Texts are always
// written as strings, never as formulas, so a text that looks like one stays a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace office {

// Row height the sheets keep (points) and the pixel-to-point ratio of inserted pictures.
constexpr double RowHeightPoints = 15.0;

class Workbook;

class Worksheet {
public:
    // UTF-8 text into a cell (0-based row and column); asText gives the cell the "@" format.
    bool WriteString(int row, int column, const std::string& utf8, bool asText = false);
    // A number cell (0-based row and column); not a finite number is refused. With `decimals`
    // of 0 or more the cell shows that many decimals ("0.00" for 2), else the general format.
    bool WriteNumber(int row, int column, double value, int decimals = -1);
    bool SetColumnWidth(int column, double characters);
    // A PNG picture whose top edge lies `topPoints` below the sheet's top at the left edge,
    // scaled by `scale` (1 = 96 pixels per inch).
    bool InsertPng(double topPoints, const std::vector<std::uint8_t>& png, double scale);

private:
    friend class Workbook;
    Worksheet(Workbook* book, lxw_worksheet* sheet, lxw_format* text) : m_book(book), m_sheet(sheet), m_text(text) {}
    Workbook* m_book;
    lxw_worksheet* m_sheet;
    lxw_format* m_text;
    std::vector<std::vector<std::uint8_t>> m_pictures; // kept alive until the file is closed
};

class Workbook {
public:
    explicit Workbook(const std::string& path);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    bool IsOpen() const { return m_book != nullptr; }
    // A new sheet (named by the writer when the name is empty); null on failure.
    Worksheet* AddSheet(const std::string& name = std::string());
    // Writes the file; false with the writer's text in `error`.
    bool Close(std::string& error);
    // The first error of a cell or picture call, empty when none.
    const std::string& FirstError() const { return m_firstError; }

private:
    friend class Worksheet;
    // The format of number cells with `decimals` decimals, made once per count.
    lxw_format* DecimalFormat(int decimals);

    lxw_workbook* m_book = nullptr;
    lxw_format* m_text = nullptr;
    std::vector<lxw_format*> m_decimals; // by count of decimals; null until first used
    std::vector<Worksheet*> m_sheets;
    std::string m_firstError;
};

// The A1 name of a cell (0-based): "A1", "AA7", "AAA2".
std::string CellName(int row, int column);

} // namespace office
