// The Sony-CCD rows' factories: what they build and send, the colour data, and a
// constructor step that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "camera/ZarvixImpl.h"
#include "cameras/ModelFactories.h"
#include "ccd/Model1012.h"
#include "ccd/Model101A.h"
#include "ccd/Model101C.h"
#include "ccd/Model103A.h"
#include "ccd/Model1083.h"
#include "ccd/Model108C.h"
#include "models/ModelTable.h"
#include "testing/CountingModel.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCcd.h"

namespace {

using CountingModel103A = CountingModel<CModel103A>;

// The shared camera object over CountingModel103A in place of the plain 103A model, so the failure
// test can make a constructor step fail through `failInConstructor` and count live models through
// `alive`. The rest of the camera is the same template the family uses.
class CountingCcdImpl final : public SonyCcdImpl<CountingModel103A, eSizeModel103A> {
public:
    // The parameters follow the order in which MakeModelCamera receives them in the test below:
    // id, path, two flags, record. The constants and the PID are fixed here, because the base
    // needs both ahead of those five.
    CountingCcdImpl(const char* id, const char* path, bool a, bool b, const ModelRecord* record)
        : CcdImpl(ccd::Constants103A(), 0x103A, id, path, a, b, record)
    {
    }
};

} // namespace

// The simulated bus is one shared instance, so it is emptied on both sides of each test: a camera
// left plugged by one test would otherwise be visible to the next.
class CcdFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs per test, so this registration is repeated within one process. It comes
        // before the test bodies ask CcdSimProfile for a profile by PID.
        usbdev::RegisterCcdSimProfiles();
        usbdev::SimBus::Instance().Clear();
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // Held by the fixture so that a test can still read the simulated camera's log and open-handle
    // count after the model under test has used it or gone.
    std::shared_ptr<usbdev::SimCamera> cam;
};

