// Flat- and dark-field files whose header matches the camera's frame but whose planes are not
// in the file: refused before room is made for the planes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "RoadsTestSupport.h"
#include "pipeline/FlatDarkField.h"
#include "win/testing/AllocationPeak.h"

#if ALLOCATION_PEAK_MEASURED
TEST(FlatDarkFileLoad, AHeaderAloneForALargeSensorIsRefusedBeforeItsPlanesAreMade)
{
    RoadSetup s;
    s.width = 5200;
    s.height = 3888;
    s.colour = false;
    auto mono = Make(s);
    ASSERT_TRUE(mono);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("fdload_" + std::to_string(::getpid()) + ".bin")).string();
    // Writes 16 tag bytes, width and height with the low byte first, and one depth byte: 25 in
    // all. Width 5200 (0x1450) goes out as 50 14 00 00. The extra bytes carry no meaning; their
    // number is what counts.
    const auto writeHeader = [&](const std::uint8_t tag[16], std::uint8_t depth, std::size_t extra) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tag), 16);
        for (std::uint32_t v : {std::uint32_t(s.width), std::uint32_t(s.height)})
            for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
        out.put(static_cast<char>(depth));
        out << std::string(extra, '\1');
    };
    const struct {
        const char* what;
        bool flat;
        std::size_t extra; // bytes after the 25-byte header
    } cases[] = {
        {"flat field, header alone", true, 0},
        {"flat field, one plane cut short by a byte", true, std::size_t(4) * 5200 * 3888 - 1},
        {"dark field, header alone", false, 0},
    };
    for (const auto& c : cases) {
        // Tag, size and depth all agree with the context, so the length is the one thing left to
        // refuse.
        writeHeader(c.flat ? kFfcFileTag : kDfcFileTag, mono->sampleBits, c.extra);
        HRESULT hr = S_OK;
        // Measured around the import alone, so the large string built by writeHeader is not
        // counted.
        const std::int64_t peak = allocpeak::PeakAllocation([&] {
            hr = c.flat ? PL_FfcImport(mono.get(), path.c_str(), s.width, s.height)
                        : PL_DfcImport(mono.get(), path.c_str(), s.width, s.height);
        });
        EXPECT_EQ(hr, E_INVALIDARG) << c.what;
        // One flat plane of 4 x 5200 x 3888 is 80,870,400 bytes, so making it would break the 1
        // MiB limit by far.
        EXPECT_LE(peak, std::int64_t(1) << 20) << c.what;
        EXPECT_EQ(c.flat ? mono->flatFieldPresent : mono->darkFieldPresent, 0) << c.what;
    }
    std::remove(path.c_str());
}
#endif
