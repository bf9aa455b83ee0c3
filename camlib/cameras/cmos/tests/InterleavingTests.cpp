// Setters on the caller's thread while the grabber streams and reprograms regions: every
// slot body holds the transport's command lock, so a PLL bracket, a bridge restart and a
// grouped-parameter hold stay unbroken in the device log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CmosRig.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

std::vector<std::string> RequestsOnly(const std::vector<usbdev::SimLogEntry>& log)
{
    std::vector<std::string> out;
    for (auto& e : RenderCmosLog(log, 0, 0))
        if (e.rfind("WAIT", 0) != 0) out.push_back(e);
    return out;
}

// Streams `pid` and changes region, speed, exposure and gain from this thread meanwhile;
// the log of it all. `last` sees the camera after the stop.
// `each` runs on this thread after each round of setters.
std::vector<std::string> StreamWithSetters(std::uint16_t pid, int maxSpeed,
                                           const std::function<void(usbdev::SimCamera&)>& last = {},
                                           const std::function<void(IZarvix*, int)>& each = {})
{
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(pid), false);
    char id[16];
    std::snprintf(id, sizeof id, "0-%04x", pid);
    IZarvix* h = Zarvix_Open(id);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    EXPECT_EQ(Zarvix_StartPullModeWithCallback(h, nullptr, nullptr), S_OK);
    for (int i = 0; i < 24; ++i) {
        Zarvix_put_Roi(h, static_cast<unsigned>(64 * (i % 4)), static_cast<unsigned>(32 * (i % 3)), 512, 256);
        Zarvix_put_Speed(h, static_cast<std::uint16_t>(i % (maxSpeed + 1)));
        Zarvix_put_ExpoTime(h, 5000 + 1000u * static_cast<unsigned>(i));
        Zarvix_put_ExpoAGain(h, static_cast<std::uint16_t>(100 + 10 * (i % 10)));
        if (each) each(h, i);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    if (last) last(*cam);
    auto log = cam->Log();
    usbdev::SimBus::Instance().Clear();
    return RequestsOnly(log);
}

// StreamWithSetters under automatic recovery, with a lost transfer reported (-4) every six
// rounds of setters.
std::vector<std::string> StreamWithRecoveries(std::uint16_t pid, int maxSpeed)
{
    IZarvixInternalInternal* ii = nullptr;
    return StreamWithSetters(pid, maxSpeed, {}, [&](IZarvix* h, int i) {
        if (!ii) {
            ASSERT_EQ(h->QueryInterface(IID_IZarvixInternalInternal, reinterpret_cast<void**>(&ii)), S_OK);
            ASSERT_EQ(ii->EnableAutoRecovery(-4), S_OK);
        }
        if (i % 6 == 2) {
            EXPECT_EQ(ii->TransportCall(-4, 0, 0), S_OK);
        }
        if (i == 23) {
            ii->Release();
            ii = nullptr;
        }
    });
}

// What a recovery log showed: port resets (the open's first), grouped-parameter holds, and
// recoveries whose bring-up ran to its end.
struct RecoveryLog {
    int resets = 0, holds = 0, bringUps = 0;
};
// Every port reset after the open's is followed by `first` and starts a bring-up that `last`
// ends, with no write inside it beginning with one of `notInBringUp`; every 0x0104 hold is
// whole and holds no write beginning with one of `notHeld`; one to four recoveries ran.
RecoveryLog CheckRecoveryLog(const std::vector<std::string>& ev, const std::string& first, const std::string& last,
                             std::initializer_list<const char*> notInBringUp,
                             std::initializer_list<const char*> notHeld)
{
    RecoveryLog log;
    bool held = false, inBringUp = false;
    const auto starts = [](const std::string& e, std::initializer_list<const char*> prefixes) {
        for (const char* p : prefixes)
            if (e.rfind(p, 0) == 0) return true;
        return false;
    };
    for (std::size_t i = 0; i < ev.size(); ++i) {
        const std::string& e = ev[i];
        if (e == "RESET" && ++log.resets > 1) {
            EXPECT_TRUE(i + 1 < ev.size() && ev[i + 1] == first) << "the bring-up follows the port reset at " << i;
            inBringUp = true;
        } else if (e == last) {
            log.bringUps += inBringUp ? 1 : 0;
            inBringUp = false;
        } else if (inBringUp) {
            EXPECT_FALSE(starts(e, notInBringUp)) << e << " inside the recovery's bring-up at " << i;
        }
        if (e == "S11 0104 = 0100") {
            EXPECT_FALSE(held) << "a hold inside a hold at " << i;
            held = true;
            ++log.holds;
        } else if (e == "S11 0104 = 0000") {
            EXPECT_TRUE(held) << "a hold released unopened at " << i;
            held = false;
        } else if (held) {
            EXPECT_FALSE(starts(e, notHeld)) << e << " inside a hold at " << i;
        }
    }
    EXPECT_FALSE(held);
    EXPECT_FALSE(inBringUp);
    EXPECT_GE(log.resets, 2) << "the recovery ran";
    EXPECT_LE(log.resets, 5) << "four reports, at most four recoveries";
    return log;
}

