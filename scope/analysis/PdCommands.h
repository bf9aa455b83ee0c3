// The image commands' helpers: each runs one dialog on the view's image, lets it preview in
// the image through the host hooks and records the undo step on OK. Each returns 1 when the
// image changed and a step was recorded, else 0 (a null slot or image: 0, nothing done).
#pragma once

#include "analysis/CurveDlg.h"
#include "analysis/PdHost.h"

class CScopeView;
class wxWindow;

int PdCurve(PackedDibSlot slot, CScopeView* view);
int PdColorQuantize(PackedDibSlot slot, CScopeView* view);
int PdBinary(PackedDibSlot slot, CScopeView* view);
// 90, 180 and 270 rotate at once; any other angle asks in the rotation dialog.
int PdRotate(PackedDibSlot slot, CScopeView* view, int angle);
int PdImageSize(PackedDibSlot slot, CScopeView* view);
int PdRange(PackedDibSlot slot, CScopeView* view);
int PdHistogram(PackedDibSlot slot, wxWindow* parent);

// The dialogs' callbacks: each rebuilds the image from the helper's backup first.
void PdCurvePreview(CurveParams* params);
void PdCurveApply(CurveParams* params);
void PdBinaryPreview(ThresholdParams* params);
void PdBinaryAuto(ThresholdParams* params);
void PdRangePreview(RangeParams* params);
void PdRangeAuto(RangeParams* params);
void PdRangeInvert(RangeParams* params);

// The commands of the view that run these dialogs (colour, curves, rotation, size, range,
// binary, quantize, pseudo colour, extract and filter colour, histogram): whether one is
// known, and running it on the view (true when the image changed and its step is recorded).
bool ImageDialogKnown(int command);
bool RunImageDialog(CScopeView* view, int command);
