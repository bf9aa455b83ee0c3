// A member model of the FPGA-clocked CCD family built by its registry factory over a fresh
// simulated camera (unpaced, virtual clock), and what the camera logged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FpgaCcdFamily.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "testing/CountingModel.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace fpgamember {

using camtest::AsCamera;

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The register (or control) writes the camera logged, in order.
inline Writes Logged(const usbdev::SimCamera& cam, usbdev::SimSpace space)
{
    Writes out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write && e.space == space) out.emplace_back(e.reg, e.regValue);
    return out;
}

inline bool Has(const Writes& w, std::uint32_t reg, std::uint32_t value)
{
    return std::find(w.begin(), w.end(), std::make_pair(reg, value)) != w.end();
}

inline std::vector<std::uint32_t> ValuesOf(const Writes& w, std::uint32_t reg)
{
    std::vector<std::uint32_t> out;
    for (const auto& [r, value] : w)
        if (r == reg) out.push_back(value);
    return out;
}

class MemberRig : public FpgaCcdRigOf<CFpgaCcdModel> {
protected:
    // The model of `pid` on a fresh camera answering `revision` to request 16; the pipeline's
    // exposure `exposure` us (not rounded to the mains period). Nothing is opened.
    CFpgaCcdModel* Make(std::uint16_t pid, std::optional<std::uint8_t> revision = 1, std::uint32_t exposure = 12000)
    {
        return Build(pid, false, revision, exposure);
    }
    using FpgaCcdRigOf<CFpgaCcdModel>::Sim;
    usbdev::FpgaCcdSimState& Sim() { return *usbdev::FpgaCcdSim(*cam); }
};

// A member model through the exported C interface on a paced simulated camera (virtual clock).
class MemberThroughLibrary : public ::testing::Test {
protected:
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // Plugs the camera of `pid` alone (answering `revision` to request 16), opens it through the library and starts a
    // raw pull-mode stream without auto exposure; null (with a failure added) when that fails.
    IZarvix* Start(std::uint16_t pid, LibraryEvents& w, std::optional<std::uint8_t> revision = 1)
    {
        usbdev::RegisterFpgaCcdSimProfiles();
        cam = PlugAlone(usbdev::FpgaCcdSimProfile(pid), true);
        cam->WithLock([&] { usbdev::FpgaCcdSim(*cam)->revision = revision; });
        IZarvix* h = OpenSimulated(pid);
        EXPECT_NE(h, nullptr);
        if (!h) return nullptr;
        const bool started = Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) == S_OK &&
                             Zarvix_put_AutoExpoEnable(h, 0) == S_OK &&
                             Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w) == S_OK;
        EXPECT_TRUE(started);
        if (!started) {
            Zarvix_Close(h);
            return nullptr;
        }
        return h;
    }
    // `n` fw x fh frames sent after the current one, each equal to what the camera sent.
    void PullSpan(IZarvix* h, LibraryEvents& w, int n, int fw, int fh, int line = __builtin_LINE())
    {
        SCOPED_TRACE(line);
        ::PullSpan(h, w, *cam, fw, fh, n, kStaleFrames);
    }
    // Whether `reg` := `value` was written to `space` since log entry `from`.
    bool SentSince(std::size_t from, usbdev::SimSpace space, std::uint32_t reg, std::uint32_t value) const
    {
        return fpgaccdlib::SentSince(*cam, from, space, reg, value);
    }
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

} // namespace fpgamember
