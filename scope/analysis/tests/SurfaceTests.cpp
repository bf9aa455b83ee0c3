// The 3-D surface plot: relief, colour table and vertex list as data, the dialog's controls,
// and what the GL canvas draws where the display offers GL.
#include <cstdlib>
#include <cstring>

#include "AnalysisTestSupport.h"
#include "analysis/HlsColor.h"
#include "analysis/NumEdit.h"
#include "analysis/SurfacePlot.h"

using namespace analysistest;

namespace {
// The colour table maps index i to grey i, so a pixel's brightness equals its stored byte and
// relief levels can be compared with raw bytes. Values rise by 16 per column and 3 per stored row:
// column 2 of row 1 holds 35. The caller frees the block.
PackedDib GreyRamp(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    RGBQUAD* t = DibColorTable(dib);
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) DibStoredRow(dib, r)[x] = static_cast<BYTE>((x * 16 + r * 3) & 255);
    return dib;
}
} // namespace

TEST(SurfaceData, LevelsTablesAndVertexOrder)
{
    PackedDib grey = GreyRamp(7, 5);
    const SurfaceRelief relief = BuildSurfaceRelief(grey);
    ASSERT_EQ(relief.width, 7);
    ASSERT_EQ(relief.Levels(), 256);
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(relief.At(x, r), DibStoredRow(grey, r)[x]);
    // The relief is read again further down, so it has to hold its own copy of the levels once the
    // image is gone.
    std::free(grey);
    // COLORREF keeps red in the low byte: 0x0000FF is pure red, and 0x4080FF is red 255, green
    // 128, blue 64, the colour checked at the far end.
    const auto table = SurfaceColorTable(0x0000FF, 0x4080FF, 256);
    EXPECT_EQ(table[0], RGB(255, 0, 0));
    EXPECT_EQ(GetRValue(table[255]), 255);
    EXPECT_EQ(GetGValue(table[255]), 128);
    EXPECT_NEAR(GetBValue(table[255]), 64, 1) << "orange";
    RGBQUAD* reference = BuildHlsColorTable(0x0000FF, 0x4080FF, 256);
    EXPECT_EQ(table[100], RGB(reference[100].rgbRed, reference[100].rgbGreen, reference[100].rgbBlue));
    std::free(reference);

    // Odd sizes: W2 = 3, H2 = 2; the last column and row are left out.
    const auto v = SurfaceVertices(relief, table, 1.0f, -0.5f);
    // The halved sizes give 2 * H2 - 1 = 3 strips between 4 rows, each with two vertices for 2 *
    // W2 = 6 columns, so 3 * 12 = 36.
    ASSERT_EQ(v.size(), static_cast<std::size_t>((2 * 2 - 1) * 4 * 3));
    // The first strip covers rows 2 and 3 (s = 0), from column 0.
    EXPECT_FLOAT_EQ(v[0].x, -3.0f / 7);
    EXPECT_FLOAT_EQ(v[0].z, 0.0f);
    // Height is level / levels * scale + offset. Column 0 of stored row 2 holds 6, so y is 6 / 256
    // - 0.5; the next vertex is the same column one row on, with level 9.
    EXPECT_FLOAT_EQ(v[0].y, relief.At(0, 2) / 256.0f - 0.5f);
    EXPECT_FLOAT_EQ(v[1].z, 1.0f / 5);
    EXPECT_FLOAT_EQ(v[1].y, relief.At(0, 3) / 256.0f - 0.5f);
    EXPECT_EQ(v[1].red, GetRValue(table[relief.At(0, 3)]));
    float maxX = -1, minZ = 1, maxZ = -1;
    for (const SurfaceVertex& p : v) maxX = std::max(maxX, p.x), minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    EXPECT_FLOAT_EQ(maxX, 2.0f / 7) << "column 5 is the last drawn";
    EXPECT_FLOAT_EQ(minZ, -2.0f / 5);
    EXPECT_FLOAT_EQ(maxZ, 1.0f / 5) << "row 3 is the last drawn";

    // A 1-bit image: two levels, at the offset and at scale / 2 + offset.
    PackedDib bits = DibAllocate(8, 2, 1, 2);
    DibColorTable(bits)[1] = RGBQUAD{255, 255, 255, 0};
    // The top bit is the leftmost pixel, so 0xF0 gives pixels 0 to 3 index 1 and pixels 4 to 7
    // index 0.
    DibStoredRow(bits, 0)[0] = 0xF0;
    const SurfaceRelief two = BuildSurfaceRelief(bits);
    std::free(bits);
    EXPECT_EQ(two.Levels(), 2);
    EXPECT_EQ(two.At(0, 0), 1);
    EXPECT_EQ(two.At(4, 0), 0);
    const auto tv = SurfaceVertices(two, SurfaceColorTable(0x0000FF, 0x4080FF, 2), 3.0f, -1.5f);
    ASSERT_FALSE(tv.empty());
    EXPECT_FLOAT_EQ(tv[0].y, 3.0f / 2 - 1.5f);
    EXPECT_EQ(SurfaceColorTable(0x0000FF, 0x4080FF, 2)[200], SurfaceColorTable(0x0000FF, 0x4080FF, 2)[1])
        << "levels past a short table take its last colour";

    // A 32-bit image uses its first three bytes as a 24-bit pixel.
    PackedDib wide = DibAllocate(2, 2, 32);
    BYTE* p = DibStoredRow(wide, 0);
    p[0] = 10, p[1] = 200, p[2] = 50, p[3] = 255;
    // The bytes are blue, green, red, so the weighted grey is (11800 + 1500 + 110) / 100 = 134;
    // the fourth byte, 255, must not count.
    EXPECT_EQ(BuildSurfaceRelief(wide).At(0, 0), (59 * 200 + 30 * 50 + 11 * 10) / 100);
    std::free(wide);

    SurfaceView view;
    // Fifty pixels to the right lower rotationY by 10, and without vertical movement rotationX
    // stays as it was.
    view.Drag(100, 40, 150, 40);
    EXPECT_DOUBLE_EQ(view.rotationY, -303.3 - 10);
    EXPECT_DOUBLE_EQ(view.rotationX, -66.8);
    view.scale = 3;
    view.offset = 1;
    // Reset puts scale and offset back but keeps the rotation the drag left.
    view.Reset();
    EXPECT_FLOAT_EQ(view.scale, 1.0f);
    EXPECT_FLOAT_EQ(view.offset, -0.5f);
    EXPECT_DOUBLE_EQ(view.rotationY, -313.3);
}