// On the paged sensors (writes logged as `code`): every exposure (0x09) right after page 0
// is selected, and every gain's four channels (0x2B-0x2E) in one run after it; the number of
// exposures.
int PageZeroWrites(const std::vector<std::string>& ev, const std::string& code)
{
    const std::string page0 = code + " 00F0 = 0000",
                      shutter = code + " 0009 = ", gain = code + " 002B = ", lastGain = code + " 002E = ";
    int shutters = 0;
    for (std::size_t i = 1; i < ev.size(); ++i) {
        const bool isShutter = ev[i].rfind(shutter, 0) == 0, isGain = ev[i].rfind(gain, 0) == 0;
        if (!isShutter && !isGain) continue;
        shutters += isShutter ? 1 : 0;
        EXPECT_EQ(ev[i - 1], page0) << i;
        if (isGain) {
            EXPECT_TRUE(i + 3 < ev.size() && ev[i + 3].rfind(lastGain, 0) == 0) << i;
        }
    }
    return shutters;
}

// The grouped-parameter holds (0x0104) of a log: none inside another, no exposure inside
// one (only the holder's window, mode, gain and PLL registers); their number.
int WholeHolds(const std::vector<std::string>& ev)
{
    bool held = false;
    int holds = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] == "S11 0104 = 0100") {
            EXPECT_FALSE(held) << "a hold inside a hold at " << i;
            held = true;
            ++holds;
        } else if (ev[i] == "S11 0104 = 0000") {
            held = false;
        } else if (held) {
            EXPECT_NE(ev[i].rfind("S11 3012", 0), 0u) << "an exposure inside a hold at " << i;
        }
    }
    EXPECT_FALSE(held);
    return holds;
}

} // namespace

TEST(CmosInterleaving, PllBracketsAndBridgeRestartsStayWholeOn120F)
{
    const auto ev = StreamWithSetters(0x120F, 6);
    int brackets = 0, restarts = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] == "S11 0010 = 0051") {
            ++brackets;
            ASSERT_LT(i + 3, ev.size());
            EXPECT_EQ(ev[i + 1].rfind("S11 0011 = ", 0), 0u) << i;
            EXPECT_EQ(ev[i + 2].rfind("S11 0012 = ", 0), 0u) << i;
            EXPECT_EQ(ev[i + 3], "S11 0010 = 0053") << i;
        }
        if (ev[i] == "INIT 4") {
            ++restarts;
            ASSERT_LT(i + 45, ev.size());
            EXPECT_EQ(ev[i + 1], "INIT 3");
            EXPECT_EQ(ev[i + 2], "INIT 2");
            for (std::size_t k = 3; k < 45; ++k) EXPECT_EQ(ev[i + k].rfind("B ", 0), 0u) << i + k;
            EXPECT_EQ(ev[i + 45], "INIT 2");
        }
    }
    EXPECT_GT(brackets, 10);
    EXPECT_GT(restarts, 1);
}

