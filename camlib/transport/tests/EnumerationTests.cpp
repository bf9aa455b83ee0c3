// Enumeration and open over small model tables whose factories record their arguments,
// with simulated cameras on the driver road and device paths fed in directly; and the
// exports over the library's own table.
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "transport/Enumeration.h"
#include "usbdev/SimCamera.h"

using usbdev::SimBus;

namespace {

// One recorded factory call. `persistent` tells whether a root was passed at all, since a null
// root and an empty one both leave `root` empty.
struct FactoryCall {
    std::string id;
    bool persistent;
    std::string root;
    bool tempTint;
    bool autoExposure;
    const ModelRecord* record;
};
// Outlives each test, so SetUp empties it, and loops that count calls per case empty it again.
std::vector<FactoryCall> gFactoryCalls;
// Only its address is used, as a non-null camera pointer; the tests over the small table compare
// that pointer with null and never call through it.
int gFakeCamera;

IZarvix* RecordingFactory(const char* id, const char* root, bool tempTint, bool autoExposure, const ModelRecord* record)
{
    gFactoryCalls.push_back({id ? id : "<null>", root != nullptr, root ? root : "", tempTint, autoExposure, record});
    return reinterpret_cast<IZarvix*>(&gFakeCamera);
}

// Records the call before it answers null, so a test can tell a factory that failed from one that
// was never reached.
IZarvix* FailingFactory(const char* id, const char* root, bool tempTint, bool autoExposure, const ModelRecord* record)
{
    RecordingFactory(id, root, tempTint, autoExposure, record);
    return nullptr;
}

// Builds the smallest row the tests need. A `pid1` of 0 leaves the second product id unused.
ModelRow TestRow(const char* name, std::uint16_t pid0, std::uint16_t pid1, ModelFactory factory, ModelFlags flags = 0)
{
    ModelRow row{};
    row.name = name;
    row.flags = flags;
    row.previewCount = 1;
    row.resolutions[0] = {640, 480};
    row.pid[0] = pid0;
    row.pid[1] = pid1;
    row.factory = factory;
    return row;
}

// The interface class that ends a device path. Path() appends it by default, and the rejection
// cases pass a changed one.
const char kGuid[] = "{05476310-0000-0000-0000-000000000000}";

} // namespace

// Registers three models in a fixed order, which Record() relies on: slot 0 is Model A with two
// product ids, slot 1 is Model B, and slot 2 is the model whose factory fails. The simulated bus
// is shared by the whole process, so it is cleared before and after each test to keep plugged
// cameras from leaking into the next one.
class EnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Clear();
        gFactoryCalls.clear();
        table = std::make_unique<ModelTable>();
        RegisterModel(*table, TestRow("Model A", 0x1146, 0x1147, RecordingFactory));
        RegisterModel(*table, TestRow("Model B", 0x2001, 0, RecordingFactory));
        RegisterModel(*table, TestRow("Model Pending", 0x3001, 0, FailingFactory));
    }
    void TearDown() override { SimBus::Instance().Clear(); }

    const ModelRecord* Record(int slot) const { return table->slots[slot].record; }
    // Joins head and tail with the '#' that separates the interface class from the rest of a
    // device path.
    static std::string Path(const char* head, const std::string& tail = kGuid)
    {
        return std::string(head) + "#" + tail;
    }

    std::unique_ptr<ModelTable> table;
};

// Model A is found once by the driver pass and once by path, with Model B between them. The two
// still share one numbering, #1 and #2, while the unique Model B stays without a number.
TEST_F(EnumerationTest, DriverCamerasComeFirstAndSharedNamesAreNumberedInListOrder)
{
    // Plugged in the opposite order to the expected list, so the test also shows that plug order
    // does not decide the listing.
    SimBus::Instance().PlugProduct(0x2001);
    SimBus::Instance().PlugProduct(0x1146);
    // 1147 is Model A's second product id, so this path leads to the same record as the driver
    // camera 1146.
    const std::vector<std::string> paths = {Path("\\\\?\\usb#vid_0547&pid_1147#3-1.2")};
    auto list = EnumerateCameras(*table, paths);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].displayName, "Model A #1");
    EXPECT_EQ(list[0].id, "0-1146");
    EXPECT_EQ(list[0].record, Record(0));
    EXPECT_EQ(list[1].displayName, "Model B");
    EXPECT_EQ(list[1].id, "0-2001");
    EXPECT_EQ(list[1].record, Record(1));
    EXPECT_EQ(list[2].displayName, "Model A #2");
    EXPECT_EQ(list[2].id, "\\\\?\\usb#vid_0547&pid_1147#3-1.2");
    EXPECT_EQ(list[2].record, Record(0));
}

