// The view's side of segmentation and counting: commands, the result window, labels, the
// count dialogs' callbacks and their share of the mouse.
#include "view/ViewCounting.h"

#include <wx/brush.h>
#include <wx/cursor.h>
#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/ScreenDpi.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoHistory.h"
#include "win/Profile.h"

namespace {
// The largest finite float, so a switched-off filter still has a limit that fits single precision.
constexpr double CountNoUpperLimit = 3.4028234663852886e38;
// Lies above the 24-bit range of a packed sample, so it can't collide with a real one; callers
// tell the two apart by comparing with 0x1000000.
constexpr std::uint32_t CountNoColor = 0xFF000000u;

// The words run blue, green, red, while a COLORREF keeps red in its low byte. RGB(255, 128, 0)
// becomes {0, 128, 255}.
void CountColorWords(std::int32_t words[3], COLORREF color)
{
    words[0] = static_cast<std::int32_t>((color >> 16) & 0xFF);
    words[1] = static_cast<std::int32_t>((color >> 8) & 0xFF);
    words[2] = static_cast<std::int32_t>(color & 0xFF);
}

// Inverse of CountColorWords; each word is cut to its low byte.
COLORREF CountWordsColor(const std::int32_t words[3])
{
    return RGB(static_cast<BYTE>(words[2]), static_cast<BYTE>(words[1]), static_cast<BYTE>(words[0]));
}

// A filter's limits as the engine takes them; a filter that is off, or whose limits are
// negative or not numbers, passes everything.
void PackCountRange(bool on, double a, double b, double& max, double& min)
{
    if (!on || std::isnan(a) || std::isnan(b) || a < 0 || b < 0) {
        max = CountNoUpperLimit;
        min = 0;
        return;
    }
    // The two limits may arrive in either order: 50 and 10 give min 10 and max 50.
    min = std::min(a, b);
    max = std::max(a, b);
}

void CountRefreshProfile(CScopeView* view) { TheViewImageHost->RefreshProfileForView(view); }

void CountRefreshThumbnail(CScopeView* view)
{
    // Other view modes, live ones included, skip the thumbnail.
    if (view->Mode() == ViewModeImage) TheViewImageHost->RefreshThumbnail(view);
}

win::Profile& CountProfile() { return TheAppHost->Profile(); }
} // namespace

// Turns dialog values into engine parameters. Everything not set here stays zero, notably channel,
// spread and boxMode, so a histogram count must fill in its colour ranges afterwards, as
// EndCountHistogramDlg does. Without the second colour, selectionColor stays all zero.
CountParams PackCountParams(const CountDialogValues& values, bool withSecondColor)
{
    CountParams p{};
    p.outlineStyle = values.outline;
    p.withHoles = values.holes;
    p.approximation = values.shape;
    CountColorWords(p.outlineColor, values.labelColor);
    if (withSecondColor) CountColorWords(p.selectionColor, values.secondColor);
    const CountSettings& s = values.settings;
    PackCountRange(s.areaOn != 0, s.areaMin, s.areaMax, p.areaMax, p.areaMin);
    PackCountRange(s.perimeterOn != 0, s.perimeterMin, s.perimeterMax, p.perimeterMax, p.perimeterMin);
    return p;
}

namespace {
// Units per pixel of the calibrated unit; 1 for pixels.
double CountUnitScale(double resolution)
{
    // The current unit is a table index and may lie outside the table; lengths then stay in
    // pixels. Otherwise a factor of 1000 at a resolution of 4000 gives 0.25 units per pixel.
    if (CurrentUnit < 0 || CurrentUnit >= UnitSlotCount) return 1.0;
    const double factor = UnitTable[CurrentUnit].factor;
    return factor > 0 && resolution > 0 ? factor / resolution : 1.0;
}
} // namespace

// Label type 1 shows the area, 2 the perimeter, and any other value the object's number, which
// needs no calibration.
std::wstring FormatCountLabel(const CountResultRow& row, int labelType, double resolution)
{
    wchar_t text[64];
    if (labelType != 1 && labelType != 2) {
        std::swprintf(text, 64, L"%d", row.number);
        return text;
    }
    // Indexed by the number of decimals; the clamp below keeps the index inside the seven entries.
    static const wchar_t* const formats[7] = {L"%.0f", L"%.1f", L"%.2f", L"%.3f", L"%.4f", L"%.5f", L"%.6f"};
    const double s = CountUnitScale(resolution);
    // An area scales with the square of the unit scale, a perimeter with the scale itself. At 0.5
    // units per pixel, an area of 200 pixels gives 50 and a perimeter of 60 gives 30.
    const double value = labelType == 1 ? row.area * s * s : row.perimeter * s;
    std::swprintf(text, 64, formats[std::clamp(static_cast<int>(Decimals), 0, 6)], value);
    return text;
}

