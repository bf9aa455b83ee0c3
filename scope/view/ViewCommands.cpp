// The commands of the view: zoom, files, SER frames, clipboard and the image adjustments
// that the image engine does directly; dialog commands go through the views' hosts.
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "document/PictureEdit.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerPane.h"
#include "measure/MeasurePanes.h"
#include "measure/ShapePainter.h"
#include "measure/Tool.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/FilePropertiesDialog.h"
#include "view/ImageWindows.h"
#include "view/LiveFrameSaving.h"
#include "view/LiveGeometry.h"
#include "view/PdViewAccess.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewExport.h"
#include "view/ViewExternal.h"
#include "view/ViewHosts.h"
#include "view/ViewImageCommands.h"
#include "view/ViewPrint.h"
#include "win/Profile.h"

namespace {
// Gives a zoom command's percentage, a negative code that FitZoom takes for the fitting commands,
// or 0. Callers use 0 as the test for "not a fixed zoom command", so no zoom entry may return it.
// Ctrl+3, for example, gives 33, which RunCommand sets as 33/100.
int FixedZoom(int id)
{
    switch (id) {
    case cmd::ActualSize:
    case cmd::Zoom100:
    case cmd::ZoomCtrl1:
        return 100;
    case cmd::Zoom150:
        return 150;
    case cmd::Zoom200:
        return 200;
    case cmd::Zoom300:
        return 300;
    case cmd::Zoom400:
        return 400;
    case cmd::Zoom75:
        return 75;
    case cmd::Zoom50:
    case cmd::ZoomCtrl2:
        return 50;
    case cmd::ZoomCtrl3:
        return 33;
    case cmd::Zoom25:
    case cmd::ZoomCtrl4:
        return 25;
    case cmd::Zoom20:
    case cmd::ZoomCtrl5:
        return 20;
    case cmd::Zoom10:
        return 10;
    case cmd::FitWidth:
        return -1;
    case cmd::FitHeight:
        return -2;
    case cmd::FitWindow:
    case cmd::BestFit:
    case cmd::BestFitCtrl0:
        return -3;
    default:
        return 0;
    }
}

// The translated text with its "%s" filled.
std::wstring Text2(const char* key, const wchar_t* a, const wchar_t* b)
{
    // Joins the translated label, a colon and both values: the rotate key with L"180" gives the
    // label, then ": 180", then the angle sign's text.
    wxString t = wxString::Format("%s: %s%s", wxString(lingrel_string(key)), wxString(a), wxString(b));
    return t.ToStdWstring();
}

// A clip of Auto Contrast or Auto Level in 1/10000, read each time the command runs.
double ClipFraction(const wchar_t* name) { return ReadPdSettingsDword(L"Adjust", name, 50) / 10000.0; }

// "/a/b.png" gives "/a", and "/b.png" gives "/" because the root's slash is kept. A name without a
// slash gives an empty string.
std::wstring ParentFolder(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash == 0 ? 1 : slash);
}
// Save As takes any picture but a SER sequence's frame and a live one.
bool CanSaveAs(const CScopeView& view)
{
    if (view.Mode() == ViewModeSer || IsLiveMode(view.Mode())) return false;
    return view.HasImage();
}
} // namespace

bool IsPictureDialogCommand(int id)
{
    return std::ranges::find(PictureDialogCommands, id) != std::end(PictureDialogCommands);
}

bool IsImageDialogCommand(int id)
{
    return IsPictureDialogCommand(id) ||
           std::ranges::find(OtherImageDialogCommands, id) != std::end(OtherImageDialogCommands);
}

CViewImageCommands::CViewImageCommands(CScopeView& view) : m_view(view), m_doc(view.Document()) {}

