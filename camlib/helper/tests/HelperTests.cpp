/*
 * Drives the pipeline helper through TestModel and checks both its state and the hardware calls it
 * makes. A test fills a ModelSpec, builds the model, which loads stored parameters and sets up the
 * pipeline, then feeds it frames, read results or an information block and calls the helper. Order
 * matters: registry values have to be written before the model is built, and infoBlock has to be
 * filled before OpenDevice. The persistence tests share the current user's registry and keep apart
 * by using numbered paths. Builder functions at the top produce information blocks, including
 * deliberately damaged ones.
 */
#include <gtest/gtest.h>

#include <bzlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "HelperTestModel.h"
#include "services/LibraryEntry.h"
#include "zarvix.h"

using namespace helpertest;

namespace {

// One run of defect pixels sharing the high parts X and Y. A coordinate is 255 times the high part
// plus the low byte: X = 1 with a low byte of 5 gives x = 260.
struct DefectRun {
    std::uint8_t X, Y;
    std::vector<std::uint8_t> ylow, xlow;
};

// Appends the lowest byte first: 0x00000102 becomes 02 01 00 00.
void PutU32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Writes the character '2', a 16-bit table count, and for each table a 32-bit entry count followed
// by its runs. A run is X, Y, a 16-bit length, the y bytes and then the x bytes. Both countField
// and n are taken as given and not computed from the runs, so a test can make them disagree with
// the data.
std::vector<std::uint8_t> DefectData(const std::vector<std::pair<std::uint32_t, std::vector<DefectRun>>>& tables,
                                     std::uint16_t countField)
{
    std::vector<std::uint8_t> d{'2', static_cast<std::uint8_t>(countField), static_cast<std::uint8_t>(countField >> 8)};
    for (const auto& [n, runs] : tables) {
        PutU32(d, n);
        for (const DefectRun& r : runs) {
            d.push_back(r.X);
            d.push_back(r.Y);
            // The length is taken from ylow alone, so a well-formed run needs xlow to have the
            // same size.
            d.push_back(static_cast<std::uint8_t>(r.ylow.size()));
            d.push_back(static_cast<std::uint8_t>(r.ylow.size() >> 8));
            d.insert(d.end(), r.ylow.begin(), r.ylow.end());
            d.insert(d.end(), r.xlow.begin(), r.xlow.end());
        }
    }
    return d;
}

// 31 characters and the terminator make the 32 bytes that InfoBlock appends. Characters 2 to 13
// are a date and time, here 240102131415.
const char kGoodId[] = "AB2401021314151234567890ABCDEF0";

// Layout: a 32-bit length L, '2', the 32-bit unpacked size U, the bzip2 stream and the 32-byte id.
// L counts the 9 bytes in front of the stream plus the stream, so it is also the offset of the id.
// A null id leaves the id out.
std::vector<std::uint8_t> InfoBlock(const std::vector<std::uint8_t>& data, const char* id = kGoodId, int cut = 0)
{
    std::vector<char> packed(data.size() * 2 + 600);
    unsigned int packedSize = static_cast<unsigned int>(packed.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize,
                                       const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       static_cast<unsigned int>(data.size()), 9, 0, 0),
              BZ_OK);
    // The cut is made before L is written, so L matches the shortened stream and the id is still
    // found behind it.
    packedSize -= static_cast<unsigned int>(cut);
    std::vector<std::uint8_t> block;
    PutU32(block, 9 + packedSize);
    block.push_back('2');
    PutU32(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), packed.begin(), packed.begin() + packedSize);
    if (id) block.insert(block.end(), id, id + 32);
    return block;
}

// Uses find because the map is const here, and operator[] would add an entry for a name that was
// never called.
int CountCalls(const TestModel& m, const char* name)
{
    auto it = m.calls.find(name);
    return it == m.calls.end() ? 0 : it->second;
}

// The counter keeps paths apart within one run even when parent and name repeat. The parent key is
// a parameter because loading treats sets stored under "capi" differently.
std::string UniquePath(const char* parent, const char* name)
{
    static int counter = 0;
    return std::string("Software\\Brennomar\\") + parent + "\\" + name + std::to_string(++counter);
}

