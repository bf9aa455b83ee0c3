// Layers in a test program with no application around them: their events reach the panes a
// test puts in place and go no further. A test that watches what the application would hear
// puts its own host in place (EventRecorder); a test program that starts the program's start-up
// gets the program's host. QuietLayerEventsInstalled.h installs this one for a whole run.
#pragma once

#include "measure/LayerEvents.h"

namespace mtest {

struct QuietLayerEventHost final : LayerEventHost {
    void AfterLayerEvent(const LayerEvent&) override {}
};
inline QuietLayerEventHost QuietLayerEvents;

} // namespace mtest
