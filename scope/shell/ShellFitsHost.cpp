// The FITS road's keywords: each gated by the application's metadata list, asked when a file
// is written; the creator is this program with its version.
#include "dialogs/FitsFile.h"
#include "dialogs/MetadataList.h"
#include "shell/DialogHosts.h"
#include "shell/Preferences.h"
#include "shell/ScopeApp.h"
#include "win/Utf8.h"

namespace {

class ShellFitsHost final : public FitsHost {
public:
    bool KeyEnabled(const char* key) override
    {
        const MetadataList* list = ApplicationMetadataList();
        return list && list->IsEnabled(win::FromUtf8(key));
    }

    std::string CreatorText() override
    {
        const std::wstring& prefix = TheScopeApp->Installation().VersionPrefix;
        const std::wstring text = TheScopeApp->ProductName() + L" V" +
                                  (prefix.empty() ? std::wstring(L"3.7.13814.20190120") : prefix + L".13814.20190120");
        return win::ToUtf8(text);
    }

    void ListCards(std::vector<fitsdata::Card>& cards) override
    {
        if (MetadataList* list = ApplicationMetadataList()) list->AppendFitsCards(cards);
    }
};

} // namespace

void InstallFitsHost()
{
    static ShellFitsHost host;
    TheFitsHost.Set(&host);
}
