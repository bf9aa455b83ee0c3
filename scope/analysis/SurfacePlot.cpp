/*
 * Turns a packed bitmap into a height field of brightness levels and shows it as coloured quad
 * strips that the mouse can turn. The dialog hands its image to the canvas, which builds the
 * relief and the colour table from it; each drawn frame then makes a new vertex list from these
 * two and the current view. Edits, colour buttons and drags change that view and ask for a
 * repaint. The scene has to be created before a frame can be drawn, and capturing draws one more
 * frame and reads it before the buffers are swapped.
 */
#include "analysis/SurfacePlot.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/HlsColor.h"
#include "analysis/NumEdit.h"
#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"

// Reduces each pixel to one brightness byte, weighted 30 red, 59 green and 11 blue. A null image,
// a bad header or another bit depth gives the empty 0 x 0 relief, from which SurfaceVertices makes
// no vertices. The image is only read; its owner still has to free it.
SurfaceRelief BuildSurfaceRelief(ConstPackedDib image)
{
    SurfaceRelief r;
    if (!image || !DibHeaderValid(image)) return r;
    const int bits = image->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return r;
    r.width = image->biWidth;
    r.height = std::abs(image->biHeight);
    // Left at 0 for 24 and 32 bits, which makes Levels() answer 256, the full range of a byte.
    r.levelCount = bits <= 8 ? DibColorCount(image) : 0;
    r.level.assign(static_cast<std::size_t>(r.width) * r.height, 0);
    const RGBQUAD* colours = bits <= 8 ? DibColorTable(image) : nullptr;
    const int tableSize = bits <= 8 ? DibColorCount(image) : 0;
    for (int row = 0; row < r.height; ++row) {
        const BYTE* p = DibStoredRow(image, row);
        for (int x = 0; x < r.width; ++x) {
            int level = 0;
            if (bits == 24 || bits == 32) {
                // Bytes lie in the order blue, green, red, so px[2] is red; the fourth byte of a
                // 32-bit pixel is skipped by the step but not used.
                const BYTE* px = p + x * (bits / 8);
                // In hundredths, so that a grey pixel's level is its grey value exactly.
                level = (59 * px[1] + 30 * px[2] + 11 * px[0]) / 100;
            } else {
                // Packed pixels start at the high end of the byte: with 4 bits an even x is the
                // upper nibble, and with 1 bit x = 10 is bit 5 of byte 1.
                int index = 0;
                if (bits == 8)
                    index = p[x];
                else if (bits == 4)
                    index = (p[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                else
                    index = (p[x / 8] >> (7 - x % 8)) & 1;
                // An index beyond the colour table counts as black instead of reading past the
                // table's end.
                const RGBQUAD c = index < tableSize ? colours[index] : RGBQUAD{0, 0, 0, 0};
                const int weighted = 30 * c.rgbRed + 59 * c.rgbGreen + 11 * c.rgbBlue;
                // An 8-bit image keeps the brightness itself, 0 to 255. Smaller depths are scaled
                // to their number of colours, so that the level fits the short colour table: with
                // 16 entries white gives 25500 * 15 / 25500 = 15 and grey 128 gives 12800 * 15 /
                // 25500 = 7.
                if (bits == 8)
                    level = weighted / 100;
                else
                    level = weighted * (r.levelCount - 1) / (255 * 100);
            }
            r.level[static_cast<std::size_t>(row) * r.width + x] = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
        }
    }
    return r;
}

// The result has 256 entries whatever the number of levels, so any byte level can index it. If the
// table cannot be built, all entries stay black.
std::vector<COLORREF> SurfaceColorTable(COLORREF start, COLORREF end, int levels)
{
    // A count outside 1 to 256 is replaced by 256, which also keeps n - 1 below a valid index.
    const int n = levels > 0 && levels <= 256 ? levels : 256;
    std::vector<COLORREF> out(256, 0);
    RGBQUAD* table = BuildHlsColorTable(start, end, n);
    if (!table) return out;
    for (int i = 0; i < 256; ++i) {
        // With 16 levels, entries 16 to 255 repeat entry 15.
        const RGBQUAD& q = table[std::min(i, n - 1)];
        out[static_cast<std::size_t>(i)] = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // The built table belongs to this function and comes from the C heap, hence free and not
    // delete.
    std::free(table);
    return out;
}

// Lays the relief out around the origin: x and z run from -0.5 to just below 0.5 and the level
// becomes the height y. Each strip joins two neighbouring rows, with two vertices per column. An
// image of 5 x 4 gives w2 = 2 and h2 = 2, so 3 strips of 8 vertices, 24 in all; the odd fifth
// column is left out.
std::vector<SurfaceVertex> SurfaceVertices(const SurfaceRelief& relief, const std::vector<COLORREF>& table, float scale,
                                           float offset)
{
    std::vector<SurfaceVertex> out;
    const int w2 = relief.width / 2, h2 = relief.height / 2;
    // Images less than two pixels wide or high have no pair of rows or columns to join. The table
    // must cover all byte values because levels index it unchecked.
    if (w2 <= 0 || h2 <= 0 || table.size() < 256) return out;
    const float levels = static_cast<float>(relief.Levels());
    const float width = static_cast<float>(relief.width), height = static_cast<float>(relief.height);
    out.reserve(static_cast<std::size_t>(2 * h2 - 1) * 4 * w2);
    auto vertex = [&](int j, int k, int row, int s) {
        const std::uint8_t l = relief.At(k, row);
        const COLORREF c = table[l];
        out.push_back(SurfaceVertex{j / width, l * scale / levels + offset, s / height, GetRValue(c), GetGValue(c),
                                    GetBValue(c)});
    };
    // Starts at h2 - 2 because each strip also reads row r + 1; the highest row used is then 2 *
    // h2 - 1. The order matters, since Render draws without a depth test and later strips cover
    // earlier ones.
    for (int s = h2 - 2; s >= -h2; --s) {
        const int r = s + h2;
        for (int j = -w2; j <= w2 - 1; ++j) {
            const int k = j + w2;
            vertex(j, k, r, s);
            vertex(j, k, r + 1, s + 1);
        }
    }
    return out;
}

// Tries the deepest depth buffer first and stops at the first set the display supports. On failure
// the caller's attributes are left untouched.
bool SurfaceGLAttributes(wxGLAttributes& out)
{
    for (int depth : {32, 24, 16}) {
        wxGLAttributes a;
        a.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 0).Depth(depth).Stencil(8).EndList();
        if (wxGLCanvas::IsDisplaySupported(a)) {
            out = a;
            return true;
        }
    }
    return false;
}

CSurface::CSurface(wxWindow* parent, int id, const wxGLAttributes& attributes, const wxSize& size)
    : wxGLCanvas(parent, attributes, id, wxDefaultPosition, size, wxFULL_REPAINT_ON_RESIZE)
{
    // The whole client area is painted by GL, so the background must not be erased first; that
    // would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSurface::OnPaint, this);
}

CSurface::~CSurface() = default;

// Takes ownership of the image and frees it whether or not the context could be made. The relief
// and table are built in both cases; only the context decides the result.
bool CSurface::CreateScene(PackedDib image)
{
    wxBusyCursor wait;
    // The plain context: asking GLX for a profile by attributes fails with BadValue on
    // Mesa's Xvfb, while the plain one is a compatibility context already.
    m_context = std::make_unique<wxGLContext>(this);
    const bool ok = m_context->IsOK();
    if (!ok) m_context.reset();
    relief = BuildSurfaceRelief(image);
    std::free(image);
    table = SurfaceColorTable(view.start, view.end, relief.Levels());
    if (!ok) return false;
    // The context is current only once the window is on screen; the projection is set then.
    return true;
}

// Only the colours depend on the start and end colour, so the relief is kept and the image is not
// needed again.
void CSurface::SetColorTable()
{
    table = SurfaceColorTable(view.start, view.end, relief.Levels());
    Refresh(false);
}

// Sets up the complete GL state for each frame, so nothing has to survive from an earlier one.
// Without swap the picture stays in the back buffer, where ReadBack fetches it.
void CSurface::Render(bool swap)
{
    if (!m_context || !IsShownOnScreen()) return;
    SetCurrent(*m_context);
    // The viewport is measured in physical pixels, while the client size is in logical ones.
    const wxSize size = GetClientSize() * GetContentScaleFactor();
    glViewport(0, 0, size.x, size.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -11, 11);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the test off, what covers what is decided by the drawing order of the strips alone.
    glDisable(GL_DEPTH_TEST);
    glClearColor(GetRValue(view.background) / 255.0f, GetGValue(view.background) / 255.0f,
                 GetBValue(view.background) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    // The projection is orthographic, so this shift changes the depth but not the size on screen.
    glTranslatef(0, 0, view.scale);
    // GL applies the last transformation first: a vertex is turned about y, then tilted about x,
    // then shifted.
    glRotated(view.rotationX, 1, 0, 0);
    glRotated(view.rotationY, 0, 1, 0);
    const std::vector<SurfaceVertex> vertices = SurfaceVertices(relief, table, view.scale, view.offset);
    // Must equal the number of vertices SurfaceVertices emits per strip, otherwise the strips
    // would be cut at the wrong places.
    const std::size_t perStrip = static_cast<std::size_t>(relief.width / 2) * 4;
    if (perStrip) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // The arrays are read from client memory, so the vertex list has to live until the last
        // draw call. The stride is the structure's size because coordinates and colours are
        // interleaved.
        glVertexPointer(3, GL_FLOAT, sizeof(SurfaceVertex), &vertices[0].x);
        glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(SurfaceVertex), &vertices[0].red);
        // One call per strip keeps the end of a row from being joined to the start of the next.
        for (std::size_t first = 0; first + perStrip <= vertices.size(); first += perStrip)
            glDrawArrays(GL_QUAD_STRIP, static_cast<GLint>(first), static_cast<GLsizei>(perStrip));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glPopMatrix();
    glFinish();
    if (swap) SwapBuffers();
}

// The caller owns the returned bitmap and frees it with free. Null means that the canvas is not on
// screen, has no context, or memory ran out.
PackedDib CSurface::ReadBack()
{
    if (!m_context || !IsShownOnScreen()) return nullptr;
    Render(false);
    const wxSize size = GetClientSize() * GetContentScaleFactor();
    PackedDib dib = DibAllocate(size.x, size.y, 24);
    if (!dib) return nullptr;
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(dib->biHeight));
    glReadBuffer(GL_BACK);
    // Bitmap rows are padded to four bytes, and GL has to pad alike: 5 pixels take 15 bytes and
    // occupy 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL's rows start at the bottom, as a bitmap's do.
    glReadPixels(0, 0, size.x, size.y, GL_BGR, GL_UNSIGNED_BYTE, DibPixels(dib));
    // Only after reading, because the back buffer's content is undefined once swapped.
    SwapBuffers();
    return dib;
}

void CSurface::OnPaint(wxPaintEvent&)
{
    // A paint handler must create this object even though GL does the drawing; it marks the region
    // as repainted.
    wxPaintDC dc(this);
    Render(true);
}

CSurfaceDlg::CSurfaceDlg(wxWindow* parent, PackedDib image) : wxDialog(parent, wxID_ANY, "3-D Setup")
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    wxGLAttributes attributes;
    if (SurfaceGLAttributes(attributes)) {
        m_surface = new CSurface(this, Plot, attributes, wxSize(420, 360));
        top->Add(m_surface, 1, wxEXPAND | wxALL, 6);
        m_ready = m_surface->CreateScene(image);
    } else {
        // CreateScene is not reached here, so the image is freed in its place. m_surface stays
        // null, which the handlers below test for.
        std::free(image);
        top->Add(new wxStaticText(this, Plot, wxEmptyString), 1, wxEXPAND | wxALL, 6);
    }
    auto* side = new wxBoxSizer(wxVERTICAL);
    auto* position = new wxStaticBoxSizer(wxVERTICAL, this, "Position Solid");
    auto* grid = new wxFlexGridSizer(3, 4, 4);
    grid->Add(new wxStaticText(this, wxID_STATIC, "Scale:"), 0, wxALIGN_CENTER_VERTICAL);
    m_scale = new CNumEdit(this, ScaleEdit, wxDefaultPosition, wxSize(70, -1));
    m_scaleSpin = new CNumSpinCtrl(this, ScaleSpin);
    grid->Add(m_scale);
    grid->Add(m_scaleSpin);
    grid->Add(new wxStaticText(this, wxID_STATIC, "Offset:"), 0, wxALIGN_CENTER_VERTICAL);
    m_offset = new CNumEdit(this, OffsetEdit, wxDefaultPosition, wxSize(70, -1));
    m_offsetSpin = new CNumSpinCtrl(this, OffsetSpin);
    grid->Add(m_offset);
    grid->Add(m_offsetSpin);
    position->Add(grid);
    position->Add(new wxButton(this, ResetButton, "Reset"), 0, wxTOP, 4);
    side->Add(position, 0, wxEXPAND | wxBOTTOM, 6);
    auto* back = new wxStaticBoxSizer(wxVERTICAL, this, "Image Background Color");
    auto* backButton = new CColorButton(this, BackColor);
    // The button colours repeat the defaults of SurfaceView; change both together, or the buttons
    // will show something other than the plot.
    backButton->SetColor(wxColour(0x10, 0x41, 0xAF));
    back->Add(backButton);
    side->Add(back, 0, wxEXPAND | wxBOTTOM, 6);
    auto* colours = new wxStaticBoxSizer(wxVERTICAL, this, "Color Table");
    m_strip = new CPddllGradient(this, Strip, wxDefaultPosition, wxSize(160, 16));
    colours->Add(m_strip, 0, wxEXPAND | wxBOTTOM, 4);
    auto* ends = new wxBoxSizer(wxHORIZONTAL);
    auto* startButton = new CColorButton(this, StartColor);
    auto* endButton = new CColorButton(this, EndColor);
    startButton->SetColor(wxColour(255, 0, 0));
    endButton->SetColor(wxColour(255, 128, 64));
    ends->Add(startButton, 0, wxRIGHT, 4);
    ends->Add(endButton);
    colours->Add(ends);
    side->Add(colours, 0, wxEXPAND | wxBOTTOM, 6);
    side->Add(new wxButton(this, CaptureButton, "Capture"), 0, wxBOTTOM, 6);
    side->AddStretchSpacer();
    side->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL));
    top->Add(side, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_SURFACEDLG");

    // The buddy starts at 0: the values are set once the spins know their edits.
    m_scale->SetRange(0, 10);
    m_scale->SetStep(0.1f);
    m_scaleSpin->SetStep(0.1f);
    m_scaleSpin->SetBuddy(m_scale);
    m_scale->SetValue(1.0f);
    m_offset->SetRange(-5, 5);
    m_offset->SetStep(0.1f);
    m_offsetSpin->SetStep(0.1f);
    m_offsetSpin->SetBuddy(m_offset);
    m_offset->SetValue(-0.5f);
    if (m_surface) m_surface->view.Reset();
    m_strip->leftColor = RGB(255, 0, 0);
    m_strip->rightColor = RGB(255, 128, 64);
    m_strip->Refresh(false);

    // Bound after the starting values are set, so filling the edits does not run the handlers.
    m_scale->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnScaleChanged(); });
    m_offset->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnOffsetChanged(); });
    for (CColorButton* b : {backButton, startButton, endButton})
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            // Only the button's report of a chosen colour; its own click opens the pop-up.
            if (!e.GetClientData()) {
                e.Skip();
                return;
            }
            auto* button = dynamic_cast<CColorButton*>(e.GetEventObject());
            if (!button) return;
            const wxColour c = button->GetColor();
            OnColorChosen(button->GetId(), RGB(c.Red(), c.Green(), c.Blue()));
        });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, ResetButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCapture(); }, CaptureButton);
    if (m_surface) {
        // Canvas events carry canvas coordinates, while the mouse methods expect those of the
        // dialog.
        auto toDialog = [this](wxMouseEvent& e) { return m_surface->GetPosition() + e.GetPosition(); };
        m_surface->Bind(wxEVT_LEFT_DOWN, [this, toDialog](wxMouseEvent& e) { MouseDown(toDialog(e)); });
        m_surface->Bind(wxEVT_MOTION, [this, toDialog](wxMouseEvent& e) { MouseMove(toDialog(e)); });
        m_surface->Bind(wxEVT_LEFT_UP, [this, toDialog](wxMouseEvent& e) { MouseUp(toDialog(e)); });
    }
    CentreOnParent();
}

