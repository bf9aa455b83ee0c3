/*
 * Builds contact sheets: chosen images are laid out in a grid on white pages with title, file
 * names, footer and page number, and each finished page goes to a receiver window as a DIB. The
 * free functions do the arithmetic and drawing, while two property pages edit one parameter
 * record, image list and font held by the sheet. Applying first reads the parameter page back and
 * checks it, then the image page lays out, draws and sends. A pending flag on the sheet decides
 * whether applying has anything to do, so edits have to mark the sheet changed.
 */
#include "dialogs/MosaicSheet.h"

#include <wx/bitmap.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/cmndata.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/dcscreen.h>
#include <wx/fontdlg.h>
#include <wx/listbox.h>
#include <wx/printdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "imageops/DibCapture.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

// One record for the whole run, created on the first call and handed out by reference. A new sheet
// starts from its page size, texts and spacings, and edits write back to it, so they carry over to
// the next sheet. Columns and rows are not written back.
MosaicParameters& MosaicApplicationValues()
{
    static MosaicParameters values;
    return values;
}

void MosaicAutoArrange(int count, int& columns, int& rows)
{
    // One column more than the whole part of the root, then as many rows as the count needs,
    // rounded up. 5 images give 2 + 1 = 3 columns and (5 + 2) / 3 = 2 rows; 9 give 4 columns and 3
    // rows. With no images the result is 1 by 1, so later divisions have no zero divisor.
    columns = static_cast<int>(std::floor(std::sqrt(static_cast<double>(std::max(count, 0))))) + 1;
    rows = std::max(1, (count + columns - 1) / columns);
}

namespace {
// The most cells of at least one pixel that `length` pixels hold with `spacing` around each,
// after `used` pixels for titles and margins (at least one).
int MostCells(long long length, long long spacing, long long used)
{
    // n cells need n pixels plus n + 1 gaps, so one gap comes off first and each cell then costs
    // one pixel and one gap. 1024 pixels with spacing 10 leave 1014, and 1014 / 11 gives 92 cells,
    // which take 92 + 930 = 1022 pixels. Negative spacing counts as zero here.
    const long long room = length - used - std::max(0LL, spacing);
    return static_cast<int>(std::clamp(room / (1 + std::max(0LL, spacing)), 1LL, 100000LL));
}
} // namespace

int MosaicTitleHeight(const wxFont& font, const std::wstring& title)
{
    wxScreenDC screen;
    screen.SetFont(font);
    // An empty title is measured with a sample text, so the layout still reserves a line's height
    // at the top and bottom of the page.
    return screen.GetTextExtent(title.empty() ? wxString("Ag") : wxString(title)).y;
}

void MosaicLimits(const MosaicParameters& p, int titleHeight, int& maxColumns, int& maxRows)
{
    maxColumns = MostCells(p.pageWidth, p.columnSpacing, 0);
    // The two title heights and 20 pixels are the same amounts LayoutMosaicPages takes off the
    // page height. Both places must change together, or the limit will no longer match the cells
    // that really fit.
    maxRows = MostCells(p.pageHeight, p.rowSpacing, 2LL * titleHeight + 20);
}