// The number before the dash counts instances of one product id from 0, so the second 1146 is
// "1-1146" although its shown name ends in #2.
TEST_F(EnumerationTest, SecondInstanceOfAProductGetsItsOwnId)
{
    SimBus::Instance().PlugProduct(0x1146);
    SimBus::Instance().PlugProduct(0x1146);
    SimBus::Instance().PlugProduct(0x2001);
    // The empty path list leaves the simulated driver cameras as the sole source.
    auto list = EnumerateCameras(*table, {});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].displayName, "Model A #1");
    EXPECT_EQ(list[0].id, "0-1146");
    EXPECT_EQ(list[1].displayName, "Model A #2");
    EXPECT_EQ(list[1].id, "1-1146");
    EXPECT_EQ(list[2].displayName, "Model B");
}

// Each path differs from a listed one in a single respect where possible, so a failure points to
// the rule that broke: prefix case, product id, tail or length. The last path is 26 + 110 + 1 + 38
// = 175 characters long.
TEST_F(EnumerationTest, DevicePathsAreListedOnlyWithAKnownProductAndTheExactInterfaceTail)
{
    struct Case {
        std::string path;
        bool listed;
    } cases[] = {
        {Path("\\\\?\\usb#vid_0547&pid_1146#1-2"), true},
        {Path("\\\\?\\USB#VID_0547&PID_1146#1-2"), true},
        {Path("\\\\?\\usb#vid_04b4&pid_2001#1-2"), true},
        // The tail must be the class exactly, nothing before or after it.
        {Path("\\\\?\\usb#vid_0547&pid_1146#1-2", std::string(kGuid) + " "), false},
        {Path("\\\\?\\usb#vid_0547&pid_1146#1-2", "{05476310-0000-0000-0000-000000000001}"), false},
        {"\\\\?\\usb#vid_0547&pid_1146", false},
        // Mixed prefixes match neither pattern.
        {Path("\\\\?\\usb#VID_0547&PID_1146#1-2"), false},
        {Path("\\\\?\\usb#vid_0547&pid_9999#1-2"), false},
        {Path("\\\\?\\usb#vid_0547&pid_0000#1-2"), false},
        {Path("\\\\?\\usb#vid_0547"), false},
        // An id that does not fit the record's field is left out, never cut.
        {Path(("\\\\?\\usb#vid_0547&pid_1146#" + std::string(110, '1')).c_str()), false},
    };
    for (const auto& c : cases) {
        // A fresh list per case, so the count is the answer for this one path.
        std::vector<CameraEnumEntry> out;
        EnumWinUsbCameras(*table, {c.path}, out);
        EXPECT_EQ(out.size(), c.listed ? 1u : 0u) << c.path;
    }
}

// Twelve entries share a 140-character name, so the last one needs the longest suffix, " #12". The
// characters to drop must come from the name, because losing the number would make the entries
// look alike.
TEST_F(EnumerationTest, ALongNameIsCutBeforeItsNumber)
{
    const std::string longName(140, 'N');
    std::vector<CameraEnumEntry> list;
    ModelTable longTable{};
    RegisterModel(longTable, TestRow(longName.c_str(), 0x1146, 0, RecordingFactory));
    for (int i = 0; i < 12; ++i) list.push_back({longName, "x", longTable.slots[0].record});
    NumberDuplicateNames(list);
    CameraEnumRecord rec;
    FillEnumRecord(list[11], rec);
    // Reading up to the terminator also proves there is one: the text fills the field except for
    // its last byte.
    const std::string shown = rec.displayName;
    EXPECT_EQ(shown.size(), ZARVIX_ENUM_TEXT - 1u);
    EXPECT_EQ(shown.substr(shown.size() - 4), " #12");

    // A name of several-byte characters is not cut inside one.
    std::string wide;
    // 70 characters of 2 bytes make 140 bytes, more than the field holds.
    for (int i = 0; i < 70; ++i) wide += "\xC3\xA9"; // e-acute, 2 bytes
    CameraEnumRecord rec2;
    FillEnumRecord({wide, "0-1146", nullptr}, rec2);
    // 126 bytes are 63 whole characters; an odd length would mean that the last one was split.
    EXPECT_EQ(std::strlen(rec2.displayName), 126u);
}

