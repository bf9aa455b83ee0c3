/*
 * Implements the shared fixtures: a recorder that installs itself behind the global pane pointers
 * and copies the events it gets, and a layer set on a window with default settings. The pointers
 * are set to null when a recorder dies, not to their former values, so recorders must not overlap.
 */
#include "MeasureTestSupport.h"

#include "ui/ScreenDpi.h"

#include <wx/frame.h>

namespace mtest {

namespace {
EventRecorder* activeRecorder = nullptr;

void recordHost(const LayerEvent& event)
{
    if (!activeRecorder) return;
    RecordedEvent e{event.code, event.set, {}};
    if (const auto* a = event.Argument<LayerIndexArg>()) e.ints = {a->index};
    if (const auto* a = event.Argument<CurrentLayerArg>()) e.ints = {a->previous, a->current};
    if (const auto* a = event.Argument<ShapeEventArg>()) {
        // The positions are copied behind the count and layer index: three shapes added to layer 0
        // give 3, 0, 0, 1, 2.
        e.ints.push_back(a->count);
        e.ints.push_back(a->layerIndex);
        for (int i = 0; i < a->count; ++i) e.ints.push_back(a->positions[i]);
    }
    activeRecorder->hostEvents.push_back(e);
}
} // namespace

EventRecorder::EventRecorder()
{
    activeRecorder = this;
    LayerListPane = this;
    MeasureListPane = this;
    PropertyPane = this;
}

EventRecorder::~EventRecorder()
{
    activeRecorder = nullptr;
    LayerListPane = nullptr;
    MeasureListPane = nullptr;
    PropertyPane = nullptr;
}

void EventRecorder::OnLayerEvent(const LayerEvent& event) { measureListCodes.push_back(event.code); }
void EventRecorder::OnLayerEvent(LayerEventCode code) { propertyCodes.push_back(code); }
void EventRecorder::AfterLayerEvent(const LayerEvent& event) { recordHost(event); }

std::vector<int> EventRecorder::Codes() const
{
    std::vector<int> c;
    for (const auto& e : hostEvents) c.push_back(e.code);
    return c;
}

void EnsureMeasureSettings()
{
    static bool loaded = false;
    if (loaded) return;
    SetScreenDpi(96, 96);
    // A failed ASSERT_TRUE returns from here, so loaded stays false and the next caller tries
    // again.
    ASSERT_TRUE(LoadMeasureSettings());
    loaded = true;
}

void ResetMeasureDefaults()
{
    EnsureMeasureSettings();
    InitMeasureDefaults();
    CreateLabelFonts();
    CurrentUnit = 0;
    AngleUnit = 1;
}

void SetFixture::SetUp()
{
    ResetMeasureDefaults();
    frame = new wxFrame(nullptr, wxID_ANY, "measure test", wxDefaultPosition, wxSize(400, 300));
    display.parent = frame;
    set = std::make_unique<CLayerSet>(display);
    set->selection = new CShapeSelection(set.get());
    set->SetImageRect(RECT{0, 0, 1000, 800});
}

void SetFixture::TearDown()
{
    // The set goes first, while the window in display.parent still exists.
    set.reset();
    frame->Destroy();
}

std::vector<std::uint8_t> SerializeSet(CLayerSet& s)
{
    // Serialize is given no length, so GetBlobSize must cover whatever it writes.
    std::vector<std::uint8_t> b(static_cast<std::size_t>(s.GetBlobSize()));
    EXPECT_TRUE(s.Serialize(b.data()));
    return b;
}

} // namespace mtest
