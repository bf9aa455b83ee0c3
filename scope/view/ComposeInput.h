// The colour tests the view's commands and the image browser share.
#pragma once

#include <string>

#include "win/PackedDib.h"

class CScopeView;

// An 8-bit image whose colour table is the grey ramp (entry i is i, i, i).
bool IsGrayPalette(ConstPackedDib image);
// The view's image is 24-bit or a grey-ramp 8-bit image.
bool IsTrueColorOrGray(const CScopeView* view);
// The view's image is deep, 24-bit or a grey-ramp 8-bit image.
bool IsDeepTrueColorOrGray(const CScopeView* view);
// The multi-image commands' input of a view: title, picture and resolution. `bits` 0 takes
// the image's depth (deep, 24 or 8); otherwise the image must have exactly that depth.
bool GetComposeInput(CScopeView& view, std::wstring& title, ConstPackedDib& image, double& resolution, int& bits);
