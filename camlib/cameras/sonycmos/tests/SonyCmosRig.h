// A model object opened on the simulated camera, on virtual time, and the golden-sequence
// notation: one event per line, "F aaaa = vvvv" for an FPGA write, "S pp:rr = vv" for a
// sensor-port write, "I2C aaaa = vv" for a sensor write over the Sony I2C link (request 38),
// "SPI rrr = vvvv" for one over the Panasonic SPI link, "W rr = vvvv" for a 16-bit sensor
// register written through the FPGA at 0x1000 + rr, "PLAIN aaaa = vvvv" for the plain
// FPGA write (request 13), "TABLE n" for a request-218 sensor table of n entries followed by
// one "T aaaa = vv" line an entry, "SENSORTABLE n" for a request-219 sensor table of n entries
// followed by one "ST aaaa = vv" line an entry,
// "READ aaaa" for an FPGA read, "DMACLEAR", "INIT n" for the system-init
// request, "RESET" for the hardware-reset request 37, "WAIT n" for n milliseconds passing,
// "SONYSPI aaaa = vv" for a sensor-port word of a Sony sensor programmed in its SPI address
// space (the address page << 8 | register), "FX2 rr = vv" for an 8-bit sensor register written
// by the FX2 controller's sensor request (the readout mode and the sample width it is told are
// the "F 2000" and "F 0200" lines), "AD aaaa = vvvvvvvv" for an (address, 32-bit value)
// pair of the AD9928 cameras (requests 13 and 14), "T5 rrr = vvvvvvv" for a timing register
// of the FPGA-clocked CCD cameras in the 5-byte form and "T2 p:rr = vvvvvv" in the 2-word form
// (p the page), "PAGE p" for the 2-word form's page select (register 127), "C r = vvvv" for
// one of their control registers (request 13).
// '#' starts a comment.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "models/ModelTable.h"
#include "sonycmos/SonyCmosModel.h"
#include "testing/GoldenSequence.h"
#include "testing/SimulatedFrames.h"
#include "testing/SimulatedRow.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesSonyCmos.h"
#include "win/Clock.h"

