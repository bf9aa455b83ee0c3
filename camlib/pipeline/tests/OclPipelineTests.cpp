// The OpenCL back end against the CPU road on pocl: runtime loading, device choice and build
// options through wrapped entries, the kernel's image and statistics, and the failure paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "OclTestSupport.h"
#include "PipelineTestSupport.h"
#include "TestPaths.h"
#include "pipeline/ColourStages.h"
#include "pipeline/Demosaic.h"
#include "pipeline/OclPipeline.h"
#include "pipeline/ToneCurves.h"
#include "zarvix.h"

namespace {

using pltest::ContextSpec;

// Counters and answers of the wrapped entries; the fixture restores the real table.
struct OclWraps {
    // The wrappers forward through this copy, not through g_ocl: once a wrapper is installed,
    // g_ocl points at the wrapper itself, and a call through it would recurse without end.
    OclEntries real;
    // A wrapper counts before it decides whether to fail, so a refused call is counted too. A test
    // can therefore tell "tried and failed" from "not tried".
    int fills = 0, statReads = 0, kernels = 0, finishes = 0, imageReads = 0, writes = 0;
    cl_mem failWriteTo = nullptr; // writes into this buffer fail
    bool failKernel = false;
    // Null here and in extensions, or zero in vendor, lets the real device answer that query.
    const char* cVersion = nullptr; // answer for CL_DEVICE_OPENCL_C_VERSION
    const char* extensions = nullptr;
    cl_uint vendor = 0;
};
// The OpenCL entries are plain C function pointers with no user argument, so what the wrappers
// share has to sit in a global.
OclWraps g_wraps;

cl_int CL_API_CALL WrapFill(cl_command_queue q, cl_mem b, const void* p, size_t ps, size_t o, size_t s, cl_uint n,
                            const cl_event* w, cl_event* e)
{
    ++g_wraps.fills;
    return g_wraps.real.clEnqueueFillBuffer(q, b, p, ps, o, s, n, w, e);
}
cl_int CL_API_CALL WrapRead(cl_command_queue q, cl_mem b, cl_bool bl, size_t o, size_t s, void* p, cl_uint n,
                            const cl_event* w, cl_event* e)
{
    ++g_wraps.statReads;
    return g_wraps.real.clEnqueueReadBuffer(q, b, bl, o, s, p, n, w, e);
}
cl_int CL_API_CALL WrapWrite(cl_command_queue q, cl_mem b, cl_bool bl, size_t o, size_t s, const void* p, cl_uint n,
                             const cl_event* w, cl_event* e)
{
    ++g_wraps.writes;
    // With failWriteTo at its null default a write to a real buffer does not match, so installing
    // this wrapper alone changes no result.
    if (b == g_wraps.failWriteTo) return CL_OUT_OF_RESOURCES;
    return g_wraps.real.clEnqueueWriteBuffer(q, b, bl, o, s, p, n, w, e);
}
cl_int CL_API_CALL WrapKernel(cl_command_queue q, cl_kernel k, cl_uint d, const size_t* o, const size_t* g,
                              const size_t* l, cl_uint n, const cl_event* w, cl_event* e)
{
    ++g_wraps.kernels;
    if (g_wraps.failKernel) return CL_OUT_OF_RESOURCES;
    return g_wraps.real.clEnqueueNDRangeKernel(q, k, d, o, g, l, n, w, e);
}
cl_int CL_API_CALL WrapFinish(cl_command_queue q)
{
    ++g_wraps.finishes;
    return g_wraps.real.clFinish(q);
}
cl_int CL_API_CALL WrapReadImage(cl_command_queue q, cl_mem i, cl_bool b, const size_t* o, const size_t* r, size_t rp,
                                 size_t sp, void* p, cl_uint n, const cl_event* w, cl_event* e)
{
    ++g_wraps.imageReads;
    return g_wraps.real.clEnqueueReadImage(q, i, b, o, r, rp, sp, p, n, w, e);
}
// Swaps chosen answers into the device query: text for the C version and the extension list, a
// number for the vendor id. Other queries, and those whose answer is unset, go to the real device.
cl_int CL_API_CALL WrapDeviceInfo(cl_device_id d, cl_device_info what, size_t size, void* out, size_t* ret)
{
    const char* text = nullptr;
    if (what == CL_DEVICE_OPENCL_C_VERSION) text = g_wraps.cVersion;
    if (what == CL_DEVICE_EXTENSIONS) text = g_wraps.extensions;
    if (text) {
        // The terminator counts towards the needed size, so a 17-character version string needs 18
        // bytes. A smaller buffer gets CL_INVALID_VALUE, as from the real clGetDeviceInfo, and is
        // left unwritten.
        if (size < std::strlen(text) + 1) return CL_INVALID_VALUE;
        std::strcpy(static_cast<char*>(out), text);
        if (ret) *ret = std::strlen(text) + 1;
        return CL_SUCCESS;
    }
    if (what == CL_DEVICE_VENDOR_ID && g_wraps.vendor) {
        std::memcpy(out, &g_wraps.vendor, sizeof(cl_uint));
        return CL_SUCCESS;
    }
    return g_wraps.real.clGetDeviceInfo(d, what, size, out, ret);
}
cl_int CL_API_CALL WrapBuildFails(cl_program, cl_uint, const cl_device_id*, const char*,
                                  void(CL_CALLBACK*)(cl_program, void*), void*)
{
    return CL_BUILD_PROGRAM_FAILURE;
}

// Objects local to a test body are destroyed before TearDown, so a context that lives to the end
// of a test is still released through whatever wrappers the test installed. They keep working
// because g_wraps.real stays filled until the next SetUp.
class OclTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CI has pocl: no runtime or no platform is a failure, not a skip.
        ASSERT_TRUE(PL_InitOcl());
        cl_uint platforms = 0;
        ASSERT_EQ(g_ocl.clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);
        ASSERT_GT(platforms, 0u);
        // The order matters: the reset clears real as well, so the table is saved after it. Both
        // follow PL_InitOcl, because the table has to be filled before it is worth saving.
        g_wraps = OclWraps{};
        g_wraps.real = g_ocl;
    }
    void TearDown() override
    {
        g_ocl = g_wraps.real;
        // The switch outlives a single context, so it goes back to true here even if the test that
        // turned it off left early on a failed assertion.
        PL_OclAllowInt64AtomicsForTesting(true);
    }
};

