// Every message kind of the camera panes: a payload on its way is destroyed exactly once,
// delivered, dropped with its window or refused.
#include "ui/testing/MessageKindTests.h"
#include "camerapane/HistogramPane.h"

using CameraPaneMessageKinds = ::testing::Types<LiveHistogram>;
INSTANTIATE_TYPED_TEST_SUITE_P(CameraPane, MessageKindLife, CameraPaneMessageKinds);