TEST(CmosInterleaving, GroupedParameterHoldsStayWholeOn1188)
{
    EXPECT_GT(WholeHolds(StreamWithSetters(0x1188, 5)), 10);
}

// The hold-register chips' register hold (0x3001 = 1 ... = 0) brackets only the writes of
// one exposure, gain or window step, whatever the caller's thread does meanwhile.
TEST(CmosInterleaving, RegisterHoldsOfTheFpgaWindowChipsStayWhole)
{
    struct Case {
        std::uint16_t pid;
        std::vector<std::string> inside; // line prefixes allowed inside a hold
    };
    const std::vector<std::string> exposureB = {"S11 3020", "S11 3021", "S11 3022", "F 4000", "F 5000"};
    std::vector<std::string> b = exposureB, c = {"S11 301E", "S11 301F", "S11 3020", "F 4000", "F 5000", "S11 3014",
                                                 "S11 3015", "S11 303",  "F 8200",   "F 8400", "F 8600", "F 8800"};
    b.push_back("S11 3014");
    b.push_back("S11 3015");
    std::vector<std::string> a = exposureB, bDeep = b;
    for (const char* blackLevel : {"S11 300A", "S11 300B"}) {
        a.push_back(blackLevel);
        bDeep.push_back(blackLevel);
    }
    for (const Case& k : {Case{0x110F, b}, Case{0x1106, exposureB}, Case{0x1107, c}, Case{0x10FE, a}, Case{0x10FF, a},
                          Case{0x1005, bDeep}}) {
        SCOPED_TRACE(k.pid);
        const auto ev = StreamWithSetters(k.pid, 2);
        int holds = 0;
        bool open = false;
        for (std::size_t i = 0; i < ev.size(); ++i) {
            if (ev[i] == "S11 3001 = 0001") {
                EXPECT_FALSE(open) << "hold opened twice at " << i;
                open = true;
                ++holds;
            } else if (ev[i] == "S11 3001 = 0000") {
                EXPECT_TRUE(open) << "hold released unopened at " << i;
                open = false;
            } else if (open) {
                bool allowed = false;
                for (const auto& p : k.inside) allowed = allowed || ev[i].rfind(p, 0) == 0;
                EXPECT_TRUE(allowed) << ev[i] << " inside a hold at " << i;
            }
        }
        EXPECT_FALSE(open);
        EXPECT_GT(holds, 20);
    }
}

// The two-page sensor: a gain change selects page 1 for its range register; a window or
// exposure written meanwhile by the grabber would land in page 1. Every page bracket stays
// whole, no page-0 register is written in page 1, and the page-0 window in the camera is
// the last one programmed.
TEST(CmosInterleaving, PageBracketsOfTheTwoPageSensorStayWhole)
{
    std::map<std::uint16_t, std::uint16_t> window;
    std::vector<usbdev::SimLogEntry> writes;
    const auto ev = StreamWithSetters(0x10FC, 2, [&](usbdev::SimCamera& cam) {
        writes = cam.Writes(usbdev::SimSpace::SensorWord);
        if (auto* s = usbdev::CmosSim(cam))
            cam.WithLock([&] {
                for (std::uint16_t r = 0x02; r <= 0x09; ++r) window[r] = s->Sensor(r);
            });
    });
    int gainBrackets = 0;
    bool page1 = false;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] == "S11 00F0 = 0001") {
            EXPECT_FALSE(page1) << "page 1 selected twice at " << i;
            page1 = true;
            if (i + 3 < ev.size() && ev[i + 1].rfind("S11 00C7 = ", 0) == 0) {
                ++gainBrackets;
                EXPECT_EQ(ev[i + 2], "S11 001D = 0002") << i;
                EXPECT_EQ(ev[i + 3], "S11 00F0 = 0000") << i;
            }
        } else if (ev[i] == "S11 00F0 = 0000") {
            page1 = false;
        }
    }
    EXPECT_FALSE(page1);
    EXPECT_GT(gainBrackets, 10);
    // The page-0 registers of the window, exposure and digital gain never land in page 1.
    std::map<std::uint16_t, std::uint16_t> lastWindow;
    for (const auto& e : writes) {
        const auto reg = static_cast<std::uint16_t>(e.reg);
        if (reg >= 0x100) {
            const std::uint16_t r = reg & 0xFF;
            EXPECT_FALSE((r >= 0x02 && r <= 0x0F) || r == 0x21 || r == 0x22 || r == 0xB1 || r == 0xB7 || r == 0xB8)
                << "page-1 write of " << std::hex << r;
        } else if (reg >= 0x02 && reg <= 0x09) {
            lastWindow[reg] = static_cast<std::uint16_t>(e.regValue);
        }
    }
    EXPECT_EQ(window, lastWindow);
    // 512 x 256 + 6 rows: the last region's size.
    EXPECT_EQ(window[0x06] << 8 | window[0x07], 512);
    EXPECT_EQ(window[0x08] << 8 | window[0x09], 262);
}

