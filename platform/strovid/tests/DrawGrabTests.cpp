#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstring>

#include "StrovidTestSupport.h"

using namespace strovid_test;

namespace {

class DrawGrabTest : public StrovidFixture {
protected:
    void StartWith(const cv::Mat& picture)
    {
        session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(source->Emit(picture));
    }
    // Draws into a fresh memory DC of the given size at the rectangle; returns the picture.
    wxImage Draw(int dcW, int dcH, RECT r, const wxRect* clip = nullptr)
    {
        wxBitmap bmp(dcW, dcH, 24);
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (clip) dc.SetClippingRegion(*clip);
        // The frame's own size rules; the sizes the caller believes in are not trusted.
        EXPECT_TRUE(strovid_draw_gdi(session, dc, &r, 5000, 3));
        dc.SelectObject(wxNullBitmap);
        return bmp.ConvertToImage();
    }
    std::vector<std::uint8_t> Grab(int format, std::size_t size, int l = 0, int t = 0, int r = 0, int b = 0,
                                   bool* ok = nullptr)
    {
        std::vector<std::uint8_t> buf(size + 16, 0xAB);
        const bool got = strovid_grabber(session, buf.data(), size, format, 0, l, t, r, b);
        if (ok) *ok = got;
        return buf;
    }
    HSTROVID session = nullptr;
    FakeSource* source = nullptr;
};

const BITMAPINFOHEADER& Header(const std::vector<std::uint8_t>& b)
{
    return *reinterpret_cast<const BITMAPINFOHEADER*>(b.data());
}

TEST_F(DrawGrabTest, DrawAtOneToOneMatchesTheGrab)
{
    const cv::Mat pic = Pattern(37, 23);
    StartWith(pic);
    const wxImage img = Draw(37, 23, RECT{0, 0, 37, 23});
    bool ok = false;
    const std::size_t stride = (37 * 3 + 3) & ~3u;
    auto buf = Grab(STROVID_FORMAT_RGB24, 40 + stride * 23, 0, 0, 0, 0, &ok);
    ASSERT_TRUE(ok);
    const std::uint8_t* px = buf.data() + 40;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const std::uint8_t* p = px + stride * (22 - y) + x * 3;
            ASSERT_EQ(img.GetRed(x, y), p[2]) << x << "," << y;
            ASSERT_EQ(img.GetGreen(x, y), p[1]);
            ASSERT_EQ(img.GetBlue(x, y), p[0]);
            ASSERT_EQ(p[0], pic.at<cv::Vec3b>(y, x)[0]);
        }
}

TEST_F(DrawGrabTest, ScaledDrawsTakeTheNearestPixel)
{
    const cv::Mat pic = Pattern(20, 10);
    StartWith(pic);
    struct Case {
        int w, h;
    } cases[] = {{10, 5}, {60, 30}};
    for (const Case& c : cases) {
        // The rectangle sits at an offset, as on the buffered road with a moved origin.
        const wxImage img = Draw(c.w + 7, c.h + 3, RECT{7, 3, 7 + c.w, 3 + c.h});
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const cv::Vec3b s = pic.at<cv::Vec3b>(y * 10 / c.h, x * 20 / c.w);
                ASSERT_EQ(img.GetBlue(x + 7, y + 3), s[0]) << c.w << ": " << x << "," << y;
                ASSERT_EQ(img.GetRed(x + 7, y + 3), s[2]);
            }
        EXPECT_EQ(img.GetRed(6, 3), 0); // outside the rectangle nothing is drawn
    }
}

TEST_F(DrawGrabTest, OnlyTheClippedPartIsDrawn)
{
    StartWith(Solid(40, 40, 200, 100, 50));
    const wxRect clip(10, 10, 5, 5);
    const wxImage img = Draw(40, 40, RECT{0, 0, 40, 40}, &clip);
    EXPECT_EQ(img.GetRed(12, 12), 50);
    EXPECT_EQ(img.GetRed(5, 5), 0);
    EXPECT_EQ(img.GetRed(20, 12), 0);
}

TEST_F(DrawGrabTest, DrawWithoutAFrameIsFalse)
{
    session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
    wxBitmap bmp(10, 10, 24);
    wxMemoryDC dc(bmp);
    RECT r{0, 0, 10, 10};
    EXPECT_FALSE(strovid_draw_gdi(session, dc, &r, 10, 10));
    std::vector<std::uint8_t> buf(1000);
    EXPECT_FALSE(strovid_grabber(session, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 0, 0, 0, 0, 0));
    EXPECT_EQ(strovid_can_grabber(session, STROVID_FORMAT_RGB24), 0);
    EXPECT_LT(strovid_get_pixel(session, nullptr, 0, nullptr, nullptr), 0);
}

