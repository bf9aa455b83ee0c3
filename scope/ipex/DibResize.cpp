/*
 * Builds the resized image in a new block and puts it in the caller's slot last, so a return of 0
 * leaves the slot untouched. 24-bit, 32-bit and deep images go to IpexResize first. Palette
 * images, and 24-bit ones that IpexResize refuses, are sampled by DibResampleInto, the one place
 * where method counts.
 */
#include "ipex/DibResize.h"

#include <cstdlib>
#include <cstring>

#include "imageops/DibGeometry.h"
#include "imageops/DibSample.h"
#include "ipex/Ipex.h"

int DibResize(PackedDibSlot slot, int newWidth, int newHeight, int method)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    ConstPackedDib src = *slot;
    if (newWidth == src->biWidth && newHeight == src->biHeight) return 0;
    const int bits = src->biBitCount;
    BITMAPINFOHEADER hdr = *src;
    hdr.biWidth = newWidth;
    hdr.biHeight = newHeight;
    if (!DibHeaderValid(&hdr)) return 0;
    const std::size_t size = DibImageSize(&hdr);
    auto* dst = static_cast<PackedDib>(std::calloc(1, size));
    if (!dst) return 0;
    std::memcpy(dst, src, DibPixelOffset(src));
    dst->biWidth = newWidth;
    dst->biHeight = newHeight;
    dst->biSizeImage = static_cast<DWORD>(DibRowStride(dst) * static_cast<std::size_t>(newHeight));
    // Scaling the resolution keeps the physical size: 2000 pixels at 4000 per metre become 1000 at
    // 2000, still half a metre.
    dst->biXPelsPerMeter = MulDiv(src->biXPelsPerMeter, newWidth, src->biWidth);
    dst->biYPelsPerMeter = MulDiv(src->biYPelsPerMeter, newHeight, src->biHeight);
    if (bits == 24 || bits == 32 || DibIsDeep(bits)) {
        if (IpexResize(src, dst) >= 0) {
            DibReplace(slot, dst);
            return 1;
        }
        // 32-bit and deep images have no resampler of their own.
        if (bits != 24) {
            std::free(dst);
            return 0;
        }
        std::memset(DibPixels(dst), 0, size - DibPixelOffset(dst));
    }
    DibResampleInto(src, dst, method);
    DibReplace(slot, dst);
    return 1;
}
