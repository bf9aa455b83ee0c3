/*
 * Drives the capture group: the Snap and Record buttons and the lists for live size, still size
 * and file format. RefreshFromDevice empties and refills the lists according to the kind of
 * session, and OnCameraStateChanged later enables or locks them from the shared state word. Size
 * choices and button clicks are posted to the main frame; only the format is handed to the session
 * and stored in the profile from here. m_stillFlags records where the still list comes from, so it
 * has to be settled before the lists are filled or enabled. m_suppress silences the choice
 * handlers during a refill.
 */
#include "camerapane/CameraPreviewDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/SkinComboBox.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"
#include "zarvix_model_rules.h"

namespace {
constexpr std::uint32_t StateRecording = 0x1;
constexpr std::uint32_t StateStillPending = 0x4;
constexpr std::uint32_t StateAutoCapture = 0x8;
constexpr std::uint32_t StateBroadcasting = 0x10;
// Covers StateRecording (0x1) and StateBroadcasting (0x10) together with the bits 0xe00; while one
// of them is set the live size is locked.
constexpr std::uint32_t StateLiveWork = 0xe11;

// The camera's still interface for the length of one use.
class StillInterface {
public:
    explicit StillInterface(IZarvix* camera)
    {
        // A failed query leaves null, so an object that tests true holds a reference to give back.
        if (camera && camera->QueryInterface(IID_IZarvixStillImage, reinterpret_cast<void**>(&m_still)) < 0)
            m_still = nullptr;
    }
    ~StillInterface()
    {
        if (m_still) m_still->Release();
    }
    // A copy would release the same reference a second time.
    StillInterface(const StillInterface&) = delete;
    StillInterface& operator=(const StillInterface&) = delete;
    IZarvixStillImage* operator->() const { return m_still; }
    explicit operator bool() const { return m_still != nullptr; }
    // Gives 0 without the interface and for a negative result, so a count above 0 also tells the
    // caller that the arrow operator is usable.
    int Count() const { return m_still ? std::max(0, static_cast<int>(m_still->get_StillResolutionNumber())) : 0; }

private:
    IZarvixStillImage* m_still = nullptr;
};

// Reads back the number that AppendWithData stored in the item's pointer. An index out of range,
// such as -1 for no selection, gives 0.
long ItemData(wxControlWithItems* list, int index)
{
    return index >= 0 && index < static_cast<int>(list->GetCount())
               ? static_cast<long>(reinterpret_cast<std::intptr_t>(list->GetClientData(index)))
               : 0;
}

void AppendWithData(wxControlWithItems* list, const wxString& text, long data)
{
    // The untyped pointer only carries the number; the toolkit neither follows nor deletes it.
    list->Append(text, reinterpret_cast<void*>(static_cast<std::intptr_t>(data)));
}

int IndexOfData(wxControlWithItems* list, long data)
{
    for (unsigned i = 0; i < list->GetCount(); ++i)
        if (ItemData(list, static_cast<int>(i)) == data) return static_cast<int>(i);
    return -1;
}

// Accepts the four Bayer orders and YYYY; other raw formats do not get the RAW and RGB48 entries.
bool IsBayerOrMono(std::uint32_t fourcc)
{
    for (const char* n : {"RGGB", "GRBG", "GBRG", "BGGR", "YYYY"})
        if (fourcc == ZarvixFourCC(n[0], n[1], n[2], n[3])) return true;
    return false;
}
} // namespace

// Selects the row that carries the value. If there is none, the caller's value becomes 0 and the
// first row is chosen, so list and value agree only if the first row carries 0, as RGB24 does in
// FillCaptureFormats.
void SelectComboByData(wxControlWithItems* list, int& value)
{
    const int index = IndexOfData(list, value);
    if (index >= 0) {
        list->SetSelection(index);
        return;
    }
    value = 0;
    if (list->GetCount()) list->SetSelection(0);
}

