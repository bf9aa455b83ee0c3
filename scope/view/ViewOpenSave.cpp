// Opening a path in a view and the save road of CScopeView.
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasurePanes.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/LyrFile.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UrlDownload.h"
#include "view/ViewFile.h"
#include "win/Heap.h"
#include "win/Profile.h"

namespace {
// The message of a file that could not be read: which file and what kind of file (the
// image-file layer's name of its type when the caller names none), then why.
std::wstring UnreadableFileText(const std::wstring& path, std::wstring kind, const std::wstring& reason)
{
    if (kind.empty())
        if (const GravielFmtInfo* format = Graviel_GetFmtInfo(Graviel_GetExtFmt(path.c_str())))
            kind = wxString(format->shortName).ToStdWstring();
    wxString text = kind.empty() ? FillText("ids_openfilefailed", path) : FillText("ids_openkindfailed", kind, path);
    if (!reason.empty()) text += "\n" + wxString(reason);
    return text.ToStdWstring();
}

void PostClose(CScopeFrame* frame)
{
    if (frame) frame->CallAfter([frame] { frame->Close(true); });
}
} // namespace

// ---------------------------------------------------------------------------------------
// Opening

LRESULT CScopeView::OnViewOpen(const ViewOpen& open)
{
    if (open.path.empty()) return 0;
    return OpenPath(open.path) ? 1 : 0;
}

void CScopeView::AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header)
{
    if (header) {
        m_doc.m_info = ImageInfo{};
        m_doc.m_info.resolution = static_cast<double>(header->biXPelsPerMeter);
    } else if (m_doc.m_lyrKind == 2) {
        m_doc.m_info = ImageInfo{};
    }
    FitInitialZoom(image);
    m_doc.ReplaceImage(image);
    FreeDisplayCache();
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    UpdateLayout(1 | 2);
    if (m_doc.HasProfileShape()) TheViewImageHost->RefreshProfileForView(this);
}

void CScopeView::ShowOpenFailure(const std::wstring& text)
{
    if (!text.empty()) ui::MessageBox(this, wxString(text), wxString(), MB_ICONWARNING);
    PostClose(m_frame);
}

bool CScopeView::OpenPath(const std::wstring& path)
{
    if (path.empty()) return false;
    ResetContent();
    m_doc.m_hasFileName = 1;
    m_doc.m_pathIsUrl = ::PathIsUrl(path) ? 1 : 0;
    m_doc.m_path = path;
    UpdateTitle();
    if (AstronomyMode) {
        if (PathHasExtension(path, L"ser")) {
            const int rc = TheViewFileHost->SerOpen(path.c_str(), &m_doc.m_ser);
            PackedDib frame = rc >= 0 ? TheViewFileHost->SerReadFrame(&m_doc.m_ser, 0) : nullptr;
            if (rc < 0 || !frame) {
                // A header that opened but a frame that cannot be read is a damaged file too.
                const char* why = rc == -3 ? "ids_serunsupported" : rc == -1 ? "ids_serunopened" : "ids_serdamaged";
                ShowOpenFailure(UnreadableFileText(path, L"SER", lingrel_string(why)));
                return false;
            }
            FitInitialZoom(frame);
            m_doc.ReplaceImage(frame);
            DropDisplayCache();
            UpdateLayout(1 | 2);
            m_doc.m_flags |= ViewFlagFromFile;
            if (m_frame) m_frame->ShowFrameSlider(m_doc.m_ser.frameCount);
            if (wxWindow* main = TheAppHost->MainWindow())
                ui::Post(main, FramePosition{static_cast<int>(m_doc.m_ser.current),
                                             static_cast<int>(m_doc.m_ser.frameCount)});
            OpenSuccessTail();
            TellSamplesAboveDepth();
            return true;
        }
        if (PathHasExtension(path, L"fit") || PathHasExtension(path, L"fits")) {
            if (PackedDib image = TheViewFileHost->ReadFitsImage(path.c_str())) {
                FitInitialZoom(image);
                m_doc.ReplaceImage(image);
                DropDisplayCache();
                UpdateLayout(1 | 2);
                m_doc.m_flags |= ViewFlagFromFile;
                OpenSuccessTail();
                return true;
            }
        }
    } else if (PathHasExtension(path, L"lyr")) {
        std::wstring error;
        if (!ReadLyrFile(this, path, error)) {
            // A reader that fails without a reason (nothing to tell) stays silent.
            ShowOpenFailure(error.empty() ? error : UnreadableFileText(path, L"LYR", error));
            return false;
        }
        // The header's field is pixels per metre for every kind, as the image-file layer
        // writes it; the layers' own calibration wins.
        if (m_doc.m_layers.calibration >= 2.220446049250313e-16)
            m_doc.m_info.resolution = m_doc.m_layers.calibration;
        else if (m_doc.m_info.resolution <= 0 && m_doc.m_image && m_doc.m_image->biXPelsPerMeter > 0)
            m_doc.m_info.resolution = static_cast<double>(m_doc.m_image->biXPelsPerMeter);
        // The layers, the rulers and the unit pane take the resolution chosen here, not the
        // one the picture was laid out with before the layers were read.
        UpdateLayout(2);
        OpenSuccessTail();
        return true;
    }
    if (!OpenThroughGraviel(path)) return false;
    OpenSuccessTail();
    return true;
}

