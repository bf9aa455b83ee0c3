/*
 * Runs raw camera frames through an OpenCL kernel and copies the finished RGBA picture into a
 * surface in the caller's memory. PL_OclStart builds one OclPipeline per context and registers it
 * in a map under g_oclPipelinesMutex; the frame and table functions look it up there. For a frame,
 * OclRunFrame freezes the settings and uploads changed tables under the settings lock, packs the
 * switches into a record, and lets RunFrame queue the work and read back pixels and statistics.
 * PL_OclNeedsCpuRoad tells when settings call for the CPU road, whose picture PL_OclShowCpuImage
 * writes to the same surface.
 */
#include "pipeline/OclPipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"
#include "pipeline/WhiteBalance.h"
#include "zarvix.h"

extern const unsigned char kOclKernelMasked[];
extern const std::size_t kOclKernelLength;
extern const unsigned char kOclKernelMask;

namespace {

// Read while a program is being built, so a change affects pipelines started afterwards and leaves
// running ones as they are.
std::atomic<bool> g_oclInt64Allowed{true};
// Counts build attempts: it goes up just before clBuildProgram, so a failed build is included.
std::atomic<unsigned> g_oclBuildCount{0};

// Reads a device string that is zero-terminated even if the driver adds no terminator: the buffer
// is cleared and its last byte is never offered. A string that does not fit makes the query fail
// instead of being cut short.
bool OclDeviceString(cl_device_id device, cl_device_info what, char* out, std::size_t size)
{
    std::memset(out, 0, size);
    return g_ocl.clGetDeviceInfo(device, what, size - 1, out, nullptr) == CL_SUCCESS;
}

// Accepts OpenCL C 1.2 and later: 1.1 fails both tests, 1.2 passes on the minor number, 2.0 and
// 3.0 on the major. A device whose version cannot be parsed is refused.
bool OclDevicePasses(cl_device_id device)
{
    unsigned major = 0, minor = 0;
    if (!OclDeviceCVersion(device, major, minor)) return false;
    return major >= 2 || minor >= 2;
}

// Picks the first device of the type, walking the platforms in order.
bool OclFindDevice(const cl_platform_id* platforms, cl_uint count, cl_device_type type, cl_platform_id& platform,
                   cl_device_id& device)
{
    for (cl_uint p = 0; p < count; ++p) {
        cl_device_id devices[128];
        cl_uint n = 0;
        // A platform with no device of this type reports an error here, which only means the next
        // platform is tried.
        if (g_ocl.clGetDeviceIDs(platforms[p], type, 128, devices, &n) != CL_SUCCESS) continue;
        // The call returns how many devices exist, which may be more than the array received.
        if (n > 128) n = 128;
        for (cl_uint d = 0; d < n; ++d)
            if (OclDevicePasses(devices[d])) {
                platform = platforms[p];
                device = devices[d];
                return true;
            }
    }
    return false;
}

// Clearing the handle makes a second release harmless, so OclPipeline::Release may run on a
// half-built or already released pipeline.
template <typename T> void OclReleaseOne(T& object, cl_int(CL_API_CALL* release)(T))
{
    if (object && release) release(object);
    object = nullptr;
}

// Guards the map below. OclRunFrame reaches it while holding the context's aeMutex, so code that
// holds this mutex must not take aeMutex, or the two orders could deadlock. It is not recursive:
// inside it, use the map directly and not PL_OclPipelineOf.
std::mutex g_oclPipelinesMutex;
// The map owns the pipelines through unique_ptr, so a pipeline keeps its address when other
// contexts come and go, and PL_OclPipelineOf can hand out a plain pointer.
std::unordered_map<const PLContext*, std::unique_ptr<OclPipeline>>& OclPipelines()
{
    static std::unordered_map<const PLContext*, std::unique_ptr<OclPipeline>> map;
    return map;
}

} // namespace

// Parses the form the OpenCL standard prescribes, so "OpenCL C 1.2 ..." gives 1 and 2. Both
// numbers must be read for the result to be true.
bool OclDeviceCVersion(cl_device_id device, unsigned& major, unsigned& minor)
{
    char text[129];
    if (!OclDeviceString(device, CL_DEVICE_OPENCL_C_VERSION, text, sizeof text)) return false;
    return std::sscanf(text, "OpenCL C %u.%u", &major, &minor) == 2;
}

// True when the device lists the 64-bit atomics extension or has vendor ID 0x10DE. The vendor test
// also decides when the extension list could not be read.
bool OclSupportsInt64Atomics(cl_device_id device)
{
    // One buffer per thread keeps 8 KiB off the stack without sharing it between threads.
    static thread_local char extensions[8193];
    if (OclDeviceString(device, CL_DEVICE_EXTENSIONS, extensions, sizeof extensions) &&
        std::strstr(extensions, "cl_khr_int64_base_atomics"))
        return true;
    cl_uint vendor = 0;
    return g_ocl.clGetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof vendor, &vendor, nullptr) == CL_SUCCESS &&
           vendor == 0x10DE;
}