// A shared surface in plain memory. The descriptor points at this object's own record and pixel
// storage, so a copied or moved OclSurface would carry a descriptor that still refers to the old
// one.
struct OclSurface {
    ZarvixSurface record{};
    std::vector<std::uint8_t> pixels;
    ZarvixSharedTexture descriptor{};
    OclSurface(std::uint32_t w, std::uint32_t h, std::uint32_t format = 0, std::uint32_t pad = 12)
    {
        // The default 12 bytes of padding make the pitch differ from the row's pixel bytes, for
        // example 172 against 160 at width 40. Code that mixes up the two, or writes past the last
        // column, then shows in the comparison.
        record = {w, h, 4 * w + pad, format};
        // 0xCD marks bytes as untouched; the tests look for it wherever nothing may be written.
        pixels.assign(std::size_t{record.rowPitch} * h, 0xCD);
        descriptor = {&record, pixels.data()};
    }
};

// Releases the back end before the context, as PL_Fini does once it is wired to.
struct OclContextDeleter {
    void operator()(PLContext* c) const
    {
        PL_OclFini(c);
        PL_Fini(c);
    }
};
using OclContextPtr = std::unique_ptr<PLContext, OclContextDeleter>;

// Builds a context for one of the depths the tests use, 8, 12 or 16; 12 and 16 each switch on
// their own format entry. The back end is not started here, that is StartOcl's part.
OclContextPtr MakeOclContext(int w, int h, unsigned depth, std::uint32_t order)
{
    ContextSpec s;
    s.width = w;
    s.height = h;
    s.order = order;
    s.wbMode = false; // RGB gains: the tests set them directly
    s.wide = depth > 8;
    if (depth == 12) s.formats[2] = 1;
    if (depth == 16) s.formats[4] = 1;
    // Ownership moves out of the helper's smart pointer so that OclContextDeleter runs at the end
    // and PL_OclFini comes before PL_Fini.
    return OclContextPtr(pltest::MakeContext(s).release());
}

bool StartOcl(PLContext* c, OclSurface& surface)
{
    // This copies the descriptor, not what it points to. A change made to the surface's record
    // before this call, such as a bad pitch, is therefore seen by PL_OclStart.
    std::memcpy(c->oclDescriptor, &surface.descriptor, sizeof c->oclDescriptor);
    return PL_OclStart(c);
}

// Samples cover the whole range of the depth, 0 to 4095 for 12 bits. The fixed seed gives the same
// mosaic on each run, so a failure can be repeated.
std::vector<std::uint16_t> OclRandomMosaic(int w, int h, unsigned depth, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, (1 << depth) - 1);
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * h);
    for (auto& s : v) s = static_cast<std::uint16_t>(d(rng));
    return v;
}

// CPU road of the context on a copy of the mosaic: bottom-up BGR rows of rw x rh.
std::vector<std::uint8_t> OclCpuImage(PLContext* c, const std::vector<std::uint16_t>& mosaic, const RECT* roi, int rw,
                                      int rh)
{
    // The output is sized for three bytes per pixel at both depths, so the context must be in a
    // byte BGR output mode when this is called.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(PL_Pitch8(rw, 3) * rh), 0);
    if (c->wide) {
        // The processing call takes a writable input pointer. Working on a copy keeps the caller's
        // mosaic intact for the device run that is compared with this one.
        std::vector<std::uint16_t> in(mosaic);
        PL_ProcessFrame16(c, in.data(), out.data(), nullptr, roi, 1);
    } else {
        std::vector<std::uint8_t> in(mosaic.begin(), mosaic.end());
        PL_ProcessFrame(c, in.data(), out.data(), nullptr, roi, 1);
    }
    return out;
}

// Uploads the mosaic into frame buffer 0 and runs it with the entry that suits the sample width.
// False covers a missing back end, a refused upload and a failed frame alike. The mosaic holds
// just the rectangle's samples; a null rectangle means the whole frame.
bool OclRunDevice(PLContext* c, const std::vector<std::uint16_t>& mosaic, const RECT* rect)
{
    OclPipeline* p = PL_OclPipelineOf(c);
    if (!p) return false;
    if (c->wide) {
        // The upload size is in bytes, hence twice the sample count for 16-bit samples.
        if (!p->UploadFrame(p->frameBuffers[0], mosaic.data(), mosaic.size() * 2)) return false;
        return PL_RunOclFrame16(c, p->frameBuffers[0], rect) == 1;
    }
    std::vector<std::uint8_t> bytes(mosaic.begin(), mosaic.end());
    if (!p->UploadFrame(p->frameBuffers[0], bytes.data(), bytes.size())) return false;
    return PL_RunOclFrame(c, p->frameBuffers[0], rect) == 1;
}

// OclSurface row r against CPU row rh - 1 - r; returns the number of differing pixels.
int OclCompareImages(const OclSurface& s, const std::vector<std::uint8_t>& cpu, int rw, int rh, std::string* first)
{
    return static_cast<int>(ocltest::CompareWithCpu(s.pixels.data(), s.record.rowPitch, cpu, rw, rh, first));
}

// One switch set of the comparison table, applied to a settings record of the context.
struct OclSwitchSet {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. Storage they hand to
    // the context must be global or static.
    void (*apply)(PLContext* c, PLSettings& s);
};

// The context keeps a raw pointer to the table, so the storage has to outlive the lambda that
// fills it.
std::vector<std::uint16_t> g_oclLinear;