void FillCaptureFormats(wxControlWithItems* list, StrovidSession* session, IZarvix* camera, int& capture)
{
    list->Clear();
    // Without a session the caller's capture value is left alone, so the remembered choice is
    // still there when one opens.
    if (!session) {
        list->Enable(false);
        return;
    }
    list->Enable(true);
    AppendWithData(list, "RGB24", 0);
    bool raw = false, rgb48 = false;
    std::uint32_t fourcc = 0, bits = 0;
    if (camera && camera->get_RawFormat(&fourcc, &bits) >= 0 && IsBayerOrMono(fourcc)) {
        raw = true;
        AppendWithData(list, "RAW", 1);
        // RGB48 is offered only for more than 8 bits: a 12-bit Bayer camera lists three formats,
        // an 8-bit one only RGB24 and RAW.
        if (bits >= 9) {
            rgb48 = true;
            AppendWithData(list, "RGB48", 2);
        }
    }
    // A remembered format this camera cannot deliver falls back to RGB24. Only the caller's
    // variable changes; the profile keeps the stored choice.
    if ((capture == 1 && !raw) || (capture == 2 && !rgb48)) capture = 0;
    SelectComboByData(list, capture);
    // Sends the value even if it did not change, so the session matches what the list shows.
    strovid_put_capture(session, capture);
}

CCameraPreviewDlg::CCameraPreviewDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{IDC_PREVIEW_SNAP, LAYOUT_LEFT_HALF},
                                  {IDC_PREVIEW_RECORD, LAYOUT_RIGHT_HALF},
                                  {IDC_PREVIEW_LIVE, LAYOUT_STRETCH},
                                  {IDC_PREVIEW_STILL, LAYOUT_STRETCH},
                                  {IDC_PREVIEW_FORMAT, LAYOUT_STRETCH}};
    AddLayoutEntries(layout);
}

void CCameraPreviewDlg::BuildControls()
{
    new wxButton(this, IDC_PREVIEW_SNAP, "Snap", TemplatePoint(6, 4), TemplateSize(92, 26));
    new wxButton(this, IDC_PREVIEW_RECORD, "Record", TemplatePoint(102, 4), TemplateSize(92, 26));
    static const struct {
        int label, list;
        const char* text;
    } rows[] = {
        {1144, IDC_PREVIEW_LIVE, "Live:"}, {1148, IDC_PREVIEW_STILL, "Snap:"}, {1153, IDC_PREVIEW_FORMAT, "Format:"}};
    for (int i = 0; i < 3; ++i) {
        // The three rows start at 36, 62 and 88; the label sits 4 lower to line up with the text
        // in its list.
        const int y = 36 + 26 * i;
        new wxStaticText(this, rows[i].label, rows[i].text, TemplatePoint(6, y + 4), TemplateSize(52, 14));
        new CVisualManagerComboBox(this, rows[i].list, TemplatePoint(60, y), TemplateSize(134, 24));
    }
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PostToFrame(PaneCommand{cmd::CaptureImage}); }, IDC_PREVIEW_SNAP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRecord(); }, IDC_PREVIEW_RECORD);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnLiveSelected(); }, IDC_PREVIEW_LIVE);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnStillSelected(); }, IDC_PREVIEW_STILL);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnFormatSelected(); }, IDC_PREVIEW_FORMAT);
}

// Reads the stored format before the base sets up the group, so a list filled during that set-up
// already finds it. A value outside 0 to 2 counts as 0.
void CCameraPreviewDlg::InitGroup(const char* key)
{
    if (Pane()) {
        m_capture = static_cast<int>(Pane()->Profile().GetProfileInt(L"CameraPreview", L"eCapture", 0));
        if (m_capture < 0 || m_capture > 2) m_capture = 0;
    }
    CCameraBaseDlg::InitGroup(key);
}

// The cast holds only for the ids of the three lists; the result is null before BuildControls has
// run.
wxControlWithItems* CCameraPreviewDlg::List(int id) const { return static_cast<wxControlWithItems*>(FindWindow(id)); }

wxString CCameraPreviewDlg::SizeText(int width, int height) const
{
    return wxString::Format("%d %s %d", width, wxString(lingrel_string("ids_mul")), height);
}

template <class Kind> void CCameraPreviewDlg::PostToFrame(Kind message) const
{
    // Without a pane or a main frame the message is dropped.
    if (Pane() && Pane()->MainFrame()) ui::Post(Pane()->MainFrame(), std::move(message));
}

