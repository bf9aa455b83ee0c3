// Shapes on the clipboard: the block (ShapeClipboardBlock.cpp) under its own format.
#include "measure/Layer.h"
#include "measure/LayerEvents.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/window.h>

void CopyShapesToClipboard(const std::vector<Shape*>& shapes)
{
    // An empty list leaves the clipboard's present content alone.
    if (shapes.empty()) return;
    std::vector<std::uint8_t> block = BuildShapeClipboardBlock(shapes);
    if (!wxTheClipboard->Open()) return;
    auto* data = new wxCustomDataObject(wxDataFormat(ShapeClipboardFormatName));
    data->SetData(block.size(), block.data());
    // The clipboard takes ownership of the data object here, so it must not be deleted or used
    // afterwards.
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
    // Another format or a block that yields no shape ends here, before the selection or the
    // layer's list is touched.
    if (pasted.empty()) return;
    sel->Select(nullptr, 1, 0);
    std::vector<std::int32_t> positions;
    for (Shape* s : pasted) {
        // The index is taken before the append: with 5 shapes in the layer, two pasted ones get
        // positions 5 and 6.
        positions.push_back(static_cast<std::int32_t>(shapes.size()));
        shapes.push_back(s);
        sel->Select(s, 0, 1);
    }
    // The argument points into the local vector, so receivers may use the positions only during
    // the broadcast.
    ShapeEventArg arg{static_cast<std::int32_t>(pasted.size()), GetIndexInSet(), positions.data()};
    BroadcastLayerEvent(LayerEventShapesAdded, layerSet, arg);
    BroadcastLayerEvent(LayerEventSelection, layerSet, SelectionArg{layerSet});
    layerSet->CallChangeCallback();
}
