/*
 * Picks the FourCC of a raw frame: mono models share one code, formats above 4 take theirs from a
 * table, and the remaining ones combine the Bayer order with the frame's origin.
 */
#include "camera/ZarvixImpl.h"

std::uint32_t ZarvixRawFourCC(std::uint64_t modelFlags, std::uint8_t pixelFormat, std::uint32_t bayerOrder, int x,
                              int y)
{
    if (modelFlags & FLAG_MONO) return ZarvixFourCC('Y', 'Y', 'Y', 'Y');
    // Must precede the table lookup, which it keeps in bounds.
    if (pixelFormat >= PixelFormatCount) return 0;
    if (pixelFormat > 4) return PixelFormatCode[pixelFormat].fourcc;
    // Bayer mosaics: the order at the frame's origin; unknown (4 and above) gives none.
    if (bayerOrder > 3) return 0;
    static constexpr std::uint32_t kOrders[4] = {ZarvixFourCC('G', 'B', 'R', 'G'), ZarvixFourCC('R', 'G', 'G', 'B'),
                                                 ZarvixFourCC('B', 'G', 'G', 'R'), ZarvixFourCC('G', 'R', 'B', 'G')};
    const int order = PL_BayerOrderAtOffset(static_cast<int>(bayerOrder), x, y);
    return order >= 0 && order < 4 ? kOrders[order] : 0;
}
