// Every message kind the shell's windows receive: a payload on its way is destroyed exactly
// once, delivered, dropped with its window or refused.
#include "ui/testing/MessageKindTests.h"
#include "shell/BrowseData.h"
#include "shell/BrowseJobs.h"
#include "shell/BrowseView.h"
#include "shell/MainFrame.h"
#include "view/LiveSeries.h"

using ShellMessageKinds = ::testing::Types<OpenCameraRequest, OpenVideoRequest, DeviceWatchEvent, ChangeCurrentFolder,
                                           ThumbnailsLoaded, StitchJobDone, HdrJobDone, NetStillImage>;
INSTANTIATE_TYPED_TEST_SUITE_P(Shell, MessageKindLife, ShellMessageKinds);
