// The device information block: defect-pixel tables per resolution row (bzip2) and the
// 32-character device id.
#include <bzlib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "helper/DefectTables.h"

namespace {

std::uint32_t DtU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t DtU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool DtTwoDigits(const std::uint8_t* p, unsigned lo, unsigned hi)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    const unsigned v = (p[0] - '0') * 10u + (p[1] - '0');
    return v >= lo && v <= hi;
}

bool DtValidDeviceId(const std::uint8_t* id)
{
    if (id[31] != 0) return false;
    for (int i = 0; i < 2; ++i)
        if (id[i] < 'A' || id[i] > 'Z') return false;
    if (!DtTwoDigits(id + 2, 11, 38) || !DtTwoDigits(id + 4, 1, 12) || !DtTwoDigits(id + 6, 1, 31) ||
        !DtTwoDigits(id + 8, 0, 23) || !DtTwoDigits(id + 10, 0, 59) || !DtTwoDigits(id + 12, 0, 59))
        return false;
    for (int i = 14; i < 31; ++i) {
        const std::uint8_t c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

struct DtRow {
    std::vector<DefectPixelEntry> entries;
};

} // namespace

bool DefectPixelEntryLess(const DefectPixelEntry& a, const DefectPixelEntry& b)
{
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

std::atomic<long long> DefectTables::madeIdTimeForTesting{0};

DefectTables::DefectTables(std::uint32_t count) : rowCount(count)
{
    rows = count ? new DefectTableRow[count] : nullptr;
}

DefectTables::~DefectTables()
{
    Reset();
    delete[] rows;
}

void DefectTables::Reset()
{
    for (std::uint32_t i = 0; rows && i < rowCount; ++i) {
        delete[] rows[i].entries;
        rows[i] = DefectTableRow{};
    }
    selectedCount = 0;
    selected = nullptr;
}

void DefectTables::MakeDeviceId()
{
    std::time_t now = static_cast<std::time_t>(madeIdTimeForTesting.load());
    if (now == 0) now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "VQ%y%m%d%H%M%S", &local);
    // A random GUID-like tail; all zero when no random bytes can be had.
    std::uint8_t guid[9] = {};
    if (getrandom(guid, sizeof guid, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof guid))
        std::memset(guid, 0, sizeof guid);
    const std::uint32_t d1 = DtU32(guid);
    const std::uint16_t d2 = DtU16(guid + 4), d3 = DtU16(guid + 6);
    char text[48];
    std::snprintf(text, sizeof text, "%s%08X%04X%04X%1X", stamp, d1, d2, d3, guid[8] & 0xF);
    std::memset(deviceId, 0, sizeof deviceId);
    std::memcpy(deviceId, text, std::min<std::size_t>(std::strlen(text), 31));
    deviceIdValid = 1;
}

void DefectTables::Parse(const std::uint8_t* block, std::uint32_t length)
{
    Reset();
    if (!block || length < 9) return;
    const std::uint32_t L = DtU32(block);
    if (L < 9 || block[4] != '2') return;
    if (static_cast<std::uint64_t>(L) + 32 <= length) {
        if (DtValidDeviceId(block + L)) {
            std::memcpy(deviceId, block + L, 32);
            deviceIdValid = 1;
        } else {
            MakeDeviceId();
        }
    }
    if (!Decode(block, L, length)) {
        Reset();
        return;
    }
    for (std::uint32_t i = 0; i < rowCount; ++i)
        if (rows[i].count > 0 && rows[i].entries)
            std::sort(rows[i].entries, rows[i].entries + rows[i].count, DefectPixelEntryLess);
}

bool DefectTables::Decode(const std::uint8_t* block, std::uint32_t L, std::uint32_t length)
{
    if (!block || L < 9 || L > length || length < 9) return false;
    const std::uint64_t U = DtU32(block + 5);
    if (U > 16ull * length || U < 3) return false;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(U));
    unsigned int produced = static_cast<unsigned int>(U);
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(data.data()), &produced,
                                              const_cast<char*>(reinterpret_cast<const char*>(block + 9)), L - 9, 0, 0);
    if (rc != BZ_OK || produced != U) return false;
    if (data[0] != '2' || DtU16(data.data() + 1) != rowCount) return false;
    std::vector<DtRow> decoded(rowCount);
    std::size_t pos = 3;
    const std::size_t size = data.size();
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        if (size - pos < 4) return false;
        const std::uint32_t n = DtU32(data.data() + pos);
        pos += 4;
        if (n > 2047) return false;
        auto& entries = decoded[r].entries;
        entries.assign(n, DefectPixelEntry{0, 0, 0});
        std::uint32_t filled = 0;
        while (filled < n) {
            if (size - pos < 4) return false;
            const unsigned X = data[pos], Y = data[pos + 1];
            const std::uint32_t m = DtU16(data.data() + pos + 2);
            pos += 4;
            if (m > n - filled) return false;
            if (size - pos < 2ull * m) return false;
            const std::uint8_t* ylow = data.data() + pos;
            const std::uint8_t* xlow = ylow + m;
            for (std::uint32_t k = 0; k < m; ++k) {
                entries[filled + k].x = static_cast<std::int32_t>(X * 255 + xlow[k]);
                entries[filled + k].y = static_cast<std::int32_t>(Y * 255 + ylow[k]);
            }
            pos += 2ull * m;
            filled += m;
        }
    }
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const auto& e = decoded[r].entries;
        auto* list = new (std::nothrow) DefectPixelEntry[e.size() ? e.size() : 1];
        if (!list) return false;
        std::copy(e.begin(), e.end(), list);
        rows[r].entries = list;
        rows[r].count = static_cast<std::int32_t>(e.size());
        rows[r].prepared = 0;
    }
    return true;
}

void DefectTables::PrepareRow(std::uint32_t row, std::int32_t width, std::int32_t height)
{
    if (!rows || row >= rowCount) return;
    DefectTableRow& r = rows[row];
    if (r.prepared) return;
    r.prepared = 1;
    for (std::int32_t i = 0; r.entries && i < r.count; ++i) {
        DefectPixelEntry& e = r.entries[i];
        e.usable = 1;
        if (e.x < 0 || e.x >= width - 1) e.x = 0;
        if (e.x < 2 || e.x >= width - 2) e.usable = 0;
        if (e.y < 0 || e.y >= height - 1) e.y = 0;
        if (e.y < 2 || e.y >= height - 2) e.usable = 0;
    }
}

void DefectTables::Select(std::uint32_t row, std::int32_t width, std::int32_t height)
{
    selectedCount = 0;
    selected = nullptr;
    if (!rows || row >= rowCount) return;
    PrepareRow(row, width, height);
    selectedCount = rows[row].count;
    selected = rows[row].entries;
}
