/*
 * Turns packed bitmaps into cv::Mat and back, either by copying rows or by laying a matrix header
 * over the bitmap's own memory. Copies own their pixels and may outlive the bitmap; the wrapping
 * functions share its memory, so writes through their matrix change the image and the bitmap must
 * live longer than the matrix. On the way back IpexMatToDib lets IpexNewDib check the format and
 * allocate, then IpexMatToBits fills in the padded rows.
 */
#include <cstring>

#include "ipex/IpexMat.h"

// Rounds the row's bits up to whole 32-bit words and answers bytes: 3 columns of CV_8UC3 are 72
// bits, which need 3 words, so 12 bytes.
static std::size_t IpexPaddedStride(const cv::Mat& mat)
{
    return (static_cast<std::size_t>(mat.cols) * mat.elemSize() * 8 + 31) / 32 * 4;
}

cv::Mat IpexDibToMat(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib)) return cv::Mat();
    const int w = dib->biWidth, h = dib->biHeight, bits = dib->biBitCount;
    cv::Mat mat(h, w, DibIsDeep(bits) ? CV_16UC3 : CV_8UC3);
    // Only pixel bytes are copied, without the stored row's padding: 3 pixels at 24 bits are 9
    // bytes out of 12.
    const int rowBytes = static_cast<int>(mat.cols * mat.elemSize());
    if (bits == 24 || DibIsDeep(bits)) {
        for (int r = 0; r < h; ++r) std::memcpy(mat.ptr(r), DibStoredRow(dib, r), rowBytes);
    } else if (bits == 32) {
        for (int r = 0; r < h; ++r) {
            const BYTE* src = DibStoredRow(dib, r);
            BYTE* dst = mat.ptr(r);
            for (int x = 0; x < w; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
        }
    } else {
        // Palette images: the table is the one the header declares, and an index it does
        // not cover reads as black rather than beyond the table.
        const RGBQUAD* table = DibColorTable(dib);
        const int colors = DibColorCount(dib);
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int r = 0; r < h; ++r) {
            const BYTE* src = DibStoredRow(dib, r);
            BYTE* dst = mat.ptr(r);
            for (int x = 0; x < w; ++x, dst += 3) {
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 0 shifts
                // by 8 - 4 * 1 = 4 and x = 1 by 8 - 4 * 2 = 0.
                const int shift = 8 - bits * (x % perByte + 1);
                const int index = (src[x / perByte] >> shift) & mask;
                if (index < colors) {
                    dst[0] = table[index].rgbBlue;
                    dst[1] = table[index].rgbGreen;
                    dst[2] = table[index].rgbRed;
                } else {
                    dst[0] = dst[1] = dst[2] = 0;
                }
            }
        }
    }
    return mat;
}

PackedDib IpexNewDib(cv::Size size, int type, ConstPackedDib ref, int bitCount)
{
    if (size.width < 1 || size.height < 1) return nullptr;
    // No colour table is written, so the pixels have to be exactly the format the header
    // will announce; anything else would read or write past one of the two.
    const bool fits = (bitCount == 24 && type == CV_8UC3) || (DibIsDeep(bitCount) && type == CV_16UC3);
    if (!fits) return nullptr;
    const std::size_t stride = DibRowStride(size.width, bitCount);
    const std::size_t bytes = sizeof(BITMAPINFOHEADER) + stride * static_cast<std::size_t>(size.height);
    auto* dib = static_cast<PackedDib>(IpexAlloc(bytes));
    if (!dib) return nullptr;
    // Clearing the header leaves biCompression at BI_RGB and biClrUsed at 0, which suits a block
    // that has no room for a colour table.
    std::memset(dib, 0, sizeof(BITMAPINFOHEADER));
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = size.width;
    dib->biHeight = size.height;
    dib->biPlanes = 1;
    dib->biBitCount = static_cast<WORD>(bitCount);
    dib->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(size.height));
    if (ref) {
        dib->biXPelsPerMeter = ref->biXPelsPerMeter;
        dib->biYPelsPerMeter = ref->biYPelsPerMeter;
    }
    return dib;
}

