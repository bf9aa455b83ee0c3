// The colour tests the view's commands and the image browser share.
#pragma once

#include "win/PackedDib.h"

class CScopeView;

// An 8-bit image whose colour table is the grey ramp (entry i is i, i, i).
bool IsGrayPalette(ConstPackedDib image);
// The view's image is 24-bit or a grey-ramp 8-bit image.
bool IsTrueColorOrGray(const CScopeView* view);
// The view's image is deep, 24-bit or a grey-ramp 8-bit image.
bool IsDeepTrueColorOrGray(const CScopeView* view);
