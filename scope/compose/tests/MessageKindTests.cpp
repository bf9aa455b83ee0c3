// Every message kind of the composition windows and dialogs: a payload on its way is
// destroyed exactly once, delivered, dropped with its window or refused.
#include "ui/testing/MessageKindTests.h"
#include "compose/EdfProgressDlg.h"
#include "compose/EdfView.h"
#include "compose/StackingDlg.h"
#include "compose/StitchView.h"

using ComposeMessageKinds = ::testing::Types<StitchFrame, StitchFailed, EdfFrameComposed, EdfProgress, StackingState>;
INSTANTIATE_TYPED_TEST_SUITE_P(Compose, MessageKindLife, ComposeMessageKinds);
