// Process-wide measurement settings: the per-kind defaults of new shapes, scale bar and
// text defaults, label font, display options, measurement list columns and cursors,
// kept in the registry key SOFTWARE\<CompanyName>\<ApplicationName>\rezevore.
#pragma once

#include "win/Gdi.h"

#include <cstdint>
#include <string>

class wxCursor;
class wxFont;
struct LabelTextFormat;

enum MeasureStyleKind : int {
    StylePoint,
    StyleAngle,
    StyleArc,
    StyleAnnulus,
    StyleTwoCircle,
    StyleParallel,
    StyleParallel4,
    StyleVertical,
    StyleRectangle,
    StyleEllipse,
    StyleCircle,
    StyleLine,
    StyleLine3P,
    StyleArrow,
    StylePoly,
    StyleCurve1,
    StyleCurve2,
    StyleLineMulti,
    StyleKindCount
};

struct KindStyle {
    LOGPEN logpen;
    std::int32_t bBrush;
    LOGBRUSH logbrush;
    std::uint8_t label;
    std::int32_t blogpenx; // second pen on/off (kinds with a second pen)
    LOGPEN logpenx;
};

extern KindStyle KindStyles[StyleKindCount];
extern std::int32_t PointLen;
extern std::int32_t LineArrow1, LineArrow2, Line3PArrow, ArrowArrow;

struct ScalebarSettings {
    LOGPEN logpen;
    std::int32_t fontSize;
    COLORREF color;
    COLORREF bkColor;
    std::int32_t bkMode;
    std::int32_t fnWeight;
    std::int32_t rotate;
};
extern ScalebarSettings ScalebarDefaults;

struct TextSettings {
    std::int32_t bPen;
    LOGPEN logpen;
    std::int32_t bBrush;
    LOGBRUSH logbrush;
    LOGFONTW logfont;
    COLORREF color;
    std::int32_t format;
};
extern TextSettings TextDefaults;

extern std::int32_t ExportSeglength;
extern std::int32_t AutoHilight;
extern std::int32_t ShowAllAngle;
extern std::int32_t LabelFontSize;
extern COLORREF LabelColor;
extern std::int32_t LabelName;
extern std::int32_t AutoName;
extern std::int32_t CursorMode;
extern wchar_t DecimalSeparator;

extern double HitTolerance; // 3.2 window pixels at 96 DPI
extern int HandleHalfSize;  // 3 window pixels at 96 DPI

extern std::wstring LabelModeCaptions[20];

struct MeasureListColumnSet {
    std::int32_t order[13];   // column of each position
    std::int32_t visible[13]; // visible flag of each position
    std::int32_t width[13];   // width of each column
    std::int32_t defaultWidth[13];
    std::wstring caption[13];
};
extern MeasureListColumnSet MeasureListColumns;
extern const char* const MeasureListColumnKeys[13];

// The label font of the GDI path and the label text format of the other path.
extern wxFont* LabelFont;
extern LabelTextFormat* LabelFormat;

enum MeasureCursorId : int {
    CursorSizeNWSE,
    CursorSizeNS,
    CursorSizeNESW,
    CursorSizeWE,
    CursorSizeAll,
    CursorArrow,
    CursorCross,
    CursorMove194,
    CursorLabel536,
    CursorNull272,
    CursorDot273,
    CursorCrosshair555,
    MeasureCursorCount
};
const wxCursor* MeasureCursor(int id);
// The shared cursor of frame handle 1..8.
const wxCursor* FrameHandleCursor(int handle);
// The kind's style record for a kind code (null for kinds without one).
// Start-up: the screen's resolution, the menu font, the stored values and the cursors; false
// when the settings key cannot be opened or the cursors cannot be made.
bool LoadMeasureSettings();
// The stored values read over their defaults (after the captions); false when the settings
// key cannot be opened.
bool OpenMeasureSettings();
// The desktop's menu font as start-up read it (positive pixels, face).
extern int MenuFontPixelHeight;
extern std::wstring MenuFontFace;
void SaveMeasureSettings();
void CreateLabelFonts();
void RefreshAllLayerSets();
int DefaultFontSize();
int PixelsToPoints(int n);
int ScaleToDpi(int n);
// Sets every value to its default (the first steps of LoadMeasureSettings).
void InitMeasureDefaults();
// Reads and clamps every stored value; false when the key cannot be opened.
bool ReadMeasureSettings();
