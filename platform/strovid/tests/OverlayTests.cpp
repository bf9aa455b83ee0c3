/*
 * Checks the overlays laid over a live picture: the geometric marker, the watermark image, the
 * scale texts and the clock. The fake source sends black 120 x 90 frames, so a non-zero byte in a
 * layer, a draw or a grab comes from an overlay. Marker settings are stored outside the session
 * and outlast a test, so the fixture puts the defaults back before it opens the session. A test
 * then changes a setting, has Show render the overlays for a new frame where it needs one, and
 * reads the layer or the pixels.
 */
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstring>
#include <fstream>

#include "StrovidTestSupport.h"
#include "strovid/Overlay.h"
#include "win/Clock.h"

using namespace strovid_test;

namespace {

class OverlayTest : public StrovidFixture {
protected:
    void SetUp() override
    {
        StrovidFixture::SetUp();
        marker_init(nullptr, L"TestMaker", L"TestProduct");
        // Each test starts from the defaults, whatever an earlier test in this process stored.
        const MarkerGeometry g = strovid::DefaultMarkerGeometry();
        const MarkerTextSettings t = strovid::DefaultMarkerText();
        marker_set_markergeo(&g);
        marker_set_markertxt(&t);
        marker_set_captureafter(0);
        session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // Capture-after is stored for the process, so a later test of another fixture would
        // otherwise find overlays blended into its grabs and recordings.
        marker_set_captureafter(0);
        StrovidFixture::TearDown();
    }
    // Emits a black frame and waits until the UI thread has rendered the overlays for it.
    void Show()
    {
        // Counted before the frame goes out, so that a message left from an earlier frame cannot
        // end the wait.
        const int before = view->Count(kNewFrame);
        source->Emit(Solid(120, 90, 0, 0, 0));
        ASSERT_TRUE(Until([&] { return view->Count(kNewFrame) > before; }));
    }
    // Counts the pixels whose fourth byte, the alpha, is not zero. A missing layer gives 0, the
    // same as a wholly transparent one.
    long LayerSum()
    {
        auto layer = strovid::S(session)->overlay.Layer();
        long sum = 0;
        if (layer)
            for (std::size_t i = 3; i < layer->rgba.size(); i += 4) sum += layer->rgba[i] != 0;
        return sum;
    }
    long GrabSum()
    {
        // A row takes 120 x 3 = 360 bytes, a multiple of four, so it has no padding; the sum
        // starts after the 40-byte header.
        std::vector<std::uint8_t> buf(40 + 120 * 3 * 90);
        EXPECT_TRUE(strovid_grabber(session, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
        long sum = 0;
        for (std::size_t i = 40; i < buf.size(); ++i) sum += buf[i];
        return sum;
    }
    long DrawSum()
    {
        wxBitmap bmp(120, 90, 24);
        wxMemoryDC dc(bmp);
        RECT r{0, 0, 120, 90};
        EXPECT_TRUE(strovid_draw_gdi(session, dc, &r, 120, 90));
        // The bitmap has to leave the device context before its pixels are read back.
        dc.SelectObject(wxNullBitmap);
        const wxImage img = bmp.ConvertToImage();
        long sum = 0;
        for (int i = 0; i < 120 * 90 * 3; ++i) sum += img.GetData()[i];
        return sum;
    }
    HSTROVID session = nullptr;
    FakeSource* source = nullptr;
};

TEST_F(OverlayTest, RecordsClampAndPersistAcrossFiniAndInit)
{
    // Values out of range are stored at the nearest limit, not refused: size 500 becomes 100 and x
    // -80 becomes -50, while y and the rotation are kept. The colour loses its top byte.
    MarkerGeometry g{};
    g.type = 9;
    g.color = 0xFF123456;
    g.size1 = 0;
    g.size2 = 500;
    g.x = -80;
    g.y = 20;
    g.rotation = 45000;
    marker_set_markergeo(&g);
    MarkerTextSettings t{};
    t.position = 7;
    t.fontSize = -2;
    t.dateTimeType = 2;
    t.background = 3;
    marker_set_markertxt(&t);
    marker_set_captureafter(1);
    const MarkerGeometry got = marker_get_markergeo();
    EXPECT_EQ(got.type, 5);
    EXPECT_EQ(got.color, 0x123456u);
    EXPECT_EQ(got.size1, 1u);
    EXPECT_EQ(got.size2, 100u);
    EXPECT_EQ(got.x, -50);
    EXPECT_EQ(got.y, 20);
    EXPECT_EQ(got.rotation, 45000);
    marker_fini();
    // Neither this null record, given after marker_fini, nor the new marker_init may change what
    // was stored.
    marker_set_markergeo(nullptr);
    marker_init(nullptr, L"TestMaker", L"TestProduct");
    EXPECT_EQ(std::memcmp(&got, &(const MarkerGeometry&)marker_get_markergeo(), sizeof got), 0);
    const MarkerTextSettings tt = marker_get_markertxt();
    EXPECT_EQ(tt.position, 4);
    EXPECT_EQ(tt.fontSize, 0);
    EXPECT_EQ(tt.dateTimeType, 2);
    EXPECT_EQ(tt.background, 2);
    EXPECT_EQ(marker_get_captureafter(), 1);
}

TEST_F(OverlayTest, OverlaysAppearInDrawsAlwaysAndInGrabsOnlyWithCaptureAfter)
{
    Show();
    EXPECT_EQ(strovid_draw_buffered(session), 0);
    const long plainDraw = DrawSum();
    const long plainGrab = GrabSum();
    EXPECT_EQ(plainDraw, 0);
    EXPECT_EQ(plainGrab, 0);

    MarkerGeometry g = marker_get_markergeo();
    g.type = 1;
    g.color = RGB(255, 255, 255);
    g.size1 = g.size2 = 50;
    strovid_set_markergeo(session, &g);
    EXPECT_EQ(strovid_draw_buffered(session), 1);
    EXPECT_EQ(strovid_markergeo_can(session), 1);
    Show();
    EXPECT_GT(LayerSum(), 0);
    EXPECT_GT(DrawSum(), 0);
    marker_set_captureafter(0);
    // No frame comes between these two grabs, so the flag has to take effect on the picture
    // already there.
    EXPECT_EQ(GrabSum(), 0);
    marker_set_captureafter(1);
    EXPECT_GT(GrabSum(), 0);

    // A recording takes them with capture-after too.
    const auto ser = Temp("over.ser");
    ASSERT_EQ(strovid_start_capture_astro(session, ser.wstring().c_str(), 0, 1), 0);
    source->Emit(Solid(120, 90, 0, 0, 0));
    ASSERT_TRUE(Until([&] { return frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    std::ifstream f(ser, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    long sum = 0;
    // The single frame follows the 178-byte header. The sum stops after its 32400 bytes, because
    // the time stamps behind them are not zero even for a black picture.
    for (std::size_t i = 178; i < 178 + 120 * 90 * 3; ++i) sum += static_cast<unsigned char>(bytes[i]);
    EXPECT_GT(sum, 0);

    g.type = 0;
    strovid_set_markergeo(session, &g);
    EXPECT_EQ(strovid_draw_buffered(session), 0);
    EXPECT_EQ(strovid_markergeo_can(session), 0);
}

TEST_F(OverlayTest, MarkerMoveAndWatermark)
{
    // A move takes an offset and returns the resulting place, so a move by (0, 0) reads it.
    POINT p = strovid_markergeo_move(session, 3, -2);
    EXPECT_EQ(p.x, 3);
    p = strovid_markergeo_move(session, 0, 0);
    EXPECT_EQ(p.y, -2);

    EXPECT_EQ(strovid_water_can(session), 0);
    // A 24-bit image: 40-byte header, bottom-up rows.
    std::vector<std::uint8_t> dib(40 + 12 * 4, 255);
    // Four pixels of three bytes make rows of 12 bytes without padding, 48 bytes in all. The
    // header overwrites the first 40 bytes and the picture stays white.
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    *h = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 48, 0, 0, 0, 0};
    EXPECT_EQ(strovid_set_water(session, 30, h), S_OK);
    EXPECT_EQ(strovid_water_can(session), 1);
    EXPECT_EQ(strovid_draw_buffered(session), 1);
    p = strovid_water_move(session, 10, 5);
    EXPECT_EQ(p.x, 10);
    p = strovid_water_move(session, -4, 0);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(strovid_water_rotate(session, 90000), 90000);
    // Turns add up and wrap at 360000: 90000 + 300000 gives 30000, and 60000 back from there gives
    // 330000.
    EXPECT_EQ(strovid_water_rotate(session, 300000), 30000);
    EXPECT_EQ(strovid_water_rotate(session, -60000), 330000);
    Show();
    EXPECT_GT(LayerSum(), 0);
    // A new image keeps place and angle.
    EXPECT_EQ(strovid_set_water(session, 50, h), S_OK);
    EXPECT_EQ(strovid_water_rotate(session, 0), 330000);
    // Bad images are refused; null removes.
    struct Bad {
        LONG w, hh;
        WORD bits;
        DWORD size;
    } bads[] = {{0, 4, 24, 40}, {4, -4, 24, 40}, {4, 4, 8, 40}, {4, 4, 24, 12}, {100000, 4, 24, 40}};
    for (const Bad& b : bads) {
        // No pixels follow this header, so the call has to refuse it from its fields alone.
        BITMAPINFOHEADER bh{b.size, b.w, b.hh, 1, b.bits, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(strovid_set_water(session, 0, &bh), E_INVALIDARG);
    }
    EXPECT_EQ(strovid_set_water(session, 0, nullptr), S_OK);
    EXPECT_EQ(strovid_water_can(session), 0);
    EXPECT_EQ(strovid_draw_buffered(session), 0);
}

TEST_F(OverlayTest, ScaleTextsAppear)
{
    MarkerTextSettings t = marker_get_markertxt();
    t.showScale = 1;
    t.showMagnification = 1;
    t.scaleColor = RGB(255, 255, 0);
    t.position = 3;
    strovid_set_markertxt(session, &t);
    Show();
    // The switches draw nothing by themselves while no scale has been set.
    const long none = LayerSum();
    EXPECT_EQ(none, 0);
    strovid_set_scale(session, 40, L"100 µm", 20, L"50 µm", L"10x");
    strovid_set_tick(session, 10);
    EXPECT_EQ(strovid_draw_buffered(session), 1);
    Show();
    const long withText = LayerSum();
    EXPECT_GT(withText, 40);
    strovid_set_scale(session, 40, L"", 20, L"", nullptr);
    Show();
    // The numbers stay and the texts go, so less is drawn, though not necessarily nothing.
    EXPECT_LT(LayerSum(), withText);
}

} // namespace

namespace {

TEST_F(OverlayTest, TheClockIsRenderedAtMostOnceASecond)
{
    // Time moves only through Advance, so the first two Shows fall in the same second. The layer's
    // pointer tells whether it was rendered anew.
    win::ScopedVirtualClock clock;
    MarkerTextSettings t = marker_get_markertxt();
    t.dateTimeType = 3;
    strovid_set_markertxt(session, &t);
    Show();
    const auto first = strovid::S(session)->overlay.Layer();
    ASSERT_NE(first, nullptr);
    Show();
    EXPECT_EQ(strovid::S(session)->overlay.Layer(), first);
    clock.clock().Advance(1000);
    Show();
    EXPECT_NE(strovid::S(session)->overlay.Layer(), first);
}

} // namespace
