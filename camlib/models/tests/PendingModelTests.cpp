// Models whose code is not in the library yet: their rows are complete and their factory is a
// placeholder that builds nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "models/ModelTable.h"
#include "win/Trace.h"

namespace {

constexpr unsigned kTraceAll = 0x200;

// Restores the trace mask and output switch whatever the test does.
class TraceGuard {
public:
    TraceGuard() : flags_(DllgetPrivateFlag()), output_(win::TraceOutputEnabled()) {}
    ~TraceGuard()
    {
        // The first argument sets bits and the second clears them, so passing the complement
        // restores the saved mask exactly, including bits that were off.
        DllputPrivateFlag(flags_, ~flags_);
        win::SetTraceOutput(output_);
    }

private:
    unsigned flags_;
    bool output_;
};

// Runs the factory with stderr captured and returns only what that one call printed; the camera
// pointer comes back through result.
std::string CallCapturingTrace(ModelFactory factory, const ModelRecord* record, IZarvix** result)
{
    testing::internal::CaptureStderr();
    *result = factory("0-11e0", "Software\\Brennomar\\capi", true, true, record);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(PendingModels, EveryModelHasItsOwnFactory)
{
    const ModelTable& t = LibraryModelTable();
    // The set keeps each factory pointer once, so rows that share a factory count as one.
    std::set<ModelFactory> factories;
    for (std::size_t i = 0; i < kModelRowCount; ++i) {
        ASSERT_NE(t.slots[i].factory, nullptr) << i;
        factories.insert(t.slots[i].factory);
    }
    EXPECT_EQ(factories.size(), 276u);
}

TEST(PendingModels, PlaceholderReturnsNullAndTracesOnlyUnderItsMask)
{
    TraceGuard guard;
    // Output has to be on here, otherwise the empty strings expected below would prove nothing
    // about the mask.
    win::SetTraceOutput(true);
    const ModelTableSlot* first = FindModelByPid(0x8516);
    const ModelTableSlot* usb2 = FindModelByPid(0x8516);
    ASSERT_TRUE(first && usb2);
    ASSERT_EQ(first->factory, usb2->factory);

    // Starts non-null so that the null check after the call shows that the factory's answer was
    // really stored.
    IZarvix* camera = reinterpret_cast<IZarvix*>(1);
    DllputPrivateFlag(0, kTraceAll | 0x100);
    EXPECT_EQ(CallCapturingTrace(first->factory, first->record, &camera), "");
    EXPECT_EQ(camera, nullptr);

    DllputPrivateFlag(0x100, kTraceAll);
    EXPECT_EQ(CallCapturingTrace(usb2->factory, usb2->record, &camera), "") << "error traces alone stay silent";
    EXPECT_EQ(camera, nullptr);

    // Bit 0x100 stays set from the step before; adding 0x200 is what makes the line appear.
    DllputPrivateFlag(kTraceAll, 0);
    const std::string line = CallCapturingTrace(usb2->factory, usb2->record, &camera);
    EXPECT_EQ(camera, nullptr);
    EXPECT_NE(line.find("model 8516 is not available in this build"), std::string::npos) << line;

    // Another model's placeholder names its own model.
    const ModelTableSlot* other = FindModelByPid(0x8510);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(CallCapturingTrace(other->factory, other->record, &camera).find("model 8510 "), std::string::npos);
}