void PL_OclAllowInt64AtomicsForTesting(bool allowed) { g_oclInt64Allowed.store(allowed); }
unsigned PL_OclProgramBuildCount() { return g_oclBuildCount.load(); }

// Gives the byte offset of a table within the one table buffer, in units of a full single-channel
// table. With one-byte entries and T_MAX 255 a unit is 256 bytes, so kind 2 starts at 512 and,
// being three units long, is followed by kind 3 at 1280. An unknown kind gives 0, which is also a
// real offset; UploadTable relies on TableBytes to refuse such a kind.
std::size_t OclPipeline::TableOffset(int kind) const
{
    static const std::size_t kUnits[6] = {0, 1, 2, 5, 6, 9};
    return kind >= 0 && kind <= 5 ? kUnits[kind] * EntryBytes() * (T_MAX + 1) : 0;
}

// These sizes must agree with the gaps in TableOffset, or one upload would overwrite its
// neighbour. The colour table is nine 32-bit tables, hence 36 bytes per level at either sample
// width. Zero marks an unknown kind.
std::size_t OclPipeline::TableBytes(int kind) const
{
    const std::size_t t1 = T_MAX + 1;
    switch (kind) {
    case OCL_TABLE_WB:
    case OCL_TABLE_LEVEL:
        return 3 * EntryBytes() * t1;
    case OCL_TABLE_COLOUR:
        return 36 * t1;
    case OCL_TABLE_UNUSED:
    case OCL_TABLE_LINEAR:
    case OCL_TABLE_TONE:
        return EntryBytes() * t1;
    default:
        return 0;
    }
}

// Checks the surface, picks a device and builds everything on it. The surface pointers, bitDepth,
// width, height and mosaic must be set beforehand. On failure the objects made so far stay in the
// members, and the caller has to call Release, as PL_OclStart does.
bool OclPipeline::Create()
{
    if (!PL_OclReady()) return false;
    // The surface stands where the Direct3D texture stood: only 8-bit RGBA of at least the
    // frame's size is accepted.
    const auto* surface = static_cast<const ZarvixSurface*>(surfaceRecord);
    if (!surface || !surfacePixels || surface->format != 0 || surface->width < width || surface->height < height ||
        surface->rowPitch < 4ull * surface->width || width == 0 || height == 0)
        return false;
    // The size and pitch are copied, so later frames work from the values checked here and do not
    // read the surface record again.
    surfaceWidth = surface->width;
    surfaceHeight = surface->height;
    surfacePitch = surface->rowPitch;

    cl_platform_id platforms[128];
    cl_uint count = 0;
    if (g_ocl.clGetPlatformIDs(128, platforms, &count) != CL_SUCCESS || count == 0) return false;
    if (count > 128) count = 128;
    // A GPU on any platform wins over a CPU on an earlier one, because the CPU search starts only
    // after every platform was tried for a GPU.
    if (!OclFindDevice(platforms, count, CL_DEVICE_TYPE_GPU, platform, device) &&
        !OclFindDevice(platforms, count, CL_DEVICE_TYPE_CPU, platform, device))
        return false;
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                                0};
    cl_int err = CL_SUCCESS;
    cl_context ctx = g_ocl.clCreateContext(properties, 1, &device, nullptr, nullptr, &err);
    if (!ctx || err != CL_SUCCESS) return false;
    return BuildProgram(ctx);
}