const OclSwitchSet kOclSwitchSets[] = {
    {"none", [](PLContext*, PLSettings&) {}},
    {"wb gains unequal",
     [](PLContext*, PLSettings& s) {
         // Two gains share one word: 150 in the low 16 bits and 100 in the high 16 bits. With tint
         // at 200 the three gains differ, so swapped channels would show.
         s.temperature = 150 | (100 << 16);
         s.tint = 200;
     }},
    {"linear table",
     [](PLContext* c, PLSettings&) {
         const int n = c->SampleMax() + 1;
         g_oclLinear.assign(n, 0);
         if (c->wide) {
             // A square curve that keeps both ends: with n = 4096, 0 stays 0, 2048 becomes 1024
             // and 4095 stays 4095. At 12 bits the square fits an int.
             for (int v = 0; v < n; ++v) g_oclLinear[v] = static_cast<std::uint16_t>((v * v) / (n - 1));
             c->linearTable = g_oclLinear.data();
         } else {
             static std::uint8_t t8[256];
             // A falling curve, 255 at input 0 and 128 at input 255. It is far from the identity,
             // so a table that was not applied cannot go unnoticed.
             for (int v = 0; v < 256; ++v) t8[v] = static_cast<std::uint8_t>(255 - v / 2);
             c->linearTable = t8;
         }
         // Installing the pointer by hand bypasses whatever marks a change, so the flag is set
         // here to have the new table uploaded.
         c->linearTableDirty = 1;
     }},
    {"hue saturation matrix",
     [](PLContext* c, PLSettings& s) {
         s.hue = 30;
         s.saturation = 160;
         // Each group of three adds up to 1, for example 0.02 - 0.2 + 1.18, so equal red, green
         // and blue stay equal while colours shift.
         const double m[9] = {1.1, -0.05, -0.05, -0.1, 1.2, -0.1, 0.02, -0.2, 1.18};
         std::memcpy(c->colourMatrix, m, sizeof m);
         c->colourMatrixInstalled = 1;
     }},
    {"contrast gamma",
     [](PLContext*, PLSettings& s) {
         s.contrast = 20;
         s.gamma = 80;
     }},
    {"level range",
     [](PLContext*, PLSettings& s) {
         for (int i = 0; i < 4; ++i) {
             s.levelLow[i] = 16;
             s.levelHigh[i] = 235;
         }
     }},
    {"negative", [](PLContext*, PLSettings& s) { s.flags |= PLFLAG_NEGATIVE; }},
    {"mirror left-right", [](PLContext*, PLSettings& s) { s.mirror = 1; }},
    {"mirror top-bottom", [](PLContext*, PLSettings& s) { s.mirror = 2; }},
};

// Puts the context into a known state and adds one switch set, so the sets do not pile up when the
// table is walked on a single context.
void OclApplySwitchSet(PLContext* c, const OclSwitchSet& set)
{
    PLSettings s;
    PLContext::SetDefaultSettings(c, &s);
    s.stageBits = 0x3F;
    s.monochrome = 0;
    s.flags = 0; // no model curve, no unsharp mask, no rotation
    // The linear table and the matrix live in the context, not in the settings record. Default
    // settings do not clear them, so they are reset by hand, or the previous set would leak into
    // this one.
    c->linearTable = nullptr;
    c->colourMatrixInstalled = 0;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(c->colourMatrix, identity, sizeof identity);
    // The set runs after the resets, which would otherwise wipe it out, and before the record is
    // applied, or its settings would not reach the context.
    set.apply(c, s);
    if (c->wide)
        PL_ApplySettingsRecord16(c, &s);
    else
        PL_ApplySettingsRecord(c, &s);
}

// OclCounts of the context's float histogram h (luma, red, green, blue) for an area.
std::vector<long long> OclCounts(const float* h, double area)
{
    std::vector<long long> v(256);
    // The histogram holds shares of the area as floats. Multiplying back and rounding gives whole
    // pixels again: 7 pixels of 1200 are stored as about 0.005833, and 0.005833 x 1200 rounds to
    // 7.
    for (int k = 0; k < 256; ++k) v[k] = std::llround(h[k] * area);
    return v;
}

TEST_F(OclTest, EqualToCpuRoadAcrossDepthsOrdersRectanglesAndSwitches)
{
    const int W = 40, H = 30;
    // The corners cover the four combinations of even and odd left and top, so the colour pattern
    // starts at each of its phases. The sizes stay even, for example 36 x 28 for the second
    // rectangle.
    const RECT rects[] = {
        {0, 0, W, H}, {1, 0, W - 3, H - 2}, {0, 1, W - 4, H - 1}, {1, 1, W - 1, H - 5}, {2, 3, W - 2, H - 3}};
    // The counter runs on across tests, so only the difference from here is meaningful.
    const unsigned buildsBefore = PL_OclProgramBuildCount();
    for (unsigned depth : {8u, 12u})
        for (std::uint32_t order = 0; order < 4; ++order) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " order " + std::to_string(order));
            OclContextPtr c = MakeOclContext(W, H, depth, order);
            ASSERT_TRUE(c);
            OclSurface surface(W, H);
            ASSERT_TRUE(StartOcl(c.get(), surface));
            EXPECT_EQ(c->bandWorkerCount, 0u);
            for (const RECT& rect : rects) {
                const bool full = rect.left == 0 && rect.top == 0 && rect.right == W && rect.bottom == H;
                const int rw = rect.right - rect.left, rh = rect.bottom - rect.top;
                // The mosaic has the rectangle's size, not the sensor's. The seed varies with
                // order and corner: order 2 at corner (1, 1) gives 7 + 2 + 3 + 1 = 13.
                const auto mosaic = OclRandomMosaic(rw, rh, depth, 7 + order + rect.left * 3 + rect.top);
                for (const OclSwitchSet& set : kOclSwitchSets) {
                    SCOPED_TRACE(std::string(set.name) + " rect " + std::to_string(rect.left) + "," +
                                 std::to_string(rect.top));
                    OclApplySwitchSet(c.get(), set);
                    c->histogramRequest = 1;
                    // The CPU gets a null rectangle for the full frame while the device gets the
                    // explicit one. The first rectangle thus also checks that both ways of asking
                    // for everything agree.
                    const auto cpu = OclCpuImage(c.get(), mosaic, full ? nullptr : &rect, rw, rh);
                    float cpuHist[4][256];
                    // Both roads write their result into c->histogram, so the CPU's tables are
                    // saved before the device run replaces them. The request is set again for the
                    // same reason: each road needs its own.
                    std::memcpy(cpuHist, c->histogram, sizeof cpuHist);
                    c->histogramRequest = 1;
                    // Without the refill, pixels left by the previous switch set could pass for
                    // this one's output or be counted as writes outside the rectangle.
                    std::fill(surface.pixels.begin(), surface.pixels.end(), 0xCD);
                    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, &rect));
                    std::string where;
                    EXPECT_EQ(OclCompareImages(surface, cpu, rw, rh, &where), 0) << where;
                    // Nothing outside the frame's rectangle of the surface is written.
                    int outside = 0;
                    // Rows inside the rectangle are checked from the end of their pixels, rows
                    // below it from byte 0. For 36 x 28 on a 172-byte pitch that is bytes 144 to
                    // 171 of rows 0 to 27, and the whole of rows 28 and 29.
                    for (std::uint32_t r = 0; r < surface.record.height; ++r)
                        for (std::uint32_t b = r < std::uint32_t(rh) ? 4 * rw : 0; b < surface.record.rowPitch; ++b)
                            outside += surface.pixels[std::size_t{surface.record.rowPitch} * r + b] != 0xCD;
                    EXPECT_EQ(outside, 0);
                    // The CPU divides by the processed area, the device by the rectangle's.
                    const double cpuArea = double(W) * H, devArea = double(rw) * rh;
                    // The colour tables must agree pixel for pixel. Scaling each road by its own
                    // area makes that possible: 12 pixels are 12/1200 on the CPU and 12/1008 on
                    // the device for a 36 x 28 rectangle, and both turn back into 12.
                    for (int t = 1; t < 4; ++t)
                        EXPECT_EQ(OclCounts(cpuHist[t], cpuArea), OclCounts(c->histogram[t], devArea)) << "table " << t;
                    // Luma may round differently on the two roads, so running sums are compared
                    // instead of bins. A pixel that slips into the next bin changes the running
                    // sum by 1 at one place and then cancels out.
                    const auto cy = OclCounts(cpuHist[0], cpuArea), dy = OclCounts(c->histogram[0], devArea);
                    long long sc = 0, sd = 0, worst = 0;
                    for (int k = 0; k < 256; ++k) {
                        sc += cy[k];
                        sd += dy[k];
                        worst = std::max(worst, std::llabs(sc - sd));
                    }
                    // No pixel may be lost or counted twice on the device, whatever the rounding.
                    EXPECT_EQ(sd, static_cast<long long>(devArea));
                    // For 1008 pixels the limit is 5.04, so at most 5 pixels may be out of step at
                    // any grey level.
                    EXPECT_LE(double(worst), 0.005 * devArea);
                }
            }
        }
    // One program per context: frames, rectangles and setting changes build nothing.
    EXPECT_EQ(PL_OclProgramBuildCount() - buildsBefore, 8u);
}

