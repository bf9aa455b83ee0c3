/*
 * Keeps measured shapes in layers, layers in a set and the picked shapes in a selection, and tells
 * the panes and the event host about changes. Ownership runs downwards: a CLayerSet deletes its
 * layers and its CShapeSelection, and a CLayer deletes its shapes. The selection merely points at
 * shapes, so a shape has to leave it before it is deleted. An edit such as RemoveShape changes the
 * list, asks for a repaint and ends in BroadcastLayerEvent. The selection also carries the zoom
 * and origin that turn image points into client points.
 */
#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

LayerListEvents* LayerListPane = nullptr;
MeasureListEvents* MeasureListPane = nullptr;
PropertyPaneEvents* PropertyPane = nullptr;
win::HostRef<LayerEventHost> TheLayerEventHost("LayerEventHost");
int LayerBlobLoading = 0;
CLayerSet* ActiveLayerSet = nullptr;
std::list<CLayerSet*> LayerSetList;

namespace {
std::set<Shape*> layerSelectionSet(const CShapeSelection* sel)
{
    return sel ? std::set<Shape*>(sel->shapes.begin(), sel->shapes.end()) : std::set<Shape*>();
}

void layerSelectionEvents(CShapeSelection* sel)
{
    BroadcastLayerEvent(LayerEventSelection, sel->layerSet, SelectionArg{sel->layerSet});
    if (!sel->shapes.empty()) BroadcastLayerEvent(LayerEventSelectionNotEmpty, sel->layerSet);
}
} // namespace

// While LayerBlobLoading is nonzero the call does nothing at all, so a LayerEventSetLoaded sent
// then does not change ActiveLayerSet either. Otherwise that event makes its set the active one
// before the listeners run, so they already see the new value. Positions in an argument point at
// the sender's locals and are good just for the length of the call.
void BroadcastLayerEvent(LayerEventCode code, CLayerSet* set, LayerEventArgument argument)
{
    if (LayerBlobLoading) return;
    if (code == LayerEventSetLoaded) ActiveLayerSet = set;
    const LayerEvent event{code, set, argument};
    if (LayerListPane) LayerListPane->OnLayerEvent(event);
    if (MeasureListPane) MeasureListPane->OnLayerEvent(event);
    if (PropertyPane) PropertyPane->OnLayerEvent(code);
    TheLayerEventHost->AfterLayerEvent(event);
}

// The event carries a null set, skips LayerListPane and, unlike BroadcastLayerEvent, is sent while
// LayerBlobLoading is nonzero too.
void SendUnitEvent(LayerEventCode code)
{
    const LayerEvent event{code, nullptr, {}};
    if (MeasureListPane) MeasureListPane->OnLayerEvent(event);
    if (PropertyPane) PropertyPane->OnLayerEvent(code);
    TheLayerEventHost->AfterLayerEvent(event);
}

void ShowDataErrorMessage() { ui::MessageBoxKey(nullptr, "ids_errordata", MB_OK | MB_ICONERROR); }
void ShowFileErrorMessage() { ui::MessageBoxKey(nullptr, "ids_errorfile", MB_OK | MB_ICONERROR); }

const std::wstring& GetBackgroundLayerName()
{
    static const std::wstring name = MeasureString("ids_layerbackground");
    return name;
}

// ---- CLayer ----

CLayer::CLayer(CLayerSet* set, const wchar_t* layerName) : defaultName(MeasureString("ids_layernoname")), layerSet(set)
{
    if (layerName) WideToU16(std::wstring(layerName).substr(0, 63), name, 64);
}

CLayer::~CLayer() { DeleteAllShapes(); }

// Empties the list before the first delete, so that shapes holds no pointer to a deleted one, and
// takes each shape out of the selection before it goes. No event is sent.
void CLayer::DeleteAllShapes()
{
    std::list<Shape*> old;
    old.swap(shapes);
    for (Shape* s : old) {
        if (layerSet && layerSet->selection) layerSet->selection->shapes.remove(s);
        delete s;
    }
}

Shape* CLayer::GetShapeAt(int i) const
{
    if (i < 0 || i >= static_cast<int>(shapes.size())) return nullptr;
    auto it = shapes.begin();
    std::advance(it, i);
    return *it;
}

int CLayer::IndexOfShape(const Shape* shape) const
{
    int i = 0;
    for (Shape* s : shapes) {
        if (s == shape) return i;
        ++i;
    }
    return -1;
}

