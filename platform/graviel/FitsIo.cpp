// FITS images through CFITSIO, in memory: 2-D grey images and 3-plane colour cubes.
#include "graviel/FitsKeys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "graviel/FitsCodec.h"

namespace graviel::fitscodec {

// CFITSIO serialises itself when built reentrant; otherwise its users here do, all on one lock.
namespace {
std::mutex g_fitsMutex;
std::shared_mutex g_forkGuard;
} // namespace
std::shared_mutex& FitsForkGuard() { return g_forkGuard; }
FitsLock LockFitsIfNeeded()
{
    static const bool reentrant = fits_is_reentrant() != 0;
    FitsLock lock;
    lock.fork = std::shared_lock<std::shared_mutex>(g_forkGuard);
    if (!reentrant) lock.serial = std::unique_lock<std::mutex>(g_fitsMutex);
    return lock;
}

bool FirstRowIsTop(const std::string& rowOrder, bool colourPlanes)
{
    // A string value as CFITSIO hands it: quotes gone, trailing blanks insignificant.
    std::string v = rowOrder;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (v == RowOrderTopDown) return true;
    if (v == RowOrderBottomUp) return false;
    return colourPlanes;
}

child::Limits FitsChildLimits(std::size_t fileBytes, std::uint64_t answerBytes)
{
    child::Limits limits;
    // The library's own buffers (a tile, a row, its header copies) beside the file's bytes.
    limits.memoryBytes = (std::uint64_t(256) << 20) + 16 * std::uint64_t(fileBytes);
    limits.answerBytes = answerBytes;
    limits.seconds = 30;
    return limits;
}

bool HeadersArePrintable(const std::vector<std::uint8_t>& data)
{
    constexpr std::size_t Block = 2880, Card = 80;
    std::size_t at = 0;
    while (at + Card <= data.size()) {
        long long bitpix = 0, naxis = -1, pcount = 0, gcount = 1;
        std::vector<long long> axes;
        bool ended = false;
        for (; !ended && at + Card <= data.size(); at += Card) {
            const std::uint8_t* card = data.data() + at;
            for (std::size_t i = 0; i < Card; ++i)
                if (card[i] < 0x20 || card[i] > 0x7E) return false;
            const std::string key(reinterpret_cast<const char*>(card), 8);
            if (key == "END     ") {
                ended = true;
                continue;
            }
            if (card[8] != '=') continue;
            const std::string text(reinterpret_cast<const char*>(card) + 10, Card - 10);
            char* end = nullptr;
            const long long number = std::strtoll(text.c_str(), &end, 10);
            if (key == "BITPIX  ")
                bitpix = number;
            else if (key == "NAXIS   ")
                naxis = number;
            else if (key == "PCOUNT  ")
                pcount = number;
            else if (key == "GCOUNT  ")
                gcount = number;
            else if (key.rfind("NAXIS", 0) == 0) {
                const int n = std::atoi(key.c_str() + 5);
                if (n >= 1 && n <= 999) {
                    if (axes.size() < static_cast<std::size_t>(n)) axes.resize(static_cast<std::size_t>(n), 0);
                    axes[static_cast<std::size_t>(n - 1)] = number;
                }
            }
        }
        if (!ended) return true;
        // The next header follows this one's data; where its size cannot be worked out the
        // library cannot reach a next header either.
        at = (at + Block - 1) / Block * Block;
        if (naxis < 0 || naxis > 999 || bitpix == 0 || pcount < 0 || gcount < 0 ||
            axes.size() < static_cast<std::size_t>(naxis))
            return true;
        std::uint64_t size = naxis > 0 ? 1 : 0;
        for (long long i = 0; i < naxis; ++i) {
            const long long a = axes[static_cast<std::size_t>(i)];
            if (a < 0 || (a > 0 && size > (std::uint64_t(1) << 48) / std::uint64_t(a))) return true;
            size *= static_cast<std::uint64_t>(a);
        }
        if (size > 0 && (static_cast<std::uint64_t>(pcount) > (std::uint64_t(1) << 48) ||
                         static_cast<std::uint64_t>(gcount) > (std::uint64_t(1) << 16)))
            return true;
        size = (size + static_cast<std::uint64_t>(pcount)) * static_cast<std::uint64_t>(gcount) *
               static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
        if (size > data.size() - at) return true;
        at += static_cast<std::size_t>((size + Block - 1) / Block * Block);
    }
    return true;
}

bool ScaleIsUsable(fitsfile* f)
{
    double scale = 1;
    int status = 0;
    return fits_read_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &status) != 0 || (std::isfinite(scale) && scale != 0);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FitsFailure {
    const char* key;
    std::string detail;
};
[[noreturn]] void FitsFail(const char* key, std::string detail = {}) { throw FitsFailure{key, std::move(detail)}; }

std::string FitsErrorText(int status)
{
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    return text;
}

struct FitsCloser {
    fitsfile* f = nullptr;
    ~FitsCloser()
    {
        int status = 0;
        if (f) fits_close_file(f, &status);
    }
};

// The memory file reads the caller's bytes where they are. CFITSIO may ask to "reallocate" it
// within its size, which changes nothing; more room is refused, so no claim in a header can
// make it grow.
thread_local std::size_t t_inputSize = 0;
thread_local bool t_growthRefused = false;
void* RefuseGrowth(void* p, std::size_t n)
{
    if (n <= t_inputSize) return p;
    t_growthRefused = true;
    return nullptr;
}

// The library's text for a failed read. Growth refused is a file shorter than its header
// says, which the library reports as memory it could not allocate: that says nothing true
// about the file, so the damaged-file message stands alone.
std::string ReadErrorText(int status)
{
    return status == MEMORY_ALLOCATION && t_growthRefused ? std::string() : FitsErrorText(status);
}

// `makePicture` gives the picture of the rows, columns and type asked for; `backed` says the
// file holds every sample of it (not tile-compressed), so the picture is no larger than the
// file and every one of its bytes is written.
template <class MakePicture> void DecodeFitsImpl(const Bytes& data, std::uint64_t maxPixels, MakePicture&& makePicture)
{
    std::size_t size = data.size();
    void* mem = const_cast<std::uint8_t*>(data.data());
    t_inputSize = size;
    t_growthRefused = false;
    int status = 0;
    FitsCloser fc;
    if (fits_open_memfile(&fc.f, "image.fits", READONLY, &mem, &size, 0, RefuseGrowth, &status)) {
        fc.f = nullptr;
        FitsFail("ids_graviel_damaged", ReadErrorText(status));
    }
    int bitpix = 0, naxis = 0;
    long axes[3] = {0, 0, 0};
    if (fits_get_img_param(fc.f, 3, &bitpix, &naxis, axes, &status))
        FitsFail("ids_graviel_damaged", ReadErrorText(status));
    // A tile-compressed image follows an empty primary header: the first image with data.
    bool compressed = false;
    for (int hdu = 2; naxis == 0; ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(fc.f, hdu, &type, &status)) {
            status = 0;
            break;
        }
        compressed = fits_is_compressed_image(fc.f, &status) != 0;
        if (type != IMAGE_HDU && !compressed) continue;
        if (fits_get_img_param(fc.f, 3, &bitpix, &naxis, axes, &status))
            FitsFail("ids_graviel_damaged", ReadErrorText(status));
    }
    if (naxis < 2 || (naxis == 3 && axes[2] != 1 && axes[2] != 3)) FitsFail("ids_graviel_unsupported");
    if (!ScaleIsUsable(fc.f)) FitsFail("ids_graviel_damaged");
    if (axes[0] <= 0 || axes[1] <= 0) FitsFail("ids_graviel_damaged");
    if (axes[0] > 65535 || axes[1] > 65535 || std::uint64_t(axes[0]) * std::uint64_t(axes[1]) > maxPixels)
        FitsFail("ids_graviel_toolarge");
    const int w = static_cast<int>(axes[0]), h = static_cast<int>(axes[1]);
    const int planes = naxis == 3 ? static_cast<int>(axes[2]) : 1;
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The data the header promises must be there before anything of its size is made: a
    // short file would otherwise read as a blank picture of the claimed size.
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    if (fits_get_hduaddrll(fc.f, &headStart, &dataStart, &dataEnd, &status))
        FitsFail("ids_graviel_damaged", ReadErrorText(status));
    const std::uint64_t dataBytes =
        plane * static_cast<std::uint64_t>(planes) * static_cast<std::uint64_t>(std::abs(bitpix) / 8);
    // (Compressed tiles hold less; the child's limits bound what a damaged table can do.)
    if (dataStart < 0 || static_cast<std::uint64_t>(dataStart) > data.size() ||
        (!compressed && dataBytes > data.size() - static_cast<std::uint64_t>(dataStart)))
        FitsFail("ids_graviel_damaged");
    // Rows are read one at a time, so no buffer beyond one row of the picture is made.
    std::vector<double> row(static_cast<std::size_t>(w));
    auto readRow = [&](int p, int r) {
        int anyNull = 0;
        const LONGLONG first = static_cast<LONGLONG>(static_cast<std::size_t>(p) * plane +
                                                     static_cast<std::size_t>(r) * static_cast<std::size_t>(w)) +
                               1;
        if (fits_read_img(fc.f, TDOUBLE, first, w, nullptr, row.data(), &anyNull, &status))
            FitsFail("ids_graviel_damaged", ReadErrorText(status));
    };
    // 8 and 16 bits as they are; wider data stretched over 16 bits.
    double lo = 0, scale = 1;
    const bool eight = bitpix == BYTE_IMG;
    if (bitpix != BYTE_IMG && bitpix != SHORT_IMG) {
        double mn = std::numeric_limits<double>::infinity(), mx = -mn;
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < h; ++r) {
                readRow(p, r);
                for (double v : row)
                    if (std::isfinite(v)) {
                        mn = std::min(mn, v);
                        mx = std::max(mx, v);
                    }
            }
        if (mx > mn) {
            lo = mn;
            scale = 65535.0 / (mx - mn);
        } else {
            lo = std::isfinite(mn) ? mn : 0;
            scale = 0;
        }
    }
    char rowOrder[FLEN_VALUE] = "";
    int keyStatus = 0;
    if (fits_read_key(fc.f, TSTRING, RowOrderKeyword, rowOrder, nullptr, &keyStatus)) rowOrder[0] = 0;
    const bool topFirst = FirstRowIsTop(rowOrder, planes == 3);
    const int depth = eight ? CV_8U : CV_16U;
    const int channels = planes == 3 ? 3 : 1;
    cv::Mat mat = makePicture(h, w, CV_MAKETYPE(depth, channels), !compressed);
    const double top = eight ? 255.0 : 65535.0;
    for (int p = 0; p < planes; ++p) {
        // Planes are red, green, blue; the picture is BGR.
        const int c = planes == 3 ? 2 - p : 0;
        for (int r = 0; r < h; ++r) {
            readRow(p, r);
            const int y = topFirst ? r : h - 1 - r;
            for (int x = 0; x < w; ++x) {
                double v = row[static_cast<std::size_t>(x)];
                v = std::isfinite(v) ? (v - lo) * scale : 0;
                v = std::clamp(std::round(v), 0.0, top);
                if (eight)
                    mat.ptr<std::uint8_t>(y)[x * channels + c] = static_cast<std::uint8_t>(v);
                else
                    mat.ptr<std::uint16_t>(y)[x * channels + c] = static_cast<std::uint16_t>(v);
            }
        }
    }
}