// A smooth scene with a colour cast: red sites at 60 %, blue at 80 % of green.
std::vector<std::uint16_t> OclCastScene(int w, int h, std::uint32_t order, unsigned depth)
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(w) * h);
    const double top = (1 << depth) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The base runs from 35 % to just under 85 % of the range, so nothing clips and the
            // ratios hold up to truncation. At 8 bits the first pixel has base 89.25, which gives
            // 89 for green, 71 for blue and 53 for red.
            const double base = top * (0.35 + 0.3 * x / w + 0.2 * y / h);
            const int cls = BayerClassAt(static_cast<int>(order), x, y); // 0 blue, 1 green, 2 red
            const double f = cls == 2 ? 0.6 : (cls == 0 ? 0.8 : 1.0);
            v[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(base * f);
        }
    return v;
}

// A frame that took the CPU road lands in the surface as top-down RGBA whatever the output
// mode and row order: blue, green, red (or grey) samples, 16-bit ones narrowed to a byte by
// the depth; what does not fit the surface is left out and the rest of the surface untouched.
TEST_F(OclTest, CpuImageLandsInTheSurfaceInEveryOutputModeAndRowOrder)
{
    struct Case {
        unsigned depth;
        std::uint32_t outputMode;
        std::uint8_t topDown;
        int w, h;
    };
    // Seven images are smaller than the 8 x 4 surface and leave a border to check. The last, 11 x
    // 6, is larger both ways and has to be cut off.
    const Case cases[] = {{8, 0, 0, 5, 3},  {8, 0, 1, 5, 3},  {8, 2, 0, 5, 3},  {8, 3, 1, 5, 3},
                          {12, 1, 0, 5, 3}, {12, 4, 1, 5, 3}, {12, 0, 1, 5, 3}, {8, 0, 0, 11, 6}};
    const auto value = [](int x, int y, int ch) { return (7 * x + 29 * y + 5 * ch) % 256; };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.depth) + " bits, mode " + std::to_string(k.outputMode) + ", top-down " +
                     std::to_string(k.topDown) + ", " + std::to_string(k.w) + " x " + std::to_string(k.h));
        OclContextPtr c = MakeOclContext(8, 4, k.depth, 0);
        ASSERT_TRUE(c);
        c->outputMode = k.outputMode;
        // The pixel size has to follow the mode that was just set by hand, since the image below
        // is laid out from it.
        c->bytesPerPixel = PL_OutputBytesPerPixel(k.outputMode);
        c->topDown = k.topDown;
        const int bpp = c->bytesPerPixel;
        // A 12-bit context can still produce byte output, as the case with mode 0 does. Samples
        // are 16 bits wide only in modes 1 and 4.
        const bool wide = c->wide && (k.outputMode == 1 || k.outputMode == 4);
        // PL_Pitch16 counts in 16-bit samples, so it is doubled to get bytes.
        const std::size_t pitch = wide ? std::size_t(PL_Pitch16(k.w, bpp)) * 2 : std::size_t(PL_Pitch8(k.w, bpp));
        std::vector<std::uint8_t> image(pitch * k.h, 0);
        for (int y = 0; y < k.h; ++y) {
            // In a bottom-up image of 3 rows, picture row 0 is stored as row 2.
            std::uint8_t* row = image.data() + pitch * (k.topDown ? y : k.h - 1 - y);
            for (int x = 0; x < k.w; ++x)
                for (int ch = 0; ch < bpp; ++ch) {
                    const int v = value(x, y, ch);
                    if (wide) {
                        // The depth's low bits carry what the byte cannot.
                        const auto s = static_cast<std::uint16_t>(v << (k.depth - 8) | 5);
                        std::memcpy(row + 2 * std::size_t(x * bpp + ch), &s, 2);
                    } else {
                        row[x * bpp + ch] = static_cast<std::uint8_t>(v);
                    }
                }
        }
        OclSurface surface(8, 4);
        EXPECT_FALSE(PL_OclShowCpuImage(c.get(), image.data(), k.w, k.h)) << "no back end yet";
        ASSERT_TRUE(StartOcl(c.get(), surface));
        ASSERT_TRUE(PL_OclShowCpuImage(c.get(), image.data(), k.w, k.h));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const std::uint8_t* d = surface.pixels.data() + std::size_t{surface.record.rowPitch} * y + 4 * x;
                if (x >= k.w || y >= k.h) {
                    EXPECT_TRUE(d[0] == 0xCD && d[1] == 0xCD && d[2] == 0xCD && d[3] == 0xCD) << x << "," << y;
                    continue;
                }
                // The image stores blue first and the surface red first, so channels 0 and 2 trade
                // places. A one-byte pixel repeats its grey value in all three.
                const int r = bpp == 1 ? value(x, y, 0) : value(x, y, 2), g = bpp == 1 ? r : value(x, y, 1),
                          b = value(x, y, 0);
                EXPECT_EQ(d[0], r) << x << "," << y;
                EXPECT_EQ(d[1], g) << x << "," << y;
                EXPECT_EQ(d[2], b) << x << "," << y;
                EXPECT_EQ(d[3], 255);
            }
        // The surface's padding past its last column is never written.
        for (int y = 0; y < 4; ++y)
            for (std::uint32_t i = 32; i < surface.record.rowPitch; ++i)
                EXPECT_EQ(surface.pixels[std::size_t{surface.record.rowPitch} * y + i], 0xCD);
    }
}

