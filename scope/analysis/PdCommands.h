// The image commands' helpers: each runs one dialog on a copy of the view's picture (the
// edit), lets the view show the copy while it previews, and commits the copy to the document
// as one edit on OK. Each returns 1 when the picture changed and a step was recorded, else 0
// (an edit without a picture: 0, nothing done).
#pragma once

#include "analysis/CurveDlg.h"
#include "analysis/PdHost.h"

class CScopeView;
class PictureEdit;
class wxWindow;

int PdCurve(PictureEdit& edit, CScopeView* view);
int PdColorQuantize(PictureEdit& edit, CScopeView* view);
int PdBinary(PictureEdit& edit, CScopeView* view);
// 90, 180 and 270 rotate at once; any other angle asks in the rotation dialog.
int PdRotate(PictureEdit& edit, CScopeView* view, int angle);
int PdImageSize(PictureEdit& edit, CScopeView* view);
int PdRange(PictureEdit& edit, CScopeView* view);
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
// known, and running it on the view's picture through `edit` (true when the picture changed
// and its step is recorded).
bool ImageDialogKnown(int command);
bool RunImageDialog(CScopeView* view, int command, PictureEdit& edit);
