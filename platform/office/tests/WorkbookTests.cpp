/*
 * Writes small workbooks to the temp folder and reads them back through the ReadBack helpers, so
 * the checks fall on the saved file and not on the writer's state. In those tests Close must
 * succeed before anything is read. The remaining tests cover a Close that fails and the conversion
 * of zero-based positions to A1 names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>

#include "office/Workbook.h"
#include "office/testing/ReadBack.h"

namespace {

// The process id keeps test runs in parallel processes from writing to the same file; within one
// process the tests pass different names.
std::string TempBook(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("office-") + std::to_string(::getpid()) + name))
        .string();
}

// A 3 x 2 RGB PNG made by hand is not needed: the smallest valid PNG of one pixel.
const std::vector<std::uint8_t> OnePixelPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(Workbook, CellsAreStringsWithTheTextFormatWhereAsked)
{
    const std::string path = TempBook("cells.xlsx");
    {
        office::Workbook book(path);
        ASSERT_TRUE(book.IsOpen());
        office::Worksheet* sheet = book.AddSheet();
        ASSERT_NE(sheet, nullptr);
        // Text that looks like a formula must stay text, which the formula flag of A1 confirms
        // below.
        EXPECT_TRUE(sheet->WriteString(0, 0, "=1+1"));
        // Positions are zero-based, row first: row 1 is "2" and column 27 is "AB", one after "AA"
        // at 26. The text is UTF-8, and true asks for the text format, built-in id 49.
        EXPECT_TRUE(sheet->WriteString(1, 27, "\xc2\xb5m", true));
        EXPECT_TRUE(sheet->SetColumnWidth(0, 12));
        std::string error;
        ASSERT_TRUE(book.Close(error)) << error;
    }
    const auto cells = office::test::ReadSheetCells(path);
    ASSERT_EQ(cells.count("A1"), 1u);
    EXPECT_EQ(cells.at("A1").text, "=1+1");
    EXPECT_FALSE(cells.at("A1").formula);
    ASSERT_EQ(cells.count("AB2"), 1u);
    EXPECT_EQ(cells.at("AB2").text, "\xc2\xb5m");
    EXPECT_EQ(office::test::NumberFormatOfStyle(path, cells.at("AB2").style), 49);
    std::filesystem::remove(path);
}

TEST(Workbook, NumberCellsHoldValuesAndRefuseNonFinite)
{
    const std::string path = TempBook("numbers.xlsx");
    {
        office::Workbook book(path);
        office::Worksheet* sheet = book.AddSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->WriteNumber(0, 0, 42));
        EXPECT_TRUE(sheet->WriteNumber(1, 1, -2.5));
        // A refused write must leave no cell behind, hence no A3 below.
        EXPECT_FALSE(sheet->WriteNumber(2, 0, std::numeric_limits<double>::quiet_NaN()));
        EXPECT_FALSE(sheet->WriteNumber(-1, 0, 1));
        std::string error;
        ASSERT_TRUE(book.Close(error)) << error;
    }
    const auto cells = office::test::ReadSheetCells(path);
    ASSERT_EQ(cells.count("A1"), 1u);
    EXPECT_EQ(cells.at("A1").text, "42");
    EXPECT_EQ(cells.at("A1").type, ""); // a number: no string type
    ASSERT_EQ(cells.count("B2"), 1u);
    EXPECT_EQ(cells.at("B2").text, "-2.5");
    EXPECT_EQ(cells.count("A3"), 0u);
    std::filesystem::remove(path);
}

TEST(Workbook, PicturesSitAtTheirTopInPoints)
{
    const std::string path = TempBook("picture.xlsx");
    {
        office::Workbook book(path);
        office::Worksheet* sheet = book.AddSheet();
        EXPECT_TRUE(sheet->InsertPng(45.0, OnePixelPng, 1.0));
        std::string error;
        ASSERT_TRUE(book.Close(error)) << error;
    }
    const auto anchors = office::test::ReadAnchors(path);
    ASSERT_EQ(anchors.size(), 1u);
    // 45 points = 60 pixels = 3 rows of 20 pixels.
    EXPECT_EQ(anchors[0].fromRow, 3);
    EXPECT_EQ(anchors[0].fromRowOffset, 0);
    // One pixel at 96 dpi is 914400 / 96 = 9525 EMU, the width of the one-pixel picture at scale
    // 1.
    EXPECT_NEAR(static_cast<double>(anchors[0].cx), 9525.0, 1.0);
    std::filesystem::remove(path);
}

TEST(Workbook, CloseReportsTheWritersText)
{
    office::Workbook book("/nonexistent-folder/x.xlsx");
    // The missing folder does not show yet; the failure is reported by Close.
    ASSERT_TRUE(book.IsOpen());
    ASSERT_NE(book.AddSheet(), nullptr);
    std::string error;
    EXPECT_FALSE(book.Close(error));
    EXPECT_FALSE(error.empty());
}

TEST(Workbook, CellNames)
{
    EXPECT_EQ(office::CellName(0, 0), "A1");
    EXPECT_EQ(office::CellName(1, 25), "Z2");
    EXPECT_EQ(office::CellName(1, 26), "AA2");
    EXPECT_EQ(office::CellName(1, 33), "AH2");
    // There is no zero digit: 26 one-letter and 676 two-letter names fill columns 0 to 701, so 702
    // is the first with three letters.
    EXPECT_EQ(office::CellName(0, 701), "ZZ1");
    EXPECT_EQ(office::CellName(0, 702), "AAA1");
}

} // namespace
