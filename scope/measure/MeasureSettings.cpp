/*
 * Holds the process-wide measurement defaults and moves them between memory and one registry key.
 * OpenMeasureSettings builds the captions, sets the defaults, opens the key and then reads the
 * stored values over them, so a missing or wrongly typed value leaves a usable one in place. One
 * table with a row per shape kind steers both reading and saving, which keeps their value names in
 * step. Reading limits many of the numbers, while saving writes memory as it stands. The key
 * handle is shared by both directions, and each does nothing while it is null.
 */
#include "measure/MeasureSettings.h"

#include "measure/Layer.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "win/Registry.h"
#include "win/ScreenDpi.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <vector>

namespace {

// A row holds the built-in defaults of a shape kind and says which of its values are kept in the
// registry. The pen colour has no flag because it is read and saved for each kind.
struct StyleDefault {
    const wchar_t* prefix;
    COLORREF color;
    std::uint8_t label;
    int kind; // for label validation; -1 none
    // Each flag guards the same value names in ReadMeasureSettings and SaveMeasureSettings; a kind
    // without the flag keeps what InitMeasureDefaults gave it across restarts.
    bool style, width, brush, labelValue, secondPen;
};

// Rows must stand in the order of MeasureStyleKind, whose values index this table and KindStyles
// alike; a row out of place would give a kind another one's prefix and stored values. Colours are
// COLORREFs with red in the low byte, so 0x0000FF is red.
const StyleDefault styleDefaults[StyleKindCount] = {
    {L"POINT", 0xFF3E00, 1, 0, false, false, false, true, false},
    {L"ANGLE", 0x00FFFF, 8, 1, true, true, false, true, false},
    {L"ARC", 0x00FFD2, 2, 11, true, true, false, true, false},
    {L"ANNULUS", 0x00C0C0, 7, 12, true, true, true, true, false},
    {L"TWOCIRCLE", 0x00C027, 4, 13, true, true, true, true, false},
    {L"PARALLEL", 0xC000FF, 4, 8, true, true, false, true, true},
    {L"PARALLEL4", 0x800080, 4, 14, true, true, false, true, true},
    {L"VERTICAL", 0x008000, 2, 9, true, true, false, true, true},
    {L"RECTANGLE", 0x805000, 9, 3, true, true, true, true, false},
    {L"ELLIPSE", 0x0042FF, 5, 5, true, true, true, true, false},
    {L"CIRCLE", 0x00C0C0, 7, 10, true, true, true, true, false},
    {L"LINE", 0x0000FF, 2, 2, true, true, false, true, false},
    {L"LINE3P", 0x0000FF, 2, 2, true, true, false, true, false},
    {L"ARROW", 0x0000FF, 0, -1, false, true, false, false, false},
    {L"POLY", 0x508000, 9, 6, true, true, true, true, false},
    {L"CURVE1", 0x508000, 2, 16, true, true, false, true, false},
    {L"CURVE2", 0x508000, 16, 17, true, true, false, true, false},
    {L"LINEMULTI", 0x508000, 13, 19, true, true, false, true, false},
};

// Unscaled widths by column number, parallel to MeasureListColumnKeys; InitMeasureDefaults runs
// them through ScreenLengthX.
const int columnDefaultWidths[13] = {64, 128, 128, 96, 96, 96, 64, 128, 128, 96, 96, 96, 96};

// Null until OpenMeasureSettings succeeds and again after a failed reopening. The handle stays
// open between calls so that later saves can use it.
HKEY settingsKey = nullptr;

std::wstring settingsName(const wchar_t* prefix, const wchar_t* suffix) { return std::wstring(prefix) + suffix; }

// Gives nullopt when the key is closed, the value is absent or it is not a DWORD; the readers
// below then leave their target untouched.
std::optional<DWORD> settingsReadDword(const std::wstring& name)
{
    DWORD type = 0, value = 0, size = sizeof(value);
    if (!settingsKey || RegQueryValueEx(settingsKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                        &size) != ERROR_SUCCESS)
        return std::nullopt;
    // A value of another type with at most 4 bytes would also fit the buffer and be read with
    // success, so type and size are tested after the query.
    if (type != REG_DWORD || size != sizeof(DWORD)) return std::nullopt;
    return value;
}
// Expects an open key: SaveMeasureSettings tests the handle once before its first write.
void settingsWriteDword(const std::wstring& name, DWORD v)
{
    RegSetValueEx(settingsKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
}
// Applies no range: the bits are cast to the target type, so 0xFFFFFFFF becomes -1 in a signed
// 32-bit target.
template <typename T> void settingsReadAsIs(const std::wstring& name, T& target)
{
    if (auto v = settingsReadDword(name)) target = static_cast<T>(*v);
}
// Signed range: a value outside gives the fallback.
template <typename T> void settingsReadInRangeOr(const std::wstring& name, T& target, long lo, long hi, T fallback)
{
    // For choices where the nearest limit would be a different choice: with the range 0 to 4 a
    // stored 7 gives the fallback and not 4. An absent value does not give the fallback but keeps
    // the target.
    if (auto v = settingsReadDword(name)) {
        long s = static_cast<std::int32_t>(*v);
        target = (s >= lo && s <= hi) ? static_cast<T>(s) : fallback;
    }
}
// Signed clamp into the range.
template <typename T> void settingsReadClamped(const std::wstring& name, T& target, long lo, long hi)
{
    // The step through int32_t makes a stored 0xFFFFFFFF -1, which clamps to lo. Without it a
    // 64-bit long would hold 4294967295 and clamp to hi.
    if (auto v = settingsReadDword(name))
        target = static_cast<T>(std::clamp<long>(static_cast<std::int32_t>(*v), lo, hi));
}
// Unsigned clamp (a negative number is a large one).
template <typename T> void settingsReadClampedUnsigned(const std::wstring& name, T& target, DWORD lo, DWORD hi)
{
    // With the range 4 to 144 a stored 0xFFFFFFFF gives 144 here, where the signed clamp would
    // give 4.
    if (auto v = settingsReadDword(name)) target = static_cast<T>(std::clamp<DWORD>(*v, lo, hi));
}
// Asks for type and size first and fetches the data second. The size must equal wanted exactly,
// which lets callers index the result as a fixed array.
std::optional<std::vector<BYTE>> settingsReadBinary(const wchar_t* name, DWORD wanted)
{
    DWORD type = 0, size = 0;
    if (!settingsKey || RegQueryValueEx(settingsKey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_BINARY || size != wanted) return std::nullopt;
    std::vector<BYTE> data(size);
    // The value can change between the two queries, so the size is compared once more.
    if (RegQueryValueEx(settingsKey, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS || size != wanted)
        return std::nullopt;
    return data;
}

// Turns a label mode read from the registry into one that fits the kind. The steps build on each
// other: limit the number, replace a mode for two kinds, then let ValidateLabelMode judge the
// outcome.
void settingsValidateLabel(std::uint8_t& mode, int styleIndex)
{
    const StyleDefault& d = styleDefaults[styleIndex];
    // 19 is the last index of LabelModeCaptions, so a stored 44 becomes 19.
    if (mode >= 20) mode = 19;
    // For these two kinds mode 2 is replaced by 16, the total length caption; this comes before
    // ValidateLabelMode so that the replacement is what gets checked.
    if ((styleIndex == StyleCurve2 || styleIndex == StyleLineMulti) && mode == 2) mode = 16;
    // Mode 0, no label, is accepted for each kind that gets here and skips the check by kind.
    if (mode == 0) return;
    ValidateLabelMode(&mode, d.kind);
}

// The pointer is good only as long as the vector lives. The callers pass 52-byte blocks, so
// indexes 0 to 12 are valid.
const std::int32_t* asInts(const std::vector<BYTE>& b) { return reinterpret_cast<const std::int32_t*>(b.data()); }

} // namespace

// Indexed by MeasureStyleKind and all zero until InitMeasureDefaults fills it.
KindStyle KindStyles[StyleKindCount];
std::int32_t PointLen = 8;
std::int32_t LineArrow1 = 0, LineArrow2 = 0, Line3PArrow = 0, ArrowArrow = 0;
ScalebarSettings ScalebarDefaults;
TextSettings TextDefaults;
std::int32_t ExportSeglength = 0;
std::int32_t AutoHilight = 1;
std::int32_t ShowAllAngle = 0;
// Holds 10 until InitMeasureDefaults puts in the size derived from the menu font.
std::int32_t LabelFontSize = 10;
COLORREF LabelColor = 0x0000FF;
std::int32_t LabelName = 1;
std::int32_t AutoName = 1;
std::int32_t CursorMode = 0;
wchar_t DecimalSeparator = L'.';
// This tolerance and the handle size below take no part in the resetting, reading and saving done
// here.
double HitTolerance = 3.2;
int HandleHalfSize = 3;
std::wstring LabelModeCaptions[20];
MeasureListColumnSet MeasureListColumns;
// The position is the column number, the same one that order, width and caption of
// MeasureListColumns use.
const char* const MeasureListColumnKeys[13] = {"ids_index",  "ids_name",   "ids_sheet2", "ids_sheet3", "ids_sheet4",
                                               "ids_sheet5", "ids_angle",  "ids_sheet7", "ids_sheet8", "ids_sheet9",
                                               "ids_width",  "ids_height", "ids_ecce"};
// The font defaults are derived from this height and the face below, so a change after
// InitMeasureDefaults has no effect on them until it runs again.
int MenuFontPixelHeight = 16;
std::wstring MenuFontFace = L"Sans";

// Converts the menu font height to points and adds a quarter. At 96 DPI 16 pixels are 12 points,
// which gives 15.
int DefaultFontSize()
{
    int points = MulDiv(MenuFontPixelHeight, 72, ScreenDpiY);
    return MulDiv(points, 125, 100);
}

// At 120 DPI 20 pixels give 12 points.
int PixelsToPoints(int n) { return MulDiv(n, 72, ScreenDpiY); }

// Takes a length meant for 96 DPI to the screen's vertical resolution: 8 becomes 12 at 144 DPI.
int ScaleToDpi(int n) { return MulDiv(n, ScreenDpiY, 96); }

// Needs the menu font and the screen resolution to be known, since font sizes and column widths
// come from them. It has to run before ReadMeasureSettings, because it overwrites whatever was
// loaded.
void InitMeasureDefaults()
{
    LoadUnitFile();
    for (int i = 0; i < StyleKindCount; ++i) {
        const StyleDefault& d = styleDefaults[i];
        KindStyle& k = KindStyles[i];
        // Zeroes the fields that the next lines leave alone: the pen gets style 0, which is
        // PS_SOLID, and width 0, and bBrush is off.
        k = KindStyle{};
        k.logpen.lopnColor = d.color;
        k.logbrush = LOGBRUSH{BS_SOLID, 0xC0C0C0, 0};
        k.label = d.label;
        // The second pen is on for each kind, yet only the kinds with secondPen in the table can
        // load or store a different choice.
        k.blogpenx = 1;
        k.logpenx = LOGPEN{PS_DOT, {0, 0}, d.color};
    }
    PointLen = 8;
    LineArrow1 = LineArrow2 = Line3PArrow = ArrowArrow = 0;
    int defaultSize = DefaultFontSize();
    // Initialised by position, so the values must follow the member order of ScalebarSettings:
    // pen, fontSize, color, bkColor, bkMode, fnWeight, rotate.
    ScalebarDefaults = ScalebarSettings{LOGPEN{PS_SOLID, {8, 0}, 0x0000FF}, defaultSize, 0x0000FF, 0xFFFFFF, 1, 0, 0};
    TextDefaults = TextSettings{};
    TextDefaults.logpen.lopnColor = 0x800000;
    TextDefaults.logbrush = LOGBRUSH{BS_SOLID, 0xC0C0C0, 0};
    // This is in pixels, unlike the point sizes above. A negative lfHeight asks for character
    // height instead of cell height; 16 pixels give -20.
    TextDefaults.logfont.lfHeight = -MulDiv(MenuFontPixelHeight, 125, 100);
    TextDefaults.logfont.lfWeight = FW_NORMAL;
    TextDefaults.logfont.lfCharSet = DEFAULT_CHARSET;
    WideToU16(MenuFontFace, TextDefaults.logfont.lfFaceName, LF_FACESIZE);
    TextDefaults.color = 0x0000FF;
    TextDefaults.format = 1;
    ExportSeglength = 0;
    AutoHilight = 1;
    Decimals = 2;
    ShowAllAngle = 0;
    ShowUnits = 1;
    LabelFontSize = defaultSize;
    LabelColor = 0x0000FF;
    LabelName = 1;
    AutoName = 1;
    CursorMode = 0;
    for (int c = 0; c < 13; ++c) {
        MeasureListColumns.order[c] = c;
        MeasureListColumns.visible[c] = 1;
        // Both widths start equal. ReadMeasureSettings changes width alone, so defaultWidth keeps
        // the built-in one.
        MeasureListColumns.defaultWidth[c] = MeasureListColumns.width[c] = ScreenLengthX(columnDefaultWidths[c]);
        MeasureListColumns.caption[c] = MeasureString(MeasureListColumnKeys[c]);
    }
}

// Reads over what memory holds, so most absent values keep their present setting; column order and
// visibility go back to their defaults instead. True means that the key was open, not that any
// value was found.
bool ReadMeasureSettings()
{
    if (!settingsKey) return false;
    settingsReadClamped(L"ExportSeglength", ExportSeglength, 0, 2);
    for (int i = 0; i < StyleKindCount; ++i) {
        const StyleDefault& d = styleDefaults[i];
        KindStyle& k = KindStyles[i];
        const wchar_t* p = d.prefix;
        // A style outside 0 to 4 becomes solid; clamping would turn 9 into 4, the dash-dot-dot
        // pen.
        if (d.style) settingsReadInRangeOr(settingsName(p, L"_logpen.lopnStyle"), k.logpen.lopnStyle, 0, 4, PS_SOLID);
        if (d.width) settingsReadInRangeOr(settingsName(p, L"_logpen.lopnWidth.x"), k.logpen.lopnWidth.x, 0, 8, 0);
        settingsReadAsIs(settingsName(p, L"_logpen.lopnColor"), k.logpen.lopnColor);
        if (d.brush) {
            settingsReadAsIs(settingsName(p, L"_bBrush"), k.bBrush);
            settingsReadAsIs(settingsName(p, L"_logbrush.lbColor"), k.logbrush.lbColor);
        }
        if (d.secondPen) {
            settingsReadAsIs(settingsName(p, L"_blogpenx"), k.blogpenx);
            settingsReadInRangeOr(settingsName(p, L"_logpenx.lopnStyle"), k.logpenx.lopnStyle, 0, 4, PS_DOT);
            settingsReadInRangeOr(settingsName(p, L"_logpenx.lopnWidth.x"), k.logpenx.lopnWidth.x, 0, 8, 0);
            settingsReadAsIs(settingsName(p, L"_logpenx.lopnColor"), k.logpenx.lopnColor);
        }
        if (d.labelValue) {
            // Keeps the low byte alone, so 0x102 is read as mode 2.
            if (auto v = settingsReadDword(settingsName(p, L"_label"))) k.label = static_cast<std::uint8_t>(*v & 0xFF);
            // Runs even when no label was stored, so the mode already in memory is checked against
            // the kind too.
            settingsValidateLabel(k.label, i);
        }
        // Settings that exist for a single kind are read when the loop passes that kind, and so
        // once per call.
        if (i == StylePoint) settingsReadAsIs(L"POINT_len", PointLen);
        if (i == StyleLine) {
            settingsReadClamped(L"LINE_arrow1", LineArrow1, 0, 5);
            // Limited like the first end: a larger style would be clamped by the next load anyway.
            settingsReadClamped(L"LINE_arrow2", LineArrow2, 0, 5);
        }
        if (i == StyleLine3P) settingsReadClamped(L"LINE3P_arrow", Line3PArrow, 0, 2);
        if (i == StyleArrow) settingsReadClamped(L"ARROW_arrow", ArrowArrow, 0, 1);
    }
    ScalebarSettings& sb = ScalebarDefaults;
    // Out of range returns to the default width of 8: a stored 100 gives 8 and not 64.
    settingsReadInRangeOr(L"SCALEBAR_logpen.lopnWidth.x", sb.logpen.lopnWidth.x, 2, 64, 8);
    settingsReadAsIs(L"SCALEBAR_logpen.lopnColor", sb.logpen.lopnColor);
    // Unsigned, so a stored negative size ends at 144.
    settingsReadClampedUnsigned(L"SCALEBAR_fontsize", sb.fontSize, 4, 144);
    settingsReadAsIs(L"SCALEBAR_color", sb.color);
    settingsReadAsIs(L"SCALEBAR_bkcolor", sb.bkColor);
    settingsReadAsIs(L"SCALEBAR_bkmode", sb.bkMode);
    settingsReadClampedUnsigned(L"SCALEBAR_fnWeight", sb.fnWeight, 0, 2);
    settingsReadClamped(L"SCALEBAR_rotate", sb.rotate, 0, 3);

    TextSettings& t = TextDefaults;
    settingsReadAsIs(L"TEXT_bPen", t.bPen);
    settingsReadInRangeOr(L"TEXT_logpen.lopnStyle", t.logpen.lopnStyle, 0, 4, PS_SOLID);
    settingsReadInRangeOr(L"TEXT_logpen.lopnWidth.x", t.logpen.lopnWidth.x, 0, 8, 0);
    settingsReadAsIs(L"TEXT_logpen.lopnColor", t.logpen.lopnColor);
    settingsReadAsIs(L"TEXT_bBrush", t.bBrush);
    settingsReadAsIs(L"TEXT_logbrush.lbColor", t.logbrush.lbColor);
    if (auto v = settingsReadDword(L"TEXT_logfont.lfHeight")) {
        std::int32_t h = static_cast<std::int32_t>(*v);
        long m = h < 0 ? -static_cast<long>(h) : h;
        // The magnitude is held to 4 to 144, and a limited height comes out negative whatever its
        // sign was: 200 gives -144 and -2 gives -4, while 20 stays 20.
        t.logfont.lfHeight = m > 144 ? -144 : (m < 4 ? -4 : h);
    }
    // Just normal (400) and bold (700) are let through; 500 becomes normal.
    if (auto v = settingsReadDword(L"TEXT_logfont.lfWeight"))
        t.logfont.lfWeight = (*v == 400 || *v == 700) ? static_cast<LONG>(*v) : FW_NORMAL;
    if (auto v = settingsReadDword(L"TEXT_logfont.lfItalic")) t.logfont.lfItalic = static_cast<BYTE>(*v & 0xFF);
    {
        DWORD type = 0, size = 0;
        // The size counts bytes including the terminator, so the limit of 32 characters leaves 31
        // for the name, as many as lfFaceName can hold with its closing zero.
        if (RegQueryValueEx(settingsKey, L"TEXT_logfont.lfFaceName", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_SZ && size > 0 && size <= 32 * sizeof(wchar_t)) {
            // One zero element more than the data ends the string even if the stored text has no
            // terminator.
            std::vector<wchar_t> face(size / sizeof(wchar_t) + 1, 0);
            if (RegQueryValueEx(settingsKey, L"TEXT_logfont.lfFaceName", nullptr, &type,
                                reinterpret_cast<BYTE*>(face.data()), &size) == ERROR_SUCCESS) {
                std::wstring f(face.data());
                // An empty or overlong name is passed over and the face set earlier remains.
                if (!f.empty() && f.size() <= 31) WideToU16(f, t.logfont.lfFaceName, LF_FACESIZE);
            }
        }
    }
    settingsReadAsIs(L"TEXT_color", t.color);
    settingsReadInRangeOr(L"TEXT_format", t.format, 0, 2, 1);

    settingsReadAsIs(L"AutoHilight", AutoHilight);
    settingsReadClamped(L"Decimal", Decimals, 0, 6);
    settingsReadAsIs(L"ShowAllAngle", ShowAllAngle);
    settingsReadAsIs(L"DrawSize_Unit", ShowUnits);
    settingsReadClamped(L"Label_FontSize", LabelFontSize, 4, 144);
    settingsReadAsIs(L"Label_Color", LabelColor);
    settingsReadAsIs(L"Label_Name", LabelName);
    settingsReadAsIs(L"Auto_Name", AutoName);
    settingsReadClamped(L"Cursor", CursorMode, 0, 3);

    MeasureListColumnSet& c = MeasureListColumns;
    // 52 bytes are 13 values of 4 bytes, one per column; a block of any other size counts as not
    // stored.
    auto order = settingsReadBinary(L"MeasureListOrder", 52);
    auto visible = settingsReadBinary(L"MeasureListVisible", 52);
    auto width = settingsReadBinary(L"MeasureListWidth", 52);
    // The upper limit is scaled like the default widths. The clamp below is unsigned, so a stored
    // width of -5 becomes this maximum and not 16.
    DWORD maxWidth = static_cast<DWORD>(ScreenLengthX(320));
    for (int i = 0; i < 13; ++i) {
        // Without a stored block each position is visible, whereas a missing width block leaves
        // the widths as they are.
        c.visible[i] = visible ? asInts(*visible)[i] : 1;
        if (width)
            c.width[i] =
                static_cast<std::int32_t>(std::clamp<DWORD>(static_cast<DWORD>(asInts(*width)[i]), 16, maxWidth));
    }
    // The first two positions cannot be hidden, whatever was stored. The order check below
    // likewise pins columns 0 and 1 to them.
    c.visible[0] = c.visible[1] = 1;
    bool orderOk = false;
    if (order) {
        const std::int32_t* o = asInts(*order);
        bool seen[13] = {};
        // The order has to begin with 0, 1 and be a permutation of 0 to 12. Thirteen values in
        // range without a repeat cover each column, so no test for a missing one is needed. A
        // start of 0, 1, 3, 3 fails at the fourth entry. The range test stands before seen[o[i]]
        // to keep that index in bounds.
        orderOk = o[0] == 0 && o[1] == 1;
        for (int i = 0; i < 13 && orderOk; ++i) {
            if (o[i] < 0 || o[i] > 12 || seen[o[i]])
                orderOk = false;
            else
                seen[o[i]] = true;
        }
    }
    // All or nothing: one bad entry drops the stored order in favour of 0 to 12, so no column is
    // lost or shown twice.
    for (int i = 0; i < 13; ++i) c.order[i] = orderOk ? asInts(*order)[i] : i;
    return true;
}

// May be called again: it resets the values, closes the earlier key and reads anew, which drops
// changes that were not saved. On failure the captions and defaults are still in place.
bool OpenMeasureSettings()
{
    {
        // Formats 1.0 and takes the character behind the digit, so "1,000000" gives a comma. This
        // reflects the C locale in force now; a locale set later does not change DecimalSeparator.
        wchar_t buf[32];
        std::swprintf(buf, 32, L"%f", 1.0);
        DecimalSeparator = buf[1];
    }
    // Indexed by label mode. A second key is joined to the first with a plus sign, as in mode 15,
    // total length plus segment length.
    static const char* const captionKeys[20][2] = {{"ids_labelnone", nullptr},
                                                   {"ids_coordinates", nullptr},
                                                   {"ids_sheet5", nullptr},
                                                   {"ids_perimeter", nullptr},
                                                   {"ids_sheet9", nullptr},
                                                   {"ids_labelaxis", nullptr},
                                                   {"ids_radius", nullptr},
                                                   {"ids_sheet3", nullptr},
                                                   {"ids_angle", nullptr},
                                                   {"ids_sheet4", nullptr},
                                                   {"ids_labelwidthheight", nullptr},
                                                   {"ids_name", nullptr},
                                                   {"ids_ecce", nullptr},
                                                   {"ids_seglength", nullptr},
                                                   {"ids_sheet4", "ids_perimeter"},
                                                   {"ids_ttllength", "ids_seglength"},
                                                   {"ids_ttllength", nullptr},
                                                   {"ids_avglength", nullptr},
                                                   {"ids_avglength", "ids_seglength"},
                                                   {"ids_ttllength", "ids_avglength"}};
    for (int m = 0; m < 20; ++m) {
        LabelModeCaptions[m] = MeasureString(captionKeys[m][0]);
        if (captionKeys[m][1]) LabelModeCaptions[m] += L"+" + MeasureString(captionKeys[m][1]);
    }
    // Comes before the key is opened, so a failure there still leaves a full set of values.
    InitMeasureDefaults();
    // The clipboard format is a named wxDataFormat, made when used; nothing can fail here.
    if (settingsKey) RegCloseKey(settingsKey);
    // Cleared along with the close so that the closed handle cannot be used again.
    settingsKey = nullptr;
    std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
    // Creates the key if it does not exist; a first run thus finds an empty key and stays with the
    // defaults.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &settingsKey, nullptr) != ERROR_SUCCESS) {
        settingsKey = nullptr;
        return false;
    }
    ReadMeasureSettings();
    return true;
}

// Writes the present values without limiting them; the limits are applied by the next read. A
// value added here needs the same name and the same table flag in ReadMeasureSettings, or it will
// not come back.
void SaveMeasureSettings()
{
    if (!settingsKey) return;
    // One rewrite of the settings file for the whole set, not one per value.
    win::RegistryTransaction transaction;
    for (int i = 0; i < StyleKindCount; ++i) {
        const StyleDefault& d = styleDefaults[i];
        const KindStyle& k = KindStyles[i];
        const wchar_t* p = d.prefix;
        if (d.style) settingsWriteDword(settingsName(p, L"_logpen.lopnStyle"), k.logpen.lopnStyle);
        if (d.width) settingsWriteDword(settingsName(p, L"_logpen.lopnWidth.x"), k.logpen.lopnWidth.x);
        settingsWriteDword(settingsName(p, L"_logpen.lopnColor"), k.logpen.lopnColor);
        if (d.brush) {
            settingsWriteDword(settingsName(p, L"_bBrush"), k.bBrush);
            settingsWriteDword(settingsName(p, L"_logbrush.lbColor"), k.logbrush.lbColor);
        }
        if (d.secondPen) {
            settingsWriteDword(settingsName(p, L"_blogpenx"), k.blogpenx);
            settingsWriteDword(settingsName(p, L"_logpenx.lopnStyle"), k.logpenx.lopnStyle);
            settingsWriteDword(settingsName(p, L"_logpenx.lopnWidth.x"), k.logpenx.lopnWidth.x);
            settingsWriteDword(settingsName(p, L"_logpenx.lopnColor"), k.logpenx.lopnColor);
        }
        if (d.labelValue) settingsWriteDword(settingsName(p, L"_label"), k.label);
    }
    // Written once, after the loop, since these belong to single kinds and not to the table.
    settingsWriteDword(L"POINT_len", PointLen);
    settingsWriteDword(L"LINE_arrow1", LineArrow1);
    settingsWriteDword(L"LINE_arrow2", LineArrow2);
    settingsWriteDword(L"LINE3P_arrow", Line3PArrow);
    settingsWriteDword(L"ARROW_arrow", ArrowArrow);
    const ScalebarSettings& sb = ScalebarDefaults;
    settingsWriteDword(L"SCALEBAR_logpen.lopnWidth.x", sb.logpen.lopnWidth.x);
    settingsWriteDword(L"SCALEBAR_logpen.lopnColor", sb.logpen.lopnColor);
    settingsWriteDword(L"SCALEBAR_logpen.lopnStyle", sb.logpen.lopnStyle);
    settingsWriteDword(L"SCALEBAR_fontsize", sb.fontSize);
    settingsWriteDword(L"SCALEBAR_color", sb.color);
    settingsWriteDword(L"SCALEBAR_bkcolor", sb.bkColor);
    settingsWriteDword(L"SCALEBAR_bkmode", sb.bkMode);
    settingsWriteDword(L"SCALEBAR_fnWeight", sb.fnWeight);
    settingsWriteDword(L"SCALEBAR_rotate", sb.rotate);
    const TextSettings& t = TextDefaults;
    settingsWriteDword(L"TEXT_bPen", t.bPen);
    settingsWriteDword(L"TEXT_logpen.lopnStyle", t.logpen.lopnStyle);
    settingsWriteDword(L"TEXT_logpen.lopnWidth.x", t.logpen.lopnWidth.x);
    settingsWriteDword(L"TEXT_logpen.lopnColor", t.logpen.lopnColor);
    settingsWriteDword(L"TEXT_bBrush", t.bBrush);
    settingsWriteDword(L"TEXT_logbrush.lbColor", t.logbrush.lbColor);
    settingsWriteDword(L"TEXT_logfont.lfHeight", t.logfont.lfHeight);
    settingsWriteDword(L"TEXT_logfont.lfWeight", t.logfont.lfWeight);
    settingsWriteDword(L"TEXT_logfont.lfItalic", t.logfont.lfItalic);
    std::wstring face = U16ToWide(t.logfont.lfFaceName, LF_FACESIZE);
    // The byte count includes the terminator: with a 4-byte wchar_t a name of 5 characters takes
    // 24 bytes.
    RegSetValueEx(settingsKey, L"TEXT_logfont.lfFaceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(face.c_str()),
                  static_cast<DWORD>((face.size() + 1) * sizeof(wchar_t)));
    settingsWriteDword(L"TEXT_color", t.color);
    settingsWriteDword(L"TEXT_format", t.format);
    settingsWriteDword(L"AutoHilight", AutoHilight);
    settingsWriteDword(L"Decimal", Decimals);
    settingsWriteDword(L"ShowAllAngle", ShowAllAngle);
    settingsWriteDword(L"DrawSize_Unit", ShowUnits);
    settingsWriteDword(L"Label_FontSize", LabelFontSize);
    settingsWriteDword(L"Label_Color", LabelColor);
    settingsWriteDword(L"Label_Name", LabelName);
    settingsWriteDword(L"Auto_Name", AutoName);
    settingsWriteDword(L"Cursor", CursorMode);
    const MeasureListColumnSet& c = MeasureListColumns;
    // The default order and full visibility are stored as the absence of their values, which
    // ReadMeasureSettings takes to mean just that.
    bool defaultOrder = true, allVisible = true;
    for (int i = 0; i < 13; ++i) {
        if (c.order[i] != i) defaultOrder = false;
        if (!c.visible[i]) allVisible = false;
    }
    // The delete is needed, not just a skipped write: an older stored order would otherwise return
    // at the next load.
    if (defaultOrder)
        RegDeleteValue(settingsKey, L"MeasureListOrder");
    else
        RegSetValueEx(settingsKey, L"MeasureListOrder", 0, REG_BINARY, reinterpret_cast<const BYTE*>(c.order), 52);
    if (allVisible)
        RegDeleteValue(settingsKey, L"MeasureListVisible");
    else
        RegSetValueEx(settingsKey, L"MeasureListVisible", 0, REG_BINARY, reinterpret_cast<const BYTE*>(c.visible), 52);
    // Widths are written each time, even when they equal the defaults.
    RegSetValueEx(settingsKey, L"MeasureListWidth", 0, REG_BINARY, reinterpret_cast<const BYTE*>(c.width), 52);
}

// Changes no setting itself; it calls InvalidateView on each set in LayerSetList, so the list must
// hold no null entries.
void RefreshAllLayerSets()
{
    for (CLayerSet* set : LayerSetList) set->InvalidateView();
}
