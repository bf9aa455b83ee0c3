/*
 * Prints a view's picture and its measurement table, on paper or into the preview. The commands at
 * the end hand CScopePrintout objects to wx, which calls back: OnPreparePrinting sets the page
 * count, OnBeginPrinting takes the time and holds a live picture, OnPrintPage draws one page, and
 * OnEndPrinting releases the picture. For a page, Context gathers the device numbers, Prepare
 * measures the text line, and PrintPage draws header and footer, then the picture or the table
 * rows that PrintPlan gives the page. These steps share one ViewPrintContext and change its
 * rectangle as they go, so their order matters.
 */
#include "view/ViewPrint.h"

#include <algorithm>
#include <cwchar>

// A further occurrence stays as it is: with "&p" and page 3, "&p of &p" becomes "3 of &p".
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
    if (tmpl.empty()) return {};
    // The date and time codes first: a '%' in the file name is the name's own.
    std::tm local{};
    localtime_r(&time, &local);
    // Room for one character past the limit tells an over-long expansion from one that fits.
    wchar_t out[Limit + 2];
    // wcsftime returns 0 when the text and its terminator do not fit the 130 characters. So 129
    // characters come back as n and fail the limit, and longer expansions arrive as 0. Codes that
    // expand to nothing also give 0 and end as an empty line.
    const std::size_t n = std::wcsftime(out, Limit + 2, tmpl.c_str(), &local);
    if (n == 0 || n > Limit) return {};
    std::wstring text(out, n);
    ReplaceFirstToken(text, L"&p", std::to_wstring(page));
    ReplaceFirstToken(text, L"&P", std::to_wstring(pageCount));
    // The file name goes in last, so that a "&p" or "&P" within the name itself is not taken for a
    // page token. A path without a separator puts nothing in the place of "&f".
    const std::size_t slash = path.find_last_of(L"/\\");
    ReplaceFirstToken(text, L"&f", slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1));
    // Checked a second time because the file name can push a text that passed the first test over
    // the limit.
    if (text.size() > Limit) return {};
    return text;
}

// The tighter of the two directions decides, and a small picture is not enlarged. One line of the
// height is kept free. With a drawing area of 800 by 1000, a line of 20 and a picture of 2000 by
// 1000, height allows 980/1000 and width 800/2000, so the scale is 0.4.
double PrintPlan::Scale() const
{
    if (pictureWidth <= 0 || pictureHeight <= 0) return 1.0;
    const double s = std::min(static_cast<double>(drawHeight - lineHeight) / pictureHeight,
                              static_cast<double>(drawWidth) / pictureWidth);
    return std::min(s, 1.0);
}

int PrintPlan::PictureHeightOnPaper() const { return static_cast<int>(pictureHeight * Scale()); }

// The extra line taken off is the blank one between picture and table. With a height of 1000, a
// picture of 400 on paper and lines of 20, (1000 - 400 - 20) / 20 leaves 29 rows.
int PrintPlan::RowsUnderPicture() const
{
    if (lineHeight <= 0) return 0;
    return std::max(0, (drawHeight - PictureHeightOnPaper() - lineHeight) / lineHeight);
}

int PrintPlan::RowsPerPage() const { return lineHeight > 0 ? std::max(1, drawHeight / lineHeight) : 1; }

// A table that fits whole goes under the picture for placements 1 and 2 alike; they differ when it
// does not fit. With room for 29 rows and a table of 40, placement 2 prints 29 here and placement
// 1 prints none, leaving all 40 for page 2 onwards.
int PrintPlan::RowsOnFirstPage() const
{
    if (rows <= 0 || placement == 0) return 0;
    const int k = RowsUnderPicture();
    if (k >= rows) return rows;
    return placement == 2 ? k : 0;
}

