// The shared libraries beside the program (else found the system's way) and their entry points.
#include <dlfcn.h>

#include "shell/AppStartup.h"

namespace {

class ShellLibraryLoaderHost final : public LibraryLoaderHost {
public:
    void* LoadModule(const std::wstring& file) override { return LoadLibraryBesideProgram(file); }
    void* FindSymbol(void* module, const char* name) override { return module ? dlsym(module, name) : nullptr; }
};

} // namespace

void InstallLibraryLoaderHost()
{
    static ShellLibraryLoaderHost host;
    TheLibraryLoaderHost.Set(&host);
}
