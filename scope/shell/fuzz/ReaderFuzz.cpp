// Every reader of outside files fed with seeded mutations of small valid files made here:
// truncations, header fields set to extreme values and byte flips; where a format is made of
// counted parts (LYR, the chunks of an AVI), each count and length of those parts is set to
// edge values on its own. What a caller relies on is checked for each input: null, or an
// image whose header matches its block with every sample inside its bit count; and no
// allocation far beyond the input and what it decodes.
//
// The default run (fixed seed, one round) is what CI runs under AddressSanitizer. A longer
// hunt: reader_fuzz --fuzz-rounds=50 --fuzz-seed=7 (each round flips bytes anew).
#include <bzlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "ClaimingFiles.h"
#include "GravielTestUtil.h"
#include "TestPaths.h"
#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "dialogs/FitsFile.h"
#include "dialogs/RawFrames.h"
#include "dialogs/SerFile.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "measure/Angle.h"
#include "measure/Circle.h"
#include "measure/Layer.h"
#include "measure/Line2.h"
#include "measure/Md5.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "strovid/VideoModule.h"
// Layers read from files announce themselves; no program is there to hear it.
#include "app/tests/QuietApplication.h"
#include "measure/Point.h"
#include "measure/Poly.h"
#include "measure/Rect.h"
#include "measure/Scalebar.h"
#include "measure/tests/QuietLayerEventsInstalled.h"
#include "office/WordDocument.h"
#include "office/testing/ReadBack.h"
#include "quennet/Multipart.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/ShellViewHosts.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "view/LyrFile.h"
#include "view/ViewHosts.h"
#include "win/Clock.h"
#include "win/OpenCvFiles.h"
#include "win/RegistryStore.h"
#include "win/Utf8.h"
#include "win/testing/ThreadTime.h"
#include "zarvix.h"

using namespace gvtest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The program's view hosts, installed once for the run as start-up installs them: the still
// road and the thumbnails read FITS through them.
class ViewHostsEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { InstallViewHosts(); }
};
::testing::Environment* const ViewHostsInstalled = ::testing::AddGlobalTestEnvironment(new ViewHostsEnvironment);

struct FuzzOptions {
    unsigned seed = 20261213;
    int rounds = 1;
};

FuzzOptions Options()
{
    FuzzOptions o;
    for (const std::string& arg : testing::internal::GetArgvs()) {
        if (arg.rfind("--fuzz-seed=", 0) == 0) o.seed = unsigned(std::strtoul(arg.c_str() + 12, nullptr, 10));
        if (arg.rfind("--fuzz-rounds=", 0) == 0) o.rounds = std::max(1, std::atoi(arg.c_str() + 14));
    }
    return o;
}

// The inputs made from one valid file: 16 truncations and the header fields (every 2-byte
// step of the first 64 bytes) set to 0, -1 (2^32-1), 2^31-1 and 2^31 in both byte orders
// (first round only), then byte flips, half of them aimed at the first 512 bytes.
// Formats whose fields are set one by one (ForEachFieldValue) leave out the blind header steps.
void ForEachMutation(const Bytes& valid, std::mt19937& rng, int round, int flips,
                     const std::function<void(const Bytes&)>& feed, bool blindHeader = true)
{
    feed(valid);
    if (round == 0) {
        for (int k = 1; k <= 16; ++k)
            feed(Bytes(valid.begin(), valid.begin() + std::ptrdiff_t(valid.size() * std::size_t(k - 1) / 16)));
    }
    if (round == 0 && blindHeader) {
        const std::uint32_t values[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
        for (std::size_t at = 0; at + 4 <= std::min<std::size_t>(valid.size(), 64); at += 2)
            for (std::uint32_t v : values)
                for (bool big : {false, true}) {
                    Bytes m = valid;
                    for (int i = 0; i < 4; ++i) m[at + std::size_t(i)] = std::uint8_t(v >> (8 * (big ? 3 - i : i)));
                    feed(m);
                }
    }
    for (int k = 0; k < flips; ++k) {
        Bytes m = valid;
        const int n = 1 + int(rng() % 8);
        for (int f = 0; f < n; ++f) {
            const std::size_t span = (rng() & 1) ? std::min<std::size_t>(m.size(), 512) : m.size();
            m[rng() % span] = std::uint8_t(rng());
        }
        feed(m);
    }
}

// A count or length the file states, `width` bytes little-endian at `at`.
struct Field {
    std::size_t at;
    int width;
};

// Each field set to values at the edges and just beside what it held: nothing, one, one more
// (an odd size puts every later chunk off its place), and the largest values of each sign.
void ForEachFieldValue(const Bytes& valid, const std::vector<Field>& fields,
                       const std::function<void(const Bytes&)>& feed)
{
    for (const Field& f : fields) {
        if (f.at + std::size_t(f.width) > valid.size()) continue;
        std::uint32_t was = 0;
        for (int i = 0; i < f.width; ++i) was |= std::uint32_t(valid[f.at + std::size_t(i)]) << (8 * i);
        const std::uint32_t values[] = {0, 1, was + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        for (std::uint32_t v : values) {
            Bytes m = valid;
            for (int i = 0; i < f.width; ++i) m[f.at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
            if (m != valid) feed(m);
        }
    }
}

// What every image handed out must satisfy: a header the engine accepts, a block at least as
// large as that header says, deep samples inside their bit count, and every byte readable.
void ExpectSoundImage(ConstPackedDib d, const char* what)
{
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->biSize, 40u) << what;
    ASSERT_TRUE(DibHeaderValid(d)) << what;
    const int bits = d->biBitCount;
    EXPECT_TRUE(bits == 1 || bits == 4 || bits == 8 || bits == 24 || DibIsDeep(bits)) << what << " " << bits;
    if (bits <= 8) {
        EXPECT_GE(DibColorCount(d), 1) << what;
        EXPECT_LE(DibColorCount(d), 256) << what;
    } else {
        EXPECT_EQ(d->biClrUsed, 0u) << what;
    }
    const std::size_t size = DibImageSize(d);
    ASSERT_GE(malloc_usable_size(const_cast<BITMAPINFOHEADER*>(d)), size) << what;
    if (d->biSizeImage) {
        EXPECT_GE(d->biSizeImage, DibRowStride(d) * std::size_t(d->biHeight)) << what;
    }
    const auto* p = reinterpret_cast<const volatile BYTE*>(d);
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += p[i];
    (void)sum;
    if (DibIsDeep(bits)) {
        const unsigned top = DibChannelMax(bits);
        for (int r = 0; r < d->biHeight; ++r) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(DibStoredRow(d, r));
            for (int i = 0; i < 3 * d->biWidth; ++i)
                ASSERT_LE(row[i], top) << what << ": row " << r << " sample " << i << " of " << bits << " bits";
        }
    }
}

// The margin of every memory bound. Under AddressSanitizer freed memory waits in a quarantine,
// so the resident peak rises by every byte a run allocates, not by the most it held at once (a
// damaged JPEG 2000 code stream was seen to add 52 MB that way, and under 8 MB without it).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kMargin = std::int64_t(128) << 20;
#else
constexpr std::int64_t kMargin = std::int64_t(32) << 20;
#endif

// The allocator itself now and then maps and touches a fresh region (AddressSanitizer's
// quarantine most of all): a peak over the bound is measured once more with `again`, and
// only one that comes back is the reader's own.
std::int64_t Remeasured(std::int64_t growth, std::int64_t bound, const std::function<void()>& again)
{
    return growth > bound ? std::min(growth, PeakGrowth(again)) : growth;
}

// Runs one input through a reader and checks the result and how much memory it took: no
// more than a margin over a few times the input and the image it made.
void Feed(const char* what, const Bytes& input, const std::function<PackedDib(const Bytes&)>& reader,
          std::int64_t margin = kMargin)
{
    PackedDib image = nullptr;
    std::int64_t growth = PeakGrowth([&] { image = reader(input); });
    std::size_t made = 0;
    if (image) {
        ExpectSoundImage(image, what);
        made = DibImageSize(image);
        std::free(image);
    }
    const std::int64_t bound = margin + 16 * std::int64_t(input.size()) + 4 * std::int64_t(made);
    growth = Remeasured(growth, bound, [&] { std::free(reader(input)); });
    if (growth >= 0) {
        EXPECT_LE(growth, bound) << what << ": " << input.size() << " bytes in, " << made << " bytes of image";
    }
}

Bytes Bzip2(const Bytes& in)
{
    Bytes out(in.size() + in.size() / 100 + 600);
    unsigned n = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                       const_cast<char*>(in.empty() ? "" : reinterpret_cast<const char*>(in.data())),
                                       unsigned(in.size()), 9, 0, 0),
              BZ_OK);
    out.resize(n);
    return out;
}

