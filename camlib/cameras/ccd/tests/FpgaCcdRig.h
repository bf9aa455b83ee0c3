// The FPGA-clocked CCD models' rig: a model of the family built by its registry row's factory
// over a fresh unpaced simulated camera (its revision byte chosen), opened unless told, the
// log cleared and the virtual clock marked, so a test compares what the camera received with
// a golden sequence of the shared notation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FpgaCcdFamily.h"
#include "models/ModelTable.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/CountingModel.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"

// The rig over the member class `Model`: the model of a registry row built by the row's
// factory on a fresh unpaced simulated camera, its log and the golden-sequence check.
template <class Model> class FpgaCcdRigOf : public ::testing::Test {
protected:
    void SetUp() override
    {
        usbdev::RegisterFpgaCcdSimProfiles();
        usbdev::SimBus::Instance().Clear();
    }
    void TearDown() override
    {
        Drop();
        usbdev::SimBus::Instance().Clear();
    }
    void Drop()
    {
        if (handle) camtest::AsCamera(handle)->DeletingDestructor(1);
        handle = nullptr;
        model = nullptr;
    }
    // The row's model on a fresh simulated camera whose revision byte is `revision` (nothing:
    // request 16 fails), the pipeline's exposure (not rounded to the mains period) and gain
    // set where given, opened when told. The log starts after the open; a model not opened
    // keeps what its factory sent (nothing), so a test can see that.
    Model* Build(std::uint16_t pid, bool open, std::optional<std::uint8_t> revision,
                 std::optional<std::uint32_t> exposure, std::optional<std::uint16_t> gain = {})
    {
        Drop();
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::FpgaCcdSimProfile(pid));
        cam->SetPacing(false);
        Sim([&](usbdev::FpgaCcdSimState& s) { s.revision = revision; });
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", pid);
        const ModelTableSlot* slot = FindModelByPid(pid);
        EXPECT_NE(slot, nullptr);
        if (!slot) return nullptr;
        handle = slot->factory(id, nullptr, false, false, slot->record);
        EXPECT_NE(handle, nullptr) << std::hex << pid;
        if (!handle) return nullptr;
        model = dynamic_cast<Model*>(camtest::AsCamera(handle)->transport);
        EXPECT_NE(model, nullptr) << std::hex << pid;
        if (!model) return nullptr;
        if (PLContext* ctx = model->ActiveContext()) {
            if (exposure) {
                ctx->settings.exposure = *exposure;
                ctx->settings.hzMode = 2;
            }
            if (gain) ctx->settings.gain = *gain;
        }
        if (open) {
            EXPECT_TRUE(model->OpenDevice());
            cam->ClearLog();
        }
        markTime = clock.clock().NowMs();
        return model;
    }
    template <class F> void Sim(F&& f)
    {
        cam->WithLock([&] { f(*usbdev::FpgaCcdSim(*cam)); });
    }
    void Mark()
    {
        cam->ClearLog();
        markTime = clock.clock().NowMs();
    }
    void ExpectGolden(const std::string& file)
    {
        SCOPED_TRACE(file);
        ExpectSameSequence(ExpandGolden(file), RenderSonyCmosLog(cam->Log(), markTime, clock.clock().NowMs()));
    }
    // The start at resolution `index` sends what the golden file says, and the camera runs.
    void ExpectStartIs(unsigned index, const std::string& file)
    {
        ASSERT_TRUE(model->ApplyResolution(index));
        ExpectGolden(file);
        Sim([](usbdev::FpgaCcdSimState& s) { EXPECT_TRUE(s.Started()); });
    }
    // While the camera's fault is on (`fault(true)`; by default every system init fails),
    // three opens answer false and leave the transport closed; with it off again an open works
    // and holds one handle.
    template <class Fault> void ExpectFailingOpensLeaveNothingOpen(Fault&& fault)
    {
        fault(true);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(model->OpenDevice());
            EXPECT_FALSE(model->IsOpen());
            EXPECT_EQ(cam->OpenHandles(), 0) << i;
        }
        fault(false);
        EXPECT_TRUE(model->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 1);
    }
    void ExpectFailingOpensLeaveNothingOpen()
    {
        ExpectFailingOpensLeaveNothingOpen([&](bool on) { cam->StallRequest(1, on); });
    }
    // One frame of width x height read as the grabber reads it (an 8-bit node) into `buffer`,
    // first `size` bytes of `fill`. The read's answer.
    std::int32_t ReadFrameInto(std::vector<std::uint8_t>& buffer, std::size_t size, std::uint8_t fill,
                               std::uint32_t width, std::uint32_t height)
    {
        buffer.assign(size, fill);
        FrameNode node{};
        node.buffer = buffer.data();
        node.pixelFormat = 0;
        return model->ReadFrame(&node, width, height, nullptr, nullptr, true);
    }
    // The values written to `reg` of `space` since the log was cleared, in order.
    std::vector<std::uint32_t> Written(usbdev::SimSpace space, std::uint32_t reg) const
    {
        std::vector<std::uint32_t> out;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Write && e.space == space && e.reg == reg) out.push_back(e.regValue);
        return out;
    }
    // The factory sent nothing, and the transport is the family's: the flag byte of the register
    // form, bulk endpoint 2, the model's transfer size, four frame slots.
    void ExpectBuiltTransport(std::uint8_t fiveByte, std::uint32_t transfer)
    {
        EXPECT_TRUE(cam->Requests().empty()) << "the factory sent something";
        EXPECT_EQ(model->Commands().modelFlagByte_, fiveByte);
        EXPECT_EQ(model->endpoint_, 2);
        EXPECT_EQ(model->transferBlockSize_, transfer);
        EXPECT_EQ(model->slotCount_, 4u);
    }
    // The start at speed `level` on the model just opened: register 48 := `reg48`, once, and
    // the free-run trigger (control 10 := 0xFFFF) exactly where the model runs free.
    void ExpectLoadAtLevel(std::uint16_t level, std::uint32_t reg48, bool freeRun)
    {
        model->speedLevel = level;
        ASSERT_TRUE(model->ApplyResolution(0));
        EXPECT_EQ(Written(usbdev::SimSpace::CcdRegister, 48), std::vector<std::uint32_t>{reg48});
        const std::vector<std::uint32_t> trigger = Written(usbdev::SimSpace::CcdControl, 10);
        EXPECT_EQ(std::find(trigger.begin(), trigger.end(), 0xFFFFu) != trigger.end(), freeRun);
    }
    // A model whose level waits for the next start, open: a level, even forced, changes nothing
    // and sends nothing; closed, it is stored (`forced` or not). With `nextLoad`, the next open
    // and load write register 48 := 1, once.
    void ExpectLevelStoredOnlyWhileClosed(bool forced, bool nextLoad)
    {
        Mark();
        model->put_Speed(0, true);
        EXPECT_EQ(model->speedLevel, 1) << "stored while open";
        EXPECT_TRUE(cam->Log().empty());
        model->StopSensor();
        EXPECT_FALSE(model->IsOpen());
        model->put_Speed(0, forced);
        EXPECT_EQ(model->speedLevel, 0);
        if (!nextLoad) return;
        ASSERT_TRUE(model->OpenDevice());
        Mark();
        ASSERT_TRUE(model->ApplyResolution(0));
        EXPECT_EQ(Written(usbdev::SimSpace::CcdRegister, 48), std::vector<std::uint32_t>{1})
            << "the slow pixel clock at the next load";
    }
    int RequestCount(std::uint8_t request)
    {
        int n = 0;
        for (const auto& e : cam->Requests()) n += e.request == request;
        return n;
    }

    win::ScopedVirtualClock clock;
    std::uint64_t markTime = 0;
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* handle = nullptr;
    Model* model = nullptr;
};

