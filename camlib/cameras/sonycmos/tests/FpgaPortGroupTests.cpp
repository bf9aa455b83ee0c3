// The FPGA-port model group on the simulated camera: each model's construction constants,
// the bring-up sequences, frames against the pattern at every readout, and the answers.
#include <cmath>

#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "sonycmos/Model1114.h"

using namespace sonycmos;

namespace {

// The constants one registry row builds its model with.
struct ConstantsRow {
    std::uint16_t pid;
    std::uint64_t flags;
    std::uint32_t frameBuffer, transfer, colourCode;
    std::uint8_t flagByte;
    std::uint32_t rows;
    std::uint16_t highestSpeed, startSpeed, fan;
    std::uint32_t exposureMin, exposureMax, exposureDefault;
    std::uint16_t gainMax, gainDefault;
    std::int32_t wb[3];
    std::uint16_t blackLevel;
};

const ConstantsRow kConstants[] = {
    {0x1114, 0x836B24C9, 39702144, 0x80000, 1, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1115, 0x836B24C9, 39702144, 0x80000, 1, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
};

} // namespace

class FpgaPortGroupTest : public SonyCmosRigTest {
protected:
    // Model M on row `pid`, opened, at `index` and depth, brought up unless told not to.
    template <class M> M* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
};

TEST_F(FpgaPortGroupTest, EveryRowIsBuiltWithItsModelsConstants)
{
    for (const ConstantsRow& c : kConstants) {
        SCOPED_TRACE(c.pid);
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(c.pid));
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        ASSERT_NE(slot, nullptr);
        char name[16];
        std::snprintf(name, sizeof name, "0-%04x", c.pid);
        IZarvix* h = slot->factory(name, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        auto* m = dynamic_cast<CSonyCmosModel*>(camera->pipelineHelper);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rawFrameBufferSize, c.frameBuffer);
        EXPECT_EQ(m->transferBlockSize_, c.transfer);
        EXPECT_EQ(m->bayerOrder, c.colourCode);
        EXPECT_EQ(m->modelCurve, c.flagByte);
        EXPECT_EQ(m->modelFlags, c.flags);
        EXPECT_EQ(m->defectRowCount, c.rows);
        EXPECT_EQ(m->maxSpeedLevel, c.highestSpeed);
        EXPECT_EQ(m->speedLevel, c.startSpeed);
        EXPECT_EQ(m->maxFanSpeed, c.fan);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(h->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(c.exposureMin, c.exposureMax, c.exposureDefault));
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        EXPECT_EQ(h->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(glo, ghi, gdef), std::make_tuple(std::uint16_t{100}, c.gainMax, c.gainDefault));
        EXPECT_EQ(std::vector<std::int32_t>(m->initialGains, m->initialGains + 3),
                  std::vector<std::int32_t>(c.wb, c.wb + 3));
        EXPECT_EQ(m->blackLevel, c.blackLevel);
        camera->DeletingDestructor(1);
    }
}

// The pixel size by row, and the refusals.
TEST_F(FpgaPortGroupTest, PixelSizeByRow)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        float size;
    };
    for (const Case& c : {Case{0x1114, 0, 2.4f}, Case{0x1114, 1, 2.4f}, Case{0x1114, 2, 4.8f}, Case{0x1114, 3, 7.2f}}) {
        SCOPED_TRACE(c.pid * 10 + c.index);
        CSonyCmosModel* m = Make<CModel1114>(c.pid, false);
        float x = 0, y = 0;
        ASSERT_EQ(m->get_PixelSize(c.index, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, c.size);
        EXPECT_FLOAT_EQ(y, c.size);
        EXPECT_EQ(m->get_PixelSize(static_cast<unsigned>(m->Constants().resolutionCount), &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(c.index, nullptr, nullptr), E_POINTER);
    }
}

// ApplyResolution at each index of the 5440 x 3648 bodies, on the monochrome model and its
// colour twin alike; an all-zero region at index 1 programs the whole 4096 x 2160 at (0, 0).
TEST_F(FpgaPortGroupTest, BringUpAtEachIndexOfTheCooledBodies)
{
    struct Case {
        unsigned index;
        bool hbd;
        const char* file;
    };
    for (std::uint16_t pid : {0x11D2, 0x1114}) {
        for (const Case& c :
             {Case{0, false, "bringup_11d2_index0_8bit.txt"}, Case{1, false, "bringup_fpgaportd_index1_8bit.txt"},
              Case{1, true, "bringup_fpgaportd_index1_hbd.txt"}, Case{2, false, "bringup_fpgaportd_index2_8bit.txt"},
              Case{3, false, "bringup_fpgaportd_index3_8bit.txt"}}) {
            SCOPED_TRACE(std::to_string(pid) + " " + c.file);
            CModel11D2* m =
                pid == 0x1114 ? Up<CModel1114>(pid, c.index, c.hbd, false) : Up<CModel11D2>(pid, c.index, c.hbd, false);
            EXPECT_TRUE(m->ApplyResolution(c.index));
            ExpectGolden(c.file);
            if (c.index == 1 && !c.hbd) {
                Mark();
                EXPECT_EQ(m->ApplyRoi(m->AlignRoi(RoiRect{})), 0);
                ExpectGolden("window_fpgaportd_index1_8bit.txt");
            }
        }
    }
}

// Whole frames and an aligned region at every readout and depth are the pattern the camera
// sent, cut at the region's place.
TEST_F(FpgaPortGroupTest, FramesAtEachReadoutOfTheCooledColourModelAreThePattern)
{
    struct Case {
        unsigned index;
        bool hbd;
        RoiRect roi;
    };
    for (const Case& c : {Case{0, false, {800, 400, 1600, 2400}}, Case{0, true, {800, 400, 1600, 2400}},
                          Case{1, false, {400, 200, 1200, 600}}, Case{2, false, {96, 100, 496, 300}},
                          Case{3, true, {1000, 800, 1400, 1200}}}) {
        SCOPED_TRACE(c.index * 10 + c.hbd);
        CModel1114* m = Up<CModel1114>(0x1114, c.index, c.hbd);
        const std::uint32_t bps = c.hbd ? 2 : 1;
        const std::uint32_t W = m->Constants().resolutions[c.index].width,
                            H = m->Constants().resolutions[c.index].height;
        EXPECT_EQ(cam->FrameLength(), W * H * bps + 20);
        Node n(39702144);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        const RoiRect roi = m->AlignRoi(c.roi);
        EXPECT_EQ(roi, c.roi);
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        const auto w = static_cast<std::uint32_t>(roi.right - roi.left),
                   h = static_cast<std::uint32_t>(roi.bottom - roi.top);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, bps, static_cast<std::uint32_t>(roi.left),
                                     static_cast<std::uint32_t>(roi.top)));
        }
    }
}
