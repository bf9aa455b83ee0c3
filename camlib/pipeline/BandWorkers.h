// The post-demosaic stages of a colour frame (vignetting, colour, histogram counts, level
// range, model curve) on rows of the working image, split over the context's band workers
// when it has them.
#pragma once

#include <cstdint>

struct PLContext;
class PLBandDemosaic;

struct PLBandFrame {
    int width = 0, height = 0; // working size of the frame
    bool grey = false;
    bool vignette = false;  // no ROI, vignetting on, both tables present
    bool histogram = false; // counts are collected and merged into the float histograms
    // The demosaic that makes the working image, split over the bands too (null: the image
    // is made already).
    PLBandDemosaic* demosaic = nullptr;
};

// True when a stage of the frame reads its rows after the demosaic has made them.
bool PL_BandStagesReadRows(const PLContext* context, const PLBandFrame& frame);

// True when frames of the context run banded (workers running, banded road chosen).
bool PL_BandsReady(const PLContext* context);

// Runs the five stages on `rows` rows starting at picture row `firstRow` of the working
// image; counts go to tables[4][256] (luma, red, green, blue) when the frame asks for them.
void PL_RunBandStages(PLContext* context, std::uint8_t* image, const PLBandFrame& frame, int firstRow, int rows,
                      std::uint32_t (*tables)[256]);
void PL_RunBandStages16(PLContext* context, std::uint16_t* image, const PLBandFrame& frame, int firstRow, int rows,
                        std::uint32_t (*tables)[256]);

// The banded road: hands H / (N + 1) rows to each worker, runs the rest on this thread,
// waits for every worker and merges the histogram counts. false when the context has no
// running workers (the caller then runs the stages unbanded; a demosaic of the frame has
// run whole by then).
bool PL_RunBanded(PLContext* context, std::uint8_t* image, const PLBandFrame& frame);
bool PL_RunBanded16(PLContext* context, std::uint16_t* image, const PLBandFrame& frame);

// Rows each worker got in the last banded frame (tests).
int PL_BandRowsOfWorker(const PLContext* context, int worker);
int PL_BandFirstRowOfWorker(const PLContext* context, int worker);