TEST_F(OclTest, AwbOnePushOnDeviceMatchesCpuGainsAndCallsResultHook)
{
    const int W = 64, H = 48;
    for (unsigned depth : {8u, 12u}) {
        SCOPED_TRACE(depth);
        OclContextPtr cpu = MakeOclContext(W, H, depth, 1), dev = MakeOclContext(W, H, depth, 1);
        OclSurface surface(W, H);
        ASSERT_TRUE(StartOcl(dev.get(), surface));
        const auto scene = OclCastScene(W, H, 1, depth);
        int hookCalls = 0;
        // The hook is a plain function with a context pointer, so the counter travels as that
        // pointer and must outlive the frames run here.
        dev->whiteBalanceGainResultHook = {[](const std::int32_t*, void* ctx) { ++*static_cast<int*>(ctx); },
                                           &hookCalls};
        cpu->awbPending = 1;
        OclCpuImage(cpu.get(), scene, nullptr, W, H);
        dev->awbPending = 1;
        ASSERT_TRUE(OclRunDevice(dev.get(), scene, nullptr));
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(dev->awbPending.load(), 0);
        EXPECT_NE(cpu->wbGain[0], cpu->wbGain[1]); // the cast was measured at all
        // The two roads may differ by up to 1 % in each gain; a CPU gain of 300 allows 3 either
        // way.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(dev->wbGain[i], cpu->wbGain[i], 0.01 * cpu->wbGain[i]) << i;
        // The next frame carries the new gains on the device as on the CPU.
        const auto mosaic = OclRandomMosaic(W, H, depth, 3);
        const auto cpuImage = OclCpuImage(cpu.get(), mosaic, nullptr, W, H);
        // The next check wants identical images, which the 1 % tolerance would spoil. The device
        // context therefore takes over the CPU's exact gains, and its lookup table has to be
        // rebuilt because writing wbGain does not do that.
        dev->wbGain[0] = cpu->wbGain[0], dev->wbGain[1] = cpu->wbGain[1], dev->wbGain[2] = cpu->wbGain[2];
        if (depth > 8)
            dev->BuildWhiteBalanceLut16();
        else
            dev->BuildWhiteBalanceLut();
        ASSERT_TRUE(OclRunDevice(dev.get(), mosaic, nullptr));
        EXPECT_EQ(OclCompareImages(surface, cpuImage, W, H, nullptr), 0);
    }
}

TEST_F(OclTest, WhiteBalanceSumsIdenticalWithoutInt64Atomics)
{
    // Large enough that each 64-bit sum passes 2^32, so the 32-bit halves must carry.
    const int W = 1280, H = 1024;
    std::uint64_t sums[2][3] = {};
    for (int pass = 0; pass < 2; ++pass) {
        // The permission has to be set before StartOcl, because the build options are fixed when
        // the back end is created. Pass 0 uses the 64-bit atomics and pass 1 the 32-bit halves.
        PL_OclAllowInt64AtomicsForTesting(pass == 0);
        OclContextPtr c = MakeOclContext(W, H, 12, 2);
        OclSurface surface(W, H);
        ASSERT_TRUE(StartOcl(c.get(), surface));
        OclPipeline* p = PL_OclPipelineOf(c.get());
        EXPECT_EQ(std::string(p->options).find("INT64") != std::string::npos, pass == 0) << p->options;
        c->awbRect = {0, 0, W, H};
        c->awbPending = 1;
        std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(W) * H);
        // Samples lie between 3900 and 4089, below the 12-bit limit. With 1,310,720 pixels, a sum
        // that takes one value per pixel reaches at least 5,111,808,000, beyond 2^32 =
        // 4,294,967,296.
        for (std::size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<std::uint16_t>(3900 + i % 190);
        ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
        // The three 64-bit sums stand at the start of the statistics area. They are copied out now
        // because the context goes at the end of the pass.
        std::memcpy(sums[pass], p->statsArea.data(), sizeof sums[pass]);
    }
    EXPECT_GT(sums[0][1], std::uint64_t{1} << 32);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sums[0][i], sums[1][i]) << i;
}

TEST_F(OclTest, FrameWithoutStatisticsNeitherFillsNorReadsTheStatisticsBuffer)
{
    OclContextPtr c = MakeOclContext(32, 24, 8, 1);
    OclSurface surface(32, 24);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    // Wrapped after the start, so the counters see just what the frames do.
    g_ocl.clEnqueueFillBuffer = WrapFill;
    g_ocl.clEnqueueReadBuffer = WrapRead;
    const auto mosaic = OclRandomMosaic(32, 24, 8, 1);
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    EXPECT_EQ(g_wraps.fills, 0);
    EXPECT_EQ(g_wraps.statReads, 0);
    c->histogramRequest = 1;
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    EXPECT_EQ(g_wraps.fills, 1);
    EXPECT_EQ(g_wraps.statReads, 1);
}