bool OclPipeline::BuildProgram(cl_context ctx)
{
    // Stored before anything can fail, so that Release frees the context after an early return.
    context = ctx;
    cl_int err = CL_SUCCESS;
    // No properties means an in-order queue: commands run in the order they were queued.
    queue = g_ocl.clCreateCommandQueue(context, device, 0, &err);
    if (!queue || err != CL_SUCCESS) return false;

    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = surfaceWidth;
    desc.image_height = surfaceHeight;
    // Write-only describes the kernel's access; the host still reads the image back in RunFrame.
    image = g_ocl.clCreateImage(context, CL_MEM_WRITE_ONLY, &format, &desc, nullptr, &err);
    if (!image || err != CL_SUCCESS) return false;
    // RunFrame copies the image straight into the surface's four-byte pixels, so any other layout
    // has to be refused.
    cl_image_format got{};
    if (g_ocl.clGetImageInfo(image, CL_IMAGE_FORMAT, sizeof got, &got, nullptr) != CL_SUCCESS ||
        got.image_channel_order != CL_RGBA || got.image_channel_data_type != CL_UNORM_INT8)
        return false;

    // The highest sample value, which is also the last table index: 12 bits give 65535 >> 4 =
    // 4095. Depths up to 8 share 255 and depths above 16 are treated as 16.
    T_MAX = bitDepth <= 8 ? 255u : (65535u >> (16 - (bitDepth > 16 ? 16 : bitDepth)));
    tableBuffer = g_ocl.clCreateBuffer(context, CL_MEM_READ_ONLY, TableBufferBytes(), nullptr, &err);
    if (!tableBuffer || err != CL_SUCCESS) return false;
    // Four histograms of T_MAX + 1 32-bit counters take 16 * T_MAX + 16 bytes, which leaves 40
    // more; the first 24 bytes of the area hold the three 64-bit white-balance sums. For T_MAX 255
    // the total is 4136.
    statsSize = 16 * T_MAX + 56;
    statsBuffer = g_ocl.clCreateBuffer(context, CL_MEM_READ_WRITE, statsSize, nullptr, &err);
    if (!statsBuffer || err != CL_SUCCESS) return false;
    // The host copy has the same size because RunFrame reads the whole statistics buffer into it.
    statsArea.assign(statsSize, 0);
    switchBuffer = g_ocl.clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_HOST_WRITE_ONLY,
                                        OCL_SW_WORDS * sizeof(std::uint32_t), nullptr, &err);
    if (!switchBuffer || err != CL_SUCCESS) return false;
    for (auto& b : frameBuffers) {
        b = g_ocl.clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_HOST_WRITE_ONLY, FrameBufferBytes(), nullptr, &err);
        if (!b || err != CL_SUCCESS) return false;
    }

    // The extra byte stays zero: no length is passed to clCreateProgramWithSource, so it reads up
    // to the terminator.
    std::vector<char> text(kOclKernelLength + 1, 0);
    for (std::size_t i = 0; i < kOclKernelLength; ++i)
        text[i] = static_cast<char>(kOclKernelMasked[i] ^ kOclKernelMask);
    const char* source = text.data();
    program = g_ocl.clCreateProgramWithSource(context, 1, &source, nullptr, &err);
    if (!program || err != CL_SUCCESS) return false;

    // Clearing the whole array keeps the options terminated, since append copies no terminator of
    // its own.
    std::memset(options, 0, sizeof options);
    std::size_t used =
        static_cast<std::size_t>(std::snprintf(options, sizeof options, "-DBIT_DEPTH=%u -DT_MAX=%u", bitDepth, T_MAX));
    // Adds an option only if it fits whole with a zero after it; one that does not fit is left
    // out, never cut in the middle.
    const auto append = [this, &used](const char* s) {
        const std::size_t n = std::strlen(s);
        if (used + n < sizeof options) {
            std::memcpy(options + used, s, n);
            used += n;
        }
    };
    unsigned major = 1, minor = 2;
    OclDeviceCVersion(device, major, minor);
    // A 3.0 device need not accept CL2.0, so each major gets its own standard.
    if (major == 2) append(" -cl-std=CL2.0");
    if (major >= 3) append(" -cl-std=CL3.0");
    // The codes are four characters with the first in the lowest byte: 0x47524247 holds 47 42 52
    // 47, which reads "GBRG". The default covers GRBG and every unknown code.
    switch (mosaic) {
    case 0x47524247u: // "GBRG"
        append(" -DBAYER_GBRG");
        break;
    case 0x42474752u: // "RGGB"
        append(" -DBAYER_RGGB");
        break;
    case 0x52474742u: // "BGGR"
        append(" -DBAYER_BGGR");
        break;
    default:
        append(" -DBAYER_GRBG");
        break;
    }
    if (g_oclInt64Allowed.load() && OclSupportsInt64Atomics(device)) append(" -DCL_KHR_INT64_BASE_ATOMICS");

    g_oclBuildCount.fetch_add(1);
    if (g_ocl.clBuildProgram(program, 1, &device, options, nullptr, nullptr) != CL_SUCCESS) return false;
    kernel = g_ocl.clCreateKernel(program, "ocl_pipeline", &err);
    if (!kernel || err != CL_SUCCESS) return false;
    // These three buffers stay the same for the pipeline's life, so they are bound once. RunFrame
    // binds arguments 0 and 3, the frame and the image, for each run.
    return g_ocl.clSetKernelArg(kernel, 1, sizeof(cl_mem), &switchBuffer) == CL_SUCCESS &&
           g_ocl.clSetKernelArg(kernel, 2, sizeof(cl_mem), &tableBuffer) == CL_SUCCESS &&
           g_ocl.clSetKernelArg(kernel, 4, sizeof(cl_mem), &statsBuffer) == CL_SUCCESS;
}

// The write is blocking, so the caller may reuse or free data on return. data must hold
// TableBytes(kind) bytes in the pipeline's entry width.
cl_int OclPipeline::UploadTable(const void* data, int kind)
{
    const std::size_t bytes = TableBytes(kind);
    if (!queue || !tableBuffer || !data || bytes == 0) return CL_INVALID_VALUE;
    return g_ocl.clEnqueueWriteBuffer(queue, tableBuffer, CL_TRUE, TableOffset(kind), bytes, data, 0, nullptr, nullptr);
}

