// The clipboard's block of shapes: a marker text, a count and the shapes' stream records.
#include "measure/Layer.h"

#include <cstring>

const char ShapeClipboardFormatName[39] = "{B939DD61-0BE0-45aa-8801-4B731FD1F92C}";

std::vector<std::uint8_t> BuildShapeClipboardBlock(const std::vector<Shape*>& shapes)
{
    std::size_t size = 43;
    for (Shape* s : shapes) size += static_cast<std::size_t>(s->GetStreamSize());
    std::vector<std::uint8_t> block(size, 0);
    StreamWriter w(block.data());
    w.bytes(ShapeClipboardFormatName, 39);
    w.i32(static_cast<std::int32_t>(shapes.size()));
    for (Shape* s : shapes) s->Write(w, 0, 0);
    return block;
}

std::vector<Shape*> ParseShapeClipboardBlock(const std::uint8_t* block, std::size_t size, CLayer* layer)
{
    std::vector<Shape*> out;
    if (!block || size < 43 || std::memcmp(block, ShapeClipboardFormatName, 39) != 0) return out;
    StreamReader in(block, size);
    in.skip(39);
    std::int32_t n = in.i32();
    for (std::int32_t i = 0; i < n && in.ok() && in.remaining() > 0; ++i) {
        Shape* s = CreateShapeFromStream(in, 7);
        if (!s) continue; // a skipped record, or the end of the block (the reader then stops)
        s->AttachToLayer(layer);
        out.push_back(s);
    }
    return out;
}
