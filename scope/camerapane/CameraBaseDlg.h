// The base of every feature group of the camera side bar: the nine places of the pane's
// record, the layout table that follows the pane's width, and the group protocol.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "camerapane/CameraPaneState.h"
#include "ui/Messages.h"
#include "ui/Skin.h"
#include "ui/TypedMessages.h"

class CCameraPane;

enum LayoutAnchor : int {
    LAYOUT_STRETCH = 1,
    LAYOUT_MOVE_RIGHT = 2,
    LAYOUT_CENTRE = 4,
    LAYOUT_LEFT_HALF = 32,
    LAYOUT_RIGHT_HALF = 64,
    LAYOUT_RIGHT_FROM_CENTRE = 128,
    LAYOUT_MOVE_RIGHT_SIZED = 256,
};

struct LayoutEntry {
    int id = 0;
    int anchor = 0;
    wxRect rect; // measured by InitGroup; empty until then or when the control is missing
};

// Group messages; each group's own handlers give them their meaning.
// To a camera group: read the camera's exposure again (own: after the group's own change,
// only its texts follow).
struct CameraDlgRefresh {
    bool own = false;
};
// To a camera group: read the device again (the bit depth or the format changed).
struct CameraDlgUpdate {};

// Places a template position given at 96 DPI on the screen.
wxPoint TemplatePoint(int x, int y);
wxSize TemplateSize(int w, int h);
// A horizontal slider at a template place and width, as tall as the toolkit needs to draw it.
class wxSlider* TemplateSlider(wxWindow* parent, int id, int value, int min, int max, int x, int y, int width);
// A group's slider by id (null when missing) and its position (0 when missing).
wxSlider* SliderOf(const wxWindow* group, int id);
int SliderPosition(const wxWindow* group, int id);
// Widens a label or button to the width of its (translated) text, its right edge at most at
// `rightLimit`; never narrows it. Returns its right edge (one past the last pixel).
int WidenToText(wxWindow* window, int rightLimit);
// A slider and its value text (a signed decimal) take a value.
void ShowSliderValue(wxWindow* group, int slider, int text, int value);
// The one-second poll timer of the groups that follow their device.
constexpr int GroupPollTimer = 1;
// One colour row at a template height: its label, its slider and the value text at the right.
void AddColourRow(wxWindow* parent, int slider, int text, const char* label, int y, int min, int max);

class CCameraBaseDlg : public CVisualManagerDialog, public ui::MessageTarget {
public:
    explicit CCameraBaseDlg(const CameraPanePointers& p);

    // Creates the window below the pane with the template's size (96-DPI pixels) and builds
    // the controls (BuildControls).
    bool CreateGroup(wxWindow* parent, int resource);
    int Resource() const { return m_resource; }

    virtual void InitGroup(const char* key);
    virtual void OnDeviceAttached() {}
    virtual void RefreshFromDevice() {}
    virtual void OnCameraStateChanged(bool, std::uint32_t) {}
    virtual void ApplyDefaults(bool) {}
    virtual void Relayout();
    // Gives each text of the group the room it needs (see the definition); the pane calls it
    // once the group's own set-up is done, and the group after each change of its width.
    void FitTexts();
    // A network camera's parameter changed (the pane routes it to the group that shows it).
    virtual void OnNetworkParamChanged(int, int) {}

    struct Pair {
        int id;
        int anchor;
    };
    void AddLayoutEntries(const Pair* pairs, int count);
    template <std::size_t N> void AddLayoutEntries(const Pair (&pairs)[N])
    {
        AddLayoutEntries(pairs, static_cast<int>(N));
    }
    LayoutEntry FindLayoutEntry(int id) const;
    // The entry itself, for groups that widen a control (null when unknown).
    LayoutEntry* LayoutEntryOf(int id);

    void SetPane(CCameraPane* pane) { m_pane = pane; }
    CCameraPane* Pane() const { return m_pane; }
    bool Initialised() const { return m_initialised; }
    const wxRect& InitialRect() const { return m_initialRect; }

protected:
    // The device of the record, by session kind (null when another kind is attached).
    struct IZarvix* NativeCamera() const;
    // Network parameters: available when the record handles the id (0..31, minimum not
    // above maximum); the calls fail without a network camera or library.
    bool NetParamAvailable(int id) const;
    const NetParamEntry* NetParam(int id) const;
    bool NetGet(int id, int* value) const;
    void NetPut(int id, int value) const;

    // CameraDlgUpdate re-reads the device (groups whose ranges follow the bit depth).
    void RefreshOnDlgUpdate();
    // The Snap and Record buttons of a capture group: Record idle, or recording (then it is
    // the way to stop, and says so in word and picture).
    void ShowCaptureButtons(int snapId, int recordId, bool recording);

    // The template's size in 96-DPI pixels and its controls.
    virtual wxSize TemplateExtent() const = 0;
    virtual void BuildControls() {}

    int* m_sessionKind;
    StrovidSession** m_session;
    void** m_camera;
    std::uint32_t* m_cameraState;
    int* m_colorMode;
    NetCameraInfo* m_netInfo;
    ModelRecord* m_model;
    std::uint32_t* m_attachFlags;
    std::uint8_t* m_formatType;

private:
    void OnSize(wxSizeEvent& event);
    void OnShowWindow(wxShowEvent& event);

    bool m_initialised = false;
    wxRect m_initialRect;
    int m_lastWidth = 0;
    int m_resource = 0;
    std::vector<LayoutEntry> m_layout;
    CCameraPane* m_pane = nullptr;
    // The width each text control had before FitTexts first widened it.
    std::vector<std::pair<wxWindow*, int>> m_textWidths;
    bool m_textsFitted = false;
};

// Binds each slider's drag to `moved`(id) and its release to `released`(id).
template <class Group>
void BindSliderIds(Group* group, std::initializer_list<int> ids, void (Group::*moved)(int),
                   void (Group::*released)(int))
{
    for (int id : ids) {
        group->Bind(
            wxEVT_SLIDER, [group, id, moved](wxCommandEvent&) { (group->*moved)(id); }, id);
        group->Bind(
            wxEVT_SCROLL_THUMBRELEASE,
            [group, id, released](wxScrollEvent& e) {
                e.Skip();
                (group->*released)(id);
            },
            id);
    }
}
