// The file browser's start and end.
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"

namespace {

// Passes the browser calls to global functions of the same names; without the leading :: each
// override would call itself endlessly.
class ShellBrowserHost final : public BrowserHost {
public:
    void InitBrowser() override { ::InitBrowser(); }
    void StopThumbnailLoader() override { ::StopThumbnailLoader(); }
    void WriteBrowserSettings() override { ::WriteBrowserSettings(); }
};

} // namespace

BrowserHost& ProgramBrowserHost()
{
    static ShellBrowserHost host;
    return host;
}
