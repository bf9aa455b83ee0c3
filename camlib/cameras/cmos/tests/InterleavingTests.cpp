// Setters on the caller's thread while the grabber streams and reprograms regions: every
// slot body holds the transport's command lock, so a PLL bracket, a bridge restart and a
// grouped-parameter hold stay unbroken in the device log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CmosRig.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "zarvix.h"

namespace {

std::vector<std::string> RequestsOnly(const std::vector<usbdev::SimLogEntry>& log)
{
    std::vector<std::string> out;
    for (auto& e : RenderCmosLog(log, 0, 0))
        if (e.rfind("WAIT", 0) != 0) out.push_back(e);
    return out;
}

// Streams `pid` and changes region, speed, exposure and gain from this thread meanwhile;
// the log of it all.
std::vector<std::string> StreamWithSetters(std::uint16_t pid, int maxSpeed)
{
    usbdev::RegisterCmosSimProfiles();
    usbdev::SimBus::Instance().Clear();
    auto cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(pid));
    cam->SetPacing(false);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    auto log = cam->Log();
    usbdev::SimBus::Instance().Clear();
    return RequestsOnly(log);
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
    const auto ev = StreamWithSetters(0x1188, 5);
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
            // Inside a hold only the window, mode, gain and PLL registers of the holder.
            EXPECT_NE(ev[i].rfind("S11 3012", 0), 0u) << "an exposure inside a hold at " << i;
        }
    }
    EXPECT_GT(holds, 10);
}