// Returns an empty text where CountUnitScale falls back to 1, so pixel values carry no unit name.
// The two conditions must stay in step, or the list would show a unit beside unscaled numbers.
std::wstring CountUnitText(double resolution)
{
    if (CurrentUnit < 0 || CurrentUnit >= UnitSlotCount || UnitTable[CurrentUnit].factor <= 0 || resolution <= 0)
        return {};
    std::wstring unit;
    for (const char16_t* c = UnitTable[CurrentUnit].abbreviation; *c && unit.size() < 16; ++c)
        unit.push_back(static_cast<wchar_t>(*c));
    return unit;
}

// ---------------------------------------------------------------------------------------
// Rules

bool CViewCounting::CanStartCount() const
{
    // A new automatic count needs a 24-bit image and a window with no engine and no counting
    // dialog open. A window that already holds an engine is handled by the kind test in
    // CountCommandState instead.
    return !m_count.engine && !m_count.histogram && !m_count.cube && !m_count.result && !m_count.manual &&
           m_view.Document().Image() && m_view.Document().Image()->biBitCount == 24;
}

bool CViewCounting::CanStartManualCount() const
{
    // Same exclusions as CanStartCount, but deeper colour images are accepted too, since manual
    // marks are kept as points and need no engine.
    if (m_count.engine || m_count.histogram || m_count.cube || m_count.result || m_count.manual ||
        !m_view.Document().Image())
        return false;
    const int bits = m_view.Document().Image()->biBitCount;
    return bits == 24 || bits == 30 || bits == 36 || bits == 42 || bits == 48;
}

// Returns false for a command that isn't a counting command and leaves enabled untouched then. A
// checked value of -1 means the command has no check state; 0 and 1 are its off and on states.
bool CViewCounting::CountCommandState(int id, bool& enabled, int& checked) const
{
    // In a window that holds an engine, the command of that engine's own kind stays available to
    // change its settings; the other kinds are disabled.
    const auto newOrKind = [this](int kind) { return CanStartCount() || (m_count.engine && m_count.kind == kind); };
    checked = -1;
    switch (id) {
    case cmd::CountWatershed:
    case cmd::CountOtsuDark:
    case cmd::CountOtsuBright:
        // The three commands must have consecutive numbers in this order, because the difference
        // (0, 1 or 2) is used as the kind here and in RunCountCommand.
        enabled = newOrKind(id - cmd::CountWatershed);
        return true;
    case cmd::CountRgbHistogram:
        enabled = newOrKind(CountRgbRanges);
        return true;
    case cmd::CountHsvHistogram:
        enabled = newOrKind(CountHsvRanges);
        return true;
    case cmd::CountColorCube:
        // The global name is the count kind; the one in cmd is the menu command. Dropping the
        // qualifier could pick the wrong one.
        enabled = newOrKind(::CountColorCube);
        return true;
    case cmd::CountResult:
        enabled = m_view.Document().Image() && m_count.engine;
        return true;
    case cmd::CountSplitObjects:
        enabled = m_view.Document().Image() && m_count.engine;
        checked = m_count.split ? 1 : 0;
        return true;
    case cmd::CountManual:
        // In live mode the session decides whether manual counting is possible; the image tests of
        // CanStartManualCount aren't applied.
        if (IsLiveMode(m_view.Mode()))
            enabled = m_view.LiveSession() && strovid_can_grabber(m_view.LiveSession(), 0);
        else
            enabled = CanStartManualCount();
        return true;
    default:
        return false;
    }
}