Bytes EncodeFitsImpl(const cv::Mat& m)
{
    auto lock = LockFitsIfNeeded();
    const int channels = m.channels();
    const bool eight = m.depth() == CV_8U;
    std::size_t size = 2880;
    void* mem = std::malloc(size);
    if (!mem) throw std::bad_alloc();
    struct MemFree {
        void*& p;
        ~MemFree() { std::free(p); }
    } memFree{mem}; // after the file is closed
    int status = 0;
    FitsCloser fc;
    if (fits_create_memfile(&fc.f, &mem, &size, 2880, std::realloc, &status))
        FitsFail("ids_graviel_encodefailed", FitsErrorText(status));
    long axes[3] = {m.cols, m.rows, 3};
    const int naxis = channels == 3 ? 3 : 2;
    const std::size_t plane = static_cast<std::size_t>(m.cols) * static_cast<std::size_t>(m.rows);
    fits_create_img(fc.f, eight ? BYTE_IMG : USHORT_IMG, naxis, axes, &status);
    // The rows go out bottom row first, as FITS has them; said so for programs that ask.
    fits_update_key(fc.f, TSTRING, RowOrderKeyword, const_cast<char*>(RowOrderBottomUp),
                    const_cast<char*>("first row is the bottom row of the picture"), &status);
    if (eight) {
        std::vector<std::uint8_t> px(plane * static_cast<std::size_t>(channels));
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                for (int c = 0; c < channels; ++c)
                    px[static_cast<std::size_t>(channels == 3 ? 2 - c : 0) * plane +
                       static_cast<std::size_t>(m.rows - 1 - y) * m.cols + x] =
                        m.ptr<std::uint8_t>(y)[x * channels + c];
        fits_write_img(fc.f, TBYTE, 1, static_cast<LONGLONG>(px.size()), px.data(), &status);
    } else {
        std::vector<std::uint16_t> px(plane * static_cast<std::size_t>(channels));
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                for (int c = 0; c < channels; ++c)
                    px[static_cast<std::size_t>(channels == 3 ? 2 - c : 0) * plane +
                       static_cast<std::size_t>(m.rows - 1 - y) * m.cols + x] =
                        m.ptr<std::uint16_t>(y)[x * channels + c];
        fits_write_img(fc.f, TUSHORT, 1, static_cast<LONGLONG>(px.size()), px.data(), &status);
    }
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    fits_get_hduaddrll(fc.f, &headStart, &dataStart, &dataEnd, &status);
    fits_flush_file(fc.f, &status);
    if (status) FitsFail("ids_graviel_encodefailed", FitsErrorText(status));
    const std::size_t length = static_cast<std::size_t>((dataEnd + 2879) / 2880 * 2880);
    int closeStatus = 0;
    fits_close_file(fc.f, &closeStatus);
    fc.f = nullptr;
    if (closeStatus || length > size) FitsFail("ids_graviel_encodefailed", FitsErrorText(closeStatus));
    const auto* p = static_cast<const std::uint8_t*>(mem);
    return Bytes(p, p + length);
}