// The one rule for the image commands: CommandEnabled reports it to the menus and RunImageCommand
// asks it again before acting. An id it does not know also gives false, so false alone does not
// tell a disabled command from a foreign one.
bool CViewImageCommands::ImageCommandEnabled(int id) const
{
    const bool deep = m_doc.Image() && IsHighBitDepthDib(m_doc.Image());
    const bool process = m_view.CanProcessImage();
    const bool edit = m_view.CanEditImage();
    if (IsImageDialogCommand(id)) {
        if (!TheViewImageHost->ImageDialogKnows(id)) return false;
        switch (id) {
        case cmd::PseudoColor:
            // The process test comes first, so the picture's header is looked at only when the
            // view says it can process the picture. The same order matters for Filter and
            // GrayScale.
            return process && !DibHasColor(m_doc.Image());
        case cmd::FilterColor:
        case cmd::ColorQuantize:
            return edit;
        case cmd::Filter:
            return process && (m_doc.Image()->biBitCount == 8 || m_doc.Image()->biBitCount == 24);
        case cmd::SurfacePlot:
        case cmd::Histogram:
            // These two refuse high bit depth pictures, while Profile below takes any picture the
            // view has.
            return m_view.HasImage() && !deep;
        case cmd::Profile:
            return m_view.HasImage();
        default:
            return process;
        }
    }
    switch (id) {
    case cmd::AutoContrast:
    case cmd::AutoLevel:
    case cmd::Rotate180:
    case cmd::Rotate270:
        return process;
    case cmd::GrayScale:
        return process && DibHasColor(m_doc.Image());
    case cmd::Invert:
    case cmd::FlipHorizontal:
    case cmd::FlipVertical:
        return edit;
    case cmd::Crop:
        return process && m_view.Selection().Active();
    case cmd::Resolution:
        return edit;
    case cmd::Dpi:
        return edit;
    default:
        return false;
    }
}

// Crop, Resolution and Dpi are finished in their own branches. The rest work through a
// PictureEdit: a dialog is given the edit and commits it itself, and a direct operation changes
// the slot's picture and is committed at the end if it succeeded.
void CViewImageCommands::RunImageCommand(int id)
{
    if (!ImageCommandEnabled(id)) return;
    if (id == cmd::Crop) {
        CropToSelection();
        return;
    }
    if (id == cmd::Resolution) {
        double value = m_doc.Info().resolution;
        if (TheViewDialogHost->ResolutionDialog(&m_view, value)) m_view.SetResolution(value);
        return;
    }
    if (id == cmd::Dpi) {
        // The header's field is pixels per metre; the dialog shows dots per inch.
        int dpi = static_cast<int>(std::lround(m_doc.Image()->biXPelsPerMeter * 0.0254));
        // Compared in whole dots per inch, so confirming the dialog unchanged neither marks the
        // document modified nor rounds the stored value anew. A header with 3779 shows as 96, and
        // writing 96 back would make it 3780.
        const int before = dpi;
        if (!TheViewDialogHost->DpiDialog(&m_view, dpi) || dpi == before) return;
        const LONG ppm = static_cast<LONG>(std::lround(dpi / 0.0254));
        // The header is changed in place, without a PictureEdit, so the modified flag has to be
        // set by hand.
        m_doc.Image()->biXPelsPerMeter = ppm;
        m_doc.Image()->biYPelsPerMeter = ppm;
        m_doc.SetModified(true);
        return;
    }
    PictureEdit edit(m_doc);
    if (IsImageDialogCommand(id)) {
        // The dialog previews on the copy and commits its edit to the document itself.
        TheViewImageHost->ImageDialog(&m_view, id, edit);
        return;
    }
    // Grayscale and rotation get the slot itself, so they can put another block in it; the other
    // operations get only the block and work within it.
    PackedDibSlot slot = edit.Slot();
    if (!*slot) return;
    std::wstring text;
    int ok = 0;
    switch (id) {
    case cmd::AutoContrast:
        // The settings are clips from each end. With both at their default of 50 the bounds passed
        // are 0.005 and 0.995.
        ok = DibAutoContrast(*slot, ClipFraction(L"low_contrast"), 1 - ClipFraction(L"high_contrast"));
        text = lingrel_string("ids_pdautocontrast");
        break;
    case cmd::AutoLevel:
        ok = DibAutoLevel(*slot, ClipFraction(L"low_level"), 1 - ClipFraction(L"high_level"));
        text = lingrel_string("ids_pdautolevel");
        break;
    case cmd::GrayScale:
        ok = DibToGrayscale(slot);
        text = lingrel_string("ids_pdgray");
        break;
    case cmd::Invert:
        ok = DibInvert(*slot);
        text = lingrel_string("ids_pdinvert");
        break;
    case cmd::FlipHorizontal:
        ok = DibFlipHorizontal(*slot);
        text = lingrel_string("ids_pdfliphorz");
        break;
    case cmd::FlipVertical:
        ok = DibFlipVertical(*slot);
        text = lingrel_string("ids_pdflipvert");
        break;
    case cmd::Rotate180:
        ok = DibRotate(slot, 3, 180.0f);
        text = Text2("ids_rotate", L"180", lingrel_string("ids_anglesym1"));
        break;
    case cmd::Rotate270:
        ok = DibRotate(slot, 3, 270.0f);
        text = Text2("ids_rotate", L"270", lingrel_string("ids_anglesym1"));
        break;
    default:
        break;
    }
    // A failed operation, or an id the switch does not know, leaves ok at 0 and nothing is
    // committed.
    if (ok) edit.Commit(text.c_str());
}

