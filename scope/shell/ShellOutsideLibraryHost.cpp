// The outside libraries as start-up begins and shutdown ends them: the marker and option
// stores, the FFT planner's threads and the capture layer.
#include <fftw3.h>

#include "graviel/Graviel.h"
#include "ipex/FftwLock.h"
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "strovid/Strovid.h"

namespace {

// Starts and ends the marker, option, FFT and capture libraries on behalf of the program. The
// bodies match those of the same methods in ShellOuterCalls, so a change to one, such as the FFT
// retry, has to be weighed for the other. It keeps no state and does not check that an init came
// before its fini.
class ShellOutsideLibraryHost final : public OutsideLibraryHost {
public:
    void MarkerInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        marker_init(root, maker, product);
    }
    void MarkerFini() override { marker_fini(); }
    void IoptInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        iopt_init(root, maker, product);
    }
    void IoptFini() override { iopt_fini(); }
    void FftwInitThreads(int threads) override
    {
        // Held for the whole method, because FFTW's planner state is shared by all threads.
        FftwPlannerGuard guard;
        if (!fftwf_init_threads()) {
            fftwf_cleanup_threads();
            fftwf_init_threads();
        }
        // Comes after the thread set-up, which FFTW requires first; a count below 1 is raised to
        // 1.
        fftwf_plan_with_nthreads(threads < 1 ? 1 : threads);
    }
    void FftwCleanupThreads() override
    {
        // Keeps the cleanup from running while another thread that takes the same lock is
        // planning.
        FftwPlannerGuard guard;
        fftwf_cleanup_threads();
    }
    int StrovidInit(HKEY__* root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                    const wchar_t* cameraLibrary, const wchar_t* prefix, const wchar_t* networkLibrary, UINT message1,
                    UINT message2, UINT message3, UINT message4, UINT message5, int network, int astronomy, HWND frame,
                    UINT deviceMessage, int reserved, int d2d, int rgbGain) override
    {
        return strovid_init(root, maker, product, version, cameraLibrary, prefix, networkLibrary, message1, message2,
                            message3, message4, message5, network, astronomy, frame, deviceMessage, reserved, d2d,
                            rgbGain);
    }
    void StrovidFini() override { strovid_fini(); }
};

} // namespace

void InstallOutsideLibraryHost()
{
    static ShellOutsideLibraryHost host;
    TheOutsideLibraryHost.Set(&host);
}
