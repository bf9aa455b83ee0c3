// Segmentation and counting in the view: the settings a count carries, the analysis state
// a view keeps, and the view's side of the modeless count dialogs (built by the analysis
// module and reached through the view's service table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipex/Ipex.h"
#include "res/CommandIds.h"
#include "win/PackedDib.h"
#include "win/WinTypes.h"

class CScopeView;
class wxDC;
struct CaptureInfo;
class ViewOwnedDialog;

// What the count dialogs edit besides the engine's own parameters. Copies are member-wise.
struct CountSettings {
    std::int32_t labelMethod = 0; // 0 all inverted, 1 all in the label colour, 2 chosen ones inverted
    std::int32_t labelType = 0;   // 0 number, 1 area, 2 perimeter
    COLORREF labelColor = RGB(255, 255, 0);
    std::int32_t areaOn = 0;
    double areaMin = 0, areaMax = 0; // pixels, as the engine applies them
    std::wstring areaMinText, areaMaxText;
    std::int32_t perimeterOn = 0;
    double perimeterMin = 0, perimeterMax = 0; // pixels
    std::wstring perimeterMinText, perimeterMaxText;
};

// Everything a count dialog hands back: the outline's colour and style, the shape, the
// preview colour and the settings.
struct CountDialogValues {
    COLORREF labelColor = RGB(255, 0, 0);
    std::int32_t outline = 0; // 0 outline, 1 filled
    std::int32_t holes = 0;
    std::int32_t shape = 0; // 0 contour, 1 circle, 2 ellipse
    COLORREF secondColor = RGB(0, 255, 0);
    CountSettings settings;
};

// One class of the manual count: its type name, colour and the clicked image points.
struct ManualCountClass {
    std::wstring name;
    COLORREF color = 0;
    std::vector<POINT> points;
};

// What the histogram dialog is opened with on an existing engine.
struct CountHistogramInit {
    CountEngine* engine = nullptr;
    bool rgb = true;
    std::int32_t low[3] = {}, high[3] = {}; // the graph's two selection points, params order
    int showAll = 1;
    CountDialogValues values;
};

// What the four modeless count dialogs and the manual count give the view, each its own
// questions. A dialog that closes by itself calls the view back (EndCountHistogramDlg,
// EndCountColorCubeDlg) or its ToolWindows().Forget.
class CountToolDialog {
public:
    virtual ~CountToolDialog() = default;
    virtual void Destroy() = 0;
};

// The two dialogs that set up a count (histogram and colour cube).
class CountEngineDialog : public CountToolDialog {
public:
    // Its options dialog is up: the dialog stays when the view closes its tool windows.
    virtual bool KeepOpen() const = 0;
    // The engine the dialog made or works on; null when none.
    virtual CountEngine* Engine() const = 0;
    virtual CountDialogValues Values() const = 0;
};

class CountHistogramWindow : public CountEngineDialog {
public:
    // Its mode and the two points of its graph's selection (params order).
    virtual bool RgbMode() const = 0;
    virtual void SelectionPoints(std::int32_t first[3], std::int32_t second[3]) const = 0;
    virtual void ShowPixelValue(std::uint32_t value) = 0;
};

class CountColorCubeWindow : public CountEngineDialog {
public:
    // The sampling radius, picking mode, and the colour under the mouse (0xFF000000 for
    // none: "RGB: ").
    virtual int SampleRadius() const = 0;
    virtual bool PickingMode() const = 0;
    virtual void PickColor(std::uint32_t color) = 0;
    virtual void ShowPixelColor(std::uint32_t color) = 0;
};

class CountResultWindow : public CountToolDialog {
public:
    // The rows are copied.
    virtual void SetResults(PackedDib image, const CountResultRow* rows, int count, const std::wstring& unit) = 0;
};

class ManualCountWindow : public CountToolDialog {
public:
    // Deleting mode and the selected class (-1 none).
    virtual bool DeletingMode() const = 0;
    virtual int SelectedClass() const = 0;
    virtual void RefreshDialog() = 0;
};