// Cuts a copy of the picture to the selection and commits it together with the new crop origin.
// The origin adds up over successive crops: with a present origin of (10, 5), a selection starting
// at (20, 30) gives (30, 35).
void CViewImageCommands::CropToSelection()
{
    RECT r;
    m_view.Selection().Rect(r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The selection's right and bottom lie one past its last pixel, while DibCrop is given the
    // last pixel itself: 10 to 20 becomes 10 to 19, ten columns.
    RECT inclusive{r.left, r.top, r.right - 1, r.bottom - 1};
    // The selection's coordinates belong to the uncropped picture, so it is switched off before
    // the picture changes. It stays off if the crop then fails.
    m_view.Selection().SetActive(false);
    if (inclusive.left < 0 || inclusive.top < 0) return;
    // The captured copy is this function's to free until it is handed to CommitPicture.
    PackedDib cropped = m_doc.CapturePicture();
    if (!cropped || !DibCrop(&cropped, inclusive)) {
        std::free(cropped);
        return;
    }
    // The step keeps the new origin, so that undo moves the shapes back by the crop.
    const POINT origin{m_doc.CropOrigin().x + inclusive.left, m_doc.CropOrigin().y + inclusive.top};
    // The batch lives to the end of the function, so it spans both the commit and the layers'
    // notification.
    DocumentNotifier::Batch batch(m_doc.Changes());
    if (!m_doc.CommitPicture(lingrel_string("ids_pdcrop"), cropped, origin)) return;
    // The shapes may now lie partly outside the picture: the layers count as changed even
    // when the origin stayed.
    m_doc.LayersChanged();
}

// Puts a rectangle of the picture on the clipboard, in picture pixels with width and height as
// sizes, not edges. The picture is flattened, cut, copied and wrapped as a file, and each stage's
// block is freed as soon as the next one exists. False means that a stage failed or the clipboard
// could not be opened or filled.
bool PdCopyToClipboard(ConstPackedDib image, wxWindow*, int left, int top, int width, int height)
{
    if (!image || width <= 0 || height <= 0) return false;
    // Other programs take pictures of at most 24 bits: deeper ones go flattened.
    PackedDib flat = ConvertPackedDibTo24Bit(image);
    if (!flat) return false;
    PackedDib part = DibCopyRect(flat, left, top, width, height);
    std::free(flat);
    if (!part) return false;
    auto* block = static_cast<PackedDib>(CopyToGlobalMemory(part));
    std::free(part);
    if (!block) return false;
    // The clipboard carries the bitmap as a BMP file (its header, then the packed DIB).
    const std::vector<std::uint8_t> file = BmpFileBytes(block);
    std::free(block);
    // Opened only when the bytes are ready, so other programs are not kept waiting during the
    // conversion.
    if (!wxTheClipboard->Open()) return false;
    auto* data = new wxCustomDataObject(wxDataFormat("image/bmp"));
    data->SetData(file.size(), file.data());
    // The clipboard takes over the data object here, so it is not deleted.
    const bool ok = wxTheClipboard->SetData(data);
    wxTheClipboard->Close();
    return ok;
}

namespace {
// Besides ruling out astronomy mode, this vouches for a current layer: the cut, paste and delete
// cases of RunCommand dereference that pointer on the strength of it.
bool ShapesMode(const CScopeView* view) { return !AstronomyMode && view->Document().Layers().currentLayer; }
} // namespace

// Shows the file's facts and, when bits is above 0, those of the picture. A caller without a
// picture passes 0 and the three size rows are left out.
void ShowFilePropertiesDialog(wxWindow* parent, const std::wstring& path, int width, int height, int bits)
{
    wxDialog dialog(parent, wxID_ANY, wxString(lingrel_string("ids_fileproperties")));
    auto* grid = new wxFlexGridSizer(2, 4, 12);
    // The grid has two columns, so adding a label and then a value fills exactly one row.
    auto add = [&](const char* key, const wxString& value) {
        grid->Add(new wxStaticText(&dialog, wxID_ANY, wxString(lingrel_string(key))));
        grid->Add(new wxStaticText(&dialog, wxID_ANY, value));
    };
    wxFileName name(path);
    add("ids_path", wxString(path));
    add("ids_filesize", name.FileExists() ? name.GetHumanReadableSize() : wxString("-"));
    add("ids_modified", name.FileExists() ? name.GetModificationTime().Format() : wxString("-"));
    const int format = Graviel_GetExtFmt(path.c_str());
    const GravielFmtInfo* info = format ? Graviel_GetFmtInfo(format) : nullptr;
    // When the format is not recognised, the row shows the file name's extension instead.
    add("ids_format", info ? wxString::FromUTF8(info->longName) : wxString(name.GetExt()));
    if (bits > 0) {
        add("ids_width", wxString::Format("%d", width));
        add("ids_height", wxString::Format("%d", height));
        add("ids_bits", wxString::Format("%d", bits));
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, 12);
    sizer->Add(dialog.CreateButtonSizer(wxOK), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(sizer);
    dialog.ShowModal();
}

namespace {
void ShowFileProperties(CScopeView* view)
{
    const PackedDib image = view->Document().Image();
    ShowFilePropertiesDialog(view, view->Document().Path(), image ? image->biWidth : 0, image ? image->biHeight : 0,
                             image ? image->biBitCount : 0);
}
} // namespace

CViewExport::CViewExport(CScopeView& view) : m_view(view), m_doc(view.Document()) {}

// Draws the picture and its shapes into a new 24-bit DIB that the caller must free; null means
// failure. The picture passed in is not changed. The way leads from the DIB to a bitmap, where the
// shapes are painted, then through a wxImage back to a DIB.
PackedDib CViewExport::RenderOverlaysToDib(ConstPackedDib image, const ExportOptions* options)
{
    if (!image) return nullptr;
    PackedDib flat = IsHighBitDepthDib(image) ? PackedDibTo24Bit(image) : nullptr;
    // Source may be the caller's own picture, so every exit frees flat and never source.
    ConstPackedDib source = flat ? flat : image;
    const int w = source->biWidth, h = source->biHeight;
    wxBitmap bitmap(w, h, 24);
    if (!bitmap.IsOk()) {
        std::free(flat);
        return nullptr;
    }
    {
        // The block ends the drawing context before the bitmap is converted: a bitmap should not
        // be read while it is still selected into one.
        wxMemoryDC dc(bitmap);
        if (DrawPackedDib(source, dc, RECT{0, 0, w, h}, RECT{0, 0, w, h}) <= 0) {
            std::free(flat);
            return nullptr;
        }
        if (!AstronomyMode && m_doc.Layers().GetShapeCount() > 0 && m_doc.Layers().selection) {
            // The shapes at 1:1 from the image's corner, then the view's zoom again.
            const int ox = m_doc.Layers().selection->originX, oy = m_doc.Layers().selection->originY;
            // The document's live layer set is borrowed for this drawing, so its selection origin
            // and zoom are changed here and restored below. Leaving between the two would make the
            // view draw its shapes at the wrong place and scale.
            m_doc.Layers().selection->originX = m_doc.Layers().selection->originY = 0;
            m_doc.Layers().SetZoom(1, 1);
            dc.SetBackgroundMode(wxTRANSPARENT);
            RenderLayerSet(m_doc.Layers(), &dc, options ? 1 : 0, options ? options->fontPoints : 0,
                           options ? options->weight : 0, 0);
            m_doc.Layers().selection->originX = ox;
            m_doc.Layers().selection->originY = oy;
            m_doc.Layers().SetZoom(m_view.ZoomNumerator(), m_view.ZoomDenominator());
        }
        dc.SelectObject(wxNullBitmap);
    }
    const wxImage pixels = bitmap.ConvertToImage();
    PackedDib out = DibAllocate(w, h, 24);
    if (out && pixels.IsOk()) {
        const unsigned char* rgb = pixels.GetData();
        for (int y = 0; y < h; ++y) {
            // The wxImage runs from the top down in red, green, blue, while the DIB stores its
            // bottom row first in blue, green, red. In a picture 100 rows high, image row 0 goes
            // to stored row 99, and each pixel's red byte lands third.
            BYTE* row = DibStoredRow(out, h - 1 - y);
            for (int x = 0; x < w; ++x, rgb += 3) row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
        }
        // Carries the pixel density over, so the export keeps the picture's physical size.
        out->biXPelsPerMeter = source->biXPelsPerMeter;
        out->biYPelsPerMeter = source->biYPelsPerMeter;
    } else {
        std::free(out);
        out = nullptr;
    }
    std::free(flat);
    return out;
}

// The options concern the drawn shapes, so the user is asked only when there are shapes and the
// caller brought no options. A null result covers a cancelled choice as well as a failed
// rendering; callers simply stop in both cases.
PackedDib CViewExport::RenderForExport(ConstPackedDib image, const ExportOptions* options)
{
    ExportOptions chosen;
    if (!options && m_doc.Layers().GetShapeCount() > 0) {
        if (!ChooseExportOptions(&m_view, chosen)) return nullptr;
        options = &chosen;
    }
    return RenderOverlaysToDib(image, options);
}

// Loads the stored font size and weight, then lets the user change them. With ShowDlg set to 0 the
// stored values are accepted unseen, so false comes only from the dialog being turned down.
bool ChooseExportOptions(wxWindow* parent, ExportOptions& chosen)
{
    const win::Profile& p = TheAppHost->Profile();
    chosen.fontPoints = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"FontSize", 12));
    chosen.weight = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"FontWeight", 0));
    const bool ask = p.GetProfileInt(L"ExportOptions", L"ShowDlg", 1) != 0;
    return !ask || TheViewDialogHost->ExportOptionsDialog(parent, chosen.fontPoints, chosen.weight);
}

