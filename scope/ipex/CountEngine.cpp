/*
 * Segments a three-channel image into objects, lets the selection be refined by colour and split
 * by cut lines, then measures and outlines what remains. The work runs in stages: a selection mask
 * is built by automatic thresholding, channel ranges or a list of colour boxes, cut lines erase
 * strips of it, and ExtractObjects turns its contours into result rows plus a picture. An
 * untouched source image and a copy of the mask from before the cuts let later edits rebuild both
 * drawings instead of trying to undo pixels. The free functions at the end check their arguments,
 * call the engine and convert its matrices to bitmaps, with an empty matrix meaning there is no
 * picture to hand back.
 */
#include "ipex/CountEngine.h"

#include <algorithm>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "ipex/IpexMat.h"

// displayPlane shares the pixels of the matrix passed in, while sourcePlane is a deep copy. Cut
// lines are drawn into displayPlane, so sharing both would leave nothing unmarked to restore from.
// hsvPlane stays empty unless the type is CountHsvRanges.
CountEngine::CountEngine(const cv::Mat& image, std::int32_t type, std::int32_t bits)
    : bitCount(bits), selectionType(type)
{
    displayPlane = image;
    sourcePlane = image.clone();
    if (type == CountHsvRanges) cv::cvtColor(sourcePlane, hsvPlane, cv::COLOR_BGR2HSV_FULL);
}

