// The names the second group's FPGA-port models give their shared bodies, walked as one
// table: each name is listed once and reaches one body of the code, whose writes (or answer)
// on a model that runs it are those the name stands for. Where the group names a body
// otherwise than the model that first had it, the entry says which body the name is.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>

#include "SonyCmosRig.h"
#include "sonycmos/Model1104.h"
#include "sonycmos/Model1158.h"
#include "sonycmos/Model1168.h"
#include "sonycmos/Model1184.h"
#include "sonycmos/Model119C.h"
#include "sonycmos/Model11A0.h"
#include "sonycmos/Model120B.h"
#include "sonycmos/Model1215.h"
#include "sonycmos/Model124F.h"
#include "transport/PanasonicSpi.h"

using namespace sonycmos;

namespace {

using Lines = std::vector<std::string>;

// One row of the table. The body text serves only the failure trace and is not compared with
// anything, so it has to be kept in step with the code by hand; the walk is what pins the
// behaviour.
struct NameEntry {
    const char* name; // the group's name
    const char* body; // the body of the code it reaches
    // Run once by the loop at the end of the test. It captures the fixture, makes its own model,
    // and has to check something through Expect or PixelSize, or the loop reports it.
    std::function<void()> walk;
};

} // namespace

// Helpers shared by the walks. The record is a list of text lines: "F" is an FPGA word write, "S"
// a sensor register write as page:register, "SPI" a write over the Panasonic port, "READ" a read
// request and "WAIT" a pause in milliseconds. The slicing helpers cut this list, and checks_
// counts the comparisons made.
class GroupBNameTableTest : public SonyCmosRigTest {
protected:
    // Events from the mark on, cut to the first `n` lines.
    Lines First(std::size_t n)
    {
        Lines ev = Events();
        // A record shorter than n is returned as it is, so the comparison with the expected lines
        // fails instead of reading past the end.
        if (ev.size() > n) ev.resize(n);
        return ev;
    }
    // Every check of a walk goes through here, so that a walk which checks nothing is seen.
    template <class A, class B> void Expect(const A& actual, const B& expected)
    {
        // Counted before the comparison, so a failing check still counts as one. EXPECT_EQ does
        // not leave the walk either, which is why helpers that go on to use iterators return by
        // themselves when a range is too short.
        ++checks_;
        EXPECT_EQ(actual, expected);
    }
    void PixelSize(const CSonyCmosModel* m, unsigned index, float size)
    {
        // The comparison is done by the rig's ExpectPixelSize and does not pass through Expect, so
        // it has to be counted here; otherwise a walk with nothing but a pixel size would be
        // reported as empty.
        ++checks_;
        ExpectPixelSize(m, index, size);
    }
    // The cooled bring-up's steps after the sensor list, up to the two words that tell the
    // bodies apart; then its end.
    void ExpectCooledBringUp(CSonyCmosModel* m, const char* reg44, const char* reg45)
    {
        Expect(m->ApplyResolution(0), true);
        const Lines ev = Events();
        // The first of the 13 lines serves as the anchor, since the length of the sensor list
        // before it is of no interest here. When it is missing, at equals end, the distance is 0
        // and the next check fails.
        auto at = std::find(ev.begin(), ev.end(), "S 04:20 = 50");
        Expect(ev.end() - at >= 13, true);
        // The failed check above does not stop the function, and building a list from at to at +
        // 13 would run past the end.
        if (ev.end() - at < 13) return;
        Expect(Lines(at, at + 13),
               (Lines{"S 04:20 = 50", "S 04:21 = 16", "S 04:24 = 50", "S 04:25 = 16", "WAIT 10", "F 0200 = 0000",
                      "S 02:DC = 00", "S 07:02 = 09", "S 06:3C = F0", "S 04:04 = 00", "S 06:44 = " + std::string(reg44),
                      "S 06:45 = " + std::string(reg45), "S 06:00 = 00"}));
        // At least 13 events exist by now, so stepping back four is within the list. The output
        // goes on before the word at 0xEE00, with 100 ms between them.
        Expect(Lines(ev.end() - 4, ev.end()), (Lines{"F 0A00 = FFFF", "WAIT 100", "F EE00 = 0001", "WAIT 10"}));
    }
    // The cooled depth switch's stop, latch and DMA clear before the depth word, and its
    // return to free run after the window.
    void ExpectCooledDepthSwitch(CSonyCmosModel* m)
    {
        // The format is set before the hook, whose own argument is just a flag.
        m->pixelFormat = 2;
        m->PLModelHookA(true);
        const Lines ev = Events();
        // The latch word 0xB200 is raised before the DMA clear and the depth word, and the tail
        // below shows it dropped again after the window, before the output is restarted. Moving
        // either write would leave the depth or the window outside the latched span.
        Expect(First(6), (Lines{"F 0A00 = 0000", "F B200 = 0001", "WAIT 1", "DMACLEAR", "WAIT 1", "F 0200 = 0001"}));
        // The step back is limited to the size of the list, so a short record gives a mismatch,
        // not an iterator before the beginning.
        Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 3), ev.end()),
               (Lines{"F B200 = 0000", "WAIT 1", "F 0A00 = FFFF"}));
    }
    // A Panasonic-SPI model brought up in its third readout, 8 bit, video mode, as after a
    // long exposure (so that its read looks for the footer).
    template <class M> M* PanasAtIndex2(std::uint16_t pid)
    {
        // The template keeps the concrete type, so the walk can go on using members that the base
        // class may not have.
        M* m = Make<M>(pid);
        m->triggerMode_ = 0;
        m->pixelFormat = 0;
        m->ResIndex = 2;
        Expect(m->ApplyResolution(2), true);
        // Set by hand after the bring-up and before the Mark, so the following read takes the
        // footer path while the bring-up's own requests stay out of the record.
        m->LongExposure = 1;
        Mark();
        return m;
    }
    // The events from the last `line` on.
    Lines FromLast(const std::string& line)
    {
        const Lines ev = Events();
        // Searches from the back, because the same line can occur earlier in the record, as the
        // stop word does in a bring-up. The base of a reverse iterator points one past the element
        // found, so std::prev leads back to the element itself.
        auto it = std::find(ev.rbegin(), ev.rend(), line);
        return it == ev.rend() ? Lines{} : Lines(std::prev(it.base()), ev.end());
    }
    static Lines RearmLines()
    {
        // The output is stopped first and register 0 is written last, with 1 ms after each earlier
        // write. The two ReadFrame walks that meet a footer both expect this exact tail, so a
        // change to the re-arm order shows up in both.
        return {"F 0A00 = 0000", "WAIT 1",         "SPI 006 = 73FF", "WAIT 1",        "SPI 011 = 3C42",
                "WAIT 1",        "SPI 01C = 0000", "WAIT 1",         "SPI 000 = 0000"};
    }
    // The identity poll of a Panasonic-SPI model: a wrong word gives up after `limitMs` with
    // the transport closed; the right one opens.
    void ExpectIdentityPoll(CSonyCmosModel* m, std::uint64_t limitMs, std::uint16_t identity = 0x1200)
    {
        // XOR with a nonzero constant differs from the identity whatever the identity is, so the
        // wrong word cannot match by accident: 0x1200 becomes 0x4755.
        cam->SetFpga(0xFFFF, static_cast<std::uint16_t>(identity ^ 0x5555));
        const std::uint64_t start = clock.clock().NowMs();
        Expect(m->OpenDevice(), false);
        const std::uint64_t spent = clock.clock().NowMs() - start;
        // The poll has to use up its whole limit but may overrun by less than 100 ms for its last
        // round: with a limit of 2000 the accepted range is 2000 to 2099 ms on the rig's clock.
        Expect(spent >= limitMs && spent < limitMs + 100, true);
        // Giving up has to leave no handle behind, or the second OpenDevice on the same model
        // would start from a half-open transport.
        Expect(cam->OpenHandles(), 0);
        // The same object is used again, which shows that a failed open does not stop a later one.
        // The model is left open, so a walk that polls again has to call Close first.
        cam->SetFpga(0xFFFF, identity);
        Expect(m->OpenDevice(), true);
    }
    // The pause or interval around each identity read of a poll that answers at once.
    void ExpectFirstIdentityRead(CSonyCmosModel* m, std::uint16_t identity, const Lines& around)
    {
        // The right word is in place before the open, so the first read already answers and the
        // lines before it are the ones leading up to that read.
        cam->SetFpga(0xFFFF, identity);
        Mark();
        Expect(m->OpenDevice(), true);
        Lines ev = Events();
        auto read = std::find(ev.begin(), ev.end(), "READ FFFF");
        Expect(read != ev.end(), true);
        if (read == ev.end()) return;
        // The list in around ends with the read itself, so size - 1 lines come before it. For
        // {"WAIT 100", "READ FFFF"} the slice starts one line before the read; if fewer lines
        // precede it, the slice is shorter and the comparison fails.
        const auto from =
            read - std::min<std::ptrdiff_t>(read - ev.begin(), static_cast<std::ptrdiff_t>(around.size()) - 1);
        Expect(Lines(from, read + 1), around);
    }
    // A frame read of the first readout: it asks for the w x h samples the camera sends and
    // the trailer, so a wrong trailer is a failed read.
    void ExpectRead(CSonyCmosModel* m, std::uint32_t w, std::uint32_t h, std::uint32_t trailer)
    {
        Expect(m->ApplyResolution(0), true);
        // The 4096 bytes beyond the image leave room for the longest trailer used here. The first
        // factor is widened to size_t so that the product is formed in that type.
        Node n(std::size_t{w} * h + 4096);
        Expect(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
        // One byte per sample in 8 bit: 1920 x 1200 with a 4-byte trailer is 2,304,004 bytes, and
        // 5440 x 3648 with 4 is 19,845,124.
        Expect(cam->FrameLength(), w * h + trailer);
    }
    // A region taken from the pending one: the node keeps its alignment and the window
    // writer programs it.
    void ExpectPutRoiWindow(CModelFpgaPortR* m)
    {
        const RoiRect want{96, 100, 896, 700};
        // Alignment is worked out separately from put_Roi, so the node's rectangle is compared
        // with the model's own rule and not with a literal.
        const RoiRect aligned = m->AlignRoi(want);
        Node n(16);
        Mark();
        m->Roi().SetPending(want);
        m->put_Roi(&n.node);
        // Copied before the second Mark, which starts the record afresh for the direct call of the
        // window writer.
        const Lines viaRoi = Events();
        Expect(Rect(n.node.roi), Rect(aligned));
        Mark();
        // The writer takes width, height, left and top, while the rectangle holds edges, so the
        // size has to be formed from the differences.
        m->SetWindowFpgaPortE(static_cast<std::uint16_t>(aligned.right - aligned.left),
                              static_cast<std::uint16_t>(aligned.bottom - aligned.top),
                              static_cast<std::uint16_t>(aligned.left), static_cast<std::uint16_t>(aligned.top));
        Expect(viaRoi, Events());
        // Two empty records would compare equal, so the region has to have caused some writes for
        // the comparison above to mean anything.
        Expect(viaRoi.empty(), false);
    }
    // The line length a speed gives in a readout (on models with more than one) and depth, and its
    // write.
    template <class M>
    void ExpectSpeed(std::uint16_t pid, unsigned index, int format, std::uint16_t speed, unsigned length)
    {
        auto* m = Make<M>(pid);
        // Models with a single readout have no ResIndex member. The condition depends on M, so for
        // those the assignment is discarded at compile time and the index argument has no effect.
        if constexpr (requires { m->ResIndex; }) m->ResIndex = index;
        m->pixelFormat = format;
        Mark();
        // Readout and format are set before this call because the line length is chosen from both
        // as well as from the speed.
        m->put_Speed(speed, true);
        Expect(m->LineLength, length);
        char line[32];
        // The same number is expected in LineLength and in the register, as four hex digits: 480
        // gives "F 8000 = 01E0". A readout that writes anything but the full length to 0x8000
        // cannot use this helper.
        std::snprintf(line, sizeof line, "F 8000 = %04X", length);
        const Lines ev = Events();
        // The write may stand anywhere in the record, so a speed change is free to reprogram other
        // words, such as the exposure, around it.
        Expect(std::find(ev.begin(), ev.end(), std::string(line)) != ev.end(), true);
    }
    // The tuple gives the comparison an operator== over the four edges, in the order left, top,
    // right, bottom.
    static std::tuple<int, int, int, int> Rect(const RoiRect& r) { return {r.left, r.top, r.right, r.bottom}; }
    // Grows over the whole test and is not reset between walks; the loop compares it before and
    // after each one.
    int checks_ = 0;
};

