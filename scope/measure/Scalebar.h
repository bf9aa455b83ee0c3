// The scale bar: a bar with end ticks of a physical length (metres at the image
// calibration) or a number of pixels, with its length written above it, optionally on a
// background box and turned in steps of 90 degrees about its anchor.
#pragma once

#include "measure/Shape.h"

#include <string>

class Scalebar : public Shape {
public:
    Scalebar(); // the defaults of the insert command and the stream reader
    ~Scalebar() override;

    int GetHandleCount() override;
    bool HitTest(POINT p) override;
    bool IntersectsRect(const RECT& rect) override;
    Shape* Clone(CLayer* layer) override;
    bool Write(StreamWriter& out, int originX, int originY) override;
    bool Read(StreamReader& in, int recordSize, int version) override;
    int GetStreamSize() override;
    bool GetPerimeter(double* out) override;
    bool AddResultRows(MeasureResults* results) override;
    bool SetPointFromProperty(int index, const POINT& edited, int axis) override;
    bool ApplyProperty(const PropertyItem* item) override;

    bool GetText(std::wstring& out) const;
    // The bar rectangle in image pixels; false without a bar length.
    bool GetBarRect(RECT* out) const;
    // Bar length in image pixels, or 0 when it cannot be formed.
    int BarLength() const;
    // The grey that no colour of the bar uses, for the rotated drawing's background.
    COLORREF KeyColour() const;
    // The orientation as drawn: stored values above 3 count as 0.
    std::uint32_t DrawnOrientation() const { return orientation > 3 ? 0 : orientation; }
    int WeightChoice() const { return (flags & 4) ? 1 : (flags & 8) ? 2 : 0; }

    std::int32_t fontSize = 0;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    double lengthMetres = 0;
    std::int32_t lengthPixels = -1;
    std::uint32_t orientation = 0;
    std::uint32_t flags = 0;
    std::int32_t textWidth = 0;
    std::int32_t textHeight = 0;

private:
    bool textRect(RECT* out) const;
};

// The length in the current unit as the scale bar shows it; empty when the unit or the
// length is not above 2^-52.
void FormatScaleBarNumber(std::wstring& out, double metres);
// Removes trailing "0" characters, then a trailing decimal separator.
void TrimTrailingZeros(std::wstring& text);
