// Layers of shapes, the selection of a layer set and the layer set of a document: data and
// geometry. What the set needs of the window that shows it goes through LayerSetDisplay.
#pragma once

#include "measure/LayerEventCodes.h"
#include "measure/Shape.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

class wxWindow;
struct MeasureListColumnSet;
struct BITMAPINFOHEADER;

// One text row of a shape: 13 columns of 32 characters.
using ShapeRowText = std::array<std::array<wchar_t, 32>, 13>;

class CLayer {
public:
    CLayer(CLayerSet* set, const wchar_t* name);
    virtual ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    void DeleteAllShapes();
    Shape* GetShapeAt(int i) const;
    int IndexOfShape(const Shape* shape) const;
    void CollectShapes(std::vector<Shape*>& out) const;
    void AddShape(Shape* shape);
    void RemoveShape(Shape* shape);
    Shape* IsSelected(Shape* shape) const;
    void SelectAllShapes();
    void SelectInRect(const RECT& clientRect);
    // The selected shapes of this layer deleted (event 11); the command that asks first and
    // cuts is DeleteSelectedShapes.
    void DeleteSelection();
    void MoveSelectedShapeUp();
    void MoveSelectedShapeDown();
    void GetZoom(int out[2]) const;
    bool FormatShapeRow(int i, ShapeRowText& row);
    bool Load(StreamReader& in, int version);
    void PasteFromClipboard();
    int GetIndexInSet() const;
    int GetShapeCount() const { return static_cast<int>(shapes.size()); }

    std::list<Shape*> shapes;
    char16_t name[64]{};
    std::wstring defaultName;
    std::int32_t visible = 1;
    CLayerSet* layerSet = nullptr;
    // The serial of the naming pass open on this layer, 0 when none is.
    std::uint32_t namingPass = 0;
};

class CShapeSelection {
public:
    explicit CShapeSelection(CLayerSet* set) : layerSet(set) {}

    void Select(Shape* shape, int notify, int add);
    int SelectPart(Shape* shape, POINT p);
    void Clear();
    Shape* Contains(const Shape* shape) const;
    void Deselect(Shape* shape);
    void ScaleRect(RECT& r) const;
    void ScalePoint(POINT& p) const;
    int GetCount() const { return static_cast<int>(shapes.size()); }

    CLayerSet* layerSet;
    std::int32_t zoomNum = 1;
    std::int32_t zoomDen = 1;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t showHandles = 0;
    std::list<Shape*> shapes;
    std::int32_t currentIndex = -1;
    std::int32_t hitPart = -1;
};

// What a layer set needs of the window that shows it; the view implements it. The zoom and
// origin that turn image points into client points are the selection's (the view sets them).
class LayerSetDisplay {
public:
    virtual ~LayerSetDisplay() = default;
    // The whole client area drawn again, background included.
    virtual void RepaintAll() = 0;
    // Part of the client area (client pixels, right and bottom exclusive) drawn again.
    virtual void RepaintArea(const RECT& client) = 0;
    // A change the document keeps (a shape drawn, moved or deleted, a layer removed or shown):
    // the layers-changed mark and the title follow.
    virtual void LayersChanged() = 0;
    // The parent of the set's messages and dialogs, and the window told of its tool events.
    virtual wxWindow* DialogParent() = 0;
    // What the shape draws now in the window, in its logical pixels (client pixels without the
    // scroll origin); empty when it draws nothing there.
    virtual RECT DrawnBox(const Shape& shape) = 0;
};

