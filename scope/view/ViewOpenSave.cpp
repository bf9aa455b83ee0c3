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

// The close is queued rather than done at once, so the frame and its view are not torn down while
// one of the view's own methods is still on the stack. Close(true) tells the close handler that it
// may not veto. A null frame is skipped.
void PostClose(CScopeFrame* frame)
{
    if (frame) frame->CallAfter([frame] { frame->Close(true); });
}
} // namespace

// ---------------------------------------------------------------------------------------
// Opening

LRESULT CScopeView::OnViewOpen(const ViewOpen& open)
{
    // An empty path and a failed open both answer 0, so the sender cannot tell them apart.
    if (open.path.empty()) return 0;
    return OpenPath(open.path) ? 1 : 0;
}

void CScopeView::AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header)
{
    // A header clears the old info and supplies the resolution. Without one, only kind 2 clears
    // the info; for other kinds it stays as it was.
    if (header) {
        m_doc.Info() = ImageInfo{};
        m_doc.Info().resolution = static_cast<double>(header->biXPelsPerMeter);
    } else if (m_doc.LyrKind() == 2) {
        m_doc.Info() = ImageInfo{};
    }
    FitInitialZoom(image);
    m_doc.ReplaceImage(image);
    FreeDisplayCache();
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    UpdateLayout(1 | 2);
    if (m_doc.HasProfileShape()) TheViewImageHost->RefreshProfileForView(this);
}

// Shows the text, if there is one, and then queues the close of the frame, so the box is answered
// before the window goes. An empty text closes the frame without a word.
void CScopeView::ShowOpenFailure(const std::wstring& text)
{
    if (!text.empty()) ui::MessageBox(this, wxString(text), wxString(), MB_ICONWARNING);
    PostClose(m_frame);
}

