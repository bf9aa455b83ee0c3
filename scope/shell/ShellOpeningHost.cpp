// Opening what the user names: image files, video files and folders.
#include <wx/utils.h>

#include "shell/AppStartup.h"
#include "shell/ShellHosts.h"

namespace {

class ShellOpeningHost final : public OpeningHost {
public:
    bool OpenFile(const std::wstring& path) override { return OpenFileHook(path); }
    bool OpenVideoFile(const std::wstring& path) override { return OpenVideoFileHook(path); }
    // The desktop's default application for a folder: its file manager.
    void OpenFolder(const std::wstring& folder) override { wxLaunchDefaultApplication(wxString(folder)); }
    // This program has no image-list page that collects captured images: nobody to tell.
    void SetImageListTarget(wxWindow*) override {}
};

} // namespace

OpeningHost& ProgramOpeningHost()
{
    static ShellOpeningHost host;
    return host;
}
