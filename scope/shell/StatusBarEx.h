// The main frame's status bar: a set of panes known by id that changes with the kind of the
// active child frame, a progress bar that a pane can show under its text, a command per
// pane on double-click and a context menu request on right-click.
#pragma once

#include <wx/bitmap.h>
#include <wx/statusbr.h>

#include <functional>
#include <string>
#include <vector>

// One pane of a layout: id and width in pixels (the first pane stretches beyond it).
struct StatusPaneSpec {
    int id;
    int width;
    int icon = 0; // the icon resource before the pane's text, 0 for none
};

// The layout of a status mode (0 idle ... 6 EDF). `measure` gives a text's width in the
// status bar's font, `screenWidth` the width of a maximised window; `unitRule`,
// `calibrationRule` and `temperatureRule` are the widths of the panes with their own rules.
struct StatusLayoutInputs {
    int screenWidth = 1024;
    bool astronomy = false;
    std::function<int(const wxString&)> measure; // per call: the asking bar's font
    int unitRule = 0, calibrationRule = 0, temperatureRule = 0;
};
std::vector<StatusPaneSpec> StatusLayout(int mode, const StatusLayoutInputs& in);

// The command a double-click on a pane runs (0: none).
int StatusPaneDoubleClickCommand(int pane);

// The live stitching quality icon of a tracking state, in the colours the stitching view
// outlines its live frame with: 1 placed (green), 2 uncertain (yellow), 3 lost (red).
wxBitmap StitchQualityIcon(int state);

class CStatusBarEx : public wxStatusBar {
public:
    CStatusBarEx(wxWindow* parent, int id);
    ~CStatusBarEx() override;

    // The first pane stretches over what the others leave unless `stretchFirst` is false.
    void SetPanes(const std::vector<StatusPaneSpec>& panes, bool stretchFirst = true);
    const std::vector<StatusPaneSpec>& Panes() const { return m_panes; }
    int IndexOf(int id) const;
    // Texts by pane id; a pane not in the layout keeps nothing.
    void SetPaneText(int id, const wxString& text);
    wxString PaneText(int id) const;
    // A progress bar (range 100) under a pane's text; a negative percent removes it.
    void SetPaneProgress(int id, int percent);
    // The progress shown in a pane, -1 without a bar.
    int PaneProgress(int id) const;
    // An icon before a pane's text; an invalid bitmap takes it away.
    void SetPaneIcon(int id, const wxBitmap& icon);
    // The icon a pane shows (invalid without one).
    wxBitmap PaneIcon(int id) const;
    // The pane under a point in client coordinates, or 0.
    int PaneAt(const wxPoint& point) const;
    // The right-click road (also for tests): a factory chord opens its dialog, else the
    // owner gets StatusBarMenu with the pane and the point.
    void RightClick(const wxPoint& point, bool factoryChord, bool vendorChord);
    void DoubleClick(const wxPoint& point);
    // What the owner does after the factory dialog (its change bits) and whether the vendor
    // dialog may open (a camera of the camera library is live). Per bar: set by its one owner,
    // the main frame, when it makes the bar.
    std::function<void(int)> onFactoryDone;
    std::function<bool()> cameraLive;

protected:
    // A new text shows with the bar's next paint. The toolkit's own way repaints at once,
    // after a round trip to the display server: with a live view streaming, that wait is what
    // held the view's frames for hundreds of milliseconds each time a pane changed.
    void DoUpdateStatusText(int number) override;

private:
    class ProgressPane;
    class IconPane;
    void PlaceOverlays();
    // The overlay drawn over pane `id`, made when `keep` and missing, dropped when not `keep`
    // (or the pane is not in the layout); null when dropped.
    template <class Pane> Pane* OverlayFor(std::vector<Pane*>& overlays, int id, bool keep);
    void OnSizeEvent(wxSizeEvent& event);
    std::vector<StatusPaneSpec> m_panes;
    std::vector<ProgressPane*> m_progress;
    std::vector<IconPane*> m_icons;
};
