// A CMOS-bridge model opened on the simulated camera, on virtual time, and the request
// log in the golden-sequence notation of these models, one event per line:
//   "S11 rrrr = vvvv"  sensor write with its request code (register, value)
//   "R10 rrrr"         sensor read with its request code
//   "B aaaa = vv"      2630 bridge register write
//   "SIZE w x h"       2630 frame-size request
//   "REQ rr vvvv iiii" any other vendor request of the model (code, wValue, wIndex)
//   "F aaaa = vvvv"    FPGA write
//   "INIT n", "FINI", "DMACLEAR", "RESET" (port reset), "WAIT n", "INCLUDE file"; '#'
//   starts a comment.
// A model whose sensor requests are other codes (12 and 13 on the on-camera ISP model) is
// rendered with those; its FPGA reads by request 10 are then "READ aaaa".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmos/CmosScheme.h"
#include "cmos/CmosTables.h"
#include "models/ModelTable.h"
#include "testing/GoldenSequence.h"
#include "testing/SimulatedRow.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "win/Clock.h"

// The family's list of that name among those still missing entries (name null: not listed).
inline cmos::PlaceholderCount PlaceholderNamed(const char* name)
{
    cmos::PlaceholderCount counts[16] = {};
    const std::size_t n = cmos::Placeholders(counts, 16);
    EXPECT_LE(n, 16u) << "more lists than the look-up reads";
    for (std::size_t i = 0; i < n && i < 16; ++i)
        if (std::string(counts[i].name) == name) return counts[i];
    return {};
}

// The sensor request codes a log is rendered with.
struct CmosLogCodes {
    std::uint8_t read[2] = {10, 18};
    std::uint8_t write[2] = {11, 19};
    bool fpgaReads = false; // request 10 is the FPGA read
};

inline std::vector<std::string> RenderCmosLog(const std::vector<usbdev::SimLogEntry>& log, std::uint64_t start,
                                              std::uint64_t end, const CmosLogCodes& codes = {})
{
    std::vector<std::string> out;
    std::uint64_t t = start;
    char line[64];
    auto wait = [&](std::uint64_t now) {
        if (now > t) {
            out.push_back("WAIT " + std::to_string(now - t));
            t = now;
        }
    };
    for (const auto& e : log) {
        line[0] = 0;
        if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") {
            std::snprintf(line, sizeof line, "RESET");
        } else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Fpga) {
            std::snprintf(line, sizeof line, "F %04X = %04X", e.reg, e.regValue);
        } else if (e.kind == usbdev::SimLogEntry::Request && e.in &&
                   (e.request == codes.write[0] || e.request == codes.write[1])) {
            std::snprintf(line, sizeof line, "S%u %04X = %04X", e.request, e.index, e.value);
        } else if (e.kind == usbdev::SimLogEntry::Request && e.in &&
                   (e.request == codes.read[0] || e.request == codes.read[1])) {
            std::snprintf(line, sizeof line, "R%u %04X", e.request, e.index);
        } else if (e.kind == usbdev::SimLogEntry::Request && e.in && e.request == 10 && codes.fpgaReads) {
            std::snprintf(line, sizeof line, "READ %04X", e.index);
        } else if (e.kind == usbdev::SimLogEntry::Request) {
            switch (e.request) {
            case 1:
                std::snprintf(line, sizeof line, "INIT %u", e.value);
                break;
            case 10:
            case 18:
                if (!e.in) std::snprintf(line, sizeof line, "REQ %u %04X %04X", e.request, e.value, e.index);
                break;
            case 0x51:
                std::snprintf(line, sizeof line, "B %04X = %02X", e.index, e.value);
                break;
            case 0x11:
                std::snprintf(line, sizeof line, "SIZE %u x %u", e.index, e.value);
                break;
            case 23:
                std::snprintf(line, sizeof line, "FINI");
                break;
            case 42:
                std::snprintf(line, sizeof line, "DMACLEAR");
                break;
            case 34:
            case 46:
            case 47:
                std::snprintf(line, sizeof line, "REQ %u %04X %04X", e.request, e.value, e.index);
                break;
            default:
                break;
            }
        }
        if (!line[0]) continue;
        wait(e.timeMs);
        out.push_back(line);
    }
    wait(end);
    return out;
}

class CmosRigTest : public ::testing::Test, protected SimulatedRow {
protected:
    void SetUp() override
    {
        usbdev::RegisterCmosSimProfiles();
        usbdev::SimBus::Instance().Clear();
    }
    void TearDown() override
    {
        model.reset();
        usbdev::SimBus::Instance().Clear();
    }

    // Builds model M for row `pid` on a fresh simulated camera, opened when asked, with a
    // known exposure and gain in its pipeline context and the log cleared.
    template <class M> M* Make(std::uint16_t pid, bool open = true)
    {
        model.reset();
        usbdev::SimProfile profile = usbdev::CmosSimProfile(pid);
        if (bcdDevice) profile.bcdDevice = bcdDevice;
        profile.deviceFlag = deviceFlag;
        PlugRow(profile, pid);
        auto m = std::make_unique<M>(record, id, nullptr, false, false);
        M* raw = m.get();
        model = std::move(m);
        KnownExposure(raw->ActiveContext());
        if (PLContext* ctx = raw->ActiveContext()) ctx->settings.gain = 100;
        if (open) {
            EXPECT_TRUE(raw->OpenDevice());
        }
        Mark();
        return raw;
    }
    std::vector<std::string> Events() { return RenderCmosLog(cam->Log(), markTime, clock.clock().NowMs(), codes); }
    void ExpectGolden(const std::string& file) { ExpectSameSequence(ExpandGolden(file), Events()); }
    // The last value written to sensor register `reg` since the mark (-1: none).
    int LastSensorWrite(std::uint16_t reg)
    {
        int v = -1;
        for (const auto& e : cam->Writes(usbdev::SimSpace::SensorWord))
            if (e.reg == reg) v = static_cast<int>(e.regValue);
        return v;
    }
    // The last value written to FPGA register `reg` since the mark (-1: none).
    int LastFpgaWrite(std::uint16_t reg)
    {
        int v = -1;
        for (const auto& e : cam->Writes(usbdev::SimSpace::Fpga))
            if (e.reg == reg) v = static_cast<int>(e.regValue);
        return v;
    }
    // The hold-register chips' shutter of the last exposure write (0x3020-0x3022) and the
    // FPGA's frame length.
    int Shutter() { return LastSensorWrite(0x3020) | LastSensorWrite(0x3021) << 8 | LastSensorWrite(0x3022) << 16; }
    int Frame() { return LastFpgaWrite(0x4000) << 16 | LastFpgaWrite(0x5000); }
    std::vector<std::uint32_t> SensorWrites(std::uint16_t reg)
    {
        std::vector<std::uint32_t> out;
        for (const auto& e : cam->Writes(usbdev::SimSpace::SensorWord))
            if (e.reg == reg) out.push_back(e.regValue);
        return out;
    }
    template <class F> void WithState(F&& f)
    {
        cam->WithLock([&] { f(*usbdev::CmosSim(*cam)); });
    }

    std::unique_ptr<PLHlperBase> model;
    std::uint16_t bcdDevice = 0; // the device revision of the next Make (0: the profile's)
    std::uint8_t deviceFlag = 0; // the answer of request 46 on the next Make
    CmosLogCodes codes;          // the sensor request codes of the model under test
};
