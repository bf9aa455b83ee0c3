// The codes announcing changes of layer sets, layers, shapes, selection, calibration and units.
// What the events carry and who hears them is LayerEvents.h; a source that only names a code
// includes this.
#pragma once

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