// Runs the kernel over one rectangle. Words 0 to 3 of the record are left, top, right and bottom;
// statistics needs statsSize bytes when the histogram or white-balance switch is set. False can
// also come after the statistics were read, if only the picture copy failed.
bool OclPipeline::RunFrame(cl_mem frame, void* statistics, const std::uint32_t record[OCL_SW_WORDS])
{
    if (!queue || !kernel || !record) return false;
    // Concurrent runs would mix their kernel arguments, switch record, statistics and image, all
    // of which exist once per pipeline.
    std::lock_guard lock(runMutex);
    cl_event events[3];
    cl_uint eventCount = 0;
    bool result = false, writeQueued = false, finished = false;
    const bool wantStats = record[OCL_SW_HISTOGRAM] == 1 || record[OCL_SW_AWB] == 1;
    // If right is below left, the unsigned difference wraps to a huge number (10 - 20 gives
    // 4294967286), and the size test before the kernel start turns it away.
    const std::size_t rw = record[2] - record[0], rh = record[3] - record[1];
    do {
        if (g_ocl.clEnqueueWriteBuffer(queue, switchBuffer, CL_FALSE, 0, OCL_SW_WORDS * sizeof(std::uint32_t), record,
                                       0, nullptr, &events[eventCount]) != CL_SUCCESS)
            break;
        ++eventCount;
        writeQueued = true;
        // Clears the counts of the previous frame. Without this switch the buffer keeps its old
        // content, which is then not read either.
        if (wantStats) {
            const cl_uchar zero = 0;
            if (g_ocl.clEnqueueFillBuffer(queue, statsBuffer, &zero, 1, 0, statsSize, 0, nullptr,
                                          &events[eventCount]) != CL_SUCCESS)
                break;
            ++eventCount;
        }
        // Acquiring the surface needs nothing: the image belongs to this back end.
        if (g_ocl.clSetKernelArg(kernel, 0, sizeof(cl_mem), &frame) != CL_SUCCESS ||
            g_ocl.clSetKernelArg(kernel, 3, sizeof(cl_mem), &image) != CL_SUCCESS)
            break;
        const std::size_t global[2] = {rw, rh};
        if (rw == 0 || rh == 0 || rw > surfaceWidth || rh > surfaceHeight ||
            g_ocl.clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, eventCount, events, nullptr) !=
                CL_SUCCESS)
            break;
        // Waiting here ends the use of the record and completes the results before they are read.
        finished = g_ocl.clFinish(queue) == CL_SUCCESS;
        if (!finished) break;
        if (wantStats && (!statistics || g_ocl.clEnqueueReadBuffer(queue, statsBuffer, CL_TRUE, 0, statsSize,
                                                                   statistics, 0, nullptr, nullptr) != CL_SUCCESS))
            break;
        // Releasing the surface: the written rectangle goes into the caller's memory.
        const std::size_t origin[3] = {0, 0, 0}, region[3] = {rw, rh, 1};
        // The rectangle always lands in the surface's top left corner, whatever its position in
        // the frame; pixels outside rw x rh keep what they had.
        result = g_ocl.clEnqueueReadImage(queue, image, CL_TRUE, origin, region, surfacePitch, 0, surfacePixels, 0,
                                          nullptr, nullptr) == CL_SUCCESS;
    } while (false);
    // The record lives on the caller's stack: the queue must be done with it before return.
    if (writeQueued && !finished) g_ocl.clFinish(queue);
    for (cl_uint i = 0; i < eventCount; ++i) g_ocl.clReleaseEvent(events[i]);
    return result;
}

// Blocking, so the host memory is free again on return. A frame larger than the buffer is refused,
// not cut.
bool OclPipeline::UploadFrame(cl_mem buffer, const void* host, std::size_t bytes)
{
    if (!queue || !buffer || !host || bytes == 0 || bytes > FrameBufferBytes()) return false;
    return g_ocl.clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, bytes, host, 0, nullptr, nullptr) == CL_SUCCESS;
}

// Frees what exists and skips the rest, so it serves a pipeline whose Create stopped at any point.
// The context goes last, after the objects made from it.
void OclPipeline::Release()
{
    if (!PL_OclReady()) return;
    OclReleaseOne(switchBuffer, g_ocl.clReleaseMemObject);
    OclReleaseOne(tableBuffer, g_ocl.clReleaseMemObject);
    OclReleaseOne(statsBuffer, g_ocl.clReleaseMemObject);
    OclReleaseOne(image, g_ocl.clReleaseMemObject);
    OclReleaseOne(kernel, g_ocl.clReleaseKernel);
    OclReleaseOne(program, g_ocl.clReleaseProgram);
    OclReleaseOne(queue, g_ocl.clReleaseCommandQueue);
    for (auto& b : frameBuffers) OclReleaseOne(b, g_ocl.clReleaseMemObject);
    OclReleaseOne(context, g_ocl.clReleaseContext);
}

// ---- The road of a context ----

