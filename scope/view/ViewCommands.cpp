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
#include "ui/MessageBox.h"
#include "view/FilePropertiesDialog.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/PdViewAccess.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoHistory.h"
#include "view/ViewCommands.h"
#include "view/ViewExternal.h"
#include "view/ViewHosts.h"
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
} // namespace

bool CScopeView::ImageCommandEnabled(int id) const
{
    const bool deep = m_image && IsHighBitDepthDib(m_image);
    const bool process = CanProcessImage();
    const bool edit = CanEditImage();
    if (IsDialogCommand(id)) {
        if (!TheViewImageHost->ImageDialogKnows(id)) return false;
        switch (id) {
        case PseudoColor:
            return process && !DibHasColor(m_image);
        case FilterColor:
        case ColorQuantize:
            return edit;
        case Filter:
            return process && (m_image->biBitCount == 8 || m_image->biBitCount == 24);
        case SurfacePlot:
        case Histogram:
            return HasImage() && !deep;
        case Profile:
            return HasImage();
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
        return process && DibHasColor(m_image);
    case Invert:
    case FlipHorizontal:
    case FlipVertical:
        return edit;
    case Crop:
        return process && (m_flags & ViewFlagSelection);
    case Resolution:
        return edit;
    case Dpi:
        return edit;
    default:
        return false;
    }
}

void CScopeView::RunImageCommand(int id)
{
    if (!ImageCommandEnabled(id)) return;
    if (id == Crop) {
        CropToSelection();
        return;
    }
    if (id == Resolution) {
        double value = m_info.resolution;
        if (TheViewDialogHost->ResolutionDialog(this, value)) SetResolution(value);
        return;
    }
    if (id == Dpi) {
        // The header's field is pixels per metre; the dialog shows dots per inch.
        int dpi = static_cast<int>(std::lround(m_image->biXPelsPerMeter * 0.0254));
        const int before = dpi;
        if (!TheViewDialogHost->DpiDialog(this, dpi) || dpi == before) return;
        const LONG ppm = static_cast<LONG>(std::lround(dpi / 0.0254));
        m_image->biXPelsPerMeter = ppm;
        m_image->biYPelsPerMeter = ppm;
        SetModified(true);
        return;
    }
    UndoEnsureInitialImage(this, m_image);
    std::wstring text;
    bool layout = false;
    int ok = 0;
    if (IsDialogCommand(id)) {
        ok = TheViewImageHost->ImageDialog(this, id) ? 1 : 0;
        layout = id == Rotate90 || id == RotateArbitrary || id == ImageSize;
    } else {
        switch (id) {
        case AutoContrast:
            ok = DibAutoContrast(m_image, ClipFraction(L"low_contrast"), 1 - ClipFraction(L"high_contrast"));
            text = lingrel_string("ids_pdautocontrast");
            break;
        case AutoLevel:
            ok = DibAutoLevel(m_image, ClipFraction(L"low_level"), 1 - ClipFraction(L"high_level"));
            text = lingrel_string("ids_pdautolevel");
            break;
        case GrayScale:
            ok = DibToGrayscale(&m_image);
            text = lingrel_string("ids_pdgray");
            break;
        case Invert:
            ok = DibInvert(m_image);
            text = lingrel_string("ids_pdinvert");
            break;
        case FlipHorizontal:
            ok = DibFlipHorizontal(m_image);
            text = lingrel_string("ids_pdfliphorz");
            break;
        case FlipVertical:
            ok = DibFlipVertical(m_image);
            text = lingrel_string("ids_pdflipvert");
            break;
        case Rotate180:
            ok = DibRotate(&m_image, 3, 180.0f);
            text = Text2("ids_rotate", L"180", lingrel_string("ids_anglesym1"));
            layout = true;
            break;
        case Rotate270:
            ok = DibRotate(&m_image, 3, 270.0f);
            text = Text2("ids_rotate", L"270", lingrel_string("ids_anglesym1"));
            layout = true;
            break;
        default:
            break;
        }
        if (ok) UndoPushImage(this, text.c_str(), m_image);
    }
    if (!ok) return;
    FreeDisplayCache();
    if (layout) UpdateLayout(1 | 2);
    SetModified(true);
    Refresh();
    if (HasProfileShape()) TheViewImageHost->RefreshProfileForView(this);
}

void CScopeView::CropToSelection()
{
    RECT r;
    GetSelectionRect(r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    RECT inclusive{r.left, r.top, r.right - 1, r.bottom - 1};
    m_flags &= ~ViewFlagSelection;
    if (inclusive.left < 0 || inclusive.top < 0) return;
    UndoEnsureInitialImage(this, m_image);
    if (!DibCrop(&m_image, inclusive)) return;
    UndoPushImage(this, lingrel_string("ids_pdcrop"), m_image);
    m_cropOrigin.x += inclusive.left;
    m_cropOrigin.y += inclusive.top;
    if (TheUndoHistory)
        if (UndoEntry* e = TheUndoHistory->Find(this))
            if (!e->steps.empty()) {
                e->steps.back().xOffset = m_cropOrigin.x;
                e->steps.back().yOffset = m_cropOrigin.y;
            }
    FreeDisplayCache();
    UpdateLayout(1 | 2);
    if (!AstronomyMode) m_layers.OffsetAll(inclusive.left, inclusive.top); // moves the shapes back by the crop
    SetModified(true);
    const bool was = m_flags & ViewFlagLayersChanged;
    m_flags |= ViewFlagLayersChanged;
    if (!was) UpdateTitle();
    TheViewImageHost->RefreshProfileForView(this);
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
bool ShapesMode(const CScopeView* view) { return !AstronomyMode && view->Layers().currentLayer; }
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
    const PackedDib image = view->Image();
    ShowFilePropertiesDialog(view, view->Path(), image ? image->biWidth : 0, image ? image->biHeight : 0,
                             image ? image->biBitCount : 0);
}
} // namespace

void AppendLinePixels(std::vector<POINT>& out, POINT from, POINT to)
{
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    POINT p = from;
    while (p.x != to.x || p.y != to.y) {
        if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
        const int e2 = 2 * error;
        if (e2 >= dy) error += dy, p.x += sx;
        if (e2 <= dx) error += dx, p.y += sy;
    }
}

int CScopeView::GetProfileSamples(std::vector<ProfileSample>& out) const
{
    out.clear();
    if (!HasProfileShape() || !m_image) return 0;
    ShapeInfo info{};
    m_layers.selection->shapes.front()->GetInfo(&info);
    std::vector<POINT> path;
    if (info.kind == 2) {
        std::int32_t ints[4];
        std::memcpy(ints, &info.geometry, sizeof ints);
        AppendLinePixels(path, POINT{ints[0], ints[1]}, POINT{ints[2], ints[3]});
    } else {
        const POINT* pts = info.geometry.poly.points;
        const int n = info.geometry.poly.count;
        for (int i = 0; i + 1 < n; ++i) AppendLinePixels(path, pts[i], pts[i + 1]);
        if (info.kind == 6 && n > 1) AppendLinePixels(path, pts[n - 1], pts[0]);
    }
    if (path.size() < 2) return 0;
    const PackedDib dib = m_image;
    const bool deep = IsHighBitDepthDib(dib);
    for (const POINT& p : path) {
        if (p.x < 0 || p.y < 0 || p.x >= dib->biWidth || p.y >= dib->biHeight) continue;
        const BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - p.y);
        ProfileSample s{};
        if (deep) {
            const auto* v = reinterpret_cast<const std::uint16_t*>(row) + 3 * p.x;
            s = ProfileSample{v[2], v[1], v[0]};
        } else if (dib->biBitCount == 24 || dib->biBitCount == 32) {
            const BYTE* v = row + (dib->biBitCount / 8) * p.x;
            s = ProfileSample{v[2], v[1], v[0]};
        } else {
            // Palette images: the entry of the pixel, read from the block's own table.
            const int bits = dib->biBitCount;
            const int index = bits == 8   ? row[p.x]
                              : bits == 4 ? (row[p.x / 2] >> (p.x % 2 ? 0 : 4)) & 0x0F
                                          : (row[p.x / 8] >> (7 - p.x % 8)) & 1;
            if (index >= DibColorCount(dib)) continue;
            const RGBQUAD q = DibColorTable(dib)[index];
            s = ProfileSample{q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        out.push_back(s);
    }
    if (out.empty()) return 0;
    return deep ? static_cast<int>(DibChannelMax(dib->biBitCount)) : 255;
}

PackedDib CScopeView::RenderOverlaysToDib(ConstPackedDib image, const ExportOptions* options)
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
        if (!AstronomyMode && m_layers.GetShapeCount() > 0 && m_layers.selection) {
            // The shapes at 1:1 from the image's corner, then the view's zoom again.
            const int ox = m_layers.selection->originX, oy = m_layers.selection->originY;
            m_layers.selection->originX = m_layers.selection->originY = 0;
            m_layers.SetZoom(1, 1);
            dc.SetBackgroundMode(wxTRANSPARENT);
            m_layers.Render(&dc, options ? 1 : 0, options ? options->fontPoints : 0, options ? options->weight : 0);
            m_layers.selection->originX = ox;
            m_layers.selection->originY = oy;
            m_layers.SetZoom(m_zoomNum, m_zoomDen);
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

PackedDib CScopeView::RenderForExport(ConstPackedDib image, const ExportOptions* options)
{
    ExportOptions chosen;
    if (!options && m_layers.GetShapeCount() > 0) {
        if (!ChooseExportOptions(this, chosen)) return nullptr;
        options = &chosen;
    }
    return RenderOverlaysToDib(image, options);
}

bool CScopeView::ChooseExportOptions(wxWindow* parent, ExportOptions& chosen)
{
    const win::Profile& p = TheAppHost->Profile();
    chosen.fontPoints = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"FontSize", 12));
    chosen.weight = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"FontWeight", 0));
    const bool ask = p.GetProfileInt(L"ExportOptions", L"ShowDlg", 1) != 0;
    return !ask || TheViewDialogHost->ExportOptionsDialog(parent, chosen.fontPoints, chosen.weight);
}

