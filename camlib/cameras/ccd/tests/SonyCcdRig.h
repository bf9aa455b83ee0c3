// What the Sony-CCD model tests share: the front-end writes a model made, read back from the
// simulator's log as (address, value) pairs, the speed writer's expected registers, and a
// fixture that builds any Sony-CCD row through its registry factory on a fresh simulated
// camera and virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/SonyCcdFamily.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/CountingModel.h"
#include "testing/SimulatedRow.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCcd.h"
#include "win/Clock.h"

namespace ccdtest {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

struct TimedPair {
    std::uint32_t reg, value;
    std::uint64_t ms;
};

inline std::vector<TimedPair> FrontEndWrites(const usbdev::SimCamera& cam)
{
    std::vector<TimedPair> out;
    for (const auto& e : cam.Log())
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::FrontEnd)
            out.push_back({e.reg, e.regValue, e.timeMs});
    return out;
}

inline std::vector<Pair> Pairs(const usbdev::SimCamera& cam)
{
    std::vector<Pair> out;
    for (const auto& w : FrontEndWrites(cam)) out.emplace_back(w.reg, w.value);
    return out;
}

inline void ExpectSequence(const std::vector<Pair>& got, const std::vector<Pair>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "write " << i;
        EXPECT_EQ(got[i].second, want[i].second) << "write " << i << " to 0x" << std::hex << want[i].first;
    }
}

inline void Append(std::vector<Pair>& to, const std::vector<Pair>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The 0x1000..0x1400 geometry and the speed writer's registers of writer A/B/D/E/F form.
inline std::vector<Pair> SpeedWritesAForm(std::uint32_t e, std::uint32_t k1, std::uint32_t k2, std::uint32_t start,
                                          std::uint32_t lines, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3)
{
    return {{0x1800, k1 + e}, {0x1900, k2 + e},       {0x2100, start},        {0x2200, lines}, {0x1000, k1 + e},
            {0x2000, k2 + e}, {0x4C1, k2 + e},        {0x4C2, k2 + e},        {0x4E9, k2 + e}, {0x4EA, k2 + e},
            {0x562, k2 + e},  {0x03A, e * 8192 + c1}, {0x4D7, e * 8192 + c1}, {0x4D8, e + c2}, {0x4FF, e * 8192 + c1},
            {0x500, e + c2},  {0x4E2, e * 8193 + c3}, {0x50A, e * 8193 + c3}};
}

// Writer C's 20 registers at line extension `e` (0x1000/0x2000 from 454/1830).
inline std::vector<Pair> SpeedWritesC(std::uint32_t e)
{
    return {{0x1800, 454 + e},
            {0x1900, 1830 + e},
            {0x2100, 140},
            {0x2200, 1200},
            {0x1000, 454 + e},
            {0x2000, 1830 + e},
            {0x4C1, 1830 + e},
            {0x4C2, 1830 + e},
            {0x4E9, 1830 + e},
            {0x4EA, 1830 + e},
            {0x562, 1830 + e},
            {0x4D7, e * 8192 + 0x31A029},
            {0x4D8, e + 0x1A02164},
            {0x4FF, e * 8192 + 0x31A029},
            {0x500, e + 0x1A02164},
            {0x54F, e * 8192 + 0x31A029},
            {0x550, e + 0x1A02164},
            {0x50A, e * 8193 + 0x356190},
            {0x4E2, e * 8193 + 0x356190},
            {0x4F5, e * 8192 + 0x1A12000}};
}

using camtest::AsCamera;

} // namespace ccdtest

// Any Sony-CCD row's camera object from its registry factory, on its own simulated camera
// (unpaced) and virtual time; the tests drive its hardware class.
class SonyCcdRowRig : public ::testing::Test, protected SimulatedRow {
protected:
    void SetUp() override
    {
        usbdev::RegisterCcdSimProfiles();
        usbdev::SimBus::Instance().Clear();
    }
    void TearDown() override
    {
        Drop();
        usbdev::SimBus::Instance().Clear();
    }
    void Drop()
    {
        if (handle) ccdtest::AsCamera(handle)->DeletingDestructor(1);
        handle = nullptr;
        model = nullptr;
    }
    // The row's model on a fresh simulated camera, opened unless told, with the log cleared
    // and the pipeline's exposure at 10,000 us (not rounded to the mains period).
    template <class M = CSonyCcdModel> M* Make(std::uint16_t pid, bool open = true, const char* registryRoot = nullptr)
    {
        Drop();
        if (!PlugRow(usbdev::CcdSimProfile(pid), pid)) return nullptr;
        handle = FindModelByPid(pid)->factory(id, registryRoot, false, false, record);
        EXPECT_NE(handle, nullptr) << std::hex << pid;
        if (!handle) return nullptr;
        model = dynamic_cast<CSonyCcdModel*>(ccdtest::AsCamera(handle)->transport);
        KnownExposure(model->ActiveContext());
        if (open) {
            EXPECT_TRUE(model->OpenDevice());
        }
        Mark();
        return dynamic_cast<M*>(model);
    }
    template <class F> void Sim(F&& f)
    {
        cam->WithLock([&] { f(*usbdev::CcdSim(*cam)); });
    }
    void ExpectGolden(const std::string& file)
    {
        SCOPED_TRACE(file);
        ExpectSameSequence(ExpandGolden(file), RenderSonyCmosLog(cam->Log(), markTime, clock.clock().NowMs()));
    }

    IZarvix* handle = nullptr;
    CSonyCcdModel* model = nullptr;
};