namespace {

// Must return the codes that BuildProgram switches on; every order other than 0 to 2 counts as
// GRBG.
std::uint32_t OclMosaicOf(std::uint32_t order)
{
    switch (order) {
    case 0:
        return 0x47524247u; // "GBRG"
    case 1:
        return 0x42474752u; // "RGGB"
    case 2:
        return 0x52474742u; // "BGGR"
    default:
        return 0x47425247u; // "GRBG"
    }
}

// The caller must hold g_oclPipelinesMutex. A context without a pipeline is left alone, which lets
// PL_OclStart call this unconditionally.
void OclFiniLocked(const PLContext* context)
{
    auto& map = OclPipelines();
    auto it = map.find(context);
    if (it == map.end()) return;
    it->second->Release();
    map.erase(it);
}

// The neutral range is 0 to 255 in all four entries; a single entry that differs switches the
// level stage on.
bool OclLevelRangeActive(const PLSettings& s)
{
    for (int i = 0; i < 4; ++i)
        if (s.levelLow[i] != 0 || s.levelHigh[i] != 255) return true;
    return false;
}

template <typename T> void OclIdentity(T* out, std::size_t n)
{
    for (std::size_t v = 0; v < n; ++v) out[v] = static_cast<T>(v);
}

// Uploads `kind` from data; the flag is cleared only when the device took it.
void OclUpload(OclPipeline& p, const void* data, int kind, std::uint8_t& dirty)
{
    if (p.UploadTable(data, kind) == CL_SUCCESS) dirty = 0;
}

// Sends the tables that changed since the last successful upload. A table goes out when its dirty
// flag is set or when the recorded state in p.uploaded no longer matches, for instance because a
// stage was switched off. Flag and state are updated together and only on success, so a failed
// upload is tried again with the next frame. T must match the context's sample width.
template <typename T> void OclUploadTables(PLContext* c, OclPipeline& p)
{
    const std::size_t t1 = p.T_MAX + 1;
    OclPipeline::Uploaded& st = p.uploaded;
    const PLSettings& s = c->settings;
    const bool isp = c->onCameraIsp != 0;
    // Large enough for the three-channel tables; the tone table uses the first third.
    std::vector<T> buffer(3 * t1);
    // The constexpr branch is needed because the 8-bit and 16-bit tables have different types, and
    // only the matching one converts to const T*.
    const auto table = [c](int which, int index) -> const T* {
        if constexpr (sizeof(T) == 1) {
            switch (which) {
            case 0:
                return c->wbLut8[index];
            case 1:
                return c->toneCurve8;
            default:
                return c->levelLut8[index];
            }
        } else {
            switch (which) {
            case 0:
                return c->wbLut16[index].data();
            case 1:
                return c->toneCurve16.data();
            default:
                return c->levelLut16[index].data();
            }
        }
    };

    // Comparing the pointer catches a different table installed without the flag. With no table
    // nothing is sent, and OclRunFrame turns the stage off in the record.
    if (c->linearTable && (c->linearTableDirty || st.linear != c->linearTable)) {
        std::uint8_t dirty = 1;
        OclUpload(p, c->linearTable, OCL_TABLE_LINEAR, dirty);
        if (!dirty) {
            c->linearTableDirty = 0;
            st.linear = c->linearTable;
        }
    }
    // The host skips the tone and colour stages when their settings are neutral and the WB
    // tables while they are inactive; the device always runs them, so it gets identities then.
    const int toneActive = !isp && (s.contrast != 0 || s.gamma != 100 || s.brightness != 0);
    if (c->toneCurveDirty || st.toneActive != toneActive) {
        if (toneActive)
            std::memcpy(buffer.data(), table(1, 0), t1 * sizeof(T));
        else
            OclIdentity(buffer.data(), t1);
        std::uint8_t dirty = 1;
        OclUpload(p, buffer.data(), OCL_TABLE_TONE, dirty);
        if (!dirty) {
            c->toneCurveDirty = 0;
            st.toneActive = toneActive;
        }
    }
    const int matrixActive = !isp && (c->colourMatrixInstalled || s.hue != 0 || s.saturation != 128);
    if (c->colourTablesDirty || st.matrixActive != matrixActive) {
        std::vector<std::int32_t> ct(9 * t1, 0);
        for (int i = 0; i < 9; ++i)
            for (std::size_t v = 0; v < t1; ++v) {
                // Products are fixed point with 14 fraction bits. The neutral matrix has v << 14
                // in tables 0, 4 and 8, the diagonal, and zero elsewhere; level 255 becomes
                // 4177920, and even 65535 << 14 still fits a signed 32-bit entry. Levels beyond
                // the end of a host table become 0.
                if (matrixActive)
                    ct[i * t1 + v] =
                        v < c->colourTables[i].size() ? static_cast<std::int32_t>(c->colourTables[i][v]) : 0;
                else
                    ct[i * t1 + v] = i % 4 == 0 ? static_cast<std::int32_t>(v << 14) : 0;
            }
        std::uint8_t dirty = 1;
        OclUpload(p, ct.data(), OCL_TABLE_COLOUR, dirty);
        if (!dirty) {
            c->colourTablesDirty = 0;
            st.matrixActive = matrixActive;
        }
    }
    // No identity is needed here, because the record has a switch that bypasses the level stage.
    // The host's table 0 is not sent; tables 1 to 3 become the device's three channels.
    if (c->levelRangeDirty) {
        for (int ch = 0; ch < 3; ++ch) std::memcpy(buffer.data() + ch * t1, table(2, ch + 1), t1 * sizeof(T));
        OclUpload(p, buffer.data(), OCL_TABLE_LEVEL, c->levelRangeDirty);
    }
    const int wbActive = !isp && c->wbLutActive;
    if (c->wbLutDirty || st.wbActive != wbActive) {
        for (int ch = 0; ch < 3; ++ch) {
            if (wbActive)
                std::memcpy(buffer.data() + ch * t1, table(0, ch), t1 * sizeof(T));
            else
                OclIdentity(buffer.data() + ch * t1, t1);
        }
        std::uint8_t dirty = 1;
        OclUpload(p, buffer.data(), OCL_TABLE_WB, dirty);
        if (!dirty) {
            c->wbLutDirty = 0;
            st.wbActive = wbActive;
        }
    }
}

// Processes one frame for both sample widths and delivers its white-balance and histogram results.
// Returns 1 when the picture was written and 0 when the frame was refused or the device failed.
int OclRunFrame(PLContext* c, cl_mem frame, const RECT* rect)
{
    OclPipeline* p = PL_OclPipelineOf(c);
    if (!p) return 0;
    // Only this back end's own frame buffers: a buffer of a released back end or of another
    // context would take the runtime down.
    if (!frame || std::find(std::begin(p->frameBuffers), std::end(p->frameBuffers), frame) == std::end(p->frameBuffers))
        return 0;
    const RECT full = {0, 0, c->frameWidth, c->frameHeight};
    const RECT r = rect ? *rect : full;
    // Widened before subtracting, so extreme rectangle coordinates cannot overflow.
    const long long rw = static_cast<long long>(r.right) - r.left, rh = static_cast<long long>(r.bottom) - r.top;
    // The transferred window must fit the frame buffer and the surface.
    if (r.left < 0 || r.top < 0 || rw <= 0 || rh <= 0 || rw > p->surfaceWidth || rh > p->surfaceHeight ||
        static_cast<unsigned long long>(rw * rh) * p->EntryBytes() > p->FrameBufferBytes())
        return 0;

    // The frame's switches and the tables on the device come from one instant of the
    // settings: a setter writes both under the settings lock, and so the histogram request
    // and the hooks.
    PLHook<PLHistogramHook> histogramHook;
    PLHook<PLRawHistogramHook> rawHistogramHook;
    {
        std::lock_guard settingsLock(c->aeMutex);
        // The mark survives a frame that fails later on, so the histogram is then taken from the
        // next one that succeeds.
        c->histogramThisFrame = (c->histogramThisFrame || c->histogramRequest != 0) ? 1 : 0;
        // Bit 0 asks for a single histogram and is used up here. Any other bit stays and asks
        // again on each frame: 3 becomes 2, which still requests the next one.
        c->histogramRequest &= ~1;
        // The hooks are copied so that they can be called after the lock is gone.
        histogramHook = c->histogramHook;
        rawHistogramHook = c->rawHistogramHook;
        c->CopyFrameSettings();
        PL_OclUploadChangedTables(c);
    }
    const PLSettings& s = c->frameSettings;
    std::uint32_t record[OCL_SW_WORDS] = {};
    record[0] = static_cast<std::uint32_t>(r.left);
    record[1] = static_cast<std::uint32_t>(r.top);
    record[2] = static_cast<std::uint32_t>(r.right);
    record[3] = static_cast<std::uint32_t>(r.bottom);
    record[OCL_SW_LINEAR] = c->linearTable && (s.stageBits & 0x04) ? 1 : 0;
    record[OCL_SW_NEGATIVE] = (s.flags & PLFLAG_NEGATIVE) ? 1 : 0;
    record[OCL_SW_HISTOGRAM] = rawHistogramHook.fn || c->histogramThisFrame ? 1 : 0;
    record[OCL_SW_LEVEL] = OclLevelRangeActive(s) ? 1 : 0;
    record[OCL_SW_MIRROR_LR] = (s.mirror & 1) ? 1 : 0;
    record[OCL_SW_MIRROR_TB] = (s.mirror & 2) ? 1 : 0;
    std::uint64_t awbArea = 0;
    // exchange reads and clears in one step, so two frames cannot both take the same request.
    if (c->awbPending.exchange(0)) {
        // The window the host measurement would use; it counts picture rows of a bottom-up
        // frame, the kernel raw rows.
        PLMeasureWindow w;
        if (c->colour && PL_PrepareMeasureWindow(*c, c->Window(c->awbRect), &r, 1, true, w)) {
            record[OCL_SW_AWB] = 1;
            record[OCL_SW_AWB_WINDOW + 0] = static_cast<std::uint32_t>(w.left);
            // Rows are mirrored, so the window's bottom gives the first raw row: with height 1000,
            // top 200 and bottom 500, the kernel gets rows 500 to 800. The area is the same either
            // way.
            record[OCL_SW_AWB_WINDOW + 1] = static_cast<std::uint32_t>(w.height - w.bottom);
            record[OCL_SW_AWB_WINDOW + 2] = static_cast<std::uint32_t>(w.right);
            record[OCL_SW_AWB_WINDOW + 3] = static_cast<std::uint32_t>(w.height - w.top);
            awbArea = static_cast<std::uint64_t>(w.right - w.left) * static_cast<std::uint64_t>(w.bottom - w.top);
        }
    }

    if (!p->RunFrame(frame, p->statsArea.data(), record)) return 0;

    // The sums stand at the very start of the statistics. Every channel is given the same count,
    // the area of the window in pixels.
    if (record[OCL_SW_AWB]) {
        std::uint64_t sums[3];
        std::memcpy(sums, p->statsArea.data(), sizeof sums);
        const auto n = static_cast<std::uint32_t>(awbArea);
        c->ReportWhiteBalance(
            c->wide ? c->SetWhiteBalanceResult16(static_cast<double>(sums[0]), static_cast<double>(sums[1]),
                                                 static_cast<double>(sums[2]), n, n, n)
                    : c->SetWhiteBalanceResult(static_cast<double>(sums[0]), static_cast<double>(sums[1]),
                                               static_cast<double>(sums[2]), n, n, n));
    }
    if (!record[OCL_SW_HISTOGRAM]) return 1;
    const auto* counts = reinterpret_cast<const std::uint32_t*>(p->statsArea.data() + kOclHistogramOffset);
    if (c->histogramThisFrame) {
        PL_OclConvertDeviceHistogram(c, static_cast<std::uint64_t>(rw * rh), counts);
        c->histogramThisFrame = 0;
        if (histogramHook.fn)
            histogramHook.fn(c->histogram[0], c->histogram[1], c->histogram[2], c->histogram[3], histogramHook.context);
    }
    // The counts lie in the pipeline's statistics area, which the next frame with statistics
    // overwrites, so a hook that needs them longer must copy them.
    if (rawHistogramHook.fn) rawHistogramHook.fn(counts, c->sampleBits, rawHistogramHook.context);
    return 1;
}

} // namespace

