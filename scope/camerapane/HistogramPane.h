// The astronomy mode's live histogram pane: the counts of every processed frame of a library
// camera at the camera's full sample depth (256 to 65536 bins per channel), with a vertical
// toolbar for pause and the linear or logarithmic scale.
#pragma once

#include <wx/control.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/AppMessages.h"
#include "ui/Messages.h"
#include "view/CameraSideBar.h"

struct IZarvix;
namespace win {
class Profile;
}

// Histogram code: bits 0-4 log2 of the bin count, bit 15 one (grey) channel.
constexpr std::uint32_t LiveHistogramGrey = 0x8000;
// The bin count of a code, 0 for a depth outside 8..16 bits (such a histogram is dropped: no
// camera of ours delivers it, and its size would be unbounded).
unsigned LiveHistogramBins(std::uint32_t code);
// The bytes of a histogram block of the code (0 when the depth is dropped).
std::size_t LiveHistogramBytes(std::uint32_t code);

// One histogram on its way from the camera thread to the pane: a vector a channel (the unused
// ones empty), so that the control takes them as they are instead of copying them once more.
struct LiveHistogramCounts {
    std::vector<std::uint32_t> channels[3];
};

// Gives a histogram block back to the callback, which copies the next histogram into it.
struct KeepHistogramSpare {
    void operator()(LiveHistogramCounts* block) const;
};

// To the histogram pane from the camera thread: a new histogram (null: empty the control) and
// its code. The pane takes the counts over; the block goes back to the callback with the
// message, delivered or not.
struct LiveHistogram {
    std::unique_ptr<LiveHistogramCounts, KeepHistogramSpare> counts;
    std::uint32_t code = 0;
};

// The camera library's live-histogram callback (camera thread): copies the counts into a
// LiveHistogramCounts and posts it to the pane window as LiveHistogram.
void LiveHistogramCallback(const std::uint32_t* counts, std::uint32_t code, void* paneWindow);

class CHistogramCtrl : public wxControl {
public:
    CHistogramCtrl(wxWindow* parent, int id, bool linear);

    // Null: the histogram is emptied. A block of a dropped depth changes nothing (false).
    bool SetData(const void* block, std::uint32_t code);
    // The counts of a LiveHistogramCallback, taken over: the control's former ones go back in it.
    void TakeData(LiveHistogramCounts& counts);
    // The tick values of the axis under a histogram of n bins.
    static std::vector<unsigned> AxisTicks(unsigned n);
    // The picture of the client area; an invalid bitmap when the area is too short for the
    // label band (nothing is drawn then).
    wxBitmap Render(const wxSize& size) const;

    std::vector<std::uint32_t> channels[3];
    bool linear;
    int textBand = 0;

protected:
    wxSize DoGetBestSize() const override { return {300, 120}; }
};

class CHistogramPaneToolBar : public wxToolBar {
public:
    CHistogramPaneToolBar(wxWindow* parent, int id);
};

class CHistogramPane : public wxPanel, public ui::MessageTarget, public LiveHistogramSink {
public:
    CHistogramPane(wxWindow* parent, int id, win::Profile& profile);
    ~CHistogramPane() override;

    // The session that became current (camera object of a library camera, or null; its kind).
    void AttachCamera(void* camera, int kind) override;
    void SetPaused(bool paused);
    void SetLinear(bool linear);
    bool Paused() const { return m_paused; }
    bool Shown() const { return m_shown; }
    CHistogramCtrl* Control() const { return m_control; }
    CHistogramPaneToolBar* ToolBar() const { return m_toolBar; }
    void AdjustLayout();

private:
    void ApplyCallback();
    void SyncTools();
    void OnLiveHistogram(const LiveHistogram& histogram);

    win::Profile& m_profile;
    CHistogramCtrl* m_control = nullptr;
    CHistogramPaneToolBar* m_toolBar = nullptr;
    IZarvix* m_camera = nullptr;
    int m_kind = 0;
    bool m_shown = false;
    bool m_paused = false;
};