// Page 1 is there for the picture even without a table, and the rows left over are divided by the
// page capacity, rounding up. 130 rows with 29 on page 1 and 50 per page leave 101, which gives 1
// + (101 + 49) / 50 = 4 pages.
int PrintPlan::PageCount() const
{
    const int rest = rows - RowsOnFirstPage();
    if (rest <= 0) return 1;
    const int r = RowsPerPage();
    return 1 + (rest + r - 1) / r;
}

// Continues the row count where page 1 stopped. With 130 rows, 29 on page 1 and 50 per page, page
// 3 starts at row 29 + 50 = 79 and holds 50, and page 4 starts at 129 and holds the last one. A
// page past the end gets a count of 0, as the subtraction is clamped.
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

// ---------------------------------------------------------------------------------------
// The print road of a view

#include <wx/dc.h>
#include <wx/font.h>

#include <cstdlib>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "measure/MeasureExport.h"
#include "measure/ShapePainter.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

win::HostRef<ViewPrintHost> TheViewPrintHost("ViewPrintHost");

namespace {
ViewPrintSettings CurrentPrintSettings() { return TheViewPrintHost->PrintSettings(); }

// A cell that fills all 32 characters has no terminator, so the search is bounded by the array's
// size.
std::wstring CellText(const std::array<wchar_t, 32>& cell)
{
    std::size_t n = 0;
    while (n < cell.size() && cell[n]) ++n;
    return std::wstring(cell.data(), n);
}

// A point is 1/72 inch, so the size scales with the printer's resolution: 10 points at 600 pixels
// per inch are 83 pixels. Both maxima keep a zero or negative setting from giving a font without
// height.
wxFont PrintFont(const ViewPrintContext& ctx, int points)
{
    wxFont font(wxFontInfo().Family(wxFONTFAMILY_SWISS));
    font.SetPixelSize(wxSize(0, std::max(1, MulDiv(std::max(1, points), ctx.ppiPrinter.y, 72))));
    return font;
}

// The printed picture size (printer pixels at scale 1); false without a picture.
bool PrintedPictureSize(const CScopeView* view, const ViewPrintContext& ctx, int& w, int& h)
{
    int width = 0, height = 0;
    if (IsLiveMode(view->Mode())) {
        width = LiveFrameWidth(), height = LiveFrameHeight();
    } else if (view->Document().Image()) {
        width = view->Document().Image()->biWidth, height = view->Document().Image()->biHeight;
    }
    if (width <= 0 || height <= 0 || ctx.ppiScreen.x <= 0 || ctx.ppiScreen.y <= 0) return false;
    // Keeps the size the picture has on screen in inches: 960 pixels at 96 per inch are 10 inches,
    // hence 6000 pixels on a printer with 600 per inch.
    w = MulDiv(width, ctx.ppiPrinter.x, ctx.ppiScreen.x);
    h = MulDiv(height, ctx.ppiPrinter.y, ctx.ppiScreen.y);
    return w > 0 && h > 0;
}

// Needs the context's rectangle and line height to be filled already. Without a picture the plan's
// picture size stays 0, which PrintPage tests before it draws; the placement is clamped because it
// comes from the settings.
PrintPlan MakePlan(const CScopeView* view, const ViewPrintContext& ctx, const ViewPrintSettings& settings)
{
    PrintPlan plan;
    plan.drawWidth = ctx.draw.width;
    plan.drawHeight = ctx.draw.height;
    plan.lineHeight = std::max(1, ctx.lineHeight);
    PrintedPictureSize(view, ctx, plan.pictureWidth, plan.pictureHeight);
    plan.rows = settings.table ? view->Document().PrintTableRows() : 0;
    plan.placement = std::clamp(settings.placement, 0, 2);
    return plan;
}

// Header and footer space as PrintHeaderFooter takes it.
int HeaderFooterSpace(int textHeight) { return textHeight + 2 * (textHeight / 4); }
} // namespace

