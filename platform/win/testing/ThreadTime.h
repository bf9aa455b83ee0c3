// Processor time a test's code takes on the calling thread: other work on the machine does not
// count against it, so a bound on it holds at any load.
#pragma once

#include <time.h>

#include <functional>

namespace win::test {

inline double ThreadSeconds(const std::function<void()>& run)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    run();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
}

} // namespace win::test