void CCameraPreviewDlg::RefreshFromDevice()
{
    // While this is set the choice handlers return at once, so filling the lists can neither post
    // a size change nor store a format.
    m_suppress = true;
    m_duplicate = false;
    const bool session = *m_session != nullptr;
    EnableDlgItem(this, IDC_PREVIEW_SNAP, session);
    EnableDlgItem(this, IDC_PREVIEW_RECORD, session && *m_sessionKind != SessionKindFile);
    ShowCaptureButtons(IDC_PREVIEW_SNAP, IDC_PREVIEW_RECORD, m_cameraState && (*m_cameraState & StateRecording) != 0);
    // Forgets the old device's flags and remembered still row, which would mean nothing in the new
    // lists.
    m_stillFlags = 0;
    m_stillSelection = -1;
    m_stillFilled = false;
    wxControlWithItems* live = List(IDC_PREVIEW_LIVE);
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);

    IZarvix* cam = NativeCamera();
    if (cam) {
        const StillInterface stillImage(cam);
        const int stills = stillImage.Count();
        if (stills) {
            m_stillFlags |= StillOwnResolutions;
            const ModelRecord& m = *m_model;
            if (m.name && m.previewCount) {
                // Checks the longer of the preview and still tables, held to the size of the
                // array.
                const int n = static_cast<int>(
                    std::min<std::uint32_t>(std::max(m.previewCount, m.stillCount), ZARVIX_MAX_RESOLUTIONS));
                for (int i = 0; i < n && !m_duplicate; ++i)
                    for (int j = i + 1; j < n && !m_duplicate; ++j)
                        m_duplicate = m.resolutions[i].width && m.resolutions[i].width == m.resolutions[j].width &&
                                      m.resolutions[i].height == m.resolutions[j].height;
            }
        }
        // One still size beside several preview sizes gets its own flag, because FillStillList may
        // then list the previews instead.
        if (stills == 1 && cam->get_ResolutionNumber() > 1) m_stillFlags |= StillOneOfManyPreviews;
    }
    // Runs before the live loop: it clears the still list, to which that loop adds rows when no
    // still flag is set.
    FillStillList();

    live->Clear();
    if (cam) {
        const int count = std::max(0, static_cast<int>(cam->get_ResolutionNumber()));
        for (int i = 0; i < count; ++i) {
            int w = 0, h = 0;
            if (cam->get_Resolution(static_cast<unsigned>(i), &w, &h) < 0) continue;
            live->Append(SizeText(w, h));
            // A camera without still sizes of its own snaps what it previews, so both lists show
            // the same rows.
            if (!m_stillFlags) still->Append(SizeText(w, h));
        }
        unsigned index = 0;
        if (cam->get_eSize(&index) >= 0 && index < live->GetCount()) {
            live->SetSelection(static_cast<int>(index));
            if (!m_stillFlags && index < still->GetCount()) still->SetSelection(static_cast<int>(index));
        }
    } else if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane()) {
        const NetCameraCalls& net = Pane()->NetCalls();
        auto handle = static_cast<HQUENNET>(*m_camera);
        std::int32_t cw = 0, ch = 0, w = 0, h = 0;
        // A null call or a failing one counts as no capture size; the still list then repeats the
        // live size and stays disabled below.
        const bool capture = net.getCapSize && net.getCapSize(handle, &cw, &ch) >= 0;
        if (net.getSize && net.getSize(handle, &w, &h) >= 0) {
            live->Append(SizeText(w, h));
            if (capture && cw && ch) {
                m_stillFlags |= StillNetworkCapture;
                still->Append(SizeText(cw, ch));
            } else {
                still->Append(SizeText(w, h));
            }
            live->SetSelection(0);
            still->SetSelection(0);
        }
    } else if (*m_sessionKind == SessionKindDevice && *m_session) {
        FillDeviceLists();
    }

    live->Enable(live->GetCount() > 0);
    // Enabled only where the still size is a choice or a size of its own; otherwise the list just
    // mirrors the live one.
    still->Enable((m_stillFlags & (StillOwnResolutions | StillNetworkCapture)) != 0);
    FillFormatCombo();
    m_suppress = false;
}