// Builds the mask from the image alone, for the two Otsu types and watershed. Other types fall
// through and keep the mask as it was, since theirs comes from ranges or boxes.
void CountEngine::AutoSegment()
{
    const cv::Mat a = displayPlane.clone();
    cv::Mat grey;
    switch (selectionType) {
    case CountOtsuBright:
        cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, selectionMask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        break;
    case CountOtsuDark:
        cv::cvtColor(a, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, selectionMask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        break;
    case CountWatershed: {
        cv::Mat d, f, b;
        cv::cvtColor(a, d, cv::COLOR_BGR2GRAY);
        cv::threshold(d, d, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        cv::erode(d, f, cv::Mat(), cv::Point(-1, -1), 1);
        cv::dilate(d, b, cv::Mat(), cv::Point(-1, -1), 2);
        cv::threshold(b, b, 1.0, 128.0, cv::THRESH_BINARY);
        cv::Mat markers(d.size(), CV_8UC1, cv::Scalar(0));
        // The 8-bit sum saturates: a pixel in both the eroded core and the dilated area gets 128 +
        // 255, clipped to 255. One in the dilated area alone keeps 128, and one in neither stays
        // 0, which watershed treats as undecided and fills in.
        cv::add(b, f, markers);
        // cv::watershed accepts only 32-bit signed markers, and it writes -1 on the borders
        // between regions.
        markers.convertTo(selectionMask, CV_32S, 1.0, 0.0);
        cv::watershed(a, selectionMask);
        // Narrowing saturates, so the -1 borders become 0. The threshold below is strict, so label
        // 128 also drops out and only label 255 is selected.
        selectionMask.convertTo(selectionMask, CV_8U, 1.0, 0.0);
        cv::threshold(selectionMask, selectionMask, 128.0, 255.0, cv::THRESH_BINARY);
        break;
    }
    default:
        break;
    }
}

// Fills 768 floats, 256 bins per channel, and the index of the fullest bin of each. Channels are
// taken in reverse storage order: a BGR plane gives red in bins 0 to 255, green in 256 to 511 and
// blue in 512 to 767, and an HSV plane gives value, saturation, hue.
void IpexCountChannelHistograms(const cv::Mat& plane, float* histograms, std::int32_t* peaks)
{
    // An RGB engine has no HSV plane to count.
    if (plane.type() != CV_8UC3) CV_Error(cv::Error::StsBadArg, "no such plane in this engine");
    std::vector<cv::Mat> channels;
    cv::split(plane, channels);
    float hist[768];
    std::int32_t peak[3];
    for (int c = 0; c < 3; ++c) {
        cv::Mat h;
        const int bins[] = {256};
        // The upper bound is exclusive, so 256 is needed for value 255 to be counted.
        const float range[] = {0.0f, 256.0f};
        const float* ranges[] = {range};
        const int channel[] = {0};
        cv::calcHist(&channels[2 - c], 1, channel, cv::Mat(), h, 1, bins, ranges, true, false);
        peak[c] = 0;
        for (int b = 0; b < 256; ++b) {
            hist[c * 256 + b] = h.at<float>(b);
            // The strict comparison keeps the lowest bin on a tie, and a channel whose bins are
            // equal reports 0.
            if (hist[c * 256 + b] > hist[c * 256 + peak[c]]) peak[c] = b;
        }
    }
    // Written only once everything is known, so a failure leaves the caller's arrays alone.
    std::copy(hist, hist + 768, histograms);
    std::copy(peak, peak + 3, peaks);
}

// The spread extends upwards only: channel 100 with spread 20 selects 100 to 120, unlike the boxes
// of AddColorBox, which reach both ways. The parameters run opposite to the matrix channels, hence
// the indices 2, 1, 0.
void CountEngine::SelectByChannelRanges()
{
    cv::Mat t = displayPlane.clone();
    if (selectionType == CountHsvRanges) cv::cvtColor(t, t, cv::COLOR_BGR2HSV_FULL);
    const auto& c = params.channel;
    const auto& s = params.spread;
    cv::inRange(t, cv::Scalar(c[2], c[1], c[0]), cv::Scalar(c[2] + s[2], c[1] + s[1], c[0] + s[0]), selectionMask);
}

cv::Mat CountEngine::RenderSelection() const
{
    cv::Mat r = displayPlane.clone();
    if (selectionMask.empty()) return r;
    const auto& sc = params.selectionColor;
    // Zero in the overlay means "leave this byte" in the loop below, so zero components are raised
    // to 1. A selection colour of (0, 0, 255) is painted as (1, 1, 255); without this, the first
    // two channels of the image would show through.
    cv::Mat overlay(displayPlane.size(), CV_8UC3, cv::Scalar(sc[0] ? sc[0] : 1, sc[1] ? sc[1] : 1, sc[2] ? sc[2] : 1));
    cv::Mat mask3;
    cv::cvtColor(selectionMask, mask3, cv::COLOR_GRAY2BGR);
    cv::bitwise_and(overlay, mask3, overlay);
    for (int y = 0; y < r.rows; ++y) {
        uchar* dst = r.ptr<uchar>(y);
        const uchar* o = overlay.ptr<uchar>(y);
        for (int i = 0; i < r.cols * 3; ++i)
            if (o[i]) dst[i] = o[i];
    }
    return r;
}

// Works as a small command set on params.boxMode: 1 adds a box, -1 removes one from the selection,
// 3 remembers the present number of boxes and 4 drops those added since. Another value just
// renders the present boxes. Modes 3 and 4 return an empty matrix, so no preview is written, and
// after a revert the mask changes only when SelectByColorBoxes next runs.
cv::Mat CountEngine::AddColorBox()
{
    const int mode = params.boxMode;
    // A removal needs something to remove from. Storing it as the first box would select its
    // colours, because SelectByColorBoxes takes the first box as the starting mask whatever its
    // kind.
    if (mode == -1 && colorBoxes.empty()) return sourcePlane.clone();
    if (mode == 3) {
        boxCheckpoint = static_cast<std::int32_t>(colorBoxes.size());
        return cv::Mat();
    }
    if (mode == 4) {
        if (static_cast<std::int32_t>(colorBoxes.size()) > boxCheckpoint)
            colorBoxes.erase(colorBoxes.begin() + std::max(0, boxCheckpoint), colorBoxes.end());
        return cv::Mat();
    }
    if (mode == 1 || mode == -1) {
        ColorBox box{};
        box.kind = mode;
        for (int i = 0; i < 3; ++i) {
            // The box is symmetric and clipped to the byte range: channel 10 with spread 20 gives
            // 0 to 30.
            box.low[i] = std::max(0, params.channel[i] - params.spread[i]);
            box.high[i] = std::min(255, params.channel[i] + params.spread[i]);
        }
        colorBoxes.push_back(box);
    }
    SelectByColorBoxes();
    return RenderSelection();
}

// Replays the boxes in order, and the order matters: a removal clears pixels selected so far, but
// a later addition can bring them back. With no boxes the mask ends up empty, which
// RenderSelection and ExtractObjects take as no selection.
void CountEngine::SelectByColorBoxes()
{
    selectionMask.release();
    for (const ColorBox& box : colorBoxes) {
        // A new matrix in each pass lets selectionMask keep the first one's buffer; reusing one
        // would make the next inRange overwrite the mask.
        cv::Mat q;
        cv::inRange(sourcePlane, cv::Scalar(box.low[2], box.low[1], box.low[0]),
                    cv::Scalar(box.high[2], box.high[1], box.high[0]), q);
        if (selectionMask.empty()) {
            selectionMask = q;
        } else if (box.kind > 0) {
            cv::bitwise_or(selectionMask, q, selectionMask);
        } else {
            cv::threshold(q, q, 1, 255, cv::THRESH_BINARY_INV);
            cv::bitwise_and(selectionMask, q, selectionMask);
        }
    }
    // Must be a deep copy, because DrawCutLines later erases pixels in selectionMask itself.
    preCutMask = selectionMask.clone();
}

// Averages a square of side 2 * radius + 1, clipped to the image, so radius 1 at a corner uses
// four pixels. Averages are truncated and returned in reverse channel order. A window wholly
// outside leaves -1 in the three outputs and avoids dividing by zero.
void CountEngine::SampleColor(int x, int yFromTop, int radius, std::int32_t out[3]) const
{
    const cv::Mat& plane = selectionType == CountHsvRanges ? hsvPlane : sourcePlane;
    out[0] = out[1] = out[2] = -1;
    const int x0 = std::max(0, x - radius), x1 = std::min(plane.cols - 1, x + radius);
    const int y0 = std::max(0, yFromTop - radius), y1 = std::min(plane.rows - 1, yFromTop + radius);
    if (x0 > x1 || y0 > y1) return;
    long long sum[3] = {0, 0, 0};
    long long n = 0;
    for (int py = y0; py <= y1; ++py) {
        // Matrix rows are counted from the opposite edge to yFromTop: in a 100-row image, 0 reads
        // row 99.
        const cv::Vec3b* row = plane.ptr<cv::Vec3b>(plane.rows - 1 - py);
        for (int px = x0; px <= x1; ++px, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += row[px][c];
    }
    out[0] = static_cast<std::int32_t>(sum[2] / n);
    out[1] = static_cast<std::int32_t>(sum[1] / n);
    out[2] = static_cast<std::int32_t>(sum[0] / n);
}

// Range types start again from the source image, and the mask is saved before the cuts go in, so
// the cuts can be replayed later. The colour cube type rebuilds its mask from the boxes, which
// saves that copy too. Otsu and watershed types reuse the mask from AutoSegment, with any cuts
// already in it.
cv::Mat CountEngine::Run(const CountParams& p)
{
    params = p;
    if (selectionType == CountRgbRanges || selectionType == CountHsvRanges) {
        displayPlane = sourcePlane.clone();
        SelectByChannelRanges();
        preCutMask = selectionMask.clone();
        DrawCutLines();
    } else if (selectionType == CountColorCube) {
        SelectByColorBoxes();
        DrawCutLines();
    }
    return ExtractObjects();
}

// On the display a cut is a thin red line; in the mask it is a band of zeros. The mask line is two
// wide because findContours joins pixels that touch at a corner, so a one-pixel diagonal would
// leave both sides connected.
void CountEngine::DrawLineSegments(const std::vector<cv::Point>& line, bool onDisplay)
{
    for (std::size_t k = 1; k < line.size(); ++k) {
        if (onDisplay)
            cv::line(displayPlane, line[k - 1], line[k], cv::Scalar(0, 0, 255), 1, cv::LINE_8, 0);
        else if (!selectionMask.empty())
            cv::line(selectionMask, line[k - 1], line[k], cv::Scalar(0), 2, cv::LINE_8, 0);
    }
}

// Only the first appliedCutLines entries are in force; later ones are undone lines kept so that
// SetCutLineCount can bring them back. The mask is cut in either mode, the display only in split
// mode.
void CountEngine::DrawCutLines()
{
    for (int i = 0; i < appliedCutLines && i < static_cast<int>(cutLines.size()); ++i) {
        if (cutLines[i].size() < 2) continue;
        if (splitMode) DrawLineSegments(cutLines[i], true);
        DrawLineSegments(cutLines[i], false);
    }
}

// Results are cleared first, so an empty mask yields zero rows rather than those of the previous
// run. It draws on a copy, leaving displayPlane without outlines for the next call.
cv::Mat CountEngine::ExtractObjects()
{
    rows.clear();
    cv::Mat r = displayPlane.clone();
    if (selectionMask.empty()) return r; // nothing selected yet: nothing to count
    cv::Mat w = selectionMask.clone();
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(w, contours, params.withHoles ? cv::RETR_LIST : cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE,
                     cv::Point(0, 0));
    const cv::Scalar colour(params.outlineColor[0], params.outlineColor[1], params.outlineColor[2]);
    const bool draw = params.outlineStyle == 0 || params.outlineStyle == 1;
    const int thickness = params.outlineStyle == 1 ? cv::FILLED : 1;
    int n = 0;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const auto& contour = contours[i];
        CountResultRow row{};
        if (params.approximation == 2) {
            // cv::fitEllipse throws on fewer than five points; contours below six are skipped, so
            // tiny objects are not counted in this mode.
            if (contour.size() < 6) continue;
            std::vector<cv::Point2f> pts(contour.begin(), contour.end());
            const cv::RotatedRect box = cv::fitEllipse(pts);
            const double a = cv::contourArea(contour);
            // Limits are exclusive, and this branch does not test the perimeter. Area is measured
            // through the centres of the border pixels: a filled 10 x 10 square counts as 81, and
            // a single pixel as 0, so areaMin of 0 already rejects it.
            if (!(params.areaMin < a && a < params.areaMax)) continue;
            const double p = cv::arcLength(contour, true);
            row = {box.center.x,
                   box.center.y,
                   static_cast<float>(box.size.width * 0.5),
                   static_cast<float>(box.size.height * 0.5),
                   a,
                   p,
                   0,
                   0};
            if (draw) cv::ellipse(r, box, colour, thickness, params.outlineStyle);
        } else {
            const double a = cv::contourArea(contour);
            const double p = cv::arcLength(contour, true);
            if (!(params.areaMin < a && a < params.areaMax && params.perimeterMin < p && p < params.perimeterMax))
                continue;
            cv::Point2f centre;
            float radius = 0.0f;
            cv::minEnclosingCircle(contour, centre, radius);
            row = {centre.x, centre.y, radius, radius, a, p, 0, 0};
            if (draw) {
                if (params.approximation == 1)
                    cv::circle(r, cv::Point(static_cast<int>(centre.x), static_cast<int>(centre.y)),
                               static_cast<int>(radius), colour, thickness, cv::LINE_8, 0);
                else
                    cv::drawContours(r, contours, static_cast<int>(i), colour, thickness);
            }
        }
        // Numbered after the filters, so numbers run from 1 without gaps and match the row order.
        row.number = ++n;
        rows.push_back(row);
    }
    return r;
}

// Adding a line after an undo discards the undone ones: with five stored and three applied, the
// new line becomes the fourth and last. Lines of fewer than two points are stored but draw
// nothing, so indices still match the caller's additions.
cv::Mat CountEngine::AddCutLine(const std::vector<cv::Point>& line)
{
    // Otsu and watershed masks have no saved copy until now; it must be taken before the first cut
    // is drawn.
    if (preCutMask.empty()) preCutMask = selectionMask.clone();
    if (appliedCutLines < static_cast<int>(cutLines.size()))
        cutLines.erase(cutLines.begin() + appliedCutLines, cutLines.end());
    cutLines.push_back(line);
    ++appliedCutLines;
    if (line.size() >= 2) {
        if (splitMode) DrawLineSegments(line, true);
        DrawLineSegments(line, false);
    }
    return ExtractObjects();
}

// Indices apply one after another to the shrinking list: with three lines, {0, 0} removes the
// first two, while {2, 2} is refused because only two remain at the second step.
cv::Mat CountEngine::DeleteCutLines(const std::int32_t* indices, int count)
{
    if (preCutMask.empty()) return cv::Mat();
    // Every index is checked against the list as it will be at its turn before any line
    // goes, so a bad index changes nothing.
    const int stored = static_cast<int>(cutLines.size());
    for (int k = 0; k < count; ++k)
        if (indices[k] < 0 || indices[k] >= stored - k) return cv::Mat();
    for (int k = 0; k < count; ++k) {
        cutLines.erase(cutLines.begin() + indices[k]);
        // Removing an applied line shortens the applied prefix; removing an undone one leaves it
        // alone.
        if (indices[k] < appliedCutLines) --appliedCutLines;
    }
    displayPlane = sourcePlane.clone();
    selectionMask = preCutMask.clone();
    DrawCutLines();
    return ExtractObjects();
}

// Undo and redo by prefix length: negative counts become 0. An unchanged count, one beyond the
// stored lines, or a missing saved mask returns an empty matrix and alters nothing.
cv::Mat CountEngine::SetCutLineCount(int count)
{
    const int n = std::max(0, count);
    if (n == appliedCutLines || n > static_cast<int>(cutLines.size()) || preCutMask.empty()) return cv::Mat();
    appliedCutLines = n;
    displayPlane = sourcePlane.clone();
    selectionMask = preCutMask.clone();
    DrawCutLines();
    return ExtractObjects();
}

// Only the visibility of the lines changes. The mask keeps its cuts, so the objects found are the
// same in both modes.
cv::Mat CountEngine::SetSplitMode(std::int32_t on)
{
    splitMode = on;
    displayPlane = sourcePlane.clone();
    if (splitMode)
        for (int i = 0; i < appliedCutLines && i < static_cast<int>(cutLines.size()); ++i)
            DrawLineSegments(cutLines[i], true);
    return ExtractObjects();
}

// ---- Entries ----------------------------------------------------------------------

namespace {

// Count previews go only into a 24-bit image of the engine's size: anything else does
// not have the rows the preview would fill.
bool CountTargetFits(const CountEngine& e, PackedDib target)
{
    return DibHeaderValid(target) && target->biBitCount == 24 && target->biWidth == e.sourcePlane.cols &&
           target->biHeight == e.sourcePlane.rows;
}

void CountWriteTarget(const CountEngine& e, PackedDib target, const cv::Mat& image)
{
    if (!image.empty() && CountTargetFits(e, target)) IpexMatToBits(image, DibPixels(target));
}

PackedDib CountResultDib(const CountEngine& e, const cv::Mat& image)
{
    return image.empty() ? nullptr : IpexMatToDib(image, nullptr, e.bitCount);
}

} // namespace

// The owning pointer frees the engine if AutoSegment throws; release hands it to the caller, who
// ends it with IpexCountFree.
CountEngine* IpexCountCreate(ConstPackedDib dib, CountSelectionType type)
{
    if (!DibHeaderValid(dib) || dib->biBitCount != 24) return nullptr;
    return IpexGuardPtr([&]() -> CountEngine* {
        std::unique_ptr<CountEngine, void (*)(CountEngine*)> engine(
            new CountEngine(IpexDibToMat(dib), type, dib->biBitCount), IpexCountFree);
        if (type != CountRgbRanges && type != CountHsvRanges) engine->AutoSegment();
        return engine.release();
    });
}

void IpexCountRgbHistograms(CountEngine* engine, float* histograms, std::int32_t* peaks)
{
    if (!engine || !histograms || !peaks) return;
    IpexGuardVoid([&] { IpexCountChannelHistograms(engine->sourcePlane, histograms, peaks); });
}

void IpexCountHsvHistograms(CountEngine* engine, float* histograms, std::int32_t* peaks)
{
    if (!engine || !histograms || !peaks) return;
    IpexGuardVoid([&] { IpexCountChannelHistograms(engine->hsvPlane, histograms, peaks); });
}

void IpexCountSelectChannelRanges(CountEngine* engine, PackedDib target, CountParams params)
{
    if (!engine) return;
    IpexGuardVoid([&] {
        const auto& c = params.channel;
        const auto& s = params.spread;
        // Ranges covering every value select the whole image, so the plain picture is shown
        // instead of a solid overlay, and the stored parameters and mask stay as they were.
        if (c[0] == 0 && c[1] == 0 && c[2] == 0 && s[0] == 255 && s[1] == 255 && s[2] == 255) {
            CountWriteTarget(*engine, target, engine->displayPlane);
            return;
        }
        engine->params = params;
        if (engine->selectionType == CountRgbRanges || engine->selectionType == CountHsvRanges)
            engine->SelectByChannelRanges();
        CountWriteTarget(*engine, target, engine->RenderSelection());
    });
}

void IpexCountPickColor(CountEngine* engine, PackedDib target, CountParams params)
{
    if (!engine) return;
    IpexGuardVoid([&] {
        cv::Mat result;
        // Mode 0 previews the current picture without touching boxes or parameters.
        if (params.boxMode == 0) {
            result = engine->displayPlane;
        } else {
            // AddColorBox reads the mode and the picked colour from the stored block;
            // checkpoint, revert and a remove with no box to remove store nothing.
            const bool stores =
                params.boxMode != 3 && params.boxMode != 4 && !(params.boxMode == -1 && engine->colorBoxes.empty());
            const CountParams saved = engine->params;
            engine->params = params;
            result = engine->AddColorBox();
            if (!stores) engine->params = saved;
        }
        if (target) CountWriteTarget(*engine, target, result);
    });
}

void IpexCountSampleColor(CountEngine* engine, int x, int y, int radius, std::int32_t* c0, std::int32_t* c1,
                          std::int32_t* c2)
{
    if (!engine) return;
    IpexGuardVoid([&] {
        std::int32_t out[3];
        engine->SampleColor(x, y, radius, out);
        if (c0) *c0 = out[0];
        if (c1) *c1 = out[1];
        if (c2) *c2 = out[2];
    });
}

PackedDib IpexCountRun(CountEngine* engine, CountParams params)
{
    if (!engine) return nullptr;
    return IpexGuardPtr([&] { return CountResultDib(*engine, engine->Run(params)); });
}

// Returns the row count and a newly allocated copy that the caller owns, so later runs cannot
// change it. On a return of 0, *rows is not written.
int IpexCountGetResults(CountEngine* engine, CountResultRow** rows)
{
    if (!engine || !rows || engine->rows.empty()) return 0;
    const std::size_t k = engine->rows.size();
    auto* out = static_cast<CountResultRow*>(IpexAlloc(k * sizeof(CountResultRow)));
    if (!out) return 0;
    std::memcpy(out, engine->rows.data(), k * sizeof(CountResultRow));
    *rows = out;
    return static_cast<int>(k);
}

// count is the number of points, not integers: {3, 4, 10, 4} with count 2 is a line from (3, 4) to
// (10, 4). A null pointer is accepted only with count 0.
PackedDib IpexCountAddCutLine(CountEngine* engine, const std::int32_t* points, int count)
{
    if (!engine || count < 0 || (count > 0 && !points)) return nullptr;
    return IpexGuardPtr([&] {
        std::vector<cv::Point> line(count);
        for (int i = 0; i < count; ++i) line[i] = cv::Point(points[2 * i], points[2 * i + 1]);
        return CountResultDib(*engine, engine->AddCutLine(line));
    });
}

PackedDib IpexCountDeleteCutLines(CountEngine* engine, const std::int32_t* indices, int count)
{
    if (!engine || count < 0 || (count > 0 && !indices)) return nullptr;
    return IpexGuardPtr([&] { return CountResultDib(*engine, engine->DeleteCutLines(indices, count)); });
}

PackedDib IpexCountSetCutLineCount(CountEngine* engine, int count)
{
    if (!engine) return nullptr;
    return IpexGuardPtr([&] { return CountResultDib(*engine, engine->SetCutLineCount(count)); });
}

PackedDib IpexCountSplitObjects(CountEngine* engine, int splitOn)
{
    if (!engine) return nullptr;
    return IpexGuardPtr([&] { return CountResultDib(*engine, engine->SetSplitMode(splitOn)); });
}

// line holds four integers, x and y of the start, then of the end. The line is black and one pixel
// wide.
void IpexDrawLine(PackedDib dib, const std::int32_t* line)
{
    if (!line || !DibHeaderValid(dib)) return;
    const int bits = dib->biBitCount;
    if (bits != 24 && !DibIsDeep(bits)) return; // other layouts have no three-channel rows to draw in
    IpexGuardVoid([&] {
        cv::Mat pixels = IpexWrapDib(dib);
        cv::line(pixels, cv::Point(line[0], line[1]), cv::Point(line[2], line[3]), cv::Scalar(0, 0, 0), 1, cv::LINE_8,
                 0);
    });
}

void IpexCountFree(CountEngine* engine) { delete engine; }