TEST_F(OclTest, FailedRecordWriteReturnsBeforeTheKernel)
{
    OclContextPtr c = MakeOclContext(32, 24, 8, 1);
    OclSurface surface(32, 24);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    const auto mosaic = OclRandomMosaic(32, 24, 8, 2);
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    // The good frame before this filled the surface; the marker goes back in so that the final
    // check concerns the failed frame alone.
    std::fill(surface.pixels.begin(), surface.pixels.end(), 0xCD);
    g_ocl.clEnqueueWriteBuffer = WrapWrite;
    g_ocl.clEnqueueNDRangeKernel = WrapKernel;
    // Aiming at this one buffer lets the frame upload succeed, so the failure comes from the write
    // of the switch record inside the frame run.
    g_wraps.failWriteTo = p->switchBuffer;
    EXPECT_FALSE(OclRunDevice(c.get(), mosaic, nullptr));
    EXPECT_EQ(g_wraps.kernels, 0);
    EXPECT_EQ(surface.pixels, std::vector<std::uint8_t>(surface.pixels.size(), 0xCD));
}

TEST_F(OclTest, FailedKernelEnqueueLeavesSurfaceAndFinishesRecordWrite)
{
    OclContextPtr c = MakeOclContext(32, 24, 8, 1);
    OclSurface surface(32, 24);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    g_ocl.clEnqueueNDRangeKernel = WrapKernel;
    g_ocl.clFinish = WrapFinish;
    g_ocl.clEnqueueReadImage = WrapReadImage;
    g_wraps.failKernel = true;
    // RunFrame is called directly, without the frame entry that normally fills the record. The
    // words not named here stay zero. The array is on this stack frame, so a write still queued
    // when RunFrame returned could read dead memory.
    std::uint32_t record[OCL_SW_WORDS] = {0, 0, 32, 24};
    record[OCL_SW_HISTOGRAM] = 1;
    EXPECT_FALSE(p->RunFrame(p->frameBuffers[0], p->statsArea.data(), record));
    EXPECT_EQ(g_wraps.kernels, 1);
    EXPECT_EQ(g_wraps.finishes, 1); // the queue was done with the caller's record
    EXPECT_EQ(g_wraps.imageReads, 0);
    EXPECT_EQ(surface.pixels, std::vector<std::uint8_t>(surface.pixels.size(), 0xCD));
    // The stream goes on: the next frame runs.
    g_wraps.failKernel = false;
    // No mosaic was uploaded in this test; the result of the call matters here, not the picture.
    EXPECT_TRUE(p->RunFrame(p->frameBuffers[0], p->statsArea.data(), record));
}

TEST_F(OclTest, FailedFrameSkipsAwbAndHistogramsAndTheStreamGoesOn)
{
    const int W = 32, H = 24;
    OclContextPtr c = MakeOclContext(W, H, 8, 1);
    OclSurface surface(W, H);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    int histograms = 0;
    c->histogramHook = {
        [](const float*, const float*, const float*, const float*, void* ctx) { ++*static_cast<int*>(ctx); },
        &histograms};
    // The scene has a colour cast, so a white balance that ran despite the failure would move
    // these gains.
    const std::int32_t gains[3] = {c->wbGain[0], c->wbGain[1], c->wbGain[2]};
    const auto scene = OclCastScene(W, H, 1, 8);
    g_ocl.clEnqueueNDRangeKernel = WrapKernel;
    g_wraps.failKernel = true;
    c->awbPending = 1;
    c->histogramRequest = 1;
    EXPECT_FALSE(OclRunDevice(c.get(), scene, nullptr));
    EXPECT_EQ(c->awbPending.load(), 0); // consumed by the failed frame
    EXPECT_EQ(histograms, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->wbGain[i], gains[i]);
    g_wraps.failKernel = false;
    // The histogram is asked for again for the second frame, while the white balance stays off
    // because its request was used up.
    c->histogramRequest = 1;
    EXPECT_TRUE(OclRunDevice(c.get(), scene, nullptr));
    EXPECT_EQ(histograms, 1);
}

TEST_F(OclTest, FailedTableUploadStaysDirtyAndTheNextFrameUploadsIt)
{
    const int W = 32, H = 24;
    OclContextPtr c = MakeOclContext(W, H, 8, 1);
    OclSurface surface(W, H);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    const auto mosaic = OclRandomMosaic(W, H, 8, 4);
    // A good frame first uploads what a new context has pending, so the flag checked below stems
    // from the settings change alone.
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    PLSettings s = c->settings;
    s.contrast = 40;
    s.gamma = 70;
    PL_ApplySettingsRecord(c.get(), &s);
    ASSERT_EQ(c->toneCurveDirty, 1);
    g_ocl.clEnqueueWriteBuffer = WrapWrite;
    g_wraps.failWriteTo = p->tableBuffer;
    PL_OclUploadChangedTables(c.get());
    // The flag may be cleared only once the write has succeeded. Clearing it earlier would leave
    // the device on the old curve with nothing to trigger another upload.
    EXPECT_EQ(c->toneCurveDirty, 1);
    g_wraps.failWriteTo = nullptr;
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    EXPECT_EQ(c->toneCurveDirty, 0);
    // A cleared flag does not prove that the right bytes arrived. Equality with the CPU under the
    // new contrast and gamma does.
    EXPECT_EQ(OclCompareImages(surface, OclCpuImage(c.get(), mosaic, nullptr, W, H), W, H, nullptr), 0);
}

TEST_F(OclTest, BadSurfaceKeepsTheCpuRoad)
{
    struct Case {
        std::uint32_t w, h, format, pad;
    };
    // One fault at a time for a 32 x 24 context: another format, one column short, one row short.
    const Case cases[] = {{32, 24, 1, 0}, {31, 24, 0, 0}, {32, 23, 0, 0}};
    for (const Case& k : cases) {
        OclContextPtr c = MakeOclContext(32, 24, 8, 1);
        OclSurface surface(k.w, k.h, k.format, k.pad);
        EXPECT_FALSE(StartOcl(c.get(), surface));
        EXPECT_FALSE(c->oclMode);
        EXPECT_EQ(PL_OclPipelineOf(c.get()), nullptr);
    }
    // A pitch below 4 x width.
    OclContextPtr c = MakeOclContext(32, 24, 8, 1);
    OclSurface surface(32, 24);
    // 124 bytes cannot hold 32 pixels of 4 bytes, which need 128. StartOcl hands over a pointer to
    // this record, so changing it after construction is enough.
    surface.record.rowPitch = 4 * 32 - 4;
    EXPECT_FALSE(StartOcl(c.get(), surface));
}