PackedDib IpexMatToDib(const cv::Mat& mat, ConstPackedDib ref, int bitCount)
{
    if (mat.empty() || mat.dims != 2) return nullptr;
    PackedDib dib = IpexNewDib(mat.size(), mat.type(), ref, bitCount);
    // The pixels start right behind the header because IpexNewDib reserves nothing between the
    // two.
    if (dib) IpexMatToBits(mat, reinterpret_cast<BYTE*>(dib) + sizeof(BITMAPINFOHEADER));
    return dib;
}

// The caller provides rows * stride bytes, with the stride derived from the matrix itself, so grey
// and colour matrices both work.
void IpexMatToBits(const cv::Mat& mat, BYTE* pixels)
{
    if (mat.empty() || !pixels) return;
    const std::size_t stride = IpexPaddedStride(mat);
    const std::size_t rowBytes = mat.cols * mat.elemSize();
    for (int r = 0; r < mat.rows; ++r) {
        BYTE* dst = pixels + stride * static_cast<std::size_t>(r);
        std::memcpy(dst, mat.ptr(r), rowBytes);
        // IpexNewDib clears only the header, so without this the padding would keep whatever the
        // allocated block held.
        std::memset(dst + rowBytes, 0, stride - rowBytes);
    }
}

// Since the result is a copy, a caller may write back into the same buffer while still using the
// matrix, as IpexAlignToReference does with its frame.
cv::Mat IpexBitsToMat(const BYTE* pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1) return cv::Mat();
    const std::size_t stride = DibRowStride(width, 24);
    // Wrap the caller's rows, then copy: the result owns its pixels.
    return cv::Mat(height, width, CV_8UC3, const_cast<BYTE*>(pixels), stride).clone();
}

cv::Mat IpexDibToGray16(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib) || !DibIsDeep(dib->biBitCount)) return cv::Mat();
    cv::Mat mat(dib->biHeight, dib->biWidth, CV_16UC1);
    for (int r = 0; r < mat.rows; ++r) {
        const BYTE* src = DibStoredRow(dib, r);
        auto* dst = mat.ptr<std::uint16_t>(r);
        // A deep pixel is three 16-bit words, so pixel 2 starts at byte 12.
        for (int x = 0; x < mat.cols; ++x) std::memcpy(&dst[x], src + 6 * x, 2);
    }
    return mat;
}

// The number of levels per channel, not the largest value: 30 bits give 2^10 = 1024, so a word of
// 1023 becomes 1023 / 1024, just below 1.
static double IpexDeepScale(int bitCount) { return static_cast<double>(1u << (bitCount / 3)); }

// Below 27 bits the result shares its pixels with the input, so writing to it changes the input
// too.
cv::Mat IpexDeepToFloat(const cv::Mat& mat, int bitCount)
{
    if (bitCount < 27) return mat;
    cv::Mat out;
    mat.convertTo(out, CV_32FC(mat.channels()), 1.0 / IpexDeepScale(bitCount), 0.0);
    return out;
}

cv::Mat IpexFloatToDeep(const cv::Mat& mat, int bitCount)
{
    if (bitCount < 27) return mat;
    cv::Mat out;
    mat.convertTo(out, CV_16UC(mat.channels()), IpexDeepScale(bitCount), 0.0);
    return out;
}

cv::Mat IpexWrapPixels(PackedDib dib, int type)
{
    if (!DibHeaderValid(dib)) return cv::Mat();
    const std::size_t stride = DibRowStride(dib);
    // Raises an exception instead of answering an empty matrix, so callers need a guard. With 10
    // pixels in a 32-byte row, CV_8UC3 needs 30 bytes and passes, while CV_8UC4 needs 40 and
    // throws.
    if (static_cast<std::size_t>(dib->biWidth) * CV_ELEM_SIZE(type) > stride)
        CV_Error(cv::Error::StsBadArg, "pixel type wider than the image rows");
    return cv::Mat(dib->biHeight, dib->biWidth, type, DibPixels(dib), stride);
}

cv::Mat IpexWrapDib(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return cv::Mat();
    switch (dib->biBitCount) {
    case 8:
        return IpexWrapPixels(dib, CV_8UC1);
    case 24:
        return IpexWrapPixels(dib, CV_8UC3);
    case 32:
        return IpexWrapPixels(dib, CV_8UC4);
    case 30:
    case 36:
    case 42:
    case 48:
        return IpexWrapPixels(dib, CV_16UC3);
    default:
        return cv::Mat();
    }
}