bool ValueExists(const std::string& path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    // With no data buffer the query only reports type and size, which is enough to tell whether
    // the value is there.
    const bool found = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

void WriteDword(const std::string& path, const char* name, std::uint32_t value)
{
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the calling test. It also requires the function
    // to return void.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

} // namespace

// ---- defect tables and information block ----

TEST(DefectTables, RunsDecodeSortAndPrepare)
{
    ModelSpec s;
    s.rows = 2;
    s.width = 640;
    s.height = 480;
    TestModel m(s);
    // Row 0 takes one run of 2 entries. Row 1 is split over runs of 3 and 2 entries that together
    // make up its n of 5, and they are given out of order.
    const auto data = DefectData({{2, {DefectRun{1, 0, {3, 4}, {5, 6}}}},
                                  {5, {DefectRun{0, 0, {5, 7, 5}, {10, 3, 2}}, DefectRun{0, 0, {9, 20}, {1, 188}}}}},
                                 2);
    m.infoBlock = InfoBlock(data);
    m.OpenDevice();
    ASSERT_EQ(m.Defects().rows[0].count, 2);
    EXPECT_EQ(m.Defects().rows[0].entries[0].x, 260);
    EXPECT_EQ(m.Defects().rows[0].entries[0].y, 3);
    EXPECT_EQ(m.Defects().rows[0].entries[1].x, 261);
    EXPECT_EQ(m.Defects().rows[0].entries[1].y, 4);
    ASSERT_EQ(m.Defects().rows[1].count, 5);
    // The order is by y first and then by x, so (2, 5) comes before (10, 5) although it was stored
    // after both (10, 5) and (3, 7).
    const int expect[5][2] = {{2, 5}, {10, 5}, {3, 7}, {1, 9}, {188, 20}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.Defects().rows[1].entries[i].x, expect[i][0]);
        EXPECT_EQ(m.Defects().rows[1].entries[i].y, expect[i][1]);
    }
    char serial[32];
    EXPECT_EQ(m.get_SerialNumber(serial), S_OK);
    EXPECT_STREQ(serial, kGoodId);
    // Opening again reads nothing again.
    m.open = false;
    m.OpenDevice();
    EXPECT_EQ(CountCalls(m, "ReadInfoBlock"), 1);

    // x = 1 on a 640-wide row stays but is not repaired; x = 700 becomes 0.
    m.Defects().rows[1].entries[3].x = 700;
    // PrepareRow can be run again on a loaded row. Entry 3 now lies beyond the width of 640, while
    // entry 0 with x = 2 is just far enough from the left edge to remain usable.
    m.Defects().PrepareRow(1, 640, 480);
    EXPECT_EQ(m.Defects().rows[1].entries[3].x, 0);
    EXPECT_EQ(m.Defects().rows[1].entries[3].usable, 0);
    EXPECT_EQ(m.Defects().rows[1].entries[0].usable, 1);
    m.Defects().rows[0].entries[0].x = 1;
    m.Defects().PrepareRow(0, 640, 480);
    EXPECT_EQ(m.Defects().rows[0].entries[0].x, 1);
    EXPECT_EQ(m.Defects().rows[0].entries[0].usable, 0);
}

// Each block has a single defect. A count of -1 means that no table was loaded, unlike 0, which is
// a loaded table without entries. The id is judged separately and is still taken wherever it can
// be located.
TEST(DefectTables, BadBlocksLoadNothing)
{
    ModelSpec s;
    s.rows = 1;
    const auto good = DefectData({{2, {DefectRun{0, 0, {5, 6}, {5, 6}}}}}, 1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        bool idTaken;
    };
    std::vector<Case> cases;
    cases.push_back({"table count", InfoBlock(DefectData({{2, {DefectRun{0, 0, {5, 6}, {5, 6}}}}}, 2)), true});
    cases.push_back({"n above 2047", InfoBlock(DefectData({{2048, {}}}, 1)), true});
    // The run brings 2 entries where n allows 1; the next case is the opposite, with data ending
    // after 2 of 3 entries.
    cases.push_back({"runs past n", InfoBlock(DefectData({{1, {DefectRun{0, 0, {5, 6}, {5, 6}}}}}, 1)), true});
    cases.push_back({"data end before n", InfoBlock(DefectData({{3, {DefectRun{0, 0, {5, 6}, {5, 6}}}}}, 1)), true});
    cases.push_back({"truncated stream", InfoBlock(good, kGoodId, 5), true});
    auto longL = InfoBlock(good, nullptr);
    // Only the low byte of L is changed, which works while the block is shorter than 216 bytes.
    // Without an id, L equals the block size, so this points 40 bytes past the end.
    longL[0] = static_cast<std::uint8_t>(longL.size() + 40); // L beyond the block
    cases.push_back({"L past the length", longL, false});
    auto huge = InfoBlock(good);
    // U occupies bytes 5 to 8, lowest first, so this makes it 0x00FFFFFF, or 16777215. L is
    // untouched, which is why the id is still found.
    huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0xFF; // U above 16 x length
    cases.push_back({"U too large", huge, true});
    for (const Case& c : cases) {
        TestModel m(s);
        m.infoBlock = c.block;
        m.OpenDevice();
        EXPECT_EQ(m.Defects().rows[0].count, -1) << c.what;
        EXPECT_EQ(m.Defects().rows[0].entries, nullptr) << c.what;
        EXPECT_EQ(m.Defects().deviceIdValid, c.idTaken ? 1 : 0) << c.what;
        // The same block in a buffer of its own size: nothing is read past it.
        const std::vector<std::uint8_t> exact(c.block);
        m.Defects().Parse(exact.data(), static_cast<std::uint32_t>(exact.size()));
        EXPECT_EQ(m.Defects().rows[0].count, -1) << c.what;
    }
}

