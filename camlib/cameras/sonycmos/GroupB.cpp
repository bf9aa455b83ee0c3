/*
 * Keeps a constant table of camera models and finds where a registry disagrees with it. A model is
 * found by scanning the table for either of its two product ids. The check walks the same table,
 * asks the caller's lookup for the row of each nonzero id, and hands model and row to a
 * field-by-field comparison that appends one text line per difference to a shared list. Nothing
 * here changes after start-up, so the functions can be called in any order.
 */
#include "sonycmos/GroupB.h"

#include <cmath>
#include <cstdio>

#include "zarvix_model_rules.h"

namespace sonycmos {

namespace {

// clang-format off
// (The 1920 x 1200 pair 0xE317/0xE217 in the registry's row order.)
constexpr GroupBModel kGroupB[] = {
    {GroupBFamily::FpgaPort, 0x119C, 0x119D, true, {{1920, 1200}}, 1, 5.86f, {8, 12}, 2, 0, 1, 0x1081492259ull, 0},
    {GroupBFamily::FpgaPort, 0x11C2, 0x11C3, false, {{1920, 1200}, {960, 600}}, 2, 3.75f, {8, 12}, 2, 0, 1, 0x81492249ull, 0},
    {GroupBFamily::FpgaPort, 0x1009, 0x100E, false, {{1920, 1200}}, 1, 5.86f, {8, 12}, 2, 0, 1, 0x1081492249ull, 0},
    {GroupBFamily::SonyI2c, 0x10F6, 0x10F7, true, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 1, 0x81494259ull, 0},
    {GroupBFamily::SonyI2c, 0x11C6, 0x11C7, false, {{3704, 2778}, {4096, 2160}, {2048, 1080}, {1360, 720}}, 4, 4.63f, {8, 14}, 2, 4, 1, 0x87694649ull, 0},
    {GroupBFamily::SonyI2c, 0x121E, 0x121F, false, {{4128, 2808}, {4096, 2160}, {2048, 1080}, {1360, 720}}, 4, 4.63f, {8, 14}, 2, 4, 1, 0x87694649ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1104, 0x1105, true, {{4640, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x81492251ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1184, 0x1185, true, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x81692259ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1215, 0x1216, true, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 2, 0x83692259ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1102, 0x1103, false, {{4640, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x81492241ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1182, 0x1183, false, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x81692249ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1213, 0x1214, false, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 2, 0x83692249ull, 0},
    {GroupBFamily::FpgaPort, 0x11A0, 0x11A1, true, {{5440, 3648}, {4080, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 2, 4, 2, 0x81492659ull, 0},
    {GroupBFamily::FpgaPort, 0x11EC, 0x11ED, true, {{5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 3, 4, 2, 0x83492659ull, 0},
    {GroupBFamily::FpgaPort, 0x1112, 0x1113, false, {{5440, 3648}, {2736, 1824}, {1824, 1216}}, 3, 2.40f, {8, 12}, 2, 3, 1, 0x81492241ull, 0},
    {GroupBFamily::FpgaPort, 0x11A2, 0x11A3, false, {{5440, 3648}, {4080, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 2, 4, 2, 0x81492649ull, 0},
    {GroupBFamily::FpgaPort, 0x11E6, 0x11E7, false, {{5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 3, 4, 2, 0x83492649ull, 0},
    {GroupBFamily::SonyI2c, 0x115A, 0x115B, false, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 0, 0x81484249ull, 0},
    {GroupBFamily::SonyI2c, 0x11CA, 0x11CB, false, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 0, 0x81484649ull, 0},
    {GroupBFamily::SonyI2c, 0x115C, 0x115D, true, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 0, 0x81484259ull, 0},
    {GroupBFamily::SonyI2c, 0x11CC, 0x11CD, true, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 0, 0x81484659ull, 0},
    {GroupBFamily::SonyI2c, 0x1162, 0x1163, false, {{1280, 960}, {640, 480}}, 2, 3.75f, {8, 12}, 2, 0, 0, 0x85482669ull, 0},
    {GroupBFamily::SonyI2c, 0x1176, 0x1177, false, {{720, 540}}, 1, 6.90f, {8, 12}, 2, 0, 0, 0x81482649ull, 0},
    {GroupBFamily::SonyI2c, 0x1178, 0x1179, true, {{720, 540}}, 1, 6.90f, {8, 12}, 2, 0, 0, 0x81482659ull, 0},
    {GroupBFamily::SonyI2c, 0x115E, 0x115F, false, {{1920, 1080}}, 1, 2.90f, {8, 12}, 2, 0, 0, 0x85482649ull, 0},
    {GroupBFamily::SonyI2c, 0x1160, 0x1161, true, {{1920, 1080}}, 1, 2.90f, {8, 12}, 2, 0, 0, 0x85482659ull, 0},
    {GroupBFamily::SonyI2c, 0x117A, 0x117B, false, {{1920, 1080}}, 1, 3.75f, {8, 12}, 2, 0, 0, 0x85482649ull, 0},
    {GroupBFamily::SonyI2c, 0x10C1, 0x10CE, false, {{1280, 960}, {640, 480}}, 2, 3.75f, {8, 12}, 2, 0, 0, 0x81002069ull, 0},
    {GroupBFamily::FpgaPort, 0x120B, 0x120C, true, {{1440, 1080}, {720, 540}}, 2, 3.45f, {8, 12}, 2, 0, 0, 0x81182459ull, 4},
    {GroupBFamily::Fx2Sony, 0x10C7, 0x10D4, false, {{2048, 1536}, {1920, 1080}}, 2, 2.50f, {8, 14}, 2, 0, 0, 0x1081004041ull, 0},
    {GroupBFamily::FpgaPort, 0x1156, 0x1157, false, {{1920, 1200}, {960, 600}}, 2, 3.75f, {8, 12}, 2, 2, 1, 0x81012041ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1158, 0x1159, false, {{4640, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 12}, 2, 3, 1, 0x81012041ull, 0},
    {GroupBFamily::FpgaPort, 0x124F, 0x1250, true, {{1600, 1100}}, 1, 9.00f, {8, 12}, 2, 0, 1, 0x876B24D9ull, 0},
    {GroupBFamily::FpgaPort, 0x124B, 0x124C, false, {{1600, 1100}}, 1, 9.00f, {8, 12}, 2, 0, 1, 0x876B24C9ull, 0},
    {GroupBFamily::FpgaPort, 0x1247, 0x1248, true, {{3200, 2200}, {1600, 1100}}, 2, 4.50f, {8, 12}, 2, 0, 1, 0x876B24D9ull, 0},
    {GroupBFamily::FpgaPort, 0x1243, 0x1244, false, {{3200, 2200}, {1600, 1100}}, 2, 4.50f, {8, 12}, 2, 0, 1, 0x876B24C9ull, 0},
    {GroupBFamily::SonyI2c, 0x11FF, 0x1200, false, {{3704, 2778}, {4096, 2160}, {2048, 1080}, {1360, 720}}, 4, 4.63f, {8, 14}, 2, 4, 1, 0x876B44C9ull, 0},
    {GroupBFamily::SonyI2c, 0x121C, 0x121D, false, {{4128, 2808}, {4096, 2160}, {2048, 1080}, {1360, 720}}, 4, 4.63f, {8, 14}, 2, 4, 1, 0x876B44C9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1064, 0x1068, true, {{4632, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x810B24D9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x11F4, 0x11F5, true, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x836B24D9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1063, 0x1067, false, {{4632, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 12}, 2, 0, 1, 0x810B24C9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x11F0, 0x11F1, false, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 2, 0, 1, 0x812B24C9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x11F2, 0x11F3, false, {{4640, 3506}, {2304, 1750}, {1536, 1160}}, 3, 3.80f, {8, 12}, 3, 0, 1, 0x836B24C9ull, 0},
    {GroupBFamily::FpgaPort, 0x11EE, 0x11EF, true, {{5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 3, 0, 1, 0x836B24D9ull, 0},
    {GroupBFamily::FpgaPort, 0x1116, 0x1117, false, {{5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}}, 4, 2.40f, {8, 12}, 3, 0, 1, 0x836B24C9ull, 0},
    {GroupBFamily::PanasonicSpi, 0x107D, 0x107F, true, {{4648, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 10}, 2, 3, 0, 0x81001051ull, 0},
    {GroupBFamily::PanasonicSpi, 0x1168, 0x1169, true, {{4640, 3506}, {3840, 2160}, {2304, 1750}, {1920, 1080}, {1536, 1168}}, 5, 3.80f, {8, 12}, 3, 5, 0, 0x81002059ull, 0},
    {GroupBFamily::PanasonicSpi, 0x11C8, 0x11C9, false, {{4640, 3506}, {3840, 2160}, {2304, 1750}, {1920, 1080}, {1536, 1168}}, 5, 3.80f, {8, 12}, 3, 5, 0, 0x81002049ull, 0},
    {GroupBFamily::Fx2Sony, 0x3731, 0x4731, false, {{2048, 1536}, {1024, 768}}, 2, 2.50f, {8, 12}, 2, 2, 0, 0x81002041ull, 0},
    {GroupBFamily::SonyI2c, 0x1007, 0x100C, false, {{1280, 960}, {640, 480}}, 2, 3.75f, {8, 12}, 2, 0, 1, 0x85492269ull, 0},
    {GroupBFamily::FpgaPort, 0x100A, 0x100F, true, {{1920, 1200}}, 1, 5.86f, {8, 12}, 2, 0, 1, 0x1081492259ull, 0},
    {GroupBFamily::FpgaPort, 0xE317, 0xE217, false, {{1920, 1200}, {960, 600}}, 2, 3.75f, {8, 12}, 2, 0, 1, 0x81492241ull, 0},
    {GroupBFamily::FpgaPort, 0x1008, 0x100D, false, {{1920, 1200}}, 1, 5.86f, {8, 12}, 2, 0, 1, 0x1081492241ull, 0},
    {GroupBFamily::SonyI2c, 0x100B, 0x1010, false, {{3040, 2048}, {1520, 1024}}, 2, 2.40f, {8, 14}, 2, 0, 1, 0x81494249ull, 0},
    {GroupBFamily::Fx2Sony, 0xC312, 0xD312, false, {{2048, 1536}, {1024, 768}}, 2, 2.50f, {8}, 2, 2, 0, 0x81000041ull, 0},
    {GroupBFamily::Fx2Sony, 0xF312, 0, false, {{2048, 1536}, {1024, 768}, {684, 512}}, 3, 2.50f, {8}, 2, 3, 0, 0x81000001ull, 0},
    {GroupBFamily::Fx2Sony, 0x3314, 0x4314, false, {{2048, 1536}, {1024, 768}}, 2, 2.50f, {8}, 2, 2, 0, 0x81000041ull, 0},
    {GroupBFamily::PanasonicSpi, 0x3016, 0x4016, false, {{4632, 3488}, {2320, 1740}, {1536, 1160}}, 3, 1.34f, {8, 12}, 2, 3, 0, 0x81002041ull, 0},
    {GroupBFamily::PanasonicSpi, 0x107C, 0x107E, false, {{4648, 3506}, {2304, 1750}, {1536, 1168}}, 3, 3.80f, {8, 10}, 2, 3, 0, 0x81001041ull, 0},
};
// clang-format on

std::uint64_t RawFlag(std::uint8_t bits)
{
    // A width outside these four gives 0, and no flags word has a bit in common with 0. CheckRow
    // would therefore report such a width as a difference on each row of the model, so a new width
    // in the table needs its own case here.
    switch (bits) {
    case 8:
        return FLAG_RAW8;
    case 10:
        return FLAG_RAW10;
    case 12:
        return FLAG_RAW12;
    case 14:
        return FLAG_RAW14;
    default:
        return 0;
    }
}

// Gives the id as it starts each message: upper-case hex, padded with zeros to four digits, so
// 0x119C becomes "119C" and 0x00A1 would become "00A1".
std::string Pid(std::uint16_t pid)
{
    // A 16-bit id needs at most four digits and the terminating zero, so eight bytes leave room to
    // spare, and snprintf is held to the size in any case.
    char s[8];
    std::snprintf(s, sizeof s, "%04X", pid);
    return s;
}

// Compares one registry row with its model and does not stop at the first difference, so a row
// that is wrong in three fields gives three messages. Both rows of a model are held to the same
// values; only the expected flags depend on whether this is the first row.
void CheckRow(const GroupBModel& m, std::uint16_t pid, bool first, const ModelRecord& r, std::vector<std::string>& out)
{
    // Each message starts with the id of the row under test, not the model's first id, so the two
    // rows of one model can be told apart in the list.
    auto fail = [&](const std::string& what) { out.push_back(Pid(pid) + ": " + what); };
    // The table stores only the first row's flags. The value expected for this row is derived from
    // them with first telling which of the two rows it is, and it must match in full: a single
    // extra or absent bit is reported.
    const std::uint64_t flags = modelflags::DeriveRowFlags(m.flags, first);
    if (r.flags != flags) fail("flags");
    // This test and the raw-width test below read the row's own flags and compare them with
    // separate table fields. They can thus fail even when the flags comparison passes, which shows
    // that a table entry contradicts its own flags value.
    if (((r.flags & FLAG_MONO) != 0) != m.mono) fail("colour");
    // An entry with one raw width, such as {8} for 0xC312, has 0 in the second place. The zero is
    // skipped, since RawFlag(0) is 0 and would otherwise be reported as a difference.
    for (std::uint8_t bits : m.rawBits)
        if (bits && !(r.flags & RawFlag(bits))) fail("raw " + std::to_string(bits));
    if (r.maxSpeed != m.maxSpeed) fail("speed");
    // The count is compared apart from the sizes. If the row lists more resolutions than the
    // model, the extra ones show up only through this message, because the loop at the end runs to
    // the model's count.
    if (r.previewCount != m.resolutionCount) fail("resolution count");
    if (r.stillCount != m.stillCount) fail("still count");
    if (r.maxFanSpeed != m.maxFan) fail("fan");
    if (r.ioCount != m.ioCount) fail("I/O count");
    // Both sides are rounded to whole hundredths before the comparison, so float noise in a value
    // like 5.86 does not count as a difference, while 3.75 against 3.76 compares 375 with 376 and
    // fails. The two axes share one message, as the table has a single size for both.
    if (std::lround(r.pixelSizeX * 100.0f) != std::lround(m.pixelSize * 100.0f) ||
        std::lround(r.pixelSizeY * 100.0f) != std::lround(m.pixelSize * 100.0f))
        fail("pixel size");
    // The second bound keeps k within the registry's resolution limit even if a table entry
    // claimed a larger count. Order matters: the same sizes in another order are reported, with k
    // counted from 0.
    for (std::uint32_t k = 0; k < m.resolutionCount && k < ZARVIX_MAX_RESOLUTIONS; ++k)
        if (r.resolutions[k].width != m.resolutions[k][0] || r.resolutions[k].height != m.resolutions[k][1])
            fail("resolution " + std::to_string(k));
}

} // namespace

// The span and the pointers from FindGroupBModel refer to the constant table itself, so they stay
// valid for the whole run and the caller frees nothing.
std::span<const GroupBModel> GroupBIndex() { return kGroupB; }

// Either id leads to the same entry: 0x119C and 0x119D both return the first one. The scan ends at
// the first match, so an id must not appear in two entries.
const GroupBModel* FindGroupBModel(std::uint16_t pid)
{
    // The test for zero is needed because 0xF312 has 0 as its second id; without it, a search for
    // id 0 would return that model instead of null.
    for (const GroupBModel& m : kGroupB)
        if (pid != 0 && (m.firstPid == pid || m.secondPid == pid)) return &m;
    return nullptr;
}

// The comparison runs from the table to the registry only, so a registry row whose id is in no
// entry goes unnoticed. The lookup must hold a callable, since calling an empty std::function
// throws.
std::vector<std::string> CheckGroupBIndex(const std::function<const ModelRecord*(std::uint16_t pid)>& lookup)
{
    std::vector<std::string> out;
    for (const GroupBModel& m : kGroupB)
        for (std::uint16_t pid : {m.firstPid, m.secondPid}) {
            // Zero marks a model with a single row, so it is not looked up and not reported as
            // absent.
            if (pid == 0) continue;
            // A null answer adds one message and the walk goes on with the next id, so a single
            // run lists all absent rows along with the differing ones.
            const ModelRecord* r = lookup(pid);
            if (!r)
                out.push_back(Pid(pid) + ": no row");
            else
                CheckRow(m, pid, pid == m.firstPid, *r, out);
        }
    return out;
}

} // namespace sonycmos
