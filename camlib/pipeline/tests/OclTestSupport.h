// Shared by the back-end and the streaming tests: the comparison of a surface with the CPU
// road's image, and counters of the OpenCL objects and events the back end makes and
// releases, by wrapping the entries of the runtime table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/OclRuntime.h"

namespace ocltest {

// Surface row r (RGBA, rowPitch bytes) against row H - 1 - r of the CPU road's bottom-up
// BGR image: the number of pixels that differ; the first one is described in *first.
inline std::size_t CompareWithCpu(const std::uint8_t* surface, std::uint32_t rowPitch,
                                  const std::vector<std::uint8_t>& cpu, int W, int H, std::string* first)
{
    std::size_t bad = 0;
    const std::size_t cpuPitch = (static_cast<std::size_t>(W) * 3 + 3) & ~std::size_t{3};
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* d = surface + std::size_t{rowPitch} * r + 4 * x;
            const std::uint8_t* c = cpu.data() + (H - 1 - r) * cpuPitch + 3 * x;
            if (d[0] != c[2] || d[1] != c[1] || d[2] != c[0] || d[3] != 255) {
                if (bad++ == 0 && first)
                    *first = "at " + std::to_string(x) + "," + std::to_string(r) + " device " + std::to_string(d[0]) +
                             "/" + std::to_string(d[1]) + "/" + std::to_string(d[2]) + " cpu " + std::to_string(c[2]) +
                             "/" + std::to_string(c[1]) + "/" + std::to_string(c[0]);
            }
        }
    return bad;
}

// Counters may move on the delivery thread while a test reads them after a join.
struct ObjectCount {
    std::atomic<int> made{0}, released{0};
};
inline ObjectCount g_objects;
inline OclEntries g_countReal; // the entries the wrappers pass on to

inline cl_mem CL_API_CALL CountBuffer(cl_context c, cl_mem_flags f, size_t s, void* h, cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateBuffer(c, f, s, h, e);
}
inline cl_mem CL_API_CALL CountImage(cl_context c, cl_mem_flags f, const cl_image_format* fm, const cl_image_desc* d,
                                     void* h, cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateImage(c, f, fm, d, h, e);
}
inline cl_int CL_API_CALL CountReleaseMem(cl_mem m)
{
    ++g_objects.released;
    return g_countReal.clReleaseMemObject(m);
}
inline cl_int CL_API_CALL CountWriteEvent(cl_command_queue q, cl_mem b, cl_bool bl, size_t o, size_t s, const void* p,
                                          cl_uint n, const cl_event* w, cl_event* e)
{
    const cl_int r = g_countReal.clEnqueueWriteBuffer(q, b, bl, o, s, p, n, w, e);
    if (r == CL_SUCCESS && e) ++g_objects.made;
    return r;
}
inline cl_int CL_API_CALL CountFillEvent(cl_command_queue q, cl_mem b, const void* p, size_t ps, size_t o, size_t s,
                                         cl_uint n, const cl_event* w, cl_event* e)
{
    const cl_int r = g_countReal.clEnqueueFillBuffer(q, b, p, ps, o, s, n, w, e);
    if (r == CL_SUCCESS && e) ++g_objects.made;
    return r;
}
inline cl_int CL_API_CALL CountReleaseEvent(cl_event e)
{
    ++g_objects.released;
    return g_countReal.clReleaseEvent(e);
}
inline cl_context CL_API_CALL CountContext(const cl_context_properties* p, cl_uint n, const cl_device_id* d,
                                           void(CL_CALLBACK* f)(const char*, const void*, size_t, void*), void* u,
                                           cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateContext(p, n, d, f, u, e);
}
inline cl_int CL_API_CALL CountReleaseContext(cl_context c)
{
    ++g_objects.released;
    return g_countReal.clReleaseContext(c);
}
inline cl_command_queue CL_API_CALL CountQueue(cl_context c, cl_device_id d, cl_bitfield p, cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateCommandQueue(c, d, p, e);
}
inline cl_int CL_API_CALL CountReleaseQueue(cl_command_queue q)
{
    ++g_objects.released;
    return g_countReal.clReleaseCommandQueue(q);
}
inline cl_program CL_API_CALL CountProgram(cl_context c, cl_uint n, const char** s, const size_t* l, cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateProgramWithSource(c, n, s, l, e);
}
inline cl_int CL_API_CALL CountReleaseProgram(cl_program p)
{
    ++g_objects.released;
    return g_countReal.clReleaseProgram(p);
}
inline cl_kernel CL_API_CALL CountKernel(cl_program p, const char* n, cl_int* e)
{
    ++g_objects.made;
    return g_countReal.clCreateKernel(p, n, e);
}
inline cl_int CL_API_CALL CountReleaseKernel(cl_kernel k)
{
    ++g_objects.released;
    return g_countReal.clReleaseKernel(k);
}

// Wraps the making and releasing entries of `table` around what it holds now; the caller
// restores the table afterwards.
inline void CountObjects(OclEntries& table)
{
    g_objects.made = 0;
    g_objects.released = 0;
    g_countReal = table;
    table.clCreateBuffer = CountBuffer;
    table.clCreateImage = CountImage;
    table.clReleaseMemObject = CountReleaseMem;
    table.clEnqueueWriteBuffer = CountWriteEvent;
    table.clEnqueueFillBuffer = CountFillEvent;
    table.clReleaseEvent = CountReleaseEvent;
    table.clCreateContext = CountContext;
    table.clReleaseContext = CountReleaseContext;
    table.clCreateCommandQueue = CountQueue;
    table.clReleaseCommandQueue = CountReleaseQueue;
    table.clCreateProgramWithSource = CountProgram;
    table.clReleaseProgram = CountReleaseProgram;
    table.clCreateKernel = CountKernel;
    table.clReleaseKernel = CountReleaseKernel;
}

} // namespace ocltest
