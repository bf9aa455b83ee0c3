/*
 * Implements a text shape whose content is held as UTF-16 while callers see wide strings. Text
 * coming in is cut to the storable length and then encoded; text going out is decoded again.
 * Write, Read, GetStreamSize and Clone all depend on the same set of fields, so a new field has to
 * be added to each of them. Property items offered by AddResultRows come back through
 * ApplyProperty, which changes the field and then notifies and repaints the site.
 */
#include "measure/Text.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

std::wstring LimitTextUnits(const std::wstring& text)
{
    // wchar_t holds whole code points here; a point above U+FFFF takes two stored units.
    std::size_t units = 0, i = 0;
    for (; i < text.size(); ++i) {
        std::size_t u = static_cast<char32_t>(text[i]) >= 0x10000 ? 2 : 1;
        // Stops at the first character that doesn't fit. With 8190 units used, a character needing
        // two would make 8192, so the result ends at 8190 and no pair is split.
        if (units + u > static_cast<std::size_t>(MaxTextUnits)) break;
        units += u;
    }
    return text.substr(0, i);
}

// Characters above U+FFFF become a high and a low surrogate. For U+1F600 the remainder is 0xF600;
// its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
std::u16string TextToU16(const std::wstring& w)
{
    std::u16string out;
    for (wchar_t c : w) {
        auto cp = static_cast<char32_t>(c);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

namespace {
// Reverses TextToU16. Only a high surrogate directly followed by a low one is joined; an unpaired
// one is passed through as a single character, so damaged text loses nothing else.
std::wstring textFromU16(const std::u16string& s)
{
    std::wstring out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// Reads the font in the field order Text::Write uses. Only the face name depends on the version:
// 32 single bytes in Windows-1252, or 32 UTF-16 units. Stream errors are not reported here, so the
// caller has to test in.ok() before using lf.
void textReadLogFont(StreamReader& in, LOGFONTW& lf, bool ansi)
{
    lf.lfHeight = in.i32();
    lf.lfWidth = in.i32();
    lf.lfEscapement = in.i32();
    lf.lfOrientation = in.i32();
    lf.lfWeight = in.i32();
    lf.lfItalic = in.u8();
    lf.lfUnderline = in.u8();
    lf.lfStrikeOut = in.u8();
    lf.lfCharSet = in.u8();
    lf.lfOutPrecision = in.u8();
    lf.lfClipPrecision = in.u8();
    lf.lfQuality = in.u8();
    lf.lfPitchAndFamily = in.u8();
    if (ansi) {
        char face[LF_FACESIZE] = {};
        in.bytes(face, LF_FACESIZE);
        WideToU16(DecodeWindows1252(face, LF_FACESIZE), lf.lfFaceName, LF_FACESIZE);
    } else {
        in.u16text(lf.lfFaceName, LF_FACESIZE);
    }
}
} // namespace

Text::Text() : Shape(7) {}

// Starts with an empty rectangle, both corners at the given point, which TrackCreatePoint then
// stretches. Style, font, colour and format are copies, so later changes to TextDefaults don't
// affect this shape.
Text::Text(POINT at) : Shape(7, RECT{at.x, at.y, at.x, at.y})
{
    Style().bPen = TextDefaults.bPen;
    Style().logpen = TextDefaults.logpen;
    Style().bBrush = TextDefaults.bBrush;
    Style().logbrush = TextDefaults.logbrush;
    logfont = TextDefaults.logfont;
    textColor = TextDefaults.color;
    textFormat = TextDefaults.format;
}

Text::~Text() { DetachShapeFromTools(this); }

void Text::FreeData() { text.clear(); }

std::wstring Text::GetText() const { return textFromU16(text); }

// Cuts before encoding, because the limit is applied to whole characters. No notification or
// repaint is sent from here; that is left to the caller.
void Text::SetText(const std::wstring& t) { text = TextToU16(LimitTextUnits(t)); }

void Text::GetInfo(ShapeInfo* info)
{
    info->kind = 7;
    info->geometry.rect = bounds;
    GetName(info->name);
}

// Stays false whatever Label().mode holds, although item 17 can still change that mode.
bool Text::IsNameShown() { return false; }
bool Text::IsValueShown() { return false; }

void Text::MoveHandleTo(int handle, int x, int y, int flags) { Shape::MoveHandleTo(handle, x, y, flags); }

void Text::TrackCreatePoint(POINT p, int)
{
    if (p.x == bounds.right && p.y == bounds.bottom) return;
    // Invalidated while bounds still holds the old corner. The new corner is stored as it comes,
    // so dragging up or left leaves right below left or bottom above top.
    Site().InvalidateView();
    bounds.right = p.x;
    bounds.bottom = p.y;
    Site().NotifyChanged(LayerEventShapeGeometry);
}

void Text::MoveBy(int dx, int dy) { Shape::MoveBy(dx, dy); }

// Starts from the default constructor, so TextDefaults plays no part and all values come from this
// shape. With a null layer the copy is added nowhere and the caller has to take charge of it.
Shape* Text::Clone(CLayer* layer)
{
    auto* t = new Text();
    t->CopyFrom(*this);
    t->logfont = logfont;
    t->text = text;
    t->textColor = textColor;
    t->textFormat = textFormat;
    if (layer) layer->AddShape(t);
    return t;
}

bool Text::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    out.i32(logfont.lfHeight);
    out.i32(logfont.lfWidth);
    out.i32(logfont.lfEscapement);
    out.i32(logfont.lfOrientation);
    out.i32(logfont.lfWeight);
    out.u8(logfont.lfItalic);
    out.u8(logfont.lfUnderline);
    out.u8(logfont.lfStrikeOut);
    out.u8(logfont.lfCharSet);
    out.u8(logfont.lfOutPrecision);
    out.u8(logfont.lfClipPrecision);
    out.u8(logfont.lfQuality);
    out.u8(logfont.lfPitchAndFamily);
    out.u16text(logfont.lfFaceName, LF_FACESIZE);
    out.u32(textColor);
    out.i32(textFormat);
    // The stored count includes the closing NUL: AB is written with a count of 3. A text at the
    // limit of 8191 units therefore gives 8192, the largest count Read accepts.
    out.u32(static_cast<std::uint32_t>(text.size() + 1));
    out.u16text(text.c_str(), static_cast<int>(text.size() + 1));
    return true;
}

// Font, colour, format and text are gathered in locals and assigned only at the end. When reading
// fails after the base part, text is left empty and the other three keep their former values.
bool Text::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    text.clear();
    bool ansi = version <= 2;
    LOGFONTW lf{};
    textReadLogFont(in, lf, ansi);
    COLORREF color = in.u32();
    std::int32_t format = in.i32();
    std::uint32_t n = in.u32();
    // Zero can't occur in a valid record, since the NUL is counted. The upper bound is checked
    // before n is used to size a buffer.
    if (!in.ok() || n == 0 || n > 8192) return false;
    std::u16string t;
    if (ansi) {
        std::vector<char> bytes(n + 1, 0);
        if (!in.bytes(bytes.data(), n)) return false;
        t = TextToU16(DecodeWindows1252(bytes.data(), n));
    } else {
        std::u16string raw(n, u'\0');
        in.u16text(raw.data(), static_cast<int>(n));
        if (!in.ok()) return false;
        // Drops the NUL that the count includes, and whatever follows it.
        t = raw.substr(0, raw.find(u'\0'));
    }
    logfont = lf;
    textColor = color;
    textFormat = format;
    text = t;
    return true;
}

// Of the fixed 303 bytes, 106 are written by this class: 92 for the font, 12 for colour, format
// and count, and 2 for the NUL. Each unit of text adds 2, so three units give 309.
int Text::GetStreamSize() { return 303 + 2 * static_cast<int>(text.size()); }

bool Text::GetCenter(DPoint* out)
{
    // The cast to double comes before the addition, so large coordinates can't overflow an int.
    // Edges 10 and 40 at a scale of 5 give 50 / 10 = 5.
    double s = Site().GetUnitScale();
    *out = {(static_cast<double>(bounds.left) + bounds.right) / (2 * s),
            (static_cast<double>(bounds.top) + bounds.bottom) / (2 * s)};
    return true;
}

// The bits of requestFlags select independent parts: 1 the editable properties, 4 the width and
// height rows, 2 the two corner points.
bool Text::AddResultRows(MeasureResults* r)
{
    if (r->requestFlags & 1) {
        r->AddPropertyValue(11, Style().bPen ? 1 : 0);
        Style().AddPenItems(r, TextDefaults.logpen.lopnColor);
        Style().AddBrushItems(r, TextDefaults.logbrush.lbColor);
        PropertyItem font;
        font.id = 8;
        static_assert(sizeof(LOGFONTW) <= sizeof(font.payload));
        // The font travels as raw bytes inside the item's payload, and ApplyProperty copies it
        // back the same way; the assertion above guarantees that it fits.
        std::memcpy(&font.payload, &logfont, sizeof(LOGFONTW));
        r->propertyItems.push_back(font);
        r->AddPropertyPair(9, static_cast<std::int32_t>(textColor), static_cast<std::int32_t>(TextDefaults.color));
        r->AddPropertyTriple(10, textFormat, 0, 2);
        r->AddPropertyText(16, ShortenText(GetText(), true));
    }
    if (r->requestFlags & 4) {
        auto side = [&](const char* key, int pixels, int kind) {
            std::wstring v = Site().IsCalibrated() ? FormatWide(ValueFormat(0), pixels / Site().GetUnitScale())
                                                   : FormatWide(L"%d", pixels);
            r->AddRow(MeasureString(key), v, kind);
        };
        side("ids_width", std::abs(bounds.right - bounds.left), ColWidth);
        side("ids_height", std::abs(bounds.bottom - bounds.top), ColHeight);
    }
    if (r->requestFlags & 2) {
        r->AddPoint(MeasureString("ids_sheet7").c_str(), POINT{bounds.left, bounds.top});
        r->AddPoint(MeasureString("ids_sheet8").c_str(), POINT{bounds.right, bounds.bottom});
    }
    return true;
}

// Indexes 0 and 1 are the two corners, in the order AddResultRows adds them; others are refused
// before reaching the base class.
bool Text::SetPointFromProperty(int index, const POINT& edited, int axis)
{
    if (index != 0 && index != 1) return false;
    return Shape::SetPointFromProperty(index, edited, axis);
}

// Returns true for a known item even when its value is unchanged, in which case it leaves early
// without notifying.
bool Text::ApplyProperty(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    switch (item->id) {
    case 17:
        if (static_cast<std::uint8_t>(v) == Label().mode) return true;
        Site().InvalidateView();
        Label().mode = static_cast<std::uint8_t>(v);
        break;
    case 8: {
        LOGFONTW lf;
        std::memcpy(&lf, &item->payload, sizeof(LOGFONTW));
        // Compares the whole structure, so fonts that differ only in the characters behind the
        // face name's NUL count as different.
        if (std::memcmp(&lf, &logfont, sizeof(LOGFONTW)) == 0) return true;
        logfont = lf;
        break;
    }
    case 9:
        if (static_cast<COLORREF>(v) == textColor) return true;
        textColor = static_cast<COLORREF>(v);
        break;
    case 10:
        if (v == textFormat) return true;
        textFormat = v;
        break;
    case 11:
        if ((v != 0) == (Style().bPen != 0)) return true;
        Style().bPen = v != 0 ? 1 : 0;
        break;
    default:
        // Returns directly because the style methods do their own notifying and repainting;
        // falling through would announce the change twice.
        return Style().ApplyPenItem(item, *this) || Style().ApplyBrushItem(item, *this);
    }
    Site().NotifyChanged(LayerEventShapeStyle);
    Site().InvalidateView();
    return true;
}
