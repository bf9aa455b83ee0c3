#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "usbdev/SimCamera.h"
#include "usbdev/SimFrames.h"
#include "usbdev/SimScene.h"

using namespace usbdev;

namespace {

SimFrameGeometry Geometry(std::uint32_t w, std::uint32_t h, int bayer)
{
    SimFrameGeometry g;
    g.width = w;
    g.height = h;
    g.bayer = bayer;
    return g;
}

std::vector<std::uint16_t> Render(const SimScene& scene, const SimFrameGeometry& g, std::uint64_t index,
                                  std::uint32_t maxValue = 255)
{
    std::vector<std::uint16_t> out;
    RenderSimScene(scene, g, index, 1.0, maxValue, out);
    return out;
}

double Grey(std::uint32_t seed, double x, double y)
{
    double rgb[3];
    SimSlideColour(seed, x, y, rgb);
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}

// Mean squared Laplacian over the columns [x0, x1) of a mono picture.
double Sharpness(const std::vector<std::uint16_t>& p, std::uint32_t w, std::uint32_t h, std::uint32_t x0,
                 std::uint32_t x1)
{
    double sum = 0;
    int n = 0;
    for (std::uint32_t y = 1; y + 1 < h; ++y)
        for (std::uint32_t x = std::max(1u, x0); x + 1 < std::min(w, x1 + 1) && x < x1; ++x) {
            const double l =
                4.0 * p[y * w + x] - p[y * w + x - 1] - p[y * w + x + 1] - p[(y - 1) * w + x] - p[(y + 1) * w + x];
            sum += l * l;
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace

TEST(SimScene, NamesAndSeedsParse)
{
    const struct {
        const char* text;
        bool ok;
        SimSceneKind kind;
        std::uint32_t seed;
    } cases[] = {{"pan", true, SimSceneKind::PanningSlide, 1},
                 {"focus:7", true, SimSceneKind::FocusSlide, 7},
                 {"stars:12", true, SimSceneKind::StarField, 12},
                 {"planet", true, SimSceneKind::Planet, 1},
                 {"planet:", false, {}, 0},
                 {"stars:x1", false, {}, 0},
                 {"moon", false, {}, 0},
                 {"", false, {}, 0}};
    for (const auto& c : cases) {
        const auto scene = ParseSimScene(c.text);
        ASSERT_EQ(scene.has_value(), c.ok) << c.text;
        if (!scene) continue;
        EXPECT_EQ(scene->kind, c.kind) << c.text;
        EXPECT_EQ(scene->seed, c.seed) << c.text;
    }
}

TEST(SimScene, EveryFrameFollowsFromTheSeed)
{
    // (The focus scene is the panning slide's, blurred: its own test follows.)
    for (SimSceneKind kind : {SimSceneKind::PanningSlide, SimSceneKind::StarField, SimSceneKind::Planet}) {
        const SimScene a{kind, 3, {}}, b{kind, 4, {}};
        const auto g = Geometry(96, 64, 1);
        EXPECT_EQ(Render(a, g, 5), Render(a, g, 5)) << static_cast<int>(kind);
        EXPECT_NE(Render(a, g, 5), Render(b, g, 5)) << static_cast<int>(kind);
    }
}

TEST(SimScene, ThePanningSlideMovesAlongItsPathInFractionalPixels)
{
    SimScene scene{SimSceneKind::PanningSlide, 3, {{0, 100, 50}, {10, 95, 52.5}}};
    auto g = Geometry(40, 30, -1);
    g.originX = 8;
    g.originY = 4;
    for (std::uint64_t index : {0u, 3u, 10u, 20u}) {
        double px = 0, py = 0;
        SimScenePanPosition(scene, index, &px, &py);
        EXPECT_DOUBLE_EQ(px, index >= 10 ? 95 : 100 - 0.5 * index);
        EXPECT_DOUBLE_EQ(py, index >= 10 ? 52.5 : 50 + 0.25 * index);
        const auto frame = Render(scene, g, index);
        for (std::uint32_t y = 0; y < g.height; y += 7)
            for (std::uint32_t x = 0; x < g.width; x += 5)
                EXPECT_NEAR(frame[y * g.width + x], 255 * Grey(3, px + 8 + x, py + 4 + y), 1.0)
                    << index << " " << x << "," << y;
    }
    // A colour sensor samples the slide's colour of each site (RGGB).
    const auto mosaic = Render(scene, Geometry(4, 2, 1), 0);
    double rgb[3];
    SimSlideColour(3, 100, 50, rgb);
    EXPECT_NEAR(mosaic[0], 255 * rgb[0], 1.0);
    SimSlideColour(3, 101, 51, rgb);
    EXPECT_NEAR(mosaic[4 + 1], 255 * rgb[2], 1.0);
}

TEST(SimScene, TheBandAtTheFocusIsTheSharpest)
{
    const SimScene scene{SimSceneKind::FocusSlide, 3, {}};
    const auto g = Geometry(160, 40, -1);
    // Frames that rest on each of the four depths in turn.
    for (int band = 0; band < 4; ++band) {
        const std::uint64_t index = 12u * band; // resting at stop `band`
        ASSERT_DOUBLE_EQ(SimSceneFocus(index), band / 3.0);
        const auto frame = Render(scene, g, index);
        double best = 0;
        int sharpest = -1;
        for (int b = 0; b < 4; ++b) {
            const double s = Sharpness(frame, g.width, g.height, 40u * b, 40u * b + 40);
            if (s > best) {
                best = s;
                sharpest = b;
            }
        }
        EXPECT_EQ(sharpest, band);
        // The band in focus is the slide itself.
        EXPECT_NEAR(frame[10 * g.width + 40 * band + 20], 255 * Grey(3, 40 * band + 20, 10), 1.0);
    }
    // Between stops the focus moves; afterwards it rests again.
    EXPECT_GT(SimSceneFocus(9), 0.0);
    EXPECT_LT(SimSceneFocus(9), 1.0 / 3);
}

TEST(SimScene, StarsDriftAndThePlanetJitters)
{
    const auto g = Geometry(200, 160, -1);
    const SimScene stars{SimSceneKind::StarField, 6, {}};
    // The brightness-weighted centre of the whole field moves with the drift.
    auto centre = [&](const std::vector<std::uint16_t>& f, double* cx, double* cy) {
        double s = 0, sx = 0, sy = 0;
        for (std::uint32_t y = 0; y < g.height; ++y)
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const double v = std::max(0, f[y * g.width + x] - 40);
                s += v;
                sx += v * x;
                sy += v * y;
            }
        *cx = sx / s;
        *cy = sy / s;
    };
    double ax, ay, bx, by, dx0, dy0, dx1, dy1;
    // Ten frames apart the stars moved by less than a pixel and a half: few leave the frame.
    centre(Render(stars, g, 0), &ax, &ay);
    centre(Render(stars, g, 10), &bx, &by);
    SimSceneStarDrift(0, &dx0, &dy0);
    SimSceneStarDrift(10, &dx1, &dy1);
    EXPECT_NEAR(bx - ax, dx1 - dx0, 0.3);
    EXPECT_NEAR(by - ay, dy1 - dy0, 0.3);
    EXPECT_GT(dx1 - dx0, 1.0);

    const SimScene planet{SimSceneKind::Planet, 6, {}};
    for (std::uint64_t index : {0u, 1u, 2u}) {
        double jx, jy, cx, cy;
        SimScenePlanetJitter(6, index, &jx, &jy);
        EXPECT_LE(std::abs(jx), 4.0);
        centre(Render(planet, g, index), &cx, &cy);
        // The disc's light centre, shifted half a pixel by the sample positions, sits on the
        // jittered centre (the bands pull it a little).
        EXPECT_NEAR(cx + 0.5, 100 + jx, 1.0) << index;
        EXPECT_NEAR(cy + 0.5, 80 + jy, 1.5) << index;
    }
}

TEST(SimScene, TheCameraSendsTheSceneWithItsNoise)
{
    SimBus::Instance().Clear();
    auto camera = SimBus::Instance().Plug(ReferenceSimProfile());
    camera->SetFpga(0x0200, 0);
    camera->SetFpga(0xA200, 16);
    camera->SetFpga(0xA400, 48);
    const std::vector<std::uint8_t> pattern = camera->ExpectedFrame(0);
    camera->SetScene(SimScene{SimSceneKind::Planet, 1, {}});
    EXPECT_EQ(camera->Scene().kind, SimSceneKind::Planet);
    const std::vector<std::uint8_t> noisy = camera->ExpectedFrame(0);
    camera->SetNoise(false);
    SimFrameGeometry geo;
    const std::vector<std::uint8_t> clean = camera->ExpectedFrame(0, &geo);
    ASSERT_GT(geo.width, 0u);
    ASSERT_EQ(clean.size(), static_cast<std::size_t>(geo.width) * geo.height);
    ASSERT_EQ(noisy.size(), clean.size());
    EXPECT_NE(clean, pattern);
    // The scene's own samples at the camera's level (the disc's centre is the brightest).
    std::vector<std::uint16_t> scene;
    RenderSimScene(camera->Scene(), geo, 0, 1.0, 255, scene);
    const std::size_t centre = static_cast<std::size_t>(geo.height / 2) * geo.width + geo.width / 2;
    EXPECT_GT(clean[centre], clean[0]);
    // Noise only adds, by at most 16 levels of 8 bits, and not the same everywhere.
    int differing = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        EXPECT_GE(noisy[i], clean[i]);
        EXPECT_LE(noisy[i], std::min(255, clean[i] + 16));
        differing += noisy[i] != clean[i];
    }
    EXPECT_GT(differing, static_cast<int>(clean.size() / 2));
    SimBus::Instance().Clear();
}
