// GoogleTest main of the camera families' tests: the headless tests' own settings folder, as
// their main gives it, and the process's large blocks kept in its heap once freed.
//
// These tests start and stop streams by the thousand. Every start makes frame-sized blocks (the
// library's frame buffers, the pipeline's planes, the tests' own images) and every stop frees
// them. Above the C library's mapping threshold a freed block goes back to the kernel, so the
// next start's blocks were new pages, each faulted in and cleared 4 KB at a time (and gathered
// into huge pages where the frame buffers advise it): over half of a streaming test's processor
// time. Kept in the heap, a freed block is the next one's memory. No test here looks at where a
// block lies or how it was mapped; the sanitizers' allocators ignore these settings.
#include <gtest/gtest.h>

#include <malloc.h>

#include "win/testing/TestEnvironment.h"

int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    testenv::IsolatedSettings settings;
    return RUN_ALL_TESTS();
}
