// "Image Stacking": all frames of a video file, each registered onto the first, summed into
// three per-channel planes; the owner divides them by the frame count for a low-noise
// picture. The network-camera library decodes the file and pushes the frames on its thread.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quennet/Quennet.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"

class wxGauge;

// The five video functions of the network-camera library the dialog uses.
struct QuennetVideoFunctions {
    decltype(&Quennet_Open) Open = nullptr;
    decltype(&Quennet_get_Duration) GetDuration = nullptr;
    decltype(&Quennet_StartPushMode) StartPushMode = nullptr;
    decltype(&Quennet_get_Pos) GetPos = nullptr;
    decltype(&Quennet_Stop) Stop = nullptr;
};

// To the stacking dialog itself: 0 start, 1 failed, 2 end, 3 a frame was added.
struct StackingState {
    int state = 0;
};

class CStackingDlg : public wxDialog, public ui::MessageTarget {
public:
    CStackingDlg(wxWindow* parent, const QuennetVideoFunctions& video);
    ~CStackingDlg() override;

    // IDOK when the file was stacked from at least two frames, else IDCANCEL.
    int DoModal();
    // Cancel (the button, Escape): the decoder is stopped and the dialog ends with IDCANCEL.
    void OnCancel();
    // The frames' sums as the owner's picture takes them: three planes of width x height,
    // rows top-down, [0] the third byte's sums, [2] the first's. False before two frames.
    bool TakeSums(int& width, int& height, int& frames, std::vector<std::uint64_t> sums[3]) const;
    // IDOK or IDCANCEL once the dialog ended, 0 before.
    int Result() const { return m_result; }

    std::wstring path;
    HQUENNET decoder = nullptr;
    std::vector<BYTE> referenceFrame;
    std::vector<BYTE> workFrame;
    std::vector<std::int32_t> sumThird, sumSecond, sumFirst;
    QuennetBitmapInfoHeader frameHeader{};
    std::int32_t frameCount = 0;
    // Frames left out because no motion a camera makes brings them onto the first.
    std::int32_t skippedCount = 0;
    std::int32_t duration = 100;
    bool finished = false;
    wxGauge* progress = nullptr;

private:
    static void FrameCallback(const void* pixels, const QuennetBitmapInfoHeader* header, void* context);
    void OnFrame(const BYTE* pixels, const QuennetBitmapInfoHeader* header);
    void AddFrame(const BYTE* pixels);
    void OnStackingState(const StackingState& message);
    void Start();
    void StopDecoder();
    void End(int result);

    QuennetVideoFunctions m_video;
    int m_result = 0;
};

// The dialog over a video, as the main frame's Image Stacking runs it: true with the sums
// (see TakeSums) when at least two frames were stacked.
bool RunStackingDialog(wxWindow* parent, const QuennetVideoFunctions& video, const std::wstring& path, int& width,
                       int& height, int& frames, std::vector<std::uint64_t> sums[3]);
