// Shared fixtures of the measurement tests: settings loaded once at 96 DPI, recording
// panes and host hook, and a layer set with a selection record on a plain window.
#pragma once

#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/Rect.h"
#include "measure/Units.h"
#include "measure/tests/QuietLayerEventsInstalled.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class wxFrame;

namespace mtest {

struct RecordedEvent {
    int code;
    CLayerSet* set;
    std::vector<std::int32_t> ints; // layer index / positions / old-new pair, as the code carries
};

// Receives every pane and host call while alive.
class EventRecorder : public LayerListEvents,
                      public MeasureListEvents,
                      public PropertyPaneEvents,
                      public LayerEventHost {
public:
    EventRecorder();
    ~EventRecorder() override;
    void OnLayerEvent(const LayerEvent& event) override;
    void OnLayerEvent(LayerEventCode code) override;
    void OnLayerEvent(const LayerEvent& event, wxWindow* view) override;
    std::vector<int> Codes() const;
    std::vector<RecordedEvent> hostEvents;
    std::vector<int> measureListCodes;
    std::vector<int> propertyCodes;

private:
    win::HostRef<LayerEventHost>::Scoped m_host{TheLayerEventHost, this};
};

// Settings loaded once per run at 96 DPI with default values.
void EnsureMeasureSettings();
void ResetMeasureDefaults();

// A plain window with a layer set and its selection record, image 0,0-1000,800.
class SetFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    wxFrame* frame = nullptr;
    std::unique_ptr<CLayerSet> set;
    int changeCalls = 0;
};

std::vector<std::uint8_t> SerializeSet(CLayerSet& set);

} // namespace mtest