TEST(DefectTables, AnInvalidIdIsMadeFromTheLocalTime)
{
    ModelSpec s;
    TestModel m(s);
    const std::time_t when = 1700000000;
    // The made id takes its time from this static during OpenDevice, so it is set before that
    // call. It is shared by the whole process and put back to 0 right after, so that later tests
    // do not inherit it.
    DefectTables::madeIdTimeForTesting = when;
    char bad[32];
    std::memcpy(bad, kGoodId, 32);
    bad[4] = '1', bad[5] = '3'; // month 13
    m.infoBlock = InfoBlock(DefectData({{0, {}}}, 1), bad);
    m.OpenDevice();
    DefectTables::madeIdTimeForTesting = 0;
    char serial[32];
    ASSERT_EQ(m.get_SerialNumber(serial), S_OK);
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[16];
    // The expected stamp goes through the same local time conversion, so the test does not depend
    // on the time zone. "VQ" and 12 digits are 14 characters.
    std::strftime(stamp, sizeof stamp, "VQ%y%m%d%H%M%S", &local);
    EXPECT_EQ(std::string(serial, 14), stamp);
    EXPECT_EQ(std::strlen(serial), 31u);
    EXPECT_EQ(m.Defects().rows[0].count, 0); // the tables are independent of the id
}

TEST(DefectTables, SkipModeSelectsTheSkippedRow)
{
    ModelSpec s;
    s.flags |= Bit(5);
    s.rows = 5;
    TestModel m(s);
    std::vector<std::pair<std::uint32_t, std::vector<DefectRun>>> tables;
    // Each row holds one pixel whose x is 10 plus the row number, so the x of the selected entry
    // tells which row was chosen.
    for (int r = 0; r < 5; ++r) tables.push_back({1, {DefectRun{0, 0, {10}, {static_cast<std::uint8_t>(10 + r)}}}});
    m.infoBlock = InfoBlock(DefectData(tables, 5));
    m.OpenDevice();
    m.resolutionIndex = 2;
    m.skipMode = 1;
    m.SelectResolutionRow();
    ASSERT_EQ(m.Defects().selectedCount, 1);
    // 14 is row 4: with skipMode set, resolution 2 does not use row 2. Resolution 0 below stays on
    // row 0 although skipMode is still 1.
    EXPECT_EQ(m.Defects().selected[0].x, 14);
    m.resolutionIndex = 0;
    m.SelectResolutionRow();
    EXPECT_EQ(m.Defects().selected[0].x, 10);
}

// ---- grab step ----

struct GrabFixture : ::testing::Test {
    // Room for two bytes a pixel, 6144, plus 256 spare, so the fixture also serves the two-byte
    // formats.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 48 * 2 + 256);
    FrameNode node;
    void SetUp() override { node.buffer = node.data = buffer.data(); }
};

TEST_F(GrabFixture, FailedReadsPassThroughUntouched)
{
    TestModel m(ModelSpec{});
    m.Defects().selectedCount = 0;
    // Auto exposure is on, so an unchanged frame counter shows that the step stopped at the failed
    // read.
    m.ActiveContext()->settings.aeEnable = 1;
    for (std::int32_t r : {0, -1, -2, -4}) {
        m.readResults = {r};
        const auto frames = m.ActiveContext()->aeFrameCounter;
        EXPECT_EQ(m.GrabStep(&node, nullptr), r);
        EXPECT_EQ(m.ActiveContext()->aeFrameCounter, frames);
    }
}

TEST_F(GrabFixture, TriggerModeRepairsButSkipsAutoExposure)
{
    TestModel m(ModelSpec{});
    // The third value marks the entry as usable. The pixel at (10, 10) is byte 10 x 64 + 10 = 650
    // of the frame, a 250 among 50s, and repair brings it back to 50.
    DefectPixelEntry e[1] = {{10, 10, 1}};
    m.Defects().selectedCount = 1;
    m.Defects().selected = e;
    m.frameTemplate.assign(64 * 48, 50);
    m.frameTemplate[10 * 64 + 10] = 250;
    m.ActiveContext()->settings.aeEnable = 1;
    m.trigger = 1;
    ASSERT_EQ(m.GrabStep(&node, nullptr), 1);
    EXPECT_EQ(node.data[10 * 64 + 10], 50);
    EXPECT_EQ(m.ActiveContext()->aeFrameCounter, 0u);
    // The same frame without a trigger now counts, which shows that the trigger alone held auto
    // exposure back.
    m.trigger = 0;
    m.GrabStep(&node, nullptr);
    EXPECT_EQ(m.ActiveContext()->aeFrameCounter, 1u);
}