void CCameraPreviewDlg::FillDeviceLists()
{
    wxControlWithItems* live = List(IDC_PREVIEW_LIVE);
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);
    StrovidSession* session = *m_session;
    // Each size once, with its packed size as item data.
    auto fill = [&](int (*capability)(HSTROVID, StrovidCapability**),
                    std::initializer_list<wxControlWithItems*> lists) {
        // The library allocates this array, so it is given back after the loop, even when the
        // count is 0.
        StrovidCapability* entries = nullptr;
        const int count = capability(session, &entries);
        for (int i = 0; i < count && entries; ++i) {
            const int w = entries[i].width, h = entries[i].height;
            if (w <= 0 || h <= 0) continue;
            for (wxControlWithItems* list : lists)
                if (IndexOfData(list, PackedSize(w, h)) < 0) AppendWithData(list, SizeText(w, h), PackedSize(w, h));
        }
        if (entries) strovid_free_capability(entries);
    };
    // With a still source the two lists are filled from separate tables; otherwise one table fills
    // both, and the still list follows the video size.
    if (strovid_has_stillimage(session)) {
        m_stillFlags |= StillOwnResolutions;
        fill(&strovid_get_stillimage_capability, {still});
        fill(&strovid_get_capability, {live});
    } else {
        fill(&strovid_get_capability, {live, still});
    }
    SelectDeviceSizes(true);
}

// Marks the sizes the session is running at now. A size that is not in a list, or a failing query,
// leaves that list's selection as it was.
void CCameraPreviewDlg::SelectDeviceSizes(bool stillToo)
{
    wxControlWithItems* live = List(IDC_PREVIEW_LIVE);
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);
    StrovidSession* session = *m_session;
    int w = 0, h = 0;
    if (m_stillFlags & StillOwnResolutions) {
        if (stillToo && strovid_stillimage_size(session, &w, &h)) {
            const int index = IndexOfData(still, PackedSize(w, h));
            if (index >= 0) still->SetSelection(index);
        }
        if (strovid_video_size(session, &w, &h)) {
            const int index = IndexOfData(live, PackedSize(w, h));
            if (index >= 0) live->SetSelection(index);
        }
        return;
    }
    if (strovid_video_size(session, &w, &h)) {
        const int index = IndexOfData(live, PackedSize(w, h));
        if (index >= 0) live->SetSelection(index);
        const int stillIndex = IndexOfData(still, PackedSize(w, h));
        if (stillIndex >= 0) still->SetSelection(stillIndex);
    }
}

// Fills the still list of a native camera and sets the still flags again, as ApplyDefaults calls
// it with the flags cleared. Without still sizes it only leaves the list empty.
void CCameraPreviewDlg::FillStillList()
{
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);
    still->Clear();
    IZarvix* cam = NativeCamera();
    const StillInterface stillImage(cam);
    const int stills = stillImage.Count();
    if (!stills) return;
    m_stillFlags |= StillOwnResolutions;
    if (stills == 1 && cam->get_ResolutionNumber() > 1) m_stillFlags |= StillOneOfManyPreviews;
    // The user's row is restored only in the case of one still size beside many previews, since
    // OnStillSelected keeps it here and does not send it to the camera.
    const bool remembered = (m_stillFlags & StillOneOfManyPreviews) && m_stillFilled;
    int pw = 0, ph = 0, sw = 0, sh = 0;
    // With a preview of 1920 x 1080 and a still size of 4000 x 3000 the preview sizes are listed;
    // when the two are equal, the single still size is.
    if ((m_stillFlags & StillOneOfManyPreviews) && cam->get_Size(&pw, &ph) >= 0 &&
        stillImage->get_StillSize(&sw, &sh) >= 0 && (pw != sw || ph != sh)) {
        // The one still size is the full sensor: offer the preview sizes instead.
        const int count = std::max(0, static_cast<int>(cam->get_ResolutionNumber()));
        for (int i = 0; i < count; ++i) {
            int w = 0, h = 0;
            if (cam->get_Resolution(static_cast<unsigned>(i), &w, &h) >= 0) still->Append(SizeText(w, h));
        }
        const bool valid =
            remembered && m_stillSelection >= 0 && m_stillSelection < static_cast<int>(still->GetCount());
        // A remembered row that no longer exists gives way to the first one.
        if (still->GetCount()) still->SetSelection(valid ? m_stillSelection : 0);
    } else {
        for (int i = 0; i < stills; ++i) {
            int w = 0, h = 0;
            if (stillImage->get_StillResolution(static_cast<unsigned>(i), &w, &h) >= 0) still->Append(SizeText(w, h));
        }
        unsigned index = 0;
        // The remembered row comes first, then the size the camera reports as current.
        if (remembered && m_stillSelection >= 0 && m_stillSelection < static_cast<int>(still->GetCount()))
            still->SetSelection(m_stillSelection);
        else if (stillImage->get_eStillSize(&index) >= 0 && index < still->GetCount())
            still->SetSelection(static_cast<int>(index));
    }
    // Kept for the next refill, which a size change can bring about through OnCameraStateChanged.
    m_stillSelection = still->GetSelection();
    m_stillFilled = true;
}