// One filled cell in one row of one table is enough to keep a column; a cell counts as empty when
// its first character is the terminator.
void CountFilledColumns(MeasureListColumnSet& out, const MeasureListColumnSet& source,
                        const std::vector<MeasureRowTable>& tables)
{
    out = PruneEmptyColumns(source, [&](int column) {
        if (column < 1 || column > 12) return false;
        for (const MeasureRowTable& table : tables)
            for (const ShapeRowText& row : table.rows)
                if (row[static_cast<std::size_t>(column)][0] != 0) return true;
        return false;
    });
}

// The line height has to be measured before the header and footer space is worked out from it.
// Without a DC the context keeps the line height it came with. The resulting maxPage is also what
// "&P" prints.
int CScopePrintout::Prepare(ViewPrintContext& ctx)
{
    const ViewPrintSettings settings = CurrentPrintSettings();
    if (ctx.dc) {
        ctx.dc->SetFont(PrintFont(ctx, settings.fontPoints));
        wxCoord w = 0, h = 0, descent = 0, leading = 0;
        ctx.dc->GetTextExtent("Ag", &w, &h, &descent, &leading);
        ctx.lineHeight = std::max(1, static_cast<int>(h + leading));
    }
    int height = ctx.page.y;
    if (!settings.header.empty()) height -= HeaderFooterSpace(ctx.lineHeight);
    if (!settings.footer.empty()) height -= HeaderFooterSpace(ctx.lineHeight);
    ctx.draw = wxRect(0, 0, ctx.page.x, std::max(0, height));
    ctx.maxPage = MakePlan(m_view, ctx, settings).PageCount();
    return ctx.maxPage;
}

// Works with exclusive right and bottom edges, hence the + 1 on reading the rectangle and the - 1
// on writing it back. With a text height of 20 the header's rule lies 25 below the top and the
// content starts at 30; the footer mirrors this from the bottom. The caller must take its layout
// from the rectangle left in the context.
void CScopePrintout::PrintHeaderFooter(ViewPrintContext& ctx, int h)
{
    const ViewPrintSettings settings = CurrentPrintSettings();
    wxDC& dc = *ctx.dc;
    int top = ctx.draw.GetTop(), bottom = ctx.draw.GetBottom() + 1;
    const int left = ctx.draw.GetLeft(), right = ctx.draw.GetRight() + 1;
    if (!settings.header.empty()) {
        dc.DrawText(
            ExpandPrintTemplate(m_printTime, m_view->Document().Path(), ctx.pageNumber, ctx.maxPage, settings.header),
            left, top);
        top += h + h / 4;
        dc.DrawLine(left, top, right, top);
        top += h / 4;
    }
    if (!settings.footer.empty()) {
        bottom -= h;
        dc.DrawText(
            ExpandPrintTemplate(m_printTime, m_view->Document().Path(), ctx.pageNumber, ctx.maxPage, settings.footer),
            left, bottom);
        bottom -= h / 4;
        dc.DrawLine(left, bottom, right, bottom);
        bottom -= h / 4;
    }
    ctx.draw = wxRect(wxPoint(left, top), wxPoint(right - 1, bottom - 1));
}

