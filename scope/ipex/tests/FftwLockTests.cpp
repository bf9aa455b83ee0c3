#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ipex/FftwLock.h"

// Four threads make, run and destroy plans at once; the planner calls go through the one
// lock (the ThreadSanitizer run reports any that do not).
TEST(FftwLock, PlansOnFourThreadsAtOnce)
{
    std::vector<std::thread> workers;
    std::vector<double> peaks(4, 0.0);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t, &peaks] {
            const int n = 64 + 16 * t;
            for (int round = 0; round < 20; ++round) {
                float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
                fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
                fftwf_plan plan;
                {
                    FftwPlannerGuard guard;
                    plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
                }
                for (int i = 0; i < n; ++i) in[i] = std::cos(2.0f * 3.14159265f * 3.0f * i / n);
                fftwf_execute(plan);
                peaks[static_cast<std::size_t>(t)] = std::hypot(out[3][0], out[3][1]);
                {
                    FftwPlannerGuard guard;
                    fftwf_destroy_plan(plan);
                }
                fftwf_free(in);
                fftwf_free(out);
            }
        });
    }
    for (auto& w : workers) w.join();
    // A cosine of 3 cycles puts n/2 into bin 3.
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(peaks[static_cast<std::size_t>(t)], (64 + 16 * t) / 2.0, 1e-2);
}
