// GoogleTest main for the headless test executables: every run gets a settings folder
// of its own, so no test can read or change a user's settings.
#include <gtest/gtest.h>

#include "win/testing/TestEnvironment.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    testenv::IsolatedSettings settings;
    return RUN_ALL_TESTS();
}