void CLayer::CollectShapes(std::vector<Shape*>& out) const { out.insert(out.end(), shapes.begin(), shapes.end()); }

int CLayer::GetIndexInSet() const { return layerSet ? layerSet->IndexOfLayer(this) : -1; }

// Takes ownership of the shape. The position is the size before push_back, which is the new
// shape's index: a layer of 3 reports 3. The label mode is checked against the shape's kind before
// listeners hear of it.
void CLayer::AddShape(Shape* shape)
{
    std::int32_t position = static_cast<std::int32_t>(shapes.size());
    ShapeEventArg arg{1, GetIndexInSet(), &position};
    shape->owner = this;
    ValidateLabelMode(&shape->Label().mode, shape->GetKind());
    shapes.push_back(shape);
    BroadcastLayerEvent(LayerEventShapesAdded, layerSet, arg);
}

void CLayer::RemoveShape(Shape* shape)
{
    if (!shape) return;
    // A shape another layer holds goes through that layer, which sends its own event.
    if (shape->owner && shape->owner != this && shape->owner->IndexOfShape(shape) >= 0) {
        shape->owner->RemoveShape(shape);
        return;
    }
    // Index and deselection come before the delete: the index is gone once the shape has left the
    // list, and Deselect still calls into the shape.
    std::int32_t position = IndexOfShape(shape);
    ShapeEventArg arg{1, GetIndexInSet(), &position};
    if (layerSet && layerSet->selection) layerSet->selection->Deselect(shape);
    shapes.remove(shape);
    delete shape;
    if (layerSet) layerSet->InvalidateView();
    BroadcastLayerEvent(LayerEventShapesRemoved, layerSet, arg);
}

Shape* CLayer::IsSelected(Shape* shape) const
{
    return layerSet && layerSet->selection ? layerSet->selection->Contains(shape) : nullptr;
}

void CLayer::SelectAllShapes()
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel) return;
    auto before = layerSelectionSet(sel);
    sel->shapes.assign(shapes.begin(), shapes.end());
    if (layerSelectionSet(sel) != before) {
        layerSelectionEvents(sel);
        layerSet->InvalidateView();
    }
}

void CLayer::SelectInRect(const RECT& client)
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel || sel->zoomNum == 0) return;
    // Undoes the view transform: subtract the origin, then divide by the zoom. At zoom 2:1 with
    // origin 10, client x 50 becomes image x 20. A zoom numerator of 0 was turned away above
    // because it is the divisor here.
    RECT img{MulDiv(client.left - sel->originX, sel->zoomDen, sel->zoomNum),
             MulDiv(client.top - sel->originY, sel->zoomDen, sel->zoomNum),
             MulDiv(client.right - sel->originX, sel->zoomDen, sel->zoomNum),
             MulDiv(client.bottom - sel->originY, sel->zoomDen, sel->zoomNum)};
    auto before = layerSelectionSet(sel);
    for (Shape* s : shapes)
        if (s->IntersectsRect(img)) sel->Select(s, 0, 1);
    if (layerSelectionSet(sel) != before) layerSelectionEvents(sel);
}

void CLayer::DeleteSelection()
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel || sel->shapes.empty()) return;
    layerSet->CallChangeCallback();
    std::vector<Shape*> selected(sel->shapes.begin(), sel->shapes.end());
    if (visible) layerSet->InvalidateView();
    // Positions are read before anything is removed, so they describe the old order: with A, B, C
    // in the layer and A and C selected they are 0 and 2, while reading C after removing A would
    // give 1. They follow selection order, and a shape of another layer gets -1.
    std::vector<std::int32_t> positions;
    for (Shape* s : selected) positions.push_back(IndexOfShape(s));
    ShapeEventArg arg{static_cast<std::int32_t>(selected.size()), GetIndexInSet(), positions.data()};
    sel->shapes.clear();
    for (Shape* s : selected) {
        if (IndexOfShape(s) < 0) continue; // only shapes of this layer are ours to delete
        shapes.remove(s);
        delete s;
    }
    layerSet->InvalidateView();
    BroadcastLayerEvent(LayerEventShapesRemoved, layerSet, arg);
}

