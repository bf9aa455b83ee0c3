/*
 * Sums the frames of a video file, aligned to its first frame, for later averaging. DoModal posts
 * the start message, whose handler opens the decoder; the decoder then pushes frames into OnFrame,
 * which adds them up and posts a StackingState per step. The dialog's handler moves the gauge,
 * reports failures and ends the dialog, stopping the decoder first. After OK the totals are
 * fetched with TakeSums. The path, the counters and the duration must be set before DoModal.
 */
#include "compose/StackingDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <cstring>
#include <new>

#include "app/AppMessages.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/MessageBox.h"

namespace {

enum : int { StateStart = 0, StateFailed = 1, StateEnd = 2, StateFrame = 3 };

std::size_t FrameStride(const QuennetBitmapInfoHeader& h)
{
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // gives 16 bytes for 15 bytes of pixels.
    return (static_cast<std::size_t>(h.biBitCount) * static_cast<std::size_t>(h.biWidth) + 31) / 32 * 4;
}

} // namespace

CStackingDlg::CStackingDlg(wxWindow* parent, const QuennetVideoFunctions& video)
    : wxDialog(parent, 1273, "Image Stacking"), ui::MessageTarget(this), m_video(video)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    progress = new wxGauge(this, 1169, 100, wxDefaultPosition, FromDIP(wxSize(320, -1)));
    sizer->Add(progress, 0, wxEXPAND | wxALL, FromDIP(12));
    sizer->Add(new wxButton(this, wxID_CANCEL), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    SetSizerAndFit(sizer);
    // Turns off the built-in Escape handling, so the key reaches OnCancel through the hook below
    // and the decoder is stopped before the dialog ends.
    SetEscapeId(wxID_NONE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else
            event.Skip();
    });
    ui::BindMessage<StackingState>(this, [this](const StackingState& message) { OnStackingState(message); });
    lingrel_dialog(this, "IDD_STACKING");
}

// The decoder holds a pointer to this dialog as its callback context, so it is stopped before the
// members go.
CStackingDlg::~CStackingDlg() { StopDecoder(); }

int CStackingDlg::DoModal()
{
    m_result = 0;
    // Posted ahead of ShowModal so that it is handled inside the modal loop, where End can close
    // the dialog.
    ui::Post(this, StackingState{StateStart});
    ShowModal();
    return m_result ? m_result : IDCANCEL;
}

void CStackingDlg::End(int result)
{
    // The first result counts. A cancel during the failure message, for instance, is followed by a
    // second OnCancel, which changes nothing.
    if (m_result) return;
    m_result = result;
    if (IsModal()) EndModal(result == IDOK ? wxID_OK : wxID_CANCEL);
}

void CStackingDlg::StopDecoder()
{
    if (!decoder) return;
    if (m_video.Stop) m_video.Stop(decoder);
    decoder = nullptr;
}

void CStackingDlg::OnCancel()
{
    StopDecoder();
    End(IDCANCEL);
}

void CStackingDlg::Start()
{
    const std::string name = "*" + std::string(wxString(path).utf8_str());
    decoder = m_video.Open ? m_video.Open(name.c_str()) : nullptr;
    if (decoder) {
        std::int32_t length = 0;
        // An unknown or non-positive length leaves the preset duration in place, so the division
        // for the gauge has a non-zero divisor.
        if (m_video.GetDuration && m_video.GetDuration(decoder, &length) >= 0 && length > 0) duration = length;
        // When push mode does not start, the decoder stays open until the failure message is
        // handled, where StopDecoder closes it.
        if (m_video.StartPushMode && m_video.StartPushMode(decoder, &FrameCallback, nullptr, this) >= 0) return;
    }
    ui::Post(this, StackingState{StateFailed});
}

void CStackingDlg::FrameCallback(const void* pixels, const QuennetBitmapInfoHeader* header, void* context)
{
    static_cast<CStackingDlg*>(context)->OnFrame(static_cast<const BYTE*>(pixels), header);
}