TEST_F(GrabFixture, RegionsFlipOnlyForAutoExposure)
{
    TestModel m(ModelSpec{});
    m.ActiveContext()->settings.aeEnable = 1;
    // A region requested but nothing read for it: the whole frame.
    m.pendingRoi = RoiRect{0, 0, 32, 24};
    m.GrabStep(&node, nullptr);
    EXPECT_FALSE(m.lastReadHadRect);
    // A region read: the read gets it as it is; the AE window has to lie inside the flipped one.
    m.pendingWindow = RoiRect{0, 0, 64, 30};
    m.ActiveContext()->aeRect = RECT{10, 20, 20, 28}; // inside 0..30 flipped to 18..48, not inside 0..30
    m.upsideDown = true;
    const auto before = m.ActiveContext()->aeFrameCounter;
    m.GrabStep(&node, nullptr);
    EXPECT_TRUE(m.lastReadHadRect);
    EXPECT_EQ(m.ActiveContext()->aeFrameCounter, before + 1);
    // Rows 2 to 8 do lie inside the unflipped 0 to 30 but not inside the flipped 18 to 48 (48 - 30
    // = 18), so this is the case that depends on the flip.
    m.ActiveContext()->aeRect = RECT{10, 2, 20, 8}; // outside the flipped region: no step
    m.GrabStep(&node, nullptr);
    EXPECT_EQ(m.ActiveContext()->aeFrameCounter, before + 1);
}

TEST_F(GrabFixture, SettlingWithoutChangeMakesNoHardwareCall)
{
    TestModel m(ModelSpec{});
    m.SetAutoExpoEnable(1);
    PLContext* c = m.ActiveContext();
    // Scene 2.0 x 60 ms at gain 100 gives 120, the auto exposure target.
    m.scene = 120.0 / 60.0;
    m.SetExpoTime(60000); // level 120: on target
    // Cleared after the set-up calls, so anything recorded later comes from the grab step.
    m.exposuresSent.clear();
    m.gainsSent.clear();
    c->aeStatus = 1;
    // The counter has to remain at 2 while the status drops from 1 to 0: settling on target ends
    // the adjustment without counting a further frame.
    c->aeFrameCounter = 2;
    ASSERT_EQ(m.GrabStep(&node, nullptr), 1);
    EXPECT_EQ(c->aeStatus, 0);
    EXPECT_EQ(c->aeFrameCounter, 2u);
    EXPECT_TRUE(m.exposuresSent.empty());
    EXPECT_TRUE(m.gainsSent.empty());
}

TEST_F(GrabFixture, AutoExposureConvergesThroughTheModel)
{
    DefectTables::madeIdTimeForTesting = 0;
    TestModel m(ModelSpec{});
    m.SetAutoExpoEnable(1);
    m.put_HZ(1);
    // At gain 100 the target of 120 needs 0.5 x 240 ms, which is itself a multiple of 10 ms, so
    // the level and the exposure step can both be met.
    m.scene = 0.5;
    // Each step reads a frame made with the exposure and gain of the step before, so the loop
    // needs many rounds to come to rest.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(m.GrabStep(&node, nullptr), 1);
    EXPECT_LE(std::abs(m.Level() - 120), 4) << m.hwExposure << " us " << m.hwGain;
    EXPECT_EQ(m.hwExposure % 10000, 0u);
}

TEST(StillStep, ModesStopAndRawCopies)
{
    ModelSpec s;
    s.flags = Bit(31) | Bit(13); // 8-bit and 12-bit raw
    TestModel m(s);
    m.SetPixelFormat(2, false);
    ASSERT_NE(m.context16, nullptr);
    // Twice the size of a 16-bit raw frame and filled with zeros, so a write beyond the 6144 bytes
    // of the frame shows at the first byte behind it.
    std::vector<std::uint8_t> out(64 * 48 * 4, 0);
    const StillFrameResult r = m.ProcessFrame(out.data(), nullptr, 0, nullptr, 64, 48, 64, 48, 0, 4);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.sequence, 77u);
    const auto* samples = reinterpret_cast<const std::uint16_t*>(out.data());
    EXPECT_EQ(samples[64 * 48 - 1], m.Level() << 4);
    EXPECT_EQ(out[64 * 48 * 2], 0); // exactly two bytes a pixel

    // Manual reset and signalled from the start, so a wait on it returns at once. The queued zeros
    // keep ReadFrame from delivering a frame meanwhile.
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m.readResults = {0, 0, 0, 0};
    EXPECT_EQ(m.ProcessFrame(out.data(), nullptr, 0, stop, 64, 48, 64, 48, 0, 4).result, -2);
    CloseHandle(stop);

    std::vector<std::uint8_t> frame(64 * 48, 9), copy = frame;
    m.CopyRawFrame(frame.data(), 64, 48, 0);
    EXPECT_EQ(frame, copy);
}

// ---- set-up ----

