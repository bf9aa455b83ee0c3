// The family layer: catalogue against the registry, lookup tables, alignment rules, the
// factory and the bodies every model shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CmosRig.h"
#include "cmos/CmosTables.h"
#include "cmos/Model120F.h"
#include "models/ModelTable.h"
#include "zarvix_flags.h"

using namespace cmos;

TEST(CmosCatalogue, EveryProductIdMapsToOneEntryAndOneRegistryRowThatAgree)
{
    EXPECT_EQ(kCatalogueCount, 83u);
    std::set<std::string> labels;
    std::size_t ids = 0;
    for (std::size_t i = 0; i < kCatalogueCount; ++i) {
        const CatalogueEntry& e = kCatalogue[i];
        EXPECT_TRUE(labels.insert(e.label).second) << e.label;
        for (std::uint16_t pid : {e.firstRow[0], e.firstRow[1], e.secondRow[0], e.secondRow[1]}) {
            if (!pid) continue;
            ++ids;
            EXPECT_EQ(FindCatalogueEntry(pid), &e) << std::hex << pid;
            const ModelTableSlot* slot = FindModelByPid(pid);
            ASSERT_NE(slot, nullptr) << std::hex << pid;
            ASSERT_NE(slot->record, nullptr);
            const ModelRecord& r = *slot->record;
            EXPECT_EQ(r.previewCount, e.resolutionCount) << e.label;
            for (std::uint32_t k = 0; k < e.resolutionCount && k < r.previewCount; ++k) {
                EXPECT_EQ(r.resolutions[k].width, e.resolutions[k].width) << e.label << " " << k;
                EXPECT_EQ(r.resolutions[k].height, e.resolutions[k].height) << e.label << " " << k;
            }
            // Both rows of a two-row model name one factory.
            const ModelTableSlot* first = FindModelByPid(e.firstRow[0]);
            EXPECT_EQ(slot->factory, first->factory) << e.label;
        }
        // The label is the first product id.
        char want[8];
        std::snprintf(want, sizeof want, "M%04X", e.firstRow[0]);
        EXPECT_STREQ(e.label, want);
    }
    // The second ids (0x1220, 0xB136, 0x6512, 0x3511/0x4511, 0x3B14/0x4B14, 0xCB14/0xDB14)
    // are in, with the USB2.0 rows.
    for (std::uint16_t pid : {0x1220, 0xB136, 0x6512, 0x3511, 0x4511, 0x3B14, 0x4B14, 0xCB14, 0xDB14, 0x1210})
        EXPECT_NE(FindCatalogueEntry(pid), nullptr) << std::hex << pid;
    EXPECT_EQ(FindCatalogueEntry(0), nullptr);
    EXPECT_EQ(FindCatalogueEntry(0x1146), nullptr);
    EXPECT_GT(ids, 83u);
}

TEST(CmosCatalogue, BridgesAgreeWithTheRegistryRows)
{
    // The registry names the bridge per row in its model table; the 2630 models are the four
    // with the 2630 frame accounting.
    std::size_t bridge2630 = 0;
    for (std::size_t i = 0; i < kCatalogueCount; ++i)
        if (kCatalogue[i].bridge == CatalogueBridge::Bridge2630) ++bridge2630;
    EXPECT_EQ(bridge2630, 4u);
    for (std::uint16_t pid : {0x120F, 0x1235, 0x1236, 0x1238})
        EXPECT_EQ(FindCatalogueEntry(pid)->bridge, CatalogueBridge::Bridge2630);
}

TEST(CmosTables, LookupTablesHoldTheirSpotValuesAndNeverFall)
{
    const LookupTable& a = TableA();
    const LookupTable& b = TableB();
    EXPECT_EQ(a[64], 66);
    EXPECT_EQ(a[128], 131);
    EXPECT_EQ(a[192], 190);
    EXPECT_EQ(b[64], 67);
    EXPECT_EQ(b[128], 132);
    EXPECT_EQ(b[160], 162);
    const std::uint8_t startA[] = {0, 0, 1, 1, 2, 2, 4, 5, 6};
    const std::uint8_t startB[] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 8};
    EXPECT_TRUE(std::equal(std::begin(startA), std::end(startA), a.begin()));
    EXPECT_TRUE(std::equal(std::begin(startB), std::end(startB), b.begin()));
    for (const LookupTable* t : {&a, &b}) {
        EXPECT_EQ((*t)[0], 0);
        EXPECT_EQ((*t)[255], 255);
        EXPECT_TRUE(std::is_sorted(t->begin(), t->end()));
    }
}

