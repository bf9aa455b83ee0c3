// The messages the image windows receive: each kind's payload is destroyed exactly once
// whether it is delivered, dropped with its window or refused, and what the kinds that carry
// texts own goes with them (the sanitizer build sees a text freed twice or never).
#include <gtest/gtest.h>

#include <wx/app.h>

#include <string>

#include "strovid/Strovid.h"
#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"
#include "ui/testing/MessageKindTests.h"
#include "view/ScopeFrame.h"
#include "view/ViewMessages.h"

using ViewMessageKinds =
    ::testing::Types<ChildCreated, CloseFrame, RulerScroll, RulerCursor, RulerScale, SettingsChanged, LayerUnitEvent,
                     SwitchCamera, OpenVideoFile, OpenBroadcast, OpenSession, CameraNotify, CaptureRequest,
                     CalibrationChanged, ViewOpen, ViewCurrent, CancelTool, ViewRedraw, CaptureState, CameraEvent,
                     LiveLayout, NewFrame, DownloadProgress, MarkerChanged>;
INSTANTIATE_TYPED_TEST_SUITE_P(View, MessageKindLife, ViewMessageKinds);

namespace {

// Longer than any text kept inside the string itself: every one is a block of its own.
std::wstring LongText(wchar_t c) { return std::wstring(300, c); }

} // namespace

// The kinds whose texts were blocks handed over in wParam/lParam: posted with texts that
// live on the heap to a window that closes before the loop reaches them, and to one that is
// gone already. Nothing is delivered; the leak check and the double-free check of the
// sanitizer build watch the texts.
TEST(ViewMessages, TextsOfMessagesToAClosedWindowAreFreedWithTheirMessage)
{
    int delivered = 0;
    auto* window = new ui::test::MessageKindWindow;
    ui::BindMessage<SwitchCamera>(window, [&](const SwitchCamera&) { ++delivered; });
    ui::BindMessage<OpenVideoFile>(window, [&](const OpenVideoFile&) { ++delivered; });
    ui::BindMessage<OpenBroadcast>(window, [&](const OpenBroadcast&) { ++delivered; });
    ui::BindMessage<ViewOpen>(window, [&](const ViewOpen&) { ++delivered; });
    const auto postAll = [&](wxWindow* target) {
        SwitchCamera camera;
        camera.path = LongText(L'p');
        camera.name = LongText(L'n');
        int posted = ui::Post(target, std::move(camera));
        posted += ui::Post(target, OpenVideoFile{LongText(L'v'), true});
        posted += ui::Post(target, OpenBroadcast{LongText(L'b')});
        posted += ui::Post(target, ViewOpen{LongText(L'o')});
        return posted;
    };
    EXPECT_EQ(postAll(window), 4);
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle(); // deletes it
    wxWindow* const gone = window;
    EXPECT_EQ(postAll(gone), 0);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(delivered, 0);
}

// A device request's texts, null or not, cross into the message and back unchanged.
TEST(ViewMessages, SwitchCameraKeepsANullTextApartFromAnEmptyOne)
{
    wchar_t path[] = L"usb#vid_046d&pid_0825#/dev/video0";
    wchar_t empty[] = L"";
    const DeviceRequest named{path, empty, 4};
    const SwitchCamera a = SwitchCameraFrom(named);
    EXPECT_EQ(a.path, std::wstring(path));
    ASSERT_TRUE(a.name);
    EXPECT_TRUE(a.name->empty());
    EXPECT_EQ(a.kind, 4);
    const DeviceRequest unnamed{path, nullptr, 3};
    const SwitchCamera b = SwitchCameraFrom(unnamed);
    EXPECT_FALSE(b.name);
    EXPECT_EQ(b.kind, 3);
}
