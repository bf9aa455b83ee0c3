// The quiet layer host in place for a whole test run, set once before its first test.
#pragma once

#include <gtest/gtest.h>

#include "measure/tests/QuietLayerEvents.h"

namespace mtest {

class QuietLayerEventsEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { TheLayerEventHost.Set(&QuietLayerEvents); }
};

inline ::testing::Environment* const QuietLayerEventsInstalled =
    ::testing::AddGlobalTestEnvironment(new QuietLayerEventsEnvironment);

} // namespace mtest