void CScopePrintout::PrintImage(wxDC& dc, const RECT& source, const RECT& destination, bool measurements)
{
    if (IsLiveMode(m_view->Mode())) {
        if (m_view->LiveSession())
            strovid_draw_gdi(m_view->LiveSession(), dc, &destination, LiveFrameWidth(), LiveFrameHeight());
    } else if (m_view->Document().Image()) {
        // Pictures of high bit depth are drawn from a 24-bit copy that belongs to this block and
        // is freed after drawing. When there is no copy, the document's own picture is drawn and
        // free receives null, which does nothing.
        PackedDib flat =
            IsHighBitDepthDib(m_view->Document().Image()) ? PackedDibTo24Bit(m_view->Document().Image()) : nullptr;
        DrawPackedDib(flat ? flat : m_view->Document().Image(), dc, destination, source);
        std::free(flat);
    }
    if (!measurements || AstronomyMode) return;
    // Shapes are in picture pixels: the zoom takes them to the destination's size and the
    // device origin to its place.
    const long sourceHeight = std::max(1L, static_cast<long>(source.bottom - source.top));
    // The zoom is a fraction of heights: a picture 1000 pixels high printed 2500 high has zoom
    // 2.5. With the view at half size on screen, the label scale below becomes 2.5 / 0.5 = 5.
    m_view->Document().Layers().SetZoom(destination.bottom - destination.top, sourceHeight);
    // Labels keep the size they have on screen relative to the picture: screen pixels of the
    // view's zoom become the paper's pixels of the printed picture.
    const bool live = IsLiveMode(m_view->Mode());
    const int screenNum = live ? LiveGeometry.zoomNumerator : m_view->ZoomNumerator();
    const int screenDen = live ? LiveGeometry.zoomDenominator : m_view->ZoomDenominator();
    const double screen = screenNum > 0 && screenDen > 0 ? static_cast<double>(screenNum) / screenDen : 1.0;
    const double printScale = static_cast<double>(destination.bottom - destination.top) / sourceHeight / screen;
    // The clip is set before the origin moves, because its rectangle is given in the page's
    // coordinates and not relative to the picture.
    dc.SetClippingRegion(
        wxRect(wxPoint(destination.left, destination.top), wxPoint(destination.right - 1, destination.bottom - 1)));
    const wxPoint origin = dc.GetDeviceOrigin();
    // The device origin counts in device pixels, so the destination's offset is converted first.
    // In a DC scaled to a quarter, a left edge of 400 moves the origin by 100.
    dc.SetDeviceOrigin(origin.x + dc.LogicalToDeviceXRel(destination.left),
                       origin.y + dc.LogicalToDeviceYRel(destination.top));
    RenderLayerSet(m_view->Document().Layers(), &dc, 0, 0, 0, printScale);
    dc.SetDeviceOrigin(origin.x, origin.y);
    dc.DestroyClippingRegion();
    // The layers belong to the document that the view shows, so the paper's zoom must not stay in
    // them after printing.
    m_view->Document().Layers().SetZoom(m_view->ZoomNumerator(), m_view->ZoomDenominator());
    m_view->Document().Layers().redraw = 1;
}

