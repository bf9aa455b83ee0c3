// EDF fusion as this program has it: the EDF wizard and its progress dialogs, which hand the
// job to the EDF job thread.
#include "app/AppHost.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfProgressDlg.h"
#include "compose/EdfPropertySheet.h"
#include "shell/ShellHosts.h"

namespace {

class ShellEdfFusionHost final : public EdfFusionHost {
public:
    int EdfPropertySheet(wxWindow* parent, int jobKind, EdfWizardChoice& choice) override
    {
        CEdfPropertySheet sheet(parent, jobKind, TheAppHost->Profile());
        if (jobKind == 1) sheet.AddImages(choice.offered);
        // Its pages take their controls from the sheet's settings alone: made at once, the
        // wizard keeps one size and its buttons stay where they are from page to page.
        sheet.MakeEveryPage();
        const int answer = sheet.DoModal();
        if (answer != ID_WIZFINISH) return answer;
        choice.method = sheet.method;
        choice.alignMode = sheet.alignMode;
        choice.params = sheet.params;
        choice.frames.assign(sheet.frames.begin(), sheet.frames.end());
        return answer;
    }
    void EDFProgessDlg(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<std::wstring>& files) override
    {
        CEDFProgessDlg dialog(parent, 0, {}, choice.method, choice.alignMode, &choice.params, 0, files);
        dialog.DoModal();
    }
    void EDFProgessDlgImages(wxWindow* parent, const EdfWizardChoice& choice, const std::vector<ConstPackedDib>& images,
                             bool created) override
    {
        CEDFProgessDlg dialog(parent, 1, images, choice.method, choice.alignMode, &choice.params, created ? 1 : 0);
        dialog.DoModal();
    }
};

} // namespace

void InstallEdfFusionHost()
{
    static ShellEdfFusionHost host;
    TheEdfFusionHost.Set(&host);
}