// Up means one place towards the end of the list, where HitTestShapes looks first. It needs
// exactly one selected shape; one already at the end stays put, yet the event and the repaint
// still follow.
void CLayer::MoveSelectedShapeUp()
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel || sel->shapes.size() != 1) return;
    Shape* s = sel->shapes.front();
    auto it = std::find(shapes.begin(), shapes.end(), s);
    if (it != shapes.end() && std::next(it) != shapes.end()) std::iter_swap(it, std::next(it));
    std::int32_t index = GetIndexInSet();
    BroadcastLayerEvent(LayerEventShapeOrder, layerSet, LayerIndexArg{index});
    layerSet->InvalidateView();
    s->Site().InvalidateView();
}

void CLayer::MoveSelectedShapeDown()
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    if (!sel || sel->shapes.size() != 1) return;
    Shape* s = sel->shapes.front();
    auto it = std::find(shapes.begin(), shapes.end(), s);
    if (it != shapes.end() && it != shapes.begin()) std::iter_swap(it, std::prev(it));
    std::int32_t index = GetIndexInSet();
    BroadcastLayerEvent(LayerEventShapeOrder, layerSet, LayerIndexArg{index});
    layerSet->InvalidateView();
    s->Site().InvalidateView();
}

void CLayer::GetZoom(int out[2]) const
{
    CShapeSelection* sel = layerSet ? layerSet->selection : nullptr;
    out[0] = sel ? sel->zoomNum : 1;
    out[1] = sel ? sel->zoomDen : 1;
}

// Columns 0 to 12 match the loop in FormatShapeRow; a null shape or another column yields an empty
// text. Column 0 shows the index counted from 1.
std::wstring ShapeColumnText(Shape* s, int column, int index)
{
    std::wstring text;
    if (!s) return text;
    switch (column) {
    case 0:
        text = FormatWide(L"%d", index + 1);
        break;
    case 1:
        s->GetName(text);
        break;
    case 2:
        s->Values().FormatCenter(text);
        break;
    case 3:
        s->Values().FormatDiameter(text);
        break;
    case 4:
        s->Values().FormatArea(text);
        break;
    case 5:
        s->Values().FormatPerimeter(text);
        break;
    case 6:
        s->Values().FormatAngle(text);
        break;
    case 7:
        s->Values().FormatKeyPointA(text);
        break;
    case 8:
        s->Values().FormatKeyPointB(text);
        break;
    case 9:
        s->Values().FormatDistance(text);
        break;
    case 10:
        s->Values().FormatWidth(text);
        break;
    case 11:
        s->Values().FormatHeight(text);
        break;
    case 12:
        s->Values().FormatEccentricity(text);
        break;
    default:
        break;
    }
    return text;
}

bool CLayer::FormatShapeRow(int i, ShapeRowText& row)
{
    Shape* s = GetShapeAt(i);
    if (!s) return false;
    for (int c = 0; c < 13; ++c) {
        const std::wstring text = ShapeColumnText(s, c, i);
        // A column holds 31 characters and its terminator; longer texts are cut.
        std::size_t n = std::min<std::size_t>(text.size(), 31);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), row[c].begin());
        std::fill(row[c].begin() + static_cast<std::ptrdiff_t>(n), row[c].end(), L'\0');
    }
    return true;
}

// ---- CShapeSelection ----

void CShapeSelection::Select(Shape* shape, int notify, int add)
{
    if (!shape && shapes.empty()) return;
    // A shape that is already selected leaves everything as it is, even with add at 0: with A and
    // B selected, Select(A, 1, 0) keeps both. A null shape with add at 0 clears the selection.
    // Events need notify and a real change in membership.
    if (shape && Contains(shape)) return;
    auto before = layerSelectionSet(this);
    if (!add) Clear();
    if (shape) {
        shapes.push_back(shape);
        shape->Site().InvalidateView();
        layerSet->redraw = 1;
    }
    if (notify && layerSelectionSet(this) != before) layerSelectionEvents(this);
}

// Selects just this shape if the point hits one of its parts; a negative part leaves the selection
// empty. hitPart keeps the result, and hitting the shape that was already the sole selection sends
// no event.
int CShapeSelection::SelectPart(Shape* shape, POINT p)
{
    auto before = layerSelectionSet(this);
    Clear();
    if (shape) {
        hitPart = shape->HitTestPart(p);
        if (hitPart >= 0) {
            shapes.push_back(shape);
            shape->Site().InvalidateView();
            layerSet->redraw = 1;
        }
    } else {
        hitPart = -1;
    }
    if (layerSelectionSet(this) != before) layerSelectionEvents(this);
    return hitPart;
}

