/*
 * Opens an OpenCL library with dlopen and fills g_ocl from it. PL_InitOcl resolves into a local
 * table and copies it over whole, so a failed attempt leaves g_ocl as it was. The ready flag is
 * stored with release after that copy and read with acquire, so a thread that sees true also sees
 * the pointers. Loading and both test functions share one mutex, which also guards the library
 * name.
 */
#include "pipeline/OclRuntime.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

OclEntries g_ocl;

namespace {

const char* const kOclDefaultLibrary = "libOpenCL.so.1";
std::string g_oclLibraryName = kOclDefaultLibrary;
std::atomic<bool> g_oclReady{false};
std::mutex g_oclInitMutex;

template <typename F> bool OclResolve(void* module, const char* name, F& slot)
{
    void* p = dlsym(module, name);
    if (!p) return false;
    slot = reinterpret_cast<F>(p);
    return true;
}

} // namespace

bool PL_InitOcl()
{
    if (g_oclReady.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(g_oclInitMutex);
    // Another thread may have finished loading while this one waited for the mutex.
    if (g_oclReady.load(std::memory_order_acquire)) return true;
    // The module stays loaded for the life of the process, ready or not: entries already
    // stored must never dangle.
    void* module = dlopen(g_oclLibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    OclEntries t;
// The one name gives both the symbol string and the table member, so the two cannot drift apart;
// the return leaves PL_InitOcl itself.
#define OCL_RESOLVE(name)                                                                                              \
    if (!OclResolve(module, #name, t.name)) return false
    OCL_RESOLVE(clGetPlatformIDs);
    OCL_RESOLVE(clGetPlatformInfo);
    OCL_RESOLVE(clGetDeviceIDs);
    OCL_RESOLVE(clGetDeviceInfo);
    OCL_RESOLVE(clCreateKernel);
    OCL_RESOLVE(clReleaseKernel);
    OCL_RESOLVE(clSetKernelArg);
    OCL_RESOLVE(clReleaseProgram);
    OCL_RESOLVE(clBuildProgram);
    OCL_RESOLVE(clReleaseCommandQueue);
    OCL_RESOLVE(clEnqueueNDRangeKernel);
    OCL_RESOLVE(clCreateContext);
    OCL_RESOLVE(clReleaseContext);
    OCL_RESOLVE(clCreateCommandQueue);
    OCL_RESOLVE(clCreateProgramWithSource);
    OCL_RESOLVE(clCreateBuffer);
    OCL_RESOLVE(clReleaseMemObject);
    OCL_RESOLVE(clEnqueueWriteBuffer);
    OCL_RESOLVE(clEnqueueReadBuffer);
    OCL_RESOLVE(clFinish);
    OCL_RESOLVE(clGetImageInfo);
    OCL_RESOLVE(clEnqueueFillBuffer);
    OCL_RESOLVE(clReleaseEvent);
    OCL_RESOLVE(clGetExtensionFunctionAddressForPlatform);
    OCL_RESOLVE(clCreateImage);
    OCL_RESOLVE(clEnqueueReadImage);
#undef OCL_RESOLVE
    g_ocl = t;
    g_oclReady.store(true, std::memory_order_release);
    return true;
}

bool PL_OclReady() { return g_oclReady.load(std::memory_order_acquire); }

void PL_OclSetLibraryNameForTesting(const char* name)
{
    std::lock_guard lock(g_oclInitMutex);
    g_oclLibraryName = name ? name : kOclDefaultLibrary;
}

void PL_OclResetForTesting()
{
    std::lock_guard lock(g_oclInitMutex);
    // g_ocl keeps its old pointers until the next successful PL_InitOcl overwrites them.
    g_oclReady.store(false, std::memory_order_release);
}