// Draws at most the given number of rows, where the header and layer titles count like shape rows.
// A negative startShape begins with the title of startLayer; otherwise the table goes on inside
// that layer without repeating it. The DC's font is put back at the end.
void CScopePrintout::PrintMeasurementTable(ViewPrintContext& ctx, int top, int rows, int startLayer, int startShape,
                                           bool header)
{
    if (rows <= 0) return;
    wxDC& dc = *ctx.dc;
    std::vector<MeasureRowTable> tables;
    m_view->Document().CollectMeasurementRows(tables);
    MeasureListColumnSet columns;
    CountFilledColumns(columns, MeasureListColumns, tables);
    const int width = ctx.draw.width;
    int rowHeight = ctx.lineHeight;
    // A table starting at the top of the drawing area has the page to itself and is stretched over
    // it. For 30 rows in a space of 1000, each gets 33 and the remaining 10 are split, moving the
    // table down by 5. Under a picture the rows keep the plain line height.
    if (top == ctx.draw.GetTop()) {
        const int space = ctx.draw.GetBottom() + 1 - top;
        rowHeight = std::max(1, space / rows);
        top += (space - rowHeight * rows) / 2;
    }
    std::vector<std::pair<int, int>> cells; // column id, width
    // Positions are walked in display order, while captions and row texts are indexed by column
    // id, so the id is what the cell list keeps.
    for (int p = 0; p < 13; ++p)
        if (columns.visible[p]) cells.emplace_back(columns.order[p], 0);
    // Each column gets room for its widest text (title or any row of any page, so that every
    // page cuts the table alike) and a gap of a line height; the page's width is shared in
    // proportion to that room. A table wider than the page prints in a smaller font, so that
    // no text runs into its neighbour's.
    const wxFont tableFont = dc.GetFont();
    const auto measure = [&] {
        std::vector<long> room(cells.size(), 0);
        wxCoord sample = 0, gap = 0;
        dc.GetTextExtent("Ag", &sample, &gap);
        const auto take = [&](std::size_t i, const wxString& text) {
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(text, &w, &h);
            room[i] = std::max<long>(room[i], w + gap);
        };
        for (std::size_t i = 0; i < cells.size(); ++i) take(i, wxString(columns.caption[cells[i].first]));
        for (const MeasureRowTable& table : tables)
            for (const ShapeRowText& row : table.rows)
                for (std::size_t i = 0; i < cells.size(); ++i)
                    take(i, wxString(CellText(row[static_cast<std::size_t>(cells[i].first)])));
        return room;
    };
    std::vector<long> room = measure();
    long sum = 0;
    for (long r : room) sum += r;
    if (sum > width && width > 0) {
        wxFont smaller = tableFont;
        const int pixels = tableFont.GetPixelSize().y;
        // Shrinks the font by the ratio of page to table: 40 pixels with a room of 1000 on a width
        // of 800 become 32. Text widths and gap are then measured again, since the shares below
        // must fit the font used.
        smaller.SetPixelSize(wxSize(0, std::max(1, static_cast<int>(static_cast<long long>(pixels) * width / sum))));
        dc.SetFont(smaller);
        room = measure();
        sum = 0;
        for (long r : room) sum += r;
    }
    // A column with 300 of a total room of 1000 gets 600 on a page 2000 wide. Rounding down keeps
    // the columns together within the page's width.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i].second = sum > 0 ? static_cast<int>(room[i] * width / sum) : 0;
    // Moves the position down and uses up one row through the captured top and rows, which the
    // loops below test to stop in the middle of a layer.
    const auto drawRow = [&](auto&& textOf) {
        int x = ctx.draw.GetLeft();
        for (auto [column, w] : cells) {
            dc.DrawLabel(textOf(column), wxRect(x, top, w, rowHeight), wxALIGN_CENTER);
            x += w;
        }
        top += rowHeight;
        --rows;
    };
    if (header) drawRow([&](int column) { return wxString(columns.caption[column]); });
    for (int li = std::max(0, startLayer); rows > 0 && li < m_view->Document().Layers().GetLayerCount(); ++li) {
        CLayer* layer = m_view->Document().Layers().GetLayer(li);
        if (!layer) continue;
        // The start shape applies to the first layer alone; later layers begin with their title
        // and shape 0. The title may use the last row, so the shape loop tests the count again.
        const bool first = li == startLayer;
        if (!first || startShape < 0) {
            std::wstring name;
            for (const char16_t* c = layer->name; *c && name.size() < 64; ++c) name.push_back(static_cast<wchar_t>(*c));
            if (name.empty()) name = layer->defaultName;
            dc.DrawLabel(name, wxRect(ctx.draw.GetLeft(), top, width, rowHeight),
                         wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
            top += rowHeight;
            --rows;
        }
        for (int i = first ? std::max(0, startShape) : 0; rows > 0 && i < layer->GetShapeCount(); ++i) {
            ShapeRowText row{};
            layer->FormatShapeRow(i, row);
            drawRow([&](int column) { return wxString(CellText(row[static_cast<std::size_t>(column)])); });
        }
    }
    dc.SetFont(tableFont);
}

// Header and footer come first because they cut the rectangle from which the plan is made. Without
// a picture the page ends after them, and page 1 relies on that test when it reads the document's
// image.
void CScopePrintout::PrintPage(ViewPrintContext& ctx)
{
    const ViewPrintSettings settings = CurrentPrintSettings();
    wxDC& dc = *ctx.dc;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(PrintFont(ctx, settings.fontPoints));
    dc.SetTextForeground(*wxBLACK);
    dc.SetPen(*wxBLACK_PEN);
    PrintHeaderFooter(ctx, ctx.lineHeight);
    const PrintPlan plan = MakePlan(m_view, ctx, settings);
    if (plan.pictureWidth <= 0 || plan.pictureHeight <= 0) return;
    const int line = plan.lineHeight;
    if (ctx.pageNumber == 1) {
        const double scale = plan.Scale();
        const int w = static_cast<int>(plan.pictureWidth * scale), h = static_cast<int>(plan.pictureHeight * scale);
        const int k = plan.Page(1).count;
        const int left = ctx.draw.GetLeft() + (ctx.draw.width - w) / 2;
        // Picture, blank line and table are centred as one block. With a picture 400 high, 5 rows
        // and lines of 20, the block is 400 + 6 * 20 = 520; in a height of 1000 it starts at 240
        // and the table at 660.
        const int block = k > 0 ? h + (k + 1) * line : h;
        const int top = ctx.draw.GetTop() + (ctx.draw.height - block) / 2;
        int width = 0, height = 0;
        if (IsLiveMode(m_view->Mode()))
            width = LiveFrameWidth(), height = LiveFrameHeight();
        else
            width = m_view->Document().Image()->biWidth, height = m_view->Document().Image()->biHeight;
        // Shapes are drawn over the picture only when the table has rows too, so switching the
        // table off in the settings also leaves them out.
        PrintImage(dc, RECT{0, 0, width, height}, RECT{left, top, left + w, top + h},
                   plan.rows > 0 && settings.drawMeasurements);
        if (k > 0) PrintMeasurementTable(ctx, top + h + line, k, 0, -1, true);
        return;
    }
    const PrintPageRows rows = plan.Page(ctx.pageNumber);
    if (rows.count <= 0) return;
    // Layer 0 and shape -1 stand for the start of the table, used when page 1 held no rows. Then
    // the column header is printed as well; pages that continue a table go on without it.
    int layer = 0, shape = -1;
    if (rows.first > 0) m_view->Document().RowToLayerShape(rows.first, layer, shape);
    PrintMeasurementTable(ctx, ctx.draw.GetTop(), rows.count, layer, shape, rows.first == 0);
}

// ---------------------------------------------------------------------------------------

CScopePrintout::CScopePrintout(CScopeView* view)
    : wxPrintout(view && view->Frame() ? view->Frame()->GetTitle() : ""), m_view(view)
{
}

// Line height, rectangle and page count keep their defaults here, so Prepare has to run before the
// context is used for drawing.
ViewPrintContext CScopePrintout::Context(int page)
{
    ViewPrintContext ctx;
    ctx.dc = GetDC();
    int x = 0, y = 0;
    GetPPIPrinter(&x, &y);
    ctx.ppiPrinter = wxSize(x, y);
    GetPPIScreen(&x, &y);
    ctx.ppiScreen = wxSize(x, y);
    GetPageSizePixels(&x, &y);
    ctx.page = wxSize(x, y);
    ctx.pageNumber = page;
    return ctx;
}

void CScopePrintout::OnPreparePrinting()
{
    if (!m_view) return;
    ViewPrintContext ctx = Context(1);
    m_pages = std::max(1, Prepare(ctx));
}

void CScopePrintout::OnBeginPrinting()
{
    if (!m_view) return;
    // Taken once here, so that the pages printed after this call show the same date and time.
    m_printTime = std::time(nullptr);
    // A live picture holds still while it prints.
    StrovidSession* session = m_view->LiveSession();
    // A session in another state is left alone, and m_livePaused records the change so that
    // OnEndPrinting undoes just that. The session is fetched again there, and nothing is set if
    // the view has none by then.
    if (IsLiveMode(m_view->Mode()) && session && strovid_get_state(session) == 1) {
        strovid_set_state(session, 2);
        m_livePaused = true;
    }
}

void CScopePrintout::OnEndPrinting()
{
    if (!m_view || !m_livePaused) return;
    m_livePaused = false;
    if (StrovidSession* session = m_view->LiveSession()) strovid_set_state(session, 1);
}

bool CScopePrintout::HasPage(int page) { return page >= 1 && page <= m_pages; }

void CScopePrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo)
{
    *minPage = 1;
    *maxPage = m_pages;
    *pageFrom = 1;
    *pageTo = m_pages;
}