TEST_F(GroupBNameTableTest, EveryNameReachesOneBody)
{
    // The entries are independent of each other: a walk starts from a newly made model, so an
    // entry can be moved or added without touching its neighbours. Numbers in the body text, such
    // as (25, 1e9, 10,000), are the values that the walk expects.
    const NameEntry table[] = {
        {"PutFanLevelFpgaA", "CSonyCmosModel::PutFanLevelFpgaA",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(m->PutFanLevelFpgaA(2), 0);
             Expect(Events(), (Lines{"F 0C00 = 0002"}));
         }},
        {"PutFanOnOffA", "CSonyCmosModel::PutFanWord",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             // Level 2 comes out as 1: this body writes an on/off word, where the previous entry
             // passes the level through to the same address.
             Expect(m->put_FanHw(2), S_OK);
             Expect(Events(), (Lines{"F 0C00 = 0001"}));
         }},
        {"PutFanFpgaA", "CSonyCmosModel::put_FanHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             // The cooled model uses another address for its fan, and switching on is a zero
             // there, after a 20 ms pause.
             Expect(m->put_FanHw(1), 0);
             Expect(Events(), (Lines{"WAIT 20", "F B000 = 0000"}));
         }},
        {"PutTecTargetA", "CSonyCmosModel::put_TecTargetHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             // -100 is sent as the two's complement word 65536 - 100 = 65436, or 0xFF9C.
             Expect(m->put_TecTargetHw(-100), 0);
             Expect(Events(), (Lines{"WAIT 20", "F 2600 = FF9C"}));
         }},
        {"PutTecA", "CSonyCmosModel::put_TecHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             // Switching off clears 0x2700 first and 0xF000 120 ms later. The order and the pause
             // are part of what is pinned, and coolerState has to follow the hardware.
             Expect(m->put_TecHw(false), 0);
             Expect(Events(), (Lines{"WAIT 20", "F 2700 = 0000", "WAIT 120", "F F000 = 0000"}));
             Expect(m->coolerState, 0);
         }},
        {"GetTemperatureA", "CSonyCmosModel::GetTemperatureFpga",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             std::int16_t t = 1;
             // With the cooler off the word is primed by two zero writes, 1 ms apart.
             Expect(m->GetTemperature(&t), S_OK);
             Lines ev = Events();
             // The 1 ms pauses are taken out so that the list shows just the requests; the pause
             // length itself is not compared. The two READ lines belong to one register read.
             std::erase(ev, "WAIT 1");
             Expect(ev, (Lines{"F 6000 = 0000", "F 6000 = 0000", "READ 6000", "READ 6000"}));
         }},
        {"StopSensorFpgaA", "CSonyCmosModel::StopSensorFpgaA",
         [this] {
             auto* m = Make<CModel1008>(0x1008);
             // The stop word is expected twice before the sensor's own standby write, then the fan
             // goes off, and INIT 0 comes last because nothing can be written after it.
             m->StopSensor();
             Expect(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = 0000", "S 02:00 = 01", "F 0C00 = 0000", "INIT 0"}));
         }},
        {"PutBlackLevelFpgaA", "CSonyCmosModel::PutBlackLevelFpgaA",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             // The level is scaled by 16: 5 x 16 = 80 = 0x50, low byte at 04:58 and high byte at
             // 04:59. Register 02:0C is raised around the pair so that the two halves are taken as
             // one value.
             Expect(m->put_BlackLevelHw(5), 0);
             Expect(Events(), (Lines{"S 02:0C = 01", "S 04:58 = 50", "S 04:59 = 00", "S 02:0C = 00"}));
         }},
        {"PutGainFpgaPortA", "SonySensorWrites::SetGainTenthDb (hold 2:0C)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             // 200 percent is 20 log10(2) = 6.02 dB, sent in tenths of a decibel: 60 = 0x3C, low
             // byte first, again inside the hold.
             Expect(m->put_ExpoAGain(200), S_OK);
             Expect(Events(), (Lines{"S 02:0C = 01", "S 04:04 = 3C", "S 04:05 = 00", "S 02:0C = 00"}));
         }},
        {"SetLineLengthFpgaPortK", "CFpgaPortWindowModel::SetLineLength (the trigger pair's timing)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             // Speed 1 gives 480 = 0x01E0 and speed 7 gives 2400 = 0x0960. The Mark between the
             // two keeps the first write out of the second comparison.
             m->SetLineLength(1);
             Expect(Events(), (Lines{"F 8000 = 01E0"}));
             Mark();
             m->SetLineLength(7);
             Expect(Events(), (Lines{"F 8000 = 0960"}));
         }},
        {"SetExposureFpgaPortK", "CModelFpgaPortX2::SetExposureFpgaPortK",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             // The exposure is counted in lines, so the line length has to be set first; speed 2
             // gives the 320 in the golden's name. The Mark then drops this write from the record.
             m->SetLineLength(2);
             Mark();
             m->SetExposureFpgaPortK(10000);
             Expect(Events(), ExpandGolden("exposure_1144_10000us_l320.txt"));
         }},
        {"SetWindowFpgaPortE", "CModelFpgaPortR::SetWindowFpgaPortE (row word 19)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             m->SetWindowFpgaPortE(1920, 1200, 0, 0);
             // Nine lines are enough to hold the window words, which is where this body and the
             // next one differ; what follows them is left open.
             Expect(First(9), ExpandGolden("window_x2_e_full.txt"));
         }},
        {"SetWindowFpgaPortL", "CModelFpgaPortR::SetWindowFpgaPortL (row word 20)",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             m->SetWindowFpgaPortL(1920, 1200, 0, 0);
             Expect(First(9), ExpandGolden("window_1920a_l_full.txt"));
         }},
        {"LineLengthForSpeed", "CModelI2cE::LineLengthForSpeed",
         [this] {
             auto* m = Make<CModel1156>(0x1156);
             // At the second readout the stored and the written length differ: LineLength keeps
             // 5400 while the register gets 2700 = 0x0A8C, half of it. Code that computes with
             // lines has to use the member, not the register.
             m->ResIndex = 1;
             m->SetLineLengthI2cE(0);
             Expect(m->LineLength, 5400u);
             Expect(Events(), (Lines{"F 8000 = 0A8C"}));
         }},
        {"SwitchBitDepthA", "CSonyCmosModel::SetHbdTransfer",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             m->pixelFormat = 2;
             m->PLModelHookA(true);
             // The depth word comes before the new line length, 0x0230 = 560, since the deeper
             // samples need a longer line than the 8-bit one.
             Expect(First(2), (Lines{"F 0200 = 0001", "F 8000 = 0230"}));
         }},
        {"SwitchBitDepthFpgaA", "CSonyCmosModel::SetHbdTransferBridge",
         [this] {
             auto* m = Make<CModel1008>(0x1008);
             m->pixelFormat = 2;
             m->PLModelHookA(true);
             // The same two steps as the entry above, but the line here is 0x02F8 = 760.
             Expect(First(2), (Lines{"F 0200 = 0001", "F 8000 = 02F8"}));
         }},
        {"ApplyTriggerModeP", "CSonyCmosModel::ApplyTriggerModeDmaClear",
         [this] {
             auto* m = Make<CModelE317>(0xE317);
             // Output stops and restarts in free run (0xFFFF) before the DMA clear. The 20 ms
             // before the clear and the 30 ms after it belong to the sequence.
             m->ApplyTriggerMode();
             Expect(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = FFFF", "WAIT 20", "DMACLEAR", "WAIT 30"}));
         }},
        {"TriggerP", "CSonyCmosModel::Trigger",
         [this] {
             auto* m = Make<CModel119C>(0x119C);
             // The count is written straight after the stop, with no pause. TriggerFpgaA further
             // down makes the same two writes with 10 ms between them.
             Expect(m->Trigger(3), S_OK);
             Expect(Events(), (Lines{"F 0A00 = 0000", "F 0A00 = 0003"}));
         }},
        {"IspResetFpgaA", "SonySensorWrites::IspResetLatch",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             // Called on the sensor object and not through the model, so the result does not
             // depend on which reset the model itself selects. The two mode writers below are
             // walked in the same way.
             Expect(m->Sensor().IspResetLatch(), 0);
             Expect(Events(), (Lines{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1"}));
         }},
        {"IspSetModeFpgaA", "SonySensorWrites::IspSetModeB600",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(m->Sensor().IspSetModeB600(5), 0);
             Expect(Events(), (Lines{"F B600 = 0005"}));
         }},
        {"IspSetModeFpgaB", "SonySensorWrites::IspSetModeEA00",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(m->Sensor().IspSetModeEA00(5), 0);
             Expect(Events(), (Lines{"F EA00 = 0005"}));
         }},
        {"PLModelHookDFpgaA", "CSonyCmosModel::PLModelHookD",
         [this] { Expect(Make<CModel124F>(0x124F)->PLModelHookD(), 61); }},
        {"QueryParamFpgaA", "CModelFpgaPortR::QueryParam",
         [this] { Expect(Make<CModel100A>(0x100A, false)->QueryParam(1), 60); }},
        {"QueryParamFpgaB", "CModelI2cE::QueryParam",
         [this] {
             // Made with false, so the walk gets by without an open device: the answer depends on
             // the readout index alone. The query walks, the default and range walks, and those
             // that open the device themselves do the same.
             auto* m = Make<CModelE317>(0xE317, false);
             Expect(m->QueryParam(1), 65);
             Expect(m->QueryParam(2), 30);
         }},
        {"QueryParamFpgaC", "CSonyCmosModel::QueryParamFpgaC",
         [this] { Expect(Make<CModel120B>(0x120B, false)->QueryParam(0), 160); }},
        {"QueryParamFpgaG", "CModel4006::QueryParam",
         [this] { Expect(Make<CModel1008>(0x1008, false)->QueryParam(1), 30); }},
        {"GetDefaultParamsB", "CSonyCmosModel::DefaultParams (2, 1)",
         [this] {
             ParameterSet set{};
             Make<CModel100A>(0x100A, false)->get_DefaultParams(&set);
             // The fields are converted to int so that both sides of the comparison have the same
             // pair type, whatever the width of the fields.
             Expect(std::pair(int(set.speed), int(set.fan)), std::pair(2, 1));
         }},
        {"GetDefaultParamsFpgaA", "CSonyCmosModel::DefaultParams (1, 1)",
         [this] {
             ParameterSet set{};
             Make<CModel1009>(0x1009, false)->get_DefaultParams(&set);
             Expect(std::pair(int(set.speed), int(set.fan)), std::pair(1, 1));
         }},
        {"GetDefaultParamsFpgaB", "CSonyCmosModel::DefaultParams (3, 2)",
         [this] {
             ParameterSet set{};
             Make<CModel11EC>(0x11EC, false)->get_DefaultParams(&set);
             Expect(std::pair(int(set.speed), int(set.fan)), std::pair(3, 2));
             // 5,000,000 us is a default trigger exposure of 5 s.
             Expect(set.triggerExposure, 5000000u);
         }},
        {"GetExpTimeRangeFpgaA", "CSonyCmosModel::get_ExpTimeRange (25, 1e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel119C>(0x119C, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple(25u, 1000000000u, 10000u));
         }},
        {"GetExpTimeRangeFpgaB", "CSonyCmosModel::get_ExpTimeRange (25, 1e9, 94,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel11C2>(0x11C2, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple(25u, 1000000000u, 94000u));
         }},
        {"GetPixelSizeFpgaA", "CSonyCmosModel::get_PixelSize (5.86)",
         [this] { PixelSize(Make<CModel1008>(0x1008, false), 0, 5.86f); }},
        {"GetPixelSizeP", "CSonyCmosModel::get_PixelSize (3.75)",
         [this] { PixelSize(Make<CModel1156>(0x1156, false), 1, 7.5f); }},
        {"GetDefaultWBGainFpgaA", "ModelConstants::wbGains = kWBGainFpgaA",
         [this] {
             std::int32_t wb[3] = {};
             Make<CModel1156>(0x1156, false)->DefaultWBGain(wb);
             Expect(Lines({std::to_string(wb[0]), std::to_string(wb[1]), std::to_string(wb[2])}),
                    (Lines{"425", "256", "433"}));
         }},
        {"AlignRoiFpgaA", "CModel1071::AlignRoi1920",
         [this] {
             // An all-zero rectangle stands for the whole readout and is not rejected as empty, so
             // the answer is the full 1920 x 1200.
             const RoiRect r = Make<CModel100A>(0x100A, false)->AlignRoi(RoiRect{0, 0, 0, 0});
             Expect(std::tuple(r.left, r.top, r.right, r.bottom), std::tuple(0, 0, 1920, 1200));
         }},
        {"InitSensorFpgaPortJ", "CSonyCmosModel::InitSensorFpgaPortJ",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(bool(m->InitSensorFpgaPortJ()), true);
             const Lines ev = Events();
             // The total is 30 and the count of sensor writes is 30 as well, so the list contains
             // no pause and no FPGA word. An added wait would break the first check and leave the
             // second one as it is.
             Expect(ev.size(), 30u);
             Expect(std::count_if(ev.begin(), ev.end(), [](const std::string& l) { return l.rfind("S ", 0) == 0; }),
                    std::ptrdiff_t{30});
         }},
        {"GetTemperatureFpgaA", "SonySensorWrites::GetTemperatureFpgaA",
         [this] {
             auto* m = Make<CModel120B>(0x120B);
             std::int16_t t = 0;
             // This body sits in the sensor object and is called there directly. The latch at
             // 02:1D is pulsed before the two bytes are read, so that both come from the same
             // measurement.
             Expect(m->Sensor().GetTemperatureFpgaA(&t), S_OK);
             // The latch, then the low byte's address and the high one's (each read is the
             // transport's two requests).
             Lines ev = Events();
             std::erase(ev, "WAIT 1");
             Expect(ev, (Lines{"S 02:1D = 01", "S 02:1D = 00", "READ 121E", "READ 121E", "READ 121F", "READ 121F"}));
             Expect(t, 2463);
         }},

        // ---- the Panasonic-SPI bodies ----
        {"InitSensorPanasSpi", "InitSensorPanasSpi (transport)",
         [this] {
             auto* m = Make<CModel1158>(0x1158);
             // The second argument is the readout index; a nonzero one selects the reduced form
             // checked below.
             InitSensorPanasSpi(*m, 1);
             const Lines ev = Events();
             // The reduced readouts' form of registers 4 and 6, then the start words 5 ms on.
             Expect(std::count(ev.begin(), ev.end(), "SPI 004 = 0083"), std::ptrdiff_t{1});
             Expect(std::count(ev.begin(), ev.end(), "SPI 006 = 11DC"), std::ptrdiff_t{1});
             // The start words come last, after 5 ms, and are followed by another 5 ms, so
             // whatever is written next finds the sensor running.
             Expect(Lines(ev.end() - 4, ev.end()), (Lines{"WAIT 5", "SPI 000 = 0053", "SPI 008 = 0298", "WAIT 5"}));
         }},
        {"PutGainPanasSpiB", "PutGainPanasSpiB (transport)",
         [this] {
             auto* m = Make<CModel1158>(0x1158);
             // The 268.9 is cut to 268 = 0x010C, and with 0x6000 added this is 0x610C. Register 97
             // is the 061 in the expected line.
             PutGainPanasSpiB(*m, 100);
             // 20 log10(1.15) / 0.09375 + 256 = 268.9, into register 97 with 0x6000.
             Expect(Events(), (Lines{"SPI 061 = 610C"}));
         }},
        {"StopSensorB46", "StopSensorB46 (transport)",
         [this] {
             auto* m = Make<CModel1168>(0x1168);
             // The output stops before the sensor's register 0 is cleared, and the transport is
             // shut last.
             m->StopSensor();
             Expect(Events(), (Lines{"F 0A00 = 0000", "SPI 000 = 0000", "INIT 0"}));
         }},
        {"PutGainPanasSpiA", "CModelPanasSpiA::put_ExpoAGain",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             // 6.02 dB - 9 at index 0 in 8 bit: trunc(-2.98 / 0.09375 + 256) = 224.
             Expect(m->put_ExpoAGain(200), S_OK);
             // 224 is 0x00E0. The second register gets 0x0100 = 256, the value that stands for 0
             // dB in this formula.
             Expect(Events(), (Lines{"SPI 052 = 00E0", "SPI 054 = 0100"}));
         }},
        {"SetLineLengthPanasSpiA", "CModelPanasSpiA::SetLineLengthPanasSpi (0x8000)",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             // Speed 0 in this state gives 1980 = 0x07BC, and LineLength and the register agree.
             m->SetLineLengthPanasSpiA(0);
             Expect(m->LineLength, 1980u);
             Expect(Events(), (Lines{"F 8000 = 07BC"}));
         }},
        {"SetLineLengthPanasSpiB", "CModelPanasSpiC::SetLineLengthPanasSpiC (0x4200)",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             // The same 1980 as in the entry above, sent to 0x4200 instead of 0x8000: the address
             // is what tells the two bodies apart.
             m->SetLineLengthPanasSpiC(0);
             Expect(m->LineLength, 1980u);
             Expect(Events(), (Lines{"F 4200 = 07BC"}));
         }},
        {"SetExposurePanasSpiB", "CModelPanasSpiC::SetExposurePanasSpiC",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             // Line length and height are put in by hand, so the numbers below do not depend on a
             // bring-up having run.
             m->LineLength = 1980;
             m->WindowHeight = 3506;
             // (10,000 x 54 + 990) / 1980 = 273 lines in the shortest frame 3506 + 303.
             m->SetExposurePanasSpiC(10000);
             // Adding 990, half a line, rounds the division to the nearest line. The frame is 3506
             // + 303 = 3809 = 0x0EE1, and the shutter register gets the frame less the exposure:
             // 3809 - 273 = 3536 = 0x0DD0. The high halves are zero but are written all the same.
             Expect(Events(), (Lines{"SPI 056 = 0000", "SPI 057 = 0DD0", "F 4000 = 0000", "F 4100 = 0EE1"}));
         }},
        {"SetWindowPanasSpiA", "CModelPanasSpiA::SetWindowPanasSpiA",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             m->ResIndex = 1;
             m->SetWindowPanasSpiA(2304, 1750, 0, 0);
             // The width goes out divided by 6, 2304 / 6 = 384 = 0x0180, and the height with 20
             // rows more, 1750 + 20 = 1770 = 0x06EA.
             Expect(First(5),
                    (Lines{"F 0200 = 0000", "F A200 = 0180", "F A400 = 06EA", "F A600 = 0011", "F A800 = 0010"}));
             Expect(int(m->LongExposure), 0);
         }},
        {"SetWindowPanasSpiB", "CModelPanasSpiA::SetWindowPanasSpiB",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             m->ResIndex = 1;
             m->SetWindowPanasSpiB(2304, 1750, 0, 0);
             // Width, height and column words match the entry above; the row word is 3 instead of
             // 16, and this body leaves LongExposure set, which the frame read uses later.
             Expect(First(5),
                    (Lines{"F 0200 = 0000", "F A200 = 0180", "F A400 = 06EA", "F A600 = 0011", "F A800 = 0003"}));
             Expect(int(m->LongExposure), 1);
         }},
        {"SetWindowPanasSpiC", "CModelPanasSpiC::SetWindowPanasSpiC",
         [this] {
             auto* m = Make<CModel1215>(0x1215);
             m->ResIndex = 1;
             m->SetWindowPanasSpiC(2304, 1750, 0, 0);
             // The later revision divides the width by 4: 2304 / 4 = 576 = 0x0240. This body stops
             // the output and clears the DMA first, so it also has to restart the output at the
             // end, which the last event shows.
             Expect(First(9), (Lines{"F 0A00 = 0000", "WAIT 1", "DMACLEAR", "WAIT 1", "F 0200 = 0000", "F A200 = 0240",
                                     "F A400 = 06EA", "F A600 = 000F", "F A800 = 000E"}));
             Expect(Events().back(), std::string("F 0A00 = FFFF"));
         }},
        {"SetWindowPanasSpiD", "CModelPanasSpiC::SetWindowPanasSpiD",
         [this] {
             auto* m = Make<CModel1215>(0x1215);
             m->ResIndex = 1;
             m->SetWindowPanasSpiD(2304, 1750, 0, 0);
             // No stop or DMA clear here, unlike the entry above: the window words come first. The
             // row word drops from 14 to 1 and LongExposure is left set.
             Expect(First(5),
                    (Lines{"F 0200 = 0000", "F A200 = 0240", "F A400 = 06EA", "F A600 = 000F", "F A800 = 0001"}));
             Expect(int(m->LongExposure), 1);
         }},
        {"ProgramModePanasSpi", "CModelPanasSpiC::ProgramModePanasSpi",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             m->ResIndex = 1;
             m->ProgramModePanasSpi();
             // The output is stopped and given 50 ms before the mode words change, and the mode
             // words get 100 ms to settle.
             Expect(First(6),
                    (Lines{"F 0A00 = 0000", "WAIT 50", "F 5200 = 0000", "F 2000 = 0001", "F 1200 = 0002", "WAIT 100"}));
         }},
        {"SwitchBitDepthPanasSpiB", "CModelPanasSpiC::SwitchBitDepthPanasSpiC",
         [this] {
             auto* m = Make<CModel1215>(0x1215);
             m->ResIndex = 1;
             m->pixelFormat = 2;
             // The switch stops the output, clears the DMA and pulls the reset word at 0x5200 low
             // before the depth word is written, so no frame is taken in a mix of the two depths.
             m->PLModelHookA(true);
             Expect(First(6),
                    (Lines{"F 0A00 = 0000", "WAIT 1", "DMACLEAR", "WAIT 1", "F 5200 = 0000", "F 0200 = 0001"}));
         }},
        {"IspResetPanasSpi", "CModelPanasSpiC::IspResetPanasSpiC",
         [this] {
             auto* m = Make<CModel1215>(0x1215);
             // The reset ends with 1 in the word, the reverse of the 0xB200 latch, which ends with
             // 0.
             Expect(m->IspReset(), 0);
             Expect(Events(), (Lines{"F 5200 = 0000", "WAIT 1", "F 5200 = 0001", "WAIT 1"}));
         }},
        {"IspSetModePanasSpi", "CModelPanasSpiC::IspSetModePanasSpiC",
         [this] {
             auto* m = Make<CModel1215>(0x1215);
             Expect(m->IspSetMode(5), 0);
             Expect(Events(), (Lines{"F 5100 = 0005"}));
         }},
        {"StopSensorA", "CModelPanasSpiA::StopSensor",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             // Only the tail is compared, so that steps before the sensor is stopped may vary.
             m->StopSensor();
             const Lines ev = Events();
             Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 2), ev.end()),
                    (Lines{"SPI 000 = 0000", "INIT 0"}));
         }},
        {"ApplyTriggerModeA", "CSonyCmosModel::ApplyTriggerModeDmaClear",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             m->ApplyTriggerMode();
             const Lines ev = Events();
             Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 3), ev.end()),
                    (Lines{"WAIT 20", "DMACLEAR", "WAIT 30"}));
         }},
        {"QueryParamA", "CModelPanasSpiA::QueryParamPanasSpi",
         [this] {
             auto* m = Make<CModel1215>(0x1215, false);
             // The reduced readouts 1 and 2 have answers of their own; index 0 gives 19.
             Expect(std::tuple(m->QueryParam(1), m->QueryParam(2), m->QueryParam(0)), std::tuple(30, 40, 19));
         }},
        {"GetExpTimeRangeB", "CSonyCmosModel::get_ExpTimeRange (150, 3.6e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel11F4>(0x11F4, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             // 3,600,000,000 us is one hour. It fits an unsigned 32-bit value but not a signed
             // one, so code that carries this limit has to stay unsigned.
             Expect(std::tuple(lo, hi, def), std::tuple(150u, 3600000000u, 10000u));
         }},
        {"GetExpTimeRangeA", "CSonyCmosModel::get_ExpTimeRange (244, 1e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel1104>(0x1104, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple(244u, 1000000000u, 10000u));
         }},
        {"GetExpTimeRangeC", "CSonyCmosModel::get_ExpTimeRange (244, 2e6, 94,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel3016>(0x3016, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             // The maximum here is 2 s, far below the other ranges, and the default is 94,000 us
             // instead of 10,000.
             Expect(std::tuple(lo, hi, def), std::tuple(244u, 2000000u, 94000u));
         }},
        {"QueryParamB", "CModelPanasSpi1158::QueryParam (the fan member)",
         [this] {
             auto* m = Make<CModel1158>(0x1158, false);
             // Index 3 has no value of its own and gets the same 5 as index 0.
             Expect(std::tuple(m->QueryParam(1), m->QueryParam(2), m->QueryParam(0), m->QueryParam(3)),
                    std::tuple(15, 30, 5, 5));
         }},
        {"GetPixelSizeA", "CSonyCmosModel::get_PixelSize (3.8)",
         [this] { PixelSize(Make<CModel1184>(0x1184, false), 1, 7.6f); }},
        {"PutFanB", "CSonyCmosModel::put_FanHw (the cooled members' fan off)",
         [this] {
             auto* m = Make<CModel11F0>(0x11F0);
             // Turning the fan off also takes the cooler down, and does so first: 0x2700 is
             // cleared, 120 ms pass, and then the words at 0xE000 and 0xF000 follow.
             Expect(m->put_FanHw(0), 0);
             Expect(Events(),
                    (Lines{"WAIT 40", "F 2700 = 0000", "WAIT 120", "F E000 = 0000", "WAIT 20", "F F000 = 0000"}));
         }},
        {"GetDefaultParamsA", "CSonyCmosModel::DefaultParams (3, 1)",
         [this] {
             ParameterSet set{};
             Make<CModel1184>(0x1184, false)->get_DefaultParams(&set);
             Expect(std::pair(int(set.speed), int(set.fan)), std::pair(3, 1));
             Expect(set.triggerExposure, 5000000u);
         }},
        {"GetDefaultParamsC", "CSonyCmosModel::DefaultParams (3, 0)",
         [this] {
             ParameterSet set{};
             Make<CModel1168>(0x1168, false)->get_DefaultParams(&set);
             Expect(std::pair(int(set.speed), int(set.fan)), std::pair(3, 0));
         }},
        // ---- the cooled FPGA-port bodies ----
        {"InitSensorFpgaPortA", "CModelFpgaPortA::InitSensor",
         [this] { ExpectCooledBringUp(Make<CModel124F>(0x124F), "02", "03"); }},
        {"InitSensorFpgaPortB", "CModelFpgaPortB::InitSensor (monochrome)",
         [this] { ExpectCooledBringUp(Make<CModel1247>(0x1247), "01", "01"); }},
        {"InitSensorFpgaPortC", "CModelFpgaPortB::InitSensor (colour)",
         [this] { ExpectCooledBringUp(Make<CModel1243>(0x1243), "01", "01"); }},
        {"SetExposureFpgaPortA", "CModelFpgaPortA::SetExposure",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             // Set by hand, so the arithmetic below holds without a bring-up.
             m->LineLength = 360;
             m->FrameHeight = 1100;
             // (9995 x 20 + 180) / 360 = 555 lines in the shortest frame 1176.
             m->SetExposure(10000);
             // 200,080 / 360 is 555.8, cut to 555. The frame is 1100 + 76 = 1176 = 0x0498 and the
             // shutter 1176 - 555 = 621 = 0x026D, written low byte first inside the hold at 02:34.
             // The last two words carry 9995 x 20 = 199,900 = 0x30CDC, high half first.
             Expect(Events(), (Lines{"S 02:34 = 01", "S 04:40 = 6D", "S 04:41 = 02", "S 04:42 = 00", "S 02:34 = 00",
                                     "F 4000 = 0000", "F 5000 = 0498", "F EC05 = 0003", "F EC06 = 0CDC"}));
         }},
        {"GetPixelSizeFpgaD", "CSonyCmosModel::get_PixelSize (9.0)",
         [this] { PixelSize(Make<CModel124F>(0x124F, false), 0, 9.0f); }},
        {"GetPixelSizeFpgaE", "CSonyCmosModel::get_PixelSize (4.5)",
         [this] { PixelSize(Make<CModel1247>(0x1247, false), 0, 4.5f); }},
        {"GetDefaultWBGainFpgaB", "ModelConstants::wbGains (448, 256, 493)",
         [this] {
             std::int32_t wb[3] = {};
             Make<CModel124B>(0x124B, false)->DefaultWBGain(wb);
             Expect(std::tuple(wb[0], wb[1], wb[2]), std::tuple(448, 256, 493));
         }},
        {"GetDefaultWBGainFpgaC", "ModelConstants::wbGains (502, 256, 436)",
         [this] {
             std::int32_t wb[3] = {};
             Make<CModel1116>(0x1116, false)->DefaultWBGain(wb);
             Expect(std::tuple(wb[0], wb[1], wb[2]), std::tuple(502, 256, 436));
         }},
        {"QueryParamFpgaF", "CModelFpgaPortB::QueryParam",
         [this] {
             auto* m = Make<CModel1247>(0x1247, false);
             // Index 1 gives 133 and index 0 gives 51, the reduced readout being the faster one.
             Expect(std::pair(m->QueryParam(1), m->QueryParam(0)), std::pair(133, 51));
         }},
        {"QueryParamFpgaH", "CModelFpgaPortA::QueryParam",
         [this] { Expect(Make<CModel124F>(0x124F, false)->QueryParam(1), 94); }},
        {"ReadFrameB", "CModelPanasSpiA::ReadFrame (footer byte)",
         [this] {
             auto* m = PanasAtIndex2<CModel1184>(0x1184);
             // The footer lives in the camera simulation, so it is changed under the camera's
             // lock.
             cam->WithLock([&] { usbdev::SonyCmosPanasSim(*cam)->footer = 10; });
             Node n(1536u * 1180u + 64u);
             // The read is asked for 1160 rows while the readout has 1180. The 20 spare rows are
             // what lets the image start be moved: 6 + 1160 = 1166 rows still fit.
             Expect(m->ReadFrame(&n.node, 1536, 1160, nullptr, nullptr, true), 1);
             // Index 2 reads its 1536 x 1180 readout and a 4-byte trailer; the footer byte 10
             // moves the image 16 - 10 rows on, and the sensor is re-armed.
             Expect(cam->FrameLength(), 1536u * 1180u + 4u);
             // The image is not copied: data is moved forward inside the same buffer, so buffer
             // remains the start of the allocation.
             Expect(n.node.data - n.node.buffer, std::ptrdiff_t{6 * 1536});
             Expect(FromLast("F 0A00 = 0000"), RearmLines());
         }},
        {"ReadFrameC", "CModelPanasSpiA::ReadFrame (footer word, later revision)",
         [this] {
             auto* m = PanasAtIndex2<CModel1215>(0x1215);
             // On this revision the footer comes from an FPGA register and not from the frame
             // bytes, so setting the word is enough.
             cam->SetFpga(0xE200, 10);
             Node n(1536u * 1180u + 64u);
             Expect(m->ReadFrame(&n.node, 1536, 1160, nullptr, nullptr, true), 1);
             // A 20-byte trailer; the footer word at 0xE200 moves the image 15 - 10 rows on.
             Expect(cam->FrameLength(), 1536u * 1180u + 20u);
             // The base is 15 here where the other body uses 16, so the same footer of 10 moves
             // the image one row less.
             Expect(n.node.data - n.node.buffer, std::ptrdiff_t{5 * 1536});
             Expect(FromLast("F 0A00 = 0000"), RearmLines());
         }},
        {"StopSensorFpgaC", "CSonyCmosModel::StopSensor (output off, then the cooler's fan off)",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             m->StopSensor();
             // The stop word goes first, then the cooler's fan-off sequence, and the transport is
             // closed last. The cooler is therefore off before the device becomes unreachable.
             Expect(Events(), (Lines{"F 0A00 = 0000", "WAIT 40", "F 2700 = 0000", "WAIT 120", "F E000 = 0000",
                                     "WAIT 20", "F F000 = 0000", "INIT 0"}));
             Expect(int(m->coolerState), 0);
         }},
        {"StopSensorFpgaD", "CSonyCmosModel::StopSensor (Trigger(0) first)",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             m->StopSensor();
             const Lines ev = Events();
             // Something has to come before the seven closing lines: the events of Trigger(0). The
             // size is tested first, so front is not taken from an empty list.
             Expect(ev.size() > 7 && ev.front() != "WAIT 40", true);
             Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 7), ev.end()),
                    (Lines{"WAIT 40", "F 2700 = 0000", "WAIT 120", "F E000 = 0000", "WAIT 20", "F F000 = 0000",
                           "INIT 0"}));
         }},
        {"SetExposureFpgaPortB", "CModelFpgaPortA::SetExposure (second readout's frame)",
         [this] {
             auto* m = Make<CModel1247>(0x1247);
             m->ResIndex = 1;
             // The frame height is left alone, because in the second readout the frame is fixed
             // and does not follow the window.
             m->LineLength = 240;
             // (9995 x 20 + 120) / 240 = 833 lines in the fixed frame 1156.
             m->SetExposure(10000);
             // 200,020 / 240 is 833.4, cut to 833, and the shutter is 1156 - 833 = 323 = 0x0143.
             // 1156 is 0x0484, and the last two words are again 199,900 = 0x30CDC, which depends
             // on the time and not on the line length.
             Expect(Events(), (Lines{"S 02:34 = 01", "S 04:40 = 43", "S 04:41 = 01", "S 04:42 = 00", "S 02:34 = 00",
                                     "F 4000 = 0000", "F 5000 = 0484", "F EC05 = 0003", "F EC06 = 0CDC"}));
         }},
        {"SetExposureFpgaPortE", "CModelFpgaPortD::SetExposureFpgaPortD",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             unsigned lo = 0, hi = 0, def = 0;
             Expect(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::pair(lo, hi), std::pair(264u, 3600000000u));
             // Both ends clamp: below the minimum as at it, above the maximum as at it.
             auto writes = [&](std::uint32_t us) {
                 // The Mark comes first, so each returned list holds the writes of one exposure
                 // alone and two of them can be compared directly.
                 Mark();
                 m->SetExposureFpgaPortD(us);
                 return Events();
             };
             Expect(writes(1), writes(264));
             // 4,000,000,000 is above the one-hour limit but still fits 32 bits, so the value
             // reaches the clamp without wrapping.
             Expect(writes(4000000000u), writes(3600000000u));
             // Without this, the two equalities above would also hold for a body that writes the
             // same values for any exposure.
             Expect(writes(264) != writes(3600000000u), true);
         }},
        {"SetWindowFpgaPortA", "CModelFpgaPortA::SetWindow",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             m->SetWindow(1600, 1100, 0, 0);
             // The sensor gets a margin that the FPGA does not: 0x0650 = 1616 is 1600 + 16 columns
             // and 0x0454 = 1108 is 1100 + 8 rows, low byte first. The FPGA gets 1600 / 4 = 400 =
             // 0x0190 and the plain height 1100 = 0x044C.
             Expect(First(13), (Lines{"S 03:04 = 03", "S 03:20 = 00", "S 03:21 = 00", "S 03:22 = 00", "S 03:23 = 00",
                                      "S 03:24 = 50", "S 03:25 = 06", "S 03:26 = 54", "S 03:27 = 04", "F A200 = 0190",
                                      "F A400 = 044C", "F A600 = 0002", "F A800 = 0022"}));
         }},
        {"SetWindowFpgaPortB", "CModelFpgaPortB::SetWindow",
         [this] {
             auto* m = Make<CModel1247>(0x1247);
             m->ResIndex = 1;
             m->SetWindow(1600, 1100, 8, 4);
             // In the second readout the sensor window is not sent: just 03:04 and 03:05 are
             // cleared, and the crop is left to the four FPGA words.
             Expect(First(6), (Lines{"S 03:04 = 00", "S 03:05 = 00", "F A200 = 0190", "F A400 = 044C", "F A600 = 0004",
                                     "F A800 = 0016"}));
         }},
        {"SwitchBitDepthFpgaB", "CModelFpgaPortA::PLModelHookA",
         [this] { ExpectCooledDepthSwitch(Make<CModel124F>(0x124F)); }},
        {"SwitchBitDepthFpgaC", "CModelFpgaPortA::PLModelHookA (two-readout window)",
         [this] { ExpectCooledDepthSwitch(Make<CModel1247>(0x1247)); }},
        {"PutBlackLevelFpgaD", "CModelFpgaPortA::put_BlackLevelHw",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             Expect(m->put_BlackLevelHw(5), 0);
             // Scaled by 16 as in PutBlackLevelFpgaA, 5 x 16 = 0x50, but at 07:C0 and without a
             // hold around the two bytes.
             Expect(Events(), (Lines{"S 07:C0 = 50", "S 07:C1 = 00"}));
         }},
        {"PutConversionGainFpgaA", "CModelFpgaPortA::PLModelHookC",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             Expect(m->PLModelHookC(1), 0);
             Expect(First(1), (Lines{"S 07:10 = 01"}));
         }},
        {"PutGainFpgaPortD", "CModelFpgaPortA::put_ExpoAGain",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             Expect(m->put_ExpoAGain(200), S_OK);
             // The same 60 tenths of a decibel as in PutGainFpgaPortA, with this sensor's hold at
             // 02:34 and gain register at 07:14.
             Expect(Events(), (Lines{"S 02:34 = 01", "S 07:14 = 3C", "S 07:15 = 00", "S 02:34 = 00"}));
         }},
        {"PutSpeedFpgaF", "CModelFpgaPortA::put_Speed",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             m->put_Speed(0, true);
             // 360 = 0x0168 is also the line length that the exposure walk above puts in by hand.
             Expect(m->LineLength, 360u);
             Expect(First(1), (Lines{"F 8000 = 0168"}));
         }},
        {"PutSpeedFpgaG", "CModelFpgaPortA::put_Speed (two-readout table)",
         [this] {
             auto* m = Make<CModel1247>(0x1247);
             m->put_Speed(0, true);
             // The same speed gives 344 = 0x0158 on this model, because its table has an entry for
             // each of two readouts.
             Expect(m->LineLength, 344u);
             Expect(First(1), (Lines{"F 8000 = 0158"}));
         }},
        {"GetExpTimeRangeFpgaC", "CSonyCmosModel::get_ExpTimeRange (264, 1e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel11EC>(0x11EC, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple(264u, 1000000000u, 10000u));
         }},
        {"GetExpTimeRangeFpgaD", "CSonyCmosModel::get_ExpTimeRange (100, longest exact, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel124F>(0x124F, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             // The maximum is the longest exposure the 24-bit frame still programs exactly,
             // below the nominal 3,600,000,000.
             Expect(std::tuple(lo, hi, def), std::tuple(100u, 150994728u, 10000u));
         }},
        {"QueryParamFpgaD", "CModelFpgaPortD::QueryParamFpgaPortD",
         [this] {
             auto* m = Make<CModel11EC>(0x11EC, false);
             // Indices 1 to 3 rise from 40 to 60, and index 0 gives 17.
             Expect(std::tuple(m->QueryParam(1), m->QueryParam(2), m->QueryParam(3), m->QueryParam(0)),
                    std::tuple(40, 50, 60, 17));
         }},
        {"GetDefaultColorMatrixFpgaB", "ModelConstants::colourMatrix (the 448/256/493 members)",
         [this] {
             double mx[9] = {};
             Make<CModel124B>(0x124B, false)->DefaultColorMatrix(mx);
             // Compared exactly, so the constants have to be stored as double with these digits.
             // Each group of three adds up to 1 within rounding, for example 1.396354 - 0.030585 -
             // 0.365769 = 1, which keeps grey neutral; a changed entry has to be balanced in its
             // group.
             Expect(std::vector<double>(mx, mx + 9),
                    (std::vector<double>{1.396354, -0.030585, -0.365769, -0.231197, 1.336206, -0.105008, -0.031336,
                                         -0.32257, 1.353906}));
         }},
        {"GetDefaultColorMatrixFpgaC", "ModelConstants::colourMatrix (the 502/256/436 members)",
         [this] {
             double mx[9] = {};
             Make<CModel1116>(0x1116, false)->DefaultColorMatrix(mx);
             Expect(std::vector<double>(mx, mx + 9),
                    (std::vector<double>{1.376664, -0.300068, -0.076595, -0.193335, 1.282028, -0.088693, 0.068079,
                                         -0.578624, 1.510545}));
         }},
        {"TriggerFpgaA", "CSonyCmosModel::TriggerI2cF",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             // The 10 ms between the stop and the count set this body apart from the one that
             // TriggerP names.
             Expect(m->Trigger(3), S_OK);
             Expect(Events(), (Lines{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0003"}));
         }},
        {"ApplyTriggerModeFpgaA", "CSonyCmosModel::ApplyTriggerModeDmaClear (through TriggerI2cF)",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             // Mode 0 is video mode, so the restart word is 0xFFFF, free run, and not a count.
             m->triggerMode_ = 0;
             m->ApplyTriggerMode();
             Expect(Events(), (Lines{"F 0A00 = 0000", "WAIT 10", "F 0A00 = FFFF", "WAIT 20", "DMACLEAR", "WAIT 30"}));
         }},
        {"PutBlackLevelPanasSpi", "CModelPanasSpiA::put_BlackLevelHw",
         [this] {
             auto* m = Make<CModel1184>(0x1184);
             // Both the index and the format are needed for the division: the rule holds for a
             // deep format in a readout other than the first.
             m->ResIndex = 1;
             m->pixelFormat = 2;
             // A high-bit-depth readout other than the first takes the level / 4.
             Expect(m->put_BlackLevelHw(20), 0);
             Expect(Events(), (Lines{"SPI 1CC = 0005", "SPI 2CC = 0005"}));
         }},
        {"PutBlackLevelFpgaB", "SonySensorWrites::SetBlackLevelPage0",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(m->put_BlackLevelHw(5), 0);
             // The level is multiplied by 4 here, 5 x 4 = 20 = 0x14, and fits the single register
             // 00:45.
             Expect(Events(), (Lines{"S 00:45 = 14"}));
         }},
        {"PutGainFpgaPortC", "SonySensorWrites::PutGainReciprocal",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             Expect(m->put_ExpoAGain(200), S_OK);
             // The value is 0x0400, low byte at 00:09 and high byte at 00:0A, with no hold around
             // the pair.
             Expect(Events(), (Lines{"S 00:09 = 00", "S 00:0A = 04"}));
         }},
        {"QueryParamFpgaE", "CModel114E::QueryParam",
         [this] {
             auto* m = Make<CModel1112>(0x1112, false);
             Expect(std::tuple(m->QueryParam(1), m->QueryParam(2), m->QueryParam(0)), std::tuple(26, 26, 18));
         }},
        {"StopSensorFpgaB", "CModel114E::StopSensor",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             m->StopSensor();
             // The stop word is written twice with 10 ms between, the pattern of a trigger with
             // count 0, and the transport is closed after it.
             Expect(Events(), (Lines{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0000", "INIT 0"}));
         }},
        {"AlignRoiFpgaB", "CModel120B::AlignRoi",
         [this] {
             auto* m = Make<CModel120B>(0x120B, false);
             Expect(Rect(m->AlignRoi(RoiRect{0, 0, 0, 0})), Rect(RoiRect{0, 0, 1440, 1080}));
             // The origin is moved down to 8 and the size raised to the smallest allowed: a 10 x
             // 10 request comes back as 520 x 32.
             Expect(Rect(m->AlignRoi(RoiRect{10, 10, 20, 20})), Rect(RoiRect{8, 8, 528, 40}));
         }},
        {"AlignRoiFpgaC", "CModelFpgaPortI::AlignRoi",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0, false);
             Expect(Rect(m->AlignRoi(RoiRect{0, 0, 0, 0})), Rect(RoiRect{0, 0, 5440, 3648}));
             // The left edge goes down from 100 to 80 while the top stays, and the 100 x 100
             // request grows to the minimum of 240 x 1800.
             Expect(Rect(m->AlignRoi(RoiRect{100, 100, 200, 200})), Rect(RoiRect{80, 100, 320, 1900}));
         }},
        {"AlignRoiFpgaD", "CModelFpgaPortD::AlignRoiFpgaPortD",
         [this] {
             auto* m = Make<CModel11EC>(0x11EC, false);
             // The same request and the same minimum of 240 x 1800 as in the entry above, but the
             // left edge lands on 96 and not on 80, so the two models use different column steps.
             Expect(Rect(m->AlignRoi(RoiRect{100, 100, 200, 200})), Rect(RoiRect{96, 100, 336, 1900}));
         }},
        {"AlignRoiFpgaE", "CModelFpgaPortA::AlignRoi",
         [this] {
             auto* m = Make<CModel124F>(0x124F, false);
             Expect(Rect(m->AlignRoi(RoiRect{0, 0, 0, 0})), Rect(RoiRect{0, 0, 1600, 1100}));
             // The minimum here is 64 x 64, counted from the origin after it has been moved to 8,
             // 8.
             Expect(Rect(m->AlignRoi(RoiRect{10, 10, 20, 20})), Rect(RoiRect{8, 8, 72, 72}));
         }},
        {"AlignRoiFpgaF", "CModelFpgaPortB::AlignRoi",
         [this] {
             auto* m = Make<CModel1247>(0x1247, false);
             Expect(Rect(m->AlignRoi(RoiRect{0, 0, 0, 0})), Rect(RoiRect{0, 0, 3200, 2200}));
         }},
        {"GetPixelSizeFpgaB", "CSonyCmosModel::get_PixelSize (3.45)",
         [this] { PixelSize(Make<CModel120B>(0x120B, false), 0, 3.45f); }},
        {"GetExpTimeRangeFpgaE", "CSonyCmosModel::get_ExpTimeRange (264, 3.6e9, 10,000)",
         [this] {
             unsigned lo = 0, hi = 0, def = 0;
             Expect(Make<CModel1116>(0x1116, false)->get_ExpTimeRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple(264u, 3600000000u, 10000u));
         }},
        {"OpenDeviceA", "CSonyCmosModel::OpenDevicePoll (0x1200, 2 s)",
         [this] { ExpectIdentityPoll(Make<CModel1104>(0x1104, false), 2000); }},
        {"OpenDeviceB", "CSonyCmosModel::OpenDevicePoll (0x1200, 3 s)",
         [this] { ExpectIdentityPoll(Make<CModel1184>(0x1184, false), 3000); }},
        {"GetExpoAGainRangeA", "CSonyCmosModel::get_ExpoAGainRange (100, 2000, 100)",
         [this] {
             std::uint16_t lo = 0, hi = 0, def = 0;
             Expect(Make<CModel1215>(0x1215, false)->get_ExpoAGainRange(&lo, &hi, &def), S_OK);
             Expect(std::tuple(lo, hi, def), std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>(100, 2000, 100));
         }},
        {"GetDefaultColorMatrixFpgaA", "ModelConstants::colourMatrix = kColourMatrixFpgaA",
         [this] {
             double mx[9] = {};
             Make<CModel1156>(0x1156, false)->DefaultColorMatrix(mx);
             Expect(std::vector<double>(mx, mx + 9),
                    (std::vector<double>{1.242792, -0.148056, -0.094737, -0.408063, 1.540885, -0.132822, -0.125065,
                                         -0.458971, 1.584036}));
         }},
        {"PutBlackLevelFpgaC", "SonySensorWrites::SetBlackLevelPage0 (packed)",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             // In the packed format the level is divided by 4, 20 / 4 = 5, where the walk of
             // PutBlackLevelFpgaB, which sets no format, multiplies by 4.
             m->pixelFormat = 2;
             Expect(m->put_BlackLevelHw(20), 0);
             Expect(Events(), (Lines{"S 00:45 = 05"}));
         }},
        {"StartLongExposurePanasSpiB", "CModelPanasSpiC::StartLongExposurePanasSpiC",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             // Speed, line length and height are set by hand, because the body uses them to work
             // out the long frame.
             m->speedLevel = 0;
             m->LineLength = 1980;
             m->WindowHeight = 3506;
             m->StartLongExposurePanasSpiC(1, 6000000);
             const Lines ev = Events();
             // One frame at the fast line (660), then 6 s at line 1980: (6e6 x 54 + 990) / 1980
             // = 163,636 lines past the shortest frame, so frame 163,646 and shutter 10.
             auto wait = std::find(ev.begin(), ev.end(), "WAIT 150");
             // The search stops at the wait, so 660 = 0x0294 has to be written before the 150 ms
             // pause and not just somewhere in the record.
             Expect(std::find(ev.begin(), wait, "F 4200 = 0294") != wait, true);
             // These have to follow the wait. The frame 163,646 is 0x27F3E, sent as 0x0002 and
             // 0x7F3E, and the shutter 163,646 - 163,636 = 10 is 0x000A.
             for (const char* line : {"SPI 057 = 000A", "F 4000 = 0002", "F 4100 = 7F3E"})
                 Expect(std::find(wait, ev.end(), line) != ev.end(), true);
         }},
        {"PutGainFpgaPortB", "SonySensorWrites::SetGainTenthDb (hold 2:08)",
         [this] {
             auto* m = Make<CModel120B>(0x120B);
             Expect(m->put_ExpoAGain(200), S_OK);
             // The same value and gain registers as PutGainFpgaPortA, with the hold at 02:08
             // instead of 02:0C.
             Expect(Events(), (Lines{"S 02:08 = 01", "S 04:04 = 3C", "S 04:05 = 00", "S 02:08 = 00"}));
         }},
        {"PrepareResolutionFpgaA", "CModelFpgaPortZ::PrepareResolution",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             m->ResIndex = 0;
             // Asking for the readout already in use writes nothing. The record is therefore still
             // empty, and the next call needs no Mark.
             m->PrepareResolution(0, 1);
             Expect(Events(), Lines{});
             m->PrepareResolution(1, 1);
             const Lines ev = Events();
             // The stream is stopped before the sensor's register 00:00 is touched, and the
             // closing lines start it again after the sensor has had its 10 and 30 ms pauses.
             Expect(First(4), (Lines{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0000", "S 00:00 = 03"}));
             Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 8), ev.end()),
                    (Lines{"S 00:00 = 02", "WAIT 10", "S 00:00 = 00", "WAIT 30", "S 00:01 = 11", "F 0A00 = 0000",
                           "WAIT 10", "F 0A00 = FFFF"}));
         }},
        {"ProgramModeFpgaPortN", "CModelFpgaPortZ::ProgramModeFpgaPortZ",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             m->ResIndex = 1;
             // The window is fixed for this readout, so neither width nor height is passed in.
             m->ProgramModeFpgaPortZ();
             const Lines ev = Events();
             // The second readout's fixed window 456 / 1824 / 11 / 15 and its mode word.
             for (const char* line :
                  {"F A200 = 01C8", "F A400 = 0720", "F A600 = 000B", "F A800 = 000F", "F 2000 = 0001"})
                 Expect(std::find(ev.begin(), ev.end(), line) != ev.end(), true);
         }},
        {"SwitchBitDepthFpgaD", "CModelFpgaPortD::SetHbdTransferFpgaPortD",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             m->ResIndex = 0;
             m->pixelFormat = 2;
             m->PLModelHookA(true);
             // At index 0 the depth change first rewrites three sensor registers and then sends
             // the FPGA's depth word.
             Expect(First(4), (Lines{"S 00:05 = 03", "S 00:06 = 10", "S 00:07 = 00", "F 0200 = 0001"}));
         }},
        {"InitSensorFpgaPortM", "CModel114E::InitSensorFpgaPortM",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             // Set before the bring-up, because its last step sends the fan word from this field.
             m->fanSpeed = 1;
             Expect(m->ApplyResolution(0), true);
             // The bring-up ends by switching the fan on.
             Expect(Events().back(), std::string("F 0C00 = 0001"));
         }},
        {"SetWindowFpgaPortI", "CModelFpgaPortI::SetWindowFpgaPortI",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             m->ResIndex = 3;
             // Traced: 1360 / 4 = 340 = 0x0154, (40 + 44) / 4 = 21 = 0x0015 and 20 + 14 = 34 =
             // 0x0022.
             m->SetWindowFpgaPortI(1360, 912, 40, 20);
             const Lines ev = Events();
             // The fourth readout: width / 4, (x + 44) / 4, y + 14.
             for (const char* line : {"F A200 = 0154", "F A600 = 0015", "F A800 = 0022"})
                 Expect(std::find(ev.begin(), ev.end(), line) != ev.end(), true);
         }},
        {"OpenDeviceFpgaE", "CSonyCmosModel::OpenDevicePoll (6202, 100 ms before each read)",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0, false);
             ExpectIdentityPoll(m, 2000, 6202);
             // The poll helper leaves the device open, and the second helper needs a fresh
             // OpenDevice to see its first read.
             m->Close();
             ExpectFirstIdentityRead(m, 6202, Lines{"WAIT 100", "READ FFFF"});
         }},
        {"OpenDeviceFpgaH", "CSonyCmosModel::OpenDevicePoll (6202, every 30 ms)",
         [this] {
             auto* m = Make<CModel1112>(0x1112, false);
             ExpectIdentityPoll(m, 2000, 6202);
             m->Close();
             // Read at once, then every 30 ms.
             cam->SetFpga(0xFFFF, 1);
             Mark();
             Expect(m->OpenDevice(), false);
             Lines ev = Events();
             auto read = std::find(ev.begin(), ev.end(), "READ FFFF");
             // Five lines have to follow from the first read on. When the read is not found the
             // distance is 0, and the comparison below is skipped after this failure.
             Expect(ev.end() - read >= 5, true);
             if (ev.end() - read >= 5)
                 Expect(Lines(read, read + 5), (Lines{"READ FFFF", "WAIT 1", "READ FFFF", "WAIT 30", "READ FFFF"}));
         }},
        {"ReadFrameD", "CSonyCmosModel::ReadFrameWithTrailer (4 bytes)",
         [this] { ExpectRead(Make<CModel11A0>(0x11A0), 5440, 3648, 4); }},
        {"ReadFrameFpgaD", "CModelFpgaPortD::ReadFrame (20 bytes)",
         [this] {
             // Both members are read, because they share this body and its 20-byte trailer.
             ExpectRead(Make<CModel11EC>(0x11EC), 5440, 3648, 20);
             ExpectRead(Make<CModel11EE>(0x11EE), 5440, 3648, 20);
         }},
        {"ReadFrameA", "CModelFpgaPortZ::ReadFrame (4 bytes)",
         [this] { ExpectRead(Make<CModel1112>(0x1112), 5440, 3648, 4); }},
        {"ReadFrameFpgaE", "CModelFpgaPortA::ReadFrame (68 bytes)",
         [this] {
             // 1600 x 1100 + 68 = 1,760,068 bytes here and 3200 x 2200 + 68 = 7,040,068 on the
             // next model: the trailer does not grow with the image.
             ExpectRead(Make<CModel124F>(0x124F), 1600, 1100, 68);
             ExpectRead(Make<CModel1247>(0x1247), 3200, 2200, 68);
         }},
        {"OpenDeviceFpgaA", "CSonyCmosModel::OpenDevicePoll (8971, 100 ms before and 30 ms after each read)",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE, false);
             ExpectIdentityPoll(m, 2000, 8971);
             m->Close();
             cam->SetFpga(0xFFFF, 1);
             Mark();
             Expect(m->OpenDevice(), false);
             Lines ev = Events();
             auto read = std::find(ev.begin(), ev.end(), "READ FFFF");
             // The slice below starts one line before the read and ends five lines after it, so
             // both sides are checked first.
             Expect(read - ev.begin() >= 1 && ev.end() - read >= 5, true);
             // The record joins neighbouring pauses: the 30 ms after a read and the 100 ms before
             // the next one appear as a single WAIT 130.
             if (read - ev.begin() >= 1 && ev.end() - read >= 5)
                 Expect(Lines(read - 1, read + 5),
                        (Lines{"WAIT 100", "READ FFFF", "WAIT 1", "READ FFFF", "WAIT 130", "READ FFFF"}));
         }},
        {"OpenDeviceFpgaF", "CSonyCmosModel::OpenDevicePoll (17194, 100 ms before and 30 ms after each read)",
         [this] { ExpectIdentityPoll(Make<CModel124F>(0x124F, false), 2000, 17194); }},
        {"OpenDeviceFpgaG", "CSonyCmosModel::OpenDevicePoll (17034, 100 ms before and 30 ms after each read)",
         [this] { ExpectIdentityPoll(Make<CModel1247>(0x1247, false), 2000, 17034); }},
        {"PutExposureFpgaC", "CModelFpgaPortA::put_ExpoTime (SetExposureFpgaPortA)",
         [this] {
             auto* m = Make<CModel124F>(0x124F);
             m->LineLength = 360;
             m->FrameHeight = 1100;
             // The same inputs and the same nine lines as the SetExposureFpgaPortA walk: the
             // public call adds no request of its own around the inner body.
             Expect(m->put_ExpoTime(10000), S_OK);
             Expect(Events(), (Lines{"S 02:34 = 01", "S 04:40 = 6D", "S 04:41 = 02", "S 04:42 = 00", "S 02:34 = 00",
                                     "F 4000 = 0000", "F 5000 = 0498", "F EC05 = 0003", "F EC06 = 0CDC"}));
         }},
        {"PutExposureFpgaD", "CModelFpgaPortA::put_ExpoTime (SetExposureFpgaPortB)",
         [this] {
             auto* m = Make<CModel1247>(0x1247);
             m->ResIndex = 1;
             m->LineLength = 240;
             // As above for the second readout: the lines are those of the SetExposureFpgaPortB
             // walk.
             Expect(m->put_ExpoTime(10000), S_OK);
             Expect(Events(), (Lines{"S 02:34 = 01", "S 04:40 = 43", "S 04:41 = 01", "S 04:42 = 00", "S 02:34 = 00",
                                     "F 4000 = 0000", "F 5000 = 0484", "F EC05 = 0003", "F EC06 = 0CDC"}));
         }},
        {"PutExposureFpgaE", "CModelFpgaPortD::put_ExpoTime (SetExposureFpgaPortD)",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             m->ResIndex = 1;
             m->pixelFormat = 0;
             m->LineLength = 1560;
             // (480,000 + 780) / 1560 = 308 lines: shutter 2240 - 308 = 1932, frame 2240.
             Expect(m->put_ExpoTime(10000), S_OK);
             const Lines ev = Events();
             // 1932 is 0x078C, sent as 0x8C and 0x07, and 2240 is 0x08C0. The 480,000 is 10,000 us
             // x 48, and adding 780, half a line, rounds to the nearest line.
             for (const char* line : {"S 00:0B = 8C", "S 00:0C = 07", "F 4000 = 0000", "F 5000 = 08C0"})
                 Expect(std::find(ev.begin(), ev.end(), line) != ev.end(), true);
         }},
        {"PutExposureFpgaB", "CModel114E::put_ExpoTime",
         [this] {
             auto* m = Make<CModel1112>(0x1112);
             m->ResIndex = 0;
             m->pixelFormat = 0;
             m->LineLength = 1472;
             // (480,000 - 209) / 1472 = 325 lines: shutter 3728 - 325 = 3403, frame 3728.
             Expect(m->put_ExpoTime(10000), S_OK);
             const Lines ev = Events();
             // Here 209 is taken off before the division and nothing is added for rounding:
             // 479,791 / 1472 = 325.9 is cut to 325. 3403 is 0x0D4B and 3728 is 0x0E90.
             for (const char* line : {"S 00:0B = 4B", "S 00:0C = 0D", "F 4000 = 0000", "F 5000 = 0E90"})
                 Expect(std::find(ev.begin(), ev.end(), line) != ev.end(), true);
         }},
        {"PutExposureFpgaA", "CModelFpgaPortX2::put_ExpoTime (SetExposureFpgaPortK)",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             // As in the SetExposureFpgaPortK walk, the line length comes first and the same
             // golden has to result from the public call.
             m->SetLineLength(2);
             Mark();
             Expect(m->put_ExpoTime(10000), S_OK);
             Expect(Events(), ExpandGolden("exposure_1144_10000us_l320.txt"));
         }},
        {"TriggerFpgaB", "CModelFpgaPortD::TriggerFpgaPortD",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             // A short exposure: the restart and the count.
             Expect(m->Trigger(3), S_OK);
             // The restart stops the output, clears the DMA and pulses 0xE800 to 0 and back to 1,
             // and the count is written once that word has been 1 for 1 ms.
             Expect(Events(), (Lines{"F 0A00 = 0000", "WAIT 1", "DMACLEAR", "WAIT 1", "F E800 = 0000", "WAIT 1",
                                     "F E800 = 0001", "WAIT 1", "F 0A00 = 0003"}));
         }},
        {"SetWindowFpgaPortD", "CModelFpgaPortD::SetWindowFpgaPortD",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             m->ResIndex = 0;
             m->pixelFormat = 2;
             Mark();
             m->SetWindowFpgaPortD(5440, 3648, 0, 0);
             const Lines ev = Events();
             // 21 blocks of 256 and 16 x 4 over: 22 blocks a row, 80,256 in the frame.
             for (const char* line :
                  {"F A200 = 0550", "F A600 = 001E", "F 5A00 = 1015", "F 5C00 = 3980", "F 5E00 = 0001"})
                 Expect(std::find(ev.begin(), ev.end(), line) != ev.end(), true);
             Expect(First(1), (Lines{"F B600 = 0000"}));
         }},
        {"InitSensorFpgaPortD", "CModelFpgaPortD::InitSensorFpgaPortD",
         [this] {
             auto* m = Make<CModel11EE>(0x11EE);
             m->triggerMode_ = 0;
             Mark();
             Expect(m->ApplyResolution(0), true);
             const Lines ev = Events();
             Expect(First(5), (Lines{"WAIT 100", "S 00:00 = 03", "WAIT 10", "S 00:58 = 37", "S 00:5A = 2B"}));
             // Ends by starting the stream, without a fan word.
             Expect(ev.back(), std::string("F 0A00 = FFFF"));
             // The absence of a fan write is checked over the whole record, in contrast to
             // InitSensorFpgaPortM, where the fan word is the last event.
             Expect(std::find_if(ev.begin(), ev.end(), [](const std::string& l) { return l.starts_with("F 0C00"); }) ==
                        ev.end(),
                    true);
         }},
        {"ApplyRoiFpgaA", "CModelFpgaPortR::ApplyRoi (SetWindowFpgaPortE)",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             // An all-zero rectangle is the whole 1920 x 1200.
             Expect(m->ApplyRoi(RoiRect{0, 0, 0, 0}), 0);
             Expect(First(9), ExpandGolden("window_x2_e_full.txt"));
         }},
        {"ApplyRoiFpgaB", "CModelFpgaPortR::ApplyRoi (SetWindowFpgaPortL)",
         [this] {
             auto* m = Make<CModel1009>(0x1009);
             Expect(m->ApplyRoi(RoiRect{0, 0, 0, 0}), 0);
             Expect(First(9), ExpandGolden("window_1920a_l_full.txt"));
         }},
        {"PutRoiFpgaA", "CSonyCmosModel::put_Roi (aligned, then SetWindowFpgaPortE)",
         [this] { ExpectPutRoiWindow(Make<CModel100A>(0x100A)); }},
        {"PutRoiFpgaB", "CSonyCmosModel::put_Roi (aligned, then SetWindowFpgaPortL)",
         [this] { ExpectPutRoiWindow(Make<CModel1009>(0x1009)); }},
        {"PutRoiA", "CSonyCmosModel::put_Roi (no alignment: the whole readout)",
         [this] {
             // The rig holds one model at a time: each is made when its turn comes.
             for (std::uint16_t pid : {std::uint16_t{0x1008}, std::uint16_t{0x1156}}) {
                 // Two models share the expectation, so the walk runs both through the base
                 // pointer; the casts give the conditional a single type.
                 CSonyCmosModel* m = pid == 0x1008 ? static_cast<CSonyCmosModel*>(Make<CModel1008>(pid))
                                                   : static_cast<CSonyCmosModel*>(Make<CModel1156>(pid));
                 Node n(16);
                 Mark();
                 m->Roi().SetPending(RoiRect{96, 100, 896, 700});
                 m->put_Roi(&n.node);
                 // The pending rectangle is dropped: the node's window stays empty and nothing is
                 // sent to the camera, although the request itself was a valid one.
                 Expect(n.node.window.IsEmpty(), true);
                 Expect(Events(), Lines{});
             }
         }},
        {"GetAlignedRoiA", "CSonyCmosModel::get_AlignedRoi (no alignment: empty)",
         [this] {
             auto* m = Make<CModel1008>(0x1008);
             m->Roi().SetPending(RoiRect{96, 100, 896, 700});
             // Filled with ones, so that the zeros expected below can come only from the call and
             // not from the initial value.
             RECT aligned{1, 1, 1, 1};
             m->get_AlignedRoi(&aligned);
             Expect(std::tuple(aligned.left, aligned.top, aligned.right, aligned.bottom), std::tuple(0, 0, 0, 0));
         }},
        {"OpenDeviceFpgaB", "CModelFpgaPortR::OpenDevice (8971 every 30 ms, revision byte first)",
         [this] { ExpectIdentityPoll(Make<CModel100A>(0x100A, false), 2000, 8971); }},
        {"OpenDeviceFpgaC", "CSonyCmosModel::OpenDevicePoll (8971, every 30 ms)",
         [this] { ExpectIdentityPoll(Make<CModel1008>(0x1008, false), 2000, 8971); }},
        {"ReadFrameFpgaA", "CModel119C::ReadFrame (4 bytes)",
         [this] { ExpectRead(Make<CModel119C>(0x119C), 1920, 1200, 4); }},
        {"ReadFrameFpgaB", "CSonyCmosModel::ReadFrameFramedByRevision",
         [this] {
             auto* m = Make<CModel100A>(0x100A);
             Expect(m->ApplyResolution(0), true);
             Node n(1920u * 1200u + 4096u);
             // Firmware with a revision byte frames the image between two equal words: 8 bytes
             // more, and the image starts after the first.
             Expect(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
             Expect(cam->FrameLength(), 1920u * 1200u + 8u);
             // The image begins 4 bytes into the buffer, after the first of the two words, and the
             // second word makes up the rest of the 8 extra bytes.
             Expect(n.node.data - n.node.buffer, std::ptrdiff_t{4});
         }},
        {"ReadFrameFpgaC", "CModel1008::ReadFrame (4 bytes)",
         [this] { ExpectRead(Make<CModel1008>(0x1008), 1920, 1200, 4); }},
        {"ReadFrameFpgaF", "CModelFpgaPort1920B::ReadFrame (4 bytes)",
         [this] { ExpectRead(Make<CModel1156>(0x1156), 1920, 1200, 4); }},
        {"PutSpeedFpgaA", "CFpgaPortWindowModel::put_Speed (SetLineLengthFpgaPortK)",
         [this] {
             // Readout 0 in both lines: 480 in 8 bit at speed 1, and 560 in the deeper format at
             // speed 2.
             ExpectSpeed<CModel1009>(0x1009, 0, 0, 1, 480);
             ExpectSpeed<CModel1009>(0x1009, 0, 2, 2, 560);
         }},
        {"PutSpeedFpgaB", "CModelI2cE::put_Speed (LineLengthForSpeed)",
         [this] {
             // Index 0 is used because there the register gets the full length; at index 1 it gets
             // half, as the LineLengthForSpeed walk shows.
             ExpectSpeed<CModel1156>(0x1156, 0, 0, 1, 3750);
             ExpectSpeed<CModel1156>(0x1156, 0, 2, 0, 5250);
         }},
        {"OpenDeviceFpgaD", "CSonyCmosModel::OpenDevicePoll (10042, 100 ms before each read, revision byte after)",
         [this] {
             auto* m = Make<CModel120B>(0x120B, false);
             ExpectIdentityPoll(m, 2000, 10042);
             // Closed between the two polls, since the first one ends with the device open.
             m->Close();
             ExpectFirstIdentityRead(m, 10042, Lines{"WAIT 100", "READ FFFF"});
         }},
        {"TriggerPanasSpiB", "CModelPanasSpiC::TriggerPanasSpiC",
         [this] {
             auto* m = Make<CModel11F4>(0x11F4);
             // A short exposure, nothing armed: the sensor's start word and the count.
             Expect(m->Trigger(3), S_OK);
             Expect(Events(), (Lines{"SPI 00A = 0001", "F 0A00 = 0000", "F 0A00 = 0003"}));
             // A long exposure still armed is taken down first, the latch released after the mode word.
             m->LongExposure = 1;
             Mark();
             Expect(m->Trigger(3), S_OK);
             const Lines ev = Events();
             Expect(First(2), (Lines{"F 1200 = 0005", "WAIT 3"}));
             auto b6 = std::find(ev.begin(), ev.end(), "F B600 = 0000");
             // The iterator and its successor are both tested against the end before they are
             // read; 0xE600 has to follow 0xB600 directly.
             Expect(b6 != ev.end() && b6 + 1 != ev.end() && *(b6 + 1) == "F E600 = 0001", true);
             Expect(Lines(ev.end() - std::min<std::size_t>(ev.size(), 3), ev.end()),
                    (Lines{"SPI 00A = 0001", "F 0A00 = 0000", "F 0A00 = 0003"}));
             // The flag has to be down afterwards, or the next trigger would go through the
             // teardown again.
             Expect(int(m->LongExposure), 0);
         }},
        {"PutSpeedFpgaC", "CModelFpgaPortI::put_Speed",
         [this] {
             // Three readouts are sampled, since the table depends on index, format and speed
             // together: 690 and 210 are 8-bit lines, 2940 is a deep one.
             ExpectSpeed<CModel11A0>(0x11A0, 1, 0, 1, 690);
             ExpectSpeed<CModel11A0>(0x11A0, 0, 2, 0, 2940);
             ExpectSpeed<CModel11A0>(0x11A0, 3, 0, 2, 210);
         }},
        {"PutSpeedFpgaD", "CModelFpgaPortD::put_Speed",
         [this] {
             // The third readout at speed 3 gives 250, the shortest line in this walk; the second
             // in the deeper format gives 2100.
             ExpectSpeed<CModel11EC>(0x11EC, 2, 0, 3, 250);
             ExpectSpeed<CModel11EC>(0x11EC, 1, 2, 1, 2100);
         }},
        {"PutSpeedFpgaE", "CModel114E::put_Speed",
         [this] {
             ExpectSpeed<CModel1112>(0x1112, 0, 0, 1, 994);
             ExpectSpeed<CModel1112>(0x1112, 1, 2, 2, 430);
         }},
        {"ProgramModeFpgaPortI", "CModelFpgaPortI::ProgramModeFpgaPortI",
         [this] {
             auto* m = Make<CModel11A0>(0x11A0);
             m->ResIndex = 2;
             m->pixelFormat = 0;
             Mark();
             m->ProgramModeFpgaPortI();
             // The sensor's mode registers 00:03 to 00:07 are written before the FPGA's mode word,
             // which here equals the readout index 2.
             Expect(First(6), (Lines{"S 00:03 = 22", "S 00:04 = 19", "S 00:05 = 11", "S 00:06 = 50", "S 00:07 = 00",
                                     "F 2000 = 0002"}));
         }},
    };
    // A set, because insert reports through second whether the name was new; a repeated entry
    // fails with its name in the trace, and its walk still runs.
    std::set<std::string> names;
    for (const NameEntry& e : table) {
        SCOPED_TRACE(std::string(e.name) + " -> " + e.body);
        EXPECT_TRUE(names.insert(e.name).second) << "listed twice";
        // The counter runs on from entry to entry, so its growth over one walk is what counts. A
        // walk whose helper returned early still passes this check, since it has by then failed
        // one of its own.
        const int before = checks_;
        e.walk();
        EXPECT_GT(checks_, before) << "the walk checks nothing";
    }
}
