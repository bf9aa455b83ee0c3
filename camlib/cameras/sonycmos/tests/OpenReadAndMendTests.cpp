// Open, frame reads, temperature and the faults mended in these models: the transport is
// closed after a failed identity poll, the footer moves only the image pointer, the
// exposure maximum is one the registers program exactly, and register groups stay whole
// when setters run beside the grabber.
#include "OpenReadTest.h"

// The open is failed by planting a wrong word at FPGA address 0xFFFF, then the same model object
// is opened again with the right word back. The second open shows that the failure left no state
// behind that blocks a later one.
TEST_F(OpenReadTest, WrongIdentityClosesTheTransportAndALaterOpenSucceeds)
{
    struct Case {
        std::uint16_t pid;
        std::uint64_t minMs, maxMs; // virtual time the failed open takes
    };
    // The limits are in virtual milliseconds. The lower one shows that the identity poll went on
    // for its full time instead of giving up at the first wrong word, and the upper one that
    // nothing waits much longer. 0x1070 has a window 30 ms later than the other two-second models.
    const Case cases[] = {{0x11E0, 3000, 3100}, {0x11D2, 2000, 2200}, {0x124D, 2000, 2200},
                          {0x1241, 2000, 2200}, {0x1071, 2000, 2100}, {0x1070, 2030, 2130},
                          {0x1072, 2000, 2100}, {0x106D, 3000, 3100}, {0x11F6, 3000, 3100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = nullptr;
        if (c.pid == 0x11E0)
            m = Make<CModel11E0>(c.pid, false);
        else if (c.pid == 0x11D2)
            m = Make<CModel11D2>(c.pid, false);
        else if (c.pid == 0x124D)
            m = Make<CModel124D>(c.pid, false);
        else if (c.pid == 0x1071)
            m = Make<CModel1071>(c.pid, false);
        else if (c.pid == 0x1070)
            m = Make<CModel1070>(c.pid, false);
        else if (c.pid == 0x1072)
            m = Make<CModel1072>(c.pid, false);
        else if (c.pid == 0x106D)
            m = Make<CModel106D>(c.pid, false);
        else if (c.pid == 0x11F6)
            m = Make<CModel11F6>(c.pid, false);
        else
            m = Make<CModel1241>(c.pid, false);
        // The correct word is kept so that the same simulated camera can be made good again
        // further down.
        const std::uint16_t right = cam->Fpga(0xFFFF);
        cam->SetFpga(0xFFFF, 0x1234);
        const std::uint64_t t0 = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        const std::uint64_t took = clock.clock().NowMs() - t0;
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_FALSE(m->IsOpen());
        EXPECT_FALSE(m->IsHandleValid());
        // The count comes from the simulated camera, not from the model, so it catches a handle
        // that the model has forgotten but not closed.
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->SetFpga(0xFFFF, right);
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_TRUE(m->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 1);
        // A second call finds it open and sends nothing.
        Mark();
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_TRUE(Events().empty());
    }
}

TEST_F(OpenReadTest, FullAndRoiFramesHaveTheModelsByteCounts)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint8_t format;
        std::uint32_t bytes;
    };
    // The byte count is the pixels times the bytes per pixel, plus a fixed tail that does not grow
    // with the format. For 0x124D, 1600 * 1100 + 68 = 1760068 at one byte and 1600 * 1100 * 2 + 68
    // = 3520068 at two. The 0x11E0 height of 1072 is 1060 image lines plus 12 extra ones.
    const Case cases[] = {{0x124D, 0, 0, 1760068},          {0x124D, 0, 2, 3520068},
                          {0x1245, 0, 0, 7040068},          {0x1245, 0, 2, 14080068},
                          {0x1241, 1, 0, 1760068},          {0x11D2, 3, 0, 1824 * 1216 + 20},
                          {0x11E0, 1, 0, 1640 * 1072 + 12}, {0x11E0, 1, 3, 1640 * 1072 * 2 + 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " index " << c.index);
        CSonyCmosModel* m = nullptr;
        if (c.pid == 0x11E0)
            m = Make<CModel11E0>(c.pid);
        else if (c.pid == 0x11D2)
            m = Make<CModel11D2>(c.pid);
        else if (c.pid == 0x124D)
            m = Make<CModel124D>(c.pid);
        else if (c.pid == 0x1245)
            m = Make<CModel1245>(c.pid);
        else
            m = Make<CModel1241>(c.pid);
        // The format goes in before ApplyResolution, because the length checked right after it
        // already depends on the bytes per pixel.
        m->pixelFormat = c.format;
        m->ApplyResolution(c.index);
        EXPECT_EQ(cam->FrameLength(), c.bytes);
        // The buffer has exactly the full frame's size, and the smaller window frame below reuses
        // it.
        Node n(c.bytes);
        n.node.pixelFormat = c.format;
        EXPECT_EQ(m->ReadFrame(&n.node, m->frameWidth, m->frameHeight, nullptr, nullptr, true), 1);
        EXPECT_EQ(n.node.data, n.node.buffer);
        // A window of 64 x 64 at (64, 64).
        RoiRect roi = m->AlignRoi({64, 64, 128, 128});
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        const std::uint32_t bps = c.format ? 2 : 1;
        // The 12 extra lines of 0x11E0 shrink with the window's width, while the tail stays fixed.
        // In one-byte format that gives 4096 + 768 + 12 = 4876 bytes, against 4096 + 68 = 4164 for
        // the models with the 68-byte tail.
        const std::uint32_t extra = c.pid == 0x11E0 ? 12 * 64 * bps + 12 : (c.pid == 0x11D2 ? 20 : 68);
        EXPECT_EQ(cam->FrameLength(), 64u * 64u * bps + extra);
        EXPECT_EQ(m->ReadFrame(&n.node, m->frameWidth, m->frameHeight, &r, nullptr, true), 1);
    }
}