// The exposure range `model` answers: least, most and default in us; also with only the most
// asked for, and with nothing asked for.
template <class Model> void ExpectExposureRange(Model& model, unsigned least, unsigned most, unsigned byDefault)
{
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(model.get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, least);
    EXPECT_EQ(hi, most);
    EXPECT_EQ(def, byDefault);
    EXPECT_EQ(model.get_ExpTimeRange(nullptr, &hi, nullptr), S_OK);
    EXPECT_EQ(model.get_ExpTimeRange(nullptr, nullptr, nullptr), S_OK);
}

// The pixel size `model` answers at resolution `index` (x by y um); `refused`, a resolution
// it does not have, is an invalid argument, and no outputs a null pointer.
template <class Model> void ExpectPixelSizeAnswers(Model& model, unsigned index, float x, float y, unsigned refused)
{
    float px = 0, py = 0;
    EXPECT_EQ(model.get_PixelSize(index, &px, &py), S_OK);
    EXPECT_FLOAT_EQ(px, x);
    EXPECT_FLOAT_EQ(py, y);
    EXPECT_EQ(model.get_PixelSize(refused, &px, &py), E_INVALIDARG);
    EXPECT_EQ(model.get_PixelSize(0, nullptr, nullptr), E_POINTER);
}

// The analogue gain range of the family: 100 to 500 %, 100 by default.
template <class Model> void ExpectGainRange(Model& model)
{
    std::uint16_t lo = 0, hi = 0, def = 0;
    EXPECT_EQ(model.get_ExpoAGainRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 500);
    EXPECT_EQ(def, 100);
}