PackedDib CViewExport::RenderWithOverlays(double* resolutionOut, const ExportOptions* options)
{
    if (!m_doc.Image()) return nullptr;
    // Written before the rendering, so the caller has the resolution even if the result is null.
    // Without a picture it is left untouched.
    if (resolutionOut) *resolutionOut = m_doc.Info().resolution;
    return RenderForExport(m_doc.Image(), options);
}

void CViewExport::MergeToImage()
{
    double resolution = 0;
    PackedDib rendered = RenderWithOverlays(&resolution, nullptr);
    if (!rendered) return;
    ImageInfo info = m_doc.Info();
    // The shapes are now part of the pixels. Clearing the layer data keeps the new window from
    // receiving them a second time as layers; info is a copy, so the document's own data stays.
    info.layerData = nullptr;
    info.layerSize = 0;
    // The rendered block goes to the new window and is not freed here, unlike in ExportToExcel.
    OpenImageWindow(rendered, resolution, &info, m_doc.Creator());
}

void CViewExport::ExportToExcel()
{
    PackedDib rendered = RenderWithOverlays(nullptr, nullptr);
    if (!rendered) return;
    {
        wxBusyCursor busy;
        m_doc.Layers().ExportCurrentLayerToExcel(rendered);
    }
    std::free(rendered);
}