int CSurfaceDlg::ShowModal()
{
    if (!m_ready) {
        ui::MessageBoxKey(GetParent(), "ids_surfacenogl", MB_ICONERROR);
        return wxID_CANCEL;
    }
    return wxDialog::ShowModal();
}

// Also moves the offset to minus half the scale, keeping the relief centred on height 0: scale 4
// gives offset -2 and heights from -2 to just under 2.
void CSurfaceDlg::OnScaleChanged()
{
    if (!m_surface) return;
    m_surface->view.scale = m_scale->GetValue();
    m_surface->view.offset = -m_surface->view.scale / 2;
    m_surface->Refresh(false);
}

void CSurfaceDlg::OnOffsetChanged()
{
    if (!m_surface) return;
    m_surface->view.offset = m_offset->GetValue();
    m_surface->Refresh(false);
}

void CSurfaceDlg::OnColorChosen(int id, COLORREF colour)
{
    if (!m_surface) return;
    // The background is not part of the colour table, so a repaint is enough.
    if (id == BackColor) {
        m_surface->view.background = colour;
        m_surface->Refresh(false);
        return;
    }
    if (id == StartColor) m_strip->leftColor = colour, m_surface->view.start = colour;
    if (id == EndColor) m_strip->rightColor = colour, m_surface->view.end = colour;
    m_strip->Refresh(false);
    m_surface->SetColorTable();
}