// The first character of an id selects the three settings. No prefix means no persistence with
// both automatic modes on, '$' persistence with both off, '&' persistence with exposure only, '!'
// persistence with both on, and '@' exposure only without persistence. The factory must receive
// the id with the prefix removed.
TEST_F(EnumerationTest, OpenPrefixesChoosePersistenceWhiteBalanceAndExposure)
{
    // The only camera plugged, so a null id or a bare prefix must resolve to "0-1146". The cases
    // naming other cameras open without those being on the bus.
    SimBus::Instance().PlugProduct(0x1146);
    struct Case {
        const char* id;
        const char* expectId;
        bool persistent, tempTint, autoExposure;
        int slot;
    } cases[] = {
        {nullptr, "0-1146", false, true, true, 0},
        {"$", "0-1146", true, false, false, 0},
        {"&", "0-1146", true, false, true, 0},
        {"!", "0-1146", true, true, true, 0},
        {"@", "0-1146", false, false, true, 0},
        {"0-1147", "0-1147", false, true, true, 0},
        {"&3-2001", "3-2001", true, false, true, 1},
        // The vendor id of a path is not compared; the product id picks the row.
        {"!\\\\?\\usb#vid_1234&pid_1146#1-2", "\\\\?\\usb#vid_1234&pid_1146#1-2", true, true, true, 0},
    };
    for (const auto& c : cases) {
        gFactoryCalls.clear();
        EXPECT_NE(OpenCamera(*table, c.id), nullptr) << (c.id ? c.id : "<null>");
        // Asserted before the element is read, and it also shows that one open makes exactly one
        // factory call.
        ASSERT_EQ(gFactoryCalls.size(), 1u) << (c.id ? c.id : "<null>");
        const FactoryCall& call = gFactoryCalls[0];
        EXPECT_EQ(call.id, c.expectId);
        EXPECT_EQ(call.persistent, c.persistent) << call.id;
        // Without persistence the factory gets a null root, already covered by the `persistent`
        // check, so there is no text to compare.
        if (c.persistent) {
            EXPECT_EQ(call.root, "Software\\Brennomar\\capi");
        }
        EXPECT_EQ(call.tempTint, c.tempTint) << call.id;
        EXPECT_EQ(call.autoExposure, c.autoExposure) << call.id;
        EXPECT_EQ(call.record, Record(c.slot));
    }
}

// Covers malformed ids, doubled prefixes, stray spaces, an overlong id and unknown products. "0-0"
// matters because rows with one product id hold 0 in the second place, and that 0 must not count
// as a match.
TEST_F(EnumerationTest, BadIdsBuildNothing)
{
    // With a camera present, a bad id that wrongly fell back to the first camera would open it and
    // fail the test.
    SimBus::Instance().PlugProduct(0x1146);
    const std::string longId = "0-1146" + std::string(130, '0');
    const char* bad[] = {"",
                         "$$0-1146",
                         "0-",
                         "-1146",
                         "0-11467",
                         "x-1146",
                         "0-1146 ",
                         " 0-1146",
                         "0-9999",
                         "0-0",
                         "0x-1146",
                         "\\",
                         "\\\\?\\usb#vid_12&pid_zz",
                         "!$0-1146",
                         "#0-1146",
                         longId.c_str()};
    for (const char* id : bad) {
        gFactoryCalls.clear();
        EXPECT_EQ(OpenCamera(*table, id), nullptr) << id;
        // A null result could also come from a factory; the empty record shows that the id was
        // turned down before any factory ran.
        EXPECT_TRUE(gFactoryCalls.empty()) << id;
    }
}

