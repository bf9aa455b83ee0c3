// Mouse and keys of the view: who gets a click, what a move does while an action runs, and
// how the button-up (or a cancel) ends it; the keys that nudge, scroll and zoom.
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/Tool.h"
#include "quennet/Quennet.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "view/CameraSideBar.h"
#include "view/LiveGeometry.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewCounting.h"
#include "view/ViewHosts.h"
#include "win/Heap.h"

#include <X11/keysym.h>

namespace {
// On a camera that takes a region, the live selection is the region the ROI group's size
// readout and Apply stand for: the readout follows every change of it.
void ShowLiveRoiSize(int mode)
{
    if (IsLiveMode(mode) && LiveGeometry.roiSupported) TheCameraSideBar->ShowActiveRoiSize();
}

// Packs the buttons and modifiers of an event into the MK_ bits that the handlers and drawing
// tools test, so they need no wx types.
UINT MouseFlags(const wxMouseState& e)
{
    UINT f = 0;
    if (e.LeftIsDown()) f |= MK_LBUTTON;
    if (e.RightIsDown()) f |= MK_RBUTTON;
    if (e.ShiftDown()) f |= MK_SHIFT;
    if (e.ControlDown()) f |= MK_CONTROL;
    return f;
}

// wx key codes to the virtual keys the view and the tools know; 0 for others.
UINT VirtualKey(int code)
{
    switch (code) {
    case WXK_SHIFT:
        return VK_SHIFT;
    case WXK_CONTROL:
        return VK_CONTROL;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        return VK_LEFT;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        return VK_UP;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        return VK_RIGHT;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        return VK_DOWN;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        return VK_DELETE;
    case WXK_PAGEUP:
        // The bare numbers from here on are the same ones OnKeyDown switches on; a change to one
        // side needs the same change on the other.
        return 33;
    case WXK_PAGEDOWN:
        return 34;
    case WXK_END:
        return 35;
    case WXK_HOME:
        return 36;
    case WXK_NUMPAD_MULTIPLY:
        return 106;
    case WXK_NUMPAD_ADD:
        return 107;
    case WXK_NUMPAD_SUBTRACT:
        return 109;
    case WXK_NUMPAD_DIVIDE:
        return 111;
    case '=':
        return 187;
    case '-':
        return 189;
    default:
        // Digits and capital letters have the same value in both sets, so they pass unchanged.
        // Anything else becomes 0, which the key-down handler leaves to wx.
        if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return static_cast<UINT>(code);
        return 0;
    }
}

// Asks the shared key state and not an event. While Ctrl or Shift itself is going down or up this
// state may lag behind, so OnKeyDown adds the key in hand and OnKeyUp takes it out.
bool CtrlDown() { return TheKeyState->IsDown(VK_CONTROL); }
bool ShiftDown() { return TheKeyState->IsDown(VK_SHIFT); }

// The drag-out data of a live view: the frame's token and the still request.
class ViewDragData : public wxCustomDataObject {
public:
    ViewDragData(std::int32_t frame, std::int32_t still) : wxCustomDataObject(wxDataFormat(ViewDragFormatName))
    {
        // The payload is two 32-bit integers, the frame's token and then 1 for a still or 0 for
        // none. The receiver has to read them in this order. SetData copies them, so the local
        // array may go.
        const std::int32_t data[2] = {frame, still};
        SetData(sizeof data, data);
    }
    static constexpr const char* ViewDragFormatName = "{C78DE6ED-FB98-41ee-B8B9-6B88E12B65FD}";
};

// Both calls run a nested event loop and return only when the menu is closed or the drop has
// ended. Other events can reach the view meanwhile, so callers settle their own state first.
class ToolkitModalLoops final : public ViewModalLoops {
public:
    void PopupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) override { window->PopupMenu(menu, at); }
    void DragOut(CScopeView* view, bool live, bool still) override
    {
        if (live) {
            CScopeFrame* frame = view->Frame();
            // A view without a frame sends token 0.
            ViewDragData data(static_cast<std::int32_t>(frame ? frame->DragToken() : 0), still ? 1 : 0);
            wxDropSource source(data, view);
            // DoDragDrop returns after the drop, so the data and the source can live on the stack.
            source.DoDragDrop(wxDrag_AllowMove);
        } else if (view->Document().Image()) {
            // image/bmp is a BMP file: its header, then the packed image.
            const std::vector<std::uint8_t> file = BmpFileBytes(view->Document().Image());
            wxCustomDataObject data(wxDataFormat("image/bmp"));
            data.SetData(file.size(), file.data());
            wxDropSource source(data, view);
            source.DoDragDrop(wxDrag_AllowMove);
        }
    }
} toolkitModalLoops;
} // namespace

// Being constant-initialised, the reference already points at the toolkit's loops before any
// dynamic initialiser runs.
constinit win::HostRef<ViewModalLoops> TheViewModalLoops("ViewModalLoops", &toolkitModalLoops);

