// The ISP rows' factories: what they build and send, the default colour data, and a
// constructor step that fails.
#include <functional>
#include <stdexcept>

#include "IspRig.h"
#include "camera/ZeroDefaults.h"
#include "cameras/ModelFactories.h"
#include "isp/Model1134.h"
#include "isp/Model113A.h"
#include "isp/Model113C.h"
#include "isp/Model11D0.h"
#include "isp/Model11E4.h"
#include "isp/Model11FA.h"
#include "isp/Model1209.h"
#include "isp/Model1217.h"
#include "sonycmos/SonyCmosImpl.h"
#include "testing/CountingModel.h"

namespace {

using CountingModel11D0 = CountingModel<CModel11D0>;

// The 0x11D0 model built through SonyCmosImpl over CountingModel, whose static failInConstructor
// and alive let a test break the construction and count the objects left. Being static, the flag
// outlives a test that does not put it back.
class CountingIspImpl final : public SonyCmosImpl<CountingModel11D0, eSizeModel11D0> {
public:
    // Takes the five arguments MakeModelCamera is called with; the constants and the product id
    // are fixed to 0x11D0, so the record has to be that model's too.
    CountingIspImpl(const char* id, const char* path, bool a, bool b, const ModelRecord* record)
        : SonyCmosImpl(CModel11D0::Record11D0(), 0x11D0, id, path, a, b, record)
    {
    }
};

} // namespace

class IspFactoryTest : public IspRigTest {};

// Each model has two neighbouring product ids, such as 0x11D0 and 0x11D1, that share a factory and
// constants. The loop finds the table's slot for the id, builds the camera through the factory and
// reads the colour data back through the public interface.
TEST_F(IspFactoryTest, EveryRowBuildsSendsNothingAndAnswersItsColourData)
{
    // The expected constants come from the model's own Record function, so the test proves which
    // model a row leads to, not that the numbers are right.
    struct Row {
        std::uint16_t pid;
        ModelFactory factory;
        const sonycmos::ModelConstants& constants;
    };
    const Row rows[] = {
        {0x11D0, ModelFactory11D0, CModel11D0::Record11D0()}, {0x11D1, ModelFactory11D0, CModel11D0::Record11D0()},
        {0x11C0, ModelFactory11C0, CModel11C0::Record11C0()}, {0x11C1, ModelFactory11C0, CModel11C0::Record11C0()},
        {0x1138, ModelFactory1138, CModel1138::Record1138()}, {0x1139, ModelFactory1138, CModel1138::Record1138()},
        {0x111C, ModelFactory111C, CModel111C::Record111C()}, {0x111D, ModelFactory111C, CModel111C::Record111C()},
        {0x114C, ModelFactory114C, CModel114C::Record114C()}, {0x114D, ModelFactory114C, CModel114C::Record114C()},
        {0x113A, ModelFactory113A, CModel113A::Record113A()}, {0x113B, ModelFactory113A, CModel113A::Record113A()},
        {0x111A, ModelFactory111A, CModel111A::Record111A()}, {0x111B, ModelFactory111A, CModel111A::Record111A()},
        {0x1217, ModelFactory1217, CModel1217::Record1217()}, {0x1218, ModelFactory1217, CModel1217::Record1217()},
        {0x116C, ModelFactory116C, CModel116C::Record116C()}, {0x116D, ModelFactory116C, CModel116C::Record116C()},
        {0x11FA, ModelFactory11FA, CModel11FA::Record11FA()}, {0x11FB, ModelFactory11FA, CModel11FA::Record11FA()},
        {0x116A, ModelFactory116A, CModel116A::Record116A()}, {0x116B, ModelFactory116A, CModel116A::Record116A()},
        {0x11E4, ModelFactory11E4, CModel11E4::Record11E4()}, {0x11E5, ModelFactory11E4, CModel11E4::Record11E4()},
        {0x1134, ModelFactory1134, CModel1134::Record1134()}, {0x1135, ModelFactory1134, CModel1134::Record1134()},
        {0x118A, ModelFactory118A, CModel118A::Record118A()}, {0x118B, ModelFactory118A, CModel118A::Record118A()},
        {0x1122, ModelFactory1122, CModel1122::Record1122()}, {0x1123, ModelFactory1122, CModel1122::Record1122()},
        {0x1209, ModelFactory1209, CModel1209::Record1209()}, {0x120A, ModelFactory1209, CModel1209::Record1209()},
        {0x120D, ModelFactory120D, CModel120D::Record120D()}, {0x120E, ModelFactory120D, CModel120D::Record120D()},
        {0x11C4, ModelFactory11C4, CModel11C4::Record11C4()}, {0x11C5, ModelFactory11C4, CModel11C4::Record11C4()},
        {0x113C, ModelFactory113C, CModel113C::Record113C()}, {0x113D, ModelFactory113C, CModel113C::Record113C()},
        {0x113E, ModelFactory113E, CModel113E::Record113E()}, {0x113F, ModelFactory113E, CModel113E::Record113E()}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pid);
        // Empties the bus first, so that the camera plugged next does not share it with the one
        // from the row before.
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::IspSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        // Compares function pointers, which catches a slot that leads to another model's factory.
        EXPECT_EQ(slot->factory, r.factory);
        EXPECT_NE(slot->record->flags & FLAG_ISP, 0u);
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", r.pid);
        IZarvix* h = r.factory(id, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        // Has to come before the getters, so that the log is judged for the construction alone.
        EXPECT_TRUE(cam->Log().empty());
        double matrix[9] = {};
        camtest::AsCamera(h)->get_DefaultColorMatrix(matrix);
        // Exact equality, not a tolerance: the getter must hand out the stored doubles unchanged.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], r.constants.colourMatrix[i]);
        std::int32_t gains[3] = {};
        camtest::AsCamera(h)->get_DefaultWBGain(gains);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gains[i], r.constants.wbGains[i]);
        // The test owns the object the factory returned and ends it here; h must not be used
        // afterwards.
        camtest::AsCamera(h)->DeletingDestructor(1);
    }
}

