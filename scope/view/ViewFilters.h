// The filter commands of the Process menu: which images each accepts, the dialog or the
// processing call it runs, and the undo step it leaves.
#pragma once

#include <cstdint>

#include "win/PackedDib.h"
#include "win/HostRef.h"

namespace viewcmd {
constexpr int NonLocalMeans = 30263, Bm3d = 31524, Bilateral = 30264, AdaptiveWiener = 31444,
              HistogramEqualization = 31400, LaplacianSharpen = 31401, UnsharpMask = 31403,
              LocalColorCorrection = 30955, Amsr = 31445, Deinterlace = 31449, Decolorization = 31021,
              EdgePreservingSmooth = 30781, DetailEnhance = 30782;
// The rendering with its measurements on the clipboard.
constexpr int DeepCopy = 31526;
} // namespace viewcmd

// The processing calls of the in-place rows. The processing layer's are in place from the
// start; a test puts a double in their place to make one fail.
class ViewFilterOperations {
public:
    virtual ~ViewFilterOperations() = default;
    virtual std::int32_t AdaptiveWiener(PackedDib dib) = 0;
    virtual std::int32_t LaplacianSharpen(PackedDib dib) = 0;
    virtual std::int32_t AmsrRetinex(PackedDib dib) = 0;
    virtual std::int32_t Deinterlace(PackedDib dib) = 0;
    virtual PackedDib Decolor(ConstPackedDib dib, std::int32_t* status) = 0;
};
extern win::HostRef<ViewFilterOperations> TheViewFilterOperations;
// The processing layer's calls.
ViewFilterOperations& ProcessingViewFilterOperations();

// The filter rows' menu entries in menu order (id and text), ended by {0, nullptr}.
struct ViewFilterMenuEntry {
    int id;
    const char* text;
};
extern const ViewFilterMenuEntry ViewFilterMenu[];