bool CViewCounting::RunCountCommand(int id)
{
    bool enabled = false;
    int checked = -1;
    if (!CountCommandState(id, enabled, checked)) return false;
    // A disabled counting command still counts as handled, so the caller doesn't pass it on.
    if (!enabled) return true;
    switch (id) {
    case cmd::CountWatershed:
    case cmd::CountOtsuDark:
    case cmd::CountOtsuBright:
        OnAutoCount(id - cmd::CountWatershed);
        break;
    case cmd::CountRgbHistogram:
        OnCountHistogram(true);
        break;
    case cmd::CountHsvHistogram:
        OnCountHistogram(false);
        break;
    case cmd::CountColorCube:
        OnColorCube();
        break;
    case cmd::CountResult:
        OnCountResult();
        break;
    case cmd::CountSplitObjects:
        OnSplitObjects();
        break;
    case cmd::CountManual:
        OnManualCount();
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Result handling

void CViewCounting::ReplaceCountResult(PackedDib result, bool markModified)
{
    // Must come before ReplaceImage: it copies the pixel density from the image the document still
    // holds, saves the unlabelled result and then draws the labels into it.
    RefreshAnalysisResult(result, true, nullptr, 0);
    m_view.Document().ReplaceImage(result);
    m_view.FreeDisplayCache();
    if (markModified) m_view.Document().SetModified(true);
    CountRefreshProfile(&m_view);
    m_view.Refresh(false);
}

// Runs the engine again with the stored parameters, which drops whatever a cancelled dialog had
// shown. Returns false, leaving the image as it was, when there is no engine or the run yields
// nothing. Without keepCopy the backup isn't renewed and the window isn't refreshed, so the caller
// must do the refresh.
bool CViewCounting::RerunCount(bool keepCopy)
{
    if (!m_count.engine) return false;
    PackedDib result = IpexCountRun(m_count.engine, m_count.params);
    if (!result) return false;
    if (keepCopy) {
        ReplaceCountResult(result, false);
    } else {
        RefreshAnalysisResult(result, false, nullptr, 0);
        m_view.Document().ReplaceImage(result);
        m_view.FreeDisplayCache();
    }
    return true;
}

void CViewCounting::InitCountResultImage(PackedDib image, CountEngine* engine, int zoomDenominator, int zoomNumerator,
                                         int kind, const CountParams& params, const CountSettings* settings,
                                         const CaptureInfo* captureInfo, double resolution)
{
    m_view.Document().NameUntitled();
    m_view.UpdateTitle();
    // Engine, settings and resolution must be in place before the labels are drawn further down,
    // since RefreshAnalysisResult reads them from the state and the document.
    m_count.engine = engine;
    m_count.kind = kind;
    m_count.params = params;
    // The dialog values are rebuilt from the engine parameters, so a dialog reopened in this
    // window starts from what the count was made with.
    m_count.values.outline = params.outlineStyle;
    m_count.values.holes = params.withHoles;
    m_count.values.shape = params.approximation;
    m_count.values.labelColor = CountWordsColor(params.outlineColor);
    m_count.values.secondColor = CountWordsColor(params.selectionColor);
    if (settings) m_count.values.settings = *settings;
    if (captureInfo) ImageInfoFromCaptureInfo(m_view.Document().Info(), *captureInfo);
    // Set after the capture information is taken over, so that this resolution is the one that
    // stands; the area and perimeter labels are scaled with it.
    m_view.Document().Info().resolution = resolution;
    if (!AstronomyMode) m_view.Document().Layers().SetCalibration(resolution);
    if (zoomNumerator > 0 && zoomDenominator > 0) m_view.SetZoom(zoomNumerator, zoomDenominator);
    m_view.SetImage(image, lingrel_string("ids_objcount"), 1);
    // Works on the document's own image, so the density copy is skipped, and the backup is taken
    // before the labels go into the pixels.
    RefreshAnalysisResult(m_view.Document().Image(), true, nullptr, 0);
    m_view.FreeDisplayCache();
    m_view.Refresh(false);
}

// Draws the result labels straight into the image's pixels. A null list means every object;
// otherwise only the listed numbers are labelled. With keepCopy the image is first saved as the
// unlabelled backup, so it must not carry labels yet when it is passed in.
void CViewCounting::RefreshAnalysisResult(PackedDib image, bool keepCopy, const int* list, int count)
{
    if (!image) return;
    // A fresh engine result takes over the density of the picture it replaces; for the document's
    // own image there is nothing to copy.
    if (m_view.Document().Image() && image != m_view.Document().Image()) {
        image->biXPelsPerMeter = m_view.Document().Image()->biXPelsPerMeter;
        image->biYPelsPerMeter = m_view.Document().Image()->biYPelsPerMeter;
    }
    if (!m_count.engine || image->biBitCount != 24) return;
    CountResultRow* rows = nullptr;
    const int n = IpexCountGetResults(m_count.engine, &rows);
    if (n <= 0 || !rows) return;
    if (keepCopy) {
        const std::size_t size = DibImageSize(image);
        // A backup of the same size is overwritten in place; otherwise it is freed and allocated
        // anew.
        if (m_backupImage && DibImageSize(m_backupImage) == size)
            std::memcpy(m_backupImage, image, size);
        else {
            std::free(m_backupImage);
            m_backupImage = DibDuplicate(image);
        }
    }
    const CountSettings& s = m_count.values.settings;
    // Method 2 labels just the objects in a given list, and with their numbers. Methods 0 and 1
    // use the chosen label type and differ in the flag handed to the text renderer.
    const int method = std::clamp(static_cast<int>(s.labelMethod), 0, 2);
    const auto listed = [&](int number) {
        for (int i = 0; i < count; ++i)
            if (list[i] == number) return true;
        return false;
    };
    // Without a list, method 2 leaves the picture unlabelled, so no renderer is created.
    if (method != 2 || (list && count > 0)) {
        LabelRenderer* renderer = CreateLabelRenderer(image);
        for (int i = 0; i < n; ++i) {
            const CountResultRow& row = rows[i];
            // Rows numbered 0 get no label.
            if (row.number == 0) continue;
            if (list && !listed(row.number)) continue;
            const std::wstring text = method == 2
                                          ? FormatCountLabel(row, 0, 0)
                                          : FormatCountLabel(row, s.labelType, m_view.Document().Info().resolution);
            RenderTextToDib(text.c_str(), static_cast<int>(std::lround(row.centerX)),
                            static_cast<int>(std::lround(row.centerY)), s.labelColor, method != 1, renderer);
        }
        ReleaseLabelRenderer(renderer);
    }
    // The rows were allocated for this call and belong to the caller, so they are freed here.
    std::free(rows);
}

// Labels can't be erased from the pixels, so the unlabelled backup is copied back before new ones
// are drawn. If there is no backup or its size differs from the image, the picture is left alone
// and just repainted.
void CViewCounting::ShowCountLabels(const int* list, int count)
{
    if (m_backupImage && m_view.Document().Image() &&
        DibImageSize(m_backupImage) == DibImageSize(m_view.Document().Image())) {
        std::memcpy(m_view.Document().Image(), m_backupImage, DibImageSize(m_view.Document().Image()));
        // keepCopy must be false here: the backup is already the unlabelled picture.
        RefreshAnalysisResult(m_view.Document().Image(), false, list, count);
        m_view.FreeDisplayCache();
        CountRefreshThumbnail(&m_view);
        CountRefreshProfile(&m_view);
    }
    m_view.Refresh(false);
}

// Takes ownership of the engine. If there is no image or the run fails, the engine is freed here;
// otherwise it is handed on with the result image. A null engine is accepted, so callers can pass
// IpexCountCreate's result unchecked.
void CViewCounting::OpenCountResult(CountEngine* engine, const CountParams& params, int kind,
                                    const CountSettings& settings)
{
    if (!engine) return;
    PackedDib result = m_view.Document().Image() ? IpexCountRun(engine, params) : nullptr;
    if (!result) {
        IpexCountFree(engine);
        return;
    }
    result->biXPelsPerMeter = m_view.Document().Image()->biXPelsPerMeter;
    result->biYPelsPerMeter = m_view.Document().Image()->biYPelsPerMeter;
    // The source's image information travels along, so the result keeps its details and
    // calibration.
    CaptureInfo capture{};
    ImageInfoToCaptureInfo(capture, m_view.Document().Info());
    OpenResultImage(result, engine, m_view.ZoomDenominator(), m_view.ZoomNumerator(), kind, params, &settings, &capture,
                    m_view.Document().Info().resolution);
}

void CViewCounting::RefillCountResultList()
{
    // Safe to call after any change to the count: it does nothing unless the list window and the
    // engine both exist.
    if (!m_count.result || !m_count.engine) return;
    CountResultRow* rows = nullptr;
    const int n = IpexCountGetResults(m_count.engine, &rows);
    // The engine's rows run bottom-up, as the picture's stored rows do; the list gives centres
    // as the status bar and the measurements do, from the top.
    if (PackedDib image = m_view.Document().Image(); rows && image)
        for (int i = 0; i < n; ++i) rows[i].centerY = static_cast<float>(image->biHeight - 1) - rows[i].centerY;
    // The rows are freed as soon as this call returns, so the window must not hold on to the
    // pointer. For the flip above: in an image 100 rows high, a centre at 10 becomes 89.
    m_count.result->SetResults(m_view.Document().Image(), rows, n, CountUnitText(m_view.Document().Info().resolution));
    std::free(rows);
}

// ---------------------------------------------------------------------------------------
// Automatic count

void CViewCounting::OnAutoCount(int kind)
{
    // In a window that holds an engine, the command edits that count, and the kind argument isn't
    // used. The dialog works on a copy, so cancelling leaves the stored values and parameters as
    // they were.
    if (m_count.engine) {
        m_view.FreeDisplayCache();
        CountDialogValues values = m_count.values;
        if (!TheViewCountingHost->CountOptionsDialog(&m_view, m_view.Document().Info().resolution, true, values)) {
            m_view.Refresh(false);
            CountRefreshProfile(&m_view);
            return;
        }
        m_count.values = values;
        m_count.params = PackCountParams(values, false);
        if (PackedDib result = IpexCountRun(m_count.engine, m_count.params)) ReplaceCountResult(result, true);
        return;
    }
    if (!CanStartCount()) return;
    // A new count starts from default dialog values, and its result opens as a separate image, so
    // the source picture stays unchanged.
    CountDialogValues values;
    if (!TheViewCountingHost->CountOptionsDialog(&m_view, m_view.Document().Info().resolution, false, values)) return;
    OpenCountResult(IpexCountCreate(m_view.Document().Image(), static_cast<CountSelectionType>(kind)),
                    PackCountParams(values, false), kind, values.settings);
}

// ---------------------------------------------------------------------------------------
// Histogram count

void CViewCounting::OnCountHistogram(bool rgb)
{
    // The stored kind decides between RGB and HSV here; the argument matters just for a new count.
    if (m_count.engine && (m_count.kind == CountRgbRanges || m_count.kind == CountHsvRanges)) {
        m_view.ToolWindows().Close();
        CountHistogramInit init;
        init.engine = m_count.engine;
        init.rgb = m_count.kind == CountRgbRanges;
        // The parameters hold a lower bound and a width per channel, while the dialog wants both
        // ends: channel 40 with spread 60 gives 40 to 100. EndCountHistogramDlg converts back.
        for (int i = 0; i < 3; ++i) {
            init.low[i] = m_count.params.channel[i];
            init.high[i] = m_count.params.channel[i] + m_count.params.spread[i];
        }
        init.showAll = static_cast<int>(CountProfile().GetProfileInt(L"CountHistogramDlg", L"ShowAll", 1));
        init.values = m_count.values;
        // These values select entries in the dialog, so they are forced into 0 to 2 before it sees
        // them.
        init.values.outline = std::clamp(init.values.outline, 0, 2);
        init.values.shape = std::clamp(init.values.shape, 0, 2);
        init.values.settings.labelMethod = std::clamp(init.values.settings.labelMethod, 0, 2);
        m_count.histogram =
            TheViewCountingHost->CountHistogramDialog(&m_view, init.rgb, m_view.Document().Image(), &init);
    } else if (!m_count.histogram && CanStartCount()) {
        m_view.FreeDisplayCache();
        m_count.histogram = TheViewCountingHost->CountHistogramDialog(&m_view, rgb, m_view.Document().Image(), nullptr);
    }
    m_view.FreeDisplayCache();
    CountRefreshThumbnail(&m_view);
    m_view.Refresh(false);
}

// Called when the histogram dialog ends. Applied on a window with an engine, it recounts in place;
// applied on a plain image, it opens a new result; cancelled, it restores the picture of the
// stored parameters. It drops the dialog pointer but doesn't destroy the window.
void CViewCounting::EndCountHistogramDlg(bool applied)
{
    CountHistogramWindow* dialog = m_count.histogram;
    if (!dialog) return;
    if (applied) {
        const CountDialogValues values = dialog->Values();
        CountParams params = PackCountParams(values, true);
        std::int32_t a[3], b[3];
        dialog->SelectionPoints(a, b);
        // The two selection points may be swapped in any channel. With 200 and 50 the lower bound
        // becomes 50 and the spread 150.
        for (int i = 0; i < 3; ++i) {
            params.channel[i] = std::min(a[i], b[i]);
            params.spread[i] = std::max(a[i], b[i]) - params.channel[i];
        }
        if (m_count.engine) {
            m_count.values = values;
            m_count.params = params;
            if (PackedDib result = IpexCountRun(m_count.engine, params)) ReplaceCountResult(result, false);
        } else if (m_view.Document().Image()) {
            const int kind = dialog->RgbMode() ? CountRgbRanges : CountHsvRanges;
            // Cleared before the result opens, because this branch returns without reaching the
            // common clean-up below.
            m_count.histogram = nullptr;
            OpenCountResult(IpexCountCreate(m_view.Document().Image(), static_cast<CountSelectionType>(kind)), params,
                            kind, values.settings);
            return;
        }
    } else if (m_count.engine) {
        RerunCount(false);
    }
    m_count.histogram = nullptr;
    m_view.FreeDisplayCache();
    CountRefreshThumbnail(&m_view);
    m_view.Refresh(false);
}

// ---------------------------------------------------------------------------------------
// Colour cube

void CViewCounting::OnColorCube()
{
    // Reopens the dialog on the existing engine and its values. For a new count further down, the
    // dialog gets no engine; one comes back through EndCountColorCubeDlg.
    if (m_count.engine && m_count.kind == ::CountColorCube) {
        m_view.ToolWindows().Close();
        CountParams show{};
        show.boxMode = 3;
        IpexCountPickColor(m_count.engine, nullptr, show);
        m_count.cube = TheViewCountingHost->CountColorCubeDialog(&m_view, m_view.Document().Image(), m_count.engine,
                                                                 &m_count.values);
    } else if (!m_count.cube && CanStartCount()) {
        m_view.ToolWindows().Close();
        m_count.cube = TheViewCountingHost->CountColorCubeDialog(&m_view, m_view.Document().Image(), nullptr, nullptr);
    }
}

// A null engine means the dialog was cancelled. In a window with its own engine, a non-null
// argument merely signals acceptance and the window's engine is run; otherwise the argument is the
// new engine, and OpenCountResult takes ownership of it.
void CViewCounting::EndCountColorCubeDlg(CountEngine* engine)
{
    CountColorCubeWindow* dialog = m_count.cube;
    if (engine && dialog) {
        const CountDialogValues values = dialog->Values();
        const CountParams params = PackCountParams(values, true);
        if (m_count.engine) {
            m_count.values = values;
            m_count.params = params;
            if (PackedDib result = IpexCountRun(m_count.engine, params)) ReplaceCountResult(result, true);
        } else {
            m_count.cube = nullptr;
            OpenCountResult(engine, params, ::CountColorCube, values.settings);
        }
    } else if (!engine && m_count.engine) {
        // Counterpart of the boxMode 3 call made when the dialog was opened on this engine; it
        // goes out before the rerun, which uses the unchanged stored parameters.
        CountParams revert{};
        revert.boxMode = 4;
        IpexCountPickColor(m_count.engine, nullptr, revert);
        RerunCount(false);
    }
    m_count.cube = nullptr;
    m_view.FreeDisplayCache();
    CountRefreshThumbnail(&m_view);
    m_view.Refresh(false);
}

// ---------------------------------------------------------------------------------------
// Result list, split, sampling, manual count

void CViewCounting::OnCountResult()
{
    // The command toggles the list. The slot is cleared before Destroy, so code running during the
    // teardown finds no list window.
    if (m_count.result) {
        CountResultWindow* list = m_count.result;
        m_count.result = nullptr;
        list->Destroy();
        return;
    }
    if (!m_view.Document().Image() || !m_count.engine) return;
    m_count.result = TheViewCountingHost->CountResultDialog(
        &m_view, m_count.params.approximation, m_view.Document().Image(), m_view.Document().Info().resolution);
    if (!m_count.result) return;
    RefillCountResultList();
    // Starts with every object labelled, except under label method 2, which waits for a list.
    ShowCountLabels(nullptr, 0);
}

void CViewCounting::OnSplitObjects()
{
    if (!m_count.engine) return;
    // The flag also drives the menu's check mark. The list is refilled after the new picture is in
    // place, because splitting can change the objects and their numbers.
    m_count.split = !m_count.split;
    PackedDib result = IpexCountSplitObjects(m_count.engine, m_count.split ? 1 : 0);
    if (!result) return;
    ReplaceCountResult(result, true);
    RefillCountResultList();
}

// Samples through the engine of the open dialog, the cube before the histogram; the histogram
// reads with radius 0. Returns CountNoColor when no dialog or engine is there, the point isn't on
// the image or the engine gives no value.
std::uint32_t CViewCounting::SampleCountColor(POINT client) const
{
    CountEngine* engine = nullptr;
    int radius = 0;
    if (m_count.cube) {
        engine = m_count.cube->Engine();
        radius = m_count.cube->SampleRadius();
    } else if (m_count.histogram) {
        engine = m_count.histogram->Engine();
    }
    if (!engine) return CountNoColor;
    POINT p = client;
    if (!m_view.ClientToImage(p)) return CountNoColor;
    // Preset to -1, so channels the engine doesn't fill are recognised as no sample.
    std::int32_t c0 = -1, c1 = -1, c2 = -1;
    IpexCountSampleColor(engine, p.x, p.y, radius, &c0, &c1, &c2);
    if (c0 < 0 || c1 < 0 || c2 < 0) return CountNoColor;
    // The first channel goes into the low byte: 10, 20 and 30 pack to 0x1E140A. What the channels
    // mean depends on the engine, so this isn't necessarily an RGB colour.
    return static_cast<std::uint32_t>(c0 & 0xFF) | static_cast<std::uint32_t>(c1 & 0xFF) << 8 |
           static_cast<std::uint32_t>(c2 & 0xFF) << 16;
}

void CViewCounting::OnManualCount()
{
    if (m_count.manual) return;
    // The dialog gets a pointer to the same class list that the mouse handler edits and the mark
    // drawing reads, so the list must outlive the dialog.
    m_count.manual = TheViewCountingHost->CountManualDialog(&m_view, &m_count.manualClasses);
    m_view.Refresh(false);
}

// Clears whichever slot holds this dialog, so no pointer to a closing window remains. The dialog
// isn't destroyed here.
void CViewCounting::ForgetCountDialog(CountToolDialog* dialog)
{
    const auto forget = [dialog](auto*& slot) {
        if (slot == dialog) slot = nullptr;
    };
    forget(m_count.histogram);
    forget(m_count.cube);
    forget(m_count.result);
    forget(m_count.manual);
}

void CViewCounting::FreeBackupImage()
{
    // Allocated with malloc-style functions, hence free. Until a new backup is made,
    // ShowCountLabels can only repaint.
    std::free(m_backupImage);
    m_backupImage = nullptr;
}

// Without all, the cube and histogram dialogs stay if they ask to be kept open, and the manual
// dialog stays too; the result list closes in both cases.
void CViewCounting::CloseCountDialogs(bool all)
{
    const auto close = [](auto*& slot) {
        CountToolDialog* dialog = slot;
        // Cleared before Destroy, so that calls coming back during the teardown see an empty slot.
        slot = nullptr;
        if (dialog) dialog->Destroy();
    };
    if (m_count.cube && (all || !m_count.cube->KeepOpen())) close(m_count.cube);
    if (m_count.histogram && (all || !m_count.histogram->KeepOpen())) close(m_count.histogram);
    close(m_count.result);
    if (all) close(m_count.manual);
}

// Cut-line steps of a counting result window's history.
int CViewCounting::RestoreCutLineStep(int index)
{
    if (!m_count.engine) return 0;
    PackedDib result = IpexCountSetCutLineCount(m_count.engine, index);
    if (!result) return 0;
    // Same order as in ReplaceCountResult: density, backup and labels first, then the swap. The
    // list is refilled at the end because cut lines change the objects.
    RefreshAnalysisResult(result, true, nullptr, 0);
    m_view.Document().ReplaceImage(result);
    m_view.FreeDisplayCache();
    m_view.Document().SetModified(true);
    m_view.Refresh(false);
    CountRefreshProfile(&m_view);
    RefillCountResultList();
    return 1;
}

void CViewCounting::RemoveCutLines(const int* lines, int count)
{
    if (!m_count.engine || !lines || count <= 0) return;
    if (PackedDib result = IpexCountDeleteCutLines(m_count.engine, lines, count)) ReplaceCountResult(result, true);
}

// ---------------------------------------------------------------------------------------
// The counting dialogs' share of the mouse

bool CountLButtonDown(CScopeView* view, UINT, POINT client)
{
    // Returns true when the click belongs to a counting dialog. Picking in the cube comes first,
    // then manual marks; an open histogram swallows the click without acting on it.
    ViewCountState& c = view->Counting().CountState();
    if (c.cube && c.cube->PickingMode()) {
        const std::uint32_t color = view->Counting().SampleCountColor(client);
        // Filters out CountNoColor; the click is still consumed.
        if (color < 0x1000000u) c.cube->PickColor(color);
        return true;
    }
    if (c.manual) {
        RECT image;
        view->GetImageRect(image);
        const POINT scroll = view->ScrollPosition();
        if (c.manual->DeletingMode()) {
            // Marks are stored in image coordinates and converted to client ones for the test, so
            // the hit radius is the same on screen at any zoom. At most one mark per class goes,
            // but a click on overlapping marks of two classes removes both.
            for (ManualCountClass& cls : c.manualClasses) {
                for (auto it = cls.points.begin(); it != cls.points.end(); ++it) {
                    POINT p = *it;
                    view->ImageToClient(p, POINT{image.left, image.top}, scroll);
                    const long dx = p.x - client.x, dy = p.y - client.y;
                    // Compares squared distances: offsets of 3 and 4 give 25, with no root needed.
                    if (dx * dx + dy * dy <= CountHitRadiusSquared) {
                        // Erasing invalidates the iterator, so the loop must be left at once.
                        cls.points.erase(it);
                        break;
                    }
                }
            }
        } else {
            const int selected = c.manual->SelectedClass();
            POINT p = client;
            // Without a valid selected class, or where the click doesn't map to the image, no mark
            // is added.
            if (selected >= 0 && selected < static_cast<int>(c.manualClasses.size()) && view->ClientToImage(p))
                c.manualClasses[selected].points.push_back(p);
        }
        c.manual->RefreshDialog();
        view->Refresh(false);
        return true;
    }
    return c.histogram != nullptr;
}

bool CountMouseMove(CScopeView* view, UINT, POINT client)
{
    ViewCountState& c = view->Counting().CountState();
    if (c.cube && c.cube->PickingMode()) {
        view->SetCursor(wxCursor(wxCURSOR_CROSS));
        // CountNoColor is passed on as well, so the dialog must cope with a position that has no
        // sample.
        c.cube->ShowPixelColor(view->Counting().SampleCountColor(client));
        return true;
    }
    if (c.histogram) {
        view->SetCursor(wxCursor(wxCURSOR_CROSS));
        c.histogram->ShowPixelValue(view->Counting().SampleCountColor(client));
        return true;
    }
    if (c.manual) {
        if (c.manual->DeletingMode()) {
            view->SetCursor(wxCursor(wxCURSOR_BULLSEYE));
            return true;
        }
        // With no class selected a click would add nothing, so the move is left to the caller.
        if (c.manual->SelectedClass() >= 0) {
            view->SetCursor(wxCursor(wxCURSOR_PENCIL));
            return true;
        }
    }
    return false;
}

bool CountEndMouseAction(CScopeView* view, bool)
{
    const ViewCountState& c = view->Counting().CountState();
    // An open histogram isn't included, although it does claim button presses and moves.
    return c.manual || (c.cube && c.cube->PickingMode());
}

// Labels follow the current length unit.
void CountUnitChanged(CScopeView* view)
{
    // Label text is part of the pixels, so a new unit means restoring the backup and drawing all
    // labels again.
    if (view->Counting().CountState().engine) view->Counting().ShowCountLabels(nullptr, 0);
}

void DrawManualCountMarks(const CScopeView* view, wxDC& dc)
{
    const ViewCountState& c = view->Counting().CountState();
    if (!c.manual) return;
    // Forced to at least 1, so the division below can't be by zero.
    const int num = std::max(view->ZoomNumerator(), 1), den = std::max(view->ZoomDenominator(), 1);
    // Each mark is 2 * half + 1 pixels wide, an odd size that centres on its point: half 2 gives
    // 5. It follows the screen's DPI, not the zoom.
    const int half = ScaleByDpiX(2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (const ManualCountClass& cls : c.manualClasses) {
        dc.SetBrush(wxBrush(wxColour(GetRValue(cls.color), GetGValue(cls.color), GetBValue(cls.color))));
        for (const POINT& p : cls.points) {
            // Widened before multiplying, so large coordinates don't overflow: 100 at zoom 3/2
            // lands on 150. No scroll offset is added, so the device context's origin must already
            // be at the picture's corner.
            const int x = static_cast<int>(static_cast<long long>(p.x) * num / den);
            const int y = static_cast<int>(static_cast<long long>(p.y) * num / den);
            dc.DrawRectangle(x - half, y - half, 2 * half + 1, 2 * half + 1);
        }
    }
}
