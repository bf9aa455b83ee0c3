// Inside of the counting engine: planes, selection mask, cut lines and colour boxes of
// one counting task. Callers outside the layer see only the opaque pointer of Ipex.h.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "ipex/Ipex.h"

struct ColorBox {
    std::int32_t kind;    // +1 add, -1 remove
    std::int32_t low[3];  // red, green, blue, inclusive
    std::int32_t high[3]; // red, green, blue, inclusive
};

class CountEngine {
public:
    // image: 8-bit three-channel copy of the source picture, stored row order.
    CountEngine(const cv::Mat& image, std::int32_t type, std::int32_t bitCount);

    void AutoSegment();
    void SelectByChannelRanges();
    cv::Mat AddColorBox();
    void SelectByColorBoxes();
    cv::Mat RenderSelection() const;
    // out: red/value, green/saturation, blue/hue means; all -1 when no pixel is covered.
    void SampleColor(int x, int yFromTop, int radius, std::int32_t out[3]) const;

    cv::Mat Run(const CountParams& p);
    cv::Mat ExtractObjects();
    void DrawCutLines();
    cv::Mat AddCutLine(const std::vector<cv::Point>& line);
    // Empty result (and nothing changed) without a saved selection or with an index
    // that is not within the list at its turn.
    cv::Mat DeleteCutLines(const std::int32_t* indices, int count);
    cv::Mat SetCutLineCount(int count);
    cv::Mat SetSplitMode(std::int32_t on);

    std::int32_t bitCount;
    std::int32_t selectionType;
    CountParams params{};
    std::vector<CountResultRow> rows;
    std::vector<std::vector<cv::Point>> cutLines;
    std::int32_t appliedCutLines = 0;
    std::int32_t splitMode = 0;
    std::vector<ColorBox> colorBoxes;
    std::int32_t boxCheckpoint = 0;
    cv::Mat displayPlane;
    cv::Mat sourcePlane;
    cv::Mat hsvPlane;
    cv::Mat selectionMask;
    cv::Mat preCutMask;

private:
    ~CountEngine() = default;
    friend void IpexCountFree(CountEngine* engine);
    void DrawLineSegments(const std::vector<cv::Point>& line, bool onDisplay);
};

// Histograms of plane channels 2, 1, 0 (256 bins each) and their peaks, lowest bin on ties.
void IpexCountChannelHistograms(const cv::Mat& plane, float* histograms, std::int32_t* peaks);