// Translates wx events into the view's own handlers, which work with client points, MK_ flags and
// virtual keys. A press arms an action in m_ia, moves feed it, and EndMouseAction ends it, with
// commit true on the button-up and false when the capture is lost.
void CScopeView::BindInteraction()
{
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        // Focus comes first, so the keys that nudge, scroll and zoom reach this view after a
        // click.
        SetFocus();
        OnLButtonDown(MouseFlags(e), POINT{e.GetX(), e.GetY()});
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { EndMouseAction(true, e.GetX(), e.GetY()); });
    // The drawing tools' share of a double click (the polygon ends on it); full screen's own
    // handler sees it too.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        if (HasContent() && m_toolbox.ToolState() == 2 && !AstronomyMode)
            if (CTool* tool = GetToolForNumber(ToolNumber))
                tool->OnLButtonDblClk(this, m_doc.Layers(), MouseFlags(e), POINT{e.GetX(), e.GetY()});
        e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMouseMove(MouseFlags(e), POINT{e.GetX(), e.GetY()}); });
    // A pointer that left the window reads no pixel.
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        // A point far outside the picture, so the read-out finds no pixel and clears its text.
        // Half of INT_MIN leaves room to subtract offsets without overflow. In state 6 the pipette
        // writes the pane itself and its last value stays.
        if (m_toolbox.ToolState() != 6) ShowPointerReadout(POINT{INT_MIN / 2, INT_MIN / 2});
        e.Skip();
    });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        const POINT p{e.GetX(), e.GetY()};
        // Decided at the press and kept for the release, because the press can end the half-drawn
        // shape that the decision depends on.
        m_ia.menuOnRightUp = m_toolbox.RightClickOpensMenu();
        // A press on a selected shape does not reach the tool, so the selection is still there for
        // the menu to act on.
        if (m_ia.menuOnRightUp && m_toolbox.RightClickOnSelection(p)) return;
        OnRButtonDown(MouseFlags(e), p);
    });
    Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
        OnRButtonUp(MouseFlags(e), POINT{e.GetX(), e.GetY()});
        if (m_ia.menuOnRightUp) {
            // Cleared before the menu opens, since the menu runs its own event loop and the flag
            // must not serve a second release.
            m_ia.menuOnRightUp = false;
            m_toolbox.ShowContextMenu(e.GetPosition());
            return;
        }
        e.Skip();
    });
    // The keyboard's menu key; the mouse's menu opens as its button comes up.
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
        // A context-menu event from the mouse carries a position and is dropped here; one from the
        // keyboard has the default position, and its menu opens in the middle of the view.
        if (e.GetPosition() != wxDefaultPosition) return;
        const wxSize c = GetClientSize();
        m_toolbox.ShowContextMenu(wxPoint(c.x / 2, c.y / 2));
    });
    // The wheel zooms; with Shift or Ctrl held (or a step of nothing) it scrolls as usual.
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
        if (e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || e.ShiftDown() || e.ControlDown() ||
            e.GetWheelRotation() == 0) {
            e.Skip();
            return;
        }
        if (e.GetWheelRotation() > 0)
            m_toolbox.ZoomInCommand();
        else
            m_toolbox.ZoomOutCommand();
    });
    // The middle button: with Shift or Ctrl one to one, else the whole picture.
    Bind(wxEVT_MIDDLE_DOWN, [this](wxMouseEvent& e) {
        if (e.ShiftDown() || e.ControlDown()) {
            if (HasContent()) ZoomPercent(100);
        } else {
            FitZoom(-3);
        }
    });
    // wx demands a handler for this from a window that captures the mouse. The capture is already
    // gone, so the action ends without commit and the coordinates are not used.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndMouseAction(false, 0, 0); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const UINT vk = VirtualKey(e.GetKeyCode());
        const auto raw = e.GetRawKeyCode();
        // The wx key code is the same for the left and right keys; only the raw keysym tells them
        // apart. The calibration line needs the side to choose which of its ends to move.
        if (raw == XK_Control_L) m_ia.leftCtrl = true;
        if (raw == XK_Control_R) m_ia.rightCtrl = true;
        if (raw == XK_Shift_L) m_ia.leftShift = true;
        if (raw == XK_Shift_R) m_ia.rightShift = true;
        // Unknown keys and those OnKeyDown refuses are skipped, so wx goes on handling them.
        if (!vk || !OnKeyDown(vk, 1, 0)) e.Skip();
    });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
        const auto raw = e.GetRawKeyCode();
        if (raw == XK_Control_L) m_ia.leftCtrl = false;
        if (raw == XK_Control_R) m_ia.rightCtrl = false;
        if (raw == XK_Shift_L) m_ia.leftShift = false;
        if (raw == XK_Shift_R) m_ia.rightShift = false;
        OnKeyUp(VirtualKey(e.GetKeyCode()));
        e.Skip();
    });
    ui::BindMessage<CancelTool>(this, [this](const CancelTool& m) { OnCancelTool(m); });
    ui::BindMessage<ViewRedraw>(this, [this](const ViewRedraw& m) { OnViewRedraw(m); });
}

