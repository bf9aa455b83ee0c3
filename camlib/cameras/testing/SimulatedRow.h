// What the camera families' model fixtures share: a row's simulated camera plugged alone
// (unpaced) on virtual time, the row's record and bus id, the known pipeline settings a model
// starts from, and the log marked where a test's events begin.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "models/ModelTable.h"
#include "pipeline/PipelineContext.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"

class SimulatedRow {
protected:
    // The camera of `profile` alone on the bus for row `pid`; the row's record (null, with a
    // failure added, when the registry has no such row) and its bus id.
    const ModelRecord* PlugRow(const usbdev::SimProfile& profile, std::uint16_t pid)
    {
        cam = PlugAlone(profile, false);
        const ModelTableSlot* slot = FindModelByPid(pid);
        EXPECT_NE(slot, nullptr) << std::hex << pid;
        record = slot ? slot->record : nullptr;
        std::snprintf(id, sizeof id, "0-%04x", pid);
        return record;
    }
    // Exposure 10,000 us, not rounded to the mains period.
    static void KnownExposure(PLContext* ctx)
    {
        if (!ctx) return;
        ctx->settings.exposure = 10000;
        ctx->settings.hzMode = 2;
    }
    void Mark()
    {
        cam->ClearLog();
        markTime = clock.clock().NowMs();
    }
    std::uint64_t Now() { return clock.clock().NowMs(); }

    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
    const ModelRecord* record = nullptr;
    char id[32] = {};
    std::uint64_t markTime = 0;
};
