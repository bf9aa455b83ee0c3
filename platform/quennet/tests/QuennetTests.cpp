#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

// The library as the application sees it: loaded by file name, the entry point found by name.
TEST(Quennet, PriFlagReplacesOnlyTheMaskedBits)
{
    void* module = dlopen(QUENNET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using PriFlagFn = std::uint32_t (*)(std::uint32_t, std::uint32_t);
    auto priFlag = reinterpret_cast<PriFlagFn>(dlsym(module, "Quennet_PriFlag"));
    ASSERT_NE(priFlag, nullptr);
    EXPECT_EQ(priFlag(0x10, 0x10), 0x10u); // verbose trace on
    EXPECT_EQ(priFlag(1, 1), 0x11u);       // RTP over RTSP joins it
    EXPECT_EQ(priFlag(0x08, 0x18), 0x09u); // error trace replaces verbose
    EXPECT_EQ(priFlag(0, 1), 0x08u);       // RTP off, trace kept
    EXPECT_EQ(priFlag(0x21, 0x20), 0x29u); // bits outside the mask are still set by value
    priFlag(0, 0xFFFFFFFFu);
    dlclose(module);
}