// Builds a pipeline from the context's descriptor and replaces an older one. The lock is held for
// the whole build, so lookups for other contexts wait meanwhile. After a failure the context has
// no pipeline and oclMode is false.
bool PL_OclStart(PLContext* c)
{
    if (!c) return false;
    std::lock_guard lock(g_oclPipelinesMutex);
    // A context started twice keeps one back end: the one of the current descriptor.
    OclFiniLocked(c);
    c->oclMode = false;
    static const std::uint8_t kZero[8] = {};
    // Eight zero bytes where the surface record pointer belongs mean that no surface was given.
    if (std::memcmp(c->oclDescriptor, kZero, 8) == 0) return false;
    auto p = std::make_unique<OclPipeline>();
    std::memcpy(&p->surfaceRecord, c->oclDescriptor, sizeof(void*));
    std::memcpy(&p->surfacePixels, c->oclDescriptor + 8, sizeof(void*));
    p->bitDepth = c->sampleBits;
    // A negative size becomes 0, which Create refuses, instead of wrapping to a huge unsigned
    // number.
    p->width = static_cast<std::uint32_t>(c->frameWidth > 0 ? c->frameWidth : 0);
    p->height = static_cast<std::uint32_t>(c->frameHeight > 0 ? c->frameHeight : 0);
    p->mosaic = OclMosaicOf(c->bayerOrder);
    if (!p->Create()) {
        p->Release();
        return false;
    }
    {
        PLTableWrite tables(*c);
        c->oclMode = true;
        // Every table goes to the device with the first frame.
        c->toneCurveDirty = c->colourTablesDirty = c->levelRangeDirty = c->wbLutDirty = c->linearTableDirty = 1;
    }
    OclPipelines()[c] = std::move(p);
    return true;
}

