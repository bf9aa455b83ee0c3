/*
 * Checks the life of a HostRef: unset, set once, and replaced for a scope by a test double. Each
 * Scoped puts back what was there before it, be it another double, the real implementation or
 * nothing. Misuse is expected to end the process with the reference's name in the message.
 */
#include <gtest/gtest.h>

#include "win/HostRef.h"

namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual int Answer() = 0;
};
struct Fixed final : Greeter {
    explicit Fixed(int v) : value(v) {}
    int Answer() override { return value; }
    int value;
};

win::HostRef<Greeter> TheGreeter("Greeter");

TEST(HostRef, ScopedDoubleIsRestoredAndAnUnsetUseStopsWithTheName)
{
    EXPECT_FALSE(TheGreeter.IsSet());
    Fixed outer(1), inner(2);
    {
        win::HostRef<Greeter>::Scoped a(TheGreeter, &outer);
        EXPECT_EQ(TheGreeter->Answer(), 1);
        {
            win::HostRef<Greeter>::Scoped b(TheGreeter, &inner);
            EXPECT_EQ(TheGreeter->Answer(), 2);
        }
        EXPECT_EQ(TheGreeter->Answer(), 1);
    }
    EXPECT_FALSE(TheGreeter.IsSet());
    // EXPECT_DEATH runs the statement in a child process, so this one survives and the later tests
    // still run.
    EXPECT_DEATH(TheGreeter->Answer(), "Greeter was used before start-up set it");
}

// Constant-initialised, so it holds its real implementation before any constructor of the
// program runs.
Fixed RealGreeter(7);
// constinit makes the build fail if this needs run-time initialisation; the address of a global is
// a constant, even before its constructor has run.
constinit win::HostRef<Greeter> TheOwnGreeter("OwnGreeter", &RealGreeter);

TEST(HostRef, AReferenceBornWithItsRealImplementationGetsItBackAfterADouble)
{
    ASSERT_TRUE(TheOwnGreeter.IsSet());
    EXPECT_EQ(TheOwnGreeter->Answer(), 7);
    Fixed stand(3);
    {
        win::HostRef<Greeter>::Scoped a(TheOwnGreeter, &stand);
        EXPECT_EQ(TheOwnGreeter->Answer(), 3);
    }
    EXPECT_EQ(&TheOwnGreeter.Get(), &RealGreeter);
}

win::HostRef<Greeter> TheSetGreeter("SetGreeter");

TEST(HostRef, ASecondSetStopsWithTheNameAndTestsReplaceThroughScoped)
{
    // Static because TheSetGreeter keeps pointing at first after the test returns.
    static Fixed first(1), second(2);
    TheSetGreeter.Set(&first);
    EXPECT_EQ(TheSetGreeter->Answer(), 1);
    EXPECT_DEATH(TheSetGreeter.Set(&second), "SetGreeter was set a second time");
    EXPECT_EQ(&TheSetGreeter.Get(), &first) << "the failed second setting changed nothing";
    {
        win::HostRef<Greeter>::Scoped a(TheSetGreeter, &second);
        EXPECT_EQ(TheSetGreeter->Answer(), 2);
    }
    EXPECT_EQ(TheSetGreeter->Answer(), 1);
    // A reference born with its module's own implementation is set already.
    EXPECT_DEATH(TheOwnGreeter.Set(&second), "OwnGreeter was set a second time");
}

} // namespace
