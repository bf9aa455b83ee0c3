/*
 * Hands out one shared mutex, built thread-safely on first call.
 */
#include "ipex/FftwLock.h"

std::mutex& FftwPlannerMutex()
{
    static std::mutex planner;
    return planner;
}