// Makes the same call twice, first with a constructor step set to fail and then without. The first
// must give null with no object and no open handle left; the second shows that the null came from
// the failure and not from the arguments.
TEST_F(IspFactoryTest, AFailingConstructorStepGivesNullAndLeavesNothing)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::IspSimProfile(0x11D0));
    const ModelTableSlot* slot = FindModelByPid(0x11D0);
    ASSERT_NE(slot, nullptr);
    CountingModel11D0::failInConstructor = true;
    // Not a fatal check: the test must reach the next line, or the static flag would stay set for
    // later users of CountingModel11D0.
    EXPECT_EQ(MakeModelCamera<CountingIspImpl>("0-11d0", nullptr, false, false, slot->record), nullptr);
    CountingModel11D0::failInConstructor = false;
    // Zero means that what was built before the failure was destroyed again.
    EXPECT_EQ(CountingModel11D0::alive, 0);
    EXPECT_EQ(cam->OpenHandles(), 0);
    IZarvix* h = MakeModelCamera<CountingIspImpl>("0-11d0", nullptr, false, false, slot->record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CountingModel11D0::alive, 1);
    camtest::AsCamera(h)->DeletingDestructor(1);
    EXPECT_EQ(CountingModel11D0::alive, 0);
}

// The constants of the 3840 x 2160 and later models against their tables, through the
// objects the rows build: record, hardware members, helper defaults and colour data.
TEST_F(IspFactoryTest, LaterModelsConstantsAndHelperDefaults)
{
    struct Row {
        std::uint16_t pid;
        // The rows build different model types, so each hands back the shared base. The call waits
        // for the loop because the fixture's record is compared below and has to belong to the
        // current row by then.
        std::function<CIspFamily*()> make;
        std::uint32_t frameBuffer;
        std::uint16_t fpgaId;
        // Needs 64 bits: 0x116A's 0x1081042449 does not fit in 32.
        std::uint64_t flags;
        std::uint16_t firmwareLow; // 0: no firmware word
        // Compared only when firmwareLow is not 0, so the 0.0 of 0x11E4 is just a filler.
        double divisor;
        std::uint32_t lineLength, windowHeight;
        int query0, query1;
        std::uint32_t exposureMin;
        std::uint16_t gainMax;
        std::int32_t wb[3];
        double matrix[9];
        float pixel;
        // The last readout's index and how many times larger its pixel is than readout 0's: for
        // 0x11E4 index 4 and 3 x 4.63 = 13.89.
        unsigned lastIndex, lastRatio;
    };
    const Row rows[] = {
        {0x116C,
         [&] { return Make<CModel116C>(0x116C, false); },
         16597504,
         10058,
         0x81042049,
         512,
         87.274,
         1000,
         3840,
         30,
         60,
         20,
         5000,
         {508, 256, 435},
         {1.388534, -0.358121, -0.030413, -0.251091, 1.55788, -0.306789, 0.080729, -0.590243, 1.509514},
         1.62f,
         1,
         2},
        {0x11FA,
         [&] { return Make<CModel11FA>(0x11FA, false); },
         16597504,
         13131,
         0x81042449,
         513,
         87.274,
         1000,
         3840,
         30,
         60,
         13,
         5000,
         {501, 256, 429},
         {1.600189, -0.309887, -0.290302, -0.336682, 1.809908, -0.473225, 0.051532, -0.530182, 1.47865},
         2.0f,
         1,
         2},
        {0x116A,
         [&] { return Make<CModel116A>(0x116A, false); },
         17703936,
         9482,
         0x1081042449,
         514,
         86.401,
         736,
         4096,
         30,
         60,
         20,
         5000,
         {454, 256, 502},
         {1.311367, -0.238358, -0.073009, -0.215008, 1.23695, -0.021942, 0.107952, -0.574389, 1.466437},
         3.45f,
         1,
         2},
        {0x11E4,
         [&] { return Make<CModel11E4>(0x11E4, false); },
         22766592,
         10570,
         0x81042449,
         0,
         0.0,
         2320,
         2778,
         30,
         40,
         100,
         16000,
         {531, 256, 428},
         {1.531716, -0.439187, -0.092529, -0.304549, 1.727192, -0.422643, 0.108305, -0.603331, 1.495026},
         4.63f,
         4,
         3},
    };
    for (const Row& r : rows) {
        // The trace prints the id in decimal, so a failure on 0x116C shows 4460.
        SCOPED_TRACE(r.pid);
        CIspFamily* m = r.make();
        const isp::IspConstants& k = m->Isp();
        EXPECT_EQ(k.model.frameBufferSize, r.frameBuffer);
        EXPECT_EQ(k.model.fpgaId, r.fpgaId);
        EXPECT_EQ(k.model.storedFlags, r.flags);
        EXPECT_EQ(record->flags, r.flags);
        EXPECT_EQ(k.keepsFirmwareWord, r.firmwareLow != 0);
        if (r.firmwareLow) {
            EXPECT_EQ(k.firmwareLow, r.firmwareLow);
            // The upper end is the same for the three models that have a window; for 0x116C it
            // runs from 512 to 4095.
            EXPECT_EQ(k.firmwareHigh, 4095);
            EXPECT_DOUBLE_EQ(k.tickDivisor, r.divisor);
        }
        EXPECT_EQ(m->readoutMode, 0u);
        EXPECT_EQ(m->lineLength, r.lineLength);
        EXPECT_EQ(m->windowHeight, r.windowHeight);
        // The value before an open. It lies above 4095, so a word not read yet falls outside the
        // window.
        EXPECT_EQ(m->firmwareWord, 0xFFFF);
        EXPECT_EQ(m->QueryParam(0), r.query0);
        EXPECT_EQ(m->QueryParam(1), r.query1);
        EXPECT_EQ(m->speedLevel, 2);
        EXPECT_EQ(m->exposureMin, r.exposureMin);
        // Times are in microseconds: 15 s at most, 5 s in trigger mode, 10 ms in video mode and
        // 350 ms for aeTimeLimit.
        EXPECT_EQ(m->exposureMax, 15000000u);
        EXPECT_EQ(m->triggerModeExposure, 5000000u);
        EXPECT_EQ(m->videoModeExposure, 10000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        // Start at 0, which is none of the expected limits, so an output left unwritten is
        // noticed.
        std::uint16_t gmin = 0, gmax = 0, gdef = 0;
        ASSERT_EQ(m->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
        EXPECT_EQ(gmin, 100);
        EXPECT_EQ(gmax, r.gainMax);
        EXPECT_EQ(gdef, 100);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], r.wb[i]);
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m->colourMatrix[i], r.matrix[i]);
        ExpectPixelSize(m, 0, r.pixel);
        ExpectPixelSize(m, r.lastIndex, r.pixel * static_cast<float>(r.lastRatio));
    }
}