// The shell's readers take an open file: the bytes in memory as a file.
PackedDib ReadAsFile(const Bytes& bytes, const std::function<PackedDib(std::FILE*)>& reader)
{
    Bytes copy = bytes;
    copy.push_back(0); // fmemopen needs a non-empty buffer; the size given leaves it out
    std::FILE* f = fmemopen(copy.data(), bytes.size(), "rb");
    if (!f) return nullptr;
    PackedDib dib = reader(f);
    std::fclose(f);
    return dib;
}

Bytes BmpFile(ConstPackedDib dib)
{
    const std::size_t body = DibImageSize(dib);
    Bytes out(14 + body);
    out[0] = 'B', out[1] = 'M';
    const auto size = std::uint32_t(out.size()), off = std::uint32_t(14 + DibPixelOffset(dib));
    std::memcpy(&out[2], &size, 4);
    std::memcpy(&out[10], &off, 4);
    std::memcpy(&out[14], dib, body);
    return out;
}

// The digest of the layer-data blob that starts at `at` and runs to the end, so that changes
// behind it reach the parser.
void RedoBlobDigest(Bytes& bytes, std::size_t at = 0)
{
    if (bytes.size() < at + 36) return;
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, bytes.data() + at + 32, std::uint32_t(bytes.size() - at - 32));
    MD5Final(bytes.data() + at + 16, &c);
}

class ReaderFuzz : public ::testing::Test {
protected:
    FuzzOptions options = Options();
};

} // namespace

TEST_F(ReaderFuzz, ImageFileLayerFormats)
{
    TempDir dir;
    const std::vector<SampleFile> valid = MakeSampleFiles(dir);
    std::mt19937 rng(options.seed);
    for (int round = 0; round < options.rounds; ++round)
        for (const SampleFile& m : valid) {
            ForEachMutation(m.bytes, rng, round, 300, [&](const Bytes& input) {
                Feed(m.name, input, [&](const Bytes& in) {
                    ImageInfo oi{};
                    oi.wantLayers = 1;
                    oi.wantMetadata = 1;
                    oi.reduced = std::uint8_t(in.size() & 1);
                    oi.format = std::strcmp(m.name, "a.dng") == 0 ? GRAVIEL_DNG : 0;
                    PackedDib d = Graviel_OpenMemory(in.data(), in.size(), &oi);
                    if (!d) {
                        EXPECT_NE(oi.errorText[0], 0) << m.name << ": null without a reason";
                    }
                    if (oi.layerData) {
                        EXPECT_GT(oi.layerSize, 0u);
                        EXPECT_LE(oi.layerSize, in.size());
                        Graviel_Free(oi.layerData);
                    }
                    return d;
                });
            });
        }
}

TEST_F(ReaderFuzz, ImageHeadersOfEveryCodingAndFilesTheDecodersRefuse)
{
    // Every JPEG coding process, JPEG 2000, TIFF compressions known and unknown, BMP rows and
    // RLE, PNM and WebP stating pictures their data cannot make, and files the decoders refuse
    // though their data could: none of them comes back as a picture, and their mutations stay
    // within the memory bound with any picture they make sound.
    TempDir dir;
    std::vector<SampleFile> seeds = MakeOverclaimingFiles(dir);
    for (SampleFile& f : MakeRefusedFiles(dir)) seeds.push_back(std::move(f));
    const auto open = [](const Bytes& in) {
        ImageInfo oi{};
        oi.reduced = std::uint8_t(in.size() & 1);
        return Graviel_OpenMemory(in.data(), in.size(), &oi);
    };
    std::mt19937 rng(options.seed);
    for (const SampleFile& s : seeds) {
        ImageInfo info{};
        PackedDib d = Graviel_OpenMemory(s.bytes.data(), s.bytes.size(), &info);
        EXPECT_EQ(d, nullptr) << s.name << ": a damaged file came back as a picture";
        std::free(d);
        EXPECT_NE(info.errorText[0], 0) << s.name;
        for (int round = 0; round < options.rounds; ++round)
            ForEachMutation(s.bytes, rng, round, 100, [&](const Bytes& input) { Feed(s.name, input, open); });
    }
}

// The readers decode on the caller's thread: its processor time is what an open costs.
using win::test::ThreadSeconds;

TEST_F(ReaderFuzz, CutTilelessSegmentStuffedAndCostlyFilesAndFlatOnes)
{
    // Files cut short, JPEG 2000 missing tiles, a JPEG of 150000 empty metadata segments and
    // PNGs whose image costs thousands of times their bytes: each is refused within 64 MB and
    // 16 times its size, in processor time proportional to its size (one second and two
    // microseconds a byte: an open that grows with the square of the file takes far more).
    // Flat sound files open, with or without zeros behind their end. Then their mutations.
    TempDir dir;
    const std::vector<SampleFile> damaged = MakeDamagedFiles(dir), flat = MakeFlatFiles(dir);
    const auto open = [](const Bytes& in) {
        ImageInfo oi{};
        oi.reduced = std::uint8_t(in.size() & 1);
        return Graviel_OpenMemory(in.data(), in.size(), &oi);
    };
    std::mt19937 rng(options.seed + 12);
    // What any open may cost before it is refused: 64 MB (more under the sanitizer's quarantine).
    const std::int64_t margin = std::max<std::int64_t>(kMargin, std::int64_t(64) << 20);
    for (const bool sound : {false, true})
        for (const SampleFile& s : sound ? flat : damaged) {
            ImageInfo info{};
            PackedDib d = nullptr;
            std::int64_t growth = 0;
            const double seconds = ThreadSeconds(
                [&] { growth = PeakGrowth([&] { d = Graviel_OpenMemory(s.bytes.data(), s.bytes.size(), &info); }); });
            EXPECT_LE(seconds, 1.0 + 2e-6 * double(s.bytes.size())) << s.name << ": " << s.bytes.size() << " bytes";
            const std::int64_t made = d ? std::int64_t(DibImageSize(d)) : 0;
            const std::int64_t bound = margin + 16 * std::int64_t(s.bytes.size()) + made;
            growth = Remeasured(growth, bound, [&] { std::free(open(s.bytes)); });
            if (growth >= 0) EXPECT_LE(growth, bound) << s.name;
            if (sound) {
                EXPECT_NE(d, nullptr) << s.name << ": " << win::ToUtf8(info.errorText);
            } else {
                EXPECT_EQ(d, nullptr) << s.name << ": a damaged file came back as a picture";
                EXPECT_NE(info.errorText[0], 0) << s.name;
            }
            std::free(d);
            // The flat pictures take their decoder a while each: their header steps are left
            // to the flips.
            for (int round = 0; round < options.rounds; ++round)
                ForEachMutation(
                    s.bytes, rng, round, 40, [&](const Bytes& input) { Feed(s.name, input, open, margin); }, !sound);
        }
}

