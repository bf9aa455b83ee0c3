// The outside layers of this program as start-up and shutdown call them: the marker, option,
// image-file, capture and FFT libraries, the loader, the machine and the program's own end.
#include <dlfcn.h>
#include <fftw3.h>

#include <thread>

#include "app/ImageHelpers.h"
#include "graviel/Graviel.h"
#include "ipex/FftwLock.h"
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "strovid/Strovid.h"

namespace {

// Passes the calls of start-up and shutdown on to the libraries and process functions that do the
// work. Most methods are plain forwards; the FFT, symbol and splash methods add their own handling
// of failed or missing pieces. The object holds no state, so calling each init before its matching
// fini is up to the caller.
class ShellOuterCalls final : public ShellOuterServices {
public:
    void Exit(int code) override { EndProgram(code); }
    bool ClaimInstance() override { return ClaimProgramInstance(); }
    void MarkerInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        marker_init(root, maker, product);
    }
    void MarkerFini() override { marker_fini(); }
    void* LoadModule(const std::wstring& file) override { return LoadLibraryBesideProgram(file); }
    // A failed load arrives here as null. Handing that to dlsym could search the whole process on
    // some systems and find a symbol of another library.
    void* FindSymbol(void* module, const char* name) override { return module ? dlsym(module, name) : nullptr; }
    void FftwInitThreads(int threads) override
    {
        // FFTW's planner and thread set-up are not thread-safe, so the lock is held to the end of
        // the method, across the retry too.
        FftwPlannerGuard guard;
        // Zero means failure; the thread data is then cleared and the call tried once more.
        if (!fftwf_init_threads()) {
            fftwf_cleanup_threads();
            fftwf_init_threads();
        }
        // Applies to plans made from here on. A count of 0 or less becomes 1, while 8 stays 8.
        fftwf_plan_with_nthreads(threads < 1 ? 1 : threads);
    }
    void FftwCleanupThreads() override
    {
        FftwPlannerGuard guard;
        // Plans made earlier must not be executed after this call.
        fftwf_cleanup_threads();
    }
    void IoptInit(HKEY__* root, const wchar_t* maker, const wchar_t* product) override
    {
        iopt_init(root, maker, product);
    }
    void IoptFini() override { iopt_fini(); }
    const GravielExtFmt* ExtensionFormats() override { return Graviel_ExtFmt(); }
    const GravielFmtInfo* FormatInfo(int format) override { return Graviel_GetFmtInfo(format); }
    int FormatOfPath(const wchar_t* path) override { return Graviel_GetExtFmt(path); }
    int StrovidInit(HKEY__* root, const wchar_t* maker, const wchar_t* product, const wchar_t* version,
                    const wchar_t* cameraLibrary, const wchar_t* prefix, const wchar_t* networkLibrary, UINT message1,
                    UINT message2, UINT message3, UINT message4, UINT message5, int network, int astronomy, HWND frame,
                    UINT deviceMessage, int reserved, int d2d, int rgbGain) override
    {
        // Many neighbouring arguments share a type, so the compiler would not notice two of them
        // swapped.
        return strovid_init(root, maker, product, version, cameraLibrary, prefix, networkLibrary, message1, message2,
                            message3, message4, message5, network, astronomy, frame, deviceMessage, reserved, d2d,
                            rgbGain);
    }
    void StrovidFini() override { strovid_fini(); }
    std::uint32_t PhysicalMemoryMiB() override { return ::PhysicalMemoryMiB(); }
    // The standard library may return 0 when the count is unknown; FftwInitThreads turns such a 0
    // into 1.
    int ProcessorCount() override { return static_cast<int>(std::thread::hardware_concurrency()); }
    std::uint32_t TickCount() override { return MonotonicTicks(); }
    // The splash picture beside the program, if there is one.
    BITMAPINFOHEADER* LoadSplashPicture() override
    {
        const auto path = ModuleSiblingPath(".dis");
        return path.empty() ? nullptr : LoadPackedDibFromBmpFile(path);
    }
};

} // namespace

void InstallShellOuter()
{
    static ShellOuterCalls calls;
    TheShellOuter.Set(&calls);
}
