// The Word report's default template is installed beside the program.
#include "dialogs/WordReport.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"

namespace {

class ShellReportTemplateHost final : public ReportTemplateHost {
public:
    std::filesystem::path InstalledTemplatePath() override { return ModuleSiblingPath(".docx"); }
};

} // namespace

void InstallReportTemplateHost()
{
    static ShellReportTemplateHost host;
    TheReportTemplateHost.Set(&host);
}