// Offers the press to one taker after another, and the first that accepts it returns: counting,
// network zone, drag-out, reticule, calibration line, camera areas, and last the current tool. The
// order decides who wins where targets overlap. A taker that starts a drag records it in m_ia and
// captures the mouse, so later moves and the button-up arrive here even from outside the window.
void CScopeView::OnLButtonDown(UINT flags, POINT point)
{
    // 1. Nothing to click on.
    if (!HasContent()) return;
    // 2-5. The counting dialogs first.
    if (CountLButtonDown(this, flags, point)) return;
    const POINT s = ScrollPosition();
    const bool live = IsLiveMode(m_mode);
    // 6. Outside the drawing state: the network zone grid and the drag-out.
    if (m_toolbox.ToolState() != 2) {
        if (m_mode == ViewModeLive && m_frame && m_frame->SessionKind() == SessionKindNetwork &&
            m_frame->Session().camera) {
            NetCameraInfo info{};
            // Works on a copy, so the record's raw bytes are never read through a pointer of the
            // wrong type.
            std::memcpy(&info, m_frame->Session().networkRecord, sizeof info);
            int mode = 0;
            void* camera = m_frame->Session().camera;
            ViewCameraHost& net = *TheViewCameraHost;
            // The camera is asked for its focus mode only when the grid is usable, and the answer
            // counts only if the call succeeded.
            if (info.zoneGrid > 2 && net.NetCameraParameter(camera, QUENNET_PARA_FOCUS_MODE, mode) >= 0 && mode == 1) {
                POINT p = point;
                if (ClientToImage(p)) {
                    const int zone = NetworkZoneIndex(p.x, p.y, LiveFrameWidth(), LiveFrameHeight(), info.zoneGrid);
                    if (zone >= 0) {
                        m_ia.networkZone = zone;
                        m_marks.MarkNetworkZone();
                        net.NetCameraPutParameter(camera, QUENNET_PARA_FOCUS_ZONE, zone);
                    }
                    // A click on the picture is used up here even if it hit no zone; one beside
                    // the picture goes on to the checks below.
                    return;
                }
            }
        }
        if ((flags & (MK_SHIFT | MK_CONTROL)) && !HasCapture()) {
            // A still image may always be dragged out. A live one needs the capture layer's
            // consent and no running automatic series. With both keys held, Shift decides, giving
            // a still and not the frame's grab format.
            bool allowed = !live;
            if (live && m_frame && !m_frame->Series().AutoCaptureRunning()) {
                StrovidSession* session = LiveSession();
                allowed = (flags & MK_SHIFT) ? strovid_can_grabber_stillimage(session) != 0
                                             : strovid_can_grabber(session, m_frame->GrabFormat()) != 0;
            }
            if (allowed) {
                CaptureMouse();
                // This only arms the drag-out. OnMouseMove starts it once the pointer has moved
                // far enough, and a release before that drops it in EndMouseAction.
                m_ia.dragOut = true;
                m_ia.dragOutStill = (flags & MK_SHIFT) != 0;
                m_ia.dragOutStart = point;
                return;
            }
        }
    }
    // 7.
    const bool near = PtNearImage(POINT{point.x + s.x, point.y + s.y});
    const bool on = PtInImage(point);
    // 8. Reticule placement.
    if (AstronomyMode && m_toolbox.ToolState() >= 3 && m_toolbox.ToolState() <= 5) {
        if (!HasCapture()) CaptureMouse();
        m_marks.PlaceReticule(point);
        Refresh(false);
        return;
    }
    // 9. The calibration line and the camera areas.
    if (near) {
        // Stale handles are cleared first, because OnMouseMove and EndMouseAction choose the drag
        // by whichever handle is not negative.
        m_ia.calibrationHandle = m_ia.greyHandle = -1;
        for (int& h : m_ia.areaHandle) h = -1;
        CTool* tool = GetToolForNumber(ToolNumber);
        // While a shape is half drawn its clicks belong to the tool, even on top of an overlay.
        if (!(m_toolbox.ToolState() == 2 && tool && tool->pendingShape)) {
            RECT image;
            GetImageRect(image);
            if (m_calibration.Dialog()) {
                int l[4];
                m_calibration.Screen(l);
                const int x1 = l[0] + image.left, y1 = l[1] + image.top, x2 = l[2] + image.left, y2 = l[3] + image.top;
                const int px = point.x + s.x, py = point.y + s.y, e = CalibrationHandleSize;
                int handle = -1;
                // The ends are tried before the line, since a point on an end also lies on the
                // line and would otherwise move all of it. Handles 0 and 1 are the ends, 2 is the
                // whole line.
                if (std::abs(px - x1) <= e && std::abs(py - y1) <= e)
                    handle = 0;
                else if (std::abs(px - x2) <= e && std::abs(py - y2) <= e)
                    handle = 1;
                else if (LineHitTest(px, py, x1, y1, x2, y2))
                    handle = 2;
                if (handle >= 0) {
                    m_ia.calibrationHandle = handle;
                    m_ia.dragStart = m_ia.dragLast = POINT{px, py};
                    SetCursor(wxCursor(handle == 2 ? wxCURSOR_HAND : wxCURSOR_SIZENWSE));
                    CaptureMouse();
                    return;
                }
            }
            const int order[5] = {OverlayGrey, OverlayWhiteBalance, OverlayBlackBalance, OverlayExposure, OverlayRoi};
            // The first area with a handle under the pointer wins, so grey goes before white
            // balance and the ROI comes last. The grey area counts only while its window is open.
            for (int kind : order) {
                if (kind == OverlayGrey && !m_tools.GreyCalibration()) continue;
                RECT r;
                if (!m_areas.GetOverlayScreenRect(kind, r)) continue;
                // The overlay's rectangle is relative to the picture; adding the picture's corner
                // brings it into the scrolled coordinates of the pointer.
                r = RECT{r.left + image.left, r.top + image.top, r.right + image.left, r.bottom + image.top};
                const int handle = m_areas.HitTestRectHandles(POINT{point.x + s.x, point.y + s.y}, r, image, kind);
                if (handle < 0) continue;
                if (kind == OverlayGrey)
                    m_ia.greyHandle = handle;
                else
                    m_ia.areaHandle[kind] = handle;
                m_ia.dragStart = m_ia.dragLast = POINT{point.x + s.x, point.y + s.y};
                if (const int c = RectHandleCursor(handle)) SetCursor(wxCursor(static_cast<wxStockCursor>(c)));
                CaptureMouse();
                return;
            }
        }
    }
    // 10. By tool state.
    switch (m_toolbox.ToolState()) {
    case 0:
        // Without a scroll bar there is nothing to pan, and the mouse is not captured.
        if (on && (HasScrollbar(wxHORIZONTAL) || HasScrollbar(wxVERTICAL))) {
            SetCursor(wxCursor(wxCURSOR_HAND));
            m_ia.panning = true;
            m_ia.panLast = point;
            CaptureMouse();
        }
        return;
    case 1: {
        m_ia.selectionHandle = -1;
        // The handles of an existing selection come before a new band, so a press on its edge
        // resizes it.
        if (m_selection.Active()) {
            RECT r, image;
            m_selection.ClientRect(r);
            GetImageRect(image);
            const int handle = m_areas.HitTestRectHandles(POINT{point.x + s.x, point.y + s.y}, r, image, -1);
            if (handle >= 0) {
                m_ia.selectionHandle = handle;
                m_ia.dragStart = m_ia.dragLast = POINT{point.x + s.x, point.y + s.y};
                if (const int c = RectHandleCursor(handle)) SetCursor(wxCursor(static_cast<wxStockCursor>(c)));
                CaptureMouse();
                return;
            }
        }
        if (on) {
            // The old selection stays active for now. OnMouseMove drops it once the band has an
            // area, so a plain click does not lose it.
            m_selection.SetBanding(true);
            m_selection.StartBand(POINT{point.x + s.x, point.y + s.y});
            SetCursor(wxCursor(wxCURSOR_CROSS));
            CaptureMouse();
        }
        return;
    }
    case 2: {
        if (AstronomyMode) return;
        if (ToolNumber == 0) EnsureLabelLayout();
        // Tools 1 to 28 get a layer to draw in: a new one if the set is empty, else the first.
        // Tool 0 creates none and stops at the next check when no layer is current.
        if (!m_doc.Layers().currentLayer && ToolNumber >= 1 && ToolNumber <= 28) {
            if (m_doc.Layers().GetLayerCount() == 0)
                m_doc.Layers().AddLayer(nullptr);
            else
                m_doc.Layers().SetCurrentLayer(0);
        }
        if (!m_doc.Layers().currentLayer) return;
        if (CTool* tool = GetToolForNumber(ToolNumber)) tool->OnLButtonDown(this, m_doc.Layers(), flags, point);
        return;
    }
    default:
        return;
    }
}

