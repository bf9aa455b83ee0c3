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

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerPane.h"
#include "measure/MeasurePanes.h"
#include "measure/Tool.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/FilePropertiesDialog.h"
#include "view/ImageWindows.h"
#include "view/LiveFrameSaving.h"
#include "view/LiveGeometry.h"
#include "view/PdViewAccess.h"
#include "view/PictureEdit.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewExport.h"
#include "view/ViewExternal.h"
#include "view/ViewHosts.h"
#include "view/ViewImageCommands.h"
#include "view/ViewPrint.h"
#include "win/Profile.h"

using namespace viewcmd;

namespace {
int FixedZoom(int id)
{
    switch (id) {
    case ActualSize:
    case Zoom100:
    case ZoomCtrl1:
        return 100;
    case Zoom150:
        return 150;
    case Zoom200:
        return 200;
    case Zoom300:
        return 300;
    case Zoom400:
        return 400;
    case Zoom75:
        return 75;
    case Zoom50:
    case ZoomCtrl2:
        return 50;
    case ZoomCtrl3:
        return 33;
    case Zoom25:
    case ZoomCtrl4:
        return 25;
    case Zoom20:
    case ZoomCtrl5:
        return 20;
    case Zoom10:
        return 10;
    case FitWidth:
        return -1;
    case FitHeight:
        return -2;
    case FitWindow:
    case BestFit:
    case BestFitCtrl0:
        return -3;
    default:
        return 0;
    }
}

// The translated text with its "%s" filled.
std::wstring Text2(const char* key, const wchar_t* a, const wchar_t* b)
{
    wxString t = wxString::Format("%s: %s%s", wxString(lingrel_string(key)), wxString(a), wxString(b));
    return t.ToStdWstring();
}

bool IsDialogCommand(int id)
{
    switch (id) {
    case Color:
    case Hms:
    case BrightnessContrast:
    case Gamma:
    case PseudoColor:
    case ExtractColor:
    case FilterColor:
    case Rotate90:
    case RotateArbitrary:
    case ImageSize:
    case Curve:
    case Range:
    case Binary:
    case ColorQuantize:
    case Filter:
    case SurfacePlot:
    case Histogram:
    case Profile:
        return true;
    default:
        return false;
    }
}

// A clip of Auto Contrast or Auto Level in 1/10000, read each time the command runs.
double ClipFraction(const wchar_t* name) { return ReadPdSettingsDword(L"Adjust", name, 50) / 10000.0; }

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

CViewImageCommands::CViewImageCommands(CScopeView& view) : m_view(view), m_doc(view.Document()) {}

bool CViewImageCommands::ImageCommandEnabled(int id) const
{
    const bool deep = m_doc.Image() && IsHighBitDepthDib(m_doc.Image());
    const bool process = m_view.CanProcessImage();
    const bool edit = m_view.CanEditImage();
    if (IsDialogCommand(id)) {
        if (!TheViewImageHost->ImageDialogKnows(id)) return false;
        switch (id) {
        case PseudoColor:
            return process && !DibHasColor(m_doc.Image());
        case FilterColor:
        case ColorQuantize:
            return edit;
        case Filter:
            return process && (m_doc.Image()->biBitCount == 8 || m_doc.Image()->biBitCount == 24);
        case SurfacePlot:
        case Histogram:
            return m_view.HasImage() && !deep;
        case Profile:
            return m_view.HasImage();
        default:
            return process;
        }
    }
    switch (id) {
    case AutoContrast:
    case AutoLevel:
    case Rotate180:
    case Rotate270:
        return process;
    case GrayScale:
        return process && DibHasColor(m_doc.Image());
    case Invert:
    case FlipHorizontal:
    case FlipVertical:
        return edit;
    case Crop:
        return process && (m_doc.Flags() & ViewFlagSelection);
    case Resolution:
        return edit;
    case Dpi:
        return edit;
    default:
        return false;
    }
}

void CViewImageCommands::RunImageCommand(int id)
{
    if (!ImageCommandEnabled(id)) return;
    if (id == Crop) {
        CropToSelection();
        return;
    }
    if (id == Resolution) {
        double value = m_doc.Info().resolution;
        if (TheViewDialogHost->ResolutionDialog(&m_view, value)) m_view.SetResolution(value);
        return;
    }
    if (id == Dpi) {
        // The header's field is pixels per metre; the dialog shows dots per inch.
        int dpi = static_cast<int>(std::lround(m_doc.Image()->biXPelsPerMeter * 0.0254));
        const int before = dpi;
        if (!TheViewDialogHost->DpiDialog(&m_view, dpi) || dpi == before) return;
        const LONG ppm = static_cast<LONG>(std::lround(dpi / 0.0254));
        m_doc.Image()->biXPelsPerMeter = ppm;
        m_doc.Image()->biYPelsPerMeter = ppm;
        m_doc.SetModified(true);
        return;
    }
    PictureEdit edit(m_doc);
    if (IsDialogCommand(id)) {
        // The dialog previews on the copy and commits its edit to the document itself.
        TheViewImageHost->ImageDialog(&m_view, id, edit);
        return;
    }
    PackedDibSlot slot = edit.Slot();
    if (!*slot) return;
    std::wstring text;
    int ok = 0;
    switch (id) {
    case AutoContrast:
        ok = DibAutoContrast(*slot, ClipFraction(L"low_contrast"), 1 - ClipFraction(L"high_contrast"));
        text = lingrel_string("ids_pdautocontrast");
        break;
    case AutoLevel:
        ok = DibAutoLevel(*slot, ClipFraction(L"low_level"), 1 - ClipFraction(L"high_level"));
        text = lingrel_string("ids_pdautolevel");
        break;
    case GrayScale:
        ok = DibToGrayscale(slot);
        text = lingrel_string("ids_pdgray");
        break;
    case Invert:
        ok = DibInvert(*slot);
        text = lingrel_string("ids_pdinvert");
        break;
    case FlipHorizontal:
        ok = DibFlipHorizontal(*slot);
        text = lingrel_string("ids_pdfliphorz");
        break;
    case FlipVertical:
        ok = DibFlipVertical(*slot);
        text = lingrel_string("ids_pdflipvert");
        break;
    case Rotate180:
        ok = DibRotate(slot, 3, 180.0f);
        text = Text2("ids_rotate", L"180", lingrel_string("ids_anglesym1"));
        break;
    case Rotate270:
        ok = DibRotate(slot, 3, 270.0f);
        text = Text2("ids_rotate", L"270", lingrel_string("ids_anglesym1"));
        break;
    default:
        break;
    }
    if (ok) edit.Commit(text.c_str());
}

void CViewImageCommands::CropToSelection()
{
    RECT r;
    m_view.Selection().Rect(r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    RECT inclusive{r.left, r.top, r.right - 1, r.bottom - 1};
    m_doc.SetFlags(m_doc.Flags() & ~ViewFlagSelection);
    if (inclusive.left < 0 || inclusive.top < 0) return;
    PackedDib cropped = m_doc.CapturePicture();
    if (!cropped || !DibCrop(&cropped, inclusive)) {
        std::free(cropped);
        return;
    }
    // The step keeps the new origin, so that undo moves the shapes back by the crop.
    const POINT origin{m_doc.CropOrigin().x + inclusive.left, m_doc.CropOrigin().y + inclusive.top};
    DocumentNotifier::Batch batch(m_doc.Changes());
    if (!m_doc.CommitPicture(lingrel_string("ids_pdcrop"), cropped, origin)) return;
    // The shapes may now lie partly outside the picture: the layers count as changed even
    // when the origin stayed.
    m_doc.LayersChanged();
}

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
    if (!wxTheClipboard->Open()) return false;
    auto* data = new wxCustomDataObject(wxDataFormat("image/bmp"));
    data->SetData(file.size(), file.data());
    const bool ok = wxTheClipboard->SetData(data);
    wxTheClipboard->Close();
    return ok;
}

namespace {
bool ShapesMode(const CScopeView* view) { return !AstronomyMode && view->Document().Layers().currentLayer; }
} // namespace

void ShowFilePropertiesDialog(wxWindow* parent, const std::wstring& path, int width, int height, int bits)
{
    wxDialog dialog(parent, wxID_ANY, wxString(lingrel_string("ids_fileproperties")));
    auto* grid = new wxFlexGridSizer(2, 4, 12);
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

PackedDib CViewExport::RenderOverlaysToDib(ConstPackedDib image, const ExportOptions* options)
{
    if (!image) return nullptr;
    PackedDib flat = IsHighBitDepthDib(image) ? PackedDibTo24Bit(image) : nullptr;
    ConstPackedDib source = flat ? flat : image;
    const int w = source->biWidth, h = source->biHeight;
    wxBitmap bitmap(w, h, 24);
    if (!bitmap.IsOk()) {
        std::free(flat);
        return nullptr;
    }
    {
        wxMemoryDC dc(bitmap);
        if (DrawPackedDib(source, dc, RECT{0, 0, w, h}, RECT{0, 0, w, h}) <= 0) {
            std::free(flat);
            return nullptr;
        }
        if (!AstronomyMode && m_doc.Layers().GetShapeCount() > 0 && m_doc.Layers().selection) {
            // The shapes at 1:1 from the image's corner, then the view's zoom again.
            const int ox = m_doc.Layers().selection->originX, oy = m_doc.Layers().selection->originY;
            m_doc.Layers().selection->originX = m_doc.Layers().selection->originY = 0;
            m_doc.Layers().SetZoom(1, 1);
            dc.SetBackgroundMode(wxTRANSPARENT);
            m_doc.Layers().Render(&dc, options ? 1 : 0, options ? options->fontPoints : 0,
                                  options ? options->weight : 0);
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
            BYTE* row = DibStoredRow(out, h - 1 - y);
            for (int x = 0; x < w; ++x, rgb += 3) row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
        }
        out->biXPelsPerMeter = source->biXPelsPerMeter;
        out->biYPelsPerMeter = source->biYPelsPerMeter;
    } else {
        std::free(out);
        out = nullptr;
    }
    std::free(flat);
    return out;
}

PackedDib CViewExport::RenderForExport(ConstPackedDib image, const ExportOptions* options)
{
    ExportOptions chosen;
    if (!options && m_doc.Layers().GetShapeCount() > 0) {
        if (!ChooseExportOptions(&m_view, chosen)) return nullptr;
        options = &chosen;
    }
    return RenderOverlaysToDib(image, options);
}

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
    if (resolutionOut) *resolutionOut = m_doc.Info().resolution;
    return RenderForExport(m_doc.Image(), options);
}

void CViewExport::MergeToImage()
{
    double resolution = 0;
    PackedDib rendered = RenderWithOverlays(&resolution, nullptr);
    if (!rendered) return;
    ImageInfo info = m_doc.Info();
    info.layerData = nullptr;
    info.layerSize = 0;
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

void CScopeView::OnActivated()
{
    SetActiveDocument(&m_doc);
    if (!AstronomyMode) {
        if (m_doc.m_layers.selection) m_doc.m_layers.selection->showHandles = 1;
        // The panes are rebuilt only when another set becomes the active one.
        if (ActiveLayerSet != &m_doc.m_layers) {
            ActiveLayerSet = &m_doc.m_layers;
            RebuildMeasurePanes();
        }
    }
    LiveOverlay = IsLiveMode(m_mode) ? 1 : 0;
    TheViewImageHost->RefreshProfileForView(this);
    if (HasContent()) ShowZoomText();
}

void CScopeView::ShowZoomText()
{
    if (!m_frame || !m_frame->IsActiveChild()) return;
    AppHost& host = *TheAppHost;
    if (IsLiveMode(m_mode))
        host.SetZoomText(LiveGeometry.zoomNumerator, LiveGeometry.zoomDenominator);
    else
        host.SetZoomText(m_zoomNum, m_zoomDen);
}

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
        if (id == ActualSize) {
            // A live picture is at actual size once it has a source to take its size from.
            if (IsLiveMode(m_mode)) return LiveSession() && strovid_fsource(LiveSession());
            return m_doc.m_image && m_zoomNum != m_zoomDen;
        }
        if (id == BestFit) return HasContent();
        return true;
    }
    switch (id) {
    case ShellCommandId(FileSave):
    case ShellCommandId(FileSaveAs):
    case QuickSaveCmd:
        if (IsLiveMode(m_mode)) return m_frame && m_frame->SessionKind() != 0 && m_frame->CanCapture();
        if (id == QuickSaveCmd) return m_doc.CanSave();
        return id == ShellCommandId(FileSave) ? m_doc.CanSaveCommand() : CanSaveAs(*this);
    case SerNextFrame:
        return m_doc.m_ser.handle && m_doc.m_ser.current + 1 < m_doc.m_ser.frameCount;
    case SerPreviousFrame:
        return m_doc.m_ser.handle && m_doc.m_ser.current > 0;
    case ShellCommandId(EditCopy):
        if (ShapesMode(this) && m_doc.m_layers.selection && m_doc.m_layers.selection->GetCount() > 0) return true;
        return HasImage();
    case ShellCommandId(EditCut):
        return ShapesMode(this) && m_doc.m_layers.selection && m_doc.m_layers.selection->GetCount() > 0;
    case ShellCommandId(EditPaste): {
        if (!ShapesMode(this)) return false;
        // Only the measurement shape format is taken here (its reader bounds every record).
        const bool open = wxTheClipboard->IsOpened() || wxTheClipboard->Open();
        const bool has = open && wxTheClipboard->IsSupported(wxDataFormat(ShapeClipboardFormatName));
        if (open) wxTheClipboard->Close();
        return has;
    }
    case ShellCommandId(EditDelete):
        if (m_mode == ViewModeSer) return m_doc.m_ser.handle && m_doc.m_ser.frameCount >= 2;
        return ShapesMode(this) && m_doc.m_layers.selection && m_doc.m_layers.selection->GetCount() > 0;
    case CopyFullPath:
        return !m_doc.m_path.empty();
    case BrowseFolder:
        return !m_doc.m_path.empty() && m_doc.m_hasFileName && !m_doc.m_pathIsUrl &&
               m_doc.m_path.find(L'/') != std::wstring::npos;
    case OpenFolder:
        return !m_doc.m_path.empty() && m_doc.m_hasFileName && !m_doc.m_pathIsUrl &&
               m_doc.m_path.find(L'/') != std::wstring::npos;
    case FileProperties:
        return m_doc.m_hasFileName != 0;
    case LayerNew:
        return !AstronomyMode && m_doc.m_image;
    case LayerRemove:
    case LayerCurrent:
    case LayerShowHide:
        return !AstronomyMode && m_doc.m_layers.GetLayerCount() > 0;
    case LayerRename:
        return !AstronomyMode && m_doc.m_layers.GetLayerCount() > 0 && m_doc.m_layers.currentLayer;
    case MergeToImage:
        return m_doc.m_image && m_doc.m_layers.GetShapeCount() > 0;
    case ExportToExcel:
        return m_doc.m_image && m_doc.m_layers.GetShapeCount() > 0;
    default:
        break;
    }
    if (m_imageCommands.ImageCommandEnabled(id) || IsDialogCommand(id) || id == AutoContrast || id == AutoLevel ||
        id == GrayScale || id == Invert || id == FlipHorizontal || id == FlipVertical || id == Rotate180 ||
        id == Rotate270 || id == Crop || id == Resolution || id == Dpi)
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
        if (checked >= 0) event.Check(checked != 0);
        return;
    }
    bool handled = false;
    const bool enabled = CommandEnabled(event.GetId(), &handled);
    if (!handled) {
        event.Skip();
        return;
    }
    event.Enable(enabled);
    // However its window was closed, the item follows it: a check item left to the toolkit
    // would stay ticked after the first click.
    if (event.GetId() == Profile) event.Check(TheViewImageHost->ProfileWindowShown());
}