// Fills pages row by row in the order of the images; without images there are no pages. The
// parameters are changed too: columns and rows come back as really used, after automatic
// arrangement and clamping, so a caller that displays them must refresh.
std::vector<MosaicPageLayout> LayoutMosaicPages(const std::vector<MosaicImage>& images, MosaicParameters& p,
                                                int titleHeight)
{
    std::vector<MosaicPageLayout> pages;
    const long long n = static_cast<long long>(images.size());
    if (n == 0) return pages;
    if (p.automatic) MosaicAutoArrange(static_cast<int>(std::min<long long>(n, INT_MAX)), p.columns, p.rows);
    // Every cell keeps at least a pixel: columns and rows beyond what the page holds are cut
    // to it (an automatic arrangement then runs onto further pages).
    int maxColumns = 1, maxRows = 1;
    // The limits have to follow the automatic arrangement, because its result is clamped as well.
    MosaicLimits(p, titleHeight, maxColumns, maxRows);
    p.columns = std::clamp(p.columns, 1, maxColumns);
    p.rows = std::clamp(p.rows, 1, maxRows);
    const long long columns = p.columns, rows = p.rows;
    const long long perPage = columns * rows;
    const long long count = (n + perPage - 1) / perPage;
    // The gaps include both outer edges, hence columns + 1. A 1024 pixel page with 3 columns and
    // spacing 10 gives (1024 - 40) / 3 = 328 pixels per cell; the remainder of the division stays
    // unused at the right.
    const long long w = std::max(1LL, (p.pageWidth - (columns + 1) * p.columnSpacing) / columns);
    const long long h = std::max(1LL, (p.pageHeight - 2LL * titleHeight - (rows + 1) * p.rowSpacing - 20) / rows);
    pages.resize(static_cast<std::size_t>(count));
    for (long long i = 0; i < n; ++i) {
        MosaicPageLayout& page = pages[static_cast<std::size_t>(std::min(i / perPage, count - 1))];
        const long long k = static_cast<long long>(page.cells.size());
        // The number of cells already on the page gives the next position, so each page starts
        // again at the top left. With 3 columns, the fifth cell has k = 4 and lands in column 1,
        // row 1.
        const long long c = k % columns, r = k / columns;
        const long long left = c * w + (c + 1) * p.columnSpacing;
        // Cells start below the title and 10 pixels, half of the 20 taken off the height; the
        // other half stays above the footer. With title height 16, cell height 599 and spacing 10,
        // row 1 starts at 16 + 10 + 599 + 20 = 645.
        const long long top = titleHeight + 10 + r * h + (r + 1) * p.rowSpacing;
        page.cells.emplace_back(wxPoint(static_cast<int>(left), static_cast<int>(top)),
                                wxSize(static_cast<int>(w), static_cast<int>(h)));
        page.images.push_back(images[static_cast<std::size_t>(i)]);
    }
    return pages;
}

// Fits the image into the area with its proportions kept and centres it in the direction that has
// room to spare. Smaller images are enlarged. An area or image without a positive size gives an
// empty rectangle, which DrawMosaicPage takes as nothing to draw.
wxRect MosaicImageRect(const wxRect& area, int imageWidth, int imageHeight)
{
    const int w = area.width, a = area.height;
    if (w <= 0 || a <= 0 || imageWidth <= 0 || imageHeight <= 0) return wxRect();
    if (static_cast<float>(imageWidth) / static_cast<float>(w) >
        static_cast<float>(imageHeight) / static_cast<float>(a)) {
        // The image is relatively wider than the area, so the width is filled. 800 by 400 in an
        // area of 400 by 300 becomes 400 by 200, moved down by 50. The product is taken in 64 bits
        // because two large sizes could overflow an int.
        const int height = static_cast<int>(static_cast<long long>(w) * imageHeight / imageWidth);
        return wxRect(area.x, area.y + (a - height) / 2, w, height);
    }
    // The height is the tighter side here: 300 by 600 in an area of 400 by 300 becomes 150 by 300,
    // moved right by 125.
    const int width = static_cast<int>(static_cast<long long>(a) * imageWidth / imageHeight);
    return wxRect(area.x + (w - width) / 2, area.y, width, a);
}

// Turns paper in thousandths of an inch into pixels, dropping fractions. 8500 by 11000 at 600 dpi
// gives 5100 by 6600. The quarter option divides each side by four, so the same paper gives 1275
// by 1650.
void MosaicPrinterPageSize(int paperWidth, int paperHeight, int dpiX, int dpiY, bool quarter, int& width, int& height)
{
    const double q = quarter ? 4.0 : 1.0;
    width = static_cast<int>(paperWidth / 1000.0 * dpiX / q);
    height = static_cast<int>(paperHeight / 1000.0 * dpiY / q);
}

wxString MosaicPageNumberText(int number, int count)
{
    return wxString::Format("%s%d%s%d", "Pg.   ", number, "/", count);
}