TEST_F(ReaderFuzz, ShellBitmapReaders)
{
    // Plain files of each depth the readers take, the same inside bzip2, and a JPEG wrapper.
    auto grey = MakeGrey8(24, 10);
    PackedDib four = DibAllocate(19, 7, 4, 16);
    for (int r = 0; r < 7; ++r)
        for (std::size_t i = 0; i < DibRowStride(four); ++i) DibStoredRow(four, r)[i] = BYTE(r * 31 + i * 7);
    DibPtr fourOwned = Own(four);
    auto rgb = MakeRgb24(13, 9);
    TempDir dir;
    auto photo = MakeRgb24(64, 48, true);
    ASSERT_NE(Graviel_Save(dir.File("w.jpg").c_str(), photo.get(), nullptr), 0);
    const Bytes jpeg = ReadFile(dir.Narrow("w.jpg"));
    Bytes wrapper = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};
    for (int i = 0; i < 4; ++i) wrapper.push_back(std::uint8_t(jpeg.size() >> (8 * i)));
    wrapper.insert(wrapper.end(), jpeg.begin(), jpeg.end());

    // A file whose writer left a gap between the colour table and the rows, plain and in bzip2.
    Bytes gapped = BmpFile(grey.get());
    std::uint32_t offset = 0;
    std::memcpy(&offset, &gapped[10], 4);
    gapped.insert(gapped.begin() + offset, 21, 0xEE);
    offset += 21;
    std::memcpy(&gapped[10], &offset, 4);

    const Bytes valid[] = {BmpFile(grey.get()),
                           BmpFile(four),
                           BmpFile(rgb.get()),
                           Bzip2(BmpFile(rgb.get())),
                           Bzip2(BmpFile(grey.get())),
                           wrapper,
                           gapped,
                           Bzip2(gapped)};
    std::mt19937 rng(options.seed + 1);
    for (int round = 0; round < options.rounds; ++round)
        for (const Bytes& v : valid) {
            ASSERT_TRUE(DibPtr(ReadAsFile(v, [](std::FILE* f) { return LoadPackedDibFromBmp(f); })));
            ForEachMutation(v, rng, round, 300, [&](const Bytes& input) {
                Feed("bitmap", input, [](const Bytes& in) {
                    return ReadAsFile(in, [](std::FILE* f) { return LoadPackedDibFromBmp(f); });
                });
            });
        }
}

namespace {
// Layer data is read with the shapes' defaults of a display (set here without one), and
// damaged data is reported in a message box: here every box is answered at once.
class QuietLayerReading {
public:
    QuietLayerReading() : m_previous(ui::SetMessageBoxHandler([](const ui::MessageBoxRequest&) { return IDOK; }))
    {
        SetScreenDpi(96, 96);
        InitMeasureDefaults();
    }
    ~QuietLayerReading() { ui::SetMessageBoxHandler(std::move(m_previous)); }
    QuietLayerReading(const QuietLayerReading&) = delete;
    QuietLayerReading& operator=(const QuietLayerReading&) = delete;

private:
    ui::MessageBoxHandler m_previous;
};

// Two layers holding a point, a box and a line, and a calibration: what a measured image carries.
struct SampleLayers {
    CLayerSet set;
    Point* point = new Point(POINT{10, 20});
    Rect* box = new Rect(RectSubKind::Rectangle, POINT{1, 2});
    Rect* line = new Rect(RectSubKind::Line, POINT{0, 0});

    SampleLayers()
    {
        set.calibration = 5000;
        CLayer* first = set.AddLayer(L"First");
        first->AddShape(point);
        box->bounds = RECT{1, 2, 30, 40};
        WideToU16(L"Box", box->Label().name, 64);
        first->AddShape(box);
        line->bounds = RECT{0, 0, 100, 50};
        set.AddLayer(L"Second")->AddShape(line);
        set.SetCurrentLayer(1);
    }
    Bytes Blob()
    {
        Bytes blob(std::size_t(set.GetBlobSize()));
        EXPECT_TRUE(set.Serialize(blob.data()));
        return blob;
    }
};
} // namespace

// The geometry of every shape read: label anchors and hit tests add, subtract and halve its
// coordinates (under the undefined-behaviour sanitizer an overflow there stops the run).
void TouchGeometry(const CLayerSet& set)
{
    for (int l = 0; l < set.GetLayerCount(); ++l)
        for (int i = 0; i < set.GetLayer(l)->GetShapeCount(); ++i) {
            Shape* s = set.GetLayer(l)->GetShapeAt(i);
            POINT anchor{};
            s->GetLabelAnchor(&anchor);
            s->HitTest(POINT{0, 0});
            s->HitTest(POINT{anchor.x, anchor.y});
        }
}

