// The camera objects of the six models: what the factory builds and sends, the rows'
// records and the shared settings key, a failing constructor, and the three ways to delete.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "SonyCmosRig.h"
#include "camera/ZeroDefaults.h"
#include "cameras/ModelFactories.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model124D.h"
#include "sonycmos/SonyCmosImpl.h"
#include "testing/CountingModel.h"

namespace {

using CountingModel124D = CountingModel<CModel124D>;

// The simulated-model tests below need to see how many objects live and to make a constructor
// fail. This camera object does so by putting the counting model where the plain CModel124D would
// stand, with the size enumeration of 0x124D.
class CountingImpl final : public SonyCmosImpl<CountingModel124D, eSizeModel124D> {
public:
    // The constants and the product id are fixed here, so the arguments left are the five that
    // MakeModelCamera is given: id, settings path, two flags and the row's record.
    CountingImpl(const char* id, const char* path, bool a, bool b, const ModelRecord* record)
        : SonyCmosImpl(CModel124D::Constants124D(), 0x124D, id, path, a, b, record)
    {
    }
};

} // namespace

class FactoryTest : public SonyCmosRigTest {};

// Each pass plugs one row's camera, looks the row up, builds the object through the listed factory
// and reads its defaults. The object is never opened here.
TEST_F(FactoryTest, FactoriesBuildEveryRowAndSendNothing)
{
    struct Row {
        std::uint16_t pid;
        ModelFactory factory;
    };
    // Neighbouring entries form a pair sharing one factory, named after the first of the two:
    // 0x1071 and 0x107A both expect ModelFactory1071. The table slot is compared with this list,
    // so a slot wired to another model's factory fails by address.
    const Row rows[] = {
        {0x11E0, ModelFactory11E0}, {0x11E1, ModelFactory11E0}, {0x11D2, ModelFactory11D2}, {0x11D3, ModelFactory11D2},
        {0x124D, ModelFactory124D}, {0x124E, ModelFactory124D}, {0x1249, ModelFactory1249}, {0x124A, ModelFactory1249},
        {0x1245, ModelFactory1245}, {0x1246, ModelFactory1245}, {0x1241, ModelFactory1241}, {0x1242, ModelFactory1241},
        {0x1071, ModelFactory1071}, {0x107A, ModelFactory1071}, {0x1070, ModelFactory1070}, {0x1079, ModelFactory1070},
        {0x1072, ModelFactory1072}, {0x107B, ModelFactory1072}, {0x106D, ModelFactory106D}, {0x1076, ModelFactory106D},
        {0x106B, ModelFactory106B}, {0x1075, ModelFactory106B}, {0x11F6, ModelFactory11F6}, {0x11F7, ModelFactory11F6},
        {0x11EA, ModelFactory11EA}, {0x11EB, ModelFactory11EA}, {0x11FD, ModelFactory11FD}, {0x11FE, ModelFactory11FD},
        {0x121A, ModelFactory121A}, {0x121B, ModelFactory121A}, {0x1114, ModelFactory1114}, {0x1115, ModelFactory1114},
        {0x116E, ModelFactory116E}, {0x116F, ModelFactory116E}, {0x117E, ModelFactory117E}, {0x117F, ModelFactory117E},
        {0x1180, ModelFactory1180}, {0x1181, ModelFactory1180}, {0x1144, ModelFactory1144}, {0x1145, ModelFactory1144},
        {0x11CE, ModelFactory11CE}, {0x11CF, ModelFactory11CE}, {0x1174, ModelFactory1174}, {0x1175, ModelFactory1174},
        {0x10A9, ModelFactory10A9}, {0x10AB, ModelFactory10A9}, {0x1172, ModelFactory1172}, {0x1173, ModelFactory1172},
        {0x1205, ModelFactory1205}, {0x1206, ModelFactory1205}, {0x1203, ModelFactory1203}, {0x1204, ModelFactory1203},
        {0x1152, ModelFactory1152}, {0x1153, ModelFactory1152}, {0x1154, ModelFactory1154}, {0x1155, ModelFactory1154},
        {0x114E, ModelFactory114E}, {0x114F, ModelFactory114E}, {0x11DE, ModelFactory11DE}, {0x11DF, ModelFactory11DE},
        {0x1201, ModelFactory1201}, {0x1202, ModelFactory1201}, {0x11C6, ModelFactory11C6}, {0x11C7, ModelFactory11C6},
        {0x121E, ModelFactory121E}, {0x121F, ModelFactory121E}, {0x11FF, ModelFactory11FF}, {0x1200, ModelFactory11FF},
        {0x121C, ModelFactory121C}, {0x121D, ModelFactory121C}};
    for (const Row& r : rows) {
        // The trace prints the id in decimal: 0x11E0 shows as 4576.
        SCOPED_TRACE(r.pid);
        // The camera is plugged before the object is built, so that its log would record any
        // traffic the constructor caused.
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, r.factory);
        char id[16];
        // Four lower-case hex digits after the prefix: 0x11E0 gives "0-11e0", seven bytes with the
        // terminator, well inside the buffer.
        std::snprintf(id, sizeof id, "0-%04x", r.pid);
        IZarvix* h = r.factory(id, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        // This has to stay ahead of the calls below: at this point only construction can have
        // written to the log.
        EXPECT_TRUE(cam->Log().empty());
        const ModelRecord* info = nullptr;
        EXPECT_EQ(camtest::AsCamera(h)->get_ModelInfo(&info), S_OK);
        // A comparison of addresses, not contents: the camera must hand back the table's own
        // record, not an equal copy.
        EXPECT_EQ(info, slot->record);
        // The row's record carries bit 6 on the first row and bit 8 on the USB2.0 row; the
        // helper keeps the stored constant, bit 6 included, on both.
        const bool firstRow = slot->record->name && !std::strstr(slot->record->name, "(USB2.0)");
        // The two bits exclude each other in the record: a first row has bit 6 set and bit 8
        // clear, a USB2.0 row the reverse. A row without a name is treated as the latter.
        EXPECT_EQ((info->flags >> 6) & 1, firstRow ? 1u : 0u);
        EXPECT_EQ((info->flags >> 8) & 1, firstRow ? 0u : 1u);
        // Each row's own model part, through the pointer every camera object keeps to it.
        ASSERT_NE(camtest::AsCamera(h)->pipelineHelper, nullptr);
        EXPECT_EQ((camtest::AsCamera(h)->pipelineHelper->modelFlags >> 6) & 1, 1u);
        // The array starts at ones so that a getter that wrote nothing would fail; the zeros have
        // to come from the call. The gains below start at 5 for the same reason.
        double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        camtest::AsCamera(h)->get_DefaultColorMatrix(matrix);
        for (double v : matrix) EXPECT_EQ(v, 0.0);
        std::int32_t gains[3] = {5, 5, 5};
        camtest::AsCamera(h)->get_DefaultWBGain(gains);
        // The OR is zero only when all three gains are.
        EXPECT_EQ(gains[0] | gains[1] | gains[2], 0);
        camtest::AsCamera(h)->DeletingDestructor(1);
        usbdev::SimBus::Instance().Clear();
    }
}

