// Scene pictures of the simulated camera, in place of its moving pattern: a textured slide
// panned along a path, the slide with depth and a moving focus, a drifting star field and a
// planet disc with jitter. Every frame follows from the scene's seed and the frame's index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usbdev {

struct SimFrameGeometry;

enum class SimSceneKind { Pattern, PanningSlide, FocusSlide, StarField, Planet, Mark };

// A point of the pan path: at frame `frame` the frame's first pixel sits at (x, y) of the
// slide. Between points the position moves linearly (fractional pixels included); before the
// first and after the last it holds.
struct SimPathPoint {
    double frame, x, y;
};

struct SimScene {
    SimSceneKind kind = SimSceneKind::Pattern;
    std::uint32_t seed = 1;
    // Pan path of the slide scenes; empty: the default loop (left, down, right, up).
    std::vector<SimPathPoint> path;
};

// "pan", "focus", "stars", "planet" or "mark", optionally followed by ":seed" (decimal); nullopt for
// anything else.
std::optional<SimScene> ParseSimScene(const std::string& text);

// The scene's picture of one frame for the programmed layout: samples (one per pixel, the
// mosaic's colour for colour sensors, grey for mono) before noise, `level` (0..1) of
// `maxValue` at full brightness. `out` receives width × height samples.
void RenderSimScene(const SimScene& scene, const SimFrameGeometry& geo, std::uint64_t index, double level,
                    std::uint32_t maxValue, std::vector<std::uint16_t>& out);

// What the scenes are made of, for tests that compare a result with the scene.
// The slide's colour (0..1, red, green, blue) at a slide position, sharp; it repeats every
// SimSlideSize pixels both ways.
constexpr int SimSlideSize = 2048;
void SimSlideColour(std::uint32_t seed, double x, double y, double rgb[3]);
// The pan position of frame `index`.
void SimScenePanPosition(const SimScene& scene, std::uint64_t index, double* x, double* y);
// The focus scene: focus of frame `index` (0..1), and the depth (0..1) of image column x of a
// frame `width` wide: four bands of equal width, near to far.
double SimSceneFocus(std::uint64_t index);
double SimSceneDepth(std::uint32_t x, std::uint32_t width);
// The star field's drift at frame `index` (sensor pixels) and the planet's centre offset
// from the frame's centre.
void SimSceneStarDrift(std::uint64_t index, double* dx, double* dy);
void SimScenePlanetJitter(std::uint32_t seed, std::uint64_t index, double* dx, double* dy);
// The mark scene: a still letter F on a dark ground, its stem white, its top bar red and its
// middle bar blue, so a picture shows at once whether it is upright, mirrored or has its
// colours swapped. The part (0 none, 1 stem, 2 top bar, 3 middle bar) at a point of the
// picture as seen upright, x and y in 0..1 from its left and top edges. The sensor reads the
// picture from its bottom row up, as the camera library expects of its sensors by default.
int SimMarkPart(double x, double y);

} // namespace usbdev
