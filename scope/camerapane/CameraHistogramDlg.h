// The live histogram group of library cameras: the graph of the processed frames and the
// camera's level range (per channel input range) by dragged lines, typed values, Defaults
// and Auto.
#pragma once

#include <mutex>

#include "camerapane/CameraBaseDlg.h"
#include "ui/HistogramGraph.h"

class CMFCEditWithReturn;
class wxControlWithItems;
namespace win {
class Profile;
}

enum HistogramControl : int {
    IDC_HIST_GRAPH = 1060,
    IDC_HIST_CHANNEL = 1106,
    IDC_HIST_SCALE = 1072,
    IDC_HIST_LEFT = 1039,
    IDC_HIST_RIGHT = 1041,
    IDC_HIST_LEFT_SPIN = 1149,
    IDC_HIST_RIGHT_SPIN = 1167,
    IDC_HIST_DEFAULTS = 1054,
    IDC_HIST_AUTO = 1035,
};

// To the histogram group from the camera's thread: a histogram waits in the hand-over.
struct CameraHistogramReady {};
// To the histogram group from the camera library: the camera's colour balance changed.
struct CameraChromeChanged {};

// The hand-over of histograms from the camera's thread: the lock is held only while the
// 4096 bytes are copied in or out, so the camera never waits for the user-interface thread and
// the reader never sees a histogram in the middle of a write. A new one replaces one that was
// not taken yet.
class HistogramHandOver {
public:
    // True when the reader must be told (nothing was waiting).
    bool Put(const float* grey, const float* red, const float* green, const float* blue);
    bool Take(float out[4][256]);

private:
    std::mutex m_lock;
    float m_slot[4][256] = {};
    bool m_pending = false;
};

class CCameraHistogramDlg : public CCameraBaseDlg, public IHistogramGraph {
public:
    CCameraHistogramDlg(const CameraPanePointers& p, win::Profile* profile);
    ~CCameraHistogramDlg() override;
    void OnDeviceAttached() override;
    void RefreshFromDevice() override;
    void ApplyDefaults(bool) override { RefreshFromDevice(); }
    void OnCameraStateChanged(bool on, std::uint32_t bits) override;
    void RearmHistogram();

    int GetLimits(std::uint16_t low[4], std::uint16_t high[4]) override;
    int SetLimits(std::uint16_t low[4], std::uint16_t high[4]) override;

    CHistogramGraph* Graph() const { return m_graph; }
    // Left (true) or Right typed and entered.
    void OnLevelEntered(bool left);
    void OnChannelChanged();
    void OnScaleChanged();
    // The mode of the last re-arm (-1 before any).
    int ArmedMode() const { return m_armedMode; }
    HistogramHandOver& HandOver() { return m_handOver; }

    static void HistogramCallback(const float* grey, const float* red, const float* green, const float* blue,
                                  void* group);
    static void ChromeCallback(void* groupWindow);

protected:
    wxSize TemplateExtent() const override { return {200, 200}; }
    void BuildControls() override;

private:
    void ReadChrome();
    void FillChannels();
    void RefreshLevels();
    bool Native() const { return NativeCamera() != nullptr; }
    LRESULT OnHistogramReady();

    win::Profile* m_profile;
    CHistogramGraph* m_graph = nullptr;
    wxControlWithItems* m_channel = nullptr;
    wxControlWithItems* m_scale = nullptr;
    HistogramHandOver m_handOver;
    int m_armedMode = -1;
};
