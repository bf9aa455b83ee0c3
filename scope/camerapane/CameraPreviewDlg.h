// The capture group at the top of the camera side bar: Snap and Record, the live and the still
// resolution and the capture format.
#pragma once

#include "camerapane/CameraBaseDlg.h"

class wxControlWithItems;
struct IZarvix;

enum PreviewControl : int {
    IDC_PREVIEW_SNAP = 1092,
    IDC_PREVIEW_RECORD = 1101,
    IDC_PREVIEW_LIVE = 1143,
    IDC_PREVIEW_STILL = 1147,
    IDC_PREVIEW_FORMAT = 1152,
};

// Still flags of the preview group.
constexpr int StillOwnResolutions = 1;
constexpr int StillOneOfManyPreviews = 2;
constexpr int StillNetworkCapture = 4;

// Selects the first entry whose item data is `value`; when none is, `value` becomes 0 and the
// first entry is selected.
void SelectComboByData(wxControlWithItems* list, int& value);
// Fills a capture-format list (RGB24, and RAW and RGB48 as the native camera's raw format
// allows), mends a capture format the device cannot give, selects it and hands it to the
// capture layer. Without a session the list is disabled.
void FillCaptureFormats(wxControlWithItems* list, StrovidSession* session, IZarvix* camera, int& capture);
// Item data of a device size: width in the low and height in the high 16 bits.
inline long PackedSize(int width, int height)
{
    return static_cast<long>((static_cast<unsigned>(width) & 0xFFFF) |
                             ((static_cast<unsigned>(height) & 0xFFFF) << 16));
}

class CCameraPreviewDlg : public CCameraBaseDlg {
public:
    explicit CCameraPreviewDlg(const CameraPanePointers& p);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;

    // Whether a still capture needs a separate still frame rather than the live one.
    bool NeedsStillResolution() const;
    void FillFormatCombo();
    int Capture() const { return m_capture; }
    int StillFlags() const { return m_stillFlags; }
    bool DuplicateResolutions() const { return m_duplicate; }

protected:
    wxSize TemplateExtent() const override { return {200, 112}; }
    void BuildControls() override;

private:
    void FillStillList();
    void FillDeviceLists();
    void SelectDeviceSizes(bool stillToo);
    void OnLiveSelected();
    void OnStillSelected();
    void OnFormatSelected();
    void OnRecord();
    template <class Kind> void PostToFrame(Kind message) const;
    wxControlWithItems* List(int id) const;
    wxString SizeText(int width, int height) const;

    int m_stillFlags = 0;
    int m_stillSelection = -1;
    bool m_stillFilled = false;
    bool m_duplicate = false;
    bool m_suppress = false;
    bool m_recordPosted = false;
    int m_capture = 0;
};
