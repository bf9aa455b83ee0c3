// Printing a view: the header and footer templates and the page plan of the picture and
// its measurement table.
#pragma once

#include <wx/print.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "document/ImageDocument.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "res/CommandIds.h"
#include "win/HostRef.h"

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

// ---- The print road of a view ----------------------------------------------------------

class CScopeView;

// `source` with every position 1..12 switched off whose column (1..12) has no text in any
// row of the tables.
void CountFilledColumns(MeasureListColumnSet& out, const MeasureListColumnSet& source,
                        const std::vector<MeasureRowTable>& tables);

// The "PrintPage" settings as the application holds them.
struct ViewPrintSettings {
    std::wstring header, footer; // templates; empty: no line
    int fontPoints = 10;
    bool drawMeasurements = true;
    bool table = true;
    int placement = 0;
};
// The application's "PrintPage" settings, read when a job prints.
class ViewPrintHost {
public:
    virtual ~ViewPrintHost() = default;
    virtual ViewPrintSettings PrintSettings() = 0;
};
extern win::HostRef<ViewPrintHost> TheViewPrintHost;

// A print job's device numbers and the page being printed.
struct ViewPrintContext {
    wxDC* dc = nullptr;
    wxSize ppiPrinter{96, 96};
    wxSize ppiScreen{96, 96};
    wxSize page{0, 0}; // printable pixels
    wxRect draw;       // the drawing rectangle, shrunk by header and footer
    int pageNumber = 1;
    int maxPage = 1;
    int lineHeight = 1;
};

// Print (cmd::FilePrint) and Print Preview (cmd::FilePrintPreview), framework numbers through ShellCommandId: their
// state and run; false for other ids.
bool PrintCommandState(const CScopeView* view, int id, bool& enabled);
bool RunPrintCommand(CScopeView* view, int id);
// The running preview's frame, null when none.
wxWindow* RunningPrintPreview();
// The application's printer and paper, which Print Setup chooses and every job starts from.
wxPrintData& AppPrintData();
// Prints through the print dialog, starting from the application's printer and paper and
// keeping what the dialog chose; false when cancelled or failed.
bool PrintThroughDialog(wxWindow* parent, wxPrintout& printout);

// Drives a view's printing for the print and preview frameworks.
class CScopePrintout : public wxPrintout {
public:
    explicit CScopePrintout(CScopeView* view);
    void OnPreparePrinting() override;
    void OnBeginPrinting() override;
    void OnEndPrinting() override;
    bool HasPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
    bool OnPrintPage(int page) override;
    int PageCount() const { return m_pages; }

private:
    ViewPrintContext Context(int page);
    // The job's page count from the device numbers (fills the context's line height).
    int Prepare(ViewPrintContext& ctx);
    void PrintPage(ViewPrintContext& ctx);
    void PrintImage(wxDC& dc, const RECT& source, const RECT& destination, bool measurements);
    void PrintHeaderFooter(ViewPrintContext& ctx, int textHeight);
    void PrintMeasurementTable(ViewPrintContext& ctx, int top, int rows, int startLayer, int startShape, bool header);

    CScopeView* m_view;
    int m_pages = 1;
    std::time_t m_printTime = 0;
    bool m_livePaused = false;
};
