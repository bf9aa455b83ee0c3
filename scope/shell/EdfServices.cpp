/*
 * Connects the composition module to the EDF worker thread and fills its table of dialog entries.
 * The wizard entry turns the user's answers into an EdfWizardChoice, which the two progress
 * entries then take, one for image files and one for images in memory. The hooks point at the
 * thread's own post function and flag, so both sides share one flag.
 */
#include "shell/EdfServices.h"

#include <wx/aui/tabmdi.h>

#include "app/AppHost.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfJobs.h"
#include "compose/EdfProgressDlg.h"
#include "compose/EdfPropertySheet.h"
#include "shell/EdfJob.h"

namespace {

int RunEdfWizard(wxWindow* parent, int kind, EdfWizardChoice& choice)
{
    AppHost* host = TheAppHost();
    if (!host) return 0;
    CEdfPropertySheet sheet(parent, kind, host->Profile());
    if (kind == 1) sheet.AddImages(choice.offered);
    const int answer = sheet.DoModal();
    // Unless the wizard was finished, choice keeps its old contents and the caller sees only the
    // answer.
    if (answer != ID_WIZFINISH) return answer;
    choice.method = sheet.method;
    choice.alignMode = sheet.alignMode;
    choice.params = sheet.params;
    choice.frames.assign(sheet.frames.begin(), sheet.frames.end());
    return answer;
}

} // namespace

void InstallEdfServices()
{
    EdfRunJobHook = &EdfRunJob;
    EdfJobThread.post = &PostEdfJob;
    EdfJobThread.runFlag = &EdfCancelFlag;
    ComposeEntries.EdfPropertySheet = &RunEdfWizard;
    ComposeEntries.EDFProgessDlg = [](wxWindow* parent, const EdfWizardChoice& choice,
                                      const std::vector<std::wstring>& files) {
        CEDFProgessDlg dialog(parent, 0, {}, choice.method, choice.alignMode, &choice.params, 0, files);
        dialog.DoModal();
    };
    ComposeEntries.EDFProgessDlgImages = [](wxWindow* parent, const EdfWizardChoice& choice,
                                            const std::vector<ConstPackedDib>& images, bool created) {
        // The second argument separates this call from the file entry, which passes 0 and an empty
        // image list.
        CEDFProgessDlg dialog(parent, 1, images, choice.method, choice.alignMode, &choice.params, created ? 1 : 0);
        dialog.DoModal();
    };
}
