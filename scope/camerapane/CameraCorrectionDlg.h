// Dark-field and flat-field correction groups: one body, told apart by a small table (camera
// option, profile section, control ids, file type and the camera's one-push and file calls).
#pragma once

#include <string>

#include "camerapane/CameraBaseDlg.h"
#include "win/HostRef.h"

// The file dialogs of the correction groups' Import and Export: the chosen path, or empty on
// Cancel. The program's is the toolkit's file chooser; tests answer in place of a user.
class CorrectionFileChooser {
public:
    virtual ~CorrectionFileChooser() = default;
    virtual std::wstring ChooseFile(wxWindow* parent, bool save, const std::wstring& filter) = 0;
};

extern win::HostRef<CorrectionFileChooser> TheCorrectionFileChooser;
// Puts the toolkit's file chooser in place (start-up, once).
void InstallCorrectionFileChooser();

enum CorrectionControl : int {
    IDC_DFC_ENABLE = 1450,
    IDC_DFC_CAPTURE = 1092,
    IDC_FFC_ENABLE = 1494,
    IDC_FFC_CAPTURE = 1570,
    IDC_CORR_QUANTITY_LABEL = 1177,
    IDC_CORR_QUANTITY = 1039,
    IDC_CORR_SPIN = 1149,
    IDC_CORR_PROGRESS = 1141,
    IDC_CORR_TEXT = 1104,
    IDC_CORR_IMPORT = 1101,
    IDC_CORR_EXPORT = 1131,
};

struct CorrectionKind {
    unsigned option;        // camera option: 29 dark, 27 flat
    const wchar_t* section; // profile section of "Num"
    int enableId, captureId;
    const char* text;      // instructions
    const wchar_t* filter; // the camera's file type
    HRESULT (IZarvix::*onePush)();
    HRESULT (IZarvix::*exportFile)(const char*);
    HRESULT (IZarvix::*importFile)(const char*);
    bool strovid; // other devices through the capture layer (dark field only)
};

// The stored frame count as the group shows it: 0 gives 1, above 99 (read unsigned) 99.
int CorrectionQuantity(std::uint32_t stored);

class CCameraCorrectionDlg : public CCameraBaseDlg {
public:
    CCameraCorrectionDlg(const CameraPanePointers& p, const CorrectionKind& kind);
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void ApplyDefaults(bool factory) override;
    // The camera's correction state (native sessions), from the camera's events.
    void RefreshState();
    // The capture layer's progress of a dark field (total 0: finished).
    void OnCorrectionProgress(unsigned done, unsigned total, bool hasData);

    void OnEnable();
    void OnCapture();
    void OnImport();
    void OnExport();

protected:
    wxSize TemplateExtent() const override { return {200, 128}; }
    void BuildControls() override;

private:
    bool ThroughStrovid() const { return m_kind.strovid && !NativeCamera() && *m_session; }
    std::wstring ChooseFile(bool save);
    void ShowQuantity(int n);
    const CorrectionKind& m_kind;
};

class CCameraDfcDlg : public CCameraCorrectionDlg {
public:
    explicit CCameraDfcDlg(const CameraPanePointers& p);
};

class CCameraFfcDlg : public CCameraCorrectionDlg {
public:
    explicit CCameraFfcDlg(const CameraPanePointers& p);
};
