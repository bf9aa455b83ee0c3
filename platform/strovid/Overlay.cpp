/*
 * Holds the overlay settings and the last rendered layer behind one mutex, tells when that layer
 * is out of date, and blends a layer into frame pixels. A change marks the state dirty,
 * NeedsRender reports it, and Rendered clears the mark and starts the one-second wait for timed
 * text. The clamp functions bring marker and text records into the ranges the renderer works with.
 */
#include "strovid/Overlay.h"

#include <algorithm>

namespace strovid {

OverlaySettings OverlayState::Settings()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_settings;
}

void OverlayState::Change(const std::function<void(OverlaySettings&)>& change)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The callback runs with the lock held, so it must not call back into this object: the mutex
    // is not recursive.
    change(m_settings);
    m_dirty = true;
}

static bool OverlaySettingsActive(const OverlaySettings& s)
{
    // The scale counts once it has a positive length and the magnification once it has text,
    // matching what RenderOverlay draws.
    return s.marker.type != 0 || s.text.dateTimeType != 0 || s.text.showClarity != 0 ||
           (s.text.showScale != 0 && s.liveLength > 0) || (s.text.showMagnification != 0 && !s.magnification.empty()) ||
           s.watermark != nullptr;
}

bool OverlayState::Active()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return OverlaySettingsActive(m_settings);
}

std::shared_ptr<const OverlayLayer> OverlayState::Layer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A layer rendered earlier stays stored but is withheld while nothing is switched on. The
    // shared pointer keeps a layer alive for a reader even if SetLayer replaces it meanwhile.
    if (!OverlaySettingsActive(m_settings)) return nullptr;
    return m_layer;
}

void OverlayState::SetLayer(std::shared_ptr<const OverlayLayer> layer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_layer = std::move(layer);
}

bool OverlayState::NeedsRender(int width, int height, std::uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A new size is remembered at once, so it is reported a single time; the caller has to act on
    // that answer. A dirty state is reported until Rendered is called.
    if (m_dirty || width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        return true;
    }
    // The clock and the clarity text change with time: at most once a second.
    const bool timed = m_settings.text.dateTimeType != 0 || m_settings.text.showClarity != 0;
    // After a render at 5000 ms, timed text asks for the next one from 6000 ms on.
    return timed && nowMs - m_renderedMs >= 1000;
}

void OverlayState::Rendered(std::uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dirty = false;
    m_renderedMs = nowMs;
}

MarkerGeometry DefaultMarkerGeometry()
{
    MarkerGeometry g{};
    g.type = 0;
    g.color = RGB(255, 0, 0);
    g.size1 = g.size2 = g.size3 = g.size4 = 20;
    return g;
}

MarkerTextSettings DefaultMarkerText()
{
    MarkerTextSettings t{};
    t.position = 1;
    t.fontSize = 3;
    t.scaleSize = 3;
    t.scaleColor = RGB(255, 255, 0);
    t.dateTimeColor = RGB(0, 255, 0);
    t.clarityColor = RGB(0, 0, 255);
    return t;
}

MarkerGeometry ClampMarkerGeometry(const MarkerGeometry& in)
{
    MarkerGeometry g = in;
    g.type = std::clamp(g.type, 0, 5);
    // Keeps the three colour bytes of the COLORREF and clears the top one.
    g.color &= 0x00FFFFFFu;
    g.flags &= 1;
    g.size1 = std::clamp<std::uint32_t>(g.size1, 1, 100);
    g.size2 = std::clamp<std::uint32_t>(g.size2, 1, 100);
    g.size3 = std::clamp<std::uint32_t>(g.size3, 1, 100);
    g.size4 = std::clamp<std::uint32_t>(g.size4, 1, 100);
    g.x = std::clamp(g.x, -50, 50);
    g.y = std::clamp(g.y, -50, 50);
    // Thousandths of a degree, so 360000 is a full turn.
    g.rotation = std::clamp(g.rotation, 0, 360000);
    return g;
}

MarkerTextSettings ClampMarkerText(const MarkerTextSettings& in)
{
    MarkerTextSettings t = in;
    t.position = std::clamp(t.position, 1, 4);
    t.fontSize = std::clamp(t.fontSize, 0, 6);
    t.fontWeight = std::clamp(t.fontWeight, 0, 2);
    t.background = std::clamp(t.background, 0, 2);
    t.scaleSize = std::clamp(t.scaleSize, 0, 6);
    t.showScale = t.showScale ? 1 : 0;
    t.showMagnification = t.showMagnification ? 1 : 0;
    t.dateTimeType = std::clamp(t.dateTimeType, 0, 3);
    t.showClarity = t.showClarity ? 1 : 0;
    t.scaleColor &= 0x00FFFFFFu;
    t.dateTimeColor &= 0x00FFFFFFu;
    t.clarityColor &= 0x00FFFFFFu;
    return t;
}

MarkerGlobals& MG()
{
    static MarkerGlobals globals;
    return globals;
}

void BlendOverlay(const OverlayLayer& layer, Frame& frame)
{
    // A layer rendered for the previous frame size is skipped, which keeps the loops below inside
    // both buffers.
    if (layer.empty || layer.width != frame.width || layer.height != frame.height) return;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* o = layer.rgba.data() + static_cast<std::size_t>(y) * layer.width * 4;
        std::uint8_t* d = frame.TopRow(y);
        for (int x = 0; x < frame.width; ++x, o += 4) {
            const unsigned a = o[3];
            if (a == 0) continue;
            if (frame.bitCount == 24) {
                std::uint8_t* p = d + static_cast<std::size_t>(x) * 3;
                // The layer is RGB and the frame BGR, hence o[2] for p[0]. Adding 127 rounds the
                // division: 200 over 100 at alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
                p[0] = static_cast<std::uint8_t>((o[2] * a + p[0] * (255 - a) + 127) / 255);
                p[1] = static_cast<std::uint8_t>((o[1] * a + p[1] * (255 - a) + 127) / 255);
                p[2] = static_cast<std::uint8_t>((o[0] * a + p[2] * (255 - a) + 127) / 255);
            } else {
                auto* p = reinterpret_cast<std::uint16_t*>(d + static_cast<std::size_t>(x) * 6);
                // Layer values are stretched to the range of the samples: with 12 significant bits
                // full is 4095, so 255 becomes 4095 and 128 becomes 2055.
                const unsigned full = (1u << frame.significantBits) - 1;
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = o[2 - c] * full / 255;
                    p[c] = static_cast<std::uint16_t>((v * a + p[c] * (255 - a) + 127) / 255);
                }
            }
        }
    }
}

} // namespace strovid