// The family's rig: the pipeline's exposure at 10,000 us.
class FpgaCcdRig : public FpgaCcdRigOf<CFpgaCcdModel> {
protected:
    CFpgaCcdModel* Make(std::uint16_t pid, bool open = true, std::optional<std::uint8_t> revision = 1)
    {
        return Build(pid, open, revision, 10000);
    }
};

// Runs `action` on this thread while a grabber thread reads w x h frames from `model` (its
// reads take no command lock) and another writes exposures all the while; stops both once
// the grabber has read two frames (or 30 s passed). The frames read.
template <class Action>
int BesideGrabberAndExposures(CFpgaCcdModel& model, std::uint32_t w, std::uint32_t h, Action&& action)
{
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread grabber([&] {
        std::vector<std::uint8_t> buffer(model.rawFrameBufferSize);
        FrameNode node{};
        node.buffer = buffer.data();
        node.pixelFormat = 0;
        while (!stop.load())
            if (model.ReadFrame(&node, w, h, nullptr, stopEvent, true) == 1) ++frames;
    });
    std::thread exposures([&] {
        for (std::uint32_t us = 1000; !stop.load(); us += 100) model.put_ExpoTime(us);
    });
    action();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frames.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    SetEvent(stopEvent);
    exposures.join();
    grabber.join();
    CloseHandle(stopEvent);
    return frames.load();
}

// The camera's writes in order: "C<reg>=<value>" for a control register, "T<reg>" for a
// timing register.
inline std::vector<std::string> WriteEvents(const usbdev::SimCamera& cam)
{
    std::vector<std::string> events;
    for (const auto& e : cam.Log()) {
        if (e.kind != usbdev::SimLogEntry::Write) continue;
        if (e.space == usbdev::SimSpace::CcdControl)
            events.push_back("C" + std::to_string(e.reg) + "=" + std::to_string(e.regValue));
        else if (e.space == usbdev::SimSpace::CcdRegister)
            events.push_back("T" + std::to_string(e.reg));
    }
    return events;
}

// How many whole loads and exposure groups a write log holds.
struct LoadsAndGroups {
    int loads = 0, groups = 0;
};

// The write events (`WriteEvents`) parse as whole loads and whole exposure groups, nothing of
// another thread between their writes. A load: control 8 := 0, `tableWrites` timing writes,
// controls 0 to 7, the latch (control 9 := 1, 0), the events `loadEnd`, control 8 := 1. An
// exposure group: register 100, the events `groupTimings`, controls 0 and 1, the latch. With
// `only`, a write in neither fails.
inline void ExpectWholeLoadsAndGroups(const std::vector<std::string>& events, std::size_t tableWrites,
                                      const std::vector<std::string>& loadEnd,
                                      const std::vector<std::string>& groupTimings, bool only, LoadsAndGroups& seen)
{
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "C8=0") {
            ++seen.loads;
            ASSERT_LT(i + tableWrites + 11 + loadEnd.size(), events.size());
            for (std::size_t k = 1; k <= tableWrites; ++k) ASSERT_EQ(events[i + k][0], 'T') << "load broken at " << k;
            i += tableWrites;
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_EQ(events[i + 1 + k].rfind("C" + std::to_string(k) + "=", 0), 0u);
            EXPECT_EQ(events[i + 9], "C9=1");
            EXPECT_EQ(events[i + 10], "C9=0");
            for (std::size_t k = 0; k < loadEnd.size(); ++k) EXPECT_EQ(events[i + 11 + k], loadEnd[k]);
            i += 11 + loadEnd.size();
            EXPECT_EQ(events[i], "C8=1");
        } else if (events[i] == "T100") {
            ++seen.groups;
            ASSERT_LT(i + groupTimings.size() + 4, events.size());
            for (const std::string& t : groupTimings) EXPECT_EQ(events[++i], t);
            EXPECT_EQ(events[i + 1].rfind("C0=", 0), 0u);
            EXPECT_EQ(events[i + 2].rfind("C1=", 0), 0u);
            EXPECT_EQ(events[i + 3], "C9=1");
            EXPECT_EQ(events[i + 4], "C9=0");
            i += 4;
        } else if (only) {
            ADD_FAILURE() << "a write outside any group: " << events[i] << " at " << i;
        }
    }
}