// An explicit id is passed to the factory without looking for the camera, whereas a null id, a
// bare prefix and an index all choose from the list and so need something plugged.
TEST_F(EnumerationTest, DriverIdOpensWithNothingPluggedAndFirstCameraNeedsOne)
{
    EXPECT_NE(OpenCamera(*table, "0-1146"), nullptr);
    ASSERT_EQ(gFactoryCalls.size(), 1u);
    EXPECT_EQ(gFactoryCalls[0].id, "0-1146");
    // Drops the successful call, so that the final check covers just the three opens that must
    // fail.
    gFactoryCalls.clear();
    EXPECT_EQ(OpenCamera(*table, nullptr), nullptr);
    EXPECT_EQ(OpenCamera(*table, "$"), nullptr);
    EXPECT_EQ(OpenByIndex(*table, 0), nullptr);
    EXPECT_TRUE(gFactoryCalls.empty());
}

// A failing factory does not hide the model from the list. Opening it reaches the factory once and
// passes its null on, without a second try.
TEST_F(EnumerationTest, PendingModelIsListedAndOpensToNull)
{
    SimBus::Instance().PlugProduct(0x3001);
    auto list = EnumerateCameras(*table, {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].displayName, "Model Pending");
    EXPECT_EQ(OpenCamera(*table, nullptr), nullptr);
    EXPECT_EQ(gFactoryCalls.size(), 1u);
}

TEST_F(EnumerationTest, TwentyCamerasAreAllListedAndTheLastOpensByIndex)
{
    // Eight instances per product id are looked for.
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x1146);
    // The instance limit applies to each product id, so the second id of Model A brings eight more
    // cameras under the same name.
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x1147);
    for (int i = 0; i < 4; ++i) SimBus::Instance().PlugProduct(0x2001);
    auto list = EnumerateCameras(*table, {});
    ASSERT_EQ(list.size(), 20u);
    // Model A fills indexes 0 to 15 and Model B 16 to 19. Index 19 is thus the fourth Model B,
    // instance 3, which gives the id "3-2001" below.
    EXPECT_EQ(list[15].displayName, "Model A #16");
    EXPECT_EQ(list[19].displayName, "Model B #4");
    EXPECT_NE(OpenByIndex(*table, 19), nullptr);
    ASSERT_EQ(gFactoryCalls.size(), 1u);
    EXPECT_EQ(gFactoryCalls[0].id, "3-2001");
    // One past the last index must give null.
    EXPECT_EQ(OpenByIndex(*table, 20), nullptr);
}

TEST_F(EnumerationTest, TheListStopsAtTheMostAnArrayIsSizedFor)
{
    // Zarvix_EnumV2 writes without a capacity: a caller's array of ZARVIX_MAX_CAMERAS records
    // must hold whatever is plugged, the driver pass's cameras first.
    SimBus::Instance().PlugProduct(0x1146);
    // With the driver camera there are ZARVIX_MAX_CAMERAS + 6 candidates, so six must be left out.
    std::vector<std::string> paths;
    for (int i = 0; i < ZARVIX_MAX_CAMERAS + 5; ++i)
        paths.push_back(Path(("\\\\?\\usb#vid_0547&pid_1147#1-" + std::to_string(i)).c_str()));
    auto list = EnumerateCameras(*table, paths);
    ASSERT_EQ(list.size(), std::size_t{ZARVIX_MAX_CAMERAS});
    EXPECT_EQ(list[0].id, "0-1146");
    // The driver camera takes one place, leaving ZARVIX_MAX_CAMERAS - 1 for paths numbered from 0;
    // the last one listed therefore ends in ZARVIX_MAX_CAMERAS - 2.
    EXPECT_EQ(list.back().id, "\\\\?\\usb#vid_0547&pid_1147#1-" + std::to_string(ZARVIX_MAX_CAMERAS - 2));
}

// ---- the exports over the library's table ----

class EnumerationExportTest : public ::testing::Test {
protected:
    // The exports work on the library's own table, so there is no table to build here and only the
    // bus needs clearing.
    void SetUp() override { SimBus::Instance().Clear(); }
    void TearDown() override { SimBus::Instance().Clear(); }
};

TEST_F(EnumerationExportTest, NoCamerasListsNoneWithoutError)
{
    CameraEnumRecord rec[2];
    // A fill pattern that an untouched record keeps, so a write to the array shows up even when
    // the returned count is 0.
    std::memset(rec, 0xCC, sizeof rec);
    EXPECT_EQ(Zarvix_EnumV2(nullptr), 0u);
    EXPECT_EQ(Zarvix_EnumV2(rec), 0u);
    EXPECT_EQ(Zarvix_Enum(rec), 0u);
    EXPECT_EQ(static_cast<unsigned char>(rec[0].displayName[0]), 0xCC);
    EXPECT_EQ(Zarvix_Open(nullptr), nullptr);
    EXPECT_EQ(Zarvix_OpenByIndex(0), nullptr);
    EXPECT_EQ(DllOpen(""), nullptr);
}