// The first row's object stores two settings and is deleted; the second row's object, built
// afterwards with the same root, must come up holding them. Neither is opened, so the one plugged
// camera is enough for both.
TEST_F(FactoryTest, BothRowsShareOneSettingsKey)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x11E0));
    const char* root = "Software\\Brennomar\\capi";
    const ModelTableSlot* first = FindModelByPid(0x11E0);
    const ModelTableSlot* second = FindModelByPid(0x11E1);
    IZarvix* a = ModelFactory11E0("0-11e0", root, false, false, first->record);
    ASSERT_NE(a, nullptr);
    // A static cast checks nothing at run time, so the template arguments must match the type
    // ModelFactory11E0 really builds.
    auto* ca = static_cast<ZarvixImpl<CModel11E0, eSizeModel11E0>*>(camtest::AsCamera(a));
    PLHlperBase* ha = ca->Helper();
    ASSERT_NE(ha->registryPath, nullptr);
    // A copy is taken because the object is deleted before the second key is compared with it.
    const std::string key = ha->registryPath;
    EXPECT_NE(key.find(first->record->name), std::string::npos) << key;
    // The field is written directly while the black level goes through its setter. No separate
    // save call follows, so both values must be stored by the time the object is gone.
    ha->fanSpeed = 0;
    EXPECT_EQ(ha->SetBlackLevel(100), S_OK);
    ca->DeletingDestructor(1);

    IZarvix* b = ModelFactory11E0("0-11e1", root, false, false, second->record);
    ASSERT_NE(b, nullptr);
    PLHlperBase* hb = static_cast<ZarvixImpl<CModel11E0, eSizeModel11E0>*>(camtest::AsCamera(b))->Helper();
    EXPECT_EQ(std::string(hb->registryPath), key);
    // Nothing has been set on this helper, so 0 here and 100 below must have been loaded during
    // construction.
    EXPECT_EQ(hb->fanSpeed, 0);
    EXPECT_EQ(hb->blackLevel, 100);
    camtest::AsCamera(b)->DeletingDestructor(1);
}

