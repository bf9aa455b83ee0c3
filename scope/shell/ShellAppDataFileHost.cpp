// The application's data files: the grid, the metadata list, the astronomy targets and the
// magnification calibrations.
#include "shell/AppStartup.h"
#include "shell/ShellHosts.h"
#include "view/GridFile.h"

namespace {

// Thin adapter between the AppDataFileHost interface and the application's free functions. Each
// override passes its arguments on and returns the answer unchanged, and the object keeps no
// state, so one shared instance serves every caller.
class ShellAppDataFileHost final : public AppDataFileHost {
public:
    bool ReadGridFile(const std::filesystem::path& path) override { return ReadApplicationGridFile(path); }
    void CreateMetadataList() override { CreateApplicationMetadataList(); }
    bool LoadTargetFile(const std::filesystem::path& path, std::vector<std::wstring>& targets) override
    {
        return LoadApplicationTargets(path, targets);
    }
    bool LoadMagnificationFile(const std::filesystem::path& path) override
    {
        return LoadApplicationMagnifications(path);
    }
    bool SaveMagnificationFile(const std::filesystem::path& path) override
    {
        return SaveApplicationMagnifications(path);
    }
    std::vector<std::wstring> MagnificationNames() override { return ApplicationMagnificationNames(); }
};

} // namespace

AppDataFileHost& ProgramAppDataFileHost()
{
    // Built on the first call and kept until the program's static objects are destroyed, so a
    // caller may hold on to the returned reference.
    static ShellAppDataFileHost host;
    return host;
}