TEST_F(ReaderFuzz, LayerBlobAndClipboardBlock)
{
    QuietLayerReading quiet;
    SampleLayers sample;
    CLayerSet& source = sample.set;
    const Bytes blob = sample.Blob();
    // The same shapes at the limits of 32 bits, the seed of every other round.
    SampleLayers extreme;
    extreme.point->bounds = RECT{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    extreme.point->markerLength = INT32_MAX;
    extreme.point->Label().offset = POINT{INT32_MAX, INT32_MIN};
    extreme.box->bounds = RECT{INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN + 1};
    extreme.line->bounds = RECT{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN};
    // And the shapes of many points, each point at a corner of 32 bits.
    const POINT corners[] = {{INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    auto* angle = new Angle(ThreePointAngle, POINT{0, 0});
    std::copy(corners, corners + 3, angle->points);
    auto* circle = new Circle(CircleSubKind::Circle3P, POINT{0, 0});
    std::copy(corners, corners + 3, circle->points);
    circle->pointCount = 3;
    auto* parallels = new Line2(Line2SubKind::TwoParallels, POINT{0, 0});
    for (int i = 0; i < 8; ++i) parallels->points[i] = corners[i % 3];
    parallels->pointCount = 8;
    auto* polygon = new Poly(PolyPolygon, POINT{0, 0});
    polygon->points = new POINT[3]{corners[0], corners[1], corners[2]};
    polygon->pointCount = polygon->capacity = 3;
    auto* bar = new Scalebar;
    bar->bounds = RECT{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    bar->lengthPixels = INT32_MAX;
    for (Shape* s : std::initializer_list<Shape*>{angle, circle, parallels, polygon, bar}) {
        s->Label().offset = corners[1];
        extreme.set.GetLayer(0)->AddShape(s);
    }
    const Bytes extremeBlob = extreme.Blob();
    {
        CLayerSet target;
        ASSERT_TRUE(target.Deserialize(extremeBlob.data(), extremeBlob.size()));
        TouchGeometry(target);
    }
    const Bytes clip = BuildShapeClipboardBlock({sample.point, sample.box, sample.line});

    std::mt19937 rng(options.seed + 2);
    for (int round = 0; round < options.rounds; ++round) {
        ForEachMutation(round % 2 ? extremeBlob : blob, rng, round, 600, [&](const Bytes& input) {
            Bytes in = input;
            if (rng() & 1) RedoBlobDigest(in); // half of them past the digest check
            CLayerSet target;
            auto parse = [&] {
                if (target.Deserialize(in.data(), in.size())) {
                    TouchGeometry(target);
                    // What was read writes back into a blob of the size it states.
                    Bytes again(std::size_t(target.GetBlobSize()));
                    EXPECT_TRUE(target.Serialize(again.data()));
                }
            };
            const std::int64_t bound = kMargin + 64 * std::int64_t(in.size());
            const std::int64_t growth = Remeasured(PeakGrowth(parse), bound, parse);
            if (growth >= 0) {
                EXPECT_LE(growth, bound);
            }
        });
        CLayer* layer = source.GetLayer(0);
        ForEachMutation(clip, rng, round, 600, [&](const Bytes& input) {
            std::vector<Shape*> shapes;
            auto parse = [&] {
                for (Shape* s : shapes) delete s;
                shapes = ParseShapeClipboardBlock(input.data(), input.size(), layer);
            };
            const std::int64_t bound = kMargin + 64 * std::int64_t(input.size());
            const std::int64_t growth = Remeasured(PeakGrowth(parse), bound, parse);
            for (Shape* s : shapes) {
                EXPECT_GT(s->GetStreamSize(), 0);
                delete s;
            }
            if (growth >= 0) {
                EXPECT_LE(growth, bound);
            }
        });
    }
}

namespace {
// The view the LYR readers fill in the program, here without a window.
class LyrCatch final : public LyrTarget {
public:
    ~LyrCatch() override { std::free(image); }
    void SetLyrKind(int k) override { kind = k; }
    void AdoptLyrImage(PackedDib picture, const BITMAPINFOHEADER*) override
    {
        std::free(image);
        image = picture;
    }
    CLayerSet& Layers() override { return layers; }
    int kind = -1;
    PackedDib image = nullptr;
    CLayerSet layers;
};

// The fields of a bitmap's two headers that start at `at`: file size, pixel offset, header
// size, width, height, planes, bits, compression, image size, resolution and colour count.
void AddBitmapFields(std::vector<Field>& fields, std::size_t at)
{
    for (std::size_t f : {2, 10, 14, 18, 22, 30, 34, 38, 46}) fields.push_back({at + f, 4});
    for (std::size_t f : {26, 28}) fields.push_back({at + f, 2});
}

// A layer block's total size and the first words behind its head (its counts and lengths).
void AddBlobFields(std::vector<Field>& fields, std::size_t at, std::size_t size)
{
    for (std::size_t f = 32; f + 4 <= std::min<std::size_t>(size, 36 + 64); f += 4) fields.push_back({at + f, 4});
}

Bytes Le32(std::uint32_t v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST_F(ReaderFuzz, LyrFilesOfTheThreeKinds)
{
    // A bitmap with layers, the same inside bzip2 with its length-prefixed layers, and a JPEG
    // behind its head with layers: their counts and lengths set to edge values (the layers'
    // digest made to match, so the parser sees them), then flipped bytes. Each opens with a
    // sound picture and layers that write back, or fails without a picture.
    QuietLayerReading quiet;
    const bool astronomy = AstronomyMode;
    AstronomyMode = false; // layers are read in microscope mode
    SampleLayers sample;
    const Bytes blob = sample.Blob();
    TempDir dir;
    auto photo = MakeRgb24(40, 30, true);
    ASSERT_NE(Graviel_Save(dir.File("l.jpg").c_str(), photo.get(), nullptr), 0);
    const Bytes jpeg = ReadFile(dir.Narrow("l.jpg"));
    auto grey = MakeGrey8(24, 10);
    auto rgb = MakeRgb24(13, 9);
    const Bytes greyBmp = BmpFile(grey.get()), rgbBmp = BmpFile(rgb.get());
    const Bytes head = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};

    struct Kind {
        Bytes content; // the file, or what the bzip2 stream holds
        bool compressed;
        std::vector<Field> fields;
        std::size_t blobAt;
    };
    std::vector<Kind> kinds(3);
    kinds[0] = {Joined({greyBmp, blob}), false, {}, greyBmp.size()};
    AddBitmapFields(kinds[0].fields, 0);
    kinds[1] = {
        Joined({rgbBmp, Le32(std::uint32_t(blob.size())), blob}), true, {{rgbBmp.size(), 4}}, rgbBmp.size() + 4};
    AddBitmapFields(kinds[1].fields, 0);
    kinds[2] = {Joined({head, Le32(std::uint32_t(jpeg.size())), jpeg, blob}), false, {{10, 4}}, 14 + jpeg.size()};
    for (Kind& k : kinds) AddBlobFields(k.fields, k.blobAt, blob.size());

    const std::wstring path = dir.File("m.lyr");
    auto open = [&](const Bytes& file, int kind) {
        WriteFile(dir.Narrow("m.lyr"), file);
        Feed("lyr", file, [&](const Bytes&) {
            LyrCatch target;
            std::wstring error;
            const bool opened = ReadLyrFile(target, path, error);
            EXPECT_EQ(opened, target.image != nullptr) << kind;
            // The kind is known once the 14-byte head is read.
            EXPECT_LE(target.kind, 2);
            if (opened) {
                EXPECT_GE(target.kind, 0);
            }
            if (target.layers.GetLayerCount() > 0) {
                // What was read writes back into a blob of the size it states.
                Bytes again(std::size_t(target.layers.GetBlobSize()));
                EXPECT_TRUE(target.layers.Serialize(again.data()));
            }
            PackedDib image = target.image;
            target.image = nullptr;
            return image;
        });
    };
    for (int kind = 0; kind < 3; ++kind) {
        const Kind& k = kinds[std::size_t(kind)];
        const auto file = [&](const Bytes& content) { return k.compressed ? Bzip2(content) : content; };
        {
            LyrCatch target;
            std::wstring error;
            WriteFile(dir.Narrow("m.lyr"), file(k.content));
            ASSERT_TRUE(ReadLyrFile(target, path, error)) << kind << " " << win::ToUtf8(error);
            EXPECT_EQ(target.kind, kind);
            EXPECT_EQ(target.layers.GetLayerCount(), 2);
        }
        ForEachFieldValue(k.content, k.fields, [&](const Bytes& input) {
            Bytes in = input;
            RedoBlobDigest(in, k.blobAt);
            open(file(in), kind);
        });
        std::mt19937 rng(options.seed + 8 + unsigned(kind));
        for (int round = 0; round < options.rounds; ++round) {
            ForEachMutation(
                k.content, rng, round, 150,
                [&](const Bytes& input) {
                    Bytes in = input;
                    if (rng() & 1) RedoBlobDigest(in, k.blobAt);
                    open(file(in), kind);
                },
                false);
            if (k.compressed) {
                // A few flips in the stream itself (most end at its checks).
                ForEachMutation(file(k.content), rng, 1, 30, [&](const Bytes& input) { open(input, kind); });
            }
        }
    }
    AstronomyMode = astronomy;
}

namespace {
// Every chunk of a RIFF file from `at` to `end`: where its size lies and, for the headers a
// reader sizes its tables and buffers by (main and stream headers, stream format, the
// indexes), each 32-bit word of their first 64 bytes. Only the first two frames' sizes.
void AddRiffFields(const Bytes& file, std::size_t at, std::size_t end, std::vector<Field>& fields, int& frames)
{
    while (at + 8 <= end) {
        const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
        std::uint32_t size = 0;
        std::memcpy(&size, &file[at + 4], 4);
        const std::size_t body = at + 8;
        if (size > end - body) break;
        const bool frame = id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
        if (!frame || frames++ < 2) fields.push_back({at + 4, 4});
        if (id == "RIFF" || id == "LIST") {
            if (size >= 4) AddRiffFields(file, body + 4, body + size, fields, frames);
        } else if (id == "avih" || id == "strh" || id == "strf" || id == "dmlh" || id == "indx" ||
                   id.rfind("ix", 0) == 0 || id == "idx1") {
            for (std::size_t f = body; f + 4 <= std::min<std::size_t>(body + size, body + 64); f += 4)
                fields.push_back({f, 4});
        }
        at = body + size + (size & 1);
    }
}

// What the capture layer's file session hands its frame feed.
struct PlayedFrames {
    std::atomic<int> count{0};
    std::atomic<int> insane{0};
    static void OnFrame(void* context, const void* pixels, int w, int h)
    {
        auto* seen = static_cast<PlayedFrames*>(context);
        if (w <= 0 || h <= 0 || std::int64_t(w) * h > (std::int64_t(1) << 26)) {
            ++seen->insane;
            return;
        }
        // Every byte of the unpadded rows is there to read.
        const auto* p = static_cast<const volatile std::uint8_t*>(pixels);
        unsigned sum = 0;
        for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h) * 3; i < n; ++i) sum += p[i];
        (void)sum;
        ++seen->count;
    }
};
} // namespace

TEST_F(ReaderFuzz, AviFilesThroughTheCaptureLayer)
{
    // A short MJPEG recording as the capture layer writes one: its chunk sizes, list sizes,
    // main and stream headers and index entries set to edge values, then cut and flipped. The
    // file session either refuses to start or plays to its end (paced on a virtual clock, so
    // at once), with pictures of sane size and memory bounded by the file and the pictures.
    std::string why;
    const strovid::VideoModuleTable* video = strovid::VideoModuleCalls(&why);
    ASSERT_NE(video, nullptr) << why;
    TempDir dir;
    const std::string path = dir.Narrow("v.avi");
    {
        std::unique_ptr<cv::VideoWriter> writer(
            video->openWriter(path, cv::CAP_FFMPEG, win::VideoFourCC('M', 'J', 'P', 'G'), 10.0, 32, 24, {}, true));
        ASSERT_TRUE(writer);
        for (int n = 0; n < 3; ++n) {
            cv::Mat picture(24, 32, CV_8UC3);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32 * 3; ++x) picture.ptr(y)[x] = std::uint8_t(x * 5 + y * 9 + n * 40);
            writer->write(picture);
        }
        writer->release();
    }
    const Bytes sound = ReadFile(path);
    std::vector<Field> fields;
    int frames = 0;
    AddRiffFields(sound, 0, sound.size(), fields, frames);
    ASSERT_GE(frames, 3);
    ASSERT_GT(fields.size(), 30u);
    win::ScopedVirtualClock clock;
    const std::wstring wide = dir.File("v.avi");
    int played = 0;
    auto play = [&](const Bytes& input) {
        WriteFile(path, input);
        PlayedFrames seen;
        bool ended = true;
        const std::int64_t growth = PeakGrowth([&] {
            HSTROVID session = strovid_file(nullptr, nullptr, wide.c_str());
            ASSERT_NE(session, nullptr);
            strovid_stitchedf(session, &PlayedFrames::OnFrame, &seen);
            if (strovid_start(session, nullptr, 0, 0, 0, 0) == S_OK) {
                ++played;
                // No window hears of the end: the state is asked until it comes, bounded so
                // that a reader that never ends fails here.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (strovid_get_state(session) != STROVID_STATE_ENDED && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ended = strovid_get_state(session) == STROVID_STATE_ENDED;
            }
            strovid_stop(session);
        });
        EXPECT_TRUE(ended) << "a file of " << input.size() << " bytes plays without end";
        EXPECT_EQ(seen.insane.load(), 0);
        const std::int64_t bound = kMargin + 16 * std::int64_t(input.size());
        if (growth >= 0) {
            EXPECT_LE(growth, bound) << input.size() << " bytes in";
        }
    };
    play(sound);
    ASSERT_EQ(played, 1);
    ForEachFieldValue(sound, fields, play);
    std::mt19937 rng(options.seed + 11);
    for (int round = 0; round < options.rounds; ++round) ForEachMutation(sound, rng, round, 150, play, false);
    // Most changed files still play, so the mutations reach the reading of frames, not only the start.
    EXPECT_GT(played, int(fields.size()));
}

namespace {
// Where the data of the header that starts at `at` begins (after its END card's record).
std::size_t FitsDataStart(const Bytes& file, std::size_t at)
{
    for (; at + 80 <= file.size(); at += 80)
        if (std::memcmp(&file[at], "END     ", 8) == 0) return (at + 80 + 2879) / 2880 * 2880;
    return file.size();
}

PackedDib FuzzPicture(int w, int h, int bits)
{
    PackedDib d = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(d)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < DibRowStride(d); ++i)
            DibStoredRow(d, y)[i] = BYTE((i * 7 + std::size_t(y) * 13) & 0xFF);
    return d;
}
} // namespace

TEST_F(ReaderFuzz, CompressedFitsThroughTheChildProcess)
{
    // Rice, GZIP and HCOMPRESS tiles of grey and colour pictures, their tile bytes changed:
    // the still-image road and the browser's thumbnails give a sound picture or none, and this
    // process goes on; the image-file layer names each one it refuses damaged.
    TempDir dir;
    const bool astronomy = AstronomyMode;
    AstronomyMode = true;
    const std::wstring damaged = lingrel_string("ids_graviel_damaged");
    std::mt19937 rng(options.seed + 3);
    for (int round = 0; round < options.rounds; ++round)
        for (int compression : {2, 1, 3, 0})
            for (int bits : {8, 24}) {
                PackedDib picture = FuzzPicture(40, 24, bits);
                const std::wstring path = dir.File("c.fits");
                ASSERT_EQ(WriteFitsImage(path.c_str(), picture, false, {}, compression), 0);
                std::free(picture);
                const Bytes sound = ReadFile(dir.Narrow("c.fits"));
                const std::size_t first = FitsDataStart(sound, 0);
                const std::size_t data = compression ? FitsDataStart(sound, first) : first;
                ASSERT_LT(data, sound.size());
                for (int k = 0; k < 40; ++k) {
                    Bytes bad = sound;
                    for (int n = 1 + int(rng() % 3); n > 0; --n) bad[data + rng() % (bad.size() - data)] = BYTE(rng());
                    WriteFile(dir.Narrow("c.fits"), bad);
                    Feed("fits road", bad, [&](const Bytes&) { return ReadFitsImage(path.c_str()); });
                    BrowseThumbs thumbs;
                    if (LoadThumbnailsFromFile(path, thumbs)) {
                        EXPECT_EQ(thumbs.imageWidth, 40);
                        EXPECT_EQ(thumbs.imageHeight, 24);
                        EXPECT_FALSE(thumbs.large.empty());
                    }
                    Feed("fits layer", bad, [&](const Bytes& in) {
                        ImageInfo info{};
                        PackedDib d = Graviel_OpenMemory(in.data(), in.size(), &info);
                        if (!d) {
                            EXPECT_EQ(std::wstring(info.errorText).rfind(damaged, 0), 0u)
                                << win::ToUtf8(info.errorText);
                        }
                        return d;
                    });
                }
            }
    AstronomyMode = astronomy;
}

namespace {
// Mutations that keep to the XML's own structure: a tag cut, doubled or nested deeply, a
// name made long, an entity or a document type declared, bytes outside UTF-8, a quote lost.
std::string MutateXml(std::string xml, std::mt19937& rng)
{
    auto tagAt = [&](std::size_t& open, std::size_t& close) {
        for (int tries = 0; tries < 8; ++tries) {
            open = xml.find('<', rng() % (xml.size() + 1));
            if (open == std::string::npos) continue;
            close = xml.find('>', open);
            if (close != std::string::npos) return true;
        }
        return false;
    };
    std::size_t open = 0, close = 0;
    switch (rng() % 9) {
    case 0:
        if (tagAt(open, close)) xml.erase(open, close - open + 1);
        break;
    case 1:
        if (tagAt(open, close)) xml.insert(close + 1, xml.substr(open, close - open + 1));
        break;
    case 2:
        if (tagAt(open, close)) {
            std::string nest;
            for (int i = 0; i < 3000; ++i) nest += "<w:p>";
            xml.insert(open, nest);
        }
        break;
    case 3:
        if (tagAt(open, close) && close > open + 2) xml.insert(open + 2, std::string(70000, 'n'));
        break;
    case 4: {
        const std::size_t at = xml.find("?>");
        xml.insert(at == std::string::npos ? 0 : at + 2, "<!DOCTYPE d [<!ENTITY e \"&#60;x/&#62;\">]>");
        break;
    }
    case 5:
        if (tagAt(open, close)) xml.insert(close + 1, "&e;&amp;&#xD800;&#0;");
        break;
    case 6:
        xml.insert(rng() % (xml.size() + 1), std::string("\xC3\x28\xFF\x00", 4));
        break;
    case 7: {
        const std::size_t q = xml.find('"', rng() % (xml.size() + 1));
        if (q != std::string::npos) xml.erase(q, 1);
        break;
    }
    default:
        xml.resize(rng() % (xml.size() + 1));
        break;
    }
    return xml;
}
} // namespace

TEST_F(ReaderFuzz, WordTemplatesWithXmlAwareMutations)
{
    // A template's parts changed the way XML breaks, and hostile entry names: each opens with
    // a reason or opens, fills and saves a package that opens again.
    TempDir dir;
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string document =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>Object: [Object]</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>[Cell]</w:t>"
        "</w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>";
    const std::string rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/></Relationships>";
    const std::string styles = "<?xml version=\"1.0\"?><w:styles xmlns:w=\"x\"><w:style w:styleId=\"a\"/></w:styles>";
    const std::vector<std::pair<std::string, std::string>> sound = {{"[Content_Types].xml", types},
                                                                    {"word/document.xml", document},
                                                                    {"word/_rels/document.xml.rels", rels},
                                                                    {"word/styles.xml", styles}};
    const char* names[] = {"../../x", "/abs/x", "word\\x.xml", "word/../../x", "word/./a.xml", ""};
    std::mt19937 rng(options.seed + 4);
    const std::string in = dir.Narrow("t.docx"), out = dir.Narrow("o.docx");
    for (int round = 0; round < options.rounds; ++round)
        for (int k = 0; k < 150; ++k) {
            auto entries = sound;
            auto& part = entries[rng() % entries.size()];
            part.second = MutateXml(part.second, rng);
            if (rng() % 8 == 0) entries.push_back({names[rng() % std::size(names)], "<a/>"});
            ASSERT_TRUE(office::test::WriteZip(in, entries));
            office::WordDocument doc;
            std::string error;
            if (!doc.Open(in, error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            doc.ReplaceAll("[Object]", "M 31 & <co>");
            std::string saveError;
            ASSERT_TRUE(doc.Save(out, saveError)) << saveError;
            office::WordDocument again;
            EXPECT_TRUE(again.Open(out, saveError)) << saveError;
        }
}

TEST_F(ReaderFuzz, WordTemplatesOfManyPlaceholdersAndOfLargeXml)
{
    // A paragraph of 5,000 placeholders split over runs, mutated: each opens with a reason or
    // fills every whole placeholder within the memory bound. XML that unpacks past the limit
    // (30 MB of empty paragraphs in some 30 KB) is refused with its reason before it is read.
    TempDir dir;
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string head =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p>";
    std::string runs;
    for (int i = 0; i < 5000; ++i) runs += "<w:r><w:t>[Obj</w:t></w:r><w:r><w:t>ect]</w:t></w:r>";
    const std::string document = head + runs + "</w:p></w:body></w:document>";
    std::mt19937 rng(options.seed + 5);
    const std::string in = dir.Narrow("many.docx");
    for (int round = 0; round < options.rounds; ++round)
        for (int k = 0; k < 12; ++k) {
            const std::string part = k == 0 ? document : MutateXml(document, rng);
            ASSERT_TRUE(office::test::WriteZip(in, {{"[Content_Types].xml", types}, {"word/document.xml", part}}));
            const auto size = std::int64_t(part.size());
            int count = -1;
            bool opened = false;
            const std::int64_t growth = PeakGrowth([&] {
                office::WordDocument doc;
                std::string error;
                opened = doc.Open(in, error);
                if (opened)
                    count = doc.ReplaceAll("[Object]", "M 31");
                else
                    EXPECT_FALSE(error.empty());
            });
            if (k == 0) {
                EXPECT_EQ(count, 5000);
            }
            if (opened) {
                EXPECT_GE(count, 0);
            }
            if (growth >= 0) {
                EXPECT_LE(growth, kMargin + 64 * size) << "mutation " << k;
            }
        }
    std::string large = head;
    while (large.size() < (30u << 20)) large += "<w:p/>";
    large += "</w:p></w:body></w:document>";
    ASSERT_TRUE(office::test::WriteZip(in, {{"[Content_Types].xml", types}, {"word/document.xml", large}}));
    office::WordDocument doc;
    std::string error;
    EXPECT_FALSE(doc.Open(in, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    // 350,000 attributes on one element: the parser's work grows with their square (minutes);
    // refused in time proportional to the template.
    std::string crowded = head.substr(0, head.size() - 5) + "<w:p";
    for (int i = 0; i < 350000; ++i) crowded += " a" + std::to_string(i) + "=\"\"";
    crowded += "/></w:body></w:document>";
    ASSERT_TRUE(office::test::WriteZip(in, {{"[Content_Types].xml", types}, {"word/document.xml", crowded}}));
    office::WordDocument crowdedDoc;
    bool opened = true;
    const double seconds = ThreadSeconds([&] { opened = crowdedDoc.Open(in, error); });
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("more than 256 attributes"), std::string::npos) << error;
    EXPECT_LE(seconds, 1.0 + 2e-6 * double(crowded.size())) << crowded.size() << " bytes";
}

TEST_F(ReaderFuzz, NetworkCameraStreamAndSnapshots)
{
    // A camera's multipart MJPEG body, mutated: parts come out within the limit, and each
    // part as a JPEG snapshot decodes to a sound picture or none.
    TempDir dir;
    auto photo = MakeRgb24(48, 32, true);
    ASSERT_NE(Graviel_Save(dir.File("s.jpg").c_str(), photo.get(), nullptr), 0);
    const Bytes jpeg = ReadFile(dir.Narrow("s.jpg"));
    Bytes body;
    for (int i = 0; i < 3; ++i) {
        const std::string head =
            "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
        body.insert(body.end(), head.begin(), head.end());
        body.insert(body.end(), jpeg.begin(), jpeg.end());
        body.push_back('\r');
        body.push_back('\n');
    }
    const std::string tail = "--frame--\r\n";
    body.insert(body.end(), tail.begin(), tail.end());
    std::mt19937 rng(options.seed + 5);
    for (int round = 0; round < options.rounds; ++round)
        ForEachMutation(body, rng, round, 200, [&](const Bytes& input) {
            std::size_t at = 0;
            // Bytes in pieces of varying size, as a socket hands them over.
            quennet::MultipartReader reader(
                [&](std::uint8_t* buffer, int room) {
                    const std::size_t n =
                        std::min<std::size_t>({std::size_t(room), input.size() - at, 1 + rng() % 700});
                    if (n == 0) return 0;
                    std::memcpy(buffer, input.data() + at, n);
                    at += n;
                    return int(n);
                },
                "multipart/x-mixed-replace; boundary=frame");
            std::vector<std::uint8_t> part;
            std::string why;
            for (int parts = 0; parts < 16 && reader.Next(part, why) > 0; ++parts) {
                EXPECT_LE(part.size(), quennet::MultipartReader::MaxPart);
                Feed("snapshot", part, [](const Bytes& in) {
                    ImageInfo info{};
                    return Graviel_OpenMemory(in.data(), in.size(), &info);
                });
            }
        });
}

TEST_F(ReaderFuzz, InstallationFile)
{
    // Every key with a value, mutated: the reader keeps each value in its range, takes no
    // memory beyond a few times the file, and the program's defaults survive what it refuses.
    TempDir dir;
    const std::string text = "# installation\nAstronomyMode=1\nNetworkCameras=0\nRtpOverRtsp=1\nUiStyle=3\n"
                             "UpdateSource=0\nUpdateKey=MCowBQYDK2VwAyEA\nProductName=Scope\nMakerName=Maker\n"
                             "VersionPrefix=3.7\nAboutLink=https://example.invalid/\nCameraLibrary=libzarvix.so\n"
                             "SdkPrefix=Zarvix\nNetworkLibrary=libquennet.so\nCustomTitle=1\nCustomTitleText=T\n"
                             "MakerInTitle=0\nDeviceName=vid_1234|Scope Cam|1|2|0|0|4\nEmail=a@b.c\r\n";
    const Bytes valid(text.begin(), text.end());
    std::mt19937 rng(options.seed + 6);
    for (int round = 0; round < options.rounds; ++round)
        ForEachMutation(valid, rng, round, 300, [&](const Bytes& input) {
            WriteFile(dir.Narrow("p.dis"), input);
            InstallationSettings settings;
            bool read = false;
            const auto parse = [&] { read = ReadInstallationFile(dir.File("p.dis"), settings); };
            const std::int64_t bound = kMargin + 64 * std::int64_t(input.size());
            const std::int64_t growth = Remeasured(PeakGrowth(parse), bound, parse);
            EXPECT_TRUE(read);
            EXPECT_GE(settings.UiStyle, -1);
            EXPECT_LE(settings.UiStyle, 10);
            EXPECT_LE(settings.DeviceNames.size(), input.size() / 12 + 1);
            for (const DeviceNameFlags& row : settings.DeviceNames) EXPECT_FALSE(row.namePart.empty());
            if (growth >= 0) {
                EXPECT_LE(growth, bound);
            }
        });
}

TEST_F(ReaderFuzz, SettingsStoreOfManyValuesAndDeepKeys)
{
    // A sound store of 20,000 values in one key and a key 512 levels deep, mutated: what is
    // read stays within a few times the file, and key lines never make more keys than the
    // store's lines can list.
    std::string body = "[HKEY_CURRENT_USER]\n[HKEY_CURRENT_USER\\Many]\n";
    for (int i = 0; i < 20000; ++i)
        body += "\"V" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i % 10) + "\n";
    std::string path = "HKEY_CURRENT_USER";
    for (int depth = 0; depth < 512; ++depth) {
        path += "\\D";
        body += "[" + path + "]\n";
    }
    std::string text = "BRENNOMAR-REGISTRY 1 stamp=0000000000000001\n\n" + body + "\n";
    char trailer[96];
    std::snprintf(trailer, sizeof trailer, "; end keys=%d values=%d crc32=%08x\n", 2 + 512, 20000,
                  static_cast<unsigned>(win::reg::Crc32(text)));
    text += trailer;
    ASSERT_EQ(win::reg::ParseStore(text).problem, "");
    const Bytes valid(text.begin(), text.end());
    std::mt19937 rng(options.seed + 8);
    for (int round = 0; round < options.rounds; ++round)
        ForEachMutation(valid, rng, round, 60, [&](const Bytes& input) {
            const std::string_view in(reinterpret_cast<const char*>(input.data()), input.size());
            win::reg::ParsedStore parsed;
            const auto parse = [&] { parsed = win::reg::ParseStore(in); };
            const std::int64_t bound = kMargin + 64 * std::int64_t(input.size());
            const std::int64_t growth = Remeasured(PeakGrowth(parse), bound, parse);
            const std::size_t lines = std::size_t(std::count(input.begin(), input.end(), '\n'));
            EXPECT_LE(parsed.root->KeyCount(), 3 * lines + win::reg::kMaxKeyDepth);
            if (growth >= 0) {
                EXPECT_LE(growth, bound);
            }
        });
}

namespace {
// The kind tags that begin the camera library's flat-field (.ffc) and dark-field (.dfc) files.
constexpr std::uint8_t kFlatFieldTag[16] = {0x16, 0x97, 0x9B, 0x19, 0x41, 0xA2, 0xE8, 0x4E,
                                            0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
constexpr std::uint8_t kDarkFieldTag[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                            0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};
constexpr std::ptrdiff_t kCorrectionHeader = 25; // tag, width, height, depth byte

// A correction file: tag, width, height and depth, then `planes` planes of `element` bytes a
// sample (flat-field gains of one in 16.16, or a small dark level).
Bytes CorrectionFile(const std::uint8_t* tag, int width, int height, int depth, std::size_t element, int planes)
{
    Bytes out(tag, tag + 16);
    for (const Bytes& v : {Le32(std::uint32_t(width)), Le32(std::uint32_t(height))})
        out.insert(out.end(), v.begin(), v.end());
    out.push_back(BYTE(depth));
    const std::size_t samples = std::size_t(width) * std::size_t(height) * std::size_t(planes);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t v = element == 4 ? 0x10000u : std::uint32_t(i % 7);
        for (std::size_t b = 0; b < element; ++b) out.push_back(BYTE(v >> (8 * b)));
    }
    return out;
}
} // namespace

TEST_F(ReaderFuzz, FlatAndDarkFieldFilesThroughTheCameraLibrary)
{
    // The correction files imported for the open camera, through the library as the program
    // calls it: a sound flat and dark field of a simulated camera's frame, mutated, with
    // headers stating other sizes and depths. An import succeeds only for a file whose header
    // is the camera's and that holds every plane the header states; none costs more than a
    // few times the file.
    setenv("ZARVIX_SIMULATE", "8306", 1);
    void* library = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    const auto bind = [&](const char* name) { return library ? dlsym(library, name) : nullptr; };
    const auto open = reinterpret_cast<IZarvix* (*)(const char*)>(bind("Zarvix_Open"));
    const auto close = reinterpret_cast<void (*)(IZarvix*)>(bind("Zarvix_Close"));
    const auto size = reinterpret_cast<HRESULT (*)(IZarvix*, int*, int*)>(bind("Zarvix_get_Size"));
    using Import = HRESULT (*)(IZarvix*, const char*);
    const auto flat = reinterpret_cast<Import>(bind("Zarvix_FfcImport"));
    const auto dark = reinterpret_cast<Import>(bind("Zarvix_DfcImport"));
    if (!open || !close || !size || !flat || !dark) GTEST_SKIP() << "the camera library is not built";
    IZarvix* camera = open(nullptr);
    ASSERT_NE(camera, nullptr) << "the simulated camera";
    int width = 0, height = 0;
    ASSERT_EQ(size(camera, &width, &height), S_OK);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    TempDir dir;
    const std::string path = dir.Narrow("c.fd");
    const struct {
        const char* what;
        const std::uint8_t* tag;
        Import import;
        std::vector<std::size_t> elements; // bytes a sample the library may keep this kind in
    } kinds[] = {{"flat field", kFlatFieldTag, flat, {4}}, {"dark field", kDarkFieldTag, dark, {1, 2}}};
    std::mt19937 rng(options.seed + 9);
    for (const auto& kind : kinds) {
        // The sound file: the depth, sample size and plane count the camera's road takes.
        Bytes valid;
        for (int depth : {8, 10, 12, 14, 16})
            for (std::size_t element : kind.elements)
                for (int planes : {1, 3}) {
                    if (!valid.empty()) continue;
                    Bytes file = CorrectionFile(kind.tag, width, height, depth, element, planes);
                    WriteFile(path, file);
                    if (SUCCEEDED(kind.import(camera, path.c_str()))) valid = std::move(file);
                }
        ASSERT_FALSE(valid.empty()) << kind.what << ": no sound file for " << width << " x " << height;
        int taken = 0, fed = 0;
        const auto feed = [&](const Bytes& input) {
            ++fed;
            WriteFile(path, input);
            HRESULT hr = E_FAIL;
            const auto parse = [&] { hr = kind.import(camera, path.c_str()); };
            const std::int64_t bound = kMargin + 16 * std::int64_t(input.size());
            const std::int64_t growth = Remeasured(PeakGrowth(parse), bound, parse);
            if (SUCCEEDED(hr)) {
                ++taken;
                // Taken only with the camera's header and every plane it states.
                EXPECT_TRUE(input.size() >= valid.size() &&
                            std::equal(valid.begin(), valid.begin() + kCorrectionHeader, input.begin()))
                    << kind.what << ": " << input.size() << " bytes taken";
            }
            if (growth >= 0) {
                EXPECT_LE(growth, bound) << kind.what << ": " << input.size() << " bytes";
            }
        };
        // The header alone, and stating other sizes and depths.
        feed(Bytes(valid.begin(), valid.begin() + kCorrectionHeader));
        ForEachFieldValue(valid, {{16, 4}, {20, 4}, {24, 1}}, feed);
        for (int round = 0; round < options.rounds; ++round) ForEachMutation(valid, rng, round, 40, feed, false);
        // The sound file itself, and flips behind the header, are taken.
        EXPECT_GT(taken, 0) << kind.what;
        EXPECT_LT(taken, fed) << kind.what;
    }
    close(camera);
}

TEST_F(ReaderFuzz, SerFilesThroughTheBrowserThumbnails)
{
    // A SER file of three 8-bit frames (its 178-byte header made here), mutated: the first
    // frame the browser reads for a thumbnail is a sound picture or none.
    void* library = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    DeBayerV2Export = library ? reinterpret_cast<DeBayerV2Function>(dlsym(library, "Zarvix_deBayerV2")) : nullptr;
    if (!DeBayerV2Export) GTEST_SKIP() << "the camera library is not built";
    TempDir dir;
    Bytes ser(178, 0);
    std::memcpy(ser.data(), "LUCAM-RECORDER", 14);
    const std::int32_t fields[] = {0, 0, 0, 16, 12, 8, 3}; // id, colour, endian, w, h, depth, frames
    std::memcpy(ser.data() + 14, fields, sizeof fields);
    for (int i = 0; i < 3 * 16 * 12; ++i) ser.push_back(BYTE(i * 7));
    const bool astronomy = AstronomyMode;
    AstronomyMode = true;
    const std::wstring path = dir.File("s.ser");
    WriteFile(dir.Narrow("s.ser"), ser);
    ASSERT_TRUE(DibPtr(SerLoadFirstFrame(path.c_str())));
    std::mt19937 rng(options.seed + 7);
    for (int round = 0; round < options.rounds; ++round)
        ForEachMutation(ser, rng, round, 300, [&](const Bytes& input) {
            WriteFile(dir.Narrow("s.ser"), input);
            Feed("ser", input, [&](const Bytes&) { return SerLoadFirstFrame(path.c_str()); });
            BrowseThumbs thumbs;
            if (LoadThumbnailsFromFile(path, thumbs)) {
                EXPECT_GT(thumbs.imageWidth, 0);
                EXPECT_GT(thumbs.imageHeight, 0);
                EXPECT_FALSE(thumbs.small.empty());
            }
        });
    AstronomyMode = astronomy;
    DeBayerV2Export = nullptr;
}
