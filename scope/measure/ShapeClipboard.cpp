// Shapes on the clipboard: a marker text, a count and the shapes' stream records.
#include "measure/Layer.h"
#include "measure/LayerEvents.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/window.h>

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

void CopyShapesToClipboard(const std::vector<Shape*>& shapes)
{
    if (shapes.empty()) return;
    std::vector<std::uint8_t> block = BuildShapeClipboardBlock(shapes);
    if (!wxTheClipboard->Open()) return;
    auto* data = new wxCustomDataObject(wxDataFormat(ShapeClipboardFormatName));
    data->SetData(block.size(), block.data());
    wxTheClipboard->SetData(data);
    wxTheClipboard->Close();
}

void CLayer::PasteFromClipboard()
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel) return;
    wxDataFormat format(ShapeClipboardFormatName);
    if (!wxTheClipboard->Open()) return;
    std::vector<Shape*> pasted;
    if (wxTheClipboard->IsSupported(format)) {
        wxCustomDataObject data(format);
        if (wxTheClipboard->GetData(data))
            pasted = ParseShapeClipboardBlock(static_cast<const std::uint8_t*>(data.GetData()), data.GetSize(), this);
    }
    wxTheClipboard->Close();
    if (pasted.empty()) return;
    sel->Select(nullptr, 1, 0);
    std::vector<std::int32_t> positions;
    for (Shape* s : pasted) {
        positions.push_back(static_cast<std::int32_t>(shapes.size()));
        shapes.push_back(s);
        sel->Select(s, 0, 1);
    }
    ShapeEventArg arg{static_cast<std::int32_t>(pasted.size()), GetIndexInSet(), positions.data()};
    BroadcastLayerEvent(LayerEventShapesAdded, layerSet, arg);
    BroadcastLayerEvent(LayerEventSelection, layerSet, SelectionArg{layerSet});
    layerSet->CallChangeCallback();
}
