// The 3-D surface plot: an image as a relief of coloured quad strips, turned by dragging.
// What is drawn (levels, colour table, the vertex list in drawing order) is plain data; the
// OpenGL canvas only sends it, and a display without GL leaves the dialog with a message.
#pragma once

#include <wx/dialog.h>
#include <wx/glcanvas.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "win/PackedDib.h"
#include "win/WinTypes.h"

class CColorButton;
class CNumEdit;
class CNumSpinCtrl;
class CPddllGradient;

struct SurfaceRelief {
    int width = 0, height = 0;
    int levelCount = 0;              // colour-table entries of the image; 0 without a table
    std::vector<std::uint8_t> level; // width x height, row 0 the bottom row: level[r * width + x]
    std::uint8_t At(int x, int r) const { return level[static_cast<std::size_t>(r) * width + x]; }
    int Levels() const { return levelCount ? levelCount : 256; }
};

// Levels of a 1-, 4-, 8-, 24- or 32-bit image (32-bit: its first three bytes as a 24-bit pixel).
SurfaceRelief BuildSurfaceRelief(ConstPackedDib image);
// The colour table (red, green, blue per level) of `levels` steps from start to end colour;
// levels at or above a short table's length take its last built colour.
std::vector<COLORREF> SurfaceColorTable(COLORREF start, COLORREF end, int levels);

struct SurfaceVertex {
    float x, y, z;
    BYTE red, green, blue;
};
// The vertices in drawing order: 2 x H2 - 1 strips (top first), 4 x W2 vertices each.
std::vector<SurfaceVertex> SurfaceVertices(const SurfaceRelief& relief, const std::vector<COLORREF>& table, float scale,
                                           float offset);

struct SurfaceView {
    float scale = 1.0f, offset = -0.5f;
    double rotationX = -66.8, rotationY = -303.3;
    COLORREF background = 0xAF4110, start = 0x0000FF, end = 0x4080FF;
    // A drag step from (lastX, lastY) to (x, y).
    void Drag(int lastX, int lastY, int x, int y)
    {
        rotationY += (lastX - x) / 5.0;
        rotationX += (lastY - y) / 5.0;
    }
    void Reset()
    {
        scale = 1.0f;
        offset = -0.5f;
    }
};

class CSurface : public wxGLCanvas {
public:
    CSurface(wxWindow* parent, int id, const wxGLAttributes& attributes, const wxSize& size);
    ~CSurface() override;
    // The context and the relief; false when no GL context could be made. The image is freed.
    bool CreateScene(PackedDib image);
    void SetColorTable();
    // Draws into the back buffer; with swap the frame is shown.
    void Render(bool swap);
    // The back buffer after a render as a new 24-bit image, or null.
    PackedDib ReadBack();

    SurfaceView view;
    SurfaceRelief relief;
    std::vector<COLORREF> table;

private:
    void OnPaint(wxPaintEvent&);
    std::unique_ptr<wxGLContext> m_context;
};

// The attributes the plot asks for: compatibility profile, double buffer, 24-bit colour, the
// deepest depth buffer the display offers, 8-bit stencil. False when the display has none.
bool SurfaceGLAttributes(wxGLAttributes& out);

class CSurfaceDlg : public wxDialog {
public:
    enum : int {
        Plot = 1534,
        Strip = 1117,
        StartColor = 1300,
        EndColor = 1306,
        BackColor = 1541,
        ScaleEdit = 1537,
        ScaleSpin = 1538,
        OffsetEdit = 1535,
        OffsetSpin = 1536,
        ResetButton = 1019,
        CaptureButton = 1543
    };
    // Takes the image copy (freed once the relief is built).
    CSurfaceDlg(wxWindow* parent, PackedDib image);
    // Whether the plot's scene exists (false: the dialog only says so and closes).
    bool SceneReady() const { return m_ready; }
    CSurface* Surface() const { return m_surface; }
    int ShowModal() override;

    void OnScaleChanged();
    void OnOffsetChanged();
    void OnColorChosen(int id, COLORREF colour);
    void OnReset();
    void OnCapture();
    // Mouse in dialog client coordinates.
    void MouseDown(wxPoint p);
    void MouseMove(wxPoint p);
    void MouseUp(wxPoint p);

private:
    wxRect PlotRect() const;
    CSurface* m_surface = nullptr;
    CPddllGradient* m_strip = nullptr;
    CNumEdit *m_scale = nullptr, *m_offset = nullptr;
    CNumSpinCtrl *m_scaleSpin = nullptr, *m_offsetSpin = nullptr;
    bool m_ready = false;
    bool m_dragging = false;
    wxPoint m_last;
};
