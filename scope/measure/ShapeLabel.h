// A shape's label: what it shows (the mode), where (the offset from the anchor its class
// computes), the name the user gave it, and where it was last laid out in the view.
#pragma once

#include "measure/ShapeStream.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <string>

class MeasureResults;
class Shape;

class ShapeLabel {
public:
    // In the order of the record.
    std::uint8_t mode = 0;
    POINT offset{}; // image pixels, added before the anchor is scaled to the window
    char16_t name[64]{};
    // The label's rectangle in client pixels; empty when no label is shown. Never stored and
    // never copied.
    RECT rect{};
    // The shape changed since its label was laid out (never stored).
    bool stale = false;

    static constexpr int StreamSize = 137;
    void Write(StreamWriter& out) const;
    // Reads the stored mode, offset and name; the caller keeps them only when the whole record
    // was read. A stored name always ends inside its field.
    void Read(StreamReader& in);
    // The stored part of another label; the rectangle becomes empty.
    void CopyFrom(const ShapeLabel& source);

    // Within a non-empty rectangle (label index 0).
    bool HitTest(POINT client, int* labelIndex) const;
    // The text of a combined label of the shape that holds this label: its name, the value text
    // of the mode, or "name=value".
    bool Compose(Shape& shape, std::wstring& out) const;
    void AddModeItem(MeasureResults* results, int kind) const;
};
