#include "view/ViewPrint.h"

#include <algorithm>
#include <cwchar>

bool ReplaceFirstToken(std::wstring& text, const wchar_t* token, const std::wstring& value)
{
    const std::size_t at = text.find(token);
    if (at == std::wstring::npos) return false;
    text.replace(at, std::wcslen(token), value);
    return true;
}

std::wstring ExpandPrintTemplate(std::time_t time, const std::wstring& path, int page, int pageCount,
                                 const std::wstring& tmpl)
{
    constexpr std::size_t Limit = 128;
    std::wstring text = tmpl;
    ReplaceFirstToken(text, L"&p", std::to_wstring(page));
    ReplaceFirstToken(text, L"&P", std::to_wstring(pageCount));
    const std::size_t slash = path.find_last_of(L"/\\");
    ReplaceFirstToken(text, L"&f", slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1));
    if (text.empty()) return {};
    std::tm local{};
    localtime_r(&time, &local);
    // Room for one character past the limit tells an over-long expansion from one that fits.
    wchar_t out[Limit + 2];
    const std::size_t n = std::wcsftime(out, Limit + 2, text.c_str(), &local);
    if (n == 0 || n > Limit) return {};
    return std::wstring(out, n);
}

double PrintPlan::Scale() const
{
    if (pictureWidth <= 0 || pictureHeight <= 0) return 1.0;
    const double s = std::min(static_cast<double>(drawHeight - lineHeight) / pictureHeight,
                              static_cast<double>(drawWidth) / pictureWidth);
    return std::min(s, 1.0);
}

int PrintPlan::PictureHeightOnPaper() const { return static_cast<int>(pictureHeight * Scale()); }

int PrintPlan::RowsUnderPicture() const
{
    if (lineHeight <= 0) return 0;
    return std::max(0, (drawHeight - PictureHeightOnPaper() - lineHeight) / lineHeight);
}

int PrintPlan::RowsPerPage() const { return lineHeight > 0 ? std::max(1, drawHeight / lineHeight) : 1; }

int PrintPlan::RowsOnFirstPage() const
{
    if (rows <= 0 || placement == 0) return 0;
    const int k = RowsUnderPicture();
    if (k >= rows) return rows;
    return placement == 2 ? k : 0;
}

int PrintPlan::PageCount() const
{
    const int rest = rows - RowsOnFirstPage();
    if (rest <= 0) return 1;
    const int r = RowsPerPage();
    return 1 + (rest + r - 1) / r;
}

PrintPageRows PrintPlan::Page(int page) const
{
    PrintPageRows out;
    if (rows <= 0 || page < 1) return out;
    const int k = RowsOnFirstPage();
    if (page == 1) {
        out.count = k;
        return out;
    }
    const int r = RowsPerPage();
    out.first = k + (page - 2) * r;
    out.count = std::max(0, std::min(r, rows - out.first));
    return out;
}
