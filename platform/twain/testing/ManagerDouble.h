// Answers the source manager's selection list and read progress in place of a user for its
// lifetime: the list by the test's choice (a list that comes without one fails the test and is
// cancelled), the progress by going on, or by Cancel once `cancel` is set.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "twain/SourceManager.h"

namespace twain::test {

struct AnsweredManager final : ManagerDialogs {
    int SelectSource(const std::vector<std::string>& names, const std::vector<std::string>&, int current) override
    {
        if (!choose) {
            ADD_FAILURE() << "the selection list came without a choice";
            return -1;
        }
        return choose(names, current);
    }
    std::unique_ptr<ReadProgressView> ShowReadProgress(HWND) override { return std::make_unique<View>(*this); }

    std::function<int(const std::vector<std::string>& names, int current)> choose;
    bool cancel = false;
    std::vector<int> percents; // every percent shown, in order
    win::HostRef<ManagerDialogs>::Scoped scoped{TheManagerDialogs, this};

private:
    struct View final : ReadProgressView {
        explicit View(AnsweredManager& m) : manager(m) {}
        bool Show(int percent) override
        {
            manager.percents.push_back(percent);
            return !manager.cancel;
        }
        AnsweredManager& manager;
    };
};

} // namespace twain::test
