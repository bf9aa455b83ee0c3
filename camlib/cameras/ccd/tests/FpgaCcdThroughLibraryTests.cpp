// The 640 x 480 FPGA-clocked CCD models through the exported C interface against the
// simulated camera: enumerate, open, stream by pull with every frame compared with what the
// camera sent, frames counted after each exposure, gain and speed change, 12 bits and back on
// the four-level models, triggers that bring exactly their frames, stop and close.
#include <gtest/gtest.h>

#include <cstdint>

#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "zarvix.h"

namespace fpgalib {

struct FpgaCcdRow {
    std::uint16_t pid;
    bool trigger;
    bool fourLevel;
};

const FpgaCcdRow kRows[] = {{0x8306, false, false}, {0x8307, true, false}, {0x8309, true, true}, {0x830A, true, true}};

class FpgaCcdThroughLibraryTest : public fpgaccdlib::FpgaCcdLibraryTest<FpgaCcdRow> {};

TEST_P(FpgaCcdThroughLibraryTest, OpensStreamsChangesTriggersAndStops)
{
    const FpgaCcdRow row = GetParam();
    ASSERT_NE(Open(), nullptr);
    // One field a frame; level 1 of the four-level models has a line of 1045 clocks, 1645 at
    // 12 bits.
    fpgaccdlib::WalkStream(
        h, w, *cam,
        {640, 480, 1, row.trigger, row.fourLevel, false, 1045, 1645, 640u * 480u * 2, 2,
         [&](std::int64_t after, int stale) { return PullSimulatedFrame(h, w, *cam, 640, 480, after, 0, 0, stale); }});
}

INSTANTIATE_TEST_SUITE_P(FpgaCcdRows, FpgaCcdThroughLibraryTest, ::testing::ValuesIn(kRows), PidTestName);

} // namespace fpgalib
