// The ISP rows' factories: what they build and send, the default colour data, and a
// constructor step that fails.
#include <stdexcept>

#include "IspRig.h"
#include "camera/ZeroDefaults.h"
#include "isp/Model1134.h"
#include "isp/Model113A.h"
#include "isp/Model11D0.h"
#include "isp/Model11E4.h"
#include "isp/Model11FA.h"
#include "isp/Model1217.h"
#include "models/ModelFactories.h"
#include "sonycmos/SonyCmosImpl.h"

namespace {

int gIspModelsAlive = 0;
bool gThrowInIspModel = false;

class CountingModel11D0 : public CModel11D0 {
public:
    CountingModel11D0(const ModelRecord* record, const char* id, const char* key, bool a, bool b)
        : CModel11D0(record, id, key, a, b)
    {
        if (gThrowInIspModel) throw std::runtime_error("model step failed");
        ++gIspModelsAlive;
    }
    ~CountingModel11D0() override { --gIspModelsAlive; }
};

class CountingIspImpl final : public SonyCmosImpl<CountingModel11D0, eSizeModel11D0> {
public:
    CountingIspImpl(const char* id, const char* path, bool a, bool b, const ModelRecord* record)
        : SonyCmosImpl(CModel11D0::Record11D0(), 0x11D0, id, path, a, b, record)
    {
    }
};

BaseImpl* AsCamera(IZarvix* h) { return static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h)); }

} // namespace

class IspFactoryTest : public IspRigTest {};

TEST_F(IspFactoryTest, EveryRowBuildsSendsNothingAndAnswersItsColourData)
{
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
        {0x1122, ModelFactory1122, CModel1122::Record1122()}, {0x1123, ModelFactory1122, CModel1122::Record1122()}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pid);
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::IspSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, r.factory);
        EXPECT_NE(slot->record->flags & FLAG_ISP, 0u);
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", r.pid);
        IZarvix* h = r.factory(id, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty());
        double matrix[9] = {};
        AsCamera(h)->get_DefaultColorMatrix(matrix);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], r.constants.colourMatrix[i]);
        std::int32_t gains[3] = {};
        AsCamera(h)->get_DefaultWBGain(gains);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gains[i], r.constants.wbGains[i]);
        AsCamera(h)->DeletingDestructor(1);
    }
}

TEST_F(IspFactoryTest, AFailingConstructorStepGivesNullAndLeavesNothing)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::IspSimProfile(0x11D0));
    const ModelTableSlot* slot = FindModelByPid(0x11D0);
    ASSERT_NE(slot, nullptr);
    gThrowInIspModel = true;
    EXPECT_EQ(MakeModelCamera<CountingIspImpl>("0-11d0", nullptr, false, false, slot->record), nullptr);
    gThrowInIspModel = false;
    EXPECT_EQ(gIspModelsAlive, 0);
    EXPECT_EQ(cam->OpenHandles(), 0);
    IZarvix* h = MakeModelCamera<CountingIspImpl>("0-11d0", nullptr, false, false, slot->record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gIspModelsAlive, 1);
    AsCamera(h)->DeletingDestructor(1);
    EXPECT_EQ(gIspModelsAlive, 0);
}
