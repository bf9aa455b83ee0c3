// The fixture of ReferenceModelTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "SonyCmosRig.h"
#include "helper/PLHlperModel.h"
#include "models/ModelTable.h"
#include "sonycmos/Model1146.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"

using usbdev::SimBus;
using usbdev::SimCamera;
using usbdev::SimLogEntry;
using usbdev::SimSpace;

namespace refmodeltest {

struct WriteEvent {
    SimSpace space;
    std::uint32_t reg, value;
    std::uint64_t time;
};

inline std::vector<WriteEvent> WritesOf(const SimCamera& cam)
{
    std::vector<WriteEvent> out;
    for (const auto& e : cam.Log())
        if (e.kind == SimLogEntry::Write) out.push_back({e.space, e.reg, e.regValue, e.timeMs});
    return out;
}

// The index of the first write of (space, reg, value) at or after `from`; -1 when none.
inline int FindWrite(const std::vector<WriteEvent>& w, SimSpace space, std::uint32_t reg, std::uint32_t value,
                     std::size_t from = 0)
{
    for (std::size_t i = from; i < w.size(); ++i)
        if (w[i].space == space && w[i].reg == reg && w[i].value == value) return static_cast<int>(i);
    return -1;
}

// A CCD-family model for the family bodies; speed and exposure are the models' own.
class CcdFamilyModel : public CEzusbSonyCcd, public PLHlperCcd<CcdFamilyModel> {
public:
    CcdFamilyModel(const char* id)
        : CEzusbSonyCcd(0x28000, 1, nullptr, id, 4, 0), PLHlperCcd<CcdFamilyModel>(
                                                            nullptr, 1, 1000, 750, 1000, 750, true, false, 0,
                                                            FLAG_RAW8 | FLAG_RAW12, 1, 2, 0, 1000 * 750 * 2 + 64, 0, 0,
                                                            0.5, 1.0, 1.0)
    {
        exposureMax = 1000000;
    }
    void put_Speed(std::uint16_t level, bool) override { speedLevel = level; }
    HRESULT put_ExpoTime(std::uint32_t) override { return S_OK; }
};

} // namespace refmodeltest

using namespace refmodeltest;

class ReferenceModelTest : public ::testing::Test {
protected:
    void SetUp() override { SimBus::Instance().Clear(); }
    void TearDown() override
    {
        model.reset();
        SimBus::Instance().Clear();
    }
    // A model on a fresh simulated camera, opened, with the log cleared.
    CModel1146* Make(std::uint16_t pid = 0x1146, bool open = true)
    {
        model.reset();
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(pid));
        cam->SetPacing(false);
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", pid);
        const ModelTableSlot* slot = FindModelByPid(pid);
        EXPECT_NE(slot, nullptr);
        record = slot ? slot->record : nullptr;
        model = std::make_unique<CModel1146>(record, id, nullptr, false, false);
        if (open) {
            EXPECT_TRUE(model->OpenDevice());
        }
        cam->ClearLog();
        return model.get();
    }
    std::uint32_t FrameLines() const { return (std::uint32_t(cam->Fpga(0x4000)) << 16) | cam->Fpga(0x5000); }

    win::ScopedVirtualClock clock;
    const ModelRecord* record = nullptr;
    std::shared_ptr<SimCamera> cam;
    std::unique_ptr<CModel1146> model;
};
