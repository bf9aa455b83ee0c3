// Captures in a Wayland session through the desktop portal: a fake portal on a private
// session bus answers the Screenshot call with a picture of a screen the test draws.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "imageops/DibCapture.h"
#include "ui/testing/FakePortal.h"

namespace {

struct PortalCaptureFree {
    void operator()(BITMAPINFOHEADER* d) const { std::free(d); }
};
using PortalCapturePtr = std::unique_ptr<BITMAPINFOHEADER, PortalCaptureFree>;

// The fake screen: pixel (x, y) is (x, y, x ^ y) in red, green, blue.
wxImage FakeScreen(int w, int h)
{
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetRGB(x, y, x & 255, y & 255, (x ^ y) & 255);
    return image;
}

class PortalCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("portal-capture-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        portal = std::make_unique<ui::test::FakePortal>(dir);
        if (!portal->Started()) GTEST_SKIP() << "no dbus-daemon here to run a private session bus";
        ASSERT_TRUE(portal->Serving());
    }
    void TearDown() override
    {
        portal.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::unique_ptr<ui::test::FakePortal> portal;
};

TEST_F(PortalCapture, TheScreenshotIsCroppedToTheRectangleAndClippedToTheScreen)
{
    portal->screen = FakeScreen(160, 120);
    struct Case {
        RECT rect;
        int w, h;
    } cases[] = {{{10, 20, 60, 50}, 50, 30}, {{150, 100, 400, 300}, 10, 20}, {{-5, -8, 4, 3}, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.left) + "," + std::to_string(c.rect.top));
        const int before = portal->calls;
        PortalCapturePtr d(CaptureScreenRectToDib(c.rect));
        ASSERT_TRUE(d);
        EXPECT_EQ(portal->calls, before + 1);
        EXPECT_EQ(portal->method, "Screenshot");
        EXPECT_FALSE(portal->interactive);
        EXPECT_FALSE(portal->token.empty());
        ASSERT_EQ(d->biWidth, c.w);
        ASSERT_EQ(d->biHeight, c.h);
        EXPECT_EQ(d->biBitCount, 24);
        const int left = std::max<int>(c.rect.left, 0), top = std::max<int>(c.rect.top, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const BYTE* p = DibStoredRow(d.get(), DibPictureRow(d.get(), y)) + 3 * x;
                ASSERT_EQ(p[2], (left + x) & 255) << x << "," << y;
                ASSERT_EQ(p[1], (top + y) & 255) << x << "," << y;
                ASSERT_EQ(p[0], ((left + x) ^ (top + y)) & 255) << x << "," << y;
            }
        // The picture the portal saved for the capture is not left behind.
        EXPECT_FALSE(std::filesystem::exists(portal->picturePath));
    }
    // Nothing of the screen inside the rectangle: nothing.
    const RECT outside{200, 200, 260, 240};
    PortalCapturePtr none(CaptureScreenRectToDib(outside));
    EXPECT_EQ(none, nullptr);
}

TEST_F(PortalCapture, ACancelledScreenshotFallsBackToTheXRoad)
{
    portal->screen = FakeScreen(160, 120);
    portal->response = 1;
    const RECT rect{0, 0, 8, 6};
    PortalCapturePtr fromPortal(CaptureScreenRectToDib(rect));
    EXPECT_EQ(portal->calls, 1);
    setenv("XDG_SESSION_TYPE", "x11", 1); // back to X (the fake portal puts the old value back)
    PortalCapturePtr fromX(CaptureScreenRectToDib(rect));
    ASSERT_TRUE(fromX);
    ASSERT_TRUE(fromPortal);
    ASSERT_EQ(fromPortal->biSizeImage, fromX->biSizeImage);
    EXPECT_EQ(std::memcmp(DibStoredRow(fromPortal.get(), 0), DibStoredRow(fromX.get(), 0), fromX->biSizeImage), 0);
    EXPECT_EQ(portal->calls, 1);
}

} // namespace
