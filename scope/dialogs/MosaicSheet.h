// The mosaic sheet: open images laid out on pages with a title, their names, page numbers and
// a footer. Every composed page becomes a 24-bit image that the receiver (the main window)
// opens in a new image window, from where it is printed or saved like any image.
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <string>
#include <utility>
#include <vector>

#include "win/PackedDib.h"

class wxListBox;
class wxCheckBox;
class wxTextCtrl;
class wxStaticText;
class wxRadioButton;

// One image of the sheet: the name (the text after its last path separator, at most 259
// characters) and the owner's picture, which stays while the sheet runs (it is modal).
struct MosaicImage {
    std::wstring name;
    ConstPackedDib image = nullptr;
};

// The texts' limit (the name, title and footer buffers hold 260 characters with the end).
constexpr std::size_t MosaicTextLimit = 259;

// The arrangement and page parameters.
struct MosaicParameters {
    int columns = 1, rows = 1;
    bool automatic = true;
    bool quarterSize = true;
    int pageWidth = 1024, pageHeight = 1280;
    int printerWidth = 1024, printerHeight = 1280;
    std::wstring title = L"Title";
    std::wstring footer;
    int columnSpacing = 10, rowSpacing = 10;
};

// The page size, spacings, title and footer the application keeps from run to run until it
// exits (never stored).
MosaicParameters& MosaicApplicationValues();

// One composed page: its cells (left, top, right, bottom) and the images placed in them.
struct MosaicPageLayout {
    std::vector<wxRect> cells;
    std::vector<MosaicImage> images;
};

// The automatic arrangement for n images: columns = floor(sqrt(n)) + 1, rows = ceil(n / columns).
void MosaicAutoArrange(int count, int& columns, int& rows);
// The height of the title line in the sheet's font.
int MosaicTitleHeight(const wxFont& font, const std::wstring& title);
// The most columns and rows that leave every cell at least one pixel wide and high on the
// page of `p` (at least 1 each).
void MosaicLimits(const MosaicParameters& p, int titleHeight, int& maxColumns, int& maxRows);
// The pages for the images; `titleHeight` is the title's height in the sheet font. With the
// automatic arrangement the columns and rows are set in `p`.
std::vector<MosaicPageLayout> LayoutMosaicPages(const std::vector<MosaicImage>& images, MosaicParameters& p,
                                                int titleHeight);
// Draws page `number` of `count` into a new 24-bit image; null when it cannot be allocated.
PackedDib DrawMosaicPage(const MosaicPageLayout& page, const MosaicParameters& p, const wxFont& font, int number,
                         int count);
// The rectangle an image of w x h takes in an area (fit inside, centred along the short side).
wxRect MosaicImageRect(const wxRect& area, int imageWidth, int imageHeight);
// The page size in pixels of a paper (thousandths of an inch) at the printer's resolution.
void MosaicPrinterPageSize(int paperWidth, int paperHeight, int dpiX, int dpiY, bool quarter, int& width, int& height);
// "Pg.   i/N".
wxString MosaicPageNumberText(int number, int count);

class CMosaicSheet;

// The common base of the two pages.
class CMosaicPage : public wxPanel {
public:
    CMosaicPage(wxWindow* parent, CMosaicSheet* sheet) : wxPanel(parent, wxID_ANY), m_sheet(sheet) {}
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

protected:
    CMosaicSheet* m_sheet;
    bool m_modified = false;
};

class CPageImgList : public CMosaicPage {
public:
    enum : int {
        Selected = 1440,
        Available = 1441,
        AddButton = 1437,
        AddAllButton = 1445,
        RemoveButton = 1438,
        ClearButton = 1439
    };
    CPageImgList(wxWindow* parent, CMosaicSheet* sheet);

    void Add(bool all);
    void Remove();
    void Clear();
    void UpdateButtons();
    // Composes and sends the pages when something is pending; false when a page image could
    // not be made (the sheet stays open).
    bool OnApply();
    const std::vector<MosaicPageLayout>& Layouts() const { return m_layouts; }

private:
    void ArrangementChanged();
    wxListBox* m_available;
    wxListBox* m_selected;
    std::vector<MosaicPageLayout> m_layouts;
};

class CPagePageset : public CMosaicPage {
public:
    enum : int {
        Rows = 1502,
        Columns = 1503,
        Auto = 1504,
        Width = 1505,
        Height = 1506,
        DefaultSize = 1507,
        PrinterSize = 1508,
        Change = 1509,
        PaperLabel = 1510,
        Quarter = 1511,
        FontLabel = 1512,
        Title = 1513,
        Footer = 1514,
        RowSpacing = 1515,
        ColumnSpacing = 1516,
        FontButton = 1074
    };
    CPagePageset(wxWindow* parent, CMosaicSheet* sheet);

    // Reads the controls back; false (with "ids_intminmax") when columns or rows are outside
    // 1..100000.
    bool TransferDataFromWindow() override;
    // Shows the parameters in the controls.
    void ShowParameters();
    void ToggleAuto();
    void ToggleQuarter();
    void UseDefaultSize();
    void UsePrinterSize();
    // The page set-up's result: paper size in thousandths of an inch and the printer's dpi.
    void ApplyPaper(int paperWidth, int paperHeight, int dpiX, int dpiY);
    void ChooseFont(const wxFont& font);

private:
    void EditChanged(int id);
    bool m_showing = false;
};

class CMosaicSheet : public wxPropertySheetDialog {
public:
    CMosaicSheet(wxWindow* parent, const std::vector<MosaicImage>& images, wxWindow* receiver);

    std::vector<MosaicImage>& Available() { return m_available; }
    std::vector<MosaicImage>& ToPrint() { return m_toPrint; }
    MosaicParameters& Parameters() { return m_parameters; }
    wxFont& Font() { return m_font; }
    wxWindow* Receiver() const { return m_receiver; }
    CPageImgList* ImagePage() const { return m_imagePage; }
    CPagePageset* ParameterPage() const { return m_parameterPage; }
    // Set when the images or a parameter changed since the last composition and there is at
    // least one image to print; the pages' modified state follows it.
    bool Pending() const { return m_pending; }
    void SetPending(bool pending);
    void MarkChanged() { SetPending(!m_toPrint.empty()); }
    // OK and Apply: the pages' data exchange and the composition.
    bool Apply();

private:
    std::vector<MosaicImage> m_available, m_toPrint;
    MosaicParameters m_parameters;
    wxFont m_font;
    wxWindow* m_receiver;
    bool m_pending = false;
    CPageImgList* m_imagePage = nullptr;
    CPagePageset* m_parameterPage = nullptr;
};

// The command's sheet over (title or path, image slot) pairs, ended by a null slot; pages go
// to `receiver` as OpenImageDib. Returns the dialog's result.
int RunMosaicPrintSheet(wxWindow* parent, const std::vector<std::pair<std::wstring, ConstPackedDib>>& images,
                        wxWindow* receiver);