TEST(HelperSetup, FormatSwitchesFollowTheModel)
{
    {
        const std::string path = UniquePath("tests", "single");
        // The stored format is there to show that construction does not take it over.
        WriteDword(path, "PixelFormat", 2);
        ModelSpec s;
        s.path = path.c_str();
        TestModel m(s);
        EXPECT_EQ(m.pixelFormat, 0); // never read
        // This model lacks the 12-bit flag, so the switch is refused: the 8-bit context remains
        // and no black balance is saved for format code 2.
        m.SetPixelFormat(2, false);
        EXPECT_EQ(m.context8 != nullptr, true);
        EXPECT_FALSE(ValueExists(path, "BBR2"));
    }
    ModelSpec s;
    s.flags = Bit(31) | Bit(13);
    TestModel m(s);
    m.SetPixelFormat(0, false); // the current width
    EXPECT_EQ(CountCalls(m, "HookA(true)") + CountCalls(m, "HookA(false)"), 0);
    m.SetPixelFormat(2, false);
    EXPECT_EQ(CountCalls(m, "HookA(true)"), 1);
    // The two contexts exclude each other; a switch leaves just the one for the new width.
    EXPECT_TRUE(m.context16 && !m.context8);
    m.SetPixelFormat(0, false);
    EXPECT_EQ(CountCalls(m, "HookA(false)"), 1);
    EXPECT_TRUE(m.context8 && !m.context16);
}

TEST(HelperSetup, BlackBalanceFollowsTheSwitch)
{
    const std::string path = UniquePath("tests", "bb");
    ModelSpec s;
    s.path = path.c_str();
    s.flags = Bit(31) | Bit(13);
    TestModel m(s);
    const std::uint16_t triple[3] = {3, 4, 5};
    m.SetBlackBalance(triple);
    m.SetPixelFormat(2, false);
    ASSERT_TRUE(m.context16);
    // Going from 8 to 12 bits shifts the values by 4: 3 becomes 48 and 5 becomes 80. The unshifted
    // triple was saved under the old code 0, where it is read back below.
    EXPECT_EQ(m.context16->settings.blackLevel[0], 3 << 4);
    EXPECT_EQ(m.context16->settings.blackLevel[2], 5 << 4);
    std::uint16_t saved[3];
    m.LoadBlackBalance(saved, 0);
    EXPECT_EQ(saved[1], 4);
    // With a parameter-set load the values stored for the new code are taken.
    const std::uint16_t stored[3] = {100, 200, 300};
    // These differ clearly from what converting the current values would give, so 200 in the 8-bit
    // context can only come from storage.
    m.SaveBlackBalance(stored, 0);
    m.SetPixelFormat(0, true);
    EXPECT_EQ(m.context8->settings.blackLevel[1], 200);
}

TEST(HelperSetup, ResolutionChangesCarrySettings)
{
    {
        TestModel m(ModelSpec{});
        m.ActiveContext()->settings.contrast = 33;
        m.ActiveContext()->settings.levelLow[0] = 9;
        m.InitPipeLineStep1(1, 32, 24, nullptr, 0, 0);
        ASSERT_TRUE(m.ActiveContext());
        EXPECT_EQ(m.ActiveContext()->settings.contrast, 33);
        EXPECT_EQ(m.ActiveContext()->processedWidth, 32);
        EXPECT_EQ(m.ActiveContext()->processedHeight, 24);
    }
    const std::string path = UniquePath("tests", "res");
    ModelSpec s;
    s.path = path.c_str();
    TestModel m(s);
    PLContext* c = m.ActiveContext();
    c->settings.levelLow[0] = 20;
    c->settings.levelHigh[0] = 200;
    c->settings.levelLow[1] = 90; // inverted pair
    c->settings.levelHigh[1] = 80;
    m.InitPipeLineStep1(1, 64, 48, nullptr, 0, 0);
    // Fetched again because setting up the pipeline may replace the context, and the old pointer
    // must not be used afterwards.
    c = m.ActiveContext();
    EXPECT_EQ(c->settings.levelLow[0], 20);
    EXPECT_EQ(c->settings.levelHigh[0], 200);
    // An inverted pair such as 90/80 is reset to the full range 0 to 255, while the valid pair
    // 20/200 is carried over.
    EXPECT_EQ(c->settings.levelLow[1], 0);
    EXPECT_EQ(c->settings.levelHigh[1], 255);
}

TEST(HelperSetup, CoolerAndDestructionFollowThePath)
{
    ModelSpec s;
    s.flags |= Bit(7) | Bit(16) | Bit(17) | Bit(22);
    {
        TestModel m(s);
        // Just outside the accepted range of -300 to 300, so nothing is sent to the cooler; -300
        // itself is still accepted.
        m.coolerTarget = 301;
        m.open = false;
        m.OpenDevice();
        m.InitPipeLineStep2();
        EXPECT_TRUE(m.tecTargetsSent.empty());
        m.coolerTarget = -300;
        m.InitPipeLineStep2();
        EXPECT_EQ(m.tecTargetsSent.size(), 1u);
    }
    const std::string path = UniquePath("tests", "cool");
    s.path = path.c_str();
    {
        TestModel m(s);
        // The model saves when it is destroyed, so the scope has to close before the registry is
        // checked.
        m.fanSpeed = 2;
    }
    EXPECT_TRUE(ValueExists(path, "Fan"));
    EXPECT_TRUE(ValueExists(path, "TECTarget"));
}

// ---- persistence ----