// Repaints are asked for while the list still names the shapes. No event is sent, so callers that
// need one compare the sets before and after.
void CShapeSelection::Clear()
{
    for (Shape* s : shapes) s->Site().InvalidateView();
    if (layerSet) layerSet->redraw = 1;
    shapes.clear();
}

Shape* CShapeSelection::Contains(const Shape* shape) const
{
    for (Shape* s : shapes)
        if (s == shape) return s;
    return nullptr;
}

void CShapeSelection::Deselect(Shape* shape)
{
    if (!shape) return;
    shapes.remove(shape);
    shape->Site().InvalidateView();
    if (layerSet) layerSet->redraw = 1;
}

void CShapeSelection::ScaleRect(RECT& r) const
{
    r.left = MulDiv(r.left, zoomNum, zoomDen);
    r.top = MulDiv(r.top, zoomNum, zoomDen);
    r.right = MulDiv(r.right, zoomNum, zoomDen);
    r.bottom = MulDiv(r.bottom, zoomNum, zoomDen);
}

void CShapeSelection::ScalePoint(POINT& p) const
{
    p.x = MulDiv(p.x, zoomNum, zoomDen);
    p.y = MulDiv(p.y, zoomNum, zoomDen);
}

// ---- CLayerSet ----

CLayerSet::CLayerSet()
{
    BroadcastLayerEvent(LayerEventSetCreated, this);
    LayerSetList.push_back(this);
}

CLayerSet::CLayerSet(LayerSetDisplay& display) : display_(&display)
{
    BroadcastLayerEvent(LayerEventSetCreated, this);
    LayerSetList.push_back(this);
}

CLayerSet::~CLayerSet()
{
    Clear();
    delete selection;
    selection = nullptr;
    LayerSetList.remove(this);
}

void CLayerSet::Clear()
{
    // The active pointer goes first, so listeners to the cleared event no longer find this set in
    // ActiveLayerSet. The layers still exist while they run.
    if (ActiveLayerSet == this) ActiveLayerSet = nullptr;
    BroadcastLayerEvent(LayerEventSetCleared, this);
    currentIndex = -1;
    currentLayer = nullptr;
    // The selection points into the layers about to go.
    if (selection) selection->shapes.clear();
    while (!layers.empty()) {
        CLayer* l = layers.back();
        layers.pop_back();
        delete l;
    }
}

// A set no window shows has nothing to repaint and no document to mark.
void CLayerSet::InvalidateView()
{
    if (display_) display_->RepaintAll();
    redraw = 1;
}

void CLayerSet::InvalidateShape(Shape& shape)
{
    if (!display_ || !selection) {
        InvalidateView();
        return;
    }
    // Where it was painted last and where it draws now: the two differ when its selection (handles,
    // the label's frame) changed since.
    RECT box = display_->DrawnBox(shape);
    const Shape::PaintedExtent& p = shape.painted;
    // The painted box counts only at the current zoom, since both boxes are in zoomed pixels
    // without the origin. Drawn {10,10,50,40} and painted {5,12,45,60} join to {5,10,50,60}; with
    // origin (100,20) the area repainted is {105,30,150,80}.
    if (p.known && p.zoomNum == selection->zoomNum && p.zoomDen == selection->zoomDen && !IsRectEmpty(p.box))
        box = IsRectEmpty(box) ? p.box
                               : RECT{std::min(box.left, p.box.left), std::min(box.top, p.box.top),
                                      std::max(box.right, p.box.right), std::max(box.bottom, p.box.bottom)};
    // The painted extent is used up by this call, and the label is marked stale even if an empty
    // box means no repaint.
    shape.painted.known = false;
    shape.Label().stale = true;
    labelsStale = 1;
    if (IsRectEmpty(box)) return;
    display_->RepaintArea(RECT{box.left + selection->originX, box.top + selection->originY,
                               box.right + selection->originX, box.bottom + selection->originY});
}

void CLayerSet::CallChangeCallback()
{
    if (display_) display_->LayersChanged();
}

wxWindow* CLayerSet::DialogParent() const { return display_ ? display_->DialogParent() : nullptr; }

int CLayerSet::IndexOfLayer(const CLayer* layer) const
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == layer) return static_cast<int>(i);
    return -1;
}