TEST_F(OclTest, StartTwiceKeepsOneBackEndForTheCurrentDescriptor)
{
    OclContextPtr c = MakeOclContext(32, 24, 8, 1);
    OclSurface first(32, 24), second(32, 24);
    ASSERT_TRUE(StartOcl(c.get(), first));
    ASSERT_TRUE(StartOcl(c.get(), second));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->surfacePixels, second.pixels.data());
    std::fill(first.pixels.begin(), first.pixels.end(), 0xCD);
    ASSERT_TRUE(OclRunDevice(c.get(), OclRandomMosaic(32, 24, 8, 5), nullptr));
    EXPECT_EQ(first.pixels, std::vector<std::uint8_t>(first.pixels.size(), 0xCD));
    // The context's deleter calls PL_OclFini once more when the test ends, so this also exercises
    // a call with no back end left.
    PL_OclFini(c.get());
    EXPECT_EQ(PL_OclPipelineOf(c.get()), nullptr);
    EXPECT_FALSE(c->oclMode);
}

TEST_F(OclTest, FrameBufferOfAnotherBackEndIsRefused)
{
    OclContextPtr a = MakeOclContext(32, 24, 8, 1), b = MakeOclContext(32, 24, 8, 1);
    OclSurface sa(32, 24), sb(32, 24);
    ASSERT_TRUE(StartOcl(a.get(), sa));
    ASSERT_TRUE(StartOcl(b.get(), sb));
    // A genuine buffer, but one of b's. The frame entry has to recognise its own buffers and not
    // merely turn down null.
    cl_mem foreign = PL_OclPipelineOf(b.get())->frameBuffers[1];
    EXPECT_EQ(PL_RunOclFrame(a.get(), foreign, nullptr), 0);
    EXPECT_EQ(PL_RunOclFrame(a.get(), nullptr, nullptr), 0);
    EXPECT_EQ(sa.pixels, std::vector<std::uint8_t>(sa.pixels.size(), 0xCD));
    // The second frame buffer of the right back end is accepted, so the refusals above are due to
    // the buffer's owner.
    EXPECT_EQ(PL_RunOclFrame(a.get(), PL_OclPipelineOf(a.get())->frameBuffers[1], nullptr), 1);
}

// A back end over the real device with wrapped device answers and a build that always
// fails, so no program is compiled.
std::string OclOptionsWith(const char* version, const char* extensions, cl_uint vendor, bool* created)
{
    g_wraps.cVersion = version;
    g_wraps.extensions = extensions;
    g_wraps.vendor = vendor;
    g_ocl.clGetDeviceInfo = WrapDeviceInfo;
    g_ocl.clBuildProgram = WrapBuildFails;
    OclSurface surface(16, 16);
    OclPipeline p;
    p.surfaceRecord = &surface.record;
    p.surfacePixels = surface.pixels.data();
    p.width = p.height = 16;
    p.bitDepth = 8;
    p.mosaic = 0x42474752u;
    *created = p.Create();
    // The options are copied before Release and before p goes. They are already written when the
    // build fails, which is why a failing build is enough to examine them.
    std::string options = p.options;
    p.Release();
    // Create stopped part way, and Release must still leave these handles null.
    EXPECT_EQ(p.context, nullptr);
    EXPECT_EQ(p.queue, nullptr);
    EXPECT_EQ(p.image, nullptr);
    // Restored here and not just in TearDown, so the wrappers do not stay in place between two
    // calls in one test.
    g_ocl = g_wraps.real;
    return options;
}

TEST_F(OclTest, DeviceVersionStringsChooseDeviceAndStandard)
{
    bool created = true;
    // With version 1.1 creation stops before any options are written. The cases below fail as
    // well, at the wrapped build, so they are judged by their option strings and not by created.
    EXPECT_EQ(OclOptionsWith("OpenCL C 1.1 test", nullptr, 0, &created), "");
    EXPECT_FALSE(created);
    const std::string v2 = OclOptionsWith("OpenCL C 2.0 test", nullptr, 0, &created);
    EXPECT_NE(v2.find(" -cl-std=CL2.0"), std::string::npos) << v2;
    EXPECT_EQ(v2.find("CL3.0"), std::string::npos) << v2;
    const std::string v3 = OclOptionsWith("OpenCL C 3.0 test", nullptr, 0, &created);
    EXPECT_NE(v3.find(" -cl-std=CL3.0"), std::string::npos) << v3;
    EXPECT_EQ(v3.find("CL2.0"), std::string::npos) << v3;
    const std::string v12 = OclOptionsWith("OpenCL C 1.2 test", nullptr, 0, &created);
    EXPECT_EQ(v12.find("-cl-std"), std::string::npos) << v12;
}

TEST_F(OclTest, NvidiaVendorWithoutExtensionGetsInt64Define)
{
    bool created = true;
    const std::string nv = OclOptionsWith("OpenCL C 1.2", "cl_khr_fp64", 0x10DE, &created);
    // Both calls report the same version and an extension list without 64-bit atomics. Only the
    // vendor id differs, so the define can come from nothing else.
    EXPECT_NE(nv.find(" -DCL_KHR_INT64_BASE_ATOMICS"), std::string::npos) << nv;
    const std::string other = OclOptionsWith("OpenCL C 1.2", "cl_khr_fp64", 0x1002, &created);
    EXPECT_EQ(other.find("INT64"), std::string::npos) << other;
}