// Runs in the same order as the press. An armed drag-out comes before everything else; then the
// rulers and read-out are updated, a captured drag is served, and only a free pointer gets hover
// cursors. What is left goes to the current tool state.
void CScopeView::OnMouseMove(UINT flags, POINT point)
{
    const POINT s = ScrollPosition();
    const bool live = IsLiveMode(m_mode);
    // 1. A drag-out leaves the window past the drag distance.
    if (m_ia.dragOut) {
        if (!HasCapture()) return;
        const int dx = wxSystemSettings::GetMetric(wxSYS_DRAG_X), dy = wxSystemSettings::GetMetric(wxSYS_DRAG_Y);
        // With a system distance of 4 both ways, a move of 3 across and 4 down still waits, while
        // 4 across starts the drag. Where the system reports no distance (-1), a single pixel is
        // enough.
        if (std::abs(point.x - m_ia.dragOutStart.x) < std::max(dx, 1) &&
            std::abs(point.y - m_ia.dragOutStart.y) <= std::max(dy, 0))
            return;
        // Capture and flag are given up before DragOut, which blocks in its own loop; a move
        // arriving during it must not start a second drag.
        ReleaseMouse();
        m_ia.dragOut = false;
        TheViewModalLoops->DragOut(this, live, m_ia.dragOutStill);
        return;
    }
    const bool near = PtNearImage(POINT{point.x + s.x, point.y + s.y});
    const bool on = PtInImage(point);
    // 2. Ruler cursor and the counting dialogs.
    if (m_frame) {
        const wxPoint screen = ClientToScreen(wxPoint(point.x, point.y));
        if (near && on)
            ui::Send(m_frame, RulerCursor{screen.x, screen.y});
        else
            ui::Send(m_frame, RulerCursor{-1, -1});
    }
    // The pipette shows the value alone (below); every other state the position and value.
    if (m_toolbox.ToolState() != 6) ShowPointerReadout(point);
    if (CountMouseMove(this, flags, point)) return;
    // 3. The reticule follows a held button.
    if (AstronomyMode && m_toolbox.ToolState() >= 3 && m_toolbox.ToolState() <= 5 && on) {
        SetCursor(wxCursor(wxCURSOR_CROSS));
        if (HasCapture()) {
            m_marks.PlaceReticule(point);
            Refresh(false);
        }
        return;
    }
    // 4. Drags of the calibration line and the areas.
    if (HasCapture()) {
        // The press set at most one of these handles, so the first one found is the drag in
        // progress.
        if (m_ia.calibrationHandle >= 0) {
            m_calibration.Drag(point.x, point.y);
            return;
        }
        if (m_ia.greyHandle >= 0) {
            m_areas.DragGreyRect(point.x, point.y);
            return;
        }
        for (int h : m_ia.areaHandle)
            if (h >= 0) {
                // The last argument is false for each step of the drag; EndMouseAction passes true
                // for the final one.
                m_areas.DragCameraArea(point.x, point.y, false);
                return;
            }
    }
    // 5. Hover cursors.
    CTool* tool = GetToolForNumber(ToolNumber);
    if (!HasCapture() && near && !(m_toolbox.ToolState() == 2 && tool && tool->pendingShape)) {
        if (m_calibration.Dialog()) {
            RECT image;
            GetImageRect(image);
            int l[4];
            m_calibration.Screen(l);
            // Here the pointer is moved into the picture's coordinates, where OnLButtonDown moves
            // the line into the view's. Both compare the same distances, so the cursor changes
            // where a press would grab.
            const int px = point.x + s.x - image.left, py = point.y + s.y - image.top, e = CalibrationHandleSize;
            if ((std::abs(px - l[0]) <= e && std::abs(py - l[1]) <= e) ||
                (std::abs(px - l[2]) <= e && std::abs(py - l[3]) <= e)) {
                SetCursor(wxCursor(wxCURSOR_SIZENWSE));
                return;
            }
            if (LineHitTest(px, py, l[0], l[1], l[2], l[3])) {
                SetCursor(wxCursor(wxCURSOR_HAND));
                return;
            }
        }
        if (m_areas.SetGreyRectCursor()) return;
        for (int kind : {OverlayWhiteBalance, OverlayExposure, OverlayBlackBalance, OverlayRoi})
            if (m_areas.SetCameraAreaCursor(kind)) return;
    }
    // 7. By tool state.
    switch (m_toolbox.ToolState()) {
    case 0:
        if (m_ia.panning && HasCapture()) {
            // The picture follows the hand: scrolled by the movement, never below 0.
            const int dx = point.x - m_ia.panLast.x, dy = point.y - m_ia.panLast.y;
            // Kept in client coordinates, which scrolling does not shift. With the scroll at 50, a
            // hand that moves 10 to the right gives 40.
            m_ia.panLast = point;
            POINT to = s;
            if (HasScrollbar(wxHORIZONTAL)) to.x = std::max(0, s.x - dx);
            if (HasScrollbar(wxVERTICAL)) to.y = std::max(0, s.y - dy);
            if (to.x != s.x || to.y != s.y) {
                ScrollToPosition(to);
                OnScrolled();
                Refresh(false);
            }
            return;
        }
        SetCursor(wxCursor(wxCURSOR_HAND));
        return;
    case 1: {
        if (!HasCapture()) {
            int handle = -1;
            if (m_selection.Active()) {
                RECT r, image;
                m_selection.ClientRect(r);
                GetImageRect(image);
                handle = m_areas.HitTestRectHandles(POINT{point.x + s.x, point.y + s.y}, r, image, -1);
            }
            const int c = handle >= 0 ? RectHandleCursor(handle) : 0;
            SetCursor(wxCursor(c ? static_cast<wxStockCursor>(c) : wxCURSOR_CROSS));
            return;
        }
        const POINT p{point.x + s.x, point.y + s.y};
        if (m_ia.selectionHandle < 0) {
            if (m_selection.Banding()) {
                m_selection.ExtendBand(p);
                // Only a band with both width and height replaces the old selection.
                if (const RECT band = m_selection.Band(); band.left != band.right && band.top != band.bottom)
                    m_selection.SetActive(false);
                Refresh(false);
            }
            return;
        }
        double dx = 0, dy = 0;
        if (!ImageDragDelta(p, dx, dy)) return;
        // Handle 0 moves the whole rectangle, the others pull an edge or corner. Both change the
        // selection's edges in place, so there is nothing left to apply at the button-up.
        if (m_ia.selectionHandle == 0)
            m_areas.MoveAreaRect(static_cast<float>(dx), static_cast<float>(dy), m_selection.Edges(), true);
        else
            m_areas.ResizeFollowingCursor(static_cast<float>(dx), static_cast<float>(dy), m_ia.selectionHandle,
                                          m_selection.Edges(), true);
        ShowLiveRoiSize(m_mode);
        Refresh(false);
        return;
    }
    case 2:
        if (AstronomyMode) return;
        if (ToolNumber == 0) EnsureLabelLayout();
        if (tool) tool->OnMouseMove(this, m_doc.Layers(), flags, point);
        // A negative gap means no cross; 0 still draws one.
        if (CrossGap >= 0) {
            // Client DCs cannot draw between paints here: the cross is drawn by the paint.
            m_crossPoint = point;
            m_crossDrawn = true;
            Refresh(false);
        }
        return;
    case 6: {
        SetCursor(wxCursor(on ? wxCURSOR_BULLSEYE : wxCURSOR_HAND));
        if (live || !m_doc.Image()) return;
        POINT p = point;
        std::wstring text;
        if (ClientToImage(p) && HasImage()) text = PixelValueText(m_doc.Image(), p.x, p.y);
        // Off the picture the text is empty, which clears the pane.
        TheAppHost->SetPaneText(179, text);
        return;
    }
    default:
        return;
    }
}