// Draws one page off screen and returns it as a packed DIB that the caller owns and releases with
// free. The result is null when the page size is not positive or the bitmap cannot be created. The
// page number is printed as passed, so the caller counts from 1.
PackedDib DrawMosaicPage(const MosaicPageLayout& page, const MosaicParameters& p, const wxFont& font, int number,
                         int count)
{
    if (p.pageWidth <= 0 || p.pageHeight <= 0) return nullptr;
    wxBitmap bitmap(p.pageWidth, p.pageHeight, 24);
    if (!bitmap.IsOk()) return nullptr;
    {
        // The inner block ends the memory DC's life before the bitmap is converted below; a bitmap
        // should not be read while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetFont(font);
        dc.SetTextForeground(*wxBLACK);
        const wxSize title = dc.GetTextExtent(p.title);
        dc.DrawText(p.title, p.pageWidth / 2 - title.x / 2, 0);
        // This height is kept free at the bottom of each cell for the image's name. A font's pixel
        // height may be negative or zero, so the sign is dropped and the DC's character height
        // stands in for zero.
        int fontHeight = std::abs(font.GetPixelSize().GetHeight());
        if (fontHeight == 0) fontHeight = dc.GetCharHeight();
        for (std::size_t i = 0; i < page.images.size() && i < page.cells.size(); ++i) {
            const wxRect& cell = page.cells[i];
            const MosaicImage& image = page.images[i];
            ConstPackedDib dib = image.image;
            // An image whose header does not pass the check is left out, but its name is still
            // drawn, so the other cells keep their places.
            if (DibHeaderValid(dib)) {
                const wxRect area(cell.x, cell.y, cell.width, cell.height - fontHeight);
                const wxRect r = MosaicImageRect(area, dib->biWidth, dib->biHeight);
                if (!r.IsEmpty())
                    DrawPackedDib(dib, dc, RECT{r.x, r.y, r.x + r.width, r.y + r.height},
                                  RECT{0, 0, dib->biWidth, dib->biHeight});
            }
            const wxSize name = dc.GetTextExtent(image.name);
            dc.DrawText(image.name, cell.x + cell.width / 2 - name.x / 2, cell.y + cell.height - name.y);
        }
        const wxString pageText = MosaicPageNumberText(number, count);
        const wxSize pageSize = dc.GetTextExtent(pageText);
        dc.DrawText(pageText, p.pageWidth - pageSize.x, p.pageHeight - pageSize.y);
        const wxSize footer = dc.GetTextExtent(p.footer);
        dc.DrawText(p.footer, p.pageWidth / 2 - footer.x / 2, p.pageHeight - footer.y);
    }
    return DibFromBitmap(bitmap, nullptr);
}

// ---- The image list page --------------------------------------------------------------

CPageImgList::CPageImgList(wxWindow* parent, CMosaicSheet* sheet) : CMosaicPage(parent, sheet)
{
    m_available = new wxListBox(this, Available, wxDefaultPosition, FromDIP(wxSize(200, 220)), 0, nullptr,
                                wxLB_EXTENDED | wxLB_NEEDED_SB);
    m_selected = new wxListBox(this, Selected, wxDefaultPosition, FromDIP(wxSize(200, 220)), 0, nullptr,
                               wxLB_EXTENDED | wxLB_NEEDED_SB);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const std::pair<int, const char*> labels[] = {
        {AddButton, "Add>>"}, {AddAllButton, "Add all>>"}, {RemoveButton, "Remove"}, {ClearButton, "Clear"}};
    for (const auto& [id, label] : labels)
        buttons->Add(new wxButton(this, id, label), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, "Available Images"), 0, wxBOTTOM, FromDIP(2));
    left->Add(m_available, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, wxID_ANY, "Selected Images"), 0, wxBOTTOM, FromDIP(2));
    right->Add(m_selected, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(left, 1, wxEXPAND | wxALL, FromDIP(8));
    sizer->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, FromDIP(8));
    sizer->Add(right, 1, wxEXPAND | wxALL, FromDIP(8));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_PROPPAGE_MOSAICMEDIUM");
    for (const MosaicImage& image : m_sheet->Available()) m_available->Append(image.name);
    if (m_available->GetCount() > 1) m_available->SetSelection(1);
    // Selecting an entry from code sends no list box event, so the buttons have to be set once by
    // hand.
    UpdateButtons();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Add(false); }, AddButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Add(true); }, AddAllButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Remove(); }, RemoveButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); }, ClearButton);
    m_available->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    m_selected->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
}

void CPageImgList::UpdateButtons()
{
    wxArrayInt chosen;
    FindWindow(AddButton)->Enable(m_available->GetSelections(chosen) > 0);
    FindWindow(AddAllButton)->Enable(m_available->GetCount() > 0);
    FindWindow(RemoveButton)->Enable(m_selected->GetSelections(chosen) > 0);
    FindWindow(ClearButton)->Enable(m_selected->GetCount() > 0);
}