TEST(HelperPersistence, StoredValuesLoadClamped)
{
    const std::string path = UniquePath("tests", "load");
    WriteDword(path, "Binning", 0x82);
    // Negative targets are stored as the unsigned bit pattern and have to come back signed: -500
    // is clamped to -300, while -50 further down is kept.
    WriteDword(path, "TECTarget", static_cast<std::uint32_t>(-500));
    WriteDword(path, "FrameRate", 9);
    WriteDword(path, "BBG1", 5000);
    ModelSpec s;
    s.path = path.c_str();
    s.flags = Bit(31) | Bit(12) | Bit(7) | Bit(17);
    TestModel m(s);
    EXPECT_EQ(m.binning, 0x82);
    EXPECT_EQ(m.coolerTarget, -300);
    EXPECT_EQ(m.speedLevel, 2);
    std::uint16_t t[3];
    m.LoadBlackBalance(t, 1);
    EXPECT_EQ(t[1], 1023);
    // The first model is still alive here, so what it saves on destruction cannot overwrite these
    // values before the next model reads them.
    WriteDword(path, "TECTarget", 500);
    WriteDword(path, "Binning", 9);
    TestModel n(s);
    EXPECT_EQ(n.coolerTarget, 300);
    // An unsupported binning of 9 falls back to 1 and not to the nearest valid value.
    EXPECT_EQ(n.binning, 1);
    WriteDword(path, "TECTarget", static_cast<std::uint32_t>(-50));
    TestModel o(s);
    EXPECT_EQ(o.coolerTarget, -50);
}

TEST(HelperPersistence, ParameterSetsApplyClampedAndKeepVignettingByParent)
{
    for (const char* parent : {"capi", "other"}) {
        const std::string path = UniquePath(parent, "sets");
        ModelSpec s;
        s.path = path.c_str();
        s.flags = Bit(31) | Bit(12);
        {
            TestModel m(s);
            ParameterSet set;
            m.CaptureParameterSet(&set);
            const char16_t name[] = u"mine";
            std::memcpy(set.name, name, sizeof name);
            const std::int32_t on = 1;
            // Settings are a plain byte block, so fields are reached by offset. memcpy avoids
            // alignment and aliasing trouble. The value at offset 88 is the vignetting switch
            // checked after loading.
            std::memcpy(set.settings + 88, &on, 4);
            std::uint32_t flags;
            std::memcpy(&flags, set.settings + 116, 4);
            // Clears the four bits from 16 to 19 and puts 13 there, leaving the other flags in the
            // word as captured.
            flags = (flags & ~0xF0000u) | (13u << 16);
            std::memcpy(set.settings + 116, &flags, 4);
            set.binning = 0x87;
            m.sets.push_back(set);
            ASSERT_EQ(m.Save(), 0);
        }
        TestModel m(s);
        ASSERT_EQ(m.sets.size(), 1u);
        std::int32_t vignette;
        std::memcpy(&vignette, m.sets[0].settings + 88, 4);
        // Sets stored under "capi" load with vignetting switched off; under another parent the
        // stored 1 survives.
        EXPECT_EQ(vignette, std::string(parent) == "capi" ? 0 : 1) << parent;
        const auto before = m.ActiveContext()->settings;
        std::uint8_t format = 12;
        // Index 5 does not exist. The call must fail before anything is changed, which is why the
        // settings are compared byte by byte.
        EXPECT_EQ(m.ApplyParameterSet(5, &format), -1);
        EXPECT_EQ(std::memcmp(&before, &m.ActiveContext()->settings, sizeof before), 0);
        EXPECT_EQ(m.ApplyParameterSet(0, &format), 0);
        EXPECT_EQ(format, 0);
        // The stored 0x87 is limited in its low part, 7 to 4, and keeps the high bit. Index -1
        // below applies the defaults, which bring binning back to 1.
        EXPECT_EQ(m.binning, 0x84);
        EXPECT_EQ(m.ApplyParameterSet(-1, &format), 0);
        EXPECT_EQ(m.binning, 1);
    }
}

TEST(HelperPersistence, StoredSetWithoutNameTerminatorIsNotLoaded)
{
    const std::string path = UniquePath("other", "unterminated");
    ModelSpec s;
    s.path = path.c_str();
    s.flags = Bit(31) | Bit(12);
    {
        TestModel m(s);
        ParameterSet set;
        m.CaptureParameterSet(&set);
        // Fills every element of the name so that no terminator is left. Saving still succeeds; it
        // is the load that drops the set.
        for (auto& c : set.name) c = u'n';
        m.sets.push_back(set);
        ASSERT_EQ(m.Save(), 0);
    }
    TestModel m(s);
    EXPECT_TRUE(m.sets.empty());
}

// ---- parameter operations ----

