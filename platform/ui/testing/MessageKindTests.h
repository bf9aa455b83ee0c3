// The life of every message kind's payload on its way: a module that defines message kinds
// instantiates these tests once, in one test file, with the list of its kinds:
//
//   #include "ui/testing/MessageKindTests.h"
//   using ShellMessageKinds = ::testing::Types<OpenCamera, OpenVideo, ...>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Shell, MessageKindLife, ShellMessageKinds);
//
// A new kind is one more name in the list. Each test posts the kind (default-made) with a
// destruction counter beside it, a class derived from the kind, so the kind's own members
// are destroyed with it (the sanitizer build sees a block freed twice or never).
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <utility>

#include "ui/TypedMessages.h"
#include "ui/testing/GuiTest.h"

namespace ui::test {

// Counts how often the one live payload it sits in is destroyed; moves hand the count over.
class DestructionCounter {
public:
    explicit DestructionCounter(int* destroyed) : m_destroyed(destroyed) {}
    DestructionCounter(DestructionCounter&& other) noexcept : m_destroyed(std::exchange(other.m_destroyed, nullptr)) {}
    DestructionCounter& operator=(DestructionCounter&& other) noexcept
    {
        Count();
        m_destroyed = std::exchange(other.m_destroyed, nullptr);
        return *this;
    }
    ~DestructionCounter() { Count(); }

private:
    void Count()
    {
        if (m_destroyed) ++*m_destroyed;
    }
    int* m_destroyed;
};

template <class Kind> struct Counted : Kind {
    explicit Counted(int* destroyed) : Kind{}, counter(destroyed) {}
    DestructionCounter counter;
};

class MessageKindWindow : public wxFrame, public ui::MessageTarget {
public:
    MessageKindWindow() : wxFrame(nullptr, wxID_ANY, "message kinds"), ui::MessageTarget(this) {}
};

} // namespace ui::test

template <class Kind> class MessageKindLife : public ::testing::Test {
protected:
    using Payload = ui::test::Counted<Kind>;

    ui::test::MessageKindWindow* NewWindow()
    {
        auto* window = new ui::test::MessageKindWindow;
        ui::BindMessage<Payload>(window, [this](const Payload&) { ++delivered; });
        return window;
    }
    void TearDown() override { wxTheApp->ProcessIdle(); }

    int destroyed = 0;
    int delivered = 0;
};

TYPED_TEST_SUITE_P(MessageKindLife);

TYPED_TEST_P(MessageKindLife, ADeliveredPayloadIsDestroyedOnceAfterItsHandler)
{
    using Payload = typename TestFixture::Payload;
    auto* window = this->NewWindow();
    EXPECT_TRUE(ui::Post(window, Payload(&this->destroyed)));
    EXPECT_EQ(this->destroyed, 0) << "destroyed before delivery";
    ASSERT_TRUE(ui::test::PumpUntil([this] { return this->delivered > 0; }));
    EXPECT_EQ(this->delivered, 1);
    EXPECT_EQ(this->destroyed, 1);
    window->Destroy();
}

TYPED_TEST_P(MessageKindLife, APayloadWhoseWindowClosesBeforeDeliveryIsDestroyedOnceUndelivered)
{
    using Payload = typename TestFixture::Payload;
    auto* window = this->NewWindow();
    // One reaches the loop while the window waits to be deleted, the other after it is gone.
    EXPECT_TRUE(ui::Post(window, Payload(&this->destroyed)));
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(this->destroyed, 1);
    EXPECT_TRUE(ui::Post(window, Payload(&this->destroyed))) << "not deleted yet";
    wxTheApp->ProcessIdle(); // deletes it
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(this->destroyed, 2);
    EXPECT_EQ(this->delivered, 0);
}

TYPED_TEST_P(MessageKindLife, APayloadPostedToAWindowThatIsGoneIsDestroyedAtOnce)
{
    using Payload = typename TestFixture::Payload;
    auto* window = this->NewWindow();
    wxWindow* const dead = window;
    window->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(ui::Post(dead, Payload(&this->destroyed)));
    EXPECT_EQ(this->destroyed, 1);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(this->destroyed, 1);
    EXPECT_EQ(this->delivered, 0);
}

REGISTER_TYPED_TEST_SUITE_P(MessageKindLife, ADeliveredPayloadIsDestroyedOnceAfterItsHandler,
                            APayloadWhoseWindowClosesBeforeDeliveryIsDestroyedOnceUndelivered,
                            APayloadPostedToAWindowThatIsGoneIsDestroyedAtOnce);