// To be called after the print list has changed. In automatic mode the new columns and rows must
// also be shown, because applying reads them back from the edit fields and old text there would
// replace the computed values.
void CPageImgList::ArrangementChanged()
{
    MosaicParameters& p = m_sheet->Parameters();
    if (p.automatic) {
        MosaicAutoArrange(static_cast<int>(m_sheet->ToPrint().size()), p.columns, p.rows);
        if (CPagePageset* page = m_sheet->ParameterPage()) page->ShowParameters();
    }
    m_sheet->MarkChanged();
}

// Copies entries into the print list, either the selected ones or all. Nothing leaves the
// available list, so an image can be added several times. Each list box shares its order with its
// vector, and an index in one is used directly in the other; sorting a list box would break this.
void CPageImgList::Add(bool all)
{
    wxArrayInt chosen;
    if (all)
        for (unsigned i = 0; i < m_available->GetCount(); ++i) chosen.Add(static_cast<int>(i));
    else
        m_available->GetSelections(chosen);
    std::sort(chosen.begin(), chosen.end());
    for (int i : chosen) {
        const MosaicImage& image = m_sheet->Available()[static_cast<std::size_t>(i)];
        m_sheet->ToPrint().push_back(image);
        m_selected->Append(image.name);
    }
    ArrangementChanged();
    m_available->DeselectAll();
    UpdateButtons();
}

void CPageImgList::Remove()
{
    wxArrayInt chosen;
    m_selected->GetSelections(chosen);
    std::sort(chosen.begin(), chosen.end());
    // Deleting from the highest index down keeps the remaining indices valid. With 1 and 3 chosen,
    // 3 goes first and 1 still names the same entry; the other way round, 3 would have become 2.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        m_selected->Delete(static_cast<unsigned>(*it));
        m_sheet->ToPrint().erase(m_sheet->ToPrint().begin() + *it);
    }
    ArrangementChanged();
    UpdateButtons();
}

// Empties the print list and resets the arrangement to 1 by 1, in manual mode too. The sheet is
// then no longer pending, since there is nothing left to print.
void CPageImgList::Clear()
{
    m_selected->Clear();
    m_sheet->ToPrint().clear();
    m_sheet->Parameters().columns = 1;
    m_sheet->Parameters().rows = 1;
    if (CPagePageset* page = m_sheet->ParameterPage()) page->ShowParameters();
    m_sheet->SetPending(false);
    UpdateButtons();
}

// Lays out, draws and sends the pages one after another. Having nothing pending or nothing
// selected counts as success, so OK can still close the sheet. CMosaicSheet::Apply has to store
// the edit fields in the parameters first, as the layout works from those.
bool CPageImgList::OnApply()
{
    if (!m_sheet->Pending() || m_sheet->ToPrint().empty()) return true;
    MosaicParameters& p = m_sheet->Parameters();
    const int titleHeight = MosaicTitleHeight(m_sheet->Font(), p.title);
    m_layouts = LayoutMosaicPages(m_sheet->ToPrint(), p, titleHeight);
    // The layout may have changed or cut columns and rows, so the fields are brought in line with
    // what is printed.
    if (CPagePageset* page = m_sheet->ParameterPage()) page->ShowParameters();
    const int count = static_cast<int>(m_layouts.size());
    for (int i = 0; i < count; ++i) {
        PackedDib page = DrawMosaicPage(m_layouts[static_cast<std::size_t>(i)], p, m_sheet->Font(), i + 1, count);
        // Leaves the pending flag set, so applying again starts over from the first page. Pages
        // sent before the failure stay with the receiver.
        if (!page) return false;
        // The receiver owns the page from here on.
        if (wxWindow* receiver = m_sheet->Receiver())
            ui::Send(receiver, OpenImageDib{HeapDib(page)});
        else
            std::free(page);
    }
    m_sheet->SetPending(false);
    return true;
}

// ---- The parameter page ---------------------------------------------------------------