inline std::vector<std::string> RenderSonyCmosLog(const std::vector<usbdev::SimLogEntry>& log, std::uint64_t start,
                                                  std::uint64_t end)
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
    // The request whose writes follow it in the log.
    std::uint8_t request = 0;
    std::uint16_t requestIndex = 0;
    std::size_t requestLength = 0;
    for (const auto& e : log) {
        line[0] = 0;
        if (e.kind == usbdev::SimLogEntry::Request) {
            request = e.request;
            requestIndex = e.index;
            requestLength = e.data.size();
        }
        if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Sensor && request == 218)
            std::snprintf(line, sizeof line, "T %04X = %02X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Sensor && request == 219)
            std::snprintf(line, sizeof line, "ST %04X = %02X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 219 && !e.in)
            std::snprintf(line, sizeof line, "SENSORTABLE %zu", e.data.size() / 4);
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 218 && !e.in)
            std::snprintf(line, sizeof line, "TABLE %zu", e.data.size() / 4);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Sensor && request == 38)
            std::snprintf(line, sizeof line, "I2C %04X = %02X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::SensorWord && request == 11 &&
                 (requestIndex & 0xFF00) == 0x1000)
            std::snprintf(line, sizeof line, "W %02X = %04X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::SensorWord)
            std::snprintf(line, sizeof line, "SPI %03X = %04X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Fpga && request == 13)
            std::snprintf(line, sizeof line, "PLAIN %04X = %04X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Fpga)
            std::snprintf(line, sizeof line, "F %04X = %04X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Sensor)
            std::snprintf(line, sizeof line, "S %02X:%02X = %02X", e.reg >> 8, e.reg & 0xFF, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::SonySpi)
            std::snprintf(line, sizeof line, "SONYSPI %04X = %02X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::Fx2Sensor)
            std::snprintf(line, sizeof line, "FX2 %02X = %02X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::FrontEnd)
            std::snprintf(line, sizeof line, "AD %04X = %08X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && request == 8 &&
                 requestLength == 5)
            std::snprintf(line, sizeof line, "T5 %03X = %07X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister && e.reg == 127)
            std::snprintf(line, sizeof line, "PAGE %X", e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdRegister)
            std::snprintf(line, sizeof line, "T2 %X:%02X = %06X", e.reg >> 8, e.reg & 0xFF, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::CcdControl)
            std::snprintf(line, sizeof line, "C %X = %04X", e.reg, e.regValue);
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 42)
            std::snprintf(line, sizeof line, "DMACLEAR");
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 10)
            std::snprintf(line, sizeof line, "READ %04X", e.index);
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 37 && !e.in)
            std::snprintf(line, sizeof line, "RESET");
        else if (e.kind == usbdev::SimLogEntry::Request && e.request == 1)
            std::snprintf(line, sizeof line, "INIT %u", e.value);
        if (!line[0]) continue;
        wait(e.timeMs);
        out.push_back(line);
    }
    wait(end);
    return out;
}

// Counts a model's parameter-changed callbacks and notes one raised with the command lock
// held by the calling thread.
struct ParameterChangedWatch {
    std::atomic<int> calls{0};
    std::atomic<bool> heldInside{false};
    CSonyCmosModel* model = nullptr;
    void Attach(CSonyCmosModel* m)
    {
        model = m;
        m->Hooks().parameterChangedHook = {[](void* p) {
                                               auto* w = static_cast<ParameterChangedWatch*>(p);
                                               ++w->calls;
                                               if (w->model->HeldByThisThread()) w->heldInside = true;
                                           },
                                           this};
    }
};

class SonyCmosRigTest : public ::testing::Test, protected SimulatedRow {
protected:
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        usbdev::SimBus::Instance().Clear();
    }
    void TearDown() override
    {
        model.reset();
        usbdev::SimBus::Instance().Clear();
    }

    // Builds model M for row `pid` on a fresh simulated camera, opened, with a known
    // exposure in its pipeline context and the log cleared.
    template <class M> M* Make(std::uint16_t pid, bool open = true)
    {
        model.reset();
        PlugRow(ProfileFor(pid), pid);
        auto m = std::make_unique<M>(record, id, nullptr, false, false);
        M* raw = m.get();
        model = std::move(m);
        KnownExposure(raw->ActiveContext());
        if (open) {
            EXPECT_TRUE(raw->OpenDevice());
        }
        Mark();
        return raw;
    }
    // The simulated camera a row's model is made on (a later family plugs its own profiles).
    virtual usbdev::SimProfile ProfileFor(std::uint16_t pid) { return usbdev::SonyCmosSimProfile(pid); }
    std::vector<std::string> Events() { return RenderSonyCmosLog(cam->Log(), markTime, clock.clock().NowMs()); }
    void ExpectGolden(const std::string& file)
    {
        SCOPED_TRACE(file);
        ExpectSameSequence(ExpandGolden(file), Events());
    }

    // Setters on this thread (exposure, speed, gain and, with `blackLevel`, the black level;
    // 200 rounds) while a grabber thread keeps taking new regions `roiWidth` wide. The
    // parameter callback must come, and never inside the hold. The events logged meanwhile.
    std::vector<std::string> SettersBesideTheGrabber(CSonyCmosModel* m, std::int32_t roiWidth, bool blackLevel)
    {
        ParameterChangedWatch watch;
        watch.Attach(m);
        Mark();
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0};
        std::thread grabber([&] {
            for (int i = 0; !stop; ++i) {
                const std::int32_t x = 8 * (i % 50);
                m->Roi().SetPending(RoiRect{x, 2 * (i % 40), x + roiWidth, 2 * (i % 40) + 512});
                FrameNode node;
                m->put_Roi(&node);
                ++rounds;
            }
        });
        // However the two threads are scheduled, the grabber's region writes fall among the
        // setters' and are in the log: it has run before the setters start and runs on
        // until they have ended.
        auto waitForRounds = [&](int n) {
            while (rounds.load() < n) std::this_thread::yield();
        };
        waitForRounds(1);
        for (int i = 0; i < 200; ++i) {
            m->put_ExpoTime(1000 + 37 * static_cast<std::uint32_t>(i));
            m->put_Speed(static_cast<std::uint16_t>(i % 3), false);
            m->put_ExpoAGain(static_cast<std::uint16_t>(100 + i));
            if (blackLevel) m->put_BlackLevelHw(static_cast<std::uint16_t>(i % 16));
        }
        waitForRounds(rounds.load() + 2);
        stop = true;
        grabber.join();
        EXPECT_GT(watch.calls.load(), 0);
        EXPECT_FALSE(watch.heldInside.load());
        m->Hooks().parameterChangedHook = PLHelperHook<PLHelperNotify>{};
        return Events();
    }
    // The register groups that start with the line `open`: the lines after it must follow
    // the shape (line prefixes) whose first prefix the next line has; a group of no known
    // shape is not counted. The number of groups found whole.
    static int WholeGroups(const std::vector<std::string>& ev, const std::string& open,
                           const std::vector<std::vector<std::string>>& shapes)
    {
        int groups = 0;
        for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
            if (ev[i] != open) continue;
            for (const auto& shape : shapes) {
                if (ev[i + 1].rfind(shape[0], 0) != 0) continue;
                EXPECT_LT(i + shape.size(), ev.size());
                if (i + shape.size() >= ev.size()) return groups;
                bool whole = true;
                for (std::size_t k = 0; k < shape.size(); ++k) {
                    const bool same = ev[i + 1 + k].rfind(shape[k], 0) == 0;
                    EXPECT_TRUE(same) << "line " << i + 1 + k << ": " << ev[i + 1 + k] << ", not " << shape[k];
                    whole = whole && same;
                }
                groups += whole ? 1 : 0;
                break;
            }
        }
        return groups;
    }

    struct Node {
        std::vector<std::uint8_t> storage;
        FrameNode node;
        explicit Node(std::size_t bytes) : storage(bytes + 1024)
        {
            node.buffer = storage.data();
            node.data = storage.data();
            node.pixelFormat = 0;
        }
    };
    // True when the w x h image at `image` is the region at (x, y) of a frame the camera
    // sent (the pattern is fixed to the sensor, so a shifted or mis-cropped image fails).
    bool IsSentRegion(const std::uint8_t* image, std::uint32_t w, std::uint32_t h, std::uint32_t bps, std::uint32_t x,
                      std::uint32_t y)
    {
        return FindFrameHolding(*cam, image, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bps), 0,
                                static_cast<std::int64_t>(cam->FramesStarted()),
                                [&](const usbdev::SimFrameGeometry& geo, std::int64_t* dx, std::int64_t* dy) {
                                    *dx = std::int64_t{x} - geo.originX;
                                    *dy = std::int64_t{y} - geo.originY;
                                    return true;
                                }) >= 0;
    }

    // A whole W x H frame of the current readout (W x H samples and `trailer` bytes on the
    // wire), then two frames of the region `roi` (which its alignment must keep), applied:
    // each is the pattern the camera sent, at its place.
    void ExpectFramesOfReadout(CSonyCmosModel* m, std::uint32_t W, std::uint32_t H, bool hbd, const RoiRect& roi,
                               std::uint32_t trailer)
    {
        const std::uint32_t bps = hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), W * H * bps + trailer);
        Node n(static_cast<std::size_t>(W) * H * bps + trailer);
        n.node.pixelFormat = hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        const RoiRect aligned = m->AlignRoi(roi);
        EXPECT_EQ(aligned, roi);
        m->ApplyRoi(aligned);
        RECT r{aligned.left, aligned.top, aligned.right, aligned.bottom};
        const auto w = static_cast<std::uint32_t>(aligned.right - aligned.left),
                   h = static_cast<std::uint32_t>(aligned.bottom - aligned.top);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, bps, static_cast<std::uint32_t>(aligned.left),
                                     static_cast<std::uint32_t>(aligned.top)));
        }
    }

    // Model M on row `pid`, opened, at `hbd` depth, brought up at `index` unless told not to.
    template <class M> M* Up(std::uint16_t pid, bool hbd, unsigned index = 0, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    // The line lengths `lineLength` gives at speeds 0, 1, 2 and another, with model m's record
    // bit 6 set or cleared (on a copy of its row), at depth `hbd`.
    template <class LineLength>
    std::array<std::uint32_t, 4> SpeedCells(CSonyCmosModel* m, bool bit6, bool hbd, LineLength&& lineLength)
    {
        ModelRecord row = *record;
        if (!bit6) row.flags &= ~(1ull << 6);
        m->modelRecord_ = &row;
        m->pixelFormat = hbd ? 2 : 0;
        const std::array<std::uint32_t, 4> out{lineLength(0), lineLength(1), lineLength(2), lineLength(3)};
        m->modelRecord_ = record;
        return out;
    }

    // Model m's pixel size at `index` is `size` on both axes; the index past its resolutions is
    // refused, and so are two null outputs.
    static void ExpectPixelSize(const CSonyCmosModel* m, unsigned index, float size)
    {
        float x = 0, y = 0;
        ASSERT_EQ(m->get_PixelSize(index, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, size);
        EXPECT_FLOAT_EQ(y, size);
        EXPECT_EQ(m->get_PixelSize(static_cast<unsigned>(m->Constants().resolutionCount), &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(index, nullptr, nullptr), E_POINTER);
    }

    std::uint32_t FrameRegister() const { return (std::uint32_t(cam->Fpga(0x4000)) << 16) | cam->Fpga(0x5000); }
    std::uint8_t Sensor(std::uint8_t page, std::uint8_t reg) const { return cam->Sensor((page << 8) | reg); }

    std::unique_ptr<CSonyCmosModel> model;
};
