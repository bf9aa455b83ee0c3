#include "FieldGrab.h"

#include "win/SimdCap.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace ccd {

namespace {

bool Fits(std::size_t offset, std::size_t bytes, std::size_t capacity)
{
    return offset <= capacity && bytes <= capacity - offset;
}

// Per-model field data, by product id.
struct FieldModel {
    std::uint16_t pid;
    FieldGrabKind kind;
    const PalFields* pal;
    std::uint32_t fullWidth;
    int fieldsFull; // also the restart budget
};

constexpr FieldModel kFieldModels[] = {
    {0x804D, FieldGrabKind::Pal, &kPalFields578, 748, 2},
    {0x804C, FieldGrabKind::Pal, &kPalFields578, 748, 2},
    {0x8045, FieldGrabKind::Pal, &kPalFields578, 748, 2},
    {0x8047, FieldGrabKind::Pal, &kPalFields578, 748, 2},
    {0x8044, FieldGrabKind::Pal, &kPalFields578, 748, 2},
    {0x804B, FieldGrabKind::Pal, &kPalFields576, 748, 2},
    {0x804A, FieldGrabKind::Pal, &kPalFields576, 748, 2},
    {0x8046, FieldGrabKind::Pal, &kPalFields576, 748, 2},
    {0x805A, FieldGrabKind::Pal, &kPalFields576, 748, 2},
    {0x8311, FieldGrabKind::FirstRevision, nullptr, 2048, 2},
    {0x8500, FieldGrabKind::FirstRevision, nullptr, 2560, 2},
    {0x8510, FieldGrabKind::FirstRevision, nullptr, 2592, 3},
    {0x8316, FieldGrabKind::SecondRevision, nullptr, 2048, 2},
    {0x8506, FieldGrabKind::SecondRevision, nullptr, 2560, 2},
    {0x8516, FieldGrabKind::SecondRevision, nullptr, 2592, 3},
};

const FieldModel* FindModel(std::uint16_t pid)
{
    for (const FieldModel& m : kFieldModels)
        if (m.pid == pid) return &m;
    return nullptr;
}

// The reads of the 2048- to 2592-pixel models: full (interlaced) and reduced (progressive).
struct SizedRead {
    std::uint32_t transferSize;
    std::uint32_t transferCount; // 0: from the frame's lines (second revision)
    std::uint32_t lineBytes;
    std::uint32_t lines;     // image lines (0: the frame height)
    std::uint32_t rawLines;  // first revision
    std::uint32_t dropLines; // first revision, per field
    std::uint32_t transfersPerField;
    std::uint32_t first; // first row (first revision) or field (second)
};
struct SizedModel {
    std::uint16_t pid;
    SizedRead full, reduced;
};
constexpr SizedModel kSizedModels[] = {
    {0x8311, {524288, 8, 2048, 1536, 1618, 41, 4, 0}, {131072, 4, 2048, 240, 240, 0, 0, 0}},
    {0x8500, {327680, 16, 2560, 1920, 1972, 26, 8, 0}, {163840, 16, 2560, 960, 960, 0, 0, 0}},
    {0x8510, {331776, 18, 2592, 1944, 2010, 22, 6, 1}, {71680, 7, 2240, 210, 210, 0, 0, 0}},
    {0x8316, {524288, 0, 2048, 0, 0, 0, 0, 1}, {65536, 8, 2048, 240, 0, 0, 0, 0}},
    {0x8506, {327680, 0, 2560, 0, 0, 0, 0, 1}, {81920, 31, 2560, 960, 0, 0, 0, 0}},
    {0x8516, {331776, 0, 2592, 0, 0, 0, 0, 2}, {71680, 7, 2240, 210, 0, 0, 0, 0}},
};

const SizedModel* FindSized(std::uint16_t pid)
{
    for (const SizedModel& m : kSizedModels)
        if (m.pid == pid) return &m;
    return nullptr;
}

// A field fills every other row (every third of three fields): the row after the one being
// copied is that far on, past where the processor's own prefetch follows the stores, so a
// frame buffer that is not in the cache is fetched a line at a time as the stores reach it.
// Asking for the field's next row while this one is copied keeps those fetches ahead.
// Inlined by force: a call of a function that only prefetches has no effect the compiler
// must keep, and it dropped the call.
__attribute__((always_inline)) inline void PrefetchRow(std::uint8_t* destination, std::size_t capacity,
                                                       std::size_t offset, std::size_t bytes)
{
    if (!Fits(offset, bytes, capacity)) return;
    for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(destination + offset + k, 1, 3);
}

void ResetLayout(FieldLayout& l)
{
    l.row = l.firstRow;
    l.position = 0;
    l.dropped = 0;
}

void ResetState(FieldState& f)
{
    f.field = f.progressive ? 0 : f.firstField;
    f.line = 0;
}

// Progressive transfer k lands at k x transfer size.
bool PlaceInOrder(GrabState& s, const std::uint8_t* bytes, std::uint32_t length)
{
    const std::size_t offset = static_cast<std::size_t>(s.blocksDone) * s.blockSize;
    if (!Fits(offset, length, s.capacity)) return false;
    if (length) std::memcpy(s.destination + offset, bytes, length);
    return true;
}

} // namespace