TEST(CmosAlignment, RulesOfTheSharedBodies)
{
    struct Case {
        RoiRect in, even;
    } cases[] = {
        {{1, 3, 101, 51}, {0, 2, 102, 52}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{2, 4, 6, 8}, {2, 4, 6, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(AlignRoiEven(c.in), c.even);
    // The 2630 rule: 10 x 10 at (100, 100) grows to 80 x 32 towards the side with room.
    EXPECT_EQ(AlignRoi2630({100, 100, 110, 110}, 2592, 1944), (RoiRect{96, 100, 176, 132}));
    // Near the right and bottom edges it grows the other way.
    EXPECT_EQ(AlignRoi2630({2580, 1930, 2590, 1940}, 2592, 1944), (RoiRect{2512, 1908, 2592, 1940}));
    EXPECT_EQ(AlignRoi2630({}, 1280, 960), (RoiRect{0, 0, 1280, 960}));
    // Step alignment moves only the columns.
    EXPECT_EQ(AlignRoiStep({3, 3, 13, 13}, 4), (RoiRect{0, 3, 16, 13}));
    EXPECT_EQ(AlignRoiStep({3, 3, 13, 13}, 1), (RoiRect{3, 3, 13, 13}));
}

TEST(CmosShutter, CountsThatDoNotFitTheirRegisterNeverWrap)
{
    EXPECT_EQ(SplitShutter20(91304).high, 1);
    EXPECT_EQ(SplitShutter20(91304).low, 25768);
    EXPECT_EQ(SplitShutter20(0x123456).high, 0xF); // beyond 20 bits: the largest count
    EXPECT_EQ(SplitShutter20(0x123456).low, 0xFFFF);
    EXPECT_EQ(SaturateShutter16(148377), 65535);
    EXPECT_EQ(SaturateShutter16(340), 340);
    EXPECT_EQ(RoundedLines(70000, 48, 3492), 962u);
    EXPECT_EQ(RoundedLines(70000, 48, 0), 0u);
}

TEST(CmosTimeout, VideoModeWaitsForTheLongestExposureAndTriggerModeForever)
{
    EXPECT_EQ(FrameTimeoutMs(false, 2000000), 5000u);
    EXPECT_EQ(FrameTimeoutMs(true, 2000000), INFINITE);
}

class CmosFactoryTest : public CmosRigTest {};

TEST_F(CmosFactoryTest, EveryRowOpensAndTheFactorySendsNothing)
{
    for (std::uint16_t pid : {0x120F, 0x1210, 0x1236, 0x1187}) {
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(pid));
        const ModelTableSlot* slot = FindModelByPid(pid);
        ASSERT_NE(slot, nullptr);
        char cid[16];
        std::snprintf(cid, sizeof cid, "0-%04x", pid);
        IZarvix* camera = slot->factory(cid, nullptr, false, false, slot->record);
        ASSERT_NE(camera, nullptr) << std::hex << pid;
        EXPECT_TRUE(cam->Requests().empty()) << std::hex << pid;
        camera->Close(); // Release leaves a camera object alive: it ends with Close
    }
}

TEST_F(CmosFactoryTest, RangesWithNullPointersWriteNothing)
{
    auto* m = Make<CModel120F>(0x120F, false);
    EXPECT_EQ(m->get_ExpoAGainRange(nullptr, nullptr, nullptr), S_OK);
    std::uint16_t hi = 0;
    EXPECT_EQ(m->get_ExpoAGainRange(nullptr, &hi, nullptr), S_OK);
    EXPECT_EQ(hi, 300);
    unsigned lo = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, nullptr, &def), S_OK);
    EXPECT_EQ(lo, 50u);
    EXPECT_EQ(def, 70000u);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(3, &x, &y), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m->get_PixelSize(2, nullptr, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 8.8f);
    EXPECT_EQ(x, 0.0f);
}

TEST_F(CmosFactoryTest, SamplingModeSwitchOnlyActsOnAChangeAwayFromIndexZero)
{
    auto* m = Make<CModel120F>(0x120F);
    m->skipMode = 1;
    m->resolutionIndex = 0;
    // 1 -> 2: the same truth, nothing changes, the stored value included.
    m->PLModelHookB(2);
    EXPECT_EQ(m->skipMode, 1u);
    // 1 -> 0 at index 0: stored, the region is not marked.
    m->PLModelHookB(0);
    EXPECT_EQ(m->skipMode, 0u);
    FrameNode node;
    m->put_Roi(&node);
    EXPECT_TRUE(Events().empty());
    // At index 1 the switch marks the region, and the next frame programs the window.
    m->ApplyResolution(1);
    Mark();
    m->PLModelHookB(1);
    EXPECT_TRUE(Events().empty());
    m->put_Roi(&node);
    EXPECT_EQ(LastSensorWrite(34), 1);
}

TEST_F(CmosFactoryTest, PutRoiWithoutANewRequestSendsNothing)
{
    auto* m = Make<CModel1187>(0x1187);
    m->ApplyResolution(0);
    Mark();
    FrameNode node;
    m->put_Roi(&node);
    EXPECT_TRUE(cam->Requests().empty());
}

TEST_F(CmosFactoryTest, DefaultParametersAtTheModelsSpeed)
{
    auto* m = Make<CModel1187>(0x1187, false);
    ParameterSet p{};
    p.blackLevel = 7;
    m->get_DefaultParams(&p);
    EXPECT_EQ(p.triggerExposure, 5000000u);
    EXPECT_EQ(p.videoExposure, 70000u);
    EXPECT_EQ(p.speed, 6);
    EXPECT_EQ(p.blackLevel, 7); // no bit 22 on this row
}
