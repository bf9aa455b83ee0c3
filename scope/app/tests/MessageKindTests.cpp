// Every message kind of the application's list: a payload on its way is destroyed exactly
// once, delivered, dropped with its window or refused.
#include "ui/testing/MessageKindTests.h"
#include "app/AppMessages.h"

using AppMessageKinds =
    ::testing::Types<FrameOpen, OpenImageDib, HoldResultWindow, ProcessError, EdfDisplayChanged, EdfResult,
                     CameraOpenFailure, RefreshDeviceList, ShowPane, FramePosition, UpdateUi, PaneCommand,
                     PaneViewOption, ResolutionChanged, FlipChanged, UpdateReady, StatusBarMenu, RebuildCameraPane,
                     CloseOtherFrames, FrameActive, ChildClosed>;
INSTANTIATE_TYPED_TEST_SUITE_P(App, MessageKindLife, AppMessageKinds);
