// The FPGA-clocked CCD models' rig: a model of the family built by its registry row's factory
// over a fresh unpaced simulated camera (its revision byte chosen), opened unless told, the
// log cleared and the virtual clock marked, so a test compares what the camera received with
// a golden sequence of the shared notation.
#pragma once

#include <gtest/gtest.h>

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
