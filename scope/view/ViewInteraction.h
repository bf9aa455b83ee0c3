// What a view keeps between the button-down and the button-up of a mouse action, the
// live marks.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "view/GridFile.h"
#include "win/HostRef.h"
#include "win/WinTypes.h"

class CScopeView;
class wxWindow;
class wxMenu;
class wxPoint;

// Kinds of the overlay rectangles (argument of the rectangle getters).
enum OverlayRectKind : int {
    OverlayExposure = 0,
    OverlayWhiteBalance = 1,
    OverlayRoi = 2,
    OverlayBlackBalance = 3,
    OverlayGrey = 4,
};

struct ViewInteractionState {
    POINT dragStart{0, 0}, dragLast{0, 0};
    int selectionHandle = -1;
    bool dragOut = false;
    bool dragOutStill = false;
    POINT dragOutStart{0, 0};
    int calibrationHandle = -1;
    int greyHandle = -1;
    int areaHandle[4] = {-1, -1, -1, -1}; // by OverlayRectKind
    bool panning = false;
    POINT panLast{0, 0};
    // Left and right Ctrl and Shift, told apart by their keysyms.
    bool leftCtrl = false, rightCtrl = false, leftShift = false, rightShift = false;
    int networkZone = -1;
    std::uint32_t zoneTick = 0;
    // The right button went down for the context menu, which opens when it comes up.
    bool menuOnRightUp = false;
};

// The two loops the view's mouse starts that the toolkit runs until a person ends them: the
// context menu of the view or of its rulers at that window's client point, and a drag-out
// leaving the view (a live view drags its
// frame's token and the still request, a still view its image as a BMP file). The program
// runs the toolkit's own; tests answer them with a double.
class ViewModalLoops {
public:
    virtual ~ViewModalLoops() = default;
    virtual void PopupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) = 0;
    virtual void DragOut(CScopeView* view, bool live, bool still) = 0;
};
extern win::HostRef<ViewModalLoops> TheViewModalLoops;
// The cell of a network camera's zone grid (columns << 16 | rows) under a live pixel; -1 for
// none (an empty grid, or cells narrower than a pixel).
int NetworkZoneIndex(int x, int y, int width, int height, std::uint32_t grid);
// The pipette's text of an image pixel (red, green, blue); empty off the image.
std::wstring PixelValueText(const BITMAPINFOHEADER* image, int x, int y);
// A ruler label: the value v of a major tick with the exponent e of the ruler's scale.
std::wstring RulerLabelText(int v, int e);
// The cross-hair feedback at a client point over the client rectangle (inverting).
void DrawCrossFeedback(class wxDC& dc, POINT point, const RECT& client);
// The rectangle-handle cursor of a handle (0 move, 1..8 clockwise from the top left).
int RectHandleCursor(int handle);
// Whether the point lies within 4 pixels of the line through the two ends.
bool LineHitTest(double px, double py, double x1, double y1, double x2, double y2);
// The grid lines as the profile keeps them: a blob that is not whole records gives none.
std::vector<GridLine> GridLinesFromBlob(const std::uint8_t* data, std::size_t size);
// Sets one column (vertical) or one row counted from the top of a 24-bit image to the
// colour; nothing outside the image.
void BurnGridLine(BITMAPINFOHEADER* image, int position, bool vertical, std::uint32_t colour);
