// The text annotation: a rectangle on the image holding a multi-line text in its own font,
// colour and alignment, optionally framed and filled.
#pragma once

#include "measure/Shape.h"

#include <string>

// Longest text a text annotation keeps, in UTF-16 units (the stored limit is 8192 with NUL).
constexpr int MaxTextUnits = 8191;

class Text : public Shape {
public:
    Text(); // stream construction
    explicit Text(POINT at);
    ~Text() override;

    void FreeData() override;
    void GetInfo(ShapeInfo* info) override;
    bool IsNameShown() override;
    bool IsValueShown() override;
    void MoveHandleTo(int handle, int x, int y, int flags) override;
    void TrackCreatePoint(POINT p, int flags) override;
    void MoveBy(int dx, int dy) override;
    Shape* Clone(CLayer* layer) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    bool GetCenter(DPoint* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    // The text as a wide string, and setting it (cut to the stored limit).
    std::wstring GetText() const;
    void SetText(const std::wstring& text);

    std::u16string text; // UTF-16, CR LF line breaks, at most 8191 units
    LOGFONTW logfont{};
    COLORREF textColor = 0;
    std::int32_t textFormat = 0;
};

// A wide string as the UTF-16 units the shape keeps (pairs for characters beyond 16 bits).
std::u16string TextToU16(const std::wstring& w);
// Cuts a text to MaxTextUnits UTF-16 units, never inside a surrogate pair.
std::wstring LimitTextUnits(const std::wstring& text);
