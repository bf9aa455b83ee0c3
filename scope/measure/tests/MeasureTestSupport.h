// Shared fixtures of the measurement tests: settings loaded once at 96 DPI, recording
// panes and host hook, and a layer set with a selection record on a plain window.
#pragma once

#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/Rect.h"
#include "measure/ShapePainter.h"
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
    void AfterLayerEvent(const LayerEvent& event) override;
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

// The window of a layer set as the set sees it: what the set asked of it, in order.
class RecordingDisplay final : public LayerSetDisplay {
public:
    void RepaintAll() override { ++wholeRepaints; }
    void RepaintArea(const RECT& client) override { areas.push_back(client); }
    void LayersChanged() override { ++changes; }
    wxWindow* DialogParent() override { return parent; }
    RECT DrawnBox(const Shape& shape) override { return MeasurePaintedBox(shape); }
    void Forget()
    {
        wholeRepaints = changes = 0;
        areas.clear();
    }
    wxWindow* parent = nullptr;
    int wholeRepaints = 0;
    int changes = 0;
    std::vector<RECT> areas;
};

// A plain window with a layer set and its selection record, image 0,0-1000,800; the set's
// requests of its window are recorded.
class SetFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    wxFrame* frame = nullptr;
    RecordingDisplay display;
    std::unique_ptr<CLayerSet> set;
};

std::vector<std::uint8_t> SerializeSet(CLayerSet& set);

} // namespace mtest