namespace {

wxTextCtrl* Edit(wxWindow* page, int id) { return dynamic_cast<wxTextCtrl*>(page->FindWindow(id)); }

// A whole number with nothing after it; false for anything else.
bool ReadInt(wxWindow* page, int id, long& value)
{
    wxString text = Edit(page, id)->GetValue();
    // Spaces around the number are allowed: \" 12 \" reads as 12, while \"12a\" and an empty field
    // fail.
    text.Trim(true).Trim(false);
    return text.ToLong(&value);
}

int ReadIntOr(wxWindow* page, int id, int fallback)
{
    long value = 0;
    // The range check comes before the cast because long can be wider than int. Unreadable text
    // gives the fallback, so a field that is empty for a moment while typing keeps the previous
    // value.
    return ReadInt(page, id, value) && value >= INT32_MIN && value <= INT32_MAX ? static_cast<int>(value) : fallback;
}

wxString FontText(const wxFont& font)
{
    // Fractional point sizes are rounded up for display: 9.5 is shown as 10.
    return wxString::Format("%s  %d", font.GetFaceName(), static_cast<int>(std::ceil(font.GetFractionalPointSize())));
}

} // namespace

CPagePageset::CPagePageset(wxWindow* parent, CMosaicSheet* sheet) : CMosaicPage(parent, sheet)
{
    auto* grid = new wxFlexGridSizer(4, FromDIP(wxSize(8, 6)));
    const auto addEdit = [&](int id, const char* label) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxTextCtrl(this, id, wxString(), wxDefaultPosition, FromDIP(wxSize(90, -1))), 0);
    };
    addEdit(Columns, "Columns");
    addEdit(Rows, "Rows");
    addEdit(ColumnSpacing, "Col spacing");
    addEdit(RowSpacing, "Row spacing");
    addEdit(Width, "Width");
    addEdit(Height, "Height");
    auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(new wxCheckBox(this, Auto, "Auto"), 0, wxRIGHT, FromDIP(12));
    sizeRow->Add(new wxCheckBox(this, Quarter, "Use 1/4 Size"), 0);
    auto* paper = new wxBoxSizer(wxHORIZONTAL);
    paper->Add(new wxRadioButton(this, DefaultSize, "Default size", wxDefaultPosition, wxDefaultSize, wxRB_GROUP), 0,
               wxRIGHT, FromDIP(12));
    paper->Add(new wxRadioButton(this, PrinterSize, "Use printer's size"), 0, wxRIGHT, FromDIP(12));
    paper->Add(new wxButton(this, Change, "Change..."), 0, wxRIGHT, FromDIP(8));
    paper->Add(new wxStaticText(this, PaperLabel, wxString()), 0, wxALIGN_CENTER_VERTICAL);
    auto* texts = new wxFlexGridSizer(2, FromDIP(wxSize(8, 6)));
    texts->AddGrowableCol(1);
    for (const auto& [id, label] : {std::pair<int, const char*>{Title, "Title"}, {Footer, "Footer"}}) {
        texts->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* edit = new wxTextCtrl(this, id);
        edit->SetMaxLength(MosaicTextLimit);
        texts->Add(edit, 1, wxEXPAND);
    }
    auto* font = new wxBoxSizer(wxHORIZONTAL);
    font->Add(new wxButton(this, FontButton, "Font..."), 0, wxRIGHT, FromDIP(8));
    font->Add(new wxStaticText(this, FontLabel, FontText(m_sheet->Font())), 0, wxALIGN_CENTER_VERTICAL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(sizeRow, 0, wxALL, FromDIP(8));
    sizer->Add(grid, 0, wxLEFT | wxRIGHT, FromDIP(8));
    sizer->Add(paper, 0, wxALL, FromDIP(8));
    sizer->Add(texts, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    sizer->Add(font, 0, wxALL, FromDIP(8));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_PROPPAGE_MOSAICSET");

    dynamic_cast<wxCheckBox*>(FindWindow(Auto))->SetValue(m_sheet->Parameters().automatic);
    dynamic_cast<wxCheckBox*>(FindWindow(Quarter))->SetValue(m_sheet->Parameters().quarterSize);
    dynamic_cast<wxRadioButton*>(FindWindow(PrinterSize))->SetValue(true);
    // Matches the printer-size choice made above, where width and height come from the paper and
    // are not typed. Later changes of this state go through UseDefaultSize, UsePrinterSize and
    // ToggleAuto.
    for (int id : {Rows, Columns, Width, Height}) FindWindow(id)->Enable(false);
    ShowParameters();

    for (int id : {Height, Width, Columns, Rows, Footer, Title, RowSpacing, ColumnSpacing})
        Edit(this, id)->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { EditChanged(id); });
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { ToggleAuto(); }, Auto);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { ToggleQuarter(); }, Quarter);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UseDefaultSize(); }, DefaultSize);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UsePrinterSize(); }, PrinterSize);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxFontData data;
            data.SetInitialFont(m_sheet->Font());
            data.EnableEffects(true);
            wxFontDialog dialog(this, data);
            if (dialog.ShowModal() == wxID_OK) ChooseFont(dialog.GetFontData().GetChosenFont());
        },
        FontButton);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            wxPageSetupDialogData data;
            wxPageSetupDialog dialog(this, &data);
            if (dialog.ShowModal() != wxID_OK) return;
            const wxPageSetupDialogData& chosen = dialog.GetPageSetupDialogData();
            // The paper in thousandths of an inch; the printer's resolution, 600 dpi without one.
            const wxSize mm = chosen.GetPaperSize();
            int dpiX = 600, dpiY = 600;
            wxPrinterDC printer(chosen.GetPrintData());
            // Both resolutions must be positive before either replaces the 600 dpi default; a zero
            // would make the page size zero.
            if (printer.IsOk() && printer.GetPPI().x > 0 && printer.GetPPI().y > 0) {
                dpiX = printer.GetPPI().x;
                dpiY = printer.GetPPI().y;
            }
            // Millimetres become thousandths of an inch, rounded to nearest: 210 by 297 mm gives
            // 8268 by 11693.
            ApplyPaper(static_cast<int>(std::lround(mm.x / 25.4 * 1000.0)),
                       static_cast<int>(std::lround(mm.y / 25.4 * 1000.0)), dpiX, dpiY);
        },
        Change);
}