template <class F> Result RunFits(F&& body)
{
    try {
        body();
        return {};
    } catch (const FitsFailure& f) {
        return {f.key, f.detail};
    } catch (const std::bad_alloc&) {
        return {"ids_graviel_nomemory", {}};
    }
}

} // namespace

Result DecodeInProcess(const std::vector<std::uint8_t>& data, std::uint64_t maxPixels, cv::Mat& out)
{
    if (!HeadersArePrintable(data)) return {"ids_graviel_damaged", {}};
    auto lock = LockFitsIfNeeded();
    return RunFits([&] {
        DecodeFitsImpl(data, maxPixels, [&](int h, int w, int type, bool) {
            out.create(h, w, type);
            return out;
        });
    });
}

namespace {
// What the child writes before the picture's rows.
struct ChildHead {
    char key[48];
    char detail[80];
    std::int32_t rows, cols, type, done;
};
const char* const KnownKeys[] = {"ids_graviel_damaged", "ids_graviel_unsupported", "ids_graviel_toolarge",
                                 "ids_graviel_nomemory"};

// The picture stays in the child's answer: a matrix over the mapping, unmapped when the
// last matrix sharing it goes (copying a 20 MP picture out of it cost a third of the read).
class AnswerAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getDefaultAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getDefaultAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u) return;
        child::Unmap(u->origdata, u->size);
        delete u;
    }
};