// May be called for a context that was never started, or twice.
void PL_OclFini(PLContext* c)
{
    if (!c) return;
    std::lock_guard lock(g_oclPipelinesMutex);
    OclFiniLocked(c);
    c->oclMode = false;
}

// The lock covers the lookup only. The pointer is valid until PL_OclStart or PL_OclFini is called
// for the same context, so no frame may still be running then.
OclPipeline* PL_OclPipelineOf(const PLContext* c)
{
    if (!c) return nullptr;
    std::lock_guard lock(g_oclPipelinesMutex);
    auto& map = OclPipelines();
    auto it = map.find(c);
    return it == map.end() ? nullptr : it->second.get();
}

// OclRunFrame calls this with aeMutex held, right after CopyFrameSettings, so that the tables and
// the frame's switches agree.
void PL_OclUploadChangedTables(PLContext* c)
{
    OclPipeline* p = PL_OclPipelineOf(c);
    if (!p) return;
    PLTableWrite tables(*c);
    if (c->wide)
        OclUploadTables<std::uint16_t>(c, *p);
    else
        OclUploadTables<std::uint8_t>(c, *p);
}

// Folds the device's four full-depth histograms into 256 bins and divides by the area, so 50 of
// 200 pixels in a bin give 0.25. At 12 bits the shift is 4: level 100 falls into bin 6 and 4095
// into bin 255.
void PL_OclConvertDeviceHistogram(PLContext* c, std::uint64_t area, const std::uint32_t* counts)
{
    OclPipeline* p = PL_OclPipelineOf(c);
    if (!c || !p || !counts || area == 0) return;
    const std::size_t t1 = p->T_MAX + 1;
    const unsigned shift = p->bitDepth > 8 ? p->bitDepth - 8 : 0;
    std::uint64_t bins[4][256] = {};
    for (int t = 0; t < 4; ++t)
        for (std::size_t v = 0; v < t1; ++v) {
            const std::size_t b = v >> shift;
            bins[t][b > 255 ? 255 : b] += counts[t * t1 + v];
        }
    const double a = static_cast<double>(area);
    std::lock_guard lock(c->histogramMutex);
    // The order differs between the two sides: the device's fourth table becomes the host's first,
    // and the other three move up by one.
    for (int k = 0; k < 256; ++k) {
        c->histogram[0][k] = static_cast<float>(bins[3][k] / a);
        c->histogram[1][k] = static_cast<float>(bins[0][k] / a);
        c->histogram[2][k] = static_cast<float>(bins[1][k] / a);
        c->histogram[3][k] = static_cast<float>(bins[2][k] / a);
    }
}