TEST(HelperParameters, ExposureGainAndLimits)
{
    TestModel m(ModelSpec{});
    PLContext* c = m.ActiveContext();
    c->exposureRange[1] = 500000; // narrower than the model's
    // 800000 lies within the model's range and is accepted, but the context limits it to 500000.
    // The requested value is remembered unlimited in videoModeExposure. Beyond the model's maximum
    // of 1000000 the call is rejected.
    EXPECT_EQ(m.SetExpoTime(800000), S_OK);
    EXPECT_EQ(c->settings.exposure, 500000u);
    EXPECT_EQ(m.videoModeExposure, 800000u);
    EXPECT_EQ(m.SetExpoTime(2000000), E_INVALIDARG);
    int hooks = 0;
    m.Hooks().parameterChangedHook = {[](void* p) { ++*static_cast<int*>(p); }, &hooks};
    m.SetExpoAGain(300);
    m.gainsSent.clear();
    // Repeating the same gain sends nothing to the hardware but still notifies, hence two hook
    // calls.
    EXPECT_EQ(m.SetExpoAGain(300), S_OK);
    EXPECT_TRUE(m.gainsSent.empty());
    EXPECT_EQ(hooks, 2);
    // Zeros select the default limits, 350000 us and gain 500.
    EXPECT_EQ(m.SetMaxAutoExpoTimeAGain(0, 0), S_OK);
    EXPECT_EQ(m.aeTimeLimit, 350000u);
    EXPECT_EQ(m.aeGainLimit, 500);
}

TEST(HelperParameters, FlatFieldStates)
{
    TestModel m(ModelSpec{});
    // A top byte of 0xFF sets the number of frames to average, here 5. Counts of 0 and 256 are
    // refused.
    EXPECT_EQ(m.put_Ffc(0xFF000005u), S_OK);
    EXPECT_EQ(m.put_Ffc(0xFF000000u), E_INVALIDARG);
    EXPECT_EQ(m.put_Ffc(0xFF000100u), E_INVALIDARG);
    // All bits set means reset, and S_FALSE says there was nothing to discard. Enabling the
    // correction before a flat field has been captured fails as well.
    EXPECT_EQ(m.put_Ffc(0xFFFFFFFFu), S_FALSE);
    EXPECT_EQ(m.put_Ffc(1), E_UNEXPECTED);
    ASSERT_EQ(m.FfcOnePush(), S_OK);
    EXPECT_EQ(m.ActiveContext()->flatFieldTarget, 5);
    std::vector<std::uint8_t> frame(64 * 48, 80), out(64 * 48 * 3);
    // The capture is still pending before each of the five frames and is finished after the fifth.
    // Each pass works on a copy, because the input is passed as writable memory.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.ActiveContext()->flatFieldOnePush, 1) << i;
        auto f = frame;
        m.CopyFrame8Bit(f.data(), out.data(), nullptr, nullptr, 1);
    }
    EXPECT_EQ(m.ActiveContext()->flatFieldOnePush, 0);
    EXPECT_EQ(m.put_Ffc(1), S_OK);
    int events = 0;
    m.Hooks().flatFieldChangedHook = {[](void* p) { ++*static_cast<int*>(p); }, &events};
    EXPECT_EQ(m.put_Ffc(0xFFFFFFFFu), S_OK);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(m.ActiveContext()->flatFieldPresent, 0);
}

TEST(HelperParameters, FanCoolerBlackLevelLevelsWindowsRotation)
{
    ModelSpec s;
    s.flags = Bit(31) | Bit(12) | Bit(7) | Bit(16) | Bit(17) | Bit(22);
    TestModel m(s);
    m.fanSpeed = 0;
    // Switching the cooler on raises a stopped fan to its top speed of 3. In the other direction,
    // stopping the fan switches the cooler off.
    EXPECT_EQ(m.put_Tec(1), S_OK);
    EXPECT_EQ(m.fanSpeed, 3);
    EXPECT_EQ(CountCalls(m, "put_FanHw(3)"), 1);
    EXPECT_EQ(m.put_Fan(0), S_OK);
    EXPECT_EQ(m.coolerOn, 0u);
    EXPECT_GE(CountCalls(m, "put_TecHw(0)"), 1);

    EXPECT_EQ(m.SetBlackLevel(125), E_INVALIDARG);
    m.blackLevelsSent.clear();
    // 124 is the highest accepted value and goes to the hardware as 124 / 4 = 31.
    EXPECT_EQ(m.SetBlackLevel(124), S_OK);
    ASSERT_EQ(m.blackLevelsSent.size(), 1u);
    EXPECT_EQ(m.blackLevelsSent[0], 31);

    // Pair 1 is inverted and becomes 0 to 255. Pair 3 is only one step wide but still valid.
    const std::uint8_t low[4] = {10, 200, 0, 5}, high[4] = {250, 100, 255, 6};
    EXPECT_EQ(m.SetLevelRange(low, high), S_OK);
    const PLSettings& st = m.ActiveContext()->settings;
    EXPECT_EQ(st.levelLow[0], 10);
    EXPECT_EQ(st.levelLow[1], 0);
    EXPECT_EQ(st.levelHigh[1], 255);
    EXPECT_EQ(st.levelLow[3], 5);

    float empty[4][256] = {};
    std::uint8_t lo[4], hi[4];
    ComputeAutoLevelRange(empty, lo, hi);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[3], 255);

    m.upsideDown = true;
    m.ActiveContext()->topDown = 1;
    // The right edge has to be below the width of 64, so 64 is refused and 63 is accepted.
    const RECT edge{10, 10, 64, 20}, inside{10, 10, 63, 20};
    EXPECT_EQ(m.SetAEAuxRect(&edge), E_INVALIDARG);
    EXPECT_EQ(m.SetAEAuxRect(&inside), S_OK);
    EXPECT_EQ(m.ActiveContext()->aeRect.right, 63);

    EXPECT_EQ(m.put_Rotate(90), S_OK);
    EXPECT_TRUE(m.IsRotated90());
    // An unsupported angle counts as 0. The first call changes 90 to 0 and returns S_OK; the
    // second changes nothing and returns S_FALSE.
    EXPECT_EQ(m.put_Rotate(45), S_OK);
    std::int32_t angle = -1;
    m.get_Rotate(&angle);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(m.put_Rotate(45), S_FALSE);
}