bool CScopePrintout::OnPrintPage(int page)
{
    if (!m_view || !GetDC()) return false;
    ViewPrintContext ctx = Context(page);
    // Drawing is in printer pixels; a preview's DC shows them scaled to its bitmap.
    FitThisSizeToPage(ctx.page);
    // Follows the scaling so that text is measured in the units used for drawing. The context is
    // new for this page and needs its line height, rectangle and page count filled again.
    Prepare(ctx);
    ctx.pageNumber = page;
    PrintPage(ctx);
    return true;
}

// ---------------------------------------------------------------------------------------
// Commands

#include <wx/weakref.h>

#include "app/AppHost.h"
#include "view/ViewPreview.h"

namespace {
// A weak reference turns null by itself when the frame is destroyed, which makes the preview
// command available again without any code on closing.
wxWeakRef<wxWindow> PreviewFrame;
}

wxWindow* RunningPrintPreview() { return PreviewFrame.get(); }

wxPrintData& AppPrintData()
{
    static wxPrintData data;
    return data;
}

// A cancelled or failed job leaves the application's printer data as it was, because the copy back
// happens after success.
bool PrintThroughDialog(wxWindow* parent, wxPrintout& printout)
{
    wxPrintDialogData data(AppPrintData());
    wxPrinter printer(&data);
    if (!printer.Print(parent, &printout, true)) return false;
    // The printer, paper and file chosen in the dialog are where the next job starts.
    AppPrintData() = printer.GetPrintDialogData().GetPrintData();
    return true;
}

