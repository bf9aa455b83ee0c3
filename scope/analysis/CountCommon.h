// What the counting dialogs share: the option enums, the "CountOptions" section of the
// profile, limit parsing and colour conversions.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

#include "view/ViewCounting.h"
#include "win/WinTypes.h"

namespace win {
class Profile;
}
class CScopeView;

enum CountLabelMethod : int { CountLabelXor = 0, CountLabelColor = 1, CountLabelNone = 2 };
enum CountLabelType : int { CountLabelIndex = 0, CountLabelArea = 1, CountLabelPerimeter = 2 };
enum CountOutlineStyle : int { CountOutlineLine = 0, CountOutlineFilled = 1, CountOutlineNone = 2 };
enum CountShape : int { CountShapeNone = 0, CountShapeCircle = 1, CountShapeEllipse = 2 };

// The largest single-precision value: no upper limit.
constexpr double CountLimitNone = 3.4028234663852886e38;

// The application profile.
win::Profile& CountProfile();

// A settings record as a new count starts it: empty texts, limits 0 and no upper limit.
CountSettings NewCountSettings();

// The outline options and the integer fields of a new settings record from the
// "CountOptions" section (the four choices clamped to 0..2); the preview colour is left at
// its default.
CountDialogValues LoadCountOptions();

// A typed limit: blanks around it allowed, "." as the decimal point, nothing after the
// number; empty gives 0 for a minimum and no limit for a maximum. False when the text is
// not a finite number.
bool ParseCountLimit(const wxString& text, bool maximum, double& value);

inline wxColour CountColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF CountColorref(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

inline int CountClamp3(int v) { return v < 0 ? 0 : v > 2 ? 2 : v; }

// The view's display after the dialog painted into its image: cached bitmap dropped,
// thumbnail entry refreshed for a still image, repainted.
void CountRefreshViewDisplay(CScopeView* view);