TEST(SurfaceDialog, ControlsAndWhatTheCanvasDraws)
{
    ImageWindow w(GreyRamp(8, 8));
    PackedDib uniform = DibAllocate(64, 64, 8, 256);
    for (int i = 0; i < 256; ++i) DibColorTable(uniform)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int r = 0; r < 64; ++r) std::memset(DibStoredRow(uniform, r), 128, 64);
    CSurfaceDlg dialog(w.host.main, uniform);
    if (!dialog.SceneReady()) GTEST_SKIP() << "this display offers no OpenGL";
    CSurface* plot = dialog.Surface();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->GetId(), CSurfaceDlg::Plot);
    EXPECT_EQ(plot->relief.width, 64);

    auto* scale = dynamic_cast<CNumEdit*>(GetDlgItem(&dialog, CSurfaceDlg::ScaleEdit));
    auto* offset = dynamic_cast<CNumEdit*>(GetDlgItem(&dialog, CSurfaceDlg::OffsetEdit));
    ASSERT_TRUE(scale && offset);
    EXPECT_FLOAT_EQ(scale->GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(offset->GetValue(), -0.5f);
    EXPECT_FLOAT_EQ(plot->view.scale, 1.0f);
    EXPECT_FLOAT_EQ(plot->view.offset, -0.5f);
    // A new scale takes the offset along to -scale / 2, which keeps the middle level at height
    // zero: 128 / 256 * 3 - 1.5 = 0.
    scale->SetValue(3.0f);
    EXPECT_FLOAT_EQ(plot->view.scale, 3.0f);
    EXPECT_FLOAT_EQ(plot->view.offset, -1.5f);
    // The dialog gets the mouse in its own client coordinates, so the canvas position is added to
    // land inside the plot.
    const wxPoint at = plot->GetPosition() + wxPoint(20, 20);
    dialog.MouseDown(at);
    dialog.MouseMove(at + wxPoint(50, 0));
    EXPECT_DOUBLE_EQ(plot->view.rotationY, -313.3);
    dialog.MouseUp(at + wxPoint(50, 0));
    Press(&dialog, CSurfaceDlg::ResetButton);
    EXPECT_FLOAT_EQ(plot->view.scale, 1.0f);
    EXPECT_FLOAT_EQ(plot->view.offset, -0.5f);
    EXPECT_DOUBLE_EQ(plot->view.rotationY, -313.3);

    // Shown: a corner is the background, the centre the uniform level's table colour; Capture
    // opens the canvas as a new 24-bit image.
    dialog.Show();
    ui::test::PumpUntil([plot] { return plot->IsShownOnScreen(); }, 3000);
    // The uniform relief is a plane through the origin (level 128 of 256 at offset -0.5).
    plot->view.Reset();
    PackedDib shot = plot->ReadBack();
    ASSERT_NE(shot, nullptr);
    // Window sizes are logical; the content scale turns them into the physical pixels the
    // read-back image is measured in.
    const wxSize size = plot->GetClientSize() * plot->GetContentScaleFactor();
    EXPECT_EQ(shot->biWidth, size.x);
    EXPECT_EQ(shot->biHeight, size.y);
    // Pixels are stored blue, green, red, so the background is red 16, green 65, blue 175.
    const BYTE* corner = DibStoredRow(shot, 0);
    EXPECT_EQ(corner[0], 175);
    EXPECT_EQ(corner[1], 65);
    EXPECT_EQ(corner[2], 16);
    const BYTE* centre = DibStoredRow(shot, size.y / 2) + 3 * (size.x / 2);
    const COLORREF level = plot->table[128];
    EXPECT_NEAR(centre[2], GetRValue(level), 1);
    EXPECT_NEAR(centre[1], GetGValue(level), 1);
    EXPECT_NEAR(centre[0], GetBValue(level), 1);
    std::free(shot);
    const std::size_t before = OpenStillViews().size();
    Press(&dialog, CSurfaceDlg::CaptureButton);
    ASSERT_EQ(OpenStillViews().size(), before + 1);
    ConstPackedDib captured = OpenStillViews().back()->Document().Image();
    EXPECT_EQ(captured->biBitCount, 24);
    EXPECT_EQ(captured->biWidth, size.x);
    dialog.Hide();
    for (CScopeView* v : OpenStillViews()) v->Document().SetModified(false);
}