// A lost transfer reported while setters run: the recovery runs on the grabber thread under
// the command lock, so the port reset is followed by the whole bring-up with no setter's
// write inside it, and every grouped-parameter hold and standby bracket stays whole.
TEST(CmosInterleaving, RecoveryBesideSettersKeepsHoldsAndStandbyWholeOnUsb3)
{
    const auto ev = StreamWithRecoveries(0x1148, 3);
    const RecoveryLog log =
        CheckRecoveryLog(ev, "S11 0103 = 0100", "S11 301A = 50DC", {"S11 3012", "S11 305E"}, {"S11 3012", "S11 305E"});
    int standby = 0;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
        // The clock routine's standby: 0x0100 = 0, the PLL multiplier, streaming again.
        if (ev[i] == "S11 0100 = 0000" && ev[i + 1].rfind("S11 0306", 0) == 0) {
            ++standby;
            ASSERT_LT(i + 2, ev.size());
            EXPECT_EQ(ev[i + 2], "S11 0100 = 0100") << "standby broken at " << i;
        }
    }
    EXPECT_GE(log.holds, 2 * log.resets) << "each bring-up holds its PLL and its window";
    EXPECT_GT(standby, 5);
    EXPECT_NE(std::find(ev.begin(), ev.end(), "FINI"), ev.end());
}

// The 14-MP family's second revision: its recovery probes the chip first; the bring-up with
// its PLL and window holds stays whole beside the setters, and the gain's hold never holds
// an exposure.
TEST(CmosInterleaving, RecoveryBesideSettersKeepsTheFourteenMpBringUpWhole)
{
    const RecoveryLog log = CheckRecoveryLog(StreamWithRecoveries(0xCB14, 3), "R10 0000", "S11 301A = 001E",
                                             {"S11 3012", "S11 3056"}, {"S11 3012", "S11 300C"});
    EXPECT_EQ(log.bringUps, log.resets - 1) << "every recovery brought the sensor up whole";
    EXPECT_GE(log.holds, 24) << "every gain holds its four channels";
}

// M3018: its recovery probes the chip and reads the mode bit first; the bring-up with its PLL
// and window holds stays whole beside the setters, and no hold holds an exposure.
TEST(CmosInterleaving, RecoveryBesideSettersKeepsTheEighteenMpBringUpWhole)
{
    const RecoveryLog log = CheckRecoveryLog(StreamWithRecoveries(0x3018, 3), "R10 0000", "S11 301A = 001E",
                                             {"S11 3012", "S11 305E"}, {"S11 3012", "S11 300C"});
    EXPECT_EQ(log.bringUps, log.resets - 1) << "every recovery brought the sensor up whole";
    EXPECT_GE(log.holds, 24) << "every gain holds its word";
}

