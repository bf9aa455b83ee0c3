// The names the second group's FPGA-port models give their shared bodies, walked as one
// table: each name is listed once and reaches one body of the code, whose writes (or answer)
// on a model that runs it are those the name stands for. Where the group names a body
// otherwise than the model that first had it, the entry says which body the name is.
#include <functional>
#include <set>
#include <tuple>

#include "SonyCmosRig.h"
#include "sonycmos/Model119C.h"
#include "sonycmos/Model11A0.h"
#include "sonycmos/Model120B.h"
#include "sonycmos/Model124F.h"

using namespace sonycmos;

namespace {

using Lines = std::vector<std::string>;

struct NameEntry {
    const char* name; // the group's name
    const char* body; // the body of the code it reaches
    std::function<void()> walk;
};

} // namespace

class GroupBNameTableTest : public SonyCmosRigTest {
protected:
    // Events from the mark on, cut to the first `n` lines.
    Lines First(std::size_t n)
    {
        Lines ev = Events();
        if (ev.size() > n) ev.resize(n);
        return ev;
    }
};

TEST_F(GroupBNameTableTest, EveryNameReachesOneBody)
{
    const NameEntry table[] = {
        {"PutFanLevelFpgaA", "CSonyCmosModel::PutFanLevelFpgaA",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             EXPECT_EQ(m->PutFanLevelFpgaA(2), 0);
             EXPECT_EQ(Events(), (Lines{"F 0C00 = 0002"}));
         }},
        {"PutFanOnOffA", "CSonyCmosModel::PutFanWord",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             EXPECT_EQ(m->put_FanHw(2), S_OK);
             EXPECT_EQ(Events(), (Lines{"F 0C00 = 0001"}));
         }},
        {"PutFanFpgaA", "CSonyCmosModel::put_FanHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             EXPECT_EQ(m->put_FanHw(1), 0);
             EXPECT_EQ(Events(), (Lines{"WAIT 20", "F B000 = 0000"}));
         }},
        {"PutTecTargetA", "CSonyCmosModel::put_TecTargetHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             EXPECT_EQ(m->put_TecTargetHw(-100), 0);
             EXPECT_EQ(Events(), (Lines{"WAIT 20", "F 2600 = FF9C"}));
         }},
        {"PutTecA", "CSonyCmosModel::put_TecHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             EXPECT_EQ(m->put_TecHw(false), 0);
             EXPECT_EQ(Events(), (Lines{"WAIT 20", "F 2700 = 0000", "WAIT 120", "F F000 = 0000"}));
             EXPECT_EQ(m->coolerState, 0);
         }},
        {"GetTemperatureA", "CSonyCmosModel::GetTemperatureFpga",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             std::int16_t t = 1;
             // With the cooler off the word is primed by two zero writes, 1 ms apart.
             EXPECT_EQ(m->GetTemperature(&t), S_OK);
             Lines ev = Events();
             std::erase(ev, "WAIT 1");
             EXPECT_EQ(ev, (Lines{"F 6000 = 0000", "F 6000 = 0000", "READ 6000", "READ 6000"}));
         }},
        {"StopSensorFpgaA", "CSonyCmosModel::StopSensorFpgaA",
         [this] {
             auto* m = Make<CModel1008>(0x1008);
             m->StopSensor();
             EXPECT_EQ(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = 0000", "S 02:00 = 01", "F 0C00 = 0000", "INIT 0"}));
         }},
        {"PutBlackLevelFpgaA", "CSonyCmosModel::PutBlackLevelFpgaA",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             EXPECT_EQ(m->put_BlackLevelHw(5), 0);
             EXPECT_EQ(Events(), (Lines{"S 02:0C = 01", "S 04:58 = 50", "S 04:59 = 00", "S 02:0C = 00"}));
         }},
        {"PutGainFpgaPortA", "CSonyCmosModel::SetGainTenthDb (hold 2:0C)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             EXPECT_EQ(m->put_ExpoAGain(200), S_OK);
             EXPECT_EQ(Events(), (Lines{"S 02:0C = 01", "S 04:04 = 3C", "S 04:05 = 00", "S 02:0C = 00"}));
         }},
        {"SetLineLengthFpgaPortK", "CFpgaPortWindowModel::SetLineLength (the trigger pair's timing)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             m->SetLineLength(1);
             EXPECT_EQ(Events(), (Lines{"F 8000 = 01E0"}));
             Mark();
             m->SetLineLength(7);
             EXPECT_EQ(Events(), (Lines{"F 8000 = 0960"}));
         }},
        {"SetExposureFpgaPortK", "CModelFpgaPortX2::SetExposureFpgaPortK",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             m->SetLineLength(2);
             Mark();
             m->SetExposureFpgaPortK(10000);
             EXPECT_EQ(Events(), ExpandGolden("exposure_1144_10000us_l320.txt"));
         }},
        {"SetWindowFpgaPortE", "CModelFpgaPortR::SetWindowFpgaPortE (row word 19)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             m->SetWindowFpgaPortE(1920, 1200, 0, 0);
             EXPECT_EQ(First(9), ExpandGolden("window_x2_e_full.txt"));
         }},
        {"SetWindowFpgaPortL", "CModelFpgaPortR::SetWindowFpgaPortL (row word 20)",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             m->SetWindowFpgaPortL(1920, 1200, 0, 0);
             EXPECT_EQ(First(9), ExpandGolden("window_1920a_l_full.txt"));
         }},
        {"LineLengthForSpeed", "CModelI2cE::LineLengthForSpeed",
         [this] {
             auto* m = Make<CModel1156>(0x1156);
             m->ResIndex = 1;
             m->SetLineLengthI2cE(0);
             EXPECT_EQ(m->LineLength, 5400u);
             EXPECT_EQ(Events(), (Lines{"F 8000 = 0A8C"}));
         }},
        {"SwitchBitDepthA", "CSonyCmosModel::SetHbdTransfer",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             m->pixelFormat = 2;
             m->PLModelHookA(true);
             EXPECT_EQ(First(2), (Lines{"F 0200 = 0001", "F 8000 = 0230"}));
         }},
        {"SwitchBitDepthFpgaA", "CSonyCmosModel::SetHbdTransferBridge",
         [this] {
             auto* m = Make<CModel1008>(0x1008);
             m->pixelFormat = 2;
             m->PLModelHookA(true);
             EXPECT_EQ(First(2), (Lines{"F 0200 = 0001", "F 8000 = 02F8"}));
         }},
        {"ApplyTriggerModeP", "CSonyCmosModel::ApplyTriggerModeDmaClear",
         [this] {
             auto* m = Make<CModelE317>(0xE317);
             m->ApplyTriggerMode();
             EXPECT_EQ(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = FFFF", "WAIT 20", "DMACLEAR", "WAIT 30"}));
         }},
        {"TriggerP", "CSonyCmosModel::Trigger",
         [this] {
             auto* m = Make<CModel119C>(0x119C);
             EXPECT_EQ(m->Trigger(3), S_OK);
             EXPECT_EQ(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = 0003"}));
         }},
        {"IspResetFpgaA", "CSonyCmosModel::IspResetLatch",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             EXPECT_EQ(m->IspResetLatch(), 0);
             EXPECT_EQ(Events(), (Lines{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1"}));
         }},
        {"IspSetModeFpgaA", "CSonyCmosModel::IspSetModeB600",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             EXPECT_EQ(m->IspSetModeB600(5), 0);
             EXPECT_EQ(Events(), (Lines{"F B600 = 0005"}));
         }},
        {"IspSetModeFpgaB", "CSonyCmosModel::IspSetModeEA00",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             EXPECT_EQ(m->IspSetModeEA00(5), 0);
             EXPECT_EQ(Events(), (Lines{"F EA00 = 0005"}));
         }},
        {"PLModelHookDFpgaA", "CSonyCmosModel::PLModelHookD",
         [this] { EXPECT_EQ(Make<CModel124F>(0x124F)->PLModelHookD(), 61); }},
        {"QueryParamFpgaA", "CModelFpgaPortR::QueryParam",
         [this] { EXPECT_EQ(Make<CModel100A>(0x100A, false)->QueryParam(1), 60); }},
        {"QueryParamFpgaB", "CModelI2cE::QueryParam",
         [this] {
             auto* m = Make<CModelE317>(0xE317, false);
             EXPECT_EQ(m->QueryParam(1), 65);
             EXPECT_EQ(m->QueryParam(2), 30);
         }},
        {"QueryParamFpgaC", "CSonyCmosModel::QueryParamFpgaC",
         [this] { EXPECT_EQ(Make<CModel120B>(0x120B, false)->QueryParam(0), 160); }},
        {"QueryParamFpgaG", "CModel4006::QueryParam",
         [this] { EXPECT_EQ(Make<CModel1008>(0x1008, false)->QueryParam(1), 30); }},
        {"GetDefaultParamsB", "CSonyCmosModel::DefaultParams (2, 1)",
         [this] {
             ParameterSet set{};
             Make<CModel100A>(0x100A, false)->get_DefaultParams(&set);
             EXPECT_EQ(std::pair(int(set.speed), int(set.fan)), std::pair(2, 1));
         }},
        {"GetDefaultParamsFpgaA", "CSonyCmosModel::DefaultParams (1, 1)",
         [this] {
             ParameterSet set{};
             Make<CModel1009>(0x1009, false)->get_DefaultParams(&set);
             EXPECT_EQ(std::pair(int(set.speed), int(set.fan)), std::pair(1, 1));
         }},
        {"GetDefaultParamsFpgaB", "CSonyCmosModel::DefaultParams (3, 2)",
         [this] {
             ParameterSet set{};
             Make<CModel11EC>(0x11EC, false)->get_DefaultParams(&set);
             EXPECT_EQ(std::pair(int(set.speed), int(set.fan)), std::pair(3, 2));
             EXPECT_EQ(set.triggerExposure, 5000000u);
         }},
        {"GetExpTimeRangeFpgaA", "CSonyCmosModel::get_ExpTimeRange (25, 1e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             EXPECT_EQ(Make<CModel119C>(0x119C, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             EXPECT_EQ(std::tuple(lo, hi, def), std::tuple(25u, 1000000000u, 10000u));
         }},
        {"GetExpTimeRangeFpgaB", "CSonyCmosModel::get_ExpTimeRange (25, 1e9, 94,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             EXPECT_EQ(Make<CModel11C2>(0x11C2, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             EXPECT_EQ(std::tuple(lo, hi, def), std::tuple(25u, 1000000000u, 94000u));
         }},
        {"GetPixelSizeFpgaA", "CSonyCmosModel::get_PixelSize (5.86)",
         [this] { ExpectPixelSize(Make<CModel1008>(0x1008, false), 0, 5.86f); }},
        {"GetPixelSizeP", "CSonyCmosModel::get_PixelSize (3.75)",
         [this] { ExpectPixelSize(Make<CModel1156>(0x1156, false), 1, 7.5f); }},
        {"GetDefaultWBGainFpgaA", "ModelConstants::wbGains = kWBGainFpgaA",
         [this] {
             std::int32_t wb[3] = {};
             Make<CModel1156>(0x1156, false)->DefaultWBGain(wb);
             EXPECT_EQ(Lines({std::to_string(wb[0]), std::to_string(wb[1]), std::to_string(wb[2])}),
                       (Lines{"425", "256", "433"}));
         }},
        {"AlignRoiFpgaA", "CModel1071::AlignRoi1920",
         [this] {
             const RoiRect r = Make<CModel100A>(0x100A, false)->AlignRoi(RoiRect{0, 0, 0, 0});
             EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom), std::tuple(0, 0, 1920, 1200));
         }},
        {"InitSensorFpgaPortJ", "CSonyCmosModel::InitSensorFpgaPortJ",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             EXPECT_TRUE(m->InitSensorFpgaPortJ());
             const Lines ev = Events();
             EXPECT_EQ(ev.size(), 30u);
             for (const std::string& line : ev) EXPECT_EQ(line.rfind("S ", 0), 0u) << line;
         }},
        {"GetTemperatureFpgaA", "CSonyCmosModel::GetTemperatureFpgaA",
         [this] {
             auto* m = Make<CModel120B>(0x120B);
             std::int16_t t = 0;
             EXPECT_EQ(m->GetTemperatureFpgaA(&t), S_OK);
             // The latch, then the low byte's address and the high one's (each read is the
             // transport's two requests).
             Lines ev = Events();
             std::erase(ev, "WAIT 1");
             EXPECT_EQ(ev, (Lines{"S 02:1D = 01", "S 02:1D = 00", "READ 121E", "READ 121E", "READ 121F", "READ 121F"}));
             EXPECT_EQ(t, 2463);
         }},
    };
    std::set<std::string> names;
    for (const NameEntry& e : table) {
        SCOPED_TRACE(std::string(e.name) + " -> " + e.body);
        EXPECT_TRUE(names.insert(e.name).second) << "listed twice";
        e.walk();
    }
}