// Copies the parameters into the edit fields. ChangeValue sends no text event, and the flag makes
// EditChanged ignore any that still arrives; otherwise a mere refresh would mark the sheet changed
// and write values back.
void CPagePageset::ShowParameters()
{
    const MosaicParameters& p = m_sheet->Parameters();
    m_showing = true;
    const std::pair<int, int> numbers[] = {{Columns, p.columns},
                                           {Rows, p.rows},
                                           {Width, p.pageWidth},
                                           {Height, p.pageHeight},
                                           {ColumnSpacing, p.columnSpacing},
                                           {RowSpacing, p.rowSpacing}};
    for (const auto& [id, value] : numbers) Edit(this, id)->ChangeValue(wxString::Format("%d", value));
    Edit(this, Title)->ChangeValue(p.title);
    Edit(this, Footer)->ChangeValue(p.footer);
    m_showing = false;
}

// Reads the fields into a copy and stores it only once columns and rows have passed, so a refused
// value changes nothing here. Other numbers that cannot be read keep their old value; columns and
// rows bring up a warning with the allowed range and get the focus.
bool CPagePageset::TransferDataFromWindow()
{
    MosaicParameters& p = m_sheet->Parameters();
    // The page decides how many columns and rows keep a cell of at least one pixel.
    MosaicParameters next = p;
    next.pageHeight = ReadIntOr(this, Height, p.pageHeight);
    next.pageWidth = ReadIntOr(this, Width, p.pageWidth);
    next.title = Edit(this, Title)->GetValue().ToStdWstring().substr(0, MosaicTextLimit);
    next.footer = Edit(this, Footer)->GetValue().ToStdWstring().substr(0, MosaicTextLimit);
    next.columnSpacing = ReadIntOr(this, ColumnSpacing, p.columnSpacing);
    next.rowSpacing = ReadIntOr(this, RowSpacing, p.rowSpacing);
    int maxColumns = 1, maxRows = 1;
    // The limits depend on the size, spacings and title just read, so those fields must be read
    // before columns and rows are checked.
    MosaicLimits(next, MosaicTitleHeight(m_sheet->Font(), next.title), maxColumns, maxRows);
    for (int id : {Columns, Rows}) {
        const int most = id == Columns ? maxColumns : maxRows;
        long value = 0;
        if (!ReadInt(this, id, value) || value < 1 || value > most) {
            ui::MessageBox(this, wxString::Format(wxString(lingrel_string("ids_intminmax")), 1, most), wxString(),
                           MB_OK | MB_ICONWARNING);
            Edit(this, id)->SetFocus();
            return false;
        }
        (id == Columns ? next.columns : next.rows) = static_cast<int>(value);
    }
    p = next;
    return true;
}

