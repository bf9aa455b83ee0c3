// Printing a view: the header and footer templates and the page plan of the picture and
// its measurement table.
#pragma once

#include <ctime>
#include <string>

// Replaces the first occurrence of `token` in `text` by `value`; false when there is none.
bool ReplaceFirstToken(std::wstring& text, const wchar_t* token, const std::wstring& value);

// "&p" page, "&P" page count and "&f" the file name of `path` (after its last separator),
// each at its first occurrence, then the strftime codes with `time` (local time). More than
// 128 characters, or a template strftime cannot expand: empty.
std::wstring ExpandPrintTemplate(std::time_t time, const std::wstring& path, int page, int pageCount,
                                 const std::wstring& tmpl);

// What a page holds. Table rows count from 0, the header row: a table of n rows has the
// header, then the title and shape rows of its layers.
struct PrintPageRows {
    int first = 0; // first table row on the page
    int count = 0; // 0: no table on the page
};

// The layout every page of one job is cut by: drawing height (the page less header and
// footer), line height, the picture's printed height at scale 1, the table's rows (header
// included, 0 for none) and its placement (0 from page 2, 1 under the picture when it all
// fits, 2 as many as fit under the picture and the rest after).
struct PrintPlan {
    int drawHeight = 0;
    int drawWidth = 0;
    int lineHeight = 1;
    int pictureWidth = 0; // printed size at scale 1
    int pictureHeight = 0;
    int rows = 0;
    int placement = 0;

    // The picture's scale on paper (at most 1) and its height then.
    double Scale() const;
    int PictureHeightOnPaper() const;
    // Rows that fit under the picture on page 1 (at least 0).
    int RowsUnderPicture() const;
    // Rows on a continuation page (at least 1).
    int RowsPerPage() const;
    // Table rows printed on page 1: all, some (placement 2) or none.
    int RowsOnFirstPage() const;
    int PageCount() const;
    PrintPageRows Page(int page) const;
};