// Walks every listed PID through the same steps: plug its simulated camera, look up its table row,
// compare the row with the constants record, build the camera by the factory, then read back the
// colour data.
TEST_F(CcdFactoryTest, EveryRowBuildsSendsNothingAndAnswersItsColourData)
{
    struct Row {
        std::uint16_t pid;
        ModelFactory factory;
        const ccd::SonyCcdConstants& constants;
    };
    // PIDs that share a factory also share its constants: two per factory, and four for
    // ModelFactory2106. A new PID needs its own line here to be covered.
    const Row rows[] = {
        {0x103A, ModelFactory103A, ccd::Constants103A()}, {0x104E, ModelFactory103A, ccd::Constants103A()},
        {0x1039, ModelFactory1039, ccd::Constants1039()}, {0x104D, ModelFactory1039, ccd::Constants1039()},
        {0x8826, ModelFactory8826, ccd::Constants8826()}, {0x9826, ModelFactory8826, ccd::Constants8826()},
        {0x8825, ModelFactory8825, ccd::Constants8825()}, {0x9825, ModelFactory8825, ccd::Constants8825()},
        {0x11D4, ModelFactory11D4, ccd::Constants11D4()}, {0x11D5, ModelFactory11D4, ccd::Constants11D4()},
        {0x101D, ModelFactory101D, ccd::Constants101D()}, {0x1031, ModelFactory101D, ccd::Constants101D()},
        {0x1022, ModelFactory1022, ccd::Constants1022()}, {0x1036, ModelFactory1022, ccd::Constants1022()},
        {0x1021, ModelFactory1021, ccd::Constants1021()}, {0x1035, ModelFactory1021, ccd::Constants1021()},
        {0x1083, ModelFactory1083, ccd::Constants1083()}, {0x1097, ModelFactory1083, ccd::Constants1083()},
        {0x1082, ModelFactory1082, ccd::Constants1082()}, {0x1096, ModelFactory1082, ccd::Constants1082()},
        {0x108C, ModelFactory108C, ccd::Constants108C()}, {0x10A0, ModelFactory108C, ccd::Constants108C()},
        {0x1090, ModelFactory1090, ccd::Constants1090()}, {0x10A4, ModelFactory1090, ccd::Constants1090()},
        {0x101A, ModelFactory101A, ccd::Constants101A()}, {0x102E, ModelFactory101A, ccd::Constants101A()},
        {0x4020, ModelFactory4020, ccd::Constants4020()}, {0x4021, ModelFactory4020, ccd::Constants4020()},
        {0x101C, ModelFactory101C, ccd::Constants101C()}, {0x1030, ModelFactory101C, ccd::Constants101C()},
        {0x101B, ModelFactory101B, ccd::Constants101B()}, {0x102F, ModelFactory101B, ccd::Constants101B()},
        {0x1016, ModelFactory1016, ccd::Constants1016()}, {0x102A, ModelFactory1016, ccd::Constants1016()},
        {0x1015, ModelFactory1015, ccd::Constants1015()}, {0x1029, ModelFactory1015, ccd::Constants1015()},
        {0x1085, ModelFactory1085, ccd::Constants1085()}, {0x1099, ModelFactory1085, ccd::Constants1085()},
        {0x4004, ModelFactory4004, ccd::Constants4004()}, {0x4005, ModelFactory4004, ccd::Constants4004()},
        {0x1012, ModelFactory1012, ccd::Constants1012()}, {0x1026, ModelFactory1012, ccd::Constants1012()},
        {0x400A, ModelFactory400A, ccd::Constants400A()}, {0x400B, ModelFactory400A, ccd::Constants400A()},
        {0x1089, ModelFactory1089, ccd::Constants1089()}, {0x109D, ModelFactory1089, ccd::Constants1089()},
        {0x2106, ModelFactory2106, ccd::Constants2106()}, {0x1088, ModelFactory2106, ccd::Constants2106()},
        {0x2107, ModelFactory2106, ccd::Constants2106()}, {0x109C, ModelFactory2106, ccd::Constants2106()},
    };
    for (const Row& r : rows) {
        // The PID is a 16-bit integer, so a failure prints it in decimal: 0x103A shows as 4154.
        SCOPED_TRACE(r.pid);
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::CcdSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        // An ASSERT ends the whole test, not just this pass, so the rows after a missing one go
        // unchecked. It has to stop here because `slot` is dereferenced next.
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, r.factory);
        // Bit 6 on every first row of the family (the registry turns it into the USB2.0
        // mark on the second); the resolutions are the record's.
        EXPECT_NE(slot->record->flags & (FLAG_USB3 | FLAG_USB2_ROW), 0u);
        // Fatal on a mismatch, since the loop below indexes both resolution tables by the
        // constants' count and could run past a shorter one.
        ASSERT_EQ(slot->record->previewCount, r.constants.resolutionCount);
        for (unsigned i = 0; i < r.constants.resolutionCount; ++i) {
            EXPECT_EQ(slot->record->resolutions[i].width, r.constants.resolutions[i].width);
            EXPECT_EQ(slot->record->resolutions[i].height, r.constants.resolutions[i].height);
        }
        EXPECT_EQ(slot->record->maxSpeed, r.constants.maxSpeed);
        EXPECT_EQ(slot->record->maxFanSpeed, r.constants.maxFan);
        EXPECT_FLOAT_EQ(slot->record->pixelSizeX, r.constants.pixelSize);
        // 2 x width x (height + 1) + 1024 of the full readout.
        EXPECT_EQ(r.constants.frameBufferSize,
                  2 * r.constants.resolutions[0].width * (r.constants.resolutions[0].height + 1) + 1024);
        char id[16];
        // Lower-case, four-digit hex: 0x103A gives "0-103a", the same form the failure test passes
        // literally.
        std::snprintf(id, sizeof id, "0-%04x", r.pid);
        IZarvix* h = r.factory(id, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        // Checked straight after construction, before any other call on the camera, so a logged
        // transfer can only come from building it.
        EXPECT_TRUE(cam->Log().empty());
        // Zeroed first because a record may have no colour matrix: the expected value is then 0.0,
        // which holds whether the getter writes zeros or leaves the buffer alone. The gains below
        // work the same way.
        double matrix[9] = {};
        camtest::AsCamera(h)->get_DefaultColorMatrix(matrix);
        std::int32_t gains[3] = {};
        camtest::AsCamera(h)->get_DefaultWBGain(gains);
        // Exact equality on doubles is intended: the matrix should come back as stored, with no
        // arithmetic in between.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], r.constants.colourMatrix ? r.constants.colourMatrix[i] : 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gains[i], r.constants.wbGains ? r.constants.wbGains[i] : 0);
        // `h` is a raw pointer, so each pass must end its own object. The checks since the null
        // test are all non-fatal, so a mismatch there still reaches this line.
        camtest::AsCamera(h)->DeletingDestructor(1);
    }
}

// Builds the camera twice with the same arguments, first with a constructor step that fails and
// then without, to show that the failure returns null, leaves no model or device handle behind and
// does not prevent a later build.
TEST_F(CcdFactoryTest, AFailingConstructorStepGivesNullAndLeavesNothing)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::CcdSimProfile(0x103A));
    const ModelTableSlot* slot = FindModelByPid(0x103A);
    ASSERT_NE(slot, nullptr);
    // The flag is static and outlives this test, so it is reset right after the one call that
    // needs it. That call is checked with EXPECT, because an ASSERT would return with the flag
    // still set.
    CountingModel103A::failInConstructor = true;
    EXPECT_EQ(MakeModelCamera<CountingCcdImpl>("0-103a", nullptr, false, false, slot->record), nullptr);
    CountingModel103A::failInConstructor = false;
    EXPECT_EQ(CountingModel103A::alive, 0);
    EXPECT_EQ(cam->OpenHandles(), 0);
    IZarvix* h = MakeModelCamera<CountingCcdImpl>("0-103a", nullptr, false, false, slot->record);
    ASSERT_NE(h, nullptr);
    // Also proves that the counter moves, without which the zero after the failed build would mean
    // little.
    EXPECT_EQ(CountingModel103A::alive, 1);
    camtest::AsCamera(h)->DeletingDestructor(1);
    EXPECT_EQ(CountingModel103A::alive, 0);
}