// True when at least one active setting asks for work that OclRunFrame passes to the kernel
// neither as a switch nor as a table, such as rotation or flat field. Mirroring is absent from the
// list because the record carries it.
bool PL_OclNeedsCpuRoad(const PLContext* c)
{
    if (!c) return false;
    const PLSettings s = c->SettingsNow();
    // A pending black-balance measurement counts even while all levels are zero.
    const bool blackLevel =
        c->abbPending.load() || (!c->onCameraBlackBalance && (s.blackLevel[0] || s.blackLevel[1] || s.blackLevel[2]));
    const bool flatField = c->flatFieldOnePush || (c->flatFieldEnabled && c->flatFieldPresent);
    const bool darkField = c->darkFieldOnePush || (c->darkFieldEnabled && c->darkFieldPresent);
    const bool usm = (s.flags & PLFLAG_USM_MASK) != 0;
    const bool rotation = (s.flags & (PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270)) != 0;
    const bool modelCurve = c->modelCurve && !c->onCameraIsp;
    return blackLevel || flatField || darkField || s.vignetteOn || s.monochrome || usm || rotation || modelCurve ||
           c->aeMarkerOn;
}

// Writes a picture from the CPU road into the surface as RGBA with 8 bits per channel. A picture
// larger than the surface is clipped at the right and at the bottom.
bool PL_OclShowCpuImage(PLContext* c, const void* image, int width, int height)
{
    OclPipeline* p = PL_OclPipelineOf(c);
    if (!p || !p->surfacePixels || !image || width <= 0 || height <= 0) return false;
    const int bpp = c->bytesPerPixel;
    // Only the wide context's 16-bit output modes give samples of more than a byte.
    const bool wide = c->wide && (c->outputMode == 1 || c->outputMode == 4);
    const unsigned shift = wide && c->sampleBits > 8 ? c->sampleBits - 8u : 0u;
    // PL_Pitch16 counts 16-bit samples, so it is doubled to get bytes.
    const std::size_t pitch =
        wide ? static_cast<std::size_t>(PL_Pitch16(width, bpp)) * 2 : static_cast<std::size_t>(PL_Pitch8(width, bpp));
    // Index i counts samples, not bytes. A 12-bit 4095 becomes 255; a sample above its nominal
    // range is capped, as 8191 >> 4 = 511 would otherwise wrap in the byte. memcpy avoids any
    // demand on the row's alignment.
    const auto sample = [&](const std::uint8_t* row, int i) -> std::uint8_t {
        if (!wide) return row[i];
        std::uint16_t v;
        std::memcpy(&v, row + 2 * static_cast<std::size_t>(i), sizeof v);
        v = static_cast<std::uint16_t>(v >> shift);
        return static_cast<std::uint8_t>(v > 255 ? 255 : v);
    };
    const int w = std::min<long long>(width, p->surfaceWidth), h = std::min<long long>(height, p->surfaceHeight);
    // RunFrame writes the same pixels under this lock, so the two pictures cannot mix.
    std::lock_guard lock(p->runMutex);
    for (int r = 0; r < h; ++r) {
        // A bottom-up image has its top row last in memory. Counting from height and not from the
        // clipped h keeps the top: with height 1000 and h 800, rows 999 down to 200 are shown.
        const auto* row = static_cast<const std::uint8_t*>(image) + pitch * (c->topDown ? r : height - 1 - r);
        auto* out = static_cast<std::uint8_t*>(p->surfacePixels) + std::size_t{p->surfacePitch} * r;
        for (int x = 0; x < w; ++x, out += 4) {
            if (bpp == 1) {
                out[0] = out[1] = out[2] = sample(row, x);
            } else {
                // The source has blue first and the surface red first, so the outer two samples
                // change places.
                out[0] = sample(row, x * bpp + 2);
                out[1] = sample(row, x * bpp + 1);
                out[2] = sample(row, x * bpp);
            }
            out[3] = 255;
        }
    }
    return true;
}

// Takes 8-bit contexts only; a wide one gets 0 and belongs to PL_RunOclFrame16.
int PL_RunOclFrame(PLContext* context, cl_mem frame, const RECT* rect)
{
    if (!context || context->wide) return 0;
    return OclRunFrame(context, frame, rect);
}
int PL_RunOclFrame16(PLContext* context, cl_mem frame, const RECT* rect)
{
    if (!context || !context->wide) return 0;
    return OclRunFrame(context, frame, rect);
}