void CCameraPreviewDlg::FillFormatCombo()
{
    FillCaptureFormats(List(IDC_PREVIEW_FORMAT), *m_session, NativeCamera(), m_capture);
}

void CCameraPreviewDlg::OnLiveSelected()
{
    if (m_suppress) return;
    wxControlWithItems* live = List(IDC_PREVIEW_LIVE);
    const int selection = live->GetSelection();
    if (selection < 0) return;
    if (IZarvix* cam = NativeCamera()) {
        // Posts nothing if the camera already runs at that size; if the size cannot be read, the
        // choice is posted anyway.
        unsigned current = 0;
        if (cam->get_eSize(&current) < 0 || static_cast<int>(current) != selection)
            PostToFrame(ResolutionChanged{static_cast<unsigned>(selection), false});
        // Without still sizes of its own the still list has the same rows, so it moves along.
        if (!(m_stillFlags & StillOwnResolutions)) List(IDC_PREVIEW_STILL)->SetSelection(selection);
    } else if (*m_sessionKind == SessionKindDevice) {
        // A device session has no size index: the message carries the packed size from the item
        // data instead.
        PostToFrame(ResolutionChanged{static_cast<unsigned>(ItemData(live, selection)), false});
    }
}

void CCameraPreviewDlg::OnStillSelected()
{
    if (m_suppress) return;
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);
    const int selection = still->GetSelection();
    if (selection < 0) return;
    if (IZarvix* cam = NativeCamera()) {
        // The rows may be preview sizes here, which the camera would not know as still sizes, so
        // the choice is only remembered.
        if (m_stillFlags & StillOneOfManyPreviews) {
            m_stillSelection = selection;
            m_stillFilled = true;
            return;
        }
        const StillInterface stillImage(cam);
        unsigned current = 0;
        if (!stillImage || stillImage->get_eStillSize(&current) < 0 || static_cast<int>(current) != selection)
            PostToFrame(ResolutionChanged{static_cast<unsigned>(selection), true});
    } else if (*m_sessionKind == SessionKindDevice && (m_stillFlags & StillOwnResolutions)) {
        PostToFrame(ResolutionChanged{static_cast<unsigned>(ItemData(still, selection)), true});
    }
}

void CCameraPreviewDlg::OnFormatSelected()
{
    if (m_suppress) return;
    wxControlWithItems* format = List(IDC_PREVIEW_FORMAT);
    // With nothing selected ItemData gives 0, which is RGB24.
    m_capture = static_cast<int>(ItemData(format, format->GetSelection()));
    if (m_capture < 0 || m_capture > 2) {
        m_capture = 0;
        return;
    }
    // Goes to the session at once only for a native camera; the choice is stored for the other
    // kinds as well.
    if (*m_sessionKind == SessionKindCamera) strovid_put_capture(*m_session, m_capture);
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraPreview", L"eCapture", m_capture);
}

void CCameraPreviewDlg::OnRecord()
{
    // A second click before the recording bit changes would post the command twice. The same
    // command goes out whether or not a recording is running.
    if (m_recordPosted) return;
    m_recordPosted = true;
    PostToFrame(PaneCommand{cmd::StartRecord});
}

// Tells whether a snap would need another resolution than the running video. A still size of 0
// counts as unknown and gives false.
bool CCameraPreviewDlg::NeedsStillResolution() const
{
    const int liveSelection = List(IDC_PREVIEW_LIVE)->GetSelection();
    const int stillSelection = List(IDC_PREVIEW_STILL)->GetSelection();
    if (m_stillFlags & StillOneOfManyPreviews) {
        // A still row after the first settles it at once; with the first row or none, the sizes
        // below decide.
        if (stillSelection > 0) return false;
    } else if (m_duplicate && liveSelection != stillSelection) {
        return true;
    }
    const LiveGeometryRecord& g = LiveGeometry;
    return g.stillWidth && g.stillHeight && (g.stillWidth != g.videoWidth || g.stillHeight != g.videoHeight);
}