TEST_F(FactoryTest, ThrowingConstructorGivesNullAndLeavesNothing)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x124D));
    const ModelTableSlot* slot = FindModelByPid(0x124D);
    // The flag is static and outlives the test, so it must be cleared again before any other test
    // builds a counting model. EXPECT_NO_THROW catches an escaping exception, so the clearing line
    // is still reached.
    CountingModel124D::failInConstructor = true;
    IZarvix* h = nullptr;
    EXPECT_NO_THROW(h = MakeModelCamera<CountingImpl>("0-124d", nullptr, false, false, slot->record));
    CountingModel124D::failInConstructor = false;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(CountingModel124D::alive, 0);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// The object is reached through three base types in turn, and each deletion must run the whole
// destructor. For the two plain deletes that needs a virtual destructor in the base.
TEST_F(FactoryTest, DeletingThroughAnyPartFreesTheObjectOnce)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x124D));
    const ModelTableSlot* slot = FindModelByPid(0x124D);
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        IZarvix* h = MakeModelCamera<CountingImpl>("0-124d", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(CountingModel124D::alive, 1);
        // The cast goes down in two steps, first to the camera template and then to the test's
        // class, from which the other bases can be reached.
        auto* impl = static_cast<CountingImpl*>(
            static_cast<ZarvixImpl<CountingModel124D, eSizeModel124D>*>(camtest::AsCamera(h)));
        // The device is opened so that the destructor has a handle to give back; otherwise the
        // handle count after deletion would prove nothing.
        ASSERT_TRUE(impl->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 1);
        if (part == 0)
            camtest::AsCamera(h)->DeletingDestructor(1);
        else if (part == 1)
            delete static_cast<CEzusb*>(impl);
        else
            delete static_cast<PLHlperBase*>(impl);
        EXPECT_EQ(CountingModel124D::alive, 0);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Every pair of rows, the reference model's included, keeps its settings under the first
// row's key: the second row reads what the first one wrote.
TEST_F(FactoryTest, SecondRowOfEveryPairUsesTheFirstRowsKey)
{
    const char* root = "Software\\Brennomar\\capi";
    // Order matters: the key must contain the name of the entry's first row. Entries that join two
    // pairs chain them: {0x115A, 0x11CA} with the pairs of both puts 0x115A, 0x115B, 0x11CA and
    // 0x11CB under one key.
    const std::uint16_t pairs[][2] = {
        {0x1146, 0x1147},
        {0x11E0, 0x11E1},
        {0x11D2, 0x11D3},
        {0x124D, 0x124E},
        {0x1245, 0x1246},
        {0x1241, 0x1242},
        {0x1114, 0x1115},
        {0x116E, 0x116F},
        {0x1170, 0x1171},
        {0x117E, 0x117F},
        {0x1180, 0x1181},
        {0x1144, 0x1145},
        {0x11CE, 0x11CF},
        {0x1174, 0x1175},
        {0x10A9, 0x10AB},
        {0x1172, 0x1173},
        {0x10A8, 0x10AA},
        {0x1205, 0x1206},
        {0x1203, 0x1204},
        {0x4006, 0x4007},
        {0x1152, 0x1153},
        {0x1154, 0x1155},
        {0x1110, 0x1111},
        {0x114E, 0x114F},
        {0x11DE, 0x11DF},
        {0x1201, 0x1202},
        // the serial-bus models
        {0x110D, 0x110E},
        {0x11F8, 0x11F9},
        {0x1150, 0x1151},
        {0x1100, 0x1101},
        {0x400C, 0x400D},
        // the sensor-timed serial-bus models
        {0x3723, 0x4723},
        {0x4008, 0x4009},
        {0x10F8, 0x10F9},
        {0x4000, 0x4001},
        // the Sony-SPI models
        {0x4002, 0x4003},
        {0x1233, 0x1234},
        // the Sony-I2C models of the second group
        {0x1162, 0x1163},
        {0x1176, 0x1177},
        {0x1178, 0x1179},
        {0x115E, 0x115F},
        {0x1160, 0x1161},
        {0x117A, 0x117B},
        {0x10C1, 0x10CE},
        {0x1007, 0x100C},
        {0x10F6, 0x10F7},
        {0x100B, 0x1010},
        {0x115A, 0x115B},
        {0x11CA, 0x11CB},
        {0x115C, 0x115D},
        {0x11CC, 0x11CD},
        {0x11C6, 0x11C7},
        {0x121E, 0x121F},
        {0x11FF, 0x1200},
        {0x121C, 0x121D},
        // the FX2 Sony-sensor models of the second group and their I2C twin
        {0x3731, 0x4731},
        {0xC312, 0xD312},
        {0x3314, 0x4314},
        {0x10C7, 0x10D4},
        // models of one name group keep their settings under the group's first member's key
        {0x115A, 0x11CA},
        {0x115C, 0x11CC},
        {0x11C6, 0x121E},
        {0x11FF, 0x121C},
        // the FPGA-port models of the second group
        {0x124F, 0x1250},
        {0x124B, 0x124C},
        {0x1247, 0x1248},
        {0x1243, 0x1244},
        {0x11EE, 0x11EF},
        {0x1116, 0x1117},
        {0x11A0, 0x11A1},
        {0x11A2, 0x11A3},
        {0x11EC, 0x11ED},
        {0x11E6, 0x11E7},
        {0x1112, 0x1113},
        {0x11A0, 0x11EC},
        {0x1112, 0x11A2},
        {0x1112, 0x11E6},
        // the 1920 x 1200 FPGA-port models of the second group
        {0x119C, 0x119D},
        {0x100A, 0x100F},
        {0x1009, 0x100E},
        {0x1008, 0x100D},
        {0x11C2, 0x11C3},
        {0x1156, 0x1157},
        {0xE317, 0xE217},
        {0x100A, 0x119C},
        {0x11C2, 0xE317},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1]);
        std::string keys[2];
        for (int row = 0; row < 2; ++row) {
            const ModelTableSlot* slot = FindModelByPid(pair[row]);
            ASSERT_NE(slot, nullptr);
            // Both rows get the same id and root, so the calls differ only in factory and record.
            // The test plugs no camera, as the key is settled by construction alone.
            IZarvix* h = slot->factory("0-pair", root, false, false, slot->record);
            ASSERT_NE(h, nullptr);
            // Each row's own model part, through the pointer every camera object keeps to it.
            const PLHlperBase* helper = camtest::AsCamera(h)->pipelineHelper;
            ASSERT_NE(helper, nullptr);
            ASSERT_NE(helper->registryPath, nullptr);
            // Copied into a string, since the object is deleted before the two keys are compared.
            keys[row] = helper->registryPath;
            camtest::AsCamera(h)->DeletingDestructor(1);
        }
        EXPECT_EQ(keys[1], keys[0]);
        // Equality alone would also pass for two keys that are wrong in the same way, so the name
        // is looked for as well.
        EXPECT_NE(keys[0].find(FindModelByPid(pair[0])->record->name), std::string::npos) << keys[0];
    }
}
