// The label's stored part and composed text, and the hit test of the handles.
#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/Shape.h"

#include <algorithm>
#include <vector>

// The fields go out in the order Read takes them back: 1 + 4 + 4 + 2 * 64 = 137 bytes, which is
// StreamSize. StreamWriter checks no bounds, so the buffer must have that much room left.
void ShapeLabel::Write(StreamWriter& out) const
{
    out.u8(mode);
    out.i32(offset.x);
    out.i32(offset.y);
    out.u16text(name, 64);
}

void ShapeLabel::Read(StreamReader& in)
{
    mode = in.u8();
    offset = ReadFilePoint(in);
    in.u16text(name, 64);
    // Text that fills all 64 units carries no terminator of its own.
    name[63] = 0;
}

void ShapeLabel::CopyFrom(const ShapeLabel& s)
{
    mode = s.mode;
    offset = s.offset;
    std::copy(s.name, s.name + 64, name);
    // The source's rectangle describes the source's place in the view, so it is not taken over.
    rect = RECT{};
}

bool ShapeLabel::HitTest(POINT client, int* labelIndex) const
{
    if (IsRectEmpty(rect)) return false;
    // Right and bottom are exclusive, unlike in ShapeHandles::HitTest: for 10..20, x = 19 hits and
    // x = 20 misses.
    if (client.x < rect.left || client.x >= rect.right || client.y < rect.top || client.y >= rect.bottom) return false;
    if (labelIndex) *labelIndex = 0;
    return true;
}

void ShapeLabel::AddModeItem(MeasureResults* r, int kind) const { r->AddPropertyPair(17, kind, mode); }

bool ShapeLabel::Compose(Shape& shape, std::wstring& out) const
{
    out.clear();
    std::wstring n;
    if (LabelName) {
        // Mode 11 gives the name alone, without asking IsNameShown or adding the value.
        if (mode == 11) {
            if (shape.GetName(n)) out = n;
            return !out.empty();
        }
        if (shape.IsNameShown() && shape.GetName(n)) out = n;
    }
    std::wstring v;
    if (shape.IsValueShown() && shape.GetValueText(v)) {
        if (!out.empty()) out += L"=";
        out += v;
    }
    return !out.empty();
}

int ShapeHandles::HitTest(POINT p, int handlesShown) const
{
    if (handlesShown) {
        int count = shape_.GetHandleCount();
        // Where handles overlap, the lowest number wins.
        for (int i = 1; i <= count; ++i) {
            DRect r{};
            shape_.GetHandleRect(&r, i);
            if (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom) return i;
        }
        return 0;
    }
    const RECT& b = shape_.bounds;
    return (b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom) ? 1 : 0;
}
