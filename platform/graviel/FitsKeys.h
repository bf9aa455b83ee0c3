// Checks on a FITS header's keywords that both readers of FITS pictures make; for sources that
// include CFITSIO (see FitsCodec.h for why the others do not).
#pragma once

#include <fitsio.h>

namespace graviel::fitscodec {

// False when the open HDU's BSCALE is zero or no number: every sample would read as the offset
// (a black picture) or as nothing, so the header is damaged.
bool ScaleIsUsable(fitsfile* f);

} // namespace graviel::fitscodec