cv::Mat MatOverAnswer(child::Reply& reply, int rows, int cols, int type)
{
    static AnswerAllocator allocator;
    const std::size_t size = reply.size();
    auto* base = static_cast<std::uint8_t*>(reply.Release());
    cv::Mat m(rows, cols, type, base + sizeof(ChildHead));
    auto* u = new cv::UMatData(&allocator);
    u->origdata = u->data = base;
    u->size = size;
    u->refcount = 1;
    m.u = u;
    m.allocator = &allocator;
    return m;
}
} // namespace

Result Decode(const std::vector<std::uint8_t>& data, std::uint64_t maxPixels, cv::Mat& out)
{
    if (!HeadersArePrintable(data)) return {"ids_graviel_damaged", {}};
    const std::uint64_t pixels = std::min<std::uint64_t>(maxPixels, std::uint64_t(65535) * 65535);
    child::Reply reply;
    const bool ran = child::Run(
        FitsChildLimits(data.size(), sizeof(ChildHead) + pixels * 6),
        [&](child::Answer& answer) {
            const Result r = RunFits([&] {
                DecodeFitsImpl(data, maxPixels, [&](int h, int w, int type, bool backed) {
                    const std::size_t bytes = static_cast<std::size_t>(h) * static_cast<std::size_t>(w) *
                                              static_cast<std::size_t>(CV_ELEM_SIZE(type));
                    auto* room = static_cast<std::uint8_t*>(answer.Make(sizeof(ChildHead) + bytes, backed));
                    if (!room) throw std::bad_alloc();
                    auto* head = reinterpret_cast<ChildHead*>(room);
                    head->rows = h;
                    head->cols = w;
                    head->type = type;
                    return cv::Mat(h, w, type, room + sizeof(ChildHead));
                });
            });
            auto* head = static_cast<ChildHead*>(r.key ? answer.Make(sizeof(ChildHead)) : answer.Room());
            if (!head) return;
            if (r.key) {
                std::snprintf(head->key, sizeof head->key, "%s", r.key);
                std::snprintf(head->detail, sizeof head->detail, "%s", r.detail.c_str());
            }
            head->done = 1;
        },
        reply, &g_forkGuard);
    if (!ran || reply.size() < sizeof(ChildHead)) return {"ids_graviel_damaged", {}};
    ChildHead head;
    std::memcpy(&head, reply.data(), sizeof head);
    head.key[sizeof head.key - 1] = 0;
    head.detail[sizeof head.detail - 1] = 0;
    if (!head.done) return {"ids_graviel_damaged", {}};
    if (head.key[0]) {
        for (const char* k : KnownKeys)
            if (std::strcmp(k, head.key) == 0) return {k, head.detail};
        return {"ids_graviel_damaged", head.detail};
    }
    const int depth = CV_MAT_DEPTH(head.type), channels = CV_MAT_CN(head.type);
    if (head.rows <= 0 || head.cols <= 0 || (depth != CV_8U && depth != CV_16U) || (channels != 1 && channels != 3))
        return {"ids_graviel_damaged", {}};
    const std::uint64_t bytes = std::uint64_t(head.rows) * std::uint64_t(head.cols) * CV_ELEM_SIZE(head.type);
    if (bytes > reply.size() - sizeof head) return {"ids_graviel_damaged", {}};
    out = MatOverAnswer(reply, head.rows, head.cols, head.type);
    return {};
}

Result Encode(const cv::Mat& picture, std::vector<std::uint8_t>& out)
{
    return RunFits([&] { out = EncodeFitsImpl(picture); });
}

} // namespace graviel::fitscodec
