// The two batch EDF jobs that the EDF job thread runs: job 256 fuses frames in memory, job
// 257 fuses image files that it opens itself. Both report through the poster's callback.
#pragma once

#include <cstdint>

#include "compose/EdfProgress.h"
#include "win/HostRef.h"

constexpr int kEdfMaxItems = 512;
constexpr std::int32_t kEdfMemoryJob = 256;
constexpr std::int32_t kEdfFileJob = 257;

// One job as its poster fills it; the thread reads a copy.
struct EdfJob {
    void* replyWindow = nullptr; // the callback's context
    std::int32_t width = 0, height = 0;
    // Bits 0-7 the method (0, 1 stripe engine, 2 frequency), bits 8-11 the alignment mode.
    std::int32_t methodWord = 0;
    EdfParams params;
    EdfProgressCallback callback = nullptr;
    // Job 256: the first pixel byte of each frame; job 257: each file's path.
    const void* items[kEdfMaxItems] = {};
    std::uint8_t* resultPixels = nullptr;
    std::uint32_t itemCount = 0;
    // The run flag (1 run, 0 stop).
    EdfRunFlag* runFlag = nullptr;
};

void EdfRunMemoryJob(const std::uint8_t* const* items, std::uint32_t count, int width, int height,
                     std::uint8_t* resultPixels, std::int32_t methodWord, const EdfParams& params,
                     EdfProgressCallback callback, void* context, EdfRunFlag* runFlag);
void EdfRunFileJob(const wchar_t* const* paths, std::uint32_t count, std::int32_t methodWord, const EdfParams& params,
                   EdfProgressCallback callback, void* context, EdfRunFlag* runFlag);

// The EDF thread's runner for command 256 or 257 on an EdfJob block.
void EdfRunJob(std::int32_t command, void* job);

// How the dialogs reach the EDF job thread that the shell runs; the shell sets it at start-up.
class EdfJobThreadHost {
public:
    virtual ~EdfJobThreadHost() = default;
    // Waits until the thread is idle, hands it the job (command 1: an empty pass) and sets the
    // run flag to 1.
    virtual void Post(std::int32_t command, void* job) = 0;
    // The run flag the thread's jobs poll (1 run, 0 stop).
    virtual EdfRunFlag& RunFlag() = 0;
};
extern win::HostRef<EdfJobThreadHost> TheEdfJobThread;
