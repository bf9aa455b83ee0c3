// Hostile input, oversized headers and concurrent use.
#include <zlib.h>

#include <thread>

#include "GravielTestUtil.h"
#include "lingrel/Lingrel.h"

using namespace gvtest;

namespace {

// Accepts two outcomes only: a refusal with an error text and no layer block, or an image whose
// header is consistent and whose block is as long as that header says.
void ExpectCleanResult(const std::vector<std::uint8_t>& bytes, const char* what)
{
    ImageInfo oi{};
    // Asking for layers and metadata sends the damaged bytes through those readers as well as the
    // pixel decoder.
    oi.wantLayers = 1;
    oi.wantMetadata = 1;
    PackedDib d = Graviel_OpenMemory(bytes.data(), bytes.size(), &oi);
    if (!d) {
        EXPECT_NE(oi.errorText[0], 0) << what;
        EXPECT_EQ(oi.layerData, nullptr) << what;
        return;
    }
    ExpectTrustworthy(d);
    // Touch every byte the header promises (a sanitizer run sees a short block).
    const BYTE* p = reinterpret_cast<const BYTE*>(d);
    unsigned sum = 0;
    for (std::size_t i = 0; i < DibImageSize(d); ++i) sum += p[i];
    (void)sum;
    // The layer block is an allocation of its own beside the image, so both are released. The
    // refusal path can return early because it expects no block there.
    Graviel_Free(oi.layerData);
    Graviel_Free(d);
}

} // namespace

// Each sample is tried 333 times: once whole, 32 times cut short and 300 times with changed bytes.
// A crash ends the whole run, so simply reaching the end is part of the result.
TEST(GravielRobustness, TruncatedAndMutatedFilesNeverCrash)
{
    TempDir dir;
    const auto samples = MakeSampleFiles(dir);
    // A fixed seed; GRAVIEL_FUZZ_SEED picks another for a longer hunt by hand.
    const char* seedText = std::getenv("GRAVIEL_FUZZ_SEED");
    std::mt19937 rng(seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261213u);
    for (const SampleFile& s : samples) {
        // Also catches a sample whose save failed, and keeps the modulus below from being zero.
        ASSERT_GT(s.bytes.size(), 64u) << s.name;
        ExpectCleanResult(s.bytes, s.name);
        for (int k = 0; k < 32; ++k) {
            // Ranges from 0 to one byte less than the file, so empty input can occur and the whole
            // file cannot.
            const std::size_t cut = std::size_t(rng() % s.bytes.size());
            std::vector<std::uint8_t> t(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(cut));
            ExpectCleanResult(t, s.name);
        }
        for (int k = 0; k < 300; ++k) {
            std::vector<std::uint8_t> m = s.bytes;
            // Between 1 and 8 bytes are overwritten. A new value may equal the old one, so now and
            // then an input is unchanged.
            const int flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips; ++f) {
                // Headers and extras sit mostly near the start: aim half of the changes there.
                const std::size_t span = (rng() & 1) ? std::min<std::size_t>(m.size(), 512) : m.size();
                m[rng() % span] = std::uint8_t(rng());
            }
            ExpectCleanResult(m, s.name);
        }
    }
}