void CStackingDlg::OnFrame(const BYTE* pixels, const QuennetBitmapInfoHeader* header)
{
    // A call without pixels or header marks the end of the stream.
    if (!pixels || !header) {
        ui::Post(this, StackingState{StateEnd});
        return;
    }
    // The sums are laid out for the first frame: a frame of another format or size, or with
    // top-down rows, is left out.
    const bool usable = header->biBitCount == 24 && header->biWidth > 0 && header->biHeight > 0 &&
                        (referenceFrame.empty() ||
                         (header->biWidth == frameHeader.biWidth && header->biHeight == frameHeader.biHeight));
    if (!usable) return;
    const std::size_t bytes = FrameStride(*header) * static_cast<std::size_t>(header->biHeight);
    if (referenceFrame.empty()) {
        const std::size_t pixelsCount = static_cast<std::size_t>(header->biWidth) * header->biHeight;
        try {
            // A non-empty reference frame means that the sums exist. When memory runs out it is
            // cleared again, so that a half-made set of buffers is not taken for a complete one.
            referenceFrame.assign(pixels, pixels + bytes);
            workFrame.resize(bytes);
            sumFirst.assign(pixelsCount, 0);
            sumSecond.assign(pixelsCount, 0);
            sumThird.assign(pixelsCount, 0);
        } catch (const std::bad_alloc&) {
            referenceFrame.clear();
            ui::Post(this, StackingState{StateFailed});
            return;
        }
        // Must precede AddFrame, which takes the width, height and stride from this header.
        frameHeader = *header;
        AddFrame(referenceFrame.data());
    } else {
        // Alignment gets a working copy, since the decoder's pixels are read-only here. The
        // comparison is always with the first frame, so small errors do not add up along the
        // video.
        std::memcpy(workFrame.data(), pixels, bytes);
        frameHeader = *header;
        if (IpexAlignVideoFrame(workFrame.data(), referenceFrame.data(), header->biWidth, header->biHeight) >= 0)
            AddFrame(workFrame.data());
        else
            ++skippedCount;
    }
    // Posted for a skipped frame too, so the gauge keeps moving.
    ui::Post(this, StackingState{StateFrame});
}

void CStackingDlg::AddFrame(const BYTE* pixels)
{
    ++frameCount;
    const int width = frameHeader.biWidth;
    const std::size_t stride = FrameStride(frameHeader);
    for (int row = 0; row < frameHeader.biHeight; ++row) {
        const BYTE* p = pixels + stride * static_cast<std::size_t>(row);
        const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x, p += 3) {
            // A signed 32-bit sum has room for 8,421,504 frames of value 255.
            sumFirst[base + x] += p[0];
            sumSecond[base + x] += p[1];
            sumThird[base + x] += p[2];
        }
    }
}

void CStackingDlg::OnStackingState(const StackingState& message)
{
    switch (message.state) {
    case StateStart:
        Start();
        break;
    case StateFailed: {
        // The text is shown with the path after it, never used as a format.
        const std::wstring text =
            CheckedFormatString("ids_videofilestartfail", L"", L"The video source cannot be started:");
        // Stopped before the message box opens, so no frames are pushed while the user reads it.
        StopDecoder();
        ui::MessageBox(this, wxString(text) + "\n" + wxString(path), wxString(), MB_ICONWARNING);
        OnCancel();
        break;
    }
    case StateEnd:
        // A repeated end message must not show the failure text or end the dialog a second time.
        if (finished) break;
        finished = true;
        StopDecoder();
        // One frame is no stack; skipped frames are not in this count.
        if (frameCount < 2) {
            ui::MessageBoxKey(this, "ids_stackingfail", MB_ICONWARNING);
            End(IDCANCEL);
        } else {
            End(IDOK);
        }
        break;
    case StateFrame:
        // Frame messages still queued after the stop find no decoder and are ignored.
        if (decoder && m_video.GetPos) {
            std::int32_t position = 0;
            if (m_video.GetPos(decoder, &position) >= 0) {
                // Position 1500 of 6000 shows 25. The product is formed in 64 bits because a
                // position above 21,474,836 times 100 would overflow 32. Values outside 0 to 100,
                // as with an unknown duration, show a full gauge.
                const long long value = static_cast<long long>(position) * 100 / duration;
                progress->SetValue(value < 0 || value > 100 ? 100 : static_cast<int>(value));
            }
        }
        break;
    default:
        break;
    }
}

bool CStackingDlg::TakeSums(int& width, int& height, int& frames, std::vector<std::uint64_t> sums[3]) const
{
    if (frameCount < 2 || sumFirst.empty()) return false;
    width = frameHeader.biWidth;
    height = frameHeader.biHeight;
    frames = frameCount;
    // The planes come out in reverse byte order: sums[0] receives the third byte of the pixels and
    // sums[2] the first.
    const std::vector<std::int32_t>* planes[3] = {&sumThird, &sumSecond, &sumFirst};
    const std::size_t w = static_cast<std::size_t>(width);
    for (int c = 0; c < 3; ++c) {
        sums[c].resize(w * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            // The sums are stored bottom row first and handed over top row first: with a height of
            // 4, output row 0 reads stored row 3.
            const std::size_t from = static_cast<std::size_t>(height - 1 - y) * w;
            for (std::size_t x = 0; x < w; ++x)
                sums[c][static_cast<std::size_t>(y) * w + x] = static_cast<std::uint32_t>((*planes[c])[from + x]);
        }
    }
    return true;
}

bool RunStackingDialog(wxWindow* parent, const QuennetVideoFunctions& video, const std::wstring& path, int& width,
                       int& height, int& frames, std::vector<std::uint64_t> sums[3])
{
    CStackingDlg dialog(parent, video);
    dialog.path = path;
    dialog.frameCount = 0;
    dialog.duration = 100;
    dialog.finished = false;
    // On a cancel or failure the caller's output arguments stay untouched.
    if (dialog.DoModal() != IDOK) return false;
    return dialog.TakeSums(width, height, frames, sums);
}