// A caller can ask for the count with a null array first and then pass an array of that size. The
// third record is spare and shows that the second call writes no further than the count.
TEST_F(EnumerationExportTest, NullArrayGivesTheCountAndRecordsStopAtIt)
{
    // The expected name is taken from the library's row, so the test does not depend on what the
    // model is called.
    const ModelTableSlot* row = FindModelByPid(LibraryModelTable(), 0x1146);
    ASSERT_NE(row, nullptr);
    SimBus::Instance().PlugProduct(0x1146);
    SimBus::Instance().PlugProduct(0x1146);
    EXPECT_EQ(Zarvix_EnumV2(nullptr), 2u);
    EXPECT_EQ(DllEnumV2(nullptr), 2u);

    CameraEnumRecord rec[3];
    std::memset(rec, 0xCC, sizeof rec);
    ASSERT_EQ(Zarvix_EnumV2(rec), 2u);
    EXPECT_EQ(std::string(rec[0].displayName), std::string(row->record->name) + " #1");
    EXPECT_STREQ(rec[1].id, "1-1146");
    EXPECT_EQ(rec[1].model, row->record);
    // Compared byte by byte, so a stray write to any field, or to padding, is caught.
    const unsigned char* third = reinterpret_cast<const unsigned char*>(&rec[2]);
    for (std::size_t i = 0; i < sizeof rec[2]; ++i) ASSERT_EQ(third[i], 0xCC) << "byte " << i << " of record 2";
}

// 8 + 8 + 4 = 20 cameras are plugged. The newer export must report them all, while the legacy one
// must stop at 16 and give the short form of each model record.
TEST_F(EnumerationExportTest, LegacyEnumFillsSixteenWithShortRecords)
{
    // Eight instances per product id are looked for.
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x1146);
    for (int i = 0; i < 8; ++i) SimBus::Instance().PlugProduct(0x1147);
    const ModelTableSlot* row = FindModelByPid(LibraryModelTable(), 0x8516);
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < 4; ++i) SimBus::Instance().PlugProduct(0x8516);
    ASSERT_EQ(Zarvix_EnumV2(nullptr), 20u);

    std::vector<CameraEnumRecord> full(20);
    ASSERT_EQ(Zarvix_EnumV2(full.data()), 20u);
    // The 8516 cameras come last in the list, at indexes 16 to 19.
    EXPECT_EQ(full[19].model, row->record);

    // Sixteen records to be filled and a seventeenth as a guard, checked at the end.
    std::vector<CameraEnumRecord> legacy(17);
    std::memset(legacy.data(), 0xCC, legacy.size() * sizeof(CameraEnumRecord));
    ASSERT_EQ(Zarvix_Enum(legacy.data()), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_STREQ(legacy[i].displayName, full[i].displayName);
        EXPECT_STREQ(legacy[i].id, full[i].id);
        // Looked up from the model that the full list gave at the same index, which ties the two
        // exports together entry by entry.
        EXPECT_EQ(legacy[i].modelShort, FindShortRecord(LibraryModelTable(), full[i].model));
        EXPECT_NE(legacy[i].modelShort, nullptr);
    }
    EXPECT_EQ(static_cast<unsigned char>(legacy[16].displayName[0]), 0xCC);
}