// Points the state shared by all windows at this view: the active document, the active layer set,
// the live overlay flag, the profile and the zoom text. In astronomy mode the layer part is left
// out.
void CScopeView::OnActivated()
{
    SetActiveDocument(&m_doc);
    if (!AstronomyMode) {
        if (m_doc.Layers().selection) m_doc.Layers().selection->showHandles = 1;
        // The panes are rebuilt only when another set becomes the active one.
        if (ActiveLayerSet != &m_doc.Layers()) {
            ActiveLayerSet = &m_doc.Layers();
            RebuildMeasurePanes();
        }
    }
    LiveOverlay = IsLiveMode(m_mode) ? 1 : 0;
    TheViewImageHost->RefreshProfileForView(this);
    if (HasContent()) ShowZoomText();
}

void CScopeView::ShowZoomText()
{
    // All image windows share the one zoom text, so a view in the background must not overwrite
    // it.
    if (!m_frame || !m_frame->IsActiveChild()) return;
    AppHost& host = *TheAppHost;
    if (IsLiveMode(m_mode))
        host.SetZoomText(LiveGeometry.zoomNumerator, LiveGeometry.zoomDenominator);
    else
        host.SetZoomText(m_zoomNum, m_zoomDen);
}

// Answers for every command the view knows. False has two meanings, told apart by handled: true
// there means the command is the view's but disabled now, false means it belongs to someone else.
// The specialised groups are asked first, then the zooms, the view's own commands and the image
// commands.
bool CScopeView::CommandEnabled(int id, bool* handled) const
{
    *handled = true;
    bool interaction = false;
    int checked = -1;
    if (m_toolbox.InteractionCommandState(id, interaction, checked)) return interaction;
    if (m_counting.CountCommandState(id, interaction, checked) || m_imageCommands.FilterCommandState(id, interaction) ||
        PrintCommandState(this, id, interaction) || ExternalCommandState(this, id, interaction) ||
        WordReportCommandState(this, id, interaction))
        return interaction;
    const int zoom = FixedZoom(id);
    if (zoom != 0) {
        if (id == cmd::ActualSize) {
            // A live picture is at actual size once it has a source to take its size from.
            if (IsLiveMode(m_mode)) return LiveSession() && strovid_fsource(LiveSession());
            // Disabled at 1:1, where numerator and denominator are equal and the command would
            // change nothing.
            return m_doc.Image() && m_zoomNum != m_zoomDen;
        }
        if (id == cmd::BestFit) return HasContent();
        // The remaining zooms are enabled even without a picture, which is why RunCommand checks
        // for content before it sets a percentage.
        return true;
    }
    switch (id) {
    case ShellCommandId(cmd::FileSave):
    case ShellCommandId(cmd::FileSaveAs):
    case cmd::QuickSave:
        if (IsLiveMode(m_mode)) return m_frame && m_frame->SessionKind() != 0 && m_frame->CanCapture();
        if (id == cmd::QuickSave) return m_doc.CanSave();
        return id == ShellCommandId(cmd::FileSave) ? m_doc.CanSaveCommand() : CanSaveAs(*this);
    case cmd::SerNextFrame:
        // Frames count from 0: with 10 frames the last is 9, and 9 + 1 is no longer below 10.
        return m_doc.Ser().handle && m_doc.Ser().current + 1 < m_doc.Ser().frameCount;
    case cmd::SerPreviousFrame:
        return m_doc.Ser().handle && m_doc.Ser().current > 0;
    case ShellCommandId(cmd::EditCopy):
        if (ShapesMode(this) && m_doc.Layers().selection && m_doc.Layers().selection->GetCount() > 0) return true;
        return HasImage();
    case ShellCommandId(cmd::EditCut):
        return ShapesMode(this) && m_doc.Layers().selection && m_doc.Layers().selection->GetCount() > 0;
    case ShellCommandId(cmd::EditPaste): {
        if (!ShapesMode(this)) return false;
        // Only the measurement shape format is taken here (its reader bounds every record).
        const bool open = wxTheClipboard->IsOpened() || wxTheClipboard->Open();
        const bool has = open && wxTheClipboard->IsSupported(wxDataFormat(ShapeClipboardFormatName));
        if (open) wxTheClipboard->Close();
        return has;
    }
    case ShellCommandId(cmd::EditDelete):
        // At least two frames are required, so that deleting one leaves a frame to show.
        if (m_mode == ViewModeSer) return m_doc.Ser().handle && m_doc.Ser().frameCount >= 2;
        return ShapesMode(this) && m_doc.Layers().selection && m_doc.Layers().selection->GetCount() > 0;
    case cmd::CopyFullPath:
        return !m_doc.Path().empty();
    case cmd::BrowseFolder:
        // The slash is required because ParentFolder would give an empty folder without one.
        return !m_doc.Path().empty() && m_doc.HasFileName() && !m_doc.PathIsUrl() &&
               m_doc.Path().find(L'/') != std::wstring::npos;
    case cmd::OpenFolder:
        return !m_doc.Path().empty() && m_doc.HasFileName() && !m_doc.PathIsUrl() &&
               m_doc.Path().find(L'/') != std::wstring::npos;
    case cmd::FileProperties:
        return m_doc.HasFileName();
    case cmd::LayerNew:
        return !AstronomyMode && m_doc.Image();
    case cmd::LayerRemove:
    case cmd::LayerCurrent:
    case cmd::LayerShowHide:
        return !AstronomyMode && m_doc.Layers().GetLayerCount() > 0;
    case cmd::LayerRename:
        return !AstronomyMode && m_doc.Layers().GetLayerCount() > 0 && m_doc.Layers().currentLayer;
    case cmd::MergeToImage:
        return m_doc.Image() && m_doc.Layers().GetShapeCount() > 0;
    case cmd::ExportToExcel:
        return m_doc.Image() && m_doc.Layers().GetShapeCount() > 0;
    default:
        break;
    }
    // The ids are listed because ImageCommandEnabled alone cannot tell a disabled image command
    // from an unknown id. A new direct image command must be added here too, or it will count as
    // not handled whenever it is disabled.
    if (m_imageCommands.ImageCommandEnabled(id) || IsImageDialogCommand(id) || id == cmd::AutoContrast ||
        id == cmd::AutoLevel || id == cmd::GrayScale || id == cmd::Invert || id == cmd::FlipHorizontal ||
        id == cmd::FlipVertical || id == cmd::Rotate180 || id == cmd::Rotate270 || id == cmd::Crop ||
        id == cmd::Resolution || id == cmd::Dpi)
        return m_imageCommands.ImageCommandEnabled(id);
    *handled = false;
    return false;
}

