/*
 * Runs the stacking dialog on the network-camera library's video functions and passes the caller's
 * size, frame count and sums through to it by reference.
 */
#include "shell/ComposeServices.h"

#include "app/AppHost.h"
#include "compose/StackingDlg.h"
#include "ipex/Ipex.h"
#include "shell/AppStartup.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewHosts.h"
#include "win/Profile.h"

bool ShellViewCameraHost::StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height,
                                         int& frames, std::vector<std::uint64_t> sums[3])
{
    // Initialised by position, so these five must stay in the order in which the struct declares
    // its members.
    const QuennetVideoFunctions functions{NetCameraEntries.Open(), NetCameraEntries.GetDuration(),
                                          NetCameraEntries.StartPushMode(), NetCameraEntries.GetPos(),
                                          NetCameraEntries.Stop()};
    return RunStackingDialog(parent, functions, video, width, height, frames, sums);
}