// Writes the pixel under the pointer into the status bar: from the live session into the exposure
// pane, or from the opened image into pane 179. Off the picture an empty text clears the pane.
// Without a session or an image the pane is left alone.
void CScopeView::ShowPointerReadout(POINT point)
{
    AppHost& host = *TheAppHost;
    POINT p = point;
    std::wstring text;
    if (IsLiveMode(m_mode)) {
        StrovidSession* session = LiveSession();
        if (!session) return;
        // Pane cmd::ExposurePane shows a long exposure's progress; the read-out waits until it ends.
        if (m_frame && m_frame->Exposure().Tenths() * std::max(1u, m_frame->Exposure().Factor()) >= 30) return;
        unsigned samples[3] = {};
        unsigned fullScale = 0;
        // ClientToImage changes p in place, so both the pixel query and the printed position use
        // picture coordinates. Fewer than three samples leave the text empty. The samples are
        // printed last to first.
        if (ClientToImage(p) && strovid_get_pixel(session, &p, 1, samples, &fullScale) >= 3)
            text = std::to_wstring(p.x) + L", " + std::to_wstring(p.y) + L": " + std::to_wstring(samples[2]) + L", " +
                   std::to_wstring(samples[1]) + L", " + std::to_wstring(samples[0]);
        host.SetPaneText(cmd::ExposurePane, text);
        return;
    }
    if (!m_doc.Image()) return;
    if (ClientToImage(p)) {
        // A running live stitch's image is the canvas's header alone: its pixels are the
        // stitcher's, so the read-out gives the position only.
        const std::wstring value = HasImage() ? PixelValueText(m_doc.Image(), p.x, p.y) : std::wstring();
        text = std::to_wstring(p.x) + L", " + std::to_wstring(p.y) + (value.empty() ? L"" : L": " + value);
    }
    host.SetPaneText(179, text);
}