// The bits say what changed, while the new state is read from the shared word, so that word must
// be up to date before this is called.
void CCameraPreviewDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    wxControlWithItems* live = List(IDC_PREVIEW_LIVE);
    wxControlWithItems* still = List(IDC_PREVIEW_STILL);
    const int kind = *m_sessionKind;
    // The running size may have changed, so the still rows are rebuilt or the current sizes are
    // marked again.
    if (bits & 2) {
        if (m_stillFlags & StillOneOfManyPreviews) {
            m_suppress = true;
            FillStillList();
            m_suppress = false;
        } else if (kind == SessionKindDevice && *m_session) {
            SelectDeviceSizes(true);
            live->Refresh();
            still->Refresh();
        }
    }
    // This mask is the union of the state bits named at the top; a change of bit 2 alone ends
    // here.
    if (!(bits & 0xe1d)) return;
    const std::uint32_t state = *m_cameraState;
    wxControlWithItems* format = List(IDC_PREVIEW_FORMAT);
    if (*m_session) {
        // Tested first, so a pending still or auto capture locks all three lists even during a
        // recording.
        if (state & (StateStillPending | StateAutoCapture)) {
            live->Enable(false);
            still->Enable(false);
            format->Enable(false);
        } else if (state & StateLiveWork) {
            live->Enable(false);
            // During live work a native camera with its own still sizes can still change the size
            // of the next snap.
            still->Enable(kind == SessionKindCamera && (m_stillFlags & StillOwnResolutions));
            format->Enable(true);
        } else {
            // Back to the rule used at the end of RefreshFromDevice.
            live->Enable(live->GetCount() > 0);
            still->Enable((m_stillFlags & (StillOwnResolutions | StillNetworkCapture)) != 0);
            format->Enable(true);
        }
    }
    // The Record icons follow the recording bit; the guard lasts until it changes.
    if (bits & StateRecording) {
        m_recordPosted = false;
        ShowCaptureButtons(IDC_PREVIEW_SNAP, IDC_PREVIEW_RECORD, (state & StateRecording) != 0);
    }
    // 0x1c is still pending, auto capture and broadcasting. Recording itself is left out, so the
    // button stays usable while a recording runs.
    EnableDlgItem(this, IDC_PREVIEW_RECORD,
                  !(state & 0x1c) && kind != SessionKindNone && kind != SessionKindFile &&
                      kind != SessionKindBroadcast);
    bool snap = true;
    if (state & (StateStillPending | StateAutoCapture))
        snap = false;
    else if (kind == SessionKindDevice && (state & (StateRecording | StateBroadcasting)))
        snap = !NeedsStillResolution();
    EnableDlgItem(this, IDC_PREVIEW_SNAP, snap);
}

// Brings the lists in line after the factory entry has been loaded; for a named set, called with
// false, it changes nothing.
void CCameraPreviewDlg::ApplyDefaults(bool factory)
{
    IZarvix* cam = NativeCamera();
    if (!cam || !factory) return;
    unsigned index = 0;
    if (cam->get_eSize(&index) >= 0 && index < List(IDC_PREVIEW_LIVE)->GetCount())
        List(IDC_PREVIEW_LIVE)->SetSelection(static_cast<int>(index));
    {
        const StillInterface stillImage(cam);
        const int stills = stillImage.Count();
        if (stills) {
            // Replaces the preview index read above. For a camera without still sizes that index
            // stays and selects the same row in the mirrored still list below.
            stillImage->get_eStillSize(&index);
            if (stills < static_cast<int>(cam->get_ResolutionNumber())) {
                // Clearing the flags and the remembered row makes FillStillList decide afresh
                // between the still size and the preview sizes, without an old choice of the user.
                m_stillFlags = 0;
                m_stillSelection = -1;
                m_stillFilled = false;
                m_suppress = true;
                FillStillList();
                m_suppress = false;
            }
        }
    }
    if (index < List(IDC_PREVIEW_STILL)->GetCount()) List(IDC_PREVIEW_STILL)->SetSelection(static_cast<int>(index));
    wxControlWithItems* format = List(IDC_PREVIEW_FORMAT);
    if (format->GetCount()) format->SetSelection(0);
    // The format goes back to RGB24 in the list, the member, the session and the profile together;
    // leaving one out would let the old choice return later.
    m_capture = 0;
    strovid_put_capture(*m_session, 0);
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraPreview", L"eCapture", 0);
}
