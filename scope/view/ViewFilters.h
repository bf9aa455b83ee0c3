// The filter commands of the Process menu: which images each accepts, the dialog or the
// processing call it runs, and the undo step it leaves.
#pragma once

#include <cstdint>

#include "res/CommandIds.h"
#include "win/HostRef.h"
#include "win/PackedDib.h"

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