// Picks the reader by extension and mode: .ser, .fit and .fits have their own readers only in
// AstronomyMode, .lyr only outside it, and everything else goes to OpenThroughGraviel. For .lyr a
// positive layer calibration sets the resolution; with calibration 0, resolution 0 and 3780 in the
// picture's header, it becomes 3780. True means that OpenSuccessTail has run.
bool CScopeView::OpenPath(const std::wstring& path)
{
    if (path.empty()) return false;
    ResetContent();
    m_doc.SetFile(path, ::PathIsUrl(path));
    UpdateTitle();
    if (AstronomyMode) {
        if (PathHasExtension(path, L"ser")) {
            const int rc = TheViewFileHost->SerOpen(path.c_str(), &m_doc.Ser());
            PackedDib frame = rc >= 0 ? TheViewFileHost->SerReadFrame(&m_doc.Ser(), 0) : nullptr;
            // For example, rc -3 gives the "unsupported" text and -1 the "unopened" one; any other
            // negative code, or rc 0 with a null frame, gives "damaged".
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
            m_doc.SetFlags(m_doc.Flags() | ViewFlagFromFile);
            if (m_frame) m_frame->ShowFrameSlider(m_doc.Ser().frameCount);
            if (wxWindow* main = TheAppHost->MainWindow())
                ui::Post(main, FramePosition{static_cast<int>(m_doc.Ser().current),
                                             static_cast<int>(m_doc.Ser().frameCount)});
            // The tail comes before the depth warning because that box waits for the user, and by
            // then the document should already be active and have its history.
            OpenSuccessTail();
            TellSamplesAboveDepth();
            return true;
        }
        if (PathHasExtension(path, L"fit") || PathHasExtension(path, L"fits")) {
            // A null result is not reported here: control leaves the mode branches and the general
            // reader below tries the same file.
            if (PackedDib image = TheViewFileHost->ReadFitsImage(path.c_str())) {
                FitInitialZoom(image);
                m_doc.ReplaceImage(image);
                DropDisplayCache();
                UpdateLayout(1 | 2);
                m_doc.SetFlags(m_doc.Flags() | ViewFlagFromFile);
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
        if (m_doc.Layers().calibration >= 2.220446049250313e-16)
            m_doc.Info().resolution = m_doc.Layers().calibration;
        else if (m_doc.Info().resolution <= 0 && m_doc.Image() && m_doc.Image()->biXPelsPerMeter > 0)
            m_doc.Info().resolution = static_cast<double>(m_doc.Image()->biXPelsPerMeter);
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

// Returns true only with a picture in the document. Without one, an error text in Info() is shown
// and the frame closes; with no error text the result is still false, but the frame stays open.
bool CScopeView::OpenThroughGraviel(const std::wstring& path)
{
    PackedDib image = nullptr;
    if (m_doc.PathIsUrl()) {
        UrlDownloadResult download = DownloadUrl(this, path);
        if (download.code != 0) {
            // Clearing the info drops any error text from an earlier read, which the check after
            // the layout would otherwise report for this download.
            m_doc.Info() = ImageInfo{};
            // A cancelled download says nothing.
            if (download.code != UrlDownloadCancelled)
                ui::MessageBox(this, wxString(download.errorText), wxString(), MB_ICONWARNING);
        } else {
            image = m_doc.ReadImage(download.data);
        }
    } else {
        image = m_doc.ReadImage(path);
    }
    // The image may be null here. A failed read or download still passes through adoption and
    // layout, and only then is the document asked whether it has a picture.
    FitInitialZoom(image);
    m_doc.AdoptReadImage(image);
    DropDisplayCache();
    UpdateLayout(1 | 2);
    TheViewImageHost->RefreshProfileForView(this);
    if (!m_doc.Image()) {
        if (m_doc.Info().errorText[0]) {
            ShowOpenFailure(UnreadableFileText(path, std::wstring(), m_doc.Info().errorText));
            return false;
        }
        m_doc.SetFlags(m_doc.Flags() | ViewFlagFromFile);
        return false;
    }
    m_doc.SetFlags(m_doc.Flags() | ViewFlagFromFile);
    return true;
}

void CScopeView::OpenSuccessTail()
{
    // A .lyr file can be read successfully and leave no picture; then nothing is recorded or
    // activated, though OpenPath still returns true.
    if (!m_doc.Image()) return;
    TheAppHost->AddRecentFile(m_doc.Path());
    m_doc.StartHistory(std::make_unique<PictureStep>(lingrel_string("ids_open"), nullptr, m_doc.CropOrigin()));
    SetActiveDocument(&m_doc);
    m_doc.Layers().RefreshViews();
    // The sets are compared by address, so the panes are rebuilt only when the active set changes
    // to another object.
    if (ActiveLayerSet != &m_doc.Layers()) {
        ActiveLayerSet = &m_doc.Layers();
        RebuildMeasurePanes();
    }
}

// The index counts from 0: with 10 frames, 0 to 9 are accepted and 10 is refused. A frame that
// cannot be read returns false before anything is changed, so the old picture and position stay.
bool CScopeView::ShowSerFrame(int index)
{
    if (!m_doc.Ser().handle || index < 0 || index >= m_doc.Ser().frameCount) return false;
    PackedDib frame = TheViewFileHost->SerReadFrame(&m_doc.Ser(), index);
    if (!frame) return false;
    m_doc.Ser().current = index;
    m_doc.ReplaceImage(frame);
    DropDisplayCache();
    UpdateLayout(1 | 2);
    if (wxWindow* main = TheAppHost->MainWindow())
        ui::Post(main, FramePosition{static_cast<int>(index), static_cast<int>(m_doc.Ser().frameCount)});
    TellSamplesAboveDepth();
    return true;
}

void CScopeView::TellSamplesAboveDepth()
{
    if (!m_doc.Ser().samplesAboveDepth || m_doc.Ser().aboveDepthTold) return;
    // Marked before the box opens, because the box runs its own event loop and a frame change
    // during it could come back here and warn twice.
    m_doc.Ser().aboveDepthTold = true;
    wxString text(lingrel_string("ids_serabovedepth"));
    // Only the first %s is replaced, as plain text and not through a format call, so percent signs
    // in the path do no harm.
    text.Replace("%s", wxString(m_doc.Path()), false);
    ui::MessageBox(this, text, wxString(), MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------
// Saving

bool CScopeView::QuerySaveModified()
{
    // True lets the caller go on and false stops it. Live modes are never asked about.
    if (IsLiveMode(m_mode)) return true;
    const bool image = m_doc.Flags() & ViewFlagModified;
    const bool layers = m_doc.HasLayerChanges();
    if (!image && !layers) return true;
    // A nonzero ProcessSaveAnswer settles the matter without a question: 1 and 4 save, any other
    // value goes on without saving. Only 0 reaches the box below.
    if (ProcessSaveAnswer == 1 || ProcessSaveAnswer == 4) return m_doc.SaveBeforeClose();
    if (ProcessSaveAnswer != 0) return true;
    if (m_frame) m_frame->Activate();
    const char* key = image && layers ? "ids_saveboth" : image ? "ids_saveimage" : "ids_savelayer";
    const int answer = ui::MessageBoxKey(this, key, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    // The save's own result is passed on, so a save that returns false stops the caller just as
    // Cancel does. The No answer falls through to true and leaves the changes unsaved.
    if (answer == IDYES) return m_doc.SaveBeforeClose();
    return true;
}
