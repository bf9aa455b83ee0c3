// Stills from a camera's snapshot address: fetched with bounded time and size, checked to be
// a JPEG of a sane size before anything is decoded.
#include <curl/curl.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // flags: the decoder is in the loaded module

#include <cstring>

#include "quennet/FrameConvert.h"
#include "quennet/HttpStream.h"
#include "quennet/QuennetInternal.h"
#include "win/OpenCvFiles.h"

namespace quennet {

namespace {

constexpr int MaxSide = 32767;
constexpr std::uint64_t MaxPixels = 100'000'000;

struct Transfer {
    std::vector<std::uint8_t> body;
    std::size_t cap = 0;
    bool tooLarge = false;
    bool sizeOnly = false;
    bool haveSize = false;
    int width = 0, height = 0;
    const std::function<bool()>* cancel = nullptr;
};

// Collects the body up to the cap. curl treats a return other than the byte count as a failure, so
// both early returns end the transfer with an error code; tooLarge and haveSize tell FetchStill
// which case it was.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->cap) {
        t->tooLarge = true;
        return 0; // ends the transfer
    }
    t->body.insert(t->body.end(), data, data + n);
    // The frame header may be split between chunks, so the search covers all bytes received so far
    // and fails until enough have come.
    if (t->sizeOnly && JpegFrameSize(t->body.data(), t->body.size(), t->width, t->height)) {
        t->haveSize = true;
        return 0; // the frame header is all a probe needs
    }
    return n;
}

// A non-zero return makes curl abort the transfer. An empty cancel function is skipped, since
// calling an empty std::function throws.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && *t->cancel && (*t->cancel)() ? 1 : 0;
}

} // namespace

// Both limits are needed: 32767 x 32767 keeps to the side limit but has over 1073 million pixels,
// while 40000 x 10 has few pixels but too long a side. 10000 x 10000 just passes.
bool SanePictureSize(int width, int height)
{
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= MaxPixels;
}

bool JpegFrameSize(const std::uint8_t* data, std::size_t size, int& width, int& height)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t i = 2;
    // Four bytes hold a marker and its length field. A segment that runs past the end of the data
    // ends the loop, and no size is found.
    while (i + 4 <= size) {
        if (data[i] != 0xFF) return false;
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        // These markers stand alone without a length field, so only their two bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false; // data before any frame header
        // The big-endian length counts its own two bytes but not the marker: FF E0 00 10 at offset
        // 2 gives 16, so the next marker is expected at 2 + 2 + 16 = 20.
        const std::size_t length = static_cast<std::size_t>(data[i + 2]) << 8 | data[i + 3];
        if (length < 2) return false;
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            // The height comes before the width, after one byte of sample precision: FF C0 00 11
            // 08 04 38 07 80 gives height 0x0438 = 1080 and width 0x0780 = 1920.
            if (length < 7 || i + 2 + 7 > size) return false;
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

bool FetchStill(const std::string& url, const std::function<bool()>& cancel, bool sizeOnly, Still& out,
                std::string& why)
{
    if (!UsableAddress(url, true)) {
        why = "unusable snapshot address";
        return false;
    }
    StillLimits limits;
    if (sizeOnly) {
        // The probe at open must not hold the open up for long.
        limits.connectMs = 2000;
        limits.totalMs = 3000;
    }
    HttpHead head;
    CURL* curl = NewHttpTransfer(url, limits.connectMs, head);
    if (!curl) {
        why = "no transfer handle";
        return false;
    }
    Transfer t;
    t.cap = limits.maxBytes;
    t.sizeOnly = sizeOnly;
    t.cancel = &cancel;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalMs);
    // Turns away an answer whose announced length is over the cap; the count in OnBody covers one
    // that announces no length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // curl calls the progress function only when NOPROGRESS is off, so without this cancel would
    // not be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status has to be read before the cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested before rc, because a probe that found its size stopped the transfer itself and rc
    // then holds a write error.
    if (sizeOnly && t.haveSize) {
        out.header = QuennetBitmapInfoHeader{};
        out.header.biSize = sizeof(QuennetBitmapInfoHeader);
        out.header.biWidth = t.width;
        out.header.biHeight = t.height;
        return true;
    }
    if (head.refused) {
        why = "snapshot answer's head is past the limits";
        return false;
    }
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        why = "snapshot larger than the limit";
        return false;
    }
    if (rc != CURLE_OK) {
        why = rc == CURLE_HTTP_RETURNED_ERROR ? "snapshot answered HTTP " + std::to_string(status)
                                              : std::string("snapshot transfer failed: ") + curl_easy_strerror(rc);
        return false;
    }
    int w = 0, h = 0;
    if (!JpegFrameSize(t.body.data(), t.body.size(), w, h)) {
        why = "snapshot is not a JPEG";
        return false;
    }
    if (!SanePictureSize(w, h)) {
        why = "snapshot size " + std::to_string(w) + " x " + std::to_string(h) + " refused";
        return false;
    }
    if (sizeOnly) {
        out.header.biWidth = w;
        out.header.biHeight = h;
        return true;
    }
    std::string missing;
    const win::OpenCvFiles* files = win::OpenCvFilesModule(&missing);
    if (!files) {
        why = missing;
        return false;
    }
    cv::Mat picture;
    // A decoder exception becomes an empty picture, so the test below handles both ways of
    // failing.
    try {
        picture =
            files->decode(cv::Mat(1, static_cast<int>(t.body.size()), CV_8U, t.body.data()), cv::IMREAD_COLOR, nullptr);
    } catch (const cv::Exception&) {
        picture.release();
    }
    if (picture.empty() || picture.type() != CV_8UC3) {
        why = "snapshot does not decode";
        return false;
    }
    // The decoded picture's own size is used from here on, so the rows copied and the header agree
    // with the pixels.
    const int pw = picture.cols, ph = picture.rows;
    const std::size_t stride = DibStride(pw);
    // Rows are stored bottom up, each padded to the stride: with 4 rows, picture row 0 lands in
    // buffer row 3. The zero fill sets the padding bytes.
    out.pixels.assign(stride * ph, 0);
    for (int y = 0; y < ph; ++y)
        std::memcpy(out.pixels.data() + stride * (ph - 1 - y), picture.ptr(y), static_cast<std::size_t>(pw) * 3);
    out.header = QuennetBitmapInfoHeader{};
    out.header.biSize = sizeof(QuennetBitmapInfoHeader);
    out.header.biWidth = pw;
    out.header.biHeight = ph;
    out.header.biPlanes = 1;
    out.header.biBitCount = 24;
    out.header.biCompression = 0;
    out.header.biSizeImage = static_cast<std::uint32_t>(out.pixels.size());
    return true;
}

} // namespace quennet
