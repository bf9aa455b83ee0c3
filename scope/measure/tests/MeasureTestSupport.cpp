#include "MeasureTestSupport.h"

#include "ui/ScreenDpi.h"

#include <wx/frame.h>

namespace mtest {

namespace {
EventRecorder* activeRecorder = nullptr;
int* activeChangeCounter = nullptr;

std::intptr_t recordHost(int code, wxWindow*, void* argument)
{
    if (!activeRecorder) return 0;
    RecordedEvent e{code, nullptr, {}, argument};
    if (argument) {
        switch (code) {
        case 5:
        case 6:
        case 7:
        case 9:
            e.ints = {*static_cast<std::int32_t*>(argument)};
            break;
        case 8:
            e.ints = {static_cast<std::int32_t*>(argument)[0], static_cast<std::int32_t*>(argument)[1]};
            break;
        case 10:
        case 11:
        case 12:
        case 13:
        case 16: {
            auto* a = static_cast<ShapeEventArg*>(argument);
            e.ints.push_back(a->count);
            e.ints.push_back(a->layerIndex);
            for (int i = 0; i < a->count; ++i) e.ints.push_back(a->positions[i]);
            break;
        }
        default:
            break;
        }
    }
    activeRecorder->hostEvents.push_back(e);
    return 0;
}

void countChange(wxWindow*)
{
    if (activeChangeCounter) ++*activeChangeCounter;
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

void EventRecorder::OnLayerEvent(CLayerSet*, int code, void*) { measureListCodes.push_back(code); }
void EventRecorder::OnLayerEvent(int code) { propertyCodes.push_back(code); }
void EventRecorder::OnLayerEvent(int code, wxWindow* view, void* argument) { recordHost(code, view, argument); }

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
    activeChangeCounter = &changeCalls;
    set = std::make_unique<CLayerSet>(frame, countChange);
    set->selection = new CShapeSelection(frame, set.get());
    set->SetImageRect(RECT{0, 0, 1000, 800});
}

void SetFixture::TearDown()
{
    set.reset();
    activeChangeCounter = nullptr;
    frame->Destroy();
}

std::vector<std::uint8_t> SerializeSet(CLayerSet& s)
{
    std::vector<std::uint8_t> b(static_cast<std::size_t>(s.GetBlobSize()));
    EXPECT_TRUE(s.Serialize(b.data()));
    return b;
}

} // namespace mtest