// ---- PAL fields ----

std::uint32_t PalFrameBytes(const PalFields& f, bool twoBytesPerPixel)
{
    return f.rows * f.linePixels * (twoBytesPerPixel ? 2u : 1u);
}

std::uint32_t PalTransferCount(const PalFields& f, bool twoBytesPerPixel)
{
    return twoBytesPerPixel ? PalFrameBytes(f, true) / f.transferSize + 1 : f.transferCount;
}

bool GrabInterlaced(const PalFields& f, InterlaceState& st, GrabState& s, const std::uint8_t* bytes,
                    std::uint32_t length)
{
    // Two whole-line fields, the odd rows first: the second revision's assembly with these
    // constants.
    const bool two = st.twoBytesPerPixel != 0;
    FieldState fields{0, st.field, st.line, f.linePixels * (two ? 2u : 1u), f.rows, 2, 1};
    const bool ok = GrabSecondRevision(fields, s, bytes, length);
    st.field = fields.field;
    st.line = fields.line;
    return ok;
}

// ---- first revision ----

std::uint32_t FirstRevisionLength(const FieldLayout& l, std::uint32_t transferSize, std::uint32_t k,
                                  std::uint32_t transferCount)
{
    const std::uint64_t frame = static_cast<std::uint64_t>(l.rawLines) * l.lineBytes;
    if (l.progressive)
        return k + 1 == transferCount ? static_cast<std::uint32_t>(frame % transferSize) + 1 : transferSize;
    const std::uint32_t perField = l.transfersPerField;
    if (perField == 0 || l.fields == 0 || (k + 1) % perField != 0) return transferSize;
    const std::uint32_t fieldEnd = static_cast<std::uint32_t>(frame / l.fields % transferSize);
    return fieldEnd + ((k + 1) / perField - 1);
}

bool InterleaveFields(FieldLayout& l, std::uint8_t* destination, std::size_t capacity, const std::uint8_t* bytes,
                      std::uint32_t length)
{
    if (l.lineBytes == 0 || l.fields == 0) return false;
    while (length > 0) {
        if (l.dropped < l.dropBytes) {
            const std::uint32_t d = std::min(l.dropBytes - l.dropped, length);
            l.dropped += d;
            bytes += d;
            length -= d;
            continue;
        }
        const std::uint32_t run = std::min(l.lineBytes - l.position, length);
        const std::size_t offset = static_cast<std::size_t>(l.row) * l.lineBytes + l.position;
        if (l.row >= l.imageLines || !Fits(offset, run, capacity)) return false;
        if (l.position == 0)
            PrefetchRow(destination, capacity, offset + std::size_t{l.fields} * l.lineBytes, l.lineBytes);
        std::memcpy(destination + offset, bytes, run);
        bytes += run;
        length -= run;
        l.position += run;
        if (l.position == l.lineBytes) {
            l.position = 0;
            l.row += l.fields;
            if (l.row >= l.imageLines) {
                // The field is complete: the next one starts on the following row.
                l.row = (l.row % l.fields + 1) % l.fields;
                l.dropped = 0;
            }
        }
    }
    return true;
}

bool GrabFirstRevision(FieldLayout& l, GrabState& s, const std::uint8_t* bytes, std::uint32_t length)
{
    const std::uint32_t k = s.blocksDone;
    const std::uint32_t expected = FirstRevisionLength(l, s.blockSize, k, s.blockCount);
    bool ok = length == expected;
    if (ok && l.progressive) {
        // The byte the camera appends to the frame is not image: only the rows are kept.
        const std::uint64_t frame = static_cast<std::uint64_t>(l.rawLines) * l.lineBytes;
        const std::uint64_t offset = static_cast<std::uint64_t>(k) * s.blockSize;
        const std::uint32_t image =
            offset >= frame ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(length, frame - offset));
        ok = PlaceInOrder(s, bytes, image);
    } else if (ok) {
        // Field ends carry bytes behind the image: only the image goes to the interleaver.
        std::uint32_t image = length;
        if (l.transfersPerField && (k + 1) % l.transfersPerField == 0) image -= (k + 1) / l.transfersPerField - 1;
        ok = InterleaveFields(l, s.destination, s.capacity, bytes, image);
    }
    if (!ok) {
        ResetLayout(l);
        return false;
    }
    ++s.blocksDone;
    return true;
}

