// The OpenCL runtime of the shared-texture road, loaded by name at run time: the library
// never links against OpenCL, so it loads and runs on machines without any runtime. Every
// entry the back end calls goes through one table of function pointers, which tests may
// rewrite to make an entry fail or answer chosen values.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#include <CL/cl.h>

#include <cstddef>

struct OclEntries {
    // The 24 entries every runtime must offer, in the order they are resolved.
    decltype(&::clGetPlatformIDs) clGetPlatformIDs = nullptr;
    decltype(&::clGetPlatformInfo) clGetPlatformInfo = nullptr;
    decltype(&::clGetDeviceIDs) clGetDeviceIDs = nullptr;
    decltype(&::clGetDeviceInfo) clGetDeviceInfo = nullptr;
    decltype(&::clCreateKernel) clCreateKernel = nullptr;
    decltype(&::clReleaseKernel) clReleaseKernel = nullptr;
    decltype(&::clSetKernelArg) clSetKernelArg = nullptr;
    decltype(&::clReleaseProgram) clReleaseProgram = nullptr;
    decltype(&::clBuildProgram) clBuildProgram = nullptr;
    decltype(&::clReleaseCommandQueue) clReleaseCommandQueue = nullptr;
    decltype(&::clEnqueueNDRangeKernel) clEnqueueNDRangeKernel = nullptr;
    decltype(&::clCreateContext) clCreateContext = nullptr;
    decltype(&::clReleaseContext) clReleaseContext = nullptr;
    cl_command_queue(CL_API_CALL* clCreateCommandQueue)(cl_context, cl_device_id, cl_bitfield, cl_int*) = nullptr;
    decltype(&::clCreateProgramWithSource) clCreateProgramWithSource = nullptr;
    decltype(&::clCreateBuffer) clCreateBuffer = nullptr;
    decltype(&::clReleaseMemObject) clReleaseMemObject = nullptr;
    decltype(&::clEnqueueWriteBuffer) clEnqueueWriteBuffer = nullptr;
    decltype(&::clEnqueueReadBuffer) clEnqueueReadBuffer = nullptr;
    decltype(&::clFinish) clFinish = nullptr;
    decltype(&::clGetImageInfo) clGetImageInfo = nullptr;
    decltype(&::clEnqueueFillBuffer) clEnqueueFillBuffer = nullptr;
    decltype(&::clReleaseEvent) clReleaseEvent = nullptr;
    decltype(&::clGetExtensionFunctionAddressForPlatform) clGetExtensionFunctionAddressForPlatform = nullptr;
    // The surface stand-in: an image of the surface's size, read back into it.
    decltype(&::clCreateImage) clCreateImage = nullptr;
    decltype(&::clEnqueueReadImage) clEnqueueReadImage = nullptr;
};

// The process-wide table; filled by PL_InitOcl. Tests may replace single entries.
extern OclEntries g_ocl;

// Loads the runtime once per process and resolves every entry; true when ready. The first
// missing entry answers false and leaves the runtime not ready, so a later call tries again.
bool PL_InitOcl();
bool PL_OclReady();

// Test seams: the library name PL_InitOcl loads (null restores "libOpenCL.so.1"), and a
// reset to "not ready" so a test can load another runtime.
void PL_OclSetLibraryNameForTesting(const char* name);
void PL_OclResetForTesting();