TEST_F(OclTest, Depth12SizesAndOptions)
{
    const int W = 36, H = 20;
    OclContextPtr c = MakeOclContext(W, H, 12, 1);
    OclSurface surface(W, H);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    // rfind with position 0 tests for a prefix, so further options may follow. T_MAX is 2^12 - 1 =
    // 4095.
    EXPECT_EQ(std::string(p->options).rfind("-DBIT_DEPTH=12 -DT_MAX=4095 -DBAYER_RGGB", 0), 0u) << p->options;
    // pocl offers a CPU device only: that one is chosen.
    cl_device_type type = 0;
    ASSERT_EQ(g_ocl.clGetDeviceInfo(p->device, CL_DEVICE_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_TRUE(type & CL_DEVICE_TYPE_CPU);
    // With the back end running no band workers start, even where the machine asks for them.
    c->bandFlag = 1;
    // Three workers are forced so that a count of 0 shows the back end holding them off, not a
    // machine with few cores. The override is taken back right after the call.
    PL_SetBandWorkerCountForTesting(3);
    PL_StartBandWorkers(c.get());
    PL_SetBandWorkerCountForTesting(-1);
    EXPECT_EQ(c->bandWorkerCount, 0u);
    // 221184 bytes are 54 for each of the 4096 sample values; the 8-bit layout has 45 for each of
    // 256.
    EXPECT_EQ(p->TableBufferBytes(), 221184u);
    // 16 bytes for each of 4096 sample values plus 40 more. The 16-bit case follows the same sum:
    // 65536 x 16 + 40 = 1048616.
    EXPECT_EQ(p->statsSize, 65576u);
    EXPECT_EQ(p->FrameBufferBytes(), 2u * W * H);
    for (cl_mem b : p->frameBuffers) {
        std::size_t size = 0;
        // clGetMemObjectInfo is outside the back end's table: ask the loader directly.
        ASSERT_EQ(clGetMemObjectInfo(b, CL_MEM_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
        EXPECT_EQ(size, 2u * W * H);
    }
    std::size_t tableSize = 0;
    ASSERT_EQ(clGetMemObjectInfo(p->tableBuffer, CL_MEM_SIZE, sizeof tableSize, &tableSize, nullptr), CL_SUCCESS);
    EXPECT_EQ(tableSize, 221184u);
    // Three samples more than a frame buffer holds are refused before any device work.
    std::vector<std::uint16_t> big(static_cast<std::size_t>(W) * H + 3);
    EXPECT_FALSE(p->UploadFrame(p->frameBuffers[1], big.data(), big.size() * 2));
    // One row more than the 20 of the frame, to be refused although the buffer is the back end's
    // own.
    const RECT tooTall = {0, 0, W, H + 1};
    EXPECT_EQ(PL_RunOclFrame16(c.get(), p->frameBuffers[1], &tooTall), 0);
}

TEST_F(OclTest, Depth8TableLayout)
{
    // The layout follows from the depth fields alone, so no device and no Create call are needed.
    OclPipeline p;
    p.bitDepth = 8;
    p.T_MAX = 255;
    // The tables lie end to end without gaps: each offset is the previous one plus its size, for
    // example 512 + 768 = 1280, and 2304 + 9216 gives the total of 11520.
    const std::size_t offsets[6] = {0, 256, 512, 1280, 1536, 2304};
    const std::size_t bytes[6] = {256, 256, 768, 256, 768, 9216};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(p.TableOffset(k), offsets[k]) << k;
        EXPECT_EQ(p.TableBytes(k), bytes[k]) << k;
    }
    EXPECT_EQ(p.TableBufferBytes(), 11520u);
}

// Every object and event the back end makes is released by the time the context goes.
TEST_F(OclTest, FiniReleasesEveryObjectAndEvent)
{
    // Counting starts before the first context exists; an object made earlier would be missing
    // from the balance. The inner block ends the context before the two totals are compared.
    ocltest::CountObjects(g_ocl);
    {
        OclContextPtr c = MakeOclContext(32, 24, 8, 3);
        OclSurface first(32, 24), second(32, 24);
        ASSERT_TRUE(StartOcl(c.get(), first));
        ASSERT_TRUE(StartOcl(c.get(), second)); // the first back end goes here
        const auto mosaic = OclRandomMosaic(32, 24, 8, 9);
        for (int i = 0; i < 3; ++i) {
            // Frame 0 runs without statistics, frame 1 with the histogram and frame 2 with white
            // balance, so the events of all three paths enter the count.
            c->histogramRequest = i & 1;
            c->awbPending = i == 2;
            ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
        }
        // A lower bound on the work done, since the equality below would also hold if nothing had
        // been counted.
        EXPECT_GT(ocltest::g_objects.made.load(), 2 * 12);
    }
    EXPECT_EQ(ocltest::g_objects.made.load(), ocltest::g_objects.released.load());
}

TEST_F(OclTest, Depth16StatisticsLiveInTheContextAndMatchTheCpu)
{
    const int W = 20, H = 16;
    OclContextPtr c = MakeOclContext(W, H, 16, 0);
    OclSurface surface(W, H);
    ASSERT_TRUE(StartOcl(c.get(), surface));
    OclPipeline* p = PL_OclPipelineOf(c.get());
    EXPECT_EQ(p->statsSize, 1048616u);
    EXPECT_EQ(p->statsArea.size(), 1048616u);
    const auto mosaic = OclRandomMosaic(W, H, 16, 11);
    c->histogramRequest = 1;
    const auto cpu = OclCpuImage(c.get(), mosaic, nullptr, W, H);
    float cpuHist[4][256];
    std::memcpy(cpuHist, c->histogram, sizeof cpuHist);
    c->histogramRequest = 1;
    ASSERT_TRUE(OclRunDevice(c.get(), mosaic, nullptr));
    EXPECT_EQ(OclCompareImages(surface, cpu, W, H, nullptr), 0);
    // Table 0, the luma one, is left out because the two roads may round it differently. Both
    // areas are the full frame here, so one factor serves both sides.
    for (int t = 1; t < 4; ++t) EXPECT_EQ(OclCounts(cpuHist[t], W * H), OclCounts(c->histogram[t], W * H)) << t;
}

// A plain TEST, because the fixture's SetUp insists on a runtime that loads.
TEST(OclRuntimeTest, MissingOrPartialRuntimeIsNotReadyAndALaterLoadIs)
{
    // Earlier tests may have loaded the runtime already, and the failing names below would then
    // not be tried.
    PL_OclResetForTesting();
    PL_OclSetLibraryNameForTesting("libOpenCL-not-here.so.1");
    EXPECT_FALSE(PL_InitOcl());
    EXPECT_FALSE(PL_OclReady());
    PL_OclSetLibraryNameForTesting(OCL_PARTIAL_RUNTIME);
    EXPECT_FALSE(PL_InitOcl());
    EXPECT_FALSE(PL_OclReady());
    // Creation refuses while not ready.
    OclSurface surface(16, 16);
    OclPipeline p;
    p.surfaceRecord = &surface.record;
    p.surfacePixels = surface.pixels.data();
    p.width = p.height = 16;
    EXPECT_FALSE(p.Create());
    // Null brings back the default library name. The load must now succeed, so the two failures
    // may not be remembered, and the second call checks that loading again is harmless.
    PL_OclSetLibraryNameForTesting(nullptr);
    EXPECT_TRUE(PL_InitOcl());
    EXPECT_TRUE(PL_InitOcl());
    EXPECT_TRUE(PL_OclReady());
}

} // namespace