// ---- second revision ----

std::uint32_t SecondRevisionLength(const FieldState& f, std::uint32_t transferSize, std::uint32_t k,
                                   std::uint32_t transferCount)
{
    if (k + 1 != transferCount) return transferSize;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(f.lines) * f.lineBytes % transferSize);
}

bool GrabSecondRevision(FieldState& f, GrabState& s, const std::uint8_t* bytes, std::uint32_t length)
{
    const std::uint32_t expected = SecondRevisionLength(f, s.blockSize, s.blocksDone, s.blockCount);
    bool ok = length == expected;
    if (ok && f.progressive) {
        ok = PlaceInOrder(s, bytes, length);
    } else if (ok) {
        const std::uint32_t w = f.lineBytes;
        const std::uint32_t perField = f.fields ? f.lines / f.fields : 0;
        ok = w > 0 && perField > 0;
        for (std::uint32_t at = 0; ok && at + w <= length; at += w) {
            const std::size_t offset = (static_cast<std::size_t>(f.line) * f.fields + f.field) * w;
            if (!Fits(offset, w, s.capacity)) {
                ok = false;
                break;
            }
            PrefetchRow(s.destination, s.capacity, offset + std::size_t{f.fields} * w, w);
            std::memcpy(s.destination + offset, bytes + at, w);
            if (++f.line >= perField) {
                f.line = 0;
                f.field = (f.field + 1) % f.fields;
            }
        }
    }
    if (!ok) {
        ResetState(f);
        return false;
    }
    ++s.blocksDone;
    return true;
}

// ---- a model's frame read ----

bool FieldReadFor(std::uint16_t pid, std::uint32_t width, std::uint32_t height, bool twoBytesPerPixel, FieldRead* read)
{
    const FieldModel* m = FindModel(pid);
    if (!m || !read) return false;
    FieldRead r;
    r.kind = m->kind;
    if (m->kind == FieldGrabKind::Pal) {
        r.pal = *m->pal;
        r.palState.twoBytesPerPixel = twoBytesPerPixel ? 1 : 0;
        r.transferSize = r.pal.transferSize;
        r.transferCount = PalTransferCount(r.pal, twoBytesPerPixel);
        r.imageBytes = PalFrameBytes(r.pal, twoBytesPerPixel);
        *read = r;
        return true;
    }
    const SizedModel* sized = FindSized(pid);
    if (!sized) return false;
    const bool full = width == m->fullWidth;
    const SizedRead& d = full ? sized->full : sized->reduced;
    const std::uint32_t fields = static_cast<std::uint32_t>(m->fieldsFull);
    r.transferSize = d.transferSize;
    if (m->kind == FieldGrabKind::FirstRevision) {
        FieldLayout& l = r.layout;
        l.progressive = full ? 0 : 1;
        l.firstRow = full ? d.first : 0;
        l.row = l.firstRow;
        l.dropBytes = d.dropLines * d.lineBytes;
        l.imageLines = d.lines;
        l.transfersPerField = d.transfersPerField;
        l.lineBytes = d.lineBytes;
        l.rawLines = d.rawLines;
        l.fields = full ? fields : 1;
        r.transferCount = d.transferCount;
    } else {
        FieldState& f = r.state;
        f.progressive = full ? 0 : 1;
        f.lineBytes = d.lineBytes;
        f.lines = d.lines ? d.lines : height;
        f.fields = full ? fields : 1;
        f.firstField = full ? d.first : 0;
        f.field = f.firstField;
        r.transferCount =
            d.transferCount
                ? d.transferCount
                : static_cast<std::uint32_t>(static_cast<std::uint64_t>(f.lines) * f.lineBytes / d.transferSize + 1);
    }
    r.imageBytes = d.lineBytes * (d.lines ? d.lines : height);
    *read = r;
    return true;
}

bool GrabTransfer(FieldRead& read, GrabState& s, const std::uint8_t* bytes, std::uint32_t length)
{
    switch (read.kind) {
    case FieldGrabKind::Pal:
        return GrabInterlaced(read.pal, read.palState, s, bytes, length);
    case FieldGrabKind::FirstRevision:
        return GrabFirstRevision(read.layout, s, bytes, length);
    case FieldGrabKind::SecondRevision:
        return GrabSecondRevision(read.state, s, bytes, length);
    }
    return false;
}

