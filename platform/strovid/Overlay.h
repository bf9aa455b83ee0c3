// Strovid's own overlays (marker, text, watermark, scale bar): their settings, and the
// frame-sized RGBA layer they are rendered into on the user-interface thread. Pixel code on
// any thread blends the layer into drawing, grabs and recordings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strovid/FramePool.h"
#include "strovid/Strovid.h"

namespace strovid {

struct OverlayLayer {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // top-down rows, 4 bytes a pixel, alpha 0 = transparent
    bool empty = true;
};

struct Watermark {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr; // top-down, unpadded
    int transparency = 0;          // 0..100
    POINT offset{0, 0};
    int angle = 0; // thousandths of a degree
};

// What a session draws over its frames.
struct OverlaySettings {
    MarkerGeometry marker{};
    MarkerTextSettings text{};
    POINT markerOffset{0, 0}; // pixels, moved by strovid_markergeo_move
    std::shared_ptr<Watermark> watermark;
    int liveLength = 0;
    std::wstring liveText;
    int stillLength = 0;
    std::wstring stillText;
    std::wstring magnification;
    int tick = 0;
};

class OverlayState {
public:
    OverlaySettings Settings();
    void Change(const std::function<void(OverlaySettings&)>& change);
    // True when anything would be drawn.
    bool Active();
    std::shared_ptr<const OverlayLayer> Layer();
    void SetLayer(std::shared_ptr<const OverlayLayer> layer);
    // Whether the layer must be rendered again for a frame of this size at this time.
    bool NeedsRender(int width, int height, std::uint64_t nowMs);
    void Rendered(std::uint64_t nowMs);
    double clarity = 0.0;

private:
    std::mutex m_lock;
    OverlaySettings m_settings;
    std::shared_ptr<const OverlayLayer> m_layer;
    bool m_dirty = true;
    std::uint64_t m_renderedMs = 0;
    int m_width = 0;
    int m_height = 0;
};

// Clamps records to their ranges.
MarkerGeometry ClampMarkerGeometry(const MarkerGeometry& g);
MarkerTextSettings ClampMarkerText(const MarkerTextSettings& t);
MarkerGeometry DefaultMarkerGeometry();
MarkerTextSettings DefaultMarkerText();

// The process-wide records (marker_...).
struct MarkerGlobals {
    std::mutex lock;
    MarkerGeometry geometry = DefaultMarkerGeometry();
    MarkerTextSettings text = DefaultMarkerText();
    int captureAfter = 0;
    HKEY root = nullptr;
    std::wstring key;
};
MarkerGlobals& MG();

// Renders the layer (user-interface thread; uses wx).
std::shared_ptr<OverlayLayer> RenderOverlay(const OverlaySettings& settings, int width, int height, double clarity);

// Blends the layer into a frame (any thread). Sizes must match; otherwise nothing happens.
void BlendOverlay(const OverlayLayer& layer, Frame& frame);

} // namespace strovid
