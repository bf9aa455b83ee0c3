// Layer events: what each event carries, the receivers' slots and the broadcast. The codes alone
// are in LayerEventCodes.h.
#pragma once

#include <cstdint>
#include <variant>

#include "measure/LayerEventCodes.h"
#include "win/HostRef.h"
#include "win/WinTypes.h"

class CLayerSet;

// What an event carries besides its set. Events about the set as a whole (cleared, created,
// loaded, calibration, all offset), the selection becoming non-empty and the option and unit
// events carry nothing more.

// Events 5, 6, 7 and 9: the layer's index in its set.
struct LayerIndexArg {
    std::int32_t index;
};
// Event 8: the current layer's index before and after (-1 for none).
struct CurrentLayerArg {
    std::int32_t previous;
    std::int32_t current;
};
// Events 10 to 13 and 16.
struct ShapeEventArg {
    std::int32_t count;
    std::int32_t layerIndex;       // -1 when the layer is not in its set
    const std::int32_t* positions; // count positions in the layer's list (before a removal)
};
// Event 4: the set's new image rectangle.
struct ImageRectArg {
    RECT rect;
};
// Event 14: the set whose selection changed.
struct SelectionArg {
    CLayerSet* set;
};

using LayerEventArgument =
    std::variant<std::monostate, LayerIndexArg, CurrentLayerArg, ShapeEventArg, ImageRectArg, SelectionArg>;

struct LayerEvent {
    LayerEventCode code;
    CLayerSet* set; // null for unit events
    LayerEventArgument argument;

    // The argument when the event carries one of this kind, else null.
    template <class T> const T* Argument() const { return std::get_if<T>(&argument); }
};

// The parts of the panes this core calls; the panes put themselves in the slots while
// their windows exist.
class LayerListEvents {
public:
    virtual ~LayerListEvents() = default;
    virtual void OnLayerEvent(const LayerEvent& event) = 0;
};
class MeasureListEvents {
public:
    virtual ~MeasureListEvents() = default;
    virtual void OnLayerEvent(const LayerEvent& event) = 0;
};
class PropertyPaneEvents {
public:
    virtual ~PropertyPaneEvents() = default;
    virtual void OnLayerEvent(LayerEventCode code) = 0;
};

extern LayerListEvents* LayerListPane;
extern MeasureListEvents* MeasureListPane;
extern PropertyPaneEvents* PropertyPane;

// What the application around the layers does with each event after the panes: the tool events
// of the window that shows the set, the measurement pane shown for a new measurement, a unit
// change told to every window.
class LayerEventHost {
public:
    virtual ~LayerEventHost() = default;
    virtual void AfterLayerEvent(const LayerEvent& event) = 0;
};
extern win::HostRef<LayerEventHost> TheLayerEventHost;

extern int LayerBlobLoading;

void BroadcastLayerEvent(LayerEventCode code, CLayerSet* set, LayerEventArgument argument = {});
// Events 17 and 18 go straight to the measurement list, the property list and the host.
void SendUnitEvent(LayerEventCode code);