PackedDib CScopeView::RenderWithOverlays(double* resolutionOut, const ExportOptions* options)
{
    if (!m_image) return nullptr;
    if (resolutionOut) *resolutionOut = m_info.resolution;
    return RenderForExport(m_image, options);
}

void CScopeView::OnMergeToImage()
{
    double resolution = 0;
    PackedDib rendered = RenderWithOverlays(&resolution, nullptr);
    if (!rendered) return;
    ImageInfo info = m_info;
    info.layerData = nullptr;
    info.layerSize = 0;
    OpenImageWindow(rendered, resolution, &info, m_creator);
}

void CScopeView::OnExportToExcel()
{
    PackedDib rendered = RenderWithOverlays(nullptr, nullptr);
    if (!rendered) return;
    {
        wxBusyCursor busy;
        m_layers.ExportCurrentLayerToExcel(rendered);
    }
    std::free(rendered);
}

void CScopeView::OnActivated()
{
    UndoClearList();
    UndoSetCurrentView(this);
    UndoShowView(this);
    if (!AstronomyMode) {
        if (m_layers.selection) m_layers.selection->showHandles = 1;
        // The panes are rebuilt only when another set becomes the active one.
        if (ActiveLayerSet != &m_layers) {
            ActiveLayerSet = &m_layers;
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
    if (InteractionCommandState(id, interaction, checked)) return interaction;
    if (CountCommandState(id, interaction, checked) || FilterCommandState(id, interaction) ||
        PrintCommandState(this, id, interaction) || ExternalCommandState(this, id, interaction) ||
        WordReportCommandState(this, id, interaction))
        return interaction;
    const int zoom = FixedZoom(id);
    if (zoom != 0) {
        if (id == ActualSize) return m_image && m_zoomNum != m_zoomDen;
        if (id == BestFit) return HasContent();
        return true;
    }
    switch (id) {
    case ShellCommandId(FileSave):
    case ShellCommandId(FileSaveAs):
    case QuickSaveCmd:
        if (IsLiveMode(m_mode)) return m_frame && m_frame->SessionKind() != 0 && m_frame->CanCapture();
        if (id == QuickSaveCmd) return CanSave();
        return id == ShellCommandId(FileSave) ? CanSaveCommand() : CanSaveAsCommand();
    case SerNextFrame:
        return m_ser.handle && m_ser.current + 1 < m_ser.frameCount;
    case SerPreviousFrame:
        return m_ser.handle && m_ser.current > 0;
    case ShellCommandId(EditCopy):
        if (ShapesMode(this) && m_layers.selection && m_layers.selection->GetCount() > 0) return true;
        return HasImage();
    case ShellCommandId(EditCut):
        return ShapesMode(this) && m_layers.selection && m_layers.selection->GetCount() > 0;
    case ShellCommandId(EditPaste): {
        if (!ShapesMode(this)) return false;
        // Only the measurement shape format is taken here (its reader bounds every record).
        const bool open = wxTheClipboard->IsOpened() || wxTheClipboard->Open();
        const bool has = open && wxTheClipboard->IsSupported(wxDataFormat(ShapeClipboardFormatName));
        if (open) wxTheClipboard->Close();
        return has;
    }
    case ShellCommandId(EditDelete):
        if (m_mode == ViewModeSer) return m_ser.handle && m_ser.frameCount >= 2;
        return ShapesMode(this) && m_layers.selection && m_layers.selection->GetCount() > 0;
    case CopyFullPath:
        return !m_path.empty();
    case BrowseFolder:
        return !m_path.empty() && m_hasFileName && !m_pathIsUrl && m_path.find(L'/') != std::wstring::npos;
    case OpenFolder:
        return !m_path.empty() && m_hasFileName && !m_pathIsUrl && m_path.find(L'/') != std::wstring::npos;
    case FileProperties:
        return m_hasFileName != 0;
    case LayerNew:
        return !AstronomyMode && m_image;
    case LayerRemove:
    case LayerCurrent:
    case LayerShowHide:
        return !AstronomyMode && m_layers.GetLayerCount() > 0;
    case LayerRename:
        return !AstronomyMode && m_layers.GetLayerCount() > 0 && m_layers.currentLayer;
    case MergeToImage:
        return m_image && m_layers.GetShapeCount() > 0;
    case ExportToExcel:
        return m_image && m_layers.GetShapeCount() > 0;
    default:
        break;
    }
    if (ImageCommandEnabled(id) || IsDialogCommand(id) || id == AutoContrast || id == AutoLevel || id == GrayScale ||
        id == Invert || id == FlipHorizontal || id == FlipVertical || id == Rotate180 || id == Rotate270 ||
        id == Crop || id == Resolution || id == Dpi)
        return ImageCommandEnabled(id);
    *handled = false;
    return false;
}

void CScopeView::OnUpdateCommand(wxUpdateUIEvent& event)
{
    bool interaction = false;
    int checked = -1;
    if (InteractionCommandState(event.GetId(), interaction, checked) ||
        CountCommandState(event.GetId(), interaction, checked)) {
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
}

bool CScopeView::RunCommand(int id)
{
    if (RunInteractionCommand(id) || RunCountCommand(id) || RunFilterCommand(id) || RunPrintCommand(this, id) ||
        RunExternalCommand(this, id) || RunWordReportCommand(this, id))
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
                QuickSaveLiveFrame(nullptr, false);
            else
                SaveLiveFrameAs(false);
            return true;
        }
        if (id == ShellCommandId(FileSave))
            Save();
        else if (id == QuickSaveCmd)
            QuickSave();
        else if (m_image)
            SaveAs();
        return true;
    case SerNextFrame:
        ShowSerFrame(m_ser.current + 1);
        return true;
    case SerPreviousFrame:
        ShowSerFrame(m_ser.current - 1);
        return true;
    case ShellCommandId(EditCopy): {
        if (ShapesMode(this) && m_layers.selection && m_layers.selection->GetCount() > 0) {
            std::vector<Shape*> shapes(m_layers.selection->shapes.begin(), m_layers.selection->shapes.end());
            CopyShapesToClipboard(shapes, this);
            return true;
        }
        RECT r{0, 0, m_image->biWidth, m_image->biHeight};
        if (m_flags & ViewFlagSelection) GetSelectionRect(r);
        PdCopyToClipboard(m_image, this, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return true;
    }
    case ShellCommandId(EditCut):
        m_layers.currentLayer->DeleteSelection(1, 0);
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(EditPaste):
        m_layers.currentLayer->PasteFromClipboard();
        TheViewImageHost->RefreshProfileForView(this);
        return true;
    case ShellCommandId(EditDelete):
        if (m_mode == ViewModeSer) {
            if (ui::MessageBoxKey(this, "ids_pddeletesure", MB_YESNO | MB_ICONQUESTION) != IDYES) return true;
            if (!TheViewFileHost->SerDeleteCurrentFrame(&m_ser)) return true;
            if (m_frame) m_frame->ShowFrameSlider(m_ser.frameCount);
            ShowSerFrame(std::min(m_ser.current, m_ser.frameCount - 1));
            return true;
        }
        m_layers.currentLayer->DeleteSelection(0, 1);
        return true;
    case CopyFullPath:
        CopyTextToClipboard(m_path, this);
        return true;
    case BrowseFolder: {
        TheViewImageHost->ShowBrowseFrame(ParentFolder(m_path));
        AppHost& host = *TheAppHost;
        if (host.AutoFoldersPane() && host.MainWindow()) ui::Post(host.MainWindow(), ShowPane{22});
        return true;
    }
    case OpenFolder:
        wxLaunchDefaultApplication(wxString(ParentFolder(m_path)));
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
        RunLayerSetCommand(&m_layers, owner, command);
        return true;
    }
    case MergeToImage:
        OnMergeToImage();
        return true;
    case ExportToExcel:
        OnExportToExcel();
        return true;
    default:
        RunImageCommand(id);
        return true;
    }
}

void CScopeView::OnCommand(wxCommandEvent& event)
{
    if (!RunCommand(event.GetId())) event.Skip();
}