// Both files are tiny but claim huge pictures. Expecting the error text for size, and not one for
// damage, shows that the claimed dimensions were judged before the missing pixels were noticed.
TEST(GravielRobustness, OversizedHeadersAreRefusedBeforeDecoding)
{
    // A PNG that claims 100000 x 100000 pixels.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width and height are big-endian: 0x000186A0 is 100000. With 8 bits in each of three channels
    // that would be about 30 GB of pixels.
    const std::uint8_t ihdr[] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0};
    png.insert(png.end(), ihdr, ihdr + sizeof ihdr);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all, from offset 12 behind
    // the signature and length. It has to be right, or the file could be refused for its checksum
    // instead of its size.
    const uLong crc = crc32(crc32(0, Z_NULL, 0), &png[12], 17);
    for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
    const std::uint8_t tail[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    png.insert(png.end(), tail, tail + sizeof tail);

    // A TIFF 2^31 pixels wide and one row high.
    std::vector<std::uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Low byte first, as the "II" at the start of the file announces.
    auto put16 = [&](unsigned v) {
        tif.push_back(std::uint8_t(v));
        tif.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The entries stand in ascending tag order, as TIFF requires. Width (256) and strip byte count
    // (279) are both 2^31, one more than a signed 32-bit integer holds.
    const std::pair<unsigned, std::uint32_t> entries[] = {
        {256, 0x80000000u}, {257, 1}, {258, 8}, {259, 1}, {262, 1}, {273, 200}, {277, 1}, {278, 1}, {279, 0x80000000u}};
    put16(unsigned(std::size(entries)));
    for (const auto& [tag, value] : entries) {
        put16(tag);
        const bool isShort = tag == 258 || tag == 259 || tag == 262 || tag == 277;
        // Type 3 is a 16-bit value and 4 a 32-bit one. A short sits in the first two bytes of its
        // four-byte field, which is where put32 places the low half.
        put16(isShort ? 3 : 4);
        put32(1);
        put32(value);
    }
    put32(0);
    // The directory ends at 8 + 2 + 9 * 12 + 4 = 122 bytes. Padding to 260 puts the strip offset
    // 200 inside the file, though only 60 bytes follow it.
    tif.resize(260, 0);

    for (const auto* bytes : {&png, &tif}) {
        ImageInfo oi{};
        EXPECT_EQ(Graviel_OpenMemory(bytes->data(), bytes->size(), &oi), nullptr);
        EXPECT_EQ(std::wstring(oi.errorText), std::wstring(lingrel_string("ids_graviel_toolarge")));
    }
}

// Each thread saves and reopens its own file ten times, so whatever they disturb in each other
// must lie inside the library. They count failures in their own elements, which needs no lock, and
// the check runs after the join.
TEST(GravielRobustness, EightThreadsOpenAndSaveAtOnce)
{
    TempDir dir;
    const char* names[] = {"t0.png", "t1.jpg", "t2.tif", "t3.bmp", "t4.webp", "t5.fits", "t6.ppm", "t7.jp2"};
    std::vector<DibPtr> images;
    // The widths run from 64 to 71, so the images differ in size and row padding, and a mix-up
    // between threads cannot go unnoticed.
    for (int t = 0; t < 8; ++t) images.push_back(MakeRgb24(64 + t, 48, true, unsigned(t)));
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            ImageInfo meta{};
            std::snprintf(meta.model, sizeof meta.model, "thread %d", t);
            // The block's length and fill both depend on the thread: thread 3 gets 103 bytes of
            // value 3.
            std::vector<std::uint8_t> block(100 + t, std::uint8_t(t));
            for (int round = 0; round < 10; ++round) {
                ImageInfo si = meta;
                si.format = Graviel_GetExtFmt(dir.File(names[t]).c_str());
                iopt_get_default(&si.options, si.format);
                if (si.format == GRAVIEL_WEBP || si.format == GRAVIEL_JP2) si.options.opt[1] = 1;
                si.layerData = block.data();
                si.layerSize = std::uint32_t(block.size());
                if (!Graviel_Save(dir.File(names[t]).c_str(), images[t].get(), &si)) {
                    ++failures[t];
                    continue;
                }
                ImageInfo oi{};
                oi.wantLayers = 1;
                oi.wantMetadata = 1;
                DibPtr back = Own(Graviel_Open(dir.File(names[t]).c_str(), &oi));
                // Only JPEG may come back changed, by a little; the other formats have to return
                // the exact pixels.
                const bool lossy = si.format == GRAVIEL_JPEG;
                const bool layers = si.format == GRAVIEL_PNG || si.format == GRAVIEL_JPEG || si.format == GRAVIEL_TIFF;
                const bool exif = Graviel_SupportExif(si.format) != 0;
                // The null test must stay first, because both comparisons read the image's header.
                bool ok = back &&
                          (lossy ? Psnr24(images[t].get(), back.get()) > 35 : SamePixels(images[t].get(), back.get()));
                // The size is compared before the first byte is read, so an absent block fails the
                // check without being touched.
                ok = ok && (!layers || (oi.layerSize == block.size() && oi.layerData[0] == t));
                ok = ok && (!exif || std::strcmp(oi.model, meta.model) == 0);
                Graviel_Free(oi.layerData);
                if (!ok) ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(GravielRobustness, TiffFilesOpenFromThePathAsFromMemory)
{
    // A TIFF named by its path is read from the file piece by piece, one in memory from its
    // bytes: whole, cut short anywhere or changed, both give the same picture and the same
    // facts about it, or both refuse it for the same reason.
    TempDir dir;
    std::vector<SampleFile> tiffs;
    for (SampleFile& s : MakeSampleFiles(dir))
        if (std::string(s.name).ends_with(".tif")) tiffs.push_back(std::move(s));
    ASSERT_GE(tiffs.size(), 2u);
    std::mt19937 rng(20261217u);
    const std::string path = dir.Narrow("probe.tif");
    int cases = 0;
    for (const SampleFile& s : tiffs)
        for (int k = 0; k < 48; ++k) {
            std::vector<std::uint8_t> bytes = s.bytes;
            // Case 0 is the whole file, the other even cases are cut short, and odd cases have one
            // byte overwritten: 1, 23 and 24 of the 48.
            if (k > 0 && k % 2 == 0) bytes.resize(std::size_t(rng() % s.bytes.size()));
            // Starting at 8 spares the TIFF header, so the change lands in the directory or the
            // data and the file still passes for a TIFF.
            if (k % 2 == 1) bytes[8 + rng() % (bytes.size() - 8)] = std::uint8_t(rng());
            // The temporary stream closes at the end of this statement, so the bytes are on disk
            // before the path is opened.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ImageInfo fromFile{}, fromMemory{};
            fromFile.wantMetadata = fromMemory.wantMetadata = 1;
            fromFile.wantLayers = fromMemory.wantLayers = 1;
            DibPtr a = Own(Graviel_Open(dir.File("probe.tif").c_str(), &fromFile));
            DibPtr b = Own(Graviel_OpenMemory(bytes.data(), bytes.size(), &fromMemory));
            const std::string what = std::string(s.name) + " case " + std::to_string(k);
            ASSERT_EQ(a != nullptr, b != nullptr) << what;
            // The reason's text; libtiff words its detail in brackets after it by how it reads.
            const auto reason = [](const ImageInfo& i) {
                const std::wstring text = i.errorText;
                // Without a bracket find returns npos, and substr then keeps the whole text.
                return text.substr(0, text.find(L" ("));
            };
            EXPECT_EQ(reason(fromFile), reason(fromMemory)) << what;
            EXPECT_EQ(fromFile.layerSize, fromMemory.layerSize) << what;
            Graviel_Free(fromFile.layerData);
            Graviel_Free(fromMemory.layerData);
            // Both refused it for the same reason, so there are no pictures to compare. The layer
            // blocks are released above, before this exit.
            if (!a) continue;
            ++cases;
            EXPECT_EQ(fromFile.format, fromMemory.format) << what;
            EXPECT_EQ(fromFile.pageCount, fromMemory.pageCount) << what;
            EXPECT_EQ(fromFile.resolution, fromMemory.resolution) << what;
            // Has to stop the test on a mismatch, since memcmp below reads this many bytes from
            // both blocks.
            ASSERT_EQ(DibImageSize(a.get()), DibImageSize(b.get())) << what;
            EXPECT_EQ(std::memcmp(a.get(), b.get(), DibImageSize(a.get())), 0) << what;
        }
    // Counts the cases where both ways opened the file. The two whole files make 2, so at least
    // one altered file must open as well.
    EXPECT_GT(cases, 2); // the whole files at least
}