bool CScopeView::OpenThroughGraviel(const std::wstring& path)
{
    PackedDib image = nullptr;
    if (m_doc.m_pathIsUrl) {
        UrlDownloadResult download = DownloadUrl(this, path);
        if (download.code != 0) {
            m_doc.m_info = ImageInfo{};
            // A cancelled download says nothing.
            if (download.code != UrlDownloadCancelled)
                ui::MessageBox(this, wxString(download.errorText), wxString(), MB_ICONWARNING);
        } else {
            image = m_doc.ReadImage(download.data);
        }
    } else {
        image = m_doc.ReadImage(path);
    }
    FitInitialZoom(image);
    m_doc.AdoptReadImage(image);
    DropDisplayCache();
    UpdateLayout(1 | 2);
    TheViewImageHost->RefreshProfileForView(this);
    if (!m_doc.m_image) {
        if (m_doc.m_info.errorText[0]) {
            ShowOpenFailure(UnreadableFileText(path, std::wstring(), m_doc.m_info.errorText));
            return false;
        }
        m_doc.m_flags |= ViewFlagFromFile;
        return false;
    }
    m_doc.m_flags |= ViewFlagFromFile;
    return true;
}

void CScopeView::OpenSuccessTail()
{
    if (!m_doc.m_image) return;
    TheAppHost->AddRecentFile(m_doc.m_path);
    m_doc.StartHistory(std::make_unique<PictureStep>(lingrel_string("ids_open"), nullptr, m_doc.CropOrigin()));
    SetActiveDocument(&m_doc);
    m_doc.m_layers.RefreshViews();
    if (ActiveLayerSet != &m_doc.m_layers) {
        ActiveLayerSet = &m_doc.m_layers;
        RebuildMeasurePanes();
    }
}

bool CScopeView::ShowSerFrame(int index)
{
    if (!m_doc.m_ser.handle || index < 0 || index >= m_doc.m_ser.frameCount) return false;
    PackedDib frame = TheViewFileHost->SerReadFrame(&m_doc.m_ser, index);
    if (!frame) return false;
    m_doc.m_ser.current = index;
    m_doc.ReplaceImage(frame);
    DropDisplayCache();
    UpdateLayout(1 | 2);
    if (wxWindow* main = TheAppHost->MainWindow())
        ui::Post(main, FramePosition{static_cast<int>(index), static_cast<int>(m_doc.m_ser.frameCount)});
    TellSamplesAboveDepth();
    return true;
}

void CScopeView::TellSamplesAboveDepth()
{
    if (!m_doc.m_ser.samplesAboveDepth || m_doc.m_ser.aboveDepthTold) return;
    m_doc.m_ser.aboveDepthTold = true;
    wxString text(lingrel_string("ids_serabovedepth"));
    text.Replace("%s", wxString(m_doc.m_path), false);
    ui::MessageBox(this, text, wxString(), MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------
// Saving

bool CScopeView::QuerySaveModified()
{
    if (IsLiveMode(m_mode)) return true;
    const bool image = m_doc.m_flags & ViewFlagModified;
    const bool layers = m_doc.HasLayerChanges();
    if (!image && !layers) return true;
    if (ProcessSaveAnswer == 1 || ProcessSaveAnswer == 4) return m_doc.SaveBeforeClose();
    if (ProcessSaveAnswer != 0) return true;
    if (m_frame) m_frame->Activate();
    const char* key = image && layers ? "ids_saveboth" : image ? "ids_saveimage" : "ids_savelayer";
    const int answer = ui::MessageBoxKey(this, key, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) return m_doc.SaveBeforeClose();
    return true;
}
