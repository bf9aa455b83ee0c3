// Every model of the registry has a factory of its own (both rows of a two-row model share it).
#include <gtest/gtest.h>

#include <set>

#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"

TEST(ModelFactories, EveryModelHasItsOwnFactory)
{
    const ModelTable& t = LibraryModelTable();
    std::set<ModelFactory> factories;
    for (std::size_t i = 0; i < kModelRowCount; ++i) {
        ASSERT_NE(t.slots[i].factory, nullptr) << i;
        factories.insert(t.slots[i].factory);
    }
    EXPECT_EQ(factories.size(), 276u);
}