TEST(StillStep, AFailedConversionIsNoFrame)
{
    TestModel m(ModelSpec{});
    std::vector<std::uint8_t> out(64 * 48 * 3);
    const StillFrameResult ok = m.ProcessFrame(out.data(), nullptr, 24, nullptr, 64, 48, 64, 48, 0, 4);
    EXPECT_EQ(ok.result, 1);
    EXPECT_EQ(ok.sequence, 77u);
    // An output size whose working buffer cannot be had: the conversion fails.
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's operator new ends the process instead of throwing";
#endif
    // 2^60 pixels cannot be allocated. The read itself succeeds with sequence 77, so the zeros
    // below show that a failed conversion does not pass on the frame's data.
    const StillFrameResult bad = m.ProcessFrame(out.data(), nullptr, 24, nullptr, 1 << 30, 1 << 30, 64, 48, 0, 4);
    EXPECT_EQ(bad.result, -1);
    EXPECT_EQ(bad.sequence, 0u);
    EXPECT_EQ(bad.timestamp, 0u);
}

TEST(HelperParameters, AutoLevelRangeCutsNearTheSixThousandthTails)
{
    // Bins 50 to 150 share a total of 1 evenly, about 0.0099 each, far more than the tail being
    // cut.
    float h[4][256] = {};
    for (int t = 0; t < 4; ++t)
        for (int k = 50; k <= 150; ++k) h[t][k] = 1.0f / 101;
    h[2][40] = 0.5f; // one channel reaches lower: the common low is the smallest
    std::uint8_t low[4], high[4];
    // All four channels get one common range. Its low end is bin 40, the extra peak in channel 2,
    // and its high end is 149, one below the last filled bin.
    ComputeAutoLevelRange(h, low, high);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(low[t], 40);
        EXPECT_EQ(high[t], 149);
    }
    TestModel m(ModelSpec{});
    std::memcpy(m.ActiveContext()->histogram, h, sizeof h);
    EXPECT_EQ(m.LevelRangeAuto(), S_OK);
    EXPECT_EQ(m.ActiveContext()->settings.levelLow[0], 40);
    EXPECT_EQ(m.ActiveContext()->settings.levelHigh[3], 149);
}

TEST(HelperSetup, OnCameraIspModelsGetTheirWindowsAndTables)
{
    ModelSpec s;
    s.flags = Bit(31) | Bit(18);
    TestModel m(s);
    // The counts run from construction, so a value of 1 covers the constructor's set-up and this
    // call together.
    m.InitPipeLineStep1(0, 64, 48, nullptr, 0, 0);
    EXPECT_EQ(CountCalls(m, "IspEnWB"), 1);
    EXPECT_EQ(CountCalls(m, "IspEnMatrix"), 1);
    m.InitPipeLineStep2();
    EXPECT_GE(CountCalls(m, "IspSetMatrix"), 1);
    EXPECT_GE(CountCalls(m, "IspSetLut"), 1);
    EXPECT_EQ(CountCalls(m, "IspSetAERect"), 1);
    EXPECT_EQ(CountCalls(m, "IspSetAWBRect"), 1);
    EXPECT_EQ(CountCalls(m, "IspSetABBRect"), 1); // the firmware is new enough
    // No band workers are started for a model with this flag.
    EXPECT_EQ(m.ActiveContext()->bandWorkerCount, 0u);

    int calls = 0;
    // A lambda without captures converts to a plain function pointer, so the counter has to come
    // in through the context pointer.
    m.histogramHook.fn = [](const float*, const float*, const float*, const float*, void* p) {
        ++*static_cast<int*>(p);
    };
    m.histogramHook.context = &calls;
    m.histogramMode = 1;
    m.ApplyHistogramCallback();
    std::vector<std::uint8_t> frame(64 * 48, 90), out(64 * 48 * 3);
    m.CopyFrame8Bit(frame.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(calls, 1);
}