// Takes over a field while it is being typed. Size, texts and spacings go to the sheet and to the
// application's record, whereas columns and rows stay with this sheet. No range is checked here;
// that waits for TransferDataFromWindow.
void CPagePageset::EditChanged(int id)
{
    if (m_showing) return;
    MosaicParameters& p = m_sheet->Parameters();
    MosaicParameters& app = MosaicApplicationValues();
    switch (id) {
    case Height:
        app.pageHeight = p.pageHeight = ReadIntOr(this, Height, p.pageHeight);
        break;
    case Width:
        app.pageWidth = p.pageWidth = ReadIntOr(this, Width, p.pageWidth);
        break;
    case Columns:
        p.columns = ReadIntOr(this, Columns, p.columns);
        break;
    case Rows:
        p.rows = ReadIntOr(this, Rows, p.rows);
        break;
    case Title:
        app.title = p.title = Edit(this, Title)->GetValue().ToStdWstring().substr(0, MosaicTextLimit);
        break;
    case Footer:
        app.footer = p.footer = Edit(this, Footer)->GetValue().ToStdWstring().substr(0, MosaicTextLimit);
        break;
    case ColumnSpacing:
        app.columnSpacing = p.columnSpacing = ReadIntOr(this, ColumnSpacing, p.columnSpacing);
        break;
    case RowSpacing:
        app.rowSpacing = p.rowSpacing = ReadIntOr(this, RowSpacing, p.rowSpacing);
        break;
    default:
        break;
    }
    m_sheet->MarkChanged();
}

// Flips the stored flag and sets the check box from it, so it must run once per click. Switching
// off leaves the last computed columns and rows in the fields as a starting point for manual
// entry.
void CPagePageset::ToggleAuto()
{
    MosaicParameters& p = m_sheet->Parameters();
    p.automatic = !p.automatic;
    dynamic_cast<wxCheckBox*>(FindWindow(Auto))->SetValue(p.automatic);
    FindWindow(Rows)->Enable(!p.automatic);
    FindWindow(Columns)->Enable(!p.automatic);
    if (p.automatic) {
        MosaicAutoArrange(static_cast<int>(m_sheet->ToPrint().size()), p.columns, p.rows);
        ShowParameters();
    }
    m_sheet->MarkChanged();
}

// Scales the remembered printer size rather than the page size, then uses it for the page and the
// application's record. Each side changes by a factor of four: 5100 becomes 1275 and goes back to
// 5100.
void CPagePageset::ToggleQuarter()
{
    MosaicParameters& p = m_sheet->Parameters();
    MosaicParameters& app = MosaicApplicationValues();
    if (p.quarterSize) {
        p.printerWidth *= 4;
        p.printerHeight *= 4;
    } else {
        p.printerWidth /= 4;
        p.printerHeight /= 4;
    }
    app.pageWidth = p.pageWidth = p.printerWidth;
    app.pageHeight = p.pageHeight = p.printerHeight;
    p.quarterSize = !p.quarterSize;
    dynamic_cast<wxCheckBox*>(FindWindow(Quarter))->SetValue(p.quarterSize);
    ShowParameters();
    m_sheet->MarkChanged();
}

void CPagePageset::UseDefaultSize()
{
    MosaicParameters& p = m_sheet->Parameters();
    // Only the page size is replaced. The printer size and the application's record keep their
    // values, so UsePrinterSize can bring the earlier size back.
    p.pageWidth = 1024;
    p.pageHeight = 1280;
    dynamic_cast<wxRadioButton*>(FindWindow(DefaultSize))->SetValue(true);
    FindWindow(Change)->Enable(false);
    FindWindow(Quarter)->Enable(false);
    FindWindow(Width)->Enable(true);
    FindWindow(Height)->Enable(true);
    ShowParameters();
    m_sheet->MarkChanged();
}

void CPagePageset::UsePrinterSize()
{
    MosaicParameters& p = m_sheet->Parameters();
    p.pageWidth = p.printerWidth;
    p.pageHeight = p.printerHeight;
    dynamic_cast<wxRadioButton*>(FindWindow(PrinterSize))->SetValue(true);
    FindWindow(Width)->Enable(false);
    FindWindow(Height)->Enable(false);
    FindWindow(Change)->Enable(true);
    FindWindow(Quarter)->Enable(true);
    ShowParameters();
    m_sheet->MarkChanged();
}

