// Layers in a test program with no application around them: their events reach the panes a
// test puts in place and go no further. A test that watches what the application would hear
// puts its own host in place (EventRecorder); a test that starts the program gets the program's.
#pragma once

#include "measure/LayerEvents.h"

namespace mtest {

struct QuietLayerEventHost final : LayerEventHost {
    void OnLayerEvent(int, wxWindow*, void*) override {}
};
inline QuietLayerEventHost QuietLayerEvents;
// Before any test runs; the reference itself needs no constructor, so the order is safe.
inline const bool QuietLayerEventsInPlace = (TheLayerEventHost.Set(&QuietLayerEvents), true);

} // namespace mtest