TEST_F(OpenReadTest, ReadTimeOutFollowsTheTriggerModeAndTheExposureMaximum)
{
    auto* m = Make<CModel124D>(0x124D);
    m->ApplyResolution(0);
    // With streaming off no frame arrives, so the read can end only by running out of time.
    cam->SetStreaming(0);
    Node n(1760068);
    const std::uint64_t t0 = clock.clock().NowMs();
    EXPECT_NE(m->ReadFrame(&n.node, 1600, 1100, nullptr, nullptr, true), 1);
    const std::uint64_t waited = clock.clock().NowMs() - t0;
    // The maximum is in microseconds, so dividing by 1000 gives milliseconds. At about 151 s the
    // read has to hold out for some 154 s of virtual time, or the longest exposure would be cut
    // off.
    EXPECT_GE(waited, m->exposureMax / 1000 + 3000);
}

TEST_F(OpenReadTest, TemperatureReads)
{
    auto* m = Make<CModel124D>(0x124D);
    // Cooler on: the word is read as it stands.
    m->coolerState = 1;
    // The cast stores -123 as 0xFF85, so this also checks that the sign survives the 16-bit
    // register.
    cam->SetFpga(0x6000, static_cast<std::uint16_t>(-123));
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, -123);
    // 0xFFFF counts as a failed read and not as -1. The 7 put in beforehand shows that the
    // caller's value is left alone on failure.
    cam->SetFpga(0x6000, 0xFFFF);
    t = 7;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 7);
    // Cooler off: two dummy writes, 1 ms apart, come first.
    m->coolerState = 0;
    Mark();
    m->GetTemperature(&t);
    const auto ev = Events();
    // The assertion stops the test before the indexing below could run past a short log. Further
    // events may follow the five.
    ASSERT_GE(ev.size(), 5u);
    EXPECT_EQ(ev[0], "F 6000 = 0000");
    EXPECT_EQ(ev[1], "WAIT 1");
    EXPECT_EQ(ev[2], "F 6000 = 0000");
    EXPECT_EQ(ev[3], "WAIT 1");
    EXPECT_EQ(ev[4], "READ 6000");
}

TEST_F(OpenReadTest, LongExposureFooterMovesOnlyTheImagePointer)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(1);
    // The exposure of 6 s and the trigger mode must be in place before Trigger, after which
    // LongExposure is expected to be set.
    m->ActiveContext()->settings.exposure = 6000000;
    m->triggerMode_ = 1;
    const std::uint32_t w = 1640, h = 1060;
    // The node holds the raw frame: 1060 image lines, 12 spare lines and the 12-byte tail.
    Node n(w * (h + 12) + 12);
    // The second round reuses the node. If the read moved the buffer pointer itself, the offsets
    // would add up to 14 lines and the memory's true start would be lost.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m->Trigger(1);
        ASSERT_EQ(m->LongExposure, 1);
        // Footer word for f = 5: the image starts 7 lines late.
        cam->SetFpga(0xE400, static_cast<std::uint16_t>(h + 57 - 5));
        std::uint8_t* before = n.node.buffer;
        ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, false), 1);
        EXPECT_EQ(n.node.buffer, before);
        // The word is 1060 + 57 - 5 = 1112, which gives f = 5. The shift is 12 - 5 = 7 lines, or 7
        // * 1640 = 11480 bytes.
        EXPECT_EQ(n.node.data, n.node.buffer + 7 * w);
        // The seven lines the camera left empty are skipped; the image starts at the data.
        bool leadingZero = true;
        for (std::size_t i = 0; i < 7u * w; ++i) leadingZero = leadingZero && n.node.buffer[i] == 0;
        EXPECT_TRUE(leadingZero);
        std::uint32_t nonZero = 0;
        for (std::size_t i = 0; i < w; ++i) nonZero += n.node.data[i] != 0;
        // Half a row is enough to tell image from empty lines while still allowing for some pixels
        // that are zero.
        EXPECT_GT(nonZero, w / 2);
        EXPECT_EQ(Sensor(2, 0x01), 0x01);
    }
    // A footer that gives f above 12 leaves the image where it is.
    m->Trigger(1);
    // Here f = 20, and 12 - 20 would put the image pointer 8 lines before the buffer.
    cam->SetFpga(0xE400, static_cast<std::uint16_t>(h + 57 - 20));
    ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, false), 1);
    EXPECT_EQ(n.node.data, n.node.buffer);
}