CLayer* CLayerSet::AddLayer(const wchar_t* layerName)
{
    CLayer* layer = nullptr;
    // If push_back runs out of memory the layer is in no list yet, so the handler deletes it; if
    // new itself fails, the pointer is still null and delete does nothing.
    try {
        layer = new CLayer(this, layerName);
        layers.push_back(layer);
    } catch (const std::bad_alloc&) {
        delete layer;
        return nullptr;
    }
    std::int32_t index = static_cast<std::int32_t>(layers.size()) - 1;
    BroadcastLayerEvent(LayerEventLayerAdded, this, LayerIndexArg{index});
    SetCurrentLayer(index);
    return layer;
}

bool CLayerSet::IsCalibrated() const
{
    // The negated test also turns away NaN. A unit index outside the table falls back to slot 0.
    if (!(calibration > MeasureEpsilon)) return false;
    int u = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? CurrentUnit : 0;
    return UnitTable[u].factor > 0;
}

bool CLayerSet::RemoveLayer(int index)
{
    if (layers.empty() || index < 0 || index >= static_cast<int>(layers.size()) || index == currentIndex) return false;
    CLayer* layer = layers[static_cast<std::size_t>(index)];
    if (layer->visible) InvalidateView();
    layers.erase(layers.begin() + index);
    delete layer;
    // Keeps currentIndex on the same layer: with 3 current, removing 1 makes it 2. currentLayer
    // needs no change because the current layer itself is refused above.
    if (currentIndex > index) --currentIndex;
    BroadcastLayerEvent(LayerEventLayerRemoved, this, LayerIndexArg{index});
    CallChangeCallback();
    return true;
}

// An index out of range, such as -1, leaves no current layer; a valid one also makes its layer
// visible. The old selection is dropped first, and the closing event carries both the old and the
// new index.
void CLayerSet::SetCurrentLayer(int index)
{
    if (index == currentIndex) return;
    const std::int32_t previous = currentIndex;
    if (currentLayer && selection) {
        selection->Select(nullptr, 1, 0);
        InvalidateView();
    }
    if (index < 0 || index >= static_cast<int>(layers.size())) {
        currentLayer = nullptr;
        currentIndex = -1;
    } else {
        currentLayer = layers[static_cast<std::size_t>(index)];
        currentIndex = index;
        currentLayer->visible = 1;
        if (selection) InvalidateView();
    }
    CallChangeCallback();
    BroadcastLayerEvent(LayerEventCurrentLayer, this, CurrentLayerArg{previous, currentIndex});
}

CLayer* CLayerSet::GetLayer(int index) const
{
    return index >= 0 && index < static_cast<int>(layers.size()) ? layers[static_cast<std::size_t>(index)] : nullptr;
}

int CLayerSet::IsLayerVisible(int index) const
{
    CLayer* l = GetLayer(index);
    return l ? l->visible : 0;
}

// A miss returns false but still sets index: -1 for the background name, -2 for an unknown one. A
// layer that bears the background name itself is found first and returns true.
bool CLayerSet::FindLayerByName(const std::wstring& layerName, int* index) const
{
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (U16ToWide(layers[i]->name, 64) == layerName) {
            *index = static_cast<int>(i);
            return true;
        }
    }
    *index = layerName == GetBackgroundLayerName() ? -1 : -2;
    return false;
}

int CLayerSet::GetShapeCount() const
{
    int n = 0;
    for (CLayer* l : layers) n += l->GetShapeCount();
    return n;
}

void CLayerSet::CollectAllShapes(std::vector<Shape*>& out) const
{
    for (CLayer* l : layers) l->CollectShapes(out);
}

void CLayerSet::SetCalibration(double pixelsPerMetre)
{
    calibration = pixelsPerMetre;
    InvalidateView();
    BroadcastLayerEvent(LayerEventCalibration, this);
}

// Corners may come in any order. An empty rectangle is ignored, so the previous one stays and no
// event is sent.
void CLayerSet::SetImageRect(const RECT& rect)
{
    RECT n = NormalizedRect(rect);
    if (IsRectEmpty(n)) return;
    imageRect = n;
    BroadcastLayerEvent(LayerEventImageRect, this, ImageRectArg{imageRect});
}

void CLayerSet::SetZoom(int numerator, int denominator)
{
    if (selection) {
        selection->zoomNum = numerator;
        selection->zoomDen = denominator;
    }
    redraw = 1;
}

void CLayerSet::RefreshViews()
{
    if (selection) selection->showHandles = 1;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (selection && !selection->shapes.empty()) InvalidateView();
}