// Reads one pixel of a packed DIB as three numbers, red first. A point outside the picture gives
// an empty text, and so does a negative height, since y is then never below it.
std::wstring PixelValueText(ConstPackedDib image, int x, int y)
{
    if (!image || x < 0 || y < 0 || x >= image->biWidth || y >= image->biHeight) return {};
    // Rows are stored bottom up: in a picture 100 high, y 0 is stored row 99.
    const BYTE* row = DibStoredRow(image, image->biHeight - 1 - y);
    wchar_t text[64] = L"";
    const int bits = image->biBitCount;
    if (bits >= 30 && bits <= 48) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(row) + 3 * x;
        std::swprintf(text, 64, L"%hu, %hu, %hu", p[2], p[1], p[0]);
    } else if (bits == 24 || bits == 32) {
        const BYTE* p = row + x * (bits / 8);
        std::swprintf(text, 64, L"%u, %u, %u", p[2], p[1], p[0]);
    } else if (bits == 1 || bits == 4 || bits == 8) {
        const int bit = x * bits;
        // Pixels fill a byte from its high bits down. With 4 bits and x 5 the pixel starts at bit
        // 20, which is byte 2, shift 0, the low half. With 1 bit and x 10 it is byte 1, shift 5.
        const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        // An index past the end of the colour table has no colour to show, so the text stays
        // empty.
        if (index >= DibColorCount(image)) return {};
        const RGBQUAD q = DibColorTable(const_cast<PackedDib>(image))[index];
        std::swprintf(text, 64, L"%u, %u, %u", q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return text;
}

// Ends whatever the press began, for a button-up and for a cancel alike. The branches follow the
// order of the press, and each clears its own state so that the next press starts fresh. With
// commit false, x and y are ignored and the last step is not applied, but changes that earlier
// moves made to a line or an area stay.
void CScopeView::EndMouseAction(bool commit, int x, int y)
{
    auto release = [this] {
        // The check matters after a lost capture or a press that never captured, where
        // ReleaseMouse would assert.
        if (HasCapture()) ReleaseMouse();
    };
    // 1-2. The counting share.
    if (CountEndMouseAction(this, commit)) {
        release();
        return;
    }
    if (m_ia.panning) {
        m_ia.panning = false;
        release();
        SetCursor(wxCursor(wxCURSOR_HAND));
        return;
    }
    // 3. Reticule placement.
    if (AstronomyMode && m_toolbox.ToolState() >= 3 && m_toolbox.ToolState() <= 5) {
        release();
        return;
    }
    // 4. A drag-out that never left.
    if ((!IsLiveMode(m_mode) && !m_doc.Image()) || m_ia.dragOut) {
        m_ia.dragOut = false;
        release();
        return;
    }
    // 5-7. The calibration line and the areas.
    if (m_ia.calibrationHandle >= 0) {
        release();
        if (commit) m_calibration.Drag(x, y);
        m_ia.calibrationHandle = -1;
        // The dialog is told the line after a cancel too, because the moves before it have already
        // shifted the line.
        if (m_calibration.Dialog()) TheViewToolHost->SetCalibrationLine(m_calibration.Dialog(), m_calibration.Line());
        return;
    }
    if (m_ia.greyHandle >= 0) {
        release();
        if (commit) m_areas.DragGreyRect(x, y);
        m_ia.greyHandle = -1;
        return;
    }
    if (std::any_of(std::begin(m_ia.areaHandle), std::end(m_ia.areaHandle), [](int h) { return h >= 0; })) {
        release();
        // DragCameraArea gets no handle as an argument, so the handles are reset only after this
        // last call.
        if (commit) m_areas.DragCameraArea(x, y, true);
        for (int& h : m_ia.areaHandle) h = -1;
        return;
    }
    // 8. The image selection.
    if (m_toolbox.ToolState() == 1) {
        release();
        if (m_selection.Banding()) {
            if (commit) {
                const POINT s = ScrollPosition();
                m_selection.ExtendBand(POINT{x + s.x, y + s.y});
                RECT band = m_selection.Band();
                RECT image;
                GetImageRect(image);
                // The band may run past the picture; only the part inside it is selected. A band
                // wholly outside comes out with no width or height and selects nothing.
                band = RECT{std::max(band.left, image.left), std::max(band.top, image.top),
                            std::min(band.right, image.right), std::min(band.bottom, image.bottom)};
                if (band.right > band.left && band.bottom > band.top) {
                    // Screen distances become image pixels by denominator over numerator, rounded
                    // to the nearest. At zoom 1:2 a distance of 150 gives 300; at 2:1 a distance
                    // of 7 gives 4.
                    m_selection.Edges()[0] = static_cast<float>(MulDiv(band.left - image.left, m_zoomDen, m_zoomNum));
                    m_selection.Edges()[1] = static_cast<float>(MulDiv(band.top - image.top, m_zoomDen, m_zoomNum));
                    m_selection.Edges()[2] = static_cast<float>(MulDiv(band.right - image.left, m_zoomDen, m_zoomNum));
                    m_selection.Edges()[3] = static_cast<float>(MulDiv(band.bottom - image.top, m_zoomDen, m_zoomNum));
                    // Checked again after the rounding: at 4:1 a band from 4 to 5 gives 1 and 1,
                    // which has no width, and the selection is not made active.
                    if (m_selection.Edges()[2] > m_selection.Edges()[0] &&
                        m_selection.Edges()[3] > m_selection.Edges()[1])
                        m_selection.SetActive(true);
                }
            }
            // The band ends after a cancel as well, and the repaint below removes it from the
            // screen.
            m_selection.SetBanding(false);
            if (commit && (m_selection.Active())) ShowLiveRoiSize(m_mode);
            Refresh(false);
        }
        m_ia.selectionHandle = -1;
        return;
    }
    // 9. The drawing tools.
    if (m_toolbox.ToolState() == 2 && m_toolbox.HasCurrentLayer()) {
        if (ToolNumber == 0) EnsureLabelLayout();
        if (commit && m_doc.Layers().currentLayer)
            if (CTool* tool = GetToolForNumber(ToolNumber)) tool->OnLButtonUp(this, m_doc.Layers());
        static const int profileTools[] = {0, 4, 7, 17, 18, 22, 23, 25, 26, 27, 28};
        // Comes after the tool's button-up, so the profile is taken from the finished shape. Only
        // the listed tools ask for it.
        if (std::find(std::begin(profileTools), std::end(profileTools), ToolNumber) != std::end(profileTools))
            TheViewImageHost->RefreshProfileForView(this);
    }
    // Drawing tools keep the capture until their OnLButtonUp has run. States without a branch of
    // their own end up here too.
    release();
}

// In state 1 a right press drops the selection. In state 2 it goes to the tool, or without a
// current layer to OnTrack. Other states do nothing with it.
void CScopeView::OnRButtonDown(UINT flags, POINT point)
{
    if (m_toolbox.ToolState() == 1) {
        if (m_selection.Active()) {
            m_selection.SetActive(false);
            Refresh(false);
        }
    } else if (m_toolbox.ToolState() == 2) {
        if (m_toolbox.HasCurrentLayer()) {
            if (CTool* tool = GetToolForNumber(ToolNumber)) tool->OnRButtonDown(this, m_doc.Layers(), flags, point);
            TheViewImageHost->RefreshProfileForView(this);
        } else {
            m_toolbox.OnTrack();
        }
    }
}

// The menu opens on a right click unless the current tool has a half-drawn shape; then the click
// is the tool's. Outside the drawing state, or without a layer, no shape can be pending.
bool CViewTools::RightClickOpensMenu() const
{
    if (m_toolState != 2 || !HasCurrentLayer()) return true;
    const CTool* tool = GetToolForNumber(ToolNumber);
    return !tool || !tool->pendingShape;
}

// True only when the shape under the pointer is itself selected. A hit on an unselected shape
// gives false, and the tool then handles the press as usual.
bool CViewTools::RightClickOnSelection(POINT client)
{
    if (m_toolState != 2 || !HasCurrentLayer() || !m_doc.Layers().selection) return false;
    Shape* hit = HitTestShapes(m_doc.Layers(), ClientToImagePoint(m_doc.Layers(), client));
    return hit && m_doc.Layers().currentLayer->IsSelected(hit);
}

void CViewTools::ShowContextMenu(wxPoint at)
{
    wxMenu menu;
    AppendCurrentToolRows(&menu);
    AppendMenuPlace(&menu, ViewMenuPlace, AstronomyMode);
    lingrel_menu(&menu);
    // Runs once all rows are in, since it updates only the items it finds. The popup blocks, so
    // the menu can be a local.
    UpdateMenuItems(&menu, m_view.GetEventHandler());
    TheViewModalLoops->PopupMenu(&m_view, &menu, at);
}

void CScopeView::OnRButtonUp(UINT, POINT)
{
    if (m_toolbox.ToolState() == 2 && m_toolbox.HasCurrentLayer()) TheViewImageHost->RefreshProfileForView(this);
}

// Returns true when the key was used; on false the caller lets wx have it. The calibration line is
// asked first, then the drawing tool, the live overlays, and last scrolling and zoom, so an arrow
// key scrolls only when nobody before wanted it.
bool CScopeView::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // The four arrows have consecutive codes (left, up, right, down), so one range covers them.
    const bool arrow = key >= VK_LEFT && key <= VK_DOWN;
    const int ax = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    const int ay = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
    // 1. The calibration line's ends.
    if (m_calibration.Dialog() && arrow) {
        // The left Ctrl or Shift moves end 0 and the right one end 1. If keys on both sides are
        // held, the left wins.
        if (m_ia.leftCtrl || m_ia.leftShift) {
            m_calibration.Nudge(0, ax, ay);
            return true;
        }
        if (m_ia.rightCtrl || m_ia.rightShift) {
            m_calibration.Nudge(1, ax, ay);
            return true;
        }
    }
    // 2. The drawing tools.
    if (!AstronomyMode && m_doc.Layers().currentIndex >= 0) {
        // Pressing Ctrl or Shift replays a move at the current pointer position, so a tool that
        // reads the modifiers reacts without the mouse moving. The key in hand is added in case
        // the key state does not have it yet.
        if (m_toolbox.ToolState() == 2 && (key == VK_CONTROL || key == VK_SHIFT)) {
            const wxPoint c = ScreenToClient(wxGetMousePosition());
            UINT f = 0x1000;
            if (CtrlDown() || key == VK_CONTROL) f |= MK_CONTROL;
            if (ShiftDown() || key == VK_SHIFT) f |= MK_SHIFT;
            OnMouseMove(f, POINT{c.x, c.y});
            return true;
        }
        if (m_doc.Layers().currentLayer)
            if (CTool* tool = GetToolForNumber(ToolNumber))
                if (tool->OnKeyDown(this, m_doc.Layers(), key, repeat, flags)) {
                    TheViewImageHost->RefreshProfileForView(this);
                    return true;
                }
    }
    // 3. The watermark and the marker of a live picture.
    if (IsLiveMode(m_mode) && LiveSession() && arrow) {
        StrovidSession* session = LiveSession();
        const bool ctrl = CtrlDown(), shift = ShiftDown();
        // Only left and right rotate the watermark. Ctrl+Shift with up or down falls through to
        // the Ctrl case and moves the marker.
        if (ctrl && shift && ax) {
            if (strovid_water_can(session)) strovid_water_rotate(session, ax * 1000);
            // Taken even if the session cannot do it, so an arrow with a modifier never scrolls a
            // live picture by surprise.
            return true;
        }
        if (ctrl) {
            if (strovid_markergeo_can(session)) strovid_markergeo_move(session, ax, ay);
            return true;
        }
        if (shift) {
            if (strovid_water_can(session)) strovid_water_move(session, ax, ay);
            return true;
        }
    }
    // 4. Scrolling and zoom.
    if (key < 33 || key > 189) return false;
    const POINT s = ScrollPosition();
    const wxSize c = GetClientSize();
    // The default line: a tenth of the page.
    const int line = std::max(1, std::min(c.x, c.y) / 10);
    auto scrollTo = [&](POINT to) {
        // Only the lower limit is applied here. The End key relies on that by passing a position
        // far below the picture.
        ScrollToPosition(POINT{std::max(0, to.x), std::max(0, to.y)});
        OnScrolled();
        Refresh(false);
    };
    const bool ctrl = CtrlDown();
    switch (key) {
    case 33:
        scrollTo(POINT{s.x, s.y - c.y});
        return true;
    case 34:
        scrollTo(POINT{s.x, s.y + c.y});
        return true;
    case 35:
        scrollTo(POINT{s.x, 0x7FFFFFF});
        return true;
    case 36:
        scrollTo(POINT{s.x, 0});
        return true;
    case VK_LEFT:
        scrollTo(POINT{s.x - line, s.y});
        return true;
    case VK_RIGHT:
        scrollTo(POINT{s.x + line, s.y});
        return true;
    case VK_UP:
        scrollTo(POINT{s.x, s.y - line});
        return true;
    case VK_DOWN:
        scrollTo(POINT{s.x, s.y + line});
        return true;
    case 106:
        FitZoom(-3);
        return true;
    case 111:
        if (HasContent()) ZoomPercent(100);
        return true;
    case 107:
    case 187:
        // Plus and minus without Ctrl are refused, which leaves them to wx.
        if (!ctrl) return false;
        m_toolbox.ZoomInCommand();
        return true;
    case 109:
    case 189:
        if (!ctrl) return false;
        m_toolbox.ZoomOutCommand();
        return true;
    default:
        break;
    }
    if (ctrl && key >= '0' && key <= '5') {
        // Indexed by the digit, so Ctrl+3 gives 33 percent. Entry 0 is not read, as Ctrl+0 fits
        // the picture directly.
        static const int percent[6] = {-3, 100, 50, 33, 25, 20};
        if (key == '0')
            FitZoom(-3);
        else if (HasContent())
            ZoomPercent(percent[key - '0']);
        return true;
    }
    return false;
}

