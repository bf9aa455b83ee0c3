// The OpenCL back end of the shared-texture road: one kernel, ocl_pipeline, turns each raw
// frame held in a device buffer into RGBA pixels of the caller's surface, and hands back the
// white-balance sums and histograms in a small statistics buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pipeline/OclRuntime.h"
#include "win/WinTypes.h"

struct PLContext;

// Table kinds of the table buffer.
enum OclTableKind : int {
    OCL_TABLE_UNUSED = 0,
    OCL_TABLE_LINEAR = 1,
    OCL_TABLE_WB = 2, // red, green, blue
    OCL_TABLE_TONE = 3,
    OCL_TABLE_LEVEL = 4,  // red, green, blue
    OCL_TABLE_COLOUR = 5, // nine tables of 32-bit signed entries
};

// Words of the 84-byte per-frame switch record.
enum OclSwitchWord : int {
    OCL_SW_RECT = 0,       // left, top, right, bottom
    OCL_SW_AWB_WINDOW = 4, // left, top, right, bottom: columns and raw rows, right and bottom exclusive
    OCL_SW_WINDOW2 = 8,
    OCL_SW_LINEAR = 13,
    OCL_SW_NEGATIVE = 14,
    OCL_SW_HISTOGRAM = 15,
    OCL_SW_AWB = 16,
    OCL_SW_WINDOW2_ON = 17,
    OCL_SW_LEVEL = 18,
    OCL_SW_MIRROR_LR = 19,
    OCL_SW_MIRROR_TB = 20,
    OCL_SW_WORDS = 21,
};
constexpr std::size_t kOclHistogramOffset = 40; // bytes into the statistics area

bool OclSupportsInt64Atomics(cl_device_id device);
// The "OpenCL C major.minor" of a device; false when the string does not parse.
bool OclDeviceCVersion(cl_device_id device, unsigned& major, unsigned& minor);

struct OclPipeline {
    // From the shared-texture descriptor: the surface record and the caller's pixel memory.
    void* surfaceRecord = nullptr;
    void* surfacePixels = nullptr;
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_mem frameBuffers[3] = {nullptr, nullptr, nullptr};
    cl_mem image = nullptr;
    cl_kernel kernel = nullptr;
    cl_program program = nullptr;
    cl_mem switchBuffer = nullptr;
    cl_mem tableBuffer = nullptr;
    cl_mem statsBuffer = nullptr;
    std::uint32_t statsSize = 0;
    std::uint32_t width = 0, height = 0; // the context's frame size
    std::uint32_t T_MAX = 0;
    std::uint32_t bitDepth = 8;
    std::uint32_t mosaic = 0; // FourCC, first letter in the lowest byte
    std::uint32_t surfaceWidth = 0, surfaceHeight = 0, surfacePitch = 0;
    char options[1024] = {};
    // The statistics destination of the frame road: one per context, never on a stack (at
    // 16 bits it passes a megabyte).
    std::vector<std::uint8_t> statsArea;
    // clSetKernelArg is not thread-safe: one frame at a time per back end.
    std::mutex runMutex;
    // What was last uploaded of the tables whose use the host decides per frame (-1: nothing).
    struct Uploaded {
        const void* linear = nullptr;
        int toneActive = -1, matrixActive = -1, wbActive = -1;
    } uploaded;

    bool Create();
    bool BuildProgram(cl_context ctx);
    cl_int UploadTable(const void* data, int kind);
    bool RunFrame(cl_mem frame, void* statistics, const std::uint32_t record[OCL_SW_WORDS]);
    void Release();
    // Blocking upload of a raw frame into one of the frame buffers; false when it does not
    // fit the buffer or the device refuses it.
    bool UploadFrame(cl_mem buffer, const void* host, std::size_t bytes);

    std::size_t EntryBytes() const { return bitDepth > 8 ? 2 : 1; }
    std::size_t TableOffset(int kind) const;
    std::size_t TableBytes(int kind) const;
    std::size_t TableBufferBytes() const { return 9 * std::size_t{T_MAX + 1} * (bitDepth > 8 ? 6 : 5); }
    std::size_t FrameBufferBytes() const { return std::size_t{width} * height * EntryBytes(); }
};

// Test seams: false keeps CL_KHR_INT64_BASE_ATOMICS out of the build options whatever the
// device offers; true restores the device's answer.
void PL_OclAllowInt64AtomicsForTesting(bool allowed);
// Number of clBuildProgram calls made by back ends in this process.
unsigned PL_OclProgramBuildCount();

// ---- The road of a context in shared-texture mode ----
// PL_Start's branch: with the descriptor's first 8 bytes not zero, releases any back end the
// context still has, creates one for the current descriptor and answers whether it runs
// (then no band workers start). PL_Fini's branch: PL_OclFini.
bool PL_OclStart(PLContext* context);
void PL_OclFini(PLContext* context);
// The back end of a context, or null when the context runs the CPU roads.
OclPipeline* PL_OclPipelineOf(const PLContext* context);
// One frame: uploads the changed tables, runs the kernel over rect (left, top, right, bottom
// of the transferred window, whose samples fill the frame buffer row after row) and serves
// AWB and histograms from the device. 1, or 0 when the back end fails.
int PL_RunOclFrame(PLContext* context, cl_mem frame, const RECT* rect);
int PL_RunOclFrame16(PLContext* context, cl_mem frame, const RECT* rect);
// The kernel has no word for black level, flat and dark field, vignetting, grey output,
// unsharp mask, rotation, the model curve and the AE marker (nor for the one-push
// measurements that feed the first three): true while any of them is on, and the frame
// then takes the CPU road instead.
bool PL_OclNeedsCpuRoad(const PLContext* context);
// Puts an image of the CPU road (width x height in the context's output mode and row order)
// into the surface as top-down RGBA, clipped to the surface. false without a back end.
bool PL_OclShowCpuImage(PLContext* context, const void* image, int width, int height);
// Uploads each dirty table under the table mutex, with aeMutex held by the caller (the tables'
// switches are read from the settings); a table whose upload fails stays dirty.
void PL_OclUploadChangedTables(PLContext* context);
// Folds the device counts into the context's four float histograms, divided by area.
void PL_OclConvertDeviceHistogram(PLContext* context, std::uint64_t area, const std::uint32_t* counts);