// The clock switch of the 0x2402 sensor, the 0x2C sensor's grouped-parameter hold, the
// paged sensor's page selections and MA312's trigger pulse stay whole while the grabber
// programs regions and the caller's thread sets speed, exposure, gain and triggers.
TEST(CmosInterleaving, ClockHoldPageAndTriggerBracketsStayWhole)
{
    // MB135: multiplier, 2, system and pixel divider, line length, in one run.
    auto ev = StreamWithSetters(0xB135, 4);
    int clocks = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].rfind("S11 3030 = ", 0) != 0) continue;
        ++clocks;
        ASSERT_LT(i + 4, ev.size());
        EXPECT_EQ(ev[i + 1], "S11 302E = 0002") << i;
        EXPECT_EQ(ev[i + 2].rfind("S11 302C = ", 0), 0u) << i;
        EXPECT_EQ(ev[i + 3].rfind("S11 302A = ", 0), 0u) << i;
        EXPECT_EQ(ev[i + 4].rfind("S11 300C = ", 0), 0u) << i;
    }
    EXPECT_GT(clocks, 10);

    // MA010: no exposure inside a hold, no hold inside a hold.
    EXPECT_GT(WholeHolds(StreamWithSetters(0xA010, 5)), 10);

    // MF130: page 1 holds only its five settings; exposure and gain go out right after a
    // selection of page 0.
    ev = StreamWithSetters(0xF130, 2);
    const std::vector<std::string> page1 = {"S19 0006 = 0010", "S19 003A = 0600", "S19 009B = 1602",
                                            "S19 004C = 0001", "S19 004D = 0001", "S19 00F0 = 0000"};
    int pages = 0;
    const int shutters = PageZeroWrites(ev, "S19");
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] == "S19 00F0 = 0001") {
            ++pages;
            ASSERT_LT(i + page1.size(), ev.size());
            for (std::size_t k = 0; k < page1.size(); ++k) EXPECT_EQ(ev[i + 1 + k], page1[k]) << i;
        }
    }
    EXPECT_GE(pages, 1);
    EXPECT_GT(shutters, 10);

    // MA312 in the software trigger mode: 7 = 0, 7 = 2, 11 = 1 in one run.
    ev = StreamWithSetters(0xA312, 5, {}, [](IZarvix* h, int i) {
        if (i == 0) {
            ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        }
        EXPECT_EQ(Zarvix_Trigger(h, 1), S_OK);
    });
    int pulses = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] != "S11 0007 = 0000") continue;
        ++pulses;
        ASSERT_LT(i + 2, ev.size());
        EXPECT_EQ(ev[i + 1], "S11 0007 = 0002") << i;
        EXPECT_EQ(ev[i + 2], "S11 000B = 0001") << i;
    }
    EXPECT_EQ(pulses, 24);
}

// M6200: every processor variable goes out as page 1, address, data in one run, and every
// exposure and gain right after page 0, while setters and parameter-set loads (the flicker
// hook's variables) run beside the grabber.
TEST(CmosInterleaving, ProcessorVariablesAndPageSelectionsStayWholeOn6200)
{
    IZarvixPgt* pgt = nullptr;
    const auto ev = StreamWithSetters(0x6200, 6, {}, [&](IZarvix* h, int i) {
        if (!pgt) {
            ASSERT_EQ(h->QueryInterface(IID_IZarvixPgt, reinterpret_cast<void**>(&pgt)), S_OK);
        }
        if (i % 4 == 1) {
            EXPECT_EQ(pgt->PgtLoad(-1), S_OK);
        }
        if (i == 23) {
            pgt->Release();
            pgt = nullptr;
        }
    });
    int variables = 0, flicker = 0;
    const int shutters = PageZeroWrites(ev, "S11");
    for (std::size_t i = 1; i + 1 < ev.size(); ++i) {
        if (ev[i].rfind("S11 00C6 = ", 0) == 0) {
            ++variables;
            EXPECT_EQ(ev[i - 1], "S11 00F0 = 0001") << i;
            EXPECT_TRUE(ev[i + 1].rfind("S11 00C8 = ", 0) == 0 || ev[i + 1] == "R10 00C8") << i;
            flicker += ev[i] == "S11 00C6 = A404";
        }
    }
    EXPECT_GT(variables, 30);
    EXPECT_GE(flicker, 2);
    EXPECT_GT(shutters, 10);
}
