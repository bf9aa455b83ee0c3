// FFTW's planner is not thread-safe: plan creation and destruction, and the planner's
// thread settings, anywhere in the program take this one lock.
#pragma once

#include <mutex>

std::mutex& FftwPlannerMutex();

// Held while a plan is made or destroyed.
class FftwPlannerGuard {
public:
    FftwPlannerGuard() : m_hold(FftwPlannerMutex()) {}

private:
    std::lock_guard<std::mutex> m_hold;
};