void ResetFieldRead(FieldRead& read)
{
    read.palState.field = 1;
    read.palState.line = 0;
    ResetLayout(read.layout);
    ResetState(read.state);
}

int GetFieldFor(std::uint16_t pid, unsigned index)
{
    const FieldModel* m = FindModel(pid);
    if (!m) return 1;
    if (m->kind == FieldGrabKind::Pal) return m->fieldsFull;
    return index == 0 ? m->fieldsFull : 1;
}

// ---- the 2448-pixel read ----

std::uint32_t FastModeFrameBytes(std::uint32_t width)
{
    return width == 2448 ? kFastModeFullBytes : kFastModeReducedBytes;
}

namespace {
// Each row's source lies past everything already written, so rows copy front to back.
void MoveWindowRows(std::uint8_t* buffer)
{
    for (std::uint32_t i = 0; i < kFastModeWindowHeight; ++i)
        std::memcpy(buffer + std::size_t{i} * kFastModeWindowWidth,
                    buffer + kFastModeWindowOffset + std::size_t{i} * 2448, kFastModeWindowWidth);
}

// The same, a row in vector registers inline: a library call per 816-byte row of a window
// the caches hold cost about as much again as its bytes. One body for each register width.
static_assert(kFastModeWindowWidth % 16 == 0); // whole registers and a tail of 16-byte ones

// Registers of 16, 32 and 64 bytes; a build moves each as wide as its target allows.
typedef unsigned char Reg16 __attribute__((vector_size(16)));
typedef unsigned char Reg32 __attribute__((vector_size(32)));
typedef unsigned char Reg64 __attribute__((vector_size(64)));

// One register's bytes from `from` to `to`, neither aligned.
template <typename Reg> __attribute__((always_inline)) inline void CopyReg(std::uint8_t* to, const std::uint8_t* from)
{
    Reg r;
    __builtin_memcpy(&r, from, sizeof r);
    __builtin_memcpy(to, &r, sizeof r);
}

template <typename Reg> __attribute__((always_inline)) inline void MoveWindowRowsIn(std::uint8_t* buffer)
{
    for (std::uint32_t i = 0; i < kFastModeWindowHeight; ++i) {
        std::uint8_t* to = buffer + std::size_t{i} * kFastModeWindowWidth;
        const std::uint8_t* from = buffer + kFastModeWindowOffset + std::size_t{i} * 2448;
        std::size_t k = 0;
        // The window's rows lie 2448 bytes apart in the read: asked for two rows ahead, a read
        // the caches no longer hold arrives while this row is copied.
        if (i + 2 < kFastModeWindowHeight)
            for (std::size_t j = 0; j < kFastModeWindowWidth; j += 64)
                _mm_prefetch(reinterpret_cast<const char*>(from + 2 * 2448 + j), _MM_HINT_T0);
        for (; k + sizeof(Reg) <= kFastModeWindowWidth; k += sizeof(Reg)) CopyReg<Reg>(to + k, from + k);
        for (; k < kFastModeWindowWidth; k += sizeof(Reg16)) CopyReg<Reg16>(to + k, from + k);
    }
}

__attribute__((target("avx512f"))) void MoveWindowRows512(std::uint8_t* buffer) { MoveWindowRowsIn<Reg64>(buffer); }
__attribute__((target("avx2"))) void MoveWindowRows256(std::uint8_t* buffer) { MoveWindowRowsIn<Reg32>(buffer); }
void MoveWindowRows128(std::uint8_t* buffer) { MoveWindowRowsIn<Reg16>(buffer); }
} // namespace

bool MoveFastModeWindow(std::uint8_t* buffer, std::size_t capacity, int readResult, std::uint32_t width)
{
    constexpr std::size_t kLast =
        kFastModeWindowOffset + std::size_t{kFastModeWindowHeight - 1} * 2448 + kFastModeWindowWidth;
    if (readResult != 1 || width != kFastModeWindowWidth || !buffer || capacity < kLast) return false;
    static const bool wide = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
    const win::SimdCap& cap = win::ZarvixSimd();
    if (cap.Takes(win::SimdPath::Avx512, wide))
        MoveWindowRows512(buffer);
    else if (cap.Takes(win::SimdPath::Avx2, avx2))
        MoveWindowRows256(buffer);
    else if (cap.Takes(win::SimdPath::Sse4, true))
        MoveWindowRows128(buffer);
    else {
        cap.Took(win::SimdPath::Scalar);
        MoveWindowRows(buffer);
    }
    return true;
}

} // namespace ccd