// ZARVIX_SIMULATE is read once per process, so the library is loaded fresh in a child.
TEST(EnumerationEnvironment, SimulatedModelIsListedByItsRowNameAndOpensWithoutAnId)
{
    // Read from the copy of the library code linked into the test, to be compared with what the
    // freshly loaded library reports.
    const ModelTableSlot* row = FindModelByPid(LibraryModelTable(), 0x8516);
    ASSERT_NE(row, nullptr);
    const std::string name = row->record->name;
    // The test process already runs libusb's event thread: re-run the binary, don't fork it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that failed: 10 loading, 11 symbols, 12 the count, 13 the name
    // or id, 14 the open. _Exit ends the child without running static destructors or exit
    // handlers.
    EXPECT_EXIT(
        {
            setenv("ZARVIX_SIMULATE", "8516", 1);
            void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!lib) std::_Exit(10);
            auto enumV2 = reinterpret_cast<unsigned (*)(CameraEnumRecord*)>(dlsym(lib, "Zarvix_EnumV2"));
            auto open = reinterpret_cast<IZarvix* (*)(const char*)>(dlsym(lib, "Zarvix_Open"));
            auto close = reinterpret_cast<void (*)(IZarvix*)>(dlsym(lib, "Zarvix_Close"));
            if (!enumV2 || !open || !close) std::_Exit(11);
            CameraEnumRecord rec[16] = {};
            if (enumV2(rec) != 1) std::_Exit(12);
            if (name != rec[0].displayName || std::strcmp(rec[0].id, "0-8516") != 0) std::_Exit(13);
            // No id: the first camera listed.
            IZarvix* camera = open(nullptr);
            if (!camera) std::_Exit(14);
            close(camera);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EnumerationEnvironment, SimulateAllPlugsOneCameraPerModel)
{
    // Both rows of a two-row model share one factory.
    std::vector<ModelFactory> models;
    // Counts distinct factories rather than rows, since one simulated camera is expected per
    // model.
    for (const ModelTableSlot& slot : LibraryModelTable().slots)
        if (slot.record && std::find(models.begin(), models.end(), slot.factory) == models.end())
            models.push_back(slot.factory);
    // With one model, "all" would prove no more than the single-model test above.
    ASSERT_GT(models.size(), 1u);
    const unsigned expected = static_cast<unsigned>(models.size());
    // The ids of the cameras as listed: instance 0 of each model's first product id, in the
    // table's order. The cameras are made as they are listed and opened as they were when all
    // were made at once: every one listed, the first, a middle and the last opening.
    std::vector<std::string> ids;
    std::vector<ModelFactory> seen;
    for (const ModelTableSlot& slot : LibraryModelTable().slots) {
        // Only the first row of each factory supplies an id; a later row of the same model is
        // skipped.
        if (!slot.record || std::find(seen.begin(), seen.end(), slot.factory) != seen.end()) continue;
        seen.push_back(slot.factory);
        // Takes the first product id that is not 0 and stops, as a model is simulated under one id
        // only.
        for (std::uint16_t pid : slot.pid)
            if (pid) {
                char id[16];
                // Four lowercase hex digits, padded with zeros, to match the text of the listed
                // ids exactly.
                std::snprintf(id, sizeof id, "0-%04x", pid);
                ids.push_back(id);
                break;
            }
    }
    // Fails if a model's first row had no product id at all, before the child is started.
    ASSERT_EQ(ids.size(), expected);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here 12 means a wrong count with a null array, 13 a wrong count with a real one, 14 ids that
    // differ or are out of order, and 15 a camera that did not open.
    EXPECT_EXIT(
        {
            setenv("ZARVIX_SIMULATE", "all", 1);
            void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!lib) std::_Exit(10);
            auto enumV2 = reinterpret_cast<unsigned (*)(CameraEnumRecord*)>(dlsym(lib, "Zarvix_EnumV2"));
            auto open = reinterpret_cast<IZarvix* (*)(const char*)>(dlsym(lib, "Zarvix_Open"));
            auto close = reinterpret_cast<void (*)(IZarvix*)>(dlsym(lib, "Zarvix_Close"));
            if (!enumV2 || !open || !close) std::_Exit(11);
            if (enumV2(nullptr) != expected) std::_Exit(12);
            std::vector<CameraEnumRecord> listed(expected + 1);
            if (enumV2(listed.data()) != expected) std::_Exit(13);
            std::vector<std::string> got;
            for (unsigned i = 0; i < expected; ++i) got.push_back(listed[i].id);
            if (got != ids) std::_Exit(14);
            unsigned picks[3];
            picks[0] = 0;
            picks[1] = expected / 2;
            picks[2] = expected - 1;
            for (unsigned i : picks) {
                // Each camera is closed before the next is opened, so at most one is open at a
                // time.
                IZarvix* camera = open(listed[i].id);
                if (!camera) std::_Exit(15);
                close(camera);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
