// Layer events: the codes announcing changes of layer sets, layers, shapes, selection,
// calibration and units, the receivers' slots and the broadcast.
#pragma once

#include <cstdint>

#include "win/HostRef.h"

class CLayerSet;
class wxWindow;

enum LayerEventCode : int {
    LayerEventSetCleared = 0,
    LayerEventSetCreated = 1,
    LayerEventSetLoaded = 2,
    LayerEventCalibration = 3,
    LayerEventImageRect = 4,
    LayerEventLayerAdded = 5,
    LayerEventLayerRemoved = 6,
    LayerEventLayerVisibility = 7,
    LayerEventCurrentLayer = 8,
    LayerEventShapeOrder = 9,
    LayerEventShapesAdded = 10,
    LayerEventShapesRemoved = 11,
    LayerEventShapeGeometry = 12,
    LayerEventShapeStyle = 13,
    LayerEventSelection = 14,
    LayerEventSelectionNotEmpty = 15,
    LayerEventShapeRenamed = 16,
    LayerEventUnitTableChanged = 17,
    LayerEventCurrentUnitChanged = 18,
    LayerEventAngleUnit = 19,
    LayerEventDecimals = 20,
    LayerEventShowAllAngle = 21,
    LayerEventAllOffset = 23,
};

// Argument of events 10 to 13 and 16.
struct ShapeEventArg {
    std::int32_t count;
    std::int32_t layerIndex; // -1 when the layer is not in its set
    std::int32_t* positions; // count positions in the layer's list (before a removal)
};

// The parts of the panes this core calls; the panes put themselves in the slots while
// their windows exist.
class LayerListEvents {
public:
    virtual ~LayerListEvents() = default;
    virtual void OnLayerEvent(CLayerSet* set, int code, void* argument) = 0;
};
class MeasureListEvents {
public:
    virtual ~MeasureListEvents() = default;
    virtual void OnLayerEvent(CLayerSet* set, int code, void* argument) = 0;
};
class PropertyPaneEvents {
public:
    virtual ~PropertyPaneEvents() = default;
    virtual void OnLayerEvent(int code) = 0;
};

extern LayerListEvents* LayerListPane;
extern MeasureListEvents* MeasureListPane;
extern PropertyPaneEvents* PropertyPane;

// What the application around the layers does with each event after the panes: the view's tool
// events, the measurement pane shown for a new measurement, a unit change told to every window.
// The view is the set's (null for unit events).
class LayerEventHost {
public:
    virtual ~LayerEventHost() = default;
    virtual void OnLayerEvent(int code, wxWindow* view, void* argument) = 0;
};
extern win::HostRef<LayerEventHost> TheLayerEventHost;

extern int LayerBlobLoading;
extern CLayerSet* ActiveLayerSet;

void BroadcastLayerEvent(int code, CLayerSet* set, void* argument);
// Events 17 and 18 go straight to the measurement list, the property list and the host.
void SendUnitEvent(int code);
