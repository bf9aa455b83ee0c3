// Golden request sequences of the camera-model tests: text files in the module's
// tests/data, one event per line in the module's notation, '#' starting a comment and
// "INCLUDE name" including another file; compared event by event with what the simulated
// camera logged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "TestPaths.h"

inline std::vector<std::string> LoadGolden(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> out;
    std::string s;
    while (std::getline(in, s)) {
        if (auto hash = s.find('#'); hash != std::string::npos) s.erase(hash);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
        std::size_t b = s.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        out.push_back(s.substr(b));
    }
    return out;
}

// Lines of a golden file expanded: "INCLUDE name" includes another file, named from the
// folder of the file that includes it (a shared piece reached from another model family's
// folder includes its own neighbours).
inline std::vector<std::string> ExpandGolden(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::vector<std::string> out;
    for (const std::string& l : LoadGolden(name)) {
        if (l.rfind("INCLUDE ", 0) == 0) {
            auto sub = ExpandGolden(folder + l.substr(8));
            out.insert(out.end(), sub.begin(), sub.end());
        } else {
            out.push_back(l);
        }
    }
    return out;
}

inline void ExpectSameSequence(const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    const std::size_t n = std::max(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string w = i < want.size() ? want[i] : "<end>";
        const std::string g = i < got.size() ? got[i] : "<end>";
        if (w != g) {
            ADD_FAILURE() << "first difference at event " << i + 1 << ": want \"" << w << "\", got \"" << g << "\"";
            return;
        }
    }
}
