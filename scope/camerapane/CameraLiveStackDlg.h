// Live stacking in astronomy mode: every live frame goes to a stacking engine while "Enable"
// is on, and each stacked image comes back to the capture layer in place of the live picture.
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "camerapane/CameraBaseDlg.h"
#include "camerapane/LiveStackEngine.h"
#include "strovid/Strovid.h"

class CFocusEdit;

enum LiveStackControl : int {
    IDC_LS_ENABLE = 1059,
    IDC_LS_ALIGN = 1066,
    IDC_LS_NUMBER_LABEL = 1177,
    IDC_LS_NUMBER = 1039,
    IDC_LS_NUMBER_SPIN = 1149,
    IDC_LS_MODE_BOX = 1182,
    IDC_LS_ADDITIVE = 1197,
    IDC_LS_AVERAGE = 1207,
    IDC_LS_TYPE_BOX = 1145,
    IDC_LS_PLANET = 1206,
    IDC_LS_DEEPSKY = 1029,
    IDC_LS_INPUT = 1138,
    IDC_LS_OUTPUT = 1336,
    IDC_LS_STATUS = 1141,
};

// To the live-stack group from the stacker: its status changed.
struct LiveStackStatusChanged {};
// Bit of the camera state word while stacking runs.
constexpr std::uint32_t CameraStateLiveStack = 512;

class CCameraLiveStackDlg : public CCameraBaseDlg {
public:
    explicit CCameraLiveStackDlg(const CameraPanePointers& p);
    ~CCameraLiveStackDlg() override;
    void InitGroup(const char* key) override;
    void RefreshFromDevice() override;

    // "Enable" clicked (its check mark has toggled already).
    void OnEnable();
    LRESULT OnEditDone();
    void OnTimer();
    void UpdateStackControls();

    static void OnLiveStackFrame(void* context, const void* pixels, int width, int height, int bits, int stride);
    static int OnLiveStackResult(void* context, int width, int height, int type, int status, const void* pixels);

    std::shared_ptr<LiveStackEngine> Engine() const;
    int InputCount() const { return m_input; }
    int OutputCount() const { return m_output; }
    const StrovidDisplayPair& DisplayPair() const { return m_display; }

protected:
    wxSize TemplateExtent() const override { return {200, 176}; }
    void BuildControls() override;

private:
    bool CameraAttached() const { return *m_session != nullptr; }
    // Ends a running engine: its flags cleared and its worker joined.
    static void Halt(const std::shared_ptr<LiveStackEngine>& engine);
    void Start();
    void Stop(bool tellStrovid);
    void ShowStatus();

    CFocusEdit* m_number = nullptr;
    wxTimer m_timer;
    // The engine reference is read by the frame thread while the user-interface thread may
    // replace it.
    mutable std::mutex m_engineLock;
    std::shared_ptr<LiveStackEngine> m_engine;
    // One lock around the display pair: a result shows its image only while the pair is set,
    // and no call starts once a stop has cleared it.
    std::mutex m_displayLock;
    StrovidDisplayPair m_display{nullptr, nullptr};
    std::atomic<const char*> m_lastStatus{nullptr};
    std::atomic<int> m_input{0}, m_output{0};
};