void CScopeView::OnUpdateCommand(wxUpdateUIEvent& event)
{
    bool interaction = false;
    int checked = -1;
    if (m_toolbox.InteractionCommandState(event.GetId(), interaction, checked) ||
        m_counting.CountCommandState(event.GetId(), interaction, checked)) {
        event.Enable(interaction);
        // A value below 0 means that the command has no tick, so the item's check state is left
        // alone.
        if (checked >= 0) event.Check(checked != 0);
        return;
    }
    bool handled = false;
    const bool enabled = CommandEnabled(event.GetId(), &handled);
    if (!handled) {
        // Skipping lets the event travel on to whoever does own the command.
        event.Skip();
        return;
    }
    event.Enable(enabled);
    // However its window was closed, the item follows it: a check item left to the toolkit
    // would stay ticked after the first click.
    if (event.GetId() == cmd::Profile) event.Check(TheViewImageHost->ProfileWindowShown());
}

// Runs a command and returns whether it was the view's to deal with, not whether anything was
// done: a disabled command or a declined question also gives true.
bool CScopeView::RunCommand(int id)
{
    // A tool group's button drops its menu, which the toolbar's frame owns; the view rules
    // only whether it is enabled.
    if (CViewTools::IsToolGroup(id)) return false;
    // Each of these returns true once it has taken the command, so the first taker ends the
    // search.
    if (m_toolbox.RunInteractionCommand(id) || m_counting.RunCountCommand(id) || m_imageCommands.RunFilterCommand(id) ||
        RunPrintCommand(this, id) || RunExternalCommand(this, id) || RunWordReportCommand(this, id))
        return true;
    bool handled = false;
    const bool enabled = CommandEnabled(id, &handled);
    if (!handled) return false;
    // A disabled command is used up here, so that no other handler runs it instead.
    if (!enabled) return true;
    const int zoom = FixedZoom(id);
    if (zoom < 0) {
        FitZoom(zoom);
        return true;
    }
    if (zoom > 0) {
        if (HasContent()) SetZoom(zoom, 100);
        return true;
    }
    switch (id) {
    case ShellCommandId(cmd::FileSave):
    case ShellCommandId(cmd::FileSaveAs):
    case cmd::QuickSave:
        if (IsLiveMode(m_mode)) {
            // A source that takes stills for captures answers with the still; else the frame shown.
            const bool quick = id == cmd::QuickSave;
            // The frame pointer needs no test: in live mode CommandEnabled has let these ids
            // through only with a frame that can capture.
            if (m_frame->TakesStillForCapture())
                m_frame->CaptureStill(quick ? 2 : 1);
            else if (quick)
                CLiveFrameSaving(*this).QuickSaveLiveFrame(nullptr, false);
            else
                CLiveFrameSaving(*this).SaveLiveFrameAs(false);
            return true;
        }
        if (id == ShellCommandId(cmd::FileSave))
            m_doc.Save();
        else if (id == cmd::QuickSave)
            m_doc.QuickSave();
        else if (m_doc.Image())
            m_doc.SaveAs();
        return true;
    case cmd::SerNextFrame:
        // The step needs no range check here, since the enabling rule has just made sure that a
        // next frame exists; the previous one below is covered likewise.
        ShowSerFrame(m_doc.Ser().current + 1);
        return true;
    case cmd::SerPreviousFrame:
        ShowSerFrame(m_doc.Ser().current - 1);
        return true;
    case ShellCommandId(cmd::EditCopy): {
        // Selected shapes take precedence over the picture, so the picture is copied only when
        // none is selected.
        if (ShapesMode(this) && m_doc.Layers().selection && m_doc.Layers().selection->GetCount() > 0) {
            std::vector<Shape*> shapes(m_doc.Layers().selection->shapes.begin(),
                                       m_doc.Layers().selection->shapes.end());
            CopyShapesToClipboard(shapes);
            return true;
        }
        // The rectangle starts as the whole picture and is replaced by the selection if there is
        // one. Both end one past the last pixel, so the differences below are sizes.
        RECT r{0, 0, m_doc.Image()->biWidth, m_doc.Image()->biHeight};
        if (m_selection.Active()) m_selection.Rect(r);
        PdCopyToClipboard(m_doc.Image(), this, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return true;
    }
    case ShellCommandId(cmd::EditCut):
        DeleteSelectedShapes(*m_doc.Layers().currentLayer, true, false);
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(cmd::EditPaste):
        m_doc.Layers().currentLayer->PasteFromClipboard();
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(cmd::EditDelete):
        if (m_mode == ViewModeSer) {
            if (ui::MessageBoxKey(this, "ids_pddeletesure", MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
            if (!TheViewFileHost->SerDeleteCurrentFrame(&m_doc.Ser())) return true;
            if (m_frame) m_frame->ShowFrameSlider(m_doc.Ser().frameCount);
            // Deleting the last frame can leave the current index one past the end: at frame 9 of
            // 10, nine remain, and the smaller of 9 and 8 shows frame 8.
            ShowSerFrame(std::min(m_doc.Ser().current, m_doc.Ser().frameCount - 1));
            return true;
        }
        DeleteSelectedShapes(*m_doc.Layers().currentLayer, false, true);
        return true;
    case cmd::CopyFullPath:
        CopyTextToClipboard(m_doc.Path(), this);
        return true;
    case cmd::BrowseFolder: {
        TheViewImageHost->ShowBrowseFrame(ParentFolder(m_doc.Path()));
        AppHost& host = *TheAppHost;
        // Posted rather than called, so the main window handles it after this command has
        // returned.
        if (host.AutoFoldersPane() && host.MainWindow()) ui::Post(host.MainWindow(), ShowPane{22});
        return true;
    }
    case cmd::OpenFolder:
        TheViewImageHost->OpenFolder(ParentFolder(m_doc.Path()));
        return true;
    case cmd::FileProperties:
        ShowFileProperties(this);
        return true;
    case cmd::LayerNew:
    case cmd::LayerRemove:
    case cmd::LayerCurrent:
    case cmd::LayerShowHide:
    case cmd::LayerRename: {
        const LayerSetCommand command = id == cmd::LayerNew        ? LayerSetCommand::New
                                        : id == cmd::LayerRemove   ? LayerSetCommand::Remove
                                        : id == cmd::LayerCurrent  ? LayerSetCommand::Current
                                        : id == cmd::LayerShowHide ? LayerSetCommand::ShowHide
                                                                   : LayerSetCommand::Rename;
        AppHost& host = *TheAppHost;
        // The layer command's owner is the main window where there is one, and otherwise this
        // view.
        wxWindow* owner = host.MainWindow() ? static_cast<wxWindow*>(host.MainWindow()) : this;
        RunLayerSetCommand(&m_doc.Layers(), owner, command);
        return true;
    }
    case cmd::MergeToImage:
        CViewExport(*this).MergeToImage();
        return true;
    case cmd::ExportToExcel:
        CViewExport(*this).ExportToExcel();
        return true;
    default:
        // What is left was accepted by CommandEnabled as an image command; RunImageCommand checks
        // its own rule once more before it acts.
        m_imageCommands.RunImageCommand(id);
        return true;
    }
}

void CScopeView::OnCommand(wxCommandEvent& event)
{
    // Commands that RunCommand declines, among them the tool groups, go on to the next handler.
    if (!RunCommand(event.GetId())) event.Skip();
}