void CPagePageset::ApplyPaper(int paperWidth, int paperHeight, int dpiX, int dpiY)
{
    MosaicParameters& p = m_sheet->Parameters();
    MosaicParameters& app = MosaicApplicationValues();
    int width = 0, height = 0;
    // The quarter option is applied here already, so the stored printer size is the reduced one
    // and ToggleQuarter can undo it by multiplying.
    MosaicPrinterPageSize(paperWidth, paperHeight, dpiX, dpiY, p.quarterSize, width, height);
    app.pageWidth = p.pageWidth = p.printerWidth = width;
    app.pageHeight = p.pageHeight = p.printerHeight = height;
    FindWindow(PaperLabel)->SetLabel(wxString::Format("%d%s%d", paperWidth, " x ", paperHeight));
    ShowParameters();
    m_sheet->MarkChanged();
}

void CPagePageset::ChooseFont(const wxFont& font)
{
    // An invalid font is ignored and the current one stays. A valid one also changes the title
    // height, and with it the cell sizes at the next layout.
    if (!font.IsOk()) return;
    m_sheet->Font() = font;
    FindWindow(FontLabel)->SetLabel(FontText(font));
    m_sheet->MarkChanged();
}

// ---- The sheet ------------------------------------------------------------------------

CMosaicSheet::CMosaicSheet(wxWindow* parent, const std::vector<MosaicImage>& images, wxWindow* receiver)
    : m_available(images), m_receiver(receiver)
{
    const MosaicParameters& app = MosaicApplicationValues();
    // Page and printer size start out equal, which suits the parameter page opening with the
    // printer size chosen.
    m_parameters.pageWidth = m_parameters.printerWidth = app.pageWidth;
    m_parameters.pageHeight = m_parameters.printerHeight = app.pageHeight;
    m_parameters.title = app.title;
    m_parameters.footer = app.footer;
    m_parameters.columnSpacing = app.columnSpacing;
    m_parameters.rowSpacing = app.rowSpacing;
    m_font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_font.SetPixelSize(wxSize(0, 16));
    Create(parent, wxID_ANY, lingrel_string("ids_mosaicimages"));
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    // Both page constructors read from the sheet, so the parameters and the font must be set
    // before this point. The book control that becomes their parent exists only after Create.
    m_imagePage = new CPageImgList(GetBookCtrl(), this);
    m_parameterPage = new CPagePageset(GetBookCtrl(), this);
    GetBookCtrl()->AddPage(m_imagePage, lingrel_string("ids_mosaicimage"), true);
    GetBookCtrl()->AddPage(m_parameterPage, lingrel_string("ids_mosaicpar"));
    LayoutDialog();
    SetPending(false);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // When applying fails, the sheet stays open so the value can be corrected.
            if (Apply()) EndModal(wxID_OK);
        },
        wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); }, wxID_APPLY);
}

void CMosaicSheet::SetPending(bool pending)
{
    m_pending = pending;
    // Either page pointer can still be null while the sheet is being built, hence the check.
    for (CMosaicPage* page : {static_cast<CMosaicPage*>(m_imagePage), static_cast<CMosaicPage*>(m_parameterPage)})
        if (page) page->SetModified(pending);
    if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Enable(pending);
}

bool CMosaicSheet::Apply()
{
    if (!m_parameterPage->TransferDataFromWindow()) {
        // Brings the parameter page to the front so the refused field can be seen. The index
        // follows the order of the AddPage calls, where the image page is 0.
        GetBookCtrl()->SetSelection(1);
        return false;
    }
    return m_imagePage->OnApply();
}

// Builds the image list and runs the sheet modally, returning the ShowModal result. The pictures
// are not copied here, so the caller's DIBs must stay alive until this returns.
int RunMosaicPrintSheet(wxWindow* parent, const std::vector<std::pair<std::wstring, ConstPackedDib>>& images,
                        wxWindow* receiver)
{
    std::vector<MosaicImage> list;
    for (const auto& [text, image] : images) {
        // The first missing image ends the list, and entries after it are not looked at. An entry
        // with an empty text is merely skipped.
        if (!image) break;
        if (text.empty()) continue;
        const std::size_t cut = text.find_last_of(L"\\/");
        // Keeps what follows the last slash or backslash: \"shots/a.png\" becomes \"a.png\", and a
        // text without either is used whole.
        std::wstring name = cut == std::wstring::npos ? text : text.substr(cut + 1);
        if (name.size() > MosaicTextLimit) name.resize(MosaicTextLimit);
        list.push_back({name, image});
    }
    CMosaicSheet sheet(parent, list, receiver);
    return sheet.ShowModal();
}