// The counterpart of the replayed move in OnKeyDown: the released key is masked out, since the key
// state may still report it as held. Other keys, and the 0 of an unknown one, are ignored.
void CScopeView::OnKeyUp(UINT key)
{
    if (!AstronomyMode && m_doc.Layers().currentIndex >= 0 && m_toolbox.ToolState() == 2 &&
        (key == VK_CONTROL || key == VK_SHIFT)) {
        const wxPoint c = ScreenToClient(wxGetMousePosition());
        UINT f = 0x1000;
        if (CtrlDown() && key != VK_CONTROL) f |= MK_CONTROL;
        if (ShiftDown() && key != VK_SHIFT) f |= MK_SHIFT;
        OnMouseMove(f, POINT{c.x, c.y});
    }
}

void CScopeView::OnCancelTool(const CancelTool&)
{
    m_tools.Close();
    if (!AstronomyMode) ResetDrawingTools(this, m_doc.Layers());
    // Whatever the action held is dropped, never applied.
    m_selection.SetBanding(false);
    // Releases the capture and clears the handles. With the band already off, its selection branch
    // has nothing left to do but reset the handle.
    EndMouseAction(false, 0, 0);
    Refresh(false);
}

void CScopeView::OnViewRedraw(const ViewRedraw&)
{
    // The cross stays away until the next move of a drawing tool sets its point again.
    m_crossDrawn = false;
    Refresh(false);
}

