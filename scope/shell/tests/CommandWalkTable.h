// What the command walk expects of every command a user can reach in the main frame: one row
// per place (menu path, toolbar button, pane toolbar button), its command, and its state in
// each of the walk's four states: E enabled, D disabled, - not offered there.
//   column 0: nothing open         column 1: a still image with a measurement on two layers
//   column 2: a live camera window column 3: astronomy mode with a live camera window
#pragma once

#include <vector>

namespace shelltest {

struct WalkRow {
    const char* place;
    int command;
    const char* states;
};

inline const std::vector<WalkRow> WalkTable = {};

} // namespace shelltest