TEST_F(OpenReadTest, ExposureMaximumIsProgrammedExactlyEverywhere)
{
    struct Family {
        std::uint16_t pid;
        double approxSeconds;
    };
    for (Family f : {Family{0x124D, 151.0}, Family{0x1249, 151.0}, Family{0x1245, 109.0}, Family{0x1241, 109.0}}) {
        SCOPED_TRACE(f.pid);
        CModelFpgaPortA* m = nullptr;
        if (f.pid == 0x124D)
            m = Make<CModel124D>(f.pid);
        else if (f.pid == 0x1249)
            m = Make<CModel1249>(f.pid);
        else if (f.pid == 0x1245)
            m = Make<CModel1245>(f.pid);
        else
            m = Make<CModel1241>(f.pid);
        const std::uint32_t maxT = m->exposureMax;
        unsigned t57 = 0;
        m->get_ExpTimeRange(nullptr, &t57, nullptr);
        EXPECT_EQ(t57, maxT);
        EXPECT_NEAR(maxT / 1e6, f.approxSeconds, 1.0);
        // One maximum serves all combinations of resolution, flag, format and speed, so only the
        // tightest has to break one microsecond above it. The flag therefore gathers over the
        // whole loop.
        bool someCellAtTheLimit = false;
        for (unsigned index = 0; index < m->Constants().resolutionCount; ++index)
            for (bool bit6 : {true, false})
                for (std::uint8_t fmt : {std::uint8_t(0), std::uint8_t(2)})
                    for (std::uint16_t s = 0; s <= 2; ++s) {
                        m->ResIndex = index;
                        m->pixelFormat = fmt;
                        // The flag is changed in a copy, so the fixture's record stays as it was.
                        // The copy dies at the end of this pass, which is why modelRecord_ is
                        // pointed back before then.
                        ModelRecord rec = *record;
                        rec.flags = bit6 ? (rec.flags | (1ull << 6)) : (rec.flags & ~(1ull << 6));
                        m->modelRecord_ = &rec;
                        const std::uint32_t L = m->LineLengthFor(s);
                        const ExposureRule r = m->RuleFor();
                        const ExposureLines x = ComputeExposure(maxT, L, m->ShortestFrame(), r);
                        // The exposure is the distance between frame and shutter. If either value
                        // were clamped, the difference would no longer equal the requested lines.
                        EXPECT_EQ(x.frame - x.shutter, x.lines) << index << bit6 << int(fmt) << s;
                        EXPECT_LE(x.frame, r.frameCap);
                        // The product must fit in 32 bits: 151 s gives about 3.02e9, below 4.29e9.
                        // The 20ull keeps the check itself from wrapping.
                        EXPECT_LT(20ull * (maxT - 5), 1ull << 32);
                        const ExposureLines y = ComputeExposure(maxT + 1, L, m->ShortestFrame(), r);
                        if (y.frame - y.shutter != y.lines || y.frame > r.frameCap) someCellAtTheLimit = true;
                        m->modelRecord_ = record;
                    }
        // One microsecond more breaks some cell: the maximum is the longest exact one.
        EXPECT_TRUE(someCellAtTheLimit);
    }
}

TEST_F(OpenReadTest, FailedReadsSkipTheFooterAndPassTheResultOn)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(1);
    // A long exposure is armed first, since without it the missing footer read would prove
    // nothing.
    m->ActiveContext()->settings.exposure = 6000000;
    m->triggerMode_ = 1;
    m->Trigger(1);
    ASSERT_EQ(m->LongExposure, 1);
    Node n(1640 * 1072 + 12);
    const usbdev::SimReadFault faults[] = {usbdev::SimReadFault::Stall, usbdev::SimReadFault::NoDevice};
    for (auto fault : faults) {
        Mark();
        cam->FailReads(8, fault);
        const std::int32_t r = m->ReadFrame(&n.node, 1640, 1060, nullptr, nullptr, false);
        EXPECT_NE(r, 1);
        EXPECT_EQ(n.node.data, n.node.buffer);
        for (const std::string& e : Events()) EXPECT_NE(e, "READ E400");
        // The flag survives the failure, so the second fault meets the same long-exposure state
        // without another Trigger.
        EXPECT_EQ(m->LongExposure, 1);
        // Faults left over from the count of 8 are cleared before the next kind is set.
        cam->FailReads(0, usbdev::SimReadFault::None);
    }
}