// Restores scale and offset only; the rotation and the colours stay as they are.
void CSurfaceDlg::OnReset()
{
    if (!m_surface) return;
    m_surface->view.Reset();
    m_scale->SetValue(1.0f);
    m_offset->SetValue(-0.5f);
    // Setting the edits' texts runs their handlers; the plot takes the reset values last.
    m_surface->view.Reset();
    m_surface->Refresh(false);
}

void CSurfaceDlg::OnCapture()
{
    if (!m_surface) return;
    PackedDib picture = m_surface->ReadBack();
    if (!picture) return;
    OpenImageCopy(picture, 0);
    std::free(picture);
}

wxRect CSurfaceDlg::PlotRect() const { return m_surface ? m_surface->GetRect() : wxRect(); }

void CSurfaceDlg::MouseDown(wxPoint p)
{
    if (!PlotRect().Contains(p)) return;
    m_last = p;
    m_dragging = true;
}

// Each move turns the plot by the distance since the last accepted point, a fifth of a degree per
// pixel: 10 pixels to the right change rotationY by -2.
void CSurfaceDlg::MouseMove(wxPoint p)
{
    if (!m_dragging || !PlotRect().Contains(p) || !m_surface) return;
    m_surface->view.Drag(m_last.x, m_last.y, p.x, p.y);
    m_last = p;
    m_surface->Refresh(false);
}

void CSurfaceDlg::MouseUp(wxPoint p)
{
    if (PlotRect().Contains(p)) m_dragging = false;
}