// The result says whether the id is a print command, and enabled is not touched for others. The
// view must not be null for the two print ids.
bool PrintCommandState(const CScopeView* view, int id, bool& enabled)
{
    if (id == ShellCommandId(cmd::FilePrint)) {
        enabled = view->HasContent();
        return true;
    }
    if (id == ShellCommandId(cmd::FilePrintPreview)) {
        enabled = view->HasContent() && !RunningPrintPreview();
        return true;
    }
    return false;
}

// True means the command was dealt with, even if it was disabled, cancelled or failed; false
// leaves the id to other handlers.
bool RunPrintCommand(CScopeView* view, int id)
{
    bool enabled = false;
    if (!PrintCommandState(view, id, enabled)) return false;
    if (!enabled) return true;
    if (id == ShellCommandId(cmd::FilePrint)) {
        CScopePrintout printout(view);
        PrintThroughDialog(view, printout);
        return true;
    }
    wxPrintDialogData data(AppPrintData());
    // The preview takes over both printouts: the first draws the pages on screen, the second does
    // the printing started from the preview.
    auto* preview = new CPrintPreview2(new CScopePrintout(view), new CScopePrintout(view), &data);
    if (!preview->IsOk()) {
        // No frame has taken the preview yet, so it is deleted here, and its printouts go with it.
        delete preview;
        ui::MessageBoxKey(view, "ids_commandfailed", MB_OK | MB_ICONWARNING);
        return true;
    }
    AppHost& host = *TheAppHost;
    wxWindow* parent = host.MainWindow() ? static_cast<wxWindow*>(host.MainWindow()) : view;
    auto* frame = new CPreviewFrame2(preview, parent, _("Print Preview"));
    frame->Centre();
    frame->Initialize();
    // Comes after Initialize, which creates the canvas and the control bar that the zoom state
    // works on.
    preview->SetZoomState(0); // whole pages
    frame->Show();
    PreviewFrame = frame;
    return true;
}
