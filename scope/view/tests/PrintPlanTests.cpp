// Header and footer templates and the page plan of a printed view.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "view/ViewPrint.h"

TEST(PrintTemplate, TokensDatesAndTheLengthLimit)
{
    std::tm start{};
    start.tm_year = 2024 - 1900, start.tm_mon = 2, start.tm_mday = 7, start.tm_hour = 12;
    const std::time_t time = std::mktime(&start);
    struct Case {
        const wchar_t* tmpl;
        const wchar_t* path;
        const wchar_t* expected;
    };
    const std::wstring longText(129, L'x');
    const std::wstring exact(128, L'y');
    const Case cases[] = {
        {L"Page &p of &P - &f", L"/home/u/pictures/a.png", L"Page 2 of 3 - a.png"},
        {L"Page &p of &P - &f", L"C:\\pictures\\a.png", L"Page 2 of 3 - a.png"},
        {L"%Y-%m-%d", L"", L"2024-03-07"},
        {L"&p &p &f", L"0001", L"2 &p "}, // first occurrence only; a path without a folder has no name
        {longText.c_str(), L"", L""},
        {exact.c_str(), L"", exact.c_str()},
        // The date codes are expanded before the name goes in: its '%' stays as it is.
        {L"&f%%", L"/a/b%Y.png", L"b%Y.png%"},
        {L"&f, %d.%m.", L"/pictures/50%d.tif", L"50%d.tif, 07.03."},
        {L"%Y &p/&P", L"/x.tif", L"2024 2/3"},
        {L"", L"/a.png", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandPrintTemplate(time, c.path, 2, 3, c.tmpl), c.expected) << c.tmpl;
    std::wstring text = L"a&pb&p";
    EXPECT_TRUE(ReplaceFirstToken(text, L"&p", L"7"));
    EXPECT_EQ(text, L"a7b&p");
    EXPECT_FALSE(ReplaceFirstToken(text, L"&f", L"x"));
}

TEST(PrintPlan, EveryRowIsPrintedExactlyOnce)
{
    // Drawing heights that leave partial lines, pictures small and large, all placements.
    for (int placement = 0; placement <= 2; ++placement)
        for (int drawHeight : {1000, 1037, 333})
            for (int pictureHeight : {100, 600, 5000})
                for (int rows = 1; rows <= 200; ++rows) {
                    PrintPlan plan;
                    plan.drawHeight = drawHeight;
                    plan.drawWidth = 800;
                    plan.lineHeight = 23;
                    plan.pictureWidth = 400;
                    plan.pictureHeight = pictureHeight;
                    plan.rows = rows;
                    plan.placement = placement;
                    const int pages = plan.PageCount();
                    std::vector<int> printed(rows, 0);
                    int expectedFirst = 0;
                    for (int page = 1; page <= pages; ++page) {
                        const PrintPageRows p = plan.Page(page);
                        if (page > 1) {
                            EXPECT_EQ(p.first, expectedFirst);
                            EXPECT_GT(p.count, 0) << "empty page " << page << " of " << pages;
                            EXPECT_LE(p.count, plan.RowsPerPage());
                        }
                        for (int i = p.first; i < p.first + p.count; ++i) ++printed[i];
                        expectedFirst = p.first + p.count;
                    }
                    for (int i = 0; i < rows; ++i)
                        ASSERT_EQ(printed[i], 1) << "row " << i << " of " << rows << ", placement " << placement
                                                 << ", height " << drawHeight << ", picture " << pictureHeight;
                    EXPECT_EQ(plan.Page(pages + 1).count, 0);
                }
}

TEST(PrintPlan, PlacementsOnPageOneAndTwo)
{
    PrintPlan plan;
    plan.drawHeight = 1000;
    plan.drawWidth = 1000;
    plan.lineHeight = 20;
    plan.pictureWidth = 500;
    plan.pictureHeight = 500; // scale 1: 24 rows fit under it
    ASSERT_EQ(plan.RowsUnderPicture(), 24);
    ASSERT_EQ(plan.RowsPerPage(), 50);
    // Placement 1, too many rows: the picture alone, then the table from its header.
    plan.placement = 1;
    plan.rows = 30;
    EXPECT_EQ(plan.Page(1).count, 0);
    EXPECT_EQ(plan.Page(2).first, 0);
    EXPECT_EQ(plan.Page(2).count, 30);
    EXPECT_EQ(plan.PageCount(), 2);
    // Everything fits: one page.
    plan.rows = 24;
    EXPECT_EQ(plan.PageCount(), 1);
    EXPECT_EQ(plan.Page(1).count, 24);
    // Placement 2: page 2 continues with the row after page 1's last.
    plan.placement = 2;
    plan.rows = 100;
    EXPECT_EQ(plan.Page(1).count, 24);
    EXPECT_EQ(plan.Page(2).first, 24);
    EXPECT_EQ(plan.Page(3).first, 74);
    EXPECT_EQ(plan.Page(3).count, 26);
    EXPECT_EQ(plan.PageCount(), 3);
    // Placement 0: never on page 1.
    plan.placement = 0;
    plan.rows = 10;
    EXPECT_EQ(plan.Page(1).count, 0);
    EXPECT_EQ(plan.PageCount(), 2);
    // A picture larger than the page is scaled to leave one line.
    plan.pictureHeight = 4000;
    EXPECT_DOUBLE_EQ(plan.Scale(), 980.0 / 4000);
    EXPECT_EQ(plan.RowsUnderPicture(), 0);
}