bool CScopeView::RunCommand(int id)
{
    // A tool group's button drops its menu, which the toolbar's frame owns; the view rules
    // only whether it is enabled.
    if (CViewTools::IsToolGroup(id)) return false;
    if (m_toolbox.RunInteractionCommand(id) || m_counting.RunCountCommand(id) || m_imageCommands.RunFilterCommand(id) ||
        RunPrintCommand(this, id) || RunExternalCommand(this, id) || RunWordReportCommand(this, id))
        return true;
    bool handled = false;
    const bool enabled = CommandEnabled(id, &handled);
    if (!handled) return false;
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
    case ShellCommandId(FileSave):
    case ShellCommandId(FileSaveAs):
    case QuickSaveCmd:
        if (IsLiveMode(m_mode)) {
            // A source that takes stills for captures answers with the still; else the frame shown.
            const bool quick = id == QuickSaveCmd;
            if (m_frame->TakesStillForCapture())
                m_frame->CaptureStill(quick ? 2 : 1);
            else if (quick)
                CLiveFrameSaving(*this).QuickSaveLiveFrame(nullptr, false);
            else
                CLiveFrameSaving(*this).SaveLiveFrameAs(false);
            return true;
        }
        if (id == ShellCommandId(FileSave))
            m_doc.Save();
        else if (id == QuickSaveCmd)
            m_doc.QuickSave();
        else if (m_doc.m_image)
            m_doc.SaveAs();
        return true;
    case SerNextFrame:
        ShowSerFrame(m_doc.m_ser.current + 1);
        return true;
    case SerPreviousFrame:
        ShowSerFrame(m_doc.m_ser.current - 1);
        return true;
    case ShellCommandId(EditCopy): {
        if (ShapesMode(this) && m_doc.m_layers.selection && m_doc.m_layers.selection->GetCount() > 0) {
            std::vector<Shape*> shapes(m_doc.m_layers.selection->shapes.begin(),
                                       m_doc.m_layers.selection->shapes.end());
            CopyShapesToClipboard(shapes, this);
            return true;
        }
        RECT r{0, 0, m_doc.m_image->biWidth, m_doc.m_image->biHeight};
        if (m_doc.m_flags & ViewFlagSelection) m_selection.Rect(r);
        PdCopyToClipboard(m_doc.m_image, this, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return true;
    }
    case ShellCommandId(EditCut):
        m_doc.m_layers.currentLayer->DeleteSelection(1, 0);
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(EditPaste):
        m_doc.m_layers.currentLayer->PasteFromClipboard();
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(EditDelete):
        if (m_mode == ViewModeSer) {
            if (ui::MessageBoxKey(this, "ids_pddeletesure", MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
            if (!TheViewFileHost->SerDeleteCurrentFrame(&m_doc.m_ser)) return true;
            if (m_frame) m_frame->ShowFrameSlider(m_doc.m_ser.frameCount);
            ShowSerFrame(std::min(m_doc.m_ser.current, m_doc.m_ser.frameCount - 1));
            return true;
        }
        m_doc.m_layers.currentLayer->DeleteSelection(0, 1);
        return true;
    case CopyFullPath:
        CopyTextToClipboard(m_doc.m_path, this);
        return true;
    case BrowseFolder: {
        TheViewImageHost->ShowBrowseFrame(ParentFolder(m_doc.m_path));
        AppHost& host = *TheAppHost;
        if (host.AutoFoldersPane() && host.MainWindow()) ui::Post(host.MainWindow(), ShowPane{22});
        return true;
    }
    case OpenFolder:
        TheViewImageHost->OpenFolder(ParentFolder(m_doc.m_path));
        return true;
    case FileProperties:
        ShowFileProperties(this);
        return true;
    case LayerNew:
    case LayerRemove:
    case LayerCurrent:
    case LayerShowHide:
    case LayerRename: {
        const LayerSetCommand command = id == LayerNew        ? LayerSetCommand::New
                                        : id == LayerRemove   ? LayerSetCommand::Remove
                                        : id == LayerCurrent  ? LayerSetCommand::Current
                                        : id == LayerShowHide ? LayerSetCommand::ShowHide
                                                              : LayerSetCommand::Rename;
        AppHost& host = *TheAppHost;
        wxWindow* owner = host.MainWindow() ? static_cast<wxWindow*>(host.MainWindow()) : this;
        RunLayerSetCommand(&m_doc.m_layers, owner, command);
        return true;
    }
    case MergeToImage:
        CViewExport(*this).MergeToImage();
        return true;
    case ExportToExcel:
        CViewExport(*this).ExportToExcel();
        return true;
    default:
        m_imageCommands.RunImageCommand(id);
        return true;
    }
}

void CScopeView::OnCommand(wxCommandEvent& event)
{
    if (!RunCommand(event.GetId())) event.Skip();
}