void CLayerSet::OffsetAll(int dx, int dy)
{
    if (layers.empty() || (dx == 0 && dy == 0)) return;
    for (CLayer* l : layers)
        for (Shape* s : l->shapes) s->Offset(dx, dy);
    BroadcastLayerEvent(LayerEventAllOffset, this);
}

// The reverse of the conversion in SelectInRect: scale first, then add the origin, so image x 20
// at 2:1 with origin 10 becomes 50. Without a selection the rectangle stays unchanged.
void CLayerSet::ImageToClientRect(RECT& r) const
{
    if (!selection) return;
    r.left = MulDiv(r.left, selection->zoomNum, selection->zoomDen) + selection->originX;
    r.top = MulDiv(r.top, selection->zoomNum, selection->zoomDen) + selection->originY;
    r.right = MulDiv(r.right, selection->zoomNum, selection->zoomDen) + selection->originX;
    r.bottom = MulDiv(r.bottom, selection->zoomNum, selection->zoomDen) + selection->originY;
}

// ---- free functions ----

void ToggleLayerVisibility(int index)
{
    CLayerSet* set = ActiveLayerSet;
    // The current layer is refused here and SetCurrentLayer makes its layer visible, so the two
    // together keep the current layer shown.
    if (!set || index == set->currentIndex || index < 0 || index >= set->GetLayerCount()) return;
    CLayer* l = set->layers[static_cast<std::size_t>(index)];
    l->visible = !l->visible;
    set->InvalidateView();
    set->CallChangeCallback();
    BroadcastLayerEvent(LayerEventLayerVisibility, set, LayerIndexArg{index});
}

// The info is cleared and gets kind -1 before the checks, so a return of -1 leaves it in a defined
// state. currentIndex counts within the selection, not the layer.
int GetSelectedShapeInfo(const CLayerSet& set, ShapeInfo* info)
{
    ShapeInfo::Clear(info);
    info->kind = -1;
    if (!set.currentLayer || !set.selection) return -1;
    CShapeSelection* sel = set.selection;
    if (sel->currentIndex < 0 || sel->currentIndex >= sel->GetCount()) return -1;
    auto it = sel->shapes.begin();
    std::advance(it, sel->currentIndex);
    (*it)->GetInfo(info);
    return sel->currentIndex;
}

// Without a current layer the shape is neither stored nor deleted and stays with the caller;
// otherwise the layer owns it.
void AddShapeToSet(CLayerSet& set, Shape* shape)
{
    if (!set.currentLayer) return;
    set.currentLayer->AddShape(shape);
    set.CallChangeCallback();
}

void RemoveShapeFromSet(CLayerSet& set, Shape* shape)
{
    if (set.currentLayer) set.currentLayer->RemoveShape(shape);
}

bool MoveSelectionBy(CLayerSet& set, POINT delta)
{
    if (!set.currentLayer || !set.selection || set.selection->shapes.empty()) return false;
    // Works on a copy, so the loop holds even if a move changes the selection.
    std::vector<Shape*> selected(set.selection->shapes.begin(), set.selection->shapes.end());
    for (Shape* s : selected) s->MoveBy(delta.x, delta.y);
    return true;
}

Shape* IsShapeSelected(const CLayerSet& set, Shape* shape)
{
    return set.currentLayer ? set.currentLayer->IsSelected(shape) : nullptr;
}

void SelectShapeInSet(CLayerSet& set, Shape* shape, int add)
{
    if (set.selection) set.selection->Select(shape, 1, add);
}

// Searches from the end of the list, so of overlapping shapes the last one wins;
// MoveSelectedShapeUp raises a shape in this order.
Shape* HitTestShapes(const CLayerSet& set, POINT p)
{
    if (!set.currentLayer) return nullptr;
    for (auto it = set.currentLayer->shapes.rbegin(); it != set.currentLayer->shapes.rend(); ++it)
        if ((*it)->HitTest(p)) return *it;
    return nullptr;
}

Shape* HitTestLabels(const CLayerSet& set, POINT client, int* labelIndex)
{
    if (!set.currentLayer || !set.currentLayer->visible) return nullptr;
    for (auto it = set.currentLayer->shapes.rbegin(); it != set.currentLayer->shapes.rend(); ++it) {
        Shape* s = *it;
        // A name counts only if LabelName is on and the shape shows it, whereas a value depends on
        // the shape alone.
        if (((LabelName && s->IsNameShown()) || s->IsValueShown()) && s->HitTestLabel(client, labelIndex)) return s;
    }
    return nullptr;
}