class CLayerSet {
public:
    // A set no window shows: a file being read or written, a copy.
    CLayerSet();
    // The set of a document whose window shows it.
    explicit CLayerSet(LayerSetDisplay& display);
    ~CLayerSet();
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    void Clear();
    CLayer* AddLayer(const wchar_t* name);
    // Removes a layer other than the current one (event 6); false for the current layer, an
    // index out of range or a set without layers. AskToRemoveLayer asks the user first.
    bool RemoveLayer(int index);
    void SetCurrentLayer(int index);
    CLayer* GetLayer(int index) const;
    int IsLayerVisible(int index) const;
    bool FindLayerByName(const std::wstring& name, int* index) const;
    int GetShapeCount() const;
    void CollectAllShapes(std::vector<Shape*>& out) const;
    void SetCalibration(double pixelsPerMetre);
    void SetImageRect(const RECT& rect);
    void SetZoom(int numerator, int denominator);
    void RefreshViews();
    void OffsetAll(int dx, int dy);
    void ImageToClientRect(RECT& r) const;
    int IndexOfLayer(const CLayer* layer) const;
    // The Insert Scale Bar command: asks the length and adds a scale bar at the image point.
    void InsertScalebar(POINT at);
    int GetLayerCount() const { return static_cast<int>(layers.size()); }
    // One CSV line per shape of every layer, the visible columns of `columns` in display
    // order; false on the first failed write.
    bool WriteCsvRows(std::FILE* file, const MeasureListColumnSet& columns, bool utf8) const;
    // The layer name dialog on layer index; true when renamed (event 5).
    bool RenameLayer(wxWindow* parent, int index);
    bool IsCalibrated() const;
    // The current layer's shapes (with the rendered image when given) to a workbook.
    void ExportCurrentLayerToExcel(const BITMAPINFOHEADER* image);

    // Layer data
    int GetBlobSize() const;
    bool Serialize(std::uint8_t* buffer);
    bool Deserialize(const std::uint8_t* blob, std::size_t size);

    // Redraw request for the view (whole client area, with erase) and the flag.
    void InvalidateView();
    // Redraw request for the part of the view the shape covers now; its label is laid out
    // again (labelsStale) at the next layout.
    void InvalidateShape(Shape& shape);
    // Tells the window that shows the set of a change the document keeps.
    void CallChangeCallback();
    // The parent for the set's messages and dialogs; null when no window shows the set.
    wxWindow* DialogParent() const;
    LayerSetDisplay* Display() const { return display_; }

    std::vector<CLayer*> layers;
    CLayer* currentLayer = nullptr;
    std::int32_t currentIndex = -1;
    RECT imageRect{};
    double calibration = 0;
    std::int32_t reserved = 0;
    CShapeSelection* selection = nullptr;
    std::uint8_t redraw = 1;
    // Some shape's label waits to be laid out again (the rest stand).
    std::uint8_t labelsStale = 0;

private:
    LayerSetDisplay* display_ = nullptr;
};

extern std::list<CLayerSet*> LayerSetList;
// The set of the active image window (the one the panes show); null with none.
extern CLayerSet* ActiveLayerSet;

// The whole text of one measurement-list column (0..12) of a shape at list position index.
std::wstring ShapeColumnText(Shape* shape, int column, int index);
void ShowDataErrorMessage();
void ShowFileErrorMessage();
int GetSelectedShapeInfo(const CLayerSet& set, ShapeInfo* info);
const std::wstring& GetBackgroundLayerName();
void ToggleLayerVisibility(int index);
// The shape added to the set's current layer, as a change the document keeps.
void AddShapeToSet(CLayerSet& set, Shape* shape);
void RemoveShapeFromSet(CLayerSet& set, Shape* shape);
bool MoveSelectionBy(CLayerSet& set, POINT delta);
Shape* IsShapeSelected(const CLayerSet& set, Shape* shape);
void SelectShapeInSet(CLayerSet& set, Shape* shape, int add);
Shape* HitTestShapes(const CLayerSet& set, POINT p);
Shape* HitTestLabels(const CLayerSet& set, POINT client, int* labelIndex);
void CopyShapesToClipboard(const std::vector<Shape*>& shapes);

// The size a layer data block's 36-byte head gives.
std::uint32_t LayerBlobSize(const std::uint8_t* head);
// Layer data GUIDs of versions 1..7 (index 0 = version 1).
extern const GUID LayerBlobGuids[7];
constexpr std::size_t LayerBlobHeaderSize = 56;
// The clipboard format name and its 39-byte block marker.
extern const char ShapeClipboardFormatName[39];
// Builds and parses the clipboard block as bytes; the clipboard carries it as is.
std::vector<std::uint8_t> BuildShapeClipboardBlock(const std::vector<Shape*>& shapes);
std::vector<Shape*> ParseShapeClipboardBlock(const std::uint8_t* block, std::size_t size, CLayer* layer);
