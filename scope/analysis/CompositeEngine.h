// The colour composite's pixel work, without windows: the grey channels it is made of, their
// tinted sum with an optional background laid in where the fluorescence is dark, the
// brightness/contrast/gamma table and the "Best Fit" measurement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/PackedDib.h"
#include "win/WinTypes.h"

struct DibFree {
    void operator()(BITMAPINFOHEADER* dib) const;
};
using OwnedDib = std::unique_ptr<BITMAPINFOHEADER, DibFree>;

// One source image of the composite. Every record owns a grey copy of its source: the
// source window may close or change its image while the composite is open.
struct CompositeChannel {
    std::wstring name;
    OwnedDib image;
    int brightness = 50, contrast = 50, gamma = 50;
    int inComposite = 0;
    COLORREF color = 0xFFFFFF;
    int offsetX = 0, offsetY = 0;
    int isBackground = 0;
    int enabled = 1;
    double resolution = 0;

    // Back to the values of a new record (name, image and resolution stay).
    void Reset();
};

// An 8-bit grey copy of an identity-grey 8-bit or a 24-bit image (luminance
// trunc(clamp(0.587 G + 0.299 R + 0.114 B + 0.5))); null for any other image.
PackedDib MakeCompositeGrey(ConstPackedDib source);

// The composite of a first image's size: 24-bit, zeroed, the source's resolution fields.
PackedDib AllocateComposite(ConstPackedDib first);

// The 256-entry table of brightness b, contrast c and gamma g (0..100, 50 neutral).
void BuildAdjustmentTable(int b, int c, int g, BYTE table[256]);
bool AdjustmentIsNeutral(int b, int c, int g);
// Applies the table to every byte of an identity-grey 8-bit or a 24-bit image.
void ApplyAdjustment(PackedDib dib, int b, int c, int g);

// The background weight for the composite's luminance K.
double BackgroundWeight(int k);

struct CompositeGlobals {
    int brightness = 50, contrast = 50, gamma = 50;
    int offsetX = 0, offsetY = 0;
};

// Recomposes from scratch: plain channels in record order, each tinted and shifted by its
// offset plus the global one (+y up, as rows count from the bottom), then the first background
// by its weighting rule; with `fitting` no channel or global adjustment. Returns the resolution of the first channel
// drawn (0 when none).
double ComposeChannels(PackedDib composite, const std::vector<CompositeChannel>& channels,
                       const CompositeGlobals& globals, bool fitting);

// Brightness and contrast that stretch the 1 %/99 % points of a histogram of a
// width x height image; gamma goes back to 50.
void BestFitFromHistogram(const int bins[256], int width, int height, int& brightness, int& contrast);