void CLiveMarks::MarkNetworkZone()
{
    // Stamps the time of the click; the caller has already stored the zone's index next to it.
    m_view.Interaction().zoneTick = static_cast<std::uint32_t>(GetTickCount());
    m_view.Refresh(false);
}

// Numbers the cells row by row from the top left, or gives -1 for a point or grid that has none.
// The grid holds the columns in its high 16 bits and the rows in the low ones. With 4 columns and
// 3 rows on 642 by 480, cells are 160 square; x 641 gives column 4, limited to 3, y 200 gives row
// 1, and the index is 3 + 4 * 1 = 7.
int NetworkZoneIndex(int x, int y, int width, int height, std::uint32_t grid)
{
    const int columns = static_cast<int>(grid >> 16), rows = static_cast<int>(grid & 0xFFFF);
    if (columns <= 0 || rows <= 0) return -1;
    // The same integer cells the outline draws; the last cell takes what the division leaves.
    const int cw = width / columns, ch = height / rows;
    // A picture narrower than its number of columns gives a cell width of 0, which must not reach
    // the division below.
    if (cw <= 0 || ch <= 0 || x < 0 || y < 0) return -1;
    const int column = std::min(x / cw, columns - 1), row = std::min(y / ch, rows - 1);
    return column + columns * row;
}