TEST_F(DrawGrabTest, GrabCases)
{
    session = StartFake(STROVID_KIND_CAMERA, frame->Hwnd(), view->Hwnd(), &source);
    const int w = 9, h = 5;
    cv::Mat deep(h, w, CV_16UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) deep.at<cv::Vec3w>(y, x) = cv::Vec3w(x * 100, y * 100, 4095);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i);
    const std::uint32_t rggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;
    ASSERT_TRUE(source->EmitDeep(deep, 12, raw, rggb, 12, true));
    EXPECT_EQ(strovid_can_grabber(session, STROVID_FORMAT_RGB48), 1);
    EXPECT_EQ(strovid_can_grabber(session, STROVID_FORMAT_RAW), 1);

    const std::size_t s24 = (w * 3 + 3) & ~3u, s48 = (w * 6 + 3) & ~3u;
    struct Case {
        const char* name;
        int format;
        std::size_t size;
        bool ok;
        int bits;
    } cases[] = {
        {"full 24", STROVID_FORMAT_RGB24, 40 + s24 * h, true, 24},
        {"rgb48", STROVID_FORMAT_RGB48, 40 + s48 * h, true, 48},
        {"raw", STROVID_FORMAT_RAW, 40 + raw.size(), true, 12},
        {"one byte short", STROVID_FORMAT_RGB24, 40 + s24 * h - 1, false, 0},
        {"raw one byte short", STROVID_FORMAT_RAW, 40 + raw.size() - 1, false, 0},
    };
    for (const Case& c : cases) {
        bool ok = false;
        auto buf = Grab(c.format, c.size, 0, 0, 0, 0, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Nothing is written past the size given.
        for (std::size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << c.name;
        if (!c.ok) continue;
        const BITMAPINFOHEADER& hd = Header(buf);
        EXPECT_EQ(hd.biSize, 40u) << c.name;
        EXPECT_EQ(hd.biWidth, w);
        EXPECT_EQ(hd.biHeight, h);
        EXPECT_EQ(hd.biBitCount, c.bits) << c.name;
        if (c.format == STROVID_FORMAT_RAW) {
            EXPECT_EQ(hd.biCompression, rggb);
            EXPECT_EQ(std::memcmp(buf.data() + 40, raw.data(), raw.size()), 0);
        } else {
            EXPECT_EQ(hd.biCompression, BI_RGB);
            EXPECT_EQ(hd.biSizeImage, (c.bits == 24 ? s24 : s48) * h);
        }
    }
    // 48-bit rows are bottom-up: the top picture row (y = 0) is stored last.
    bool ok = false;
    auto b48 = Grab(STROVID_FORMAT_RGB48, 40 + s48 * h, 0, 0, 0, 0, &ok);
    const auto* top = reinterpret_cast<const std::uint16_t*>(b48.data() + 40 + s48 * (h - 1));
    EXPECT_EQ(top[3 * 2], 200); // x = 2: blue 200, green 0 (y = 0)
    EXPECT_EQ(top[3 * 2 + 1], 0);
    // 24-bit from 12 significant bits keeps the top eight.
    auto b24 = Grab(STROVID_FORMAT_RGB24, 40 + s24 * h, 0, 0, 0, 0, &ok);
    EXPECT_EQ(b24[40 + s24 * (h - 1) + 2], 255);

    // Margins, each from its own edge (the program grabs a selection as left, top, width -
    // right, height - bottom): only the rectangle inside them is written. Margins that meet
    // or cross leave the rest from left and top.
    struct Margins {
        int l, t, r, b, x0, y0, x1, y1;
    } margins[] = {
        {2, 1, 3, 1, 2, 1, 6, 4}, {0, 0, 0, 0, 0, 0, 9, 5}, {6, 3, 4, 3, 6, 3, 9, 5}, {1, 2, 8, 2, 1, 2, 9, 3}};
    for (const Margins& k : margins) {
        SCOPED_TRACE(testing::Message() << "margins " << k.l << " " << k.t << " " << k.r << " " << k.b);
        auto m = Grab(STROVID_FORMAT_RGB24, 40 + s24 * h, k.l, k.t, k.r, k.b, &ok);
        ASSERT_TRUE(ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t v = m[40 + s24 * (h - 1 - y) + x * 3];
                const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
                if (inside)
                    EXPECT_EQ(v, (x * 100) >> 4) << x << "," << y;
                else
                    EXPECT_EQ(v, 0xAB) << x << "," << y;
            }
    }
}

TEST_F(DrawGrabTest, GetPixelSkipsPointsOutside)
{
    StartWith(Pattern(8, 6));
    const POINT pts[] = {{1, 2}, {-1, 0}, {8, 0}, {7, 5}, {0, 6}};
    unsigned samples[15] = {};
    unsigned full = 0;
    ASSERT_EQ(strovid_get_pixel(session, pts, 5, samples, &full), 6);
    EXPECT_EQ(full, 255u);
    EXPECT_EQ(samples[0], static_cast<unsigned>((1 * 3 + 2) & 255));
    EXPECT_EQ(samples[3], static_cast<unsigned>((7 * 3 + 5) & 255));
    EXPECT_EQ(samples[5], static_cast<unsigned>((7 * 7 + 5 * 2) & 255));
}

TEST_F(DrawGrabTest, StillRequestComesBackWithTheCode)
{
    session = StartFake(STROVID_KIND_CAMERA, frame->Hwnd(), view->Hwnd(), &source);
    source->stills = true;
    ASSERT_TRUE(strovid_grabber_stillimage(session, 77));
    EXPECT_TRUE(source->stillRequested);
    auto f = std::make_shared<strovid::Frame>();
    *f = strovid::Frame{};
    f->width = 4;
    f->height = 2;
    f->stride = 12;
    f->pixels.assign(24, 9);
    source->host->DeliverStill(f);
    ASSERT_TRUE(Until([&] { return frame->Count(kCaptureRequest) == 1; }));
    EXPECT_EQ(frame->Of(kCaptureRequest)[0].lParam, 77);
    std::vector<std::uint8_t> buf(40 + 24);
    EXPECT_TRUE(strovid_grabber(session, buf.data(), buf.size(), STROVID_FORMAT_RGB24, 1, 0, 0, 0, 0));
    EXPECT_EQ(buf[40], 9);
}

// A stacker that keeps the rows as they came and brightens every pixel: its picture is told
// from the live frame by its blue, and where its mark stands shows which way up it went back.
struct BrighteningStacker {
    std::vector<std::uint8_t> picture;
    int width = 0, height = 0;
    static void Frame(void* context, const void* pixels, int width, int height, int, int stride)
    {
        auto* self = static_cast<BrighteningStacker*>(context);
        self->width = width;
        self->height = height;
        self->picture.resize(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * 3; ++i) {
                const std::uint8_t v =
                    static_cast<const std::uint8_t*>(pixels)[static_cast<std::size_t>(y) * stride + i];
                self->picture[static_cast<std::size_t>(y) * width * 3 + i] =
                    static_cast<std::uint8_t>(i % 3 == 0 ? std::min(255, v + 100) : v);
            }
    }
};

TEST_F(DrawGrabTest, TheLiveStackIsShownAndGrabbedTheWayUpItsFramesCame)
{
    // A dark picture with a white mark in its top-left corner; an odd width pads the rows.
    cv::Mat picture = Solid(13, 8, 10, 20, 30);
    picture(cv::Rect(0, 0, 3, 2)).setTo(cv::Scalar::all(250));
    StartWith(picture);
    BrighteningStacker stacker;
    StrovidDisplayPair display{};
    strovid_livestack(session, &BrighteningStacker::Frame, &stacker, &display);
    ASSERT_TRUE(source->Emit(picture));
    ASSERT_EQ(stacker.width, 13);
    display.function(display.context, 13, 8, 16, stacker.picture.data());
    // Drawn: the mark at the top left, as in the frame, never at the bottom left; the stack's blue.
    const wxImage shown = Draw(13, 8, RECT{0, 0, 13, 8});
    EXPECT_EQ(shown.GetRed(1, 0), 250);
    EXPECT_EQ(shown.GetRed(1, 7), 30);
    EXPECT_EQ(shown.GetBlue(8, 4), 110);
    // Grabbed (Capture, Save): the shown stack, bottom-up, with the mark in its last rows.
    const std::size_t stride = (13 * 3 + 3) & ~3u;
    bool ok = false;
    const auto grab = Grab(STROVID_FORMAT_RGB24, 40 + stride * 8, 0, 0, 0, 0, &ok);
    ASSERT_TRUE(ok);
    const std::uint8_t* rows = grab.data() + 40;
    const auto at = [&](int x, int topY, int c) { return rows[stride * (7 - topY) + x * 3 + c]; };
    EXPECT_EQ(at(1, 0, 2), 250);
    EXPECT_EQ(at(1, 7, 2), 30);
    EXPECT_EQ(at(8, 4, 0), 110);
    // Stopped: the live frame is grabbed again.
    strovid_livestack(session, nullptr, nullptr, nullptr);
    const auto live = Grab(STROVID_FORMAT_RGB24, 40 + stride * 8, 0, 0, 0, 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(live[40 + stride * 3 + 8 * 3], 10);
}

} // namespace