// The analysis state of a view.
struct ViewCountState {
    CountEngine* engine = nullptr; // null: no analysis
    int kind = 0;                  // CountSelectionType
    CountParams params{};
    CountDialogValues values;
    bool split = false;
    CountHistogramWindow* histogram = nullptr;
    CountColorCubeWindow* cube = nullptr;
    CountResultWindow* result = nullptr;
    ManualCountWindow* manual = nullptr;
    std::vector<ManualCountClass> manualClasses;
};

// The counting of one view: the analysis state, the image before the labels were drawn
// into it, and the commands and dialogs of the Process menu's counting rows.
class CViewCounting {
public:
    explicit CViewCounting(CScopeView& view) : m_view(view) {}
    CViewCounting(const CViewCounting&) = delete;
    CViewCounting& operator=(const CViewCounting&) = delete;

    bool CanStartCount() const;
    bool CanStartManualCount() const;
    bool CountCommandState(int id, bool& enabled, int& checked) const;
    bool RunCountCommand(int id);
    void OnAutoCount(int kind);
    void OnCountHistogram(bool rgb);
    void EndCountHistogramDlg(bool applied);
    void OnColorCube();
    void EndCountColorCubeDlg(CountEngine* engine);
    void InitCountResultImage(PackedDib image, CountEngine* engine, int zoomDenominator, int zoomNumerator, int kind,
                              const CountParams& params, const CountSettings* settings, const CaptureInfo* captureInfo,
                              double resolution);
    // Labels drawn into `image` (24-bit); `list` of `count` object numbers, null for all.
    void RefreshAnalysisResult(PackedDib image, bool keepCopy, const int* list, int count);
    void ShowCountLabels(const int* list, int count);
    void OnCountResult();
    void OnSplitObjects();
    // The colour under a client point, 0xFF000000 for none.
    std::uint32_t SampleCountColor(POINT client) const;
    void OnManualCount();
    ViewCountState& CountState() { return m_count; }
    const ViewCountState& CountState() const { return m_count; }
    // A count dialog closing by itself.
    void ForgetCountDialog(CountToolDialog* dialog);
    // The count run again with its stored parameters, the result replacing the image.
    bool RerunCount(bool keepCopy);
    // The history of a result window: the result with the first `index` cut lines, and
    // cut lines removed.
    int RestoreCutLineStep(int index);
    void RemoveCutLines(const int* lines, int count);
    void ReplaceCountResult(PackedDib result, bool markModified);
    void CloseCountDialogs(bool all);
    // The image kept before the labels; freed with the view's content.
    void FreeBackupImage();

private:
    // Runs a new engine and opens its result window (the engine goes with it), or frees it.
    void OpenCountResult(CountEngine* engine, const CountParams& params, int kind, const CountSettings& settings);
    void RefillCountResultList();

    CScopeView& m_view;
    ViewCountState m_count;
    PackedDib m_backupImage = nullptr;
};

// The engine's parameters from a dialog's values: words 0-5 and 9 cleared, the second colour
// only when asked, swapped ranges ordered, negative or NaN limits switch a filter off.
CountParams PackCountParams(const CountDialogValues& values, bool withSecondColor);

// A label of the label type: the number, or the area or perimeter in the calibrated unit
// when one is chosen and the resolution is positive (else pixels), with the measurement
// decimals.
std::wstring FormatCountLabel(const CountResultRow& row, int labelType, double resolution);

// The length unit's abbreviation for the result list; empty for pixels.
std::wstring CountUnitText(double resolution);

// The manual count's marks while its dialog is open: a square of the class colour around
// each point (image pixels scaled by the zoom), on a DC whose 0, 0 is the picture's corner.
void DrawManualCountMarks(const CScopeView* view, wxDC& dc);

// The counting dialogs' share of the view's mouse: colour-cube picking, manual count, object
// split, count histogram (in that order) take a click or a move before the view's own owners;
// each answers whether it took the event. The end of an action (commit on button-up) likewise.
bool CountLButtonDown(CScopeView* view, UINT flags, POINT client);
bool CountMouseMove(CScopeView* view, UINT flags, POINT client);
bool CountEndMouseAction(CScopeView* view, bool commit);
// The current length unit changed: the count's labels follow it.
void CountUnitChanged(CScopeView* view);
